// The clock a run reads, the times of the calling thread, and local time.
//
// The conversions between file times and UTC calendar fields, and their
// comparison, are the pure ones of filetime.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/filetime.h"

namespace ovix::platform {

// Where a run reads the current time, every time it needs it: the system's
// real-time clock (systemClock()), or a clock a test sets.
class Clock {
 public:
  // The current UTC time as calendar fields, to the millisecond.
  [[nodiscard]] virtual SYSTEMTIME systemTime() const = 0;
  // The current UTC time as a file time.
  [[nodiscard]] virtual FILETIME fileTime() const = 0;

 protected:
  Clock() = default;
  Clock(const Clock&) = default;
  Clock& operator=(const Clock&) = default;
  ~Clock() = default;
};

// The system's real-time clock.
const Clock& systemClock();

// How the calling thread has spent its time since it started, in
// nanoseconds: running on a processor, and ready to run but waiting for one
// (0 where the system does not tell). The rest of its life it was blocked,
// waiting on a device or on another thread.
struct ThreadTimes {
  std::int64_t running = 0;
  std::int64_t ready = 0;
};

// Reads the calling thread's times into `times`. Returns false where they
// cannot be had.
bool readThreadTimes(ThreadTimes& times);

// The same instant as calendar fields in the local time zone. Returns false
// for a time it cannot convert.
bool fileTimeToLocalTime(const FILETIME& time, SYSTEMTIME& out);

// The local date of `now` as eight digits, year, month and day
// ("20261211"); empty when its local time cannot be had.
std::string localDateStamp(const FILETIME& now);

}  // namespace ovix::platform
