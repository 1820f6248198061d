// What the OS layer's backends share: the pieces written on top of the
// calls each backend provides.

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/text.h"

namespace ovix::platform {

Status::Status(ErrorCode code, const char* operation, std::wstring_view path) noexcept
    : code_(code), operation_(code == 0 ? "" : operation) {
  if (code == 0) return;
  try {
    path_ = path;
  } catch (const std::bad_alloc&) {
    // The code and the operation still tell what failed.
  }
}

Status Status::withPath(std::wstring_view path) && noexcept {
  if (ok() || !path_.empty()) return std::move(*this);
  return {code_, operation_, path};
}

std::string Status::toString() const {
  if (ok()) return "ok";
  std::string text = operation_;
  if (!path_.empty()) {
    text += ' ';
    appendNarrow(text, path_);
  }
  return text + ": " + errorMessage(code_) + " (" + std::to_string(code_) + ")";
}

std::string localDateStamp(const FILETIME& now) {
  SYSTEMTIME local;
  if (!fileTimeToLocalTime(now, local)) return {};
  char text[16];
  (void)std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned{local.year},
                      unsigned{local.month}, unsigned{local.day});
  return text;
}

Status retryWhileInUse(const std::function<Status()>& attempt) {
  constexpr int kRetries = 8;
  // Seeded by process and thread: two threads of one sweep that meet on
  // one file (two names of it) must not pause alike either.
  thread_local std::uint32_t random =
      (static_cast<std::uint32_t>(std::random_device{}()) ^
       static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))) |
      1U;
  Status status = attempt();
  for (int k = 0; k < kRetries && isInUse(status.code()); ++k) {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    const std::uint32_t length = 1'000'000U << k;  // nanoseconds
    std::this_thread::sleep_for(std::chrono::nanoseconds(length / 2 + random % length));
    status = attempt();
  }
  return status;
}

std::wstring replacementName() {
  static std::mt19937_64 random{std::random_device{}()};
  char digits[17];
  (void)std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
  std::wstring name = L".cleanlogs-";
  for (const char c : std::string_view(digits, 16)) name.push_back(static_cast<wchar_t>(c));
  return name + L".tmp";
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    removeTemporary();
    file_ = std::move(other.file_);
    directory_ = std::move(other.directory_);
    temporaryName_ = std::move(other.temporaryName_);
    name_ = std::move(other.name_);
  }
  return *this;
}

}  // namespace ovix::platform
