// The OS's error codes, as the tool passes them around and shows them: what
// each code says, and the codes the tool gives of its own.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An OS error code as the report shows it: errno on POSIX, the last-error
// value on Windows. 0 means success.
using ErrorCode = std::uint32_t;

// A human-readable description of `code`, without a trailing line end.
std::string errorMessage(ErrorCode code);

// Whether `code` says that another process has the file open: EBUSY on
// POSIX, ERROR_SHARING_VIOLATION on Windows.
bool isInUse(ErrorCode code);

// Whether `code` says that a file was not created because its name is taken.
bool isAlreadyExists(ErrorCode code);

// Whether `code` says that the file system has no room left: ENOSPC on
// POSIX (a quota's EDQUOT is not), ERROR_DISK_FULL or
// ERROR_HANDLE_DISK_FULL on Windows.
bool isNoSpace(ErrorCode code);

// The code isInUse() takes for another process's hold of a file.
[[nodiscard]] ErrorCode inUseCode();

// The code isAlreadyExists() takes for a name that is taken.
[[nodiscard]] ErrorCode alreadyExistsCode();

// Whether `code` says that a hard link could not be made because the file
// system has none, or refuses them here: EPERM or EOPNOTSUPP on POSIX,
// ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED on Windows.
bool isNoHardLink(ErrorCode code);

// The code isNoHardLink() takes.
[[nodiscard]] ErrorCode noHardLinkCode();

// The code that says stored data failed its check: a compressed file that
// does not decode, or decodes to other bytes than expected (EBADMSG on
// POSIX, 23 "data error (cyclic redundancy check)" on Windows).
[[nodiscard]] ErrorCode dataErrorCode();

// The code that says a name is gone or names another file than the one
// meant (ENOENT, ERROR_FILE_NOT_FOUND: 2 on both).
[[nodiscard]] ErrorCode noSuchFileCode();

// The code that says memory ran out (ENOMEM, 8 on Windows).
[[nodiscard]] ErrorCode outOfMemoryCode();

}  // namespace platform
