/*
 * Tests conversions between calendar fields and tick counts: 64-bit values held as low and high
 * 32-bit halves, counted from the start of 1601 in steps of 100 ns, so one millisecond is 10,000
 * ticks. Known times must round-trip, and a refused conversion must leave its output untouched.
 * Unix seconds must saturate rather than wrap. The sweep's age limit moves back only the high half
 * and clamps at 1601.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/filetime.h"
#include "support/clock.h"
#include "sweep/age_limit.h"

namespace ovix::platform {

using platform::FILETIME;
using platform::SYSTEMTIME;

namespace {

struct KnownTime {
  SYSTEMTIME fields;
  std::uint64_t ticks;
};

// Rows include the leap days of 2000 and 2024 and one millisecond past 1601, which is 10,000
// ticks.
const KnownTime kKnownTimes[] = {
    {{1601, 1, 1, 0, 0, 0, 0}, 0},
    {{1601, 1, 1, 0, 0, 0, 1}, 10'000},
    {{1900, 3, 1, 0, 0, 0, 0}, 94'405'824'000'000'000},
    {{1970, 1, 1, 0, 0, 0, 0}, 116'444'736'000'000'000},
    {{2000, 2, 29, 12, 34, 56, 789}, 125'963'012'967'890'000},
    {{2024, 2, 29, 23, 59, 59, 999}, 133'537'247'999'990'000},
    {{2038, 1, 19, 3, 14, 7, 0}, 137'919'572'470'000'000},
    {{30827, 12, 31, 23, 59, 59, 999}, 9'223'149'887'999'990'000ULL},
};

}  // namespace

TEST(FileTimeTest, KnownTimesConvertBothWays) {
  for (const KnownTime& k : kKnownTimes) {
    // Filled with nonzero halves so that a conversion which skipped writing would show in the tick
    // check.
    FILETIME time{1, 1};
    ASSERT_TRUE(platform::systemTimeToFileTime(k.fields, time)) << k.ticks;
    EXPECT_EQ(platform::toTicks(time), k.ticks);
    SYSTEMTIME fields;
    ASSERT_TRUE(platform::fileTimeToSystemTime(platform::fromTicks(k.ticks), fields));
    EXPECT_EQ(fields, k.fields) << k.ticks;
  }
}

TEST(FileTimeTest, SubMillisecondTicksTruncate) {
  SYSTEMTIME fields;
  // 9,999 ticks past 1970 is under a millisecond, so the milliseconds field stays 0 rather than
  // rounding up.
  ASSERT_TRUE(platform::fileTimeToSystemTime(platform::fromTicks(116'444'736'000'009'999), fields));
  EXPECT_EQ(fields, (SYSTEMTIME{1970, 1, 1, 0, 0, 0, 0}));
}

TEST(FileTimeTest, LargestConvertibleTimeAndBeyond) {
  SYSTEMTIME fields;
  ASSERT_TRUE(
      platform::fileTimeToSystemTime(platform::fromTicks(platform::kMaxConvertibleTicks), fields));
  EXPECT_EQ(fields, (SYSTEMTIME{30828, 9, 14, 2, 48, 5, 477}));
  // Prefilled so that the refused conversions below can be seen to leave their output as it was.
  SYSTEMTIME untouched{1, 2, 3, 4, 5, 6, 7};
  EXPECT_FALSE(platform::fileTimeToSystemTime(
      platform::fromTicks(platform::kMaxConvertibleTicks + 1), untouched));
  EXPECT_FALSE(platform::fileTimeToSystemTime(FILETIME{~0U, ~0U}, untouched));
  EXPECT_EQ(untouched, (SYSTEMTIME{1, 2, 3, 4, 5, 6, 7}));
}

TEST(FileTimeTest, InvalidFieldsAreRefused) {
  // Rows cover years outside 1601 to 30827, 29 February in the non-leap years 1900 and 2023, and
  // each field just outside its range.
  const SYSTEMTIME invalid[] = {
      {1600, 12, 31, 0, 0, 0, 0},
      {30828, 1, 1, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0, 0},
      {2024, 13, 1, 0, 0, 0, 0},
      {2024, 0, 1, 0, 0, 0, 0},
      {2024, 4, 31, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0},
      {2024, 1, 1, 0, 60, 0, 0},
      {2024, 1, 1, 0, 0, 60, 0},
      {2024, 1, 1, 0, 0, 0, 1000},
      // Beyond 8 bits: must not pass as 2000-02-29 or 2000-02-01.
      {2000, 2, 256 + 29, 0, 0, 0, 0},
      {2000, 256 + 2, 1, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& f : invalid) {
    FILETIME time{7, 7};
    EXPECT_FALSE(platform::systemTimeToFileTime(f, time))
        << f.year << "-" << f.month << "-" << f.day;
    EXPECT_EQ(platform::toTicks(time), platform::toTicks(FILETIME{7, 7}));
  }
}

TEST(FileTimeTest, UnixTimesKeep100Nanoseconds) {
  EXPECT_EQ(platform::toTicks(platform::fileTimeFromUnix(0, 0)), 116'444'736'000'000'000U);
  // One second plus 999,999,999 ns gives 10,000,000 + 9,999,999 ticks; the last 99 ns are dropped.
  EXPECT_EQ(platform::toTicks(platform::fileTimeFromUnix(1, 999'999'999)),
            116'444'736'000'000'000U + 19'999'999U);
  EXPECT_EQ(platform::toTicks(platform::fileTimeFromUnix(-11'644'473'600, 0)), 0U);
  // A time before 1601 clamps to tick 0 instead of going negative.
  EXPECT_EQ(platform::toTicks(platform::fileTimeFromUnix(-11'644'473'601, 0)), 0U);
}

TEST(FileTimeTest, UnixTimesAtTheEndsOfTheRangeSaturate) {
  // Some file systems store any 64-bit seconds value; one near the top must
  // not wrap around to 1601 (and so look expired).
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  // The last second whose ticks still fit, and the first that does not.
  constexpr std::int64_t kLastFitting = 1'844'674'407'369 - 11'644'473'600;
  struct Case {
    std::int64_t seconds;
    std::uint64_t ticks;
  };
  const Case cases[] = {
      {kMax, ~0ULL},
      {kMax - 11'644'473'600, ~0ULL},
      {kLastFitting, 18'446'744'073'690'000'000ULL},
      {kLastFitting + 1, ~0ULL},
      {kMin, 0},
      {kMin + 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::toTicks(platform::fileTimeFromUnix(c.seconds, 0)), c.ticks) << c.seconds;
  }
}

TEST(FileTimeTest, ComparisonUsesTheWholeValue) {
  // The first value has the larger low half but the smaller high half, and it compares as smaller,
  // so the high half decides first.
  EXPECT_EQ(platform::compareFileTime({0xFFFFFFFF, 1}, {0, 2}), -1);
  EXPECT_EQ(platform::compareFileTime({5, 2}, {5, 2}), 0);
  EXPECT_EQ(platform::compareFileTime({1, 2}, {0, 2}), 1);
}

TEST(AgeLimitTest, HighHalfMovesByDaysTimes200Point6RoundedUp) {
  struct Case {
    int days;
    std::uint32_t subtracted;
  };
  // Each day moves the high half back by 200.6 units, rounded up: 3 days give 601.8, so 602, and 7
  // days give 1404.2, so 1405. The low half stays as it was.
  const Case cases[] = {{1, 201}, {2, 402}, {3, 602}, {4, 803}, {5, 1003}, {10, 2006}, {7, 1405}};
  const FILETIME now{0x12345678, 30'000'000};
  for (const Case& c : cases) {
    const FILETIME limit = sweep::ageLimitFrom(now, c.days);
    EXPECT_EQ(now.high - limit.high, c.subtracted) << c.days;
    EXPECT_EQ(limit.low, now.low) << c.days;
  }
}

TEST(AgeLimitTest, ALimitBefore1601ExpiresNothing) {
  struct Case {
    std::uint32_t nowHigh;
    int days;
  };
  // A high half of 200 is below the 201 units that one day takes off, so the limit would fall
  // before 1601 and becomes tick 0; so do the huge day counts, up to the largest int.
  for (const Case& c : {Case{200, 1}, Case{30'000'000, 150'000}, Case{30'000'000, 2147483647}}) {
    const FILETIME limit = sweep::ageLimitFrom(FILETIME{0xABCDEF, c.nowHigh}, c.days);
    EXPECT_EQ(platform::toTicks(limit), 0U) << c.nowHigh << " " << c.days;
  }
  // Exactly reaching 1601 is still an ordinary limit.
  EXPECT_EQ(sweep::ageLimitFrom(FILETIME{9, 1003}, 5).high, 0U);
  // 5 days take off exactly 1003, so the high half reaches 0 with the low half 9 kept, which is
  // not the clamp to 0.
  EXPECT_EQ(sweep::ageLimitFrom(FILETIME{9, 1003}, 5).low, 9U);
}

TEST(AgeLimitTest, TheRunsClockGivesBothLinesAndTheLimit) {
  // Each line shows its own reading: the calendar fields read first (here
  // `lag` milliseconds earlier), the file time read right after; the limit
  // moves back from the file time.
  struct Case {
    SYSTEMTIME now;
    std::uint64_t lag;
    int days;
    const char* lines;
  };
  // The number in parentheses is the high half. For 1970 the tick count over 2^32 is 27,111,902.8,
  // shown as 27111902, and 7 days take 1405 off it, giving 27110497.
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0, 0},
       0,
       7,
       "today is (27111902) - 1/1/1970 0:0:0\n"
       "limit date is [7] days = (27110497) - 25/12/1969 0:22:37\n"},
      {{2100, 6, 1, 0, 0, 0, 0},
       0,
       7,
       "today is (36694027) - 1/6/2100 0:0:0\n"
       "limit date is [7] days = (36692622) - 25/5/2100 0:22:37\n"},
      {{2026, 12, 11, 8, 30, 15, 250},
       0,
       7,
       "today is (31295817) - 11/12/2026 8:30:15\n"
       "limit date is [7] days = (31294412) - 4/12/2026 8:52:52\n"},
      // The turn of a day between the two readings.
      {{2026, 12, 11, 0, 0, 0, 0},
       1,
       1,
       "today is (31295746) - 10/12/2026 23:59:59\n"
       "limit date is [1] days = (31295545) - 10/12/2026 0:1:11\n"},
      // 9 units of the high half after the start of 1601, and one day more:
      // a limit before 1601 is 1601 itself.
      {{1970, 1, 1, 0, 0, 0, 0},
       0,
       135154,
       "today is (27111902) - 1/1/1970 0:0:0\n"
       "limit date is [135154] days = (9) - 1/1/1601 1:10:23\n"},
      {{1970, 1, 1, 0, 0, 0, 0},
       0,
       135155,
       "today is (27111902) - 1/1/1970 0:0:0\n"
       "limit date is [135155] days = (0) - 1/1/1601 0:0:0\n"},
  };
  // For 135,154 days, 135,154 × 200.6 rounds up to 27,111,893, which leaves 9 of the 27,111,902.
  // One day more needs 27,112,093, more than there is, so that limit clamps to 0.
  for (const Case& c : cases) {
    FILETIME now;
    ASSERT_TRUE(platform::systemTimeToFileTime(c.now, now));
    SYSTEMTIME calendar;
    ASSERT_TRUE(platform::fileTimeToSystemTime(
        platform::fromTicks(platform::toTicks(now) - c.lag * 10'000), calendar));
    ovix::core::String report;
    const FILETIME limit =
        sweep::computeAgeLimit(c.days, report, support::FixedClock(calendar, now));
    EXPECT_EQ(report, c.lines);
    // The limit must equal ageLimitFrom applied to the file time, not to the earlier calendar
    // reading.
    EXPECT_EQ(platform::toTicks(limit), platform::toTicks(sweep::ageLimitFrom(now, c.days)))
        << c.lines;
  }
}

}  // namespace ovix::platform
