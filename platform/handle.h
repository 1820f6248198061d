// The one owner of an open OS handle.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/errors.h"

namespace ovix::platform {

// An open OS handle: a file descriptor on POSIX, a file HANDLE on Windows.
// Move-only; closed at destruction unless released first.
class Handle {
 public:
  using Native = std::intptr_t;
  // No handle: what a failed open gives on POSIX (-1) and on Windows
  // (INVALID_HANDLE_VALUE).
  static constexpr Native kNone = -1;

  Handle() noexcept = default;
  // Takes `native` over; kNone leaves the handle closed.
  explicit Handle(Native native) noexcept : native_(native) {}
  Handle(Handle&& other) noexcept : native_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      (void)close();
      native_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { (void)close(); }

  [[nodiscard]] bool isOpen() const noexcept { return native_ != kNone; }
  [[nodiscard]] Native get() const noexcept { return native_; }

  // Gives the handle up without closing it; this object is closed after.
  [[nodiscard]] Native release() noexcept { return std::exchange(native_, kNone); }

  // Closes the handle now. Fails with "close" and no path (the handle knows
  // none), where a delayed write failure shows; closing a closed handle
  // succeeds.
  [[nodiscard]] Status close() noexcept;

 private:
  Native native_ = kNone;
};

}  // namespace ovix::platform
