// End-to-end runs of --metrics: the file a monitoring system's collector
// reads, checked by the distribution's promtool, scraped through a real
// node exporter, read while runs replace it, and compared with the report.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/exporter.h"
#include "support/installation.h"
#include "support/racer.h"
#include "support/report.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using e2e::Target;
using support::linesStarting;

namespace {

// The samples of a metrics file by metric and further labels, the
// installation label left out: "cleanlogs_failures{phase=\"sweep\"}" and
// its value's text. Fails the test on a sample of another installation.
std::map<std::string, std::string> samples(const std::string& text, const std::string& label) {
  // Maps each sample line's metric name and remaining labels to the text of its value; comment
  // lines and blank lines are skipped.
  std::map<std::string, std::string> found;
  for (const std::string& line : support::splitLines(text)) {
    if (line.empty() || line.front() == '#') continue;
    // The value is whatever follows the last blank. In `cleanlogs_run_status{installation="R"} 0`
    // the key is everything before that blank and the value is "0".
    const std::size_t blank = line.rfind(' ');
    std::string key = line.substr(0, blank);
    const std::string own = "installation=\"" + label + "\"";
    // A sample without this installation's label is reported as a test failure and left out of the
    // map, so the test goes on checking the other samples.
    const std::size_t at = key.find(own);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no " << own << " in " << line;
      continue;
    }
    // Removes the label, and the comma after it when another label follows.
    // `{installation="R",phase="sweep"}` becomes `{phase="sweep"}`, and `{installation="R"}`
    // becomes `{}`.
    key.erase(at, own.size() + (key[at + own.size()] == ',' ? 1 : 0));
    // A sample whose only label was the installation's is keyed by its bare name, such as
    // "cleanlogs_run_status".
    if (key.ends_with("{}")) key.resize(key.size() - 2);
    // A repeated key keeps the value of its last line.
    found[key] = line.substr(blank + 1);
  }
  return found;
}

// An installation with a metrics directory beside bin/ and log/.
class MetricsRun {
 public:
  // Creates the directory so the program only has to write the file. The installation is held by
  // reference, so it must outlive this object.
  explicit MetricsRun(const Installation& inst) : inst_(inst) {
    fs::create_directories(directory());
  }

  [[nodiscard]] fs::path directory() const { return inst_.root() / "metrics"; }
  [[nodiscard]] fs::path file() const { return directory() / "app.prom"; }
  // The option that names file() from bin/.
  [[nodiscard]] std::string option(const Target& target = Target::current()) const {
    // Uses the target's own separator, so the Windows build is given a path it can parse.
    const char s = target.separator();
    return std::string("--metrics=..") + s + "metrics" + s + "app.prom";
  }
  // The installation label as the program of `target` writes it.
  [[nodiscard]] std::string label(const Target& target = Target::current()) const {
    std::string value;
    // Escapes backslashes and quotes as the text format requires in a label value. A shown path
    // `C:\a"b` becomes `C:\\a\"b`. The root is made canonical first, so a symbolic link in the
    // temporary path does not change the label.
    for (const char c : target.shownPath(fs::canonical(inst_.root()))) {
      if (c == '\\' || c == '"') value.push_back('\\');
      value.push_back(c);
    }
    return value;
  }
  [[nodiscard]] std::string text() const { return e2e::readFile(file()); }
  [[nodiscard]] std::map<std::string, std::string> values() const {
    // Each call reads the file again, so the values reflect the most recent run.
    return samples(text(), label());
  }

 private:
  const Installation& inst_;
};

// Text with no number in front gives 0, because strtod's end pointer is not checked.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The bytes the blocks of log/<name> take (under Wine the program sees the
// same).
std::uint64_t blocksOf(const Installation& inst, const std::string& name) {
  struct stat st {};
  if (::stat((inst.log() / name).c_str(), &st) != 0) return 0;
  // st_blocks counts 512-byte units, so a 10-byte file on a file system with 4 KiB blocks gives
  // 4096. A stat failure gives 0.
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// What the sweep's deletion of log/<name> frees as the program counts it:
// the bytes of its blocks, on Windows its size (which the listing the
// sweep reads tells, and no more).
std::uint64_t allocated(const Installation& inst, const std::string& name) {
  // The Windows build counts the file's size, so the expected value here is that size, not its
  // blocks.
  if (Target::current().windows) return fs::file_size(inst.log() / name);
  return blocksOf(inst, name);
}

}  // namespace

TEST(MetricsTest, PromtoolPassesTheFileOfAGoodAFailedAndAnInvalidPathRun) {
  const std::string missing = e2e::metricsToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("old.log", daysAgo(10));
  inst.file("new.log", daysAgo(0));
  // Taken before the run, so the run's start time can be bounded on both sides with a second of
  // slack.
  const double before = static_cast<double>(daysAgo(0));
  // old.log is older than 7 days and is deleted; new.log stays. The run therefore counts one
  // deletion for age.
  ASSERT_EQ(inst.run({"--exit-status=errors", metrics.option(), "7"}).status, 0);
  const auto good = metrics.values();
  EXPECT_EQ(e2e::promtoolCheckMetrics(metrics.text()), "");
  EXPECT_EQ(good.at("cleanlogs_run_status"), "0");
  EXPECT_EQ(good.at("cleanlogs_entries_deleted{reason=\"age\"}"), "1");
  const double start = number(good.at("cleanlogs_run_start_time_seconds"));
  EXPECT_GE(start, before - 1);
  EXPECT_LE(start, static_cast<double>(daysAgo(0)) + 1);
  // A successful run records its own start time as its last success.
  EXPECT_EQ(number(good.at("cleanlogs_last_success_time_seconds")), start);

  // A failed deletion (a directory), with the count as the status: the
  // outcome is still the code of --exit-status=errors, and the last good
  // run's time is carried over.
  inst.directory("dir.log", daysAgo(10));
  const e2e::Run failed = inst.run({metrics.option(), "7"});
  // Without --exit-status the status is the count. The single failed deletion gives the target's
  // status for 1.
  EXPECT_EQ(failed.status, Target::current().status(1)) << failed.err;
  const auto bad = metrics.values();
  EXPECT_EQ(e2e::promtoolCheckMetrics(metrics.text()), "");
  EXPECT_EQ(bad.at("cleanlogs_run_status"), "1");
  EXPECT_EQ(bad.at("cleanlogs_failures{phase=\"sweep\"}"), "1");
  EXPECT_EQ(bad.at("cleanlogs_last_success_time_seconds"),
            good.at("cleanlogs_last_success_time_seconds"));

  // No matching entry: "Error: invalid path", and still a file, outcome 3.
  fs::remove_all(inst.log());
  fs::create_directory(inst.log());
  const e2e::Run invalid = inst.run({metrics.option(), "7"});
  EXPECT_EQ(invalid.err, "Error: invalid path" + Target::current().lineEnd());
  // The error status is expected both as the exit code and as the value 3 in the file.
  EXPECT_EQ(invalid.status, Target::current().errorStatus());
  const auto none = metrics.values();
  EXPECT_EQ(e2e::promtoolCheckMetrics(metrics.text()), "");
  EXPECT_EQ(none.at("cleanlogs_run_status"), "3");
  EXPECT_EQ(none.at("cleanlogs_last_success_time_seconds"),
            good.at("cleanlogs_last_success_time_seconds"));
}

TEST(MetricsTest, OnlyARunThatGetsPastItsOptionsWritesTheFileAndADryRunNone) {
  struct Case {
    std::vector<std::string> args;
    // A null status means the run must write nothing into the metrics directory.
    const char* status;  // the outcome in the file; null: no file
  };
  const Case cases[] = {
      {{"-n", "7"}, nullptr},
      {{"--dry-run", "--exit-status=errors", "7", "true"}, nullptr},
      {{"--help"}, nullptr},
      {{"--version"}, nullptr},
      {{"--bogus", "7"}, nullptr},
      {{"--depth=0", "7"}, nullptr},
      {{"0"}, "2"},
      {{"7"}, "0"},
  };
  for (const Case& c : cases) {
    Installation inst;
    const MetricsRun metrics(inst);
    inst.file("x.log", daysAgo(0));
    std::vector<std::string> args = c.args;
    // Puts the metrics option second, after the case's first argument. A case like {"--help"} then
    // becomes "--help" followed by the option.
    args.insert(args.begin() + 1, metrics.option());
    (void)inst.run(args);
    const std::string what = ::testing::PrintToString(c.args);
    if (c.status == nullptr) {
      EXPECT_FALSE(fs::exists(metrics.file())) << what;
    } else {
      EXPECT_EQ(metrics.values()["cleanlogs_run_status"], c.status) << what;
    }
    // The directory must be empty exactly when no file is expected, so an abandoned run leaves no
    // stray file behind either.
    EXPECT_EQ(fs::directory_iterator(metrics.directory()) == fs::directory_iterator(),
              c.status == nullptr)
        << what;
  }
}

TEST(MetricsTest, AFileThatCannotBeWrittenIsSaidAndFailsOnlyTheStatusOfErrors) {
  Installation inst;
  inst.file("old.log", daysAgo(10));
  inst.file("old2.log", daysAgo(10));
  const Target& target = Target::current();
  // Names a directory that does not exist, so the file cannot be created.
  const std::string option = std::string("--metrics=..") + target.separator() + "missing" +
                             target.separator() + "app.prom";
  const e2e::Run counted = inst.run({option, "7"});
  // With the count as status, the two deletions still decide the status, and the metrics failure
  // does not change it.
  EXPECT_EQ(counted.status, target.status(2));
  EXPECT_NE(counted.err.find("Error: cannot write metrics "), std::string::npos) << counted.err;
  // The report is still written despite the metrics error.
  EXPECT_EQ(inst.reports().size(), 1U);
  (void)inst.takeReportLines();
  // Recreates a log so that the second run has something to delete.
  inst.file("old.log", daysAgo(10));
  const e2e::Run errors = inst.run({"--exit-status=errors", option, "7"});
  // With --exit-status=errors, the write failure alone makes the status 1, even though the
  // deletion succeeded.
  EXPECT_EQ(errors.status, 1);
  EXPECT_NE(errors.err.find("Error: cannot write metrics "), std::string::npos) << errors.err;
  EXPECT_EQ(inst.entries().count("old.log"), 0U);
  EXPECT_EQ(inst.reports().size(), 1U);
}

TEST(MetricsTest, TheFileIsReadableByAllWhateverTheUmaskAndALinkIsReplacedNotFollowed) {
  SKIP_ON_WINDOWS("permission bits and symbolic links of POSIX");
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("x.log", daysAgo(0));
  const fs::path target = inst.root() / "target";
  std::ofstream(target) << "kept";
  fs::create_symlink(target, metrics.file());
  // The run's shell applies umask 077 first. The file must still come out 0644, so the mode does
  // not depend on the umask.
  ASSERT_EQ(inst.run({metrics.option(), "7"}, "umask 077").status, 0);
  EXPECT_FALSE(fs::is_symlink(metrics.file()));
  // The link's target keeps its contents, so the link was replaced and not written through.
  EXPECT_EQ(e2e::readFile(target), "kept");
  struct stat st {};
  ASSERT_EQ(::stat(metrics.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644U);
  EXPECT_EQ(fs::directory_iterator(metrics.directory())->path().filename(), "app.prom");
  // Exactly one entry remains, so no temporary file is left beside app.prom.
  EXPECT_EQ(std::distance(fs::directory_iterator(metrics.directory()), fs::directory_iterator()),
            1);
}

TEST(MetricsTest, ARealNodeExporterServesTheRunsValues) {
  const std::string missing = e2e::metricsToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("old.log", daysAgo(10), "0123456789");
  inst.file("new.log", daysAgo(0));
  // Measured before the run, because the run deletes old.log.
  const std::uint64_t freed = allocated(inst, "old.log");
  const e2e::Exporter exporter(metrics.directory());
  ASSERT_TRUE(exporter.running());
  ASSERT_EQ(inst.run({"--exit-status=errors", metrics.option(), "7"}).status, 0);
  const std::string scraped = exporter.scrape();
  // The closing brace is left off, so lines with more labels can append ",reason=..." after it.
  const std::string label = "{installation=\"" + metrics.label() + "\"";
  for (const std::string& line : {
           "cleanlogs_run_status" + label + "} 0",
           "cleanlogs_entries_deleted" + label + ",reason=\"age\"} 1",
           "cleanlogs_failures" + label + ",phase=\"sweep\"} 0",
           "cleanlogs_freed_bytes" + label + "} " + std::to_string(freed),
           std::string("node_textfile_scrape_error 0"),
       }) {
    // The newlines on both sides make each expected line match a whole line of the scrape and not
    // a prefix of a longer one.
    EXPECT_NE(scraped.find("\n" + line + "\n"), std::string::npos) << line << "\n" << scraped;
  }
  // What the exporter serves is the file's every sample.
  for (const auto& [key, value] : metrics.values()) {
    // Only the metric name is looked for, because the exporter may order or add labels differently
    // from the file.
    EXPECT_NE(scraped.find(key.substr(0, key.find('{'))), std::string::npos) << key;
  }
}

TEST(MetricsTest, AReaderPollingTheFileNeverSeesAPartOfOneOrNone) {
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("x.log", daysAgo(0));
  ASSERT_EQ(inst.run({metrics.option(), "7"}).status, 0);
  const std::size_t lines = support::splitLines(metrics.text()).size();
  const fs::path file = metrics.file();
  // Each pass opens, reads to the end and checks one whole file. Every failed open and every
  // partial or empty text is counted as a violation.
  e2e::Racer reader([&file, lines](e2e::RaceCounts& counts) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++counts.violations;  // the name is never without a file
      return;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ++counts.done;
    // A partial file shows up as a missing final newline or as a line count different from that of
    // a complete run.
    if (text.empty() || text.back() != '\n' || support::splitLines(text).size() != lines) {
      ++counts.violations;
    }
  });
  // Waits until the reader is polling, so that every run below overlaps with reads.
  reader.waitUntilStarted();
  constexpr int kRuns = 100;
  int failedRuns = 0;
  // Each run replaces the file while the reader keeps reading it.
  for (int k = 0; k < kRuns; ++k) failedRuns += inst.run({metrics.option(), "7"}).status != 0;
  const e2e::RaceCounts counts = reader.stop();
  std::cout << "metrics: the reader read the file " << counts.done << " times during " << kRuns
            << " runs\n";
  ::testing::Test::RecordProperty("reads", static_cast<int>(counts.done));
  EXPECT_EQ(failedRuns, 0);
  EXPECT_EQ(counts.violations, 0);
  // More reads than runs shows that the reads really did overlap the replacements.
  EXPECT_GT(counts.done, kRuns);
}

TEST(MetricsTest, TheValuesAreTheReportsLineForLine) {
  Installation inst;
  const MetricsRun metrics(inst);
  const Target& target = Target::current();
  const std::int64_t yesterday = daysAgo(1);
  std::uint64_t logBytes = 0;
  std::size_t size = 0;
  for (const char* log : {"httpd_access.log", "httpd_error.log", "httpd_relay.log"}) {
    // The three logs get 1000, 2000 and 3000 bytes, so logBytes ends at 6000.
    const std::string content(size += 1000, 'a');
    inst.file(log, yesterday, content);
    // Records their creation a day ago, which the run's rotation needs before it renames the three
    // logs.
    inst.recordCreation(log, yesterday);
    logBytes += content.size();
  }
  inst.file("a.log", daysAgo(10), std::string(10, 'x'));
  inst.file("b.log", daysAgo(10), std::string(20, 'x'));
  // Held open during the run, so its deletion fails as in use. dir.log fails too, which makes two
  // sweep failures.
  inst.file("held.log", daysAgo(10), std::string(40, 'x'));
  inst.directory("dir.log", daysAgo(10));
  // Measured now, because a.log and b.log are gone after the run.
  const std::uint64_t deleted = allocated(inst, "a.log") + allocated(inst, "b.log");
  e2e::Holder holder(inst, "held.log", e2e::Holder::Mode::Reading);
  const e2e::Run run =
      inst.run({"--compress", "--exit-status=errors", metrics.option(), "7", "true"});
  // Released right after the run, so the test can clean up the installation.
  holder.release();
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = inst.reportLines();
  const std::string text = metrics.text();
  // The file must have LF line ends only, on every build.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  auto values = metrics.values();

  const auto count = [&lines](const char* prefix) {
    return std::to_string(linesStarting(lines, prefix).size());
  };
  const std::vector<std::string> failures = support::failureLines(lines);
  const std::string inUse = "(" + std::to_string(target.inUseError()) + ")";
  std::size_t held = 0;
  // Counts the failures that end in the in-use error code, which come from held.log.
  for (const std::string& line : failures) held += line.ends_with(inUse) ? 1U : 0U;
  EXPECT_EQ(values["cleanlogs_logs_renamed"], count("Rename ["));
  EXPECT_EQ(values["cleanlogs_logs_renamed"], "3");
  EXPECT_EQ(values["cleanlogs_failures{phase=\"rotation\"}"],
            std::to_string(linesStarting(lines, "Failed to rename").size() +
                           linesStarting(lines, "Failed to create").size() +
                           linesStarting(lines, "Failed to change").size()));
  EXPECT_EQ(values["cleanlogs_failures{phase=\"sweep\"}"], std::to_string(failures.size()));
  EXPECT_EQ(values["cleanlogs_failures{phase=\"sweep\"}"], "2");
  EXPECT_EQ(values["cleanlogs_entries_deleted{reason=\"age\"}"],
            std::to_string(support::listedNames(lines).size() - failures.size()));
  EXPECT_EQ(values["cleanlogs_entries_held"], std::to_string(held));
  EXPECT_EQ(held, 1U);
  EXPECT_EQ(values["cleanlogs_logs_compressed"], count("Compress ["));
  EXPECT_EQ(values["cleanlogs_logs_compressed"], "3");
  EXPECT_EQ(values["cleanlogs_failures{phase=\"compression\"}"], count("Failed to compress ["));

  // The bytes: the logs compressed, their copies as they lie in log/, and
  // what the deletions and the compression freed.
  std::uint64_t gzBytes = 0;
  for (const std::string& name : inst.entries()) {
    // Sizes the compressed copies as they now lie in log/.
    if (name.ends_with(".gz")) gzBytes += fs::file_size(inst.log() / name);
  }
  EXPECT_EQ(values["cleanlogs_compression_input_bytes"], std::to_string(logBytes));
  EXPECT_EQ(values["cleanlogs_compression_output_bytes"], std::to_string(gzBytes));
  // Freed bytes are the deleted logs' bytes, plus each compressed log's size, minus its copy's
  // size.
  EXPECT_EQ(values["cleanlogs_freed_bytes"], std::to_string(deleted + logBytes - gzBytes));
  EXPECT_GT(number(values["cleanlogs_log_filesystem_free_bytes"]), 0);
  // The run has no --signal option, so no signal metric may appear.
  EXPECT_EQ(values.count("cleanlogs_signal_released"), 0U);

  // The start is the report's "today is" time (shown to the second, read
  // a moment later).
  const std::vector<std::string> today = linesStarting(lines, "today is ");
  ASSERT_EQ(today.size(), 1U);
  std::smatch m;
  // Reads the report's time as day/month/year followed by hours, minutes and seconds.
  ASSERT_TRUE(std::regex_search(today[0], m, std::regex(R"((\d+)/(\d+)/(\d+) (\d+):(\d+):(\d+))")));
  std::tm fields{};
  fields.tm_mday = std::stoi(m[1]);
  fields.tm_mon = std::stoi(m[2]) - 1;
  fields.tm_year = std::stoi(m[3]) - 1900;
  fields.tm_hour = std::stoi(m[4]);
  fields.tm_min = std::stoi(m[5]);
  fields.tm_sec = std::stoi(m[6]);
  EXPECT_NEAR(number(values["cleanlogs_run_start_time_seconds"]),
              static_cast<double>(::timegm(&fields)), 1.0);
}

TEST(MetricsTest, TheWindowsBuildWritesTheSameFileWithLfLineEnds) {
  const Target& windows = Target::current();
  if (!windows.windows) GTEST_SKIP() << "compares the Windows build with this one";
  // Compares the Windows build's output with that of the native build.
  const Target& linux = Target::native();
  std::string texts[2];
  for (int k = 0; k < 2; ++k) {
    const Target& target = k == 0 ? windows : linux;
    Installation inst;
    const MetricsRun metrics(inst);
    inst.file("old.log", daysAgo(10), "0123456789");
    inst.file("new.log", daysAgo(0));
    inst.directory("dir.log", daysAgo(10));
    ASSERT_EQ(inst.run({"--exit-status=errors", metrics.option(target), "7"}, "", target).status,
              1);
    // Reads in binary, so any CR that the Windows build writes would survive into the text.
    std::ifstream in(metrics.file(), std::ios::binary);
    texts[k].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // What differs by nature: the installation's path, the times, and the
    // bytes (what a deletion frees is counted from the blocks on Linux).
    const std::string label = "installation=\"" + metrics.label(target) + "\"";
    // Replaces every occurrence of the label, because the two installations have different paths.
    for (std::size_t at; (at = texts[k].find(label)) != std::string::npos;) {
      texts[k].replace(at, label.size(), "installation=\"I\"");
    }
    // Replaces with T the values of the time metrics and of the two byte metrics, which differ
    // between builds and between runs.
    texts[k] = std::regex_replace(
        texts[k],
        std::regex(R"(((?:seconds|freed_bytes|free_bytes)\{installation="I"\}) [0-9.e+]+)"),
        "$1 T");
  }
  EXPECT_EQ(texts[0].find('\r'), std::string::npos);
  EXPECT_EQ(texts[0], texts[1]);
}

TEST(MetricsTest, TheShippedAlertingRulesPassPromtoolAndNameMetricsTheFileHas) {
  SKIP_ON_WINDOWS("the rules are the same for both builds; --signal is refused there");
  const std::string missing = e2e::metricsToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  // The macro gives the path of the rules file that is checked.
  const fs::path rules = CLEANLOGS_RULES_FILE;
  EXPECT_EQ(e2e::promtoolCheckRules(rules), "");
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("x.log", daysAgo(0));
  // A pid file that does not exist must still let the run end with status 0. The run then writes
  // the metrics that --signal adds.
  ASSERT_EQ(inst.run({"--signal=/nonexistent.pid", metrics.option(), "7", "true"}).status, 0);
  const std::string text = metrics.text();
  std::ifstream in(rules);
  const std::string rulesText{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each occurrence of a name in the rules is checked, repeats included, so named counts
  // occurrences.
  const std::regex name(R"(cleanlogs_[a-z_]+)");
  int named = 0;
  for (auto it = std::sregex_iterator(rulesText.begin(), rulesText.end(), name);
       it != std::sregex_iterator(); ++it, ++named) {
    // Every name that the rules use must be declared as a gauge in the file.
    EXPECT_NE(text.find("# TYPE " + it->str() + " gauge"), std::string::npos) << it->str();
  }
  EXPECT_GE(named, 3);
}

TEST(MetricsTest, ACollectorHoldingTheFileOnlyDelaysItsReplacement) {
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("x.log", daysAgo(0));
  ASSERT_EQ(inst.run({metrics.option(), "7"}).status, 0);
  const std::string first = metrics.text();
  // Held as a collector on Windows may hold it: open without sharing its
  // deletion, which keeps the name from being replaced until it lets go.
  e2e::Holder holder(inst, "../metrics/app.prom", e2e::Holder::Mode::Reading);
  // Lets go after a second, while the run is still trying to replace the file.
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    holder.release();
  });
  const e2e::Run run = inst.run({"--exit-status=errors", metrics.option(), "7"});
  // Joined before the checks, so the file has been released whatever the run did.
  release.join();
  EXPECT_EQ(run.status, 0) << run.err;
  // The text differs from the first run's, for instance in its start time, so the file was
  // replaced.
  EXPECT_NE(metrics.text(), first);
}

TEST(MetricsTest, TheDiskBudgetsDeletionsAndFailuresAreItsOwn) {
  Installation inst;
  const MetricsRun metrics(inst);
  inst.file("a.log", daysAgo(3), "a");
  inst.file("b.log", daysAgo(2), "b");
  // The budget measures each entry it deletes.
  const std::uint64_t freed = blocksOf(inst, "a.log") + blocksOf(inst, "b.log");
  // A floor no file system meets: the budget deletes all it may, then
  // fails.
  const e2e::Run run =
      inst.run({"--keep-free=100%", "--exit-status=errors", metrics.option(), "7"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = inst.reportLines();
  // The budget deletes both logs, then reports that the floor cannot be met.
  ASSERT_EQ(linesStarting(lines, "Keep free: deleted [2] files").size(), 1U);
  ASSERT_EQ(linesStarting(lines, "Failed to keep [").size(), 1U);
  auto values = metrics.values();
  EXPECT_EQ(values["cleanlogs_entries_deleted{reason=\"budget\"}"], "2");
  EXPECT_EQ(values["cleanlogs_entries_deleted{reason=\"age\"}"], "0");
  // The budget's failure is counted under its own phase, not under the sweep's.
  EXPECT_EQ(values["cleanlogs_failures{phase=\"budget\"}"], "1");
  EXPECT_EQ(values["cleanlogs_failures{phase=\"sweep\"}"], "0");
  // The budget's deletions are counted in the freed bytes, as the blocks of the two files.
  EXPECT_EQ(values["cleanlogs_freed_bytes"], std::to_string(freed));
  EXPECT_EQ(values["cleanlogs_run_status"], "1");
}
