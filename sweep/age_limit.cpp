#include "sweep/age_limit.h"

#include <cstdint>

#include "core/report_line.h"
#include "platform/clock.h"
#include "platform/filetime.h"

namespace ovix::sweep {

namespace {

constexpr double kUnitsPerDay = 200.6;

}  // namespace

platform::FILETIME ageLimitFrom(platform::FILETIME now, int days) {
  const double high = static_cast<double>(now.high) - days * kUnitsPerDay;
  // A negative difference would wrap to a limit far in the future and
  // expire everything; a limit at the origin expires nothing.
  if (high < 0) return {};
  return platform::FILETIME{now.low, static_cast<std::uint32_t>(static_cast<std::int64_t>(high))};
}

platform::FILETIME computeAgeLimit(int days, ovix::core::String& report,
                                   const platform::Clock& clock) {
  const platform::SYSTEMTIME today = clock.systemTime();
  const platform::FILETIME now = clock.fileTime();
  report << "today is (" << now.high << ") - ";
  core::appendDateTime(report, today);
  report << "\n";

  const platform::FILETIME limit = ageLimitFrom(now, days);
  platform::SYSTEMTIME limitDate;
  platform::fileTimeToSystemTime(limit, limitDate);
  report << "limit date is [" << days << "] days = (" << limit.high << ") - ";
  core::appendDateTime(report, limitDate);
  report << "\n";
  return limit;
}

}  // namespace ovix::sweep
