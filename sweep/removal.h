// How the sweep and the disk budget list an entry they removed (with
// DirectorySearch::remove) in the report: one way for both.
#pragma once

#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace ovix::sweep {

// Appends to `lines` the listing line of `entry`: its name (escaped),
// "[", the high half of its last write, "] - " and its date and time; and
// when `error` is not 0, the failure line "Delete : ", its path under
// `shownLogDir` (the log directory as the report shows it), " failed (",
// the code and ")". `name` is a buffer the caller keeps from entry to
// entry, so that no name needs an allocation of its own.
void appendRemovalLines(ovix::core::String& lines, const platform::FoundEntry& entry,
                        platform::ErrorCode error, const ovix::core::String& shownLogDir,
                        ovix::core::String& name);

}  // namespace ovix::sweep
