/*
 * Writes a run's metrics in the text format a textfile collector reads, and reads one value back
 * from an earlier file. metricsText passes each RunMetrics value through Exposition, which writes
 * a metric's HELP and TYPE lines, then its samples. Every sample carries the installation label
 * escaped by labelValue. lastSuccessIn rebuilds the exact prefix metricsText writes for the
 * last-success sample and scans an older file for it, so the two must agree on name and label
 * text.
 */
#include "clean/metrics.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/text.h"

namespace ovix::clean {

namespace {

// Kept whole because lastSuccessIn searches for the full name, while metricsText strips the
// "cleanlogs_" that Exposition adds back.
constexpr std::string_view kLastSuccess = "cleanlogs_last_success_time_seconds";

// A value as the format writes it: an integer in decimal, a time or a
// duration to the millisecond. Never in the locale's form.
std::string number(std::uint64_t value) { return std::to_string(value); }
std::string number(double value) {
  std::array<char, 64> text{};
  // Fixed notation with three decimals from to_chars, which ignores the locale: 12.5 is written
  // "12.500", which from_chars in lastSuccessIn reads back.
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 3);
  return {text.data(), result.ptr};
}

// Writes the metrics one after another into a text.
class Exposition {
 public:
  // The escaped installation label is built once and repeated in every sample.
  explicit Exposition(std::string_view installation)
      : label_("installation=\"" + labelValue(installation) + "\"") {}

  // Starts the metric `name` with its help text.
  void metric(std::string_view name, std::string_view help) {
    // name_ only views the caller's text, so the name must outlive the samples that follow. Here
    // every name is a literal or a part of kLastSuccess.
    name_ = name;
    text_.append("# HELP cleanlogs_").append(name).append(" ").append(help).append("\n");
    text_.append("# TYPE cleanlogs_").append(name).append(" gauge\n");
  }

  // A sample of the current metric; `extra` is a further label, name="value"
  // (with a value that needs no escape), or empty.
  void sample(const std::string& value, std::string_view extra = {}) {
    text_.append("cleanlogs_").append(name_).append("{").append(label_);
    if (!extra.empty()) text_.append(",").append(extra);
    text_.append("} ").append(value).append("\n");
  }

  // A metric with one sample.
  void gauge(std::string_view name, std::string_view help, const std::string& value) {
    metric(name, help);
    sample(value);
  }

  [[nodiscard]] std::string take() { return std::move(text_); }

 private:
  std::string label_;
  std::string_view name_;
  std::string text_;
};

}  // namespace

std::string metricsText(const RunMetrics& m, std::string_view installation) {
  Exposition out(installation);
  out.gauge("run_start_time_seconds", "When the last run started, in seconds since 1970 (UTC).",
            number(m.startTime));
  out.gauge("run_duration_seconds", "How long the last run took, in seconds.", number(m.duration));
  out.gauge("run_status",
            "How the last run went, as its status under --exit-status=errors: 0 went well, "
            "1 something failed, 2 invalid day count, 3 no log directory or no matching "
            "entry, 4 report not written.",
            number(static_cast<std::uint64_t>(m.status)));
  out.gauge(kLastSuccess.substr(std::string_view("cleanlogs_").size()),
            "When the last run that went well started, in seconds since 1970 (UTC); 0 when "
            "none is known.",
            number(m.lastSuccess));
  out.gauge("logs_renamed", "Web-server logs the last run renamed to dated names.",
            number(m.renamed));
  out.metric("entries_deleted",
             "Entries the last run deleted from the log directory, by what made it delete "
             "them: their age, or the free space to keep.");
  // The age sample is written even at 0; the budget sample appears only when deletedByBudget holds
  // a value.
  out.sample(number(m.deletedByAge), "reason=\"age\"");
  if (m.deletedByBudget) out.sample(number(*m.deletedByBudget), "reason=\"budget\"");
  out.metric("failures",
             "Operations of the last run that failed, by phase; the report has a line for "
             "each.");
  out.sample(number(m.rotationFailures), "phase=\"rotation\"");
  out.sample(number(m.signalFailures), "phase=\"signal\"");
  out.sample(number(m.sweepFailures), "phase=\"sweep\"");
  out.sample(number(m.compressionFailures), "phase=\"compression\"");
  if (m.budgetFailures) out.sample(number(*m.budgetFailures), "phase=\"budget\"");
  out.gauge("entries_held", "Entries the last run left in place because a process held them open.",
            number(m.held));
  out.gauge("logs_compressed", "Dated logs the last run compressed.", number(m.compressed));
  out.gauge("compression_input_bytes", "Bytes of the logs the last run compressed.",
            number(m.compressedIn));
  out.gauge("compression_output_bytes", "Bytes of their compressed copies.",
            number(m.compressedOut));
  out.gauge("freed_bytes",
            "Bytes the last run freed in the log directory, by deletion and compression.",
            number(m.freed));
  if (m.freeBytes) {
    out.gauge("log_filesystem_free_bytes",
              "Bytes free on the log directory's file system after the last run.",
              number(*m.freeBytes));
  }
  if (m.serverReleased) {
    out.gauge("signal_released",
              "1 when the server let go of every log the last run renamed after its signal, "
              "0 when it still wrote one.",
              number(std::uint64_t{*m.serverReleased ? 1U : 0U}));
  }
  return out.take();
}

std::string labelValue(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const std::size_t length =
        static_cast<unsigned char>(text[at]) < 0x80 ? 1 : platform::decodeUtf8(text, at, cp);
    // The three-byte forms of surrogates are no UTF-8 either.
    if (length == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
      value.append("\xEF\xBF\xBD");  // U+FFFD
      ++at;
      continue;
    }
    const char c = text[at];
    // Only ASCII bytes need escaping, and no multibyte sequence starts with one, so such a
    // sequence is copied whole.
    if (c == '\\') {
      value.append("\\\\");
    } else if (c == '"') {
      value.append("\\\"");
    } else if (c == '\n') {
      value.append("\\n");
    } else {
      value.append(text.substr(at, length));
    }
    at += length;
  }
  return value;
}

std::optional<double> lastSuccessIn(std::string_view previous, std::string_view installation) {
  // The same label text metricsText writes, then the blank before the value; a file with other
  // labels or another label order yields nothing.
  const std::string prefix =
      std::string(kLastSuccess) + "{installation=\"" + labelValue(installation) + "\"} ";
  for (std::size_t at = 0; at < previous.size();) {
    // A last line without "\n" ends at the text's end; at then passes the size and the loop stops.
    const std::size_t end = std::min(previous.find('\n', at), previous.size());
    const std::string_view line = previous.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(prefix)) continue;
    const std::string_view text = line.substr(prefix.size());
    double value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The first matching line decides. If its value does not read in full (a trailing "\r" or
    // other text), or is infinite, NaN or negative, the result is nothing and no later line is
    // tried.
    if (error != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value) ||
        value < 0) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

double unixSeconds(platform::FILETIME time) {
  constexpr auto kEpoch =
      static_cast<std::uint64_t>(platform::kEpochDeltaSeconds) * platform::kTicksPerSecond;
  const std::uint64_t ticks = platform::toTicks(time);
  // The difference first, exactly, so that the seconds keep their 100 ns.
  const double since =
      ticks >= kEpoch ? static_cast<double>(ticks - kEpoch) : -static_cast<double>(kEpoch - ticks);
  return since / static_cast<double>(platform::kTicksPerSecond);
}

}  // namespace ovix::clean
