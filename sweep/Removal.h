// How the sweep and the disk budget remove one entry of the log directory
// and list it in the report: one way for both.
#pragma once

#include "core/String.h"
#include "platform/platform.h"

// Removes `entry`, which `search` found and which was judged by its status
// as `entry` holds it (DirectorySearch::remove: only while it is still that
// file and, a regular file, no other process has it open); in a `dryRun`,
// gives the code such a removal is known to give without trying it
// (DirectorySearch::predictRemove). Returns how it went.
platform::Status removeFound(const platform::DirectorySearch& search,
                             const platform::FoundEntry& entry, bool dryRun);

// Appends to `lines` the listing line of `entry`: its name (escaped),
// "[", the high half of its last write, "] - " and its date and time; and
// when `error` is not 0, the failure line "Delete : ", its path under
// `shownLogDir` (the log directory as the report shows it), " failed (",
// the code and ")". `name` is a buffer the caller keeps from entry to
// entry, so that no name needs an allocation of its own.
void appendRemovalLines(ovix::core::String& lines, const platform::FoundEntry& entry,
                        platform::ErrorCode error, const ovix::core::String& shownLogDir,
                        ovix::core::String& name);
