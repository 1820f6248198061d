/*
 * Builds the report's date and path pieces, and scans a finished report line by line for a
 * failure.
 */
#include "clean/Report.h"

#include <string_view>

#include "platform/platform.h"

void appendDateTime(ovix::core::String& report, const platform::SYSTEMTIME& t) {
  report << t.day << "/" << t.month << "/" << t.year << " " << t.hour << ":" << t.minute << ":"
         << t.second;
}

ovix::core::String shownPath(const std::string& path) {
  return ovix::core::escapePath(path, static_cast<char>(platform::pathSeparator()));
}

bool reportsFailure(const ovix::core::String& report) {
  // Becomes true at the first line starting "clean " and stays so; from then on only a "Delete : "
  // line ending in ")", such as "Delete : logs/a.log failed (5)", counts.
  bool sweeping = false;
  std::string_view rest = report;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Without a final line end, the rest is taken whole as the last line, and the loop ends after
    // it.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!sweeping) {
      if (line.starts_with("Failed to ") || line.starts_with("Still open ")) return true;
      sweeping = line.starts_with("clean ");
    } else if (line.starts_with("Delete : ") && line.ends_with(")")) {
      return true;
    }
  }
  return false;
}
