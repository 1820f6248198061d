#include "rotate/FreshLog.h"

#include <random>

#include "clean/Report.h"

using ovix::core::String;

namespace {

// The name a fresh log is made under before it takes the name `name`:
// hidden, marked as this tool's, and unique to the attempt. It holds
// ".log", so the sweep takes away, once it is old, what a run that was
// killed meanwhile left under it.
std::wstring temporaryName(const std::wstring& name) {
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t bits = random();
  std::wstring hex(16, L'0');
  for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit, bits >>= 4) {
    *digit = L"0123456789abcdef"[bits & 0xF];
  }
  return L"." + name + L".cleanlogs-" + hex;
}

}  // namespace

void recreateLogFile(const ReplacedLog& log, String& report) {
  // A taken temporary name is never reused; after this many collisions
  // something other than chance is at work.
  constexpr int kAttempts = 16;
  platform::ErrorCode error = 0;
  platform::FreshFile file;
  for (int attempt = 0; attempt < kAttempts && !file.isOpen(); ++attempt) {
    file = platform::FreshFile::create(log.directory, temporaryName(log.name), log.name, error);
    if (!file.isOpen() && !platform::isAlreadyExists(error)) break;
  }
  if (!file.isOpen()) {
    report << "Failed to create file [" << shownPath(log.path) << "]\n";
    return;
  }
  // The stamp comes from the calendar fields, so it has millisecond
  // resolution, as the creation time has always had.
  platform::FILETIME stamp;
  const bool stamped = platform::systemTimeToFileTime(platform::currentSystemTime(), stamp) &&
                       file.setCreationTime(stamp) == 0;
  // No log at all rather than one that the server may not open: the file
  // is removed unpublished.
  if (file.copyAccessFrom(log.renamed) != 0) {
    report << "Failed to change owner [" << shownPath(log.path) << "]\n";
    return;
  }
  error = file.publish();
  if (platform::isAlreadyExists(error)) return;
  if (error != 0) {
    report << "Failed to create file [" << shownPath(log.path) << "]\n";
    return;
  }
  if (!stamped) report << "Failed to change date\n";
}

void predictLogFile(const ReplacedLog& log, String& report) {
  if (platform::FreshFile::predictCopyAccess(log.renamed) != 0) {
    report << "Failed to change owner [" << shownPath(log.path) << "]\n";
  }
}
