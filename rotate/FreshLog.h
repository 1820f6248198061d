// The fresh log file that takes a rotated log's place.
#pragma once

#include <string>

#include "core/String.h"
#include "platform/platform.h"

// A log just renamed away, whose place a fresh log takes.
struct ReplacedLog {
  const platform::Directory& directory;  // the log directory
  std::wstring name;                     // the log's name in it
  const platform::HeldEntry& renamed;    // the renamed file, held since before the rename
  ovix::core::String path;               // the log's absolute path, as the report shows it
};

// Puts a fresh empty log in the place of `log`: made under a temporary name
// of its own in the log directory, stamped with the current time as its
// creation time, given the owner, group and permission bits of the renamed
// file, and only then given the log's name, never replacing an entry
// there. A file that appeared at the name meanwhile (a server that reopened
// its log first) is the new log and is kept as it is, without a line.
// Failures become lines in `report`: "Failed to create file [path]" (no
// fresh log), "Failed to change owner [path]" (no fresh log either: the
// server makes its own when it next opens its log), "Failed to change
// date" (the fresh log is in place).
void recreateLogFile(const ReplacedLog& log, ovix::core::String& report);

// The lines recreateLogFile would append for `log` as far as can be told
// without making anything.
void predictLogFile(const ReplacedLog& log, ovix::core::String& report);
