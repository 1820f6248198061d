// The OS's error codes, as the tool passes them around and shows them: what
// each code says, and the codes the tool gives of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ovix::platform {

// An OS error code as the report shows it: errno on POSIX, the last-error
// value on Windows. 0 means success.
using ErrorCode = std::uint32_t;

// A human-readable description of `code`, without a trailing line end.
std::string errorMessage(ErrorCode code);

// How a call that can fail went: success, or the OS's code of the failure
// with the operation that failed (a string literal such as "rename") and
// the path or name it failed on. Copied and moved as a value; a success
// holds nothing and allocates nothing.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() noexcept = default;
  // The failure `code` of `operation` (a string literal, kept as it is) on
  // `path`; success when `code` is 0. Never throws: where no memory can be
  // had for the path, the failure keeps its code and operation alone.
  Status(ErrorCode code, const char* operation, std::wstring_view path = {}) noexcept;

  [[nodiscard]] bool ok() const noexcept { return code_ == 0; }
  // The OS's code as the report shows it; 0 on success.
  [[nodiscard]] ErrorCode code() const noexcept { return code_; }
  // What failed, as given; "" on success.
  [[nodiscard]] const char* operation() const noexcept { return operation_; }
  // Where it failed, as given (a path or a name in a directory).
  [[nodiscard]] const std::wstring& path() const noexcept { return path_; }

  // This status with `path` as where it failed, for a failure that came
  // without one (a stage that does not know which file it works on);
  // success, and a failure that names its path already, stay as they are.
  [[nodiscard]] Status withPath(std::wstring_view path) && noexcept;

  // "OPERATION PATH: MESSAGE (CODE)", the path in UTF-8; "ok" on success.
  [[nodiscard]] std::string toString() const;

 private:
  ErrorCode code_ = 0;
  const char* operation_ = "";
  std::wstring path_;
};

// What a call that makes or opens something gives: the thing (not open
// when `status` says it failed) and how the call went.
template <class T>
struct Result {
  T value;
  Status status;
};

// Whether `code` says that another process has the file open: EBUSY on
// POSIX, ERROR_SHARING_VIOLATION on Windows.
bool isInUse(ErrorCode code);

// Whether `code` says that a file was not created because its name is taken.
bool isAlreadyExists(ErrorCode code);

// Whether `code` says that the file system has no room left: ENOSPC on
// POSIX (a quota's EDQUOT is not), ERROR_DISK_FULL or
// ERROR_HANDLE_DISK_FULL on Windows.
bool isNoSpace(ErrorCode code);

// The code isNoSpace() takes.
[[nodiscard]] ErrorCode noSpaceCode();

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

// The code that says a request is not valid: a text that is not what it
// should be, a time beyond what can be shown (EINVAL, 87 on Windows).
[[nodiscard]] ErrorCode invalidArgumentCode();

// The code that says memory ran out (ENOMEM, 8 on Windows).
[[nodiscard]] ErrorCode outOfMemoryCode();

}  // namespace ovix::platform
