// The step that moves a log to its dated name and puts a fresh log in its
// place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/string.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace ovix::rotate {

// A log that is due, judged from one look at it, whose place a fresh log
// takes. It is named by its name in the directory alone; the report's
// form of its path stays with the caller (appendFreshLogLines).
struct ReplacedLog {
  const platform::Directory& directory;  // the log directory
  std::wstring name;                     // the log's name in it
  const platform::HeldEntry& renamed;    // the log, held since it was judged
};

// How the log comes to its dated name.
enum class LinkUse : std::uint8_t {
  // By a hard link where the file system has them, else by a rename.
  WhereThereAreLinks,
  // By a rename, as where the file system has no hard links.
  Never,
};

// Moves `log` to the name `to` of its directory and puts a fresh empty log
// in its place, without a moment in which the log's name names no file:
//   1. the fresh log is made under a temporary name of its own, stamped
//      with the current time of `clock` (to the millisecond) as its
//      creation time, and given the owner, group and permission bits of
//      the log;
//   2. `to` is made a second name of the log (a hard link, never
//      replacing anything), and checked to name the file judged; when it
//      names another file (the log's name changed hands since it was
//      judged), that name goes again while it still names that file, and
//      nothing else changes;
//   3. the fresh log is renamed over the log's name in one step. When the
//      log's name names another file by then, that file is kept as the
//      log, the fresh one goes, and "Failed to create file [path]" says so.
// A run killed after step 2 leaves the log under both names: when `to` is
// found to be a second name of the log itself, step 2 is taken as done.
// Where the file system has no hard links (or `links` says so), the log is
// renamed to `to` without replacing anything and the fresh log then takes
// its name, also without replacing: a file made at the name in between (a
// process that opens the log by name and makes it when it is missing) is
// kept as the log, with "Failed to create file [path]".
// Succeeds when the log is under `to` now, else fails with the failed step
// (the log then keeps its name, and `to` is as it was). The fresh log's
// failures, each on the log's name, go to `failures`: kCreateFreshLog (no
// fresh log), "change owner" (no fresh log either: the log is still moved,
// and the server makes its own when it next opens its log), kStampFreshLog
// (the fresh log is in place).
// With `dryRun` the work stops before step 1, its first change: the result
// and the failures are what is known they would be without changing
// anything (nor reading the clock): `to` taken by another file, a directory
// this process may not change, an owner it may not give the fresh log.
platform::Status rotateLogFile(const ReplacedLog& log, const std::wstring& to,
                               const platform::Clock& clock,
                               std::vector<platform::Status>& failures,
                               LinkUse links = LinkUse::WhereThereAreLinks, bool dryRun = false);

// What the fresh log's failures name: it could not be made or put in
// place, or it could not be stamped with its creation time.
inline constexpr const char* kCreateFreshLog = "create fresh log";
inline constexpr const char* kStampFreshLog = "stamp fresh log";

// Appends the report's lines for the fresh log's `failures` (as
// rotateLogFile gives them) of the log at `path`: "Failed to create file
// [path]", "Failed to change owner [path]", "Failed to change date".
void appendFreshLogLines(std::span<const platform::Status> failures, const ovix::core::String& path,
                         ovix::core::String& report);

// Removes what runs killed in the middle of rotateLogFile left in
// `directory` under the temporary names of the fresh logs of `logs` (names
// of logs in it): an empty file that no process has open, and a second
// name of a rotated log.
void removeFreshLogLeftovers(const platform::Directory& directory,
                             std::span<const std::wstring> logs);

}  // namespace ovix::rotate
