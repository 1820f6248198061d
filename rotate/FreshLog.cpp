#include "rotate/FreshLog.h"

#include "core/ReportLine.h"
#include "core/TemporaryName.h"

using ovix::core::String;

void recreateLogFile(const ReplacedLog& log, const platform::Clock& clock, String& report) {
  // A taken temporary name is never reused; after this many collisions
  // something other than chance is at work.
  constexpr int kAttempts = 16;
  platform::ErrorCode error = 0;
  platform::StagedFile file;
  // The temporary name holds ".log", so the sweep takes away, once it is
  // old, what a run that was killed meanwhile left under it.
  for (int attempt = 0; attempt < kAttempts && !file.isOpen(); ++attempt) {
    file = platform::StagedFile::create(log.directory, temporaryName(log.name), log.name, error);
    if (!file.isOpen() && !platform::isAlreadyExists(error)) break;
  }
  if (!file.isOpen()) {
    report << "Failed to create file [" << shownPath(log.path) << "]\n";
    return;
  }
  // The stamp comes from the calendar fields, so it has millisecond
  // resolution, as the creation time has always had.
  platform::FILETIME stamp;
  const bool stamped =
      platform::systemTimeToFileTime(clock.systemTime(), stamp) && file.setCreationTime(stamp) == 0;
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

void predictLogFile(const ReplacedLog& log, const platform::Clock& /*clock*/, String& report) {
  if (platform::StagedFile::predictCopyAccess(log.renamed) != 0) {
    report << "Failed to change owner [" << shownPath(log.path) << "]\n";
  }
}
