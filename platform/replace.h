// The one file the tool replaces: a small file another program reads
// whole, put in place in one step.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace ovix::platform {

// Puts a file holding exactly `contents` (bytes, no line-end translation)
// at `path`, in place of the file or symbolic link there, if any, so that
// a reader of `path` finds the old file or the new one, whole, and never a
// part or nothing. The new file is written under a temporary name in the
// same directory (".cleanlogs-", 16 random hex digits, ".tmp": it never
// matches a reader's "*.prom"), made without following or replacing
// anything there, written, given mode 0644 whatever the process's umask
// (POSIX; on Windows it takes the directory's inherited access), flushed to
// the storage device, renamed over `path`, and the directory's change
// flushed. On Windows, where a file another process has open cannot be
// replaced, the rename is tried again for about 5 s while it fails for
// that (a collector reading the old file). Returns success, or the first
// step that failed ("open" the directory, "create", "write", "flush",
// "rename" or "flush" the directory, with its path); the temporary file is
// then removed and `path` left as it was (except where only the
// directory's flush failed: the new file is then in place).
Status replaceFile(const std::wstring& path, std::string_view contents);

// A fresh temporary name for replaceFile(), as described there.
std::wstring replacementName();

}  // namespace ovix::platform
