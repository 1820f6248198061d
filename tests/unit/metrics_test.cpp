/*
 * Checks the Prometheus-style text that metricsText writes for one run, and the helpers around it.
 * labelValue escapes an installation path for use as a label value; the text built from a
 * RunMetrics holds each metric as a gauge with HELP and TYPE lines and that label on every sample.
 * Fields left unset write no sample. lastSuccessIn reads the last good run's time back from an
 * earlier text, but only from its own installation's sample. unixSeconds turns file times into
 * seconds since the Unix epoch.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "clean/metrics.h"
#include "platform/filetime.h"

namespace ovix::clean {

// Backslash, double quote and newline gain a backslash, while carriage return, tab, a NUL byte and
// valid multi-byte UTF-8 pass unchanged. A byte that starts no valid sequence comes out as the
// same three-byte sequence, seen in the expected values. A lone lead byte gives one such sequence,
// and each of the three bytes of the rejected sequence gives one.
TEST(MetricsTest, LabelValuesEscapeWhatTheFormatRequiresAndKeepOnlyUtf8) {
  struct Case {
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {"/srv/app", "/srv/app"},
      {R"(C:\Server)", R"(C:\\Server)"},
      {"/srv/\"q\"", R"(/srv/\"q\")"},
      {"/srv/a\nb", R"(/srv/a\nb)"},
      {"/srv/a\rb\tc", "/srv/a\rb\tc"},
      {"/srv/\xC3\xA9t\xC3\xA9", "/srv/\xC3\xA9t\xC3\xA9"},
      {"/srv/\xFF\\", "/srv/\xEF\xBF\xBD\\\\"},
      {"/srv/\xC3", "/srv/\xEF\xBF\xBD"},
      {"/srv/\xED\xA0\x80", "/srv/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("/a\0b", 4), std::string("/a\0b", 4)},
  };
  // Streaming the input makes a failing case show which text went wrong.
  for (const Case& c : cases) EXPECT_EQ(labelValue(c.text), c.value) << c.text;
}

TEST(MetricsTest, TheTextHasEveryMetricAsAGaugeWithHelpAndTheInstallationLabel) {
  RunMetrics m;
  // Times keep three decimals: 1765584000.25 is written as 1765584000.250, and 0.0421 is rounded
  // to 0.042.
  m.startTime = 1765584000.25;
  m.duration = 0.0421;
  m.status = 1;
  m.lastSuccess = 1765497600;
  m.renamed = 3;
  m.deletedByAge = 5;
  m.sweepFailures = 1;
  m.held = 2;
  m.compressed = 1;
  // The largest 64-bit unsigned count must come out with all its digits, not in a floating-point
  // form.
  m.compressedIn = 18446744073709551615ULL;
  m.compressedOut = 100;
  m.freed = 4096;
  m.freeBytes = 123456789;
  // false becomes the sample value 0, and true becomes 1 in the next test.
  m.serverReleased = false;
  // The quotes in the installation are escaped in every label, as the label text below shows.
  const std::string text = metricsText(m, "/srv/\"app\"");
  const std::string label = R"(installation="/srv/\"app\"")";
  const std::string expected[] = {
      "# TYPE cleanlogs_run_start_time_seconds gauge",
      "cleanlogs_run_start_time_seconds{" + label + "} 1765584000.250",
      "cleanlogs_run_duration_seconds{" + label + "} 0.042",
      "cleanlogs_run_status{" + label + "} 1",
      "cleanlogs_last_success_time_seconds{" + label + "} 1765497600.000",
      "cleanlogs_logs_renamed{" + label + "} 3",
      "cleanlogs_entries_deleted{" + label + ",reason=\"age\"} 5",
      "cleanlogs_failures{" + label + ",phase=\"sweep\"} 1",
      "cleanlogs_failures{" + label + ",phase=\"compression\"} 0",
      "cleanlogs_entries_held{" + label + "} 2",
      "cleanlogs_compression_input_bytes{" + label + "} 18446744073709551615",
      "cleanlogs_log_filesystem_free_bytes{" + label + "} 123456789",
      "cleanlogs_signal_released{" + label + "} 0",
  };
  for (const std::string& line : expected) {
    // Appending the newline makes each expected sample end a line, so a value with more digits
    // after it would not match.
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\nin\n" << text;
  }
  // Lines end with a bare newline only.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // Every metric is a gauge with its help, every sample carries the label
  // and a value without a timestamp.
  std::size_t helps = 0;
  std::size_t types = 0;
  // Splits the text into lines. It relies on the final newline checked above, so the last line
  // ends at a found newline.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("# HELP cleanlogs_")) {
      ++helps;
    } else if (line.starts_with("# TYPE cleanlogs_")) {
      ++types;
      EXPECT_TRUE(line.ends_with(" gauge")) << line;
    } else {
      EXPECT_TRUE(line.starts_with("cleanlogs_")) << line;
      EXPECT_NE(line.find("{" + label), std::string::npos) << line;
      // After the "} " that closes the labels, the value must be the last field: a second space
      // would mean a timestamp follows it.
      EXPECT_EQ(line.find(' ', line.find("} ") + 2), std::string::npos) << line;
    }
  }
  // The TYPE lines are already checked to be gauges, so equal counts pair each one with a HELP
  // line.
  EXPECT_EQ(helps, types);
}

// A default RunMetrics writes no budget samples, no free-space sample and no signal sample.
// Setting budgetFailures to 0 still writes a sample, so it is whether a field was set that
// decides, not whether it is nonzero.
TEST(MetricsTest, ValuesNotGivenHaveNoSample) {
  RunMetrics m;
  const std::string without = metricsText(m, "/srv/app");
  for (const char* absent : {"reason=\"budget\"", "phase=\"budget\"",
                             "cleanlogs_log_filesystem_free_bytes", "cleanlogs_signal_released"}) {
    EXPECT_EQ(without.find(absent), std::string::npos) << absent;
  }
  m.deletedByBudget = 4;
  m.budgetFailures = 0;
  m.serverReleased = true;
  const std::string with = metricsText(m, "/srv/app");
  EXPECT_NE(with.find(R"(,reason="budget"} 4)"), std::string::npos) << with;
  EXPECT_NE(with.find(R"(,phase="budget"} 0)"), std::string::npos) << with;
  EXPECT_NE(with.find(R"(cleanlogs_signal_released{installation="/srv/app"} 1)"), std::string::npos)
      << with;
}

// Only a sample whose label matches the escaped installation exactly is read. A prefix such as
// C:\Server or a longer name such as /srv/app2 gives nothing. Comment lines are skipped, and of
// two samples the last wins. A value that is negative, NaN, +Inf, empty, followed by a carriage
// return or followed by a timestamp gives no time.
TEST(MetricsTest, TheLastGoodRunIsReadBackOnlyFromItsOwnInstallationsSample) {
  RunMetrics m;
  m.lastSuccess = 1765497600.5;
  // A name with a backslash and quotes must survive escaping on write and matching on read.
  const std::string written = metricsText(m, "C:\\Server \"1\"");
  struct Case {
    std::string previous;
    std::string installation;
    std::optional<double> time;
  };
  const std::string sample = "cleanlogs_last_success_time_seconds{installation=\"/srv/app\"} ";
  const Case cases[] = {
      {written, "C:\\Server \"1\"", 1765497600.5},
      {written, "C:\\Server", std::nullopt},
      {written, "/srv/app", std::nullopt},
      {"", "/srv/app", std::nullopt},
      {sample + "12", "/srv/app", 12.0},
      {"# " + sample + "12\n" + sample + "13\n", "/srv/app", 13.0},
      {sample + "1.5e9\r", "/srv/app", std::nullopt},
      {sample + "-1", "/srv/app", std::nullopt},
      {sample + "NaN", "/srv/app", std::nullopt},
      {sample + "+Inf", "/srv/app", std::nullopt},
      {sample + "12 1765497600000", "/srv/app", std::nullopt},
      {sample, "/srv/app", std::nullopt},
      {"cleanlogs_last_success_time_seconds{installation=\"/srv/app2\"} 5", "/srv/app",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastSuccessIn(c.previous, c.installation), c.time) << c.previous;
  }
}

// The tick count that maps to 0.0 is the Unix epoch. From the cases, 10,000,000 ticks make one
// second, so 2,500,000 more ticks add 0.25 s, and a count below the epoch gives negative seconds.
TEST(MetricsTest, FileTimesBecomeUnixSecondsToTheTick) {
  EXPECT_EQ(unixSeconds(platform::fromTicks(116'444'736'000'000'000)), 0.0);
  EXPECT_EQ(unixSeconds(platform::fromTicks(116'444'736'000'000'000 + 17'655'840'002'500'000)),
            1765584000.25);
  EXPECT_EQ(unixSeconds(platform::fromTicks(116'444'736'000'000'000 - 10'000'000)), -1.0);
}

}  // namespace ovix::clean
