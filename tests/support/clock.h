// Time in tests: a clock a test sets, for the code that reads the time
// through a platform::Clock, and calendar fields as a failed expectation
// shows them.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/filetime.h"

namespace ovix::platform {

// year-month-day hour:minute:second.milliseconds, for the test framework.
inline void PrintTo(const SYSTEMTIME& t, std::ostream* out) {
  *out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
       << t.second << "." << t.milliseconds;
}

}  // namespace ovix::platform

namespace support {

// Tells the time it was set to: the calendar fields and the file time of
// one instant, or two readings that disagree (as two readings a moment
// apart do, at the turn of a second).
class FixedClock final : public ovix::platform::Clock {
 public:
  explicit FixedClock(ovix::platform::FILETIME now) : fileTime_(now) {
    (void)ovix::platform::fileTimeToSystemTime(now, systemTime_);
  }
  FixedClock(ovix::platform::SYSTEMTIME calendar, ovix::platform::FILETIME now)
      : systemTime_(calendar), fileTime_(now) {}

  [[nodiscard]] ovix::platform::SYSTEMTIME systemTime() const override { return systemTime_; }
  [[nodiscard]] ovix::platform::FILETIME fileTime() const override { return fileTime_; }

 private:
  ovix::platform::SYSTEMTIME systemTime_;
  ovix::platform::FILETIME fileTime_;
};

}  // namespace support
