/*
 * Scans a report line by line for failure lines, with one set of prefixes before the sweep's
 * "clean " line and another after it.
 */
#include "clean/RunStatus.h"

#include <string_view>

bool reportsFailure(const ovix::core::String& report) {
  bool sweeping = false;
  std::string_view rest = report;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Once the sweep has begun, a matching prefix counts only when the line also ends in ")".
    if (!sweeping) {
      if (line.starts_with("Failed to ") || line.starts_with("Still open ")) return true;
      sweeping = line.starts_with("clean ");
    } else if ((line.starts_with("Delete : ") || line.starts_with("Failed to compress [") ||
                line.starts_with("Failed to finish ")) &&
               line.ends_with(")")) {
      return true;
    }
  }
  return false;
}
