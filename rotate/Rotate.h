// The daily rotation of the web-server logs.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/FileInfo.h"
#include "core/String.h"
#include "platform/platform.h"
#include "rotate/FreshLog.h"

// The changes the rotation makes, as the driver hands them over: carried
// out in a real run; in a dry run only worked out, each giving the error
// code or the lines it is known it would give.
struct RotationEffects {
  // Moves `log` to its dated name `to` (a name in the same directory) and
  // puts a fresh log in its place (rotateLogFile), appending the fresh
  // log's failure lines to `lines`. Returns 0 when the log is under `to`
  // now, else the error code; `lines` then count for nothing.
  platform::ErrorCode (*rotateLog)(const ReplacedLog& log, const std::wstring& to,
                                   const platform::Clock& clock, ovix::core::String& lines);

  // Removes what killed runs left of fresh logs of the logs `logs` in
  // `directory`, at `directoryPath` (removeFreshLogLeftovers); or nothing.
  void (*removeLeftovers)(const platform::Directory& directory, const std::wstring& directoryPath,
                          std::span<const std::wstring> logs);
};

// What a rotation did.
struct RotationOutcome {
  // The dated paths of the logs it renamed, in the order it renamed them.
  std::vector<ovix::core::WString> renamed;
  // How many logs it failed to rename, or renamed with a failure of their
  // fresh log; each has its lines in the report.
  int failures = 0;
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
// with a "Failed to rename [" line. Names are resolved in the log
// directory, so the depth of the installation does not matter. The
// renames and the fresh logs go through `effects`. Returns the dated paths
// of the logs it renamed and the count of its failures.
RotationOutcome rotateLogs(ovix::core::String& report, const RotationEffects& effects,
                           const platform::Clock& clock);
