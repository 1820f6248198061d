// What a run tells a monitoring system: its metrics in the text format a
// textfile collector reads (one file per installation, replaced by each
// run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/filetime.h"

namespace ovix::clean {

// The values of one run, as its phases' outcomes give them. A value that
// is empty (std::nullopt) has no sample in the file.
struct RunMetrics {
  double startTime = 0;  // when the run started, in seconds since 1970 (UTC)
  double duration = 0;   // how long it took, in seconds
  int status = 0;        // how it went, as a RunStatus
  // When the last run that went well started (this one, when it went
  // well), in seconds since 1970; 0 when none is known.
  double lastSuccess = 0;
  std::uint64_t renamed = 0;                     // web-server logs renamed to dated names
  std::uint64_t deletedByAge = 0;                // entries the sweep deleted
  std::optional<std::uint64_t> deletedByBudget;  // entries the disk budget deleted
  // The operations that failed in each phase.
  std::uint64_t rotationFailures = 0;
  std::uint64_t signalFailures = 0;
  std::uint64_t sweepFailures = 0;
  std::uint64_t compressionFailures = 0;
  std::optional<std::uint64_t> budgetFailures;
  std::uint64_t held = 0;           // entries kept because a process held them open
  std::uint64_t compressed = 0;     // dated logs compressed
  std::uint64_t compressedIn = 0;   // their bytes
  std::uint64_t compressedOut = 0;  // the bytes of their compressed copies
  std::uint64_t freed = 0;          // bytes freed by deletion and compression
  // Bytes free on the log directory's file system after the run.
  std::optional<std::uint64_t> freeBytes;
  // With --signal: whether the server let go of every renamed log.
  std::optional<bool> serverReleased;
};

// The file's text for `metrics` of the installation at `installation` (an
// absolute path, UTF-8): each metric with its "# HELP" and "# TYPE" lines,
// named with the prefix "cleanlogs_", every one a gauge (each value
// describes the last run), every sample labelled installation="..." and
// without a timestamp; "\n" ends every line, on every OS.
std::string metricsText(const RunMetrics& metrics, std::string_view installation);

// `text` as the value of a label: a backslash, a double quotation mark and
// a line feed escaped with a backslash ("\\", "\"", "\n"), and each byte
// that is not part of well-formed UTF-8 given as U+FFFD, since the format
// takes UTF-8 only.
std::string labelValue(std::string_view text);

// The time of the last run that went well that an earlier file's text
// `previous` holds for the installation at `installation`: its
// cleanlogs_last_success_time_seconds sample with that label. Nothing when
// there is no such sample, or its value is no finite number of 0 or more.
std::optional<double> lastSuccessIn(std::string_view previous, std::string_view installation);

// `time` in seconds since 1970 (negative before), to 100 ns.
double unixSeconds(platform::FILETIME time);

}  // namespace ovix::clean
