// The sweep: deleting the logs whose last write lies before the age limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filetime.h"

namespace ovix::sweep {

// What a sweep did.
struct SweepOutcome {
  // How many entries it tried to remove, failures included.
  int tried = 0;
  // Each entry it failed to remove ("remove" on the entry's name in the log
  // directory), and "sweep" when it was cut short; each has its line in
  // the report.
  std::vector<platform::Status> failures;
  // The bytes the blocks of the entries it removed took (in a dry run:
  // would remove), as FoundEntry::allocated tells them.
  std::uint64_t freed = 0;
};

// The most a sweep takes: more threads would only wait on one another.
inline constexpr std::size_t kMaxSweepDepth = 256;

// Walks `search` from `current` (the entry it fetched when it was opened)
// to its end. Every entry last written strictly before `ageLimit` (judged
// by its status when the walk reaches it) is listed in `report` and
// removed (DirectorySearch::remove; in a `dryRun` it goes as far as its
// last check, the removal itself left out); a failed removal adds a failure line
// with the error code. `pattern` and `logDir` are the search's pattern and
// directory as the report shows them. Closes the search, appends the count
// line and returns how many entries it tried to remove and which of those
// removals, or the sweep itself, failed. Memory that
// runs out during the walk ends it there: an entry whose step could not
// get memory is kept, with the out-of-memory code as its failure, and
// "Failed to finish the sweep (CODE)" precedes the count line, after the
// lines of all that was removed.
//
// The entries are taken a batch at a time, in the order the search gives
// them (by inode number on POSIX), and `depth` of a batch (at most
// kMaxSweepDepth) are read, judged and removed at once, each on a thread of
// its own. With `depth` 0 the sweep chooses (DepthChoice): many at once
// where a removal waits on the storage device, one at a time where the
// processor does its work. Whatever the depth, the lines go into the report
// in the order the directory lists the entries, as one thread walking the
// listing would write them.
SweepOutcome sweepExpiredLogs(platform::DirectorySearch& search, platform::FoundEntry& current,
                              const ovix::core::WString& pattern, const ovix::core::WString& logDir,
                              platform::FILETIME ageLimit, ovix::core::String& report, bool dryRun,
                              std::size_t depth);

}  // namespace ovix::sweep
