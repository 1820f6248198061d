// The daily rotation of the web-server logs.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/file_info.h"
#include "core/log_directory.h"
#include "core/string.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "rotate/fresh_log.h"

namespace ovix::rotate {

// What a rotation did.
struct RotationOutcome {
  // The dated paths of the logs it renamed, in the order it renamed them.
  std::vector<ovix::core::WString> renamed;
  // Each failure to rename a log ("rename" on its path) and each failure
  // of a fresh log (see rotateLogFile, on the log's path), in the order of
  // their lines in the report.
  std::vector<platform::Status> failures;
};

// The web-server logs that are rotated, in the order they are looked at.
extern const std::array<ovix::core::WString, 3> rotatedLogFiles;

// The name a log is rotated to, without its directory: `baseName(true)` ·
// "_" · `dateKey` · ".log".
ovix::core::String datedBaseName(const ovix::core::AbstractFileInfo& log,
                                 const ovix::core::String& dateKey);

// The path a log is rotated to: `absolutePath()` · datedBaseName, so beside
// the old one.
ovix::core::String datedName(const ovix::core::AbstractFileInfo& log,
                             const ovix::core::String& dateKey);

// The creation date of a `created()` text: its first ten characters with
// every "-" removed, normally eight digits.
ovix::core::String dateKeyOf(const ovix::core::String& created);

// Renames each web-server log created on an earlier day than today (the
// local date of `clock`'s time) to its dated name and leaves a fresh empty log in its place,
// appending a line to `report` for every rename and every failure. A log
// that is missing, has no creation time or was created today is passed
// over without a line; a dated name that is taken is never replaced. Only
// a regular file is renamed: anything else at a log's path is left alone
// with a "Failed to rename [" line. Names are resolved in `logs`, the log
// directory the run holds, so the depth of the installation does not
// matter. Each log
// is moved by rotateLogFile, after removeFreshLogLeftovers has cleared what
// killed runs left. With `dryRun` nothing is changed: no leftover is
// removed, and each rename, with its fresh log, gives what rotateLogFile
// with `dryRun` works out. Returns the dated paths of the logs it renamed
// and its failures.
RotationOutcome rotateLogs(const core::LogDirectory& logs, ovix::core::String& report,
                           const platform::Clock& clock, bool dryRun);

}  // namespace ovix::rotate
