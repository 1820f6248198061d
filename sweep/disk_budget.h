// The disk budget: after the sweep and the compression, the oldest logs are
// deleted while the log directory's file system has less room than asked
// for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/log_directory.h"
#include "core/string.h"
#include "platform/errors.h"
#include "platform/filetime.h"

namespace ovix::sweep {

// The room a run keeps free on the log directory's file system
// (--keep-free=AMOUNT): a share of the file system's size, or a number of
// bytes.
struct FreeSpaceFloor {
  // The amount as it was given ("10%", "512M"), for the report.
  std::string amount;
  // 1 to 100 for a share of the size; 0 when `bytes` gives the floor.
  unsigned percent = 0;
  std::uint64_t bytes = 0;

  // The floor in bytes on a file system of `size` bytes: the share of it
  // rounded up to a whole byte, or `bytes`.
  [[nodiscard]] std::uint64_t on(std::uint64_t size) const noexcept;
};

// What the disk budget did.
struct BudgetOutcome {
  // Whether the file system had less room than the floor: the budget then
  // looked for what to delete, and its lines are in the report.
  bool ran = false;
  // The entries it tried to delete, failures included, and of them those
  // it deleted (in a dry run: those it would).
  int tried = 0;
  int deleted = 0;
  // Each entry it failed to remove ("remove" on its name in the log
  // directory), and "keep free" on the log directory when the room could
  // not be read (the OS's code) or the floor could not be met (the code
  // that says no room is left); each has its line in the report.
  std::vector<platform::Status> failures;
  // Whether the floor holds after it, as far as it could tell.
  bool floorMet = true;
  // The bytes the blocks of the entries it deleted took (FoundEntry's
  // `allocated`; in a dry run: would delete).
  std::uint64_t freed = 0;
};

// Keeps `floor` free on the file system of the log directory `logs`.
// Reads the room there once; when it is below the floor, deletes the
// entries of `logs` whose names match `wildcard` ("*.log*"), oldest
// last write first and of the same last write by name (BudgetPlan), until
// the bytes their blocks take make up what is missing. Never deleted: the
// web-server logs `liveLogs` (by name, in any case), an entry that is not
// a regular file, one with more than one name (removing it frees nothing)
// or whose names cannot be counted, and a file another process has open
// (DirectorySearch::remove refuses it). Each removal is of the entry as it
// was judged, as the sweep removes (DirectorySearch::remove), and is
// listed as the sweep lists it (appendRemovalLines). A removal that fails frees nothing, and
// the next oldest entries are taken in its place. Entries last written
// before `ageLimit` are the sweep's: one still there is one the sweep of
// this run could not remove, and is left alone here. The room is read
// again once at the end; a `dryRun` deletes nothing and counts the blocks
// of each entry it would delete as freed, and the `sweptInDryRun` bytes
// the sweep's dry run counted as freed (0 in a real run) as free from the
// start.
//
// Appends, only when the room is below the floor:
//   "keep free [AMOUNT] = [FLOOR] bytes, [FREE] free : delete following files"
//   one listing line per entry (and failure line), in the order deleted
//   "Keep free: deleted [N] files, [FREE] free"
// and, when nothing more may be deleted and the floor still is not met,
//   "Failed to keep [FLOOR] bytes free: [FREE] free, nothing more may be deleted".
// When the room cannot be read: "Failed to keep free [AMOUNT] (CODE)".
// Memory stays bounded by BudgetPlan's counters and held names and one
// window of the directory's listing, however many entries it has.
BudgetOutcome keepFreeSpace(const FreeSpaceFloor& floor, const core::LogDirectory& logs,
                            const std::wstring& wildcard,
                            std::span<const ovix::core::WString> liveLogs,
                            platform::FILETIME ageLimit, std::uint64_t sweptInDryRun,
                            ovix::core::String& report, bool dryRun);

}  // namespace ovix::sweep
