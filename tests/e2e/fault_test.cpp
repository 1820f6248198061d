// End-to-end runs under faults of the machine: a full disk, a read-only log
// directory, a user without rights, a run with only the capabilities its
// systemd unit keeps, entries that cannot be removed, runs and
// other processes at work in the same directory, and extreme clocks. Each
// test skips, saying why, where the machine does not allow the fault (most
// need root); otherwise it must show that nothing is lost that should stay.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/installation.h"
#include "support/racer.h"
#include "support/report.h"
#include "support/stamp.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using support::failureLines;
using support::listedNames;

namespace {

constexpr int kUnprivileged = 65534;  // nobody

// Makes empty files in log/ until the file system has no inode left.
void useUpInodes(const e2e::Installation& inst) {
  for (int i = 0;; ++i) {
    const fs::path filler = inst.log() / ("inode_" + std::to_string(i) + ".bin");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      return;
    }
    ::close(fd);
  }
}

// The snapshot without the report files.
e2e::Snapshot withoutReports(e2e::Snapshot snapshot) {
  std::erase_if(snapshot, [](const auto& entry) { return entry.first.ends_with("Tarnwick.log"); });
  return snapshot;
}

// What the driver writes when the report cannot be written: one line that
// says so, then the whole report as the file would have held it. Returns
// the report's lines.
std::vector<std::string> reportOnStandardError(const std::string& err, const std::string& reason,
                                               int count) {
  const std::size_t end = err.find('\n');
  const std::string first = err.substr(0, end);
  EXPECT_TRUE(first.starts_with("Error: cannot write report ../log/")) << err;
  EXPECT_TRUE(first.ends_with("Tarnwick.log: " + reason)) << err;
  const std::string report = end == std::string::npos ? "" : err.substr(end + 1);
  EXPECT_TRUE(report.starts_with("\ntoday is (")) << err;
  EXPECT_TRUE(report.ends_with("Delete [" + std::to_string(count) + "] files\n\n")) << err;
  return support::splitLines(report);
}

bool haveCommand(const std::string& name) {
  // NOLINTNEXTLINE(cert-env33-c): asks the shell's own lookup
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The current target started through `command` (another user, another
// clock), and from `binary` when given.
e2e::Target through(const std::string& command, const std::string& binary = "") {
  e2e::Target target = e2e::Target::current();
  target.runner = command + (target.runner.empty() ? "" : " " + target.runner);
  if (!binary.empty()) target.binary = binary;
  return target;
}

// The program copied into the installation, whose root and bin/ another
// account may then enter: what a run as that account starts.
std::string programForAnotherAccount(const e2e::Installation& inst) {
  std::string program = inst.copyOfProgram();
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(inst.root(), open);
  fs::permissions(inst.root() / "bin", open);
  return program;
}

// Fills the file system of `path` with one file until no byte more fits.
void fillUp(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const int error = errno;
  ::close(fd);
  ASSERT_EQ(error, ENOSPC);
}

}  // namespace

TEST(FaultTest, AFullDiskLosesNoReport) {
  struct Case {
    const char* what;
    const char* mount;
    std::vector<std::string> args;
    int count;
  };
  const Case cases[] = {
      // The report file is made but not written: the expired files are
      // empty, so that removing them frees no space for it.
      {"no byte left", "size=256k,mode=0755", {"7"}, 3},
      // The report file cannot even be made; the rotation renamed a log but
      // could make no fresh one, and the expired directory frees no inode.
      {"no inode left", "size=1m,nr_inodes=64,mode=0755", {"7", "true"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    if (const std::string why = inst.mountTmpfsOnLog(c.mount); !why.empty()) {
      GTEST_SKIP() << "no full disk to be had: " << why;
    }
    const bool inodes = c.args.size() > 1;
    if (inodes) {
      inst.file("httpd_access.log", daysAgo(0), "yesterday's traffic");
      inst.recordCreation("httpd_access.log", daysAgo(1));
      inst.directory("old_dir.log", daysAgo(30));
      ASSERT_NO_FATAL_FAILURE(useUpInodes(inst));
    } else {
      for (const char* name : {"a.log", "b.log.1", "C.LOG"}) inst.file(name, daysAgo(30), "");
      inst.file("young.log", daysAgo(1), "young and kept");
      inst.file("old.txt", daysAgo(30), "not a log");
      fillUp(inst.log() / "filler.bin");
    }
    const e2e::Snapshot before = inst.snapshot();

    const e2e::Run run = inst.run(c.args);
    EXPECT_EQ(run.status, c.count);
    const std::vector<std::string> report =
        reportOnStandardError(run.err, "No space left on device", c.count);
    EXPECT_TRUE(inst.reports().empty()) << "a partial report file was left";
    if (inodes) {
      EXPECT_EQ(listedNames(report), std::vector<std::string>{"old_dir.log"});
      const std::string dated = "httpd_access_" + e2e::localDate(daysAgo(1)) + ".log";
      EXPECT_EQ(e2e::readFile(inst.log() / dated), "yesterday's traffic");
      for (const char* start : {"Rename [", "Failed to create file ["}) {
        EXPECT_EQ(std::count_if(report.begin(), report.end(),
                                [&](const std::string& l) { return l.starts_with(start); }),
                  1)
            << start << "\n"
            << run.err;
      }
    } else {
      EXPECT_EQ(listedNames(report), (std::vector<std::string>{"C.LOG", "a.log", "b.log.1"}));
      e2e::Snapshot expected = before;
      for (const char* name : {"a.log", "b.log.1", "C.LOG"}) expected.erase(name);
      EXPECT_EQ(inst.snapshot(), expected);
    }
  }
}

TEST(FaultTest, ACompressionThatCannotBeWrittenKeepsTheLogWholeAndLeavesNoPartOfItsCopy) {
  struct Case {
    const char* what;
    const char* mount;  // a tmpfs of these options on log/, else the read-only directory
    bool fillInodes;
    unsigned code;
  };
  const Case cases[] = {
      {"no byte left for the copy", "size=1m,mode=0755", false, ENOSPC},
      {"no inode left for the copy", "size=4m,nr_inodes=64,mode=0755", true, ENOSPC},
      {"a read-only directory", nullptr, false, EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const std::string why = c.mount != nullptr ? inst.mountTmpfsOnLog(c.mount) : std::string();
    if (!why.empty()) GTEST_SKIP() << "no such file system to be had: " << why;
    // Random bytes do not compress: their copy needs as much room as they.
    std::mt19937 random(std::random_device{}());
    std::string noise(std::size_t{700} * 1024, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    const std::string dated = "httpd_access_" + e2e::localDate(daysAgo(1)) + ".log";
    inst.file(dated, daysAgo(1), noise);
    if (c.fillInodes) {
      ASSERT_NO_FATAL_FAILURE(useUpInodes(inst));
    }
    if (c.mount == nullptr) {
      if (const std::string readOnly = inst.makeLogReadOnly(); !readOnly.empty()) {
        GTEST_SKIP() << "no read-only directory to be had: " << readOnly;
      }
    }

    const e2e::Run run = inst.run({"--compress", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The report is in its file, or, where no file can be made, on
    // standard error after the line that says so.
    std::vector<std::string> report = support::splitLines(run.err);
    if (!inst.reports().empty()) report = inst.reportLines();
    const std::string failure =
        "Failed to compress [" + inst.shownLog(dated) + "] (" + std::to_string(c.code) + ")";
    EXPECT_EQ(support::linesStarting(report, "Failed to compress ["),
              std::vector<std::string>{failure})
        << run.err;
    EXPECT_TRUE(e2e::readFile(inst.log() / dated) == noise);
    for (const std::string& name : inst.entries()) {
      EXPECT_FALSE(name.find(".gz") != std::string::npos) << name;
    }
  }
}

TEST(FaultTest, ReadOnlyLogDirectoryChangesNothingAndSaysSo) {
  Installation inst;
  for (const char* name : {"a.log", "b.log.1", "20200101T000000Z-0.Tarnwick.log"}) {
    inst.file(name, daysAgo(30), name);
  }
  inst.directory("dir.log", daysAgo(30));
  inst.file("young.log", daysAgo(1));
  inst.file("old.txt", daysAgo(30));
  if (const std::string why = inst.makeLogReadOnly(); !why.empty()) {
    GTEST_SKIP() << "no read-only directory to be had: " << why;
  }
  const e2e::Snapshot before = inst.snapshot();

  const e2e::Run run = inst.run({"7"});
  // Every expired entry was tried, and its failure put into the report,
  // which, with nowhere else to go, went to standard error.
  EXPECT_EQ(run.status, 4);
  const std::vector<std::string> report =
      reportOnStandardError(run.err, "Read-only file system", 4);
  EXPECT_EQ(failureLines(report).size(), 4U) << run.err;
  EXPECT_EQ(inst.snapshot(), before);
}

TEST(FaultTest, AnUnprivilegedUserCannotDeleteAndLosesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (!haveCommand("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  struct Case {
    const char* what;
    fs::perms logMode;
    bool reportWritten;
    const char* failureCode;
  };
  const Case cases[] = {
      // Like /tmp: the user may add files but not remove root's.
      {"sticky, world-writable directory", fs::perms::all | fs::perms::sticky_bit, true, "(1)"},
      {"directory the user may only read",
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const std::string program = programForAnotherAccount(inst);
    for (const char* name : {"a.log", "b.log.1"}) inst.file(name, daysAgo(30), name);
    inst.file("young.log", daysAgo(1));
    fs::permissions(inst.log(), c.logMode);
    const e2e::Snapshot before = inst.snapshot();

    const std::string user = std::to_string(kUnprivileged);
    const e2e::Run run = inst.run(
        {"7"}, "",
        through("setpriv --reuid=" + user + " --regid=" + user + " --clear-groups", program));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(withoutReports(inst.snapshot()), withoutReports(before));
    if (c.reportWritten) {
      EXPECT_EQ(run.err, "");
      const std::vector<std::string> report = inst.reportLines();
      EXPECT_EQ(listedNames(report), (std::vector<std::string>{"a.log", "b.log.1"}));
      EXPECT_EQ(failureLines(report),
                (std::vector<std::string>{
                    "Delete : ../log/a.log failed " + std::string(c.failureCode),
                    "Delete : ../log/b.log.1 failed " + std::string(c.failureCode)}))
          << inst.report();
    } else {
      const std::vector<std::string> report =
          reportOnStandardError(run.err, "Permission denied", 2);
      EXPECT_EQ(listedNames(report), (std::vector<std::string>{"a.log", "b.log.1"}));
      EXPECT_TRUE(inst.reports().empty());
    }
  }
}

TEST(FaultTest, ALogNoLeaseCanTellAboutIsKeptUncompressedAndSaysSo) {
  // Another user's log, which the run may read but not lease: whether a
  // process still writes it cannot be told, so it is not compressed.
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  if (!haveCommand("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  Installation inst;
  const std::string program = programForAnotherAccount(inst);
  const std::string dated = "httpd_access_" + e2e::localDate(daysAgo(1)) + ".log";
  inst.file(dated, daysAgo(1), "root's lines\n");
  ASSERT_EQ(::chown(inst.log().c_str(), kUnprivileged, kUnprivileged), 0);
  const e2e::Snapshot before = inst.snapshot();

  const std::string user = std::to_string(kUnprivileged);
  const e2e::Run run = inst.run(
      {"--compress", "7"}, "",
      through("setpriv --reuid=" + user + " --regid=" + user + " --clear-groups", program));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(support::linesStarting(inst.reportLines(), "Failed to compress ["),
            std::vector<std::string>{"Failed to compress [" + inst.shownLog(dated) + "] (" +
                                     std::to_string(EACCES) + ")"})
      << inst.report();
  EXPECT_EQ(withoutReports(inst.snapshot()), before);
}

TEST(FaultTest, ImmutableFilesAndDirectoriesAreListedFailedCountedAndKept) {
  Installation inst;
  if (const std::string why = inst.supportImmutableFiles(); !why.empty()) {
    GTEST_SKIP() << "no immutable files to be had: " << why;
  }
  inst.file("locked.log", daysAgo(30), "locked content");
  inst.directory("dir.log", daysAgo(30));
  inst.file("dir.log/inner.log", daysAgo(30), "inside");
  fs::last_write_time(inst.log() / "dir.log", fs::last_write_time(inst.log() / "locked.log"));
  inst.file("free.log", daysAgo(30));
  inst.file("young.log", daysAgo(1));
  if (const std::string why = inst.makeImmutable("locked.log"); !why.empty()) {
    GTEST_SKIP() << "no immutable files to be had: " << why;
  }
  e2e::Snapshot expected = inst.snapshot();
  expected.erase("free.log");

  const e2e::Run run = inst.run({"7"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> report = inst.reportLines();
  EXPECT_EQ(listedNames(report), (std::vector<std::string>{"dir.log", "free.log", "locked.log"}));
  EXPECT_EQ(failureLines(report),
            (std::vector<std::string>{"Delete : ../log/dir.log failed (21)",
                                      "Delete : ../log/locked.log failed (1)"}))
      << inst.report();
  EXPECT_EQ(withoutReports(inst.snapshot()), expected);
  EXPECT_EQ(e2e::readFile(inst.log() / "dir.log" / "inner.log"), "inside");
}

TEST(FaultTest, EightRunsAtOnceShareTheWorkAndLoseNothing) {
  constexpr int kRuns = 8;
  constexpr int kEach = 5000;
  Installation inst;
  for (int i = 0; i < kEach; ++i) {
    inst.file("old_" + std::to_string(i) + ".log", daysAgo(30), "");
    inst.file("new_" + std::to_string(i) + ".log", daysAgo(1), "");
  }
  for (int i = 0; i < 200; ++i) inst.file("data_" + std::to_string(i) + ".txt", daysAgo(30), "");
  e2e::Snapshot expected = inst.snapshot();
  std::erase_if(expected, [](const auto& entry) { return entry.first.starts_with("old_"); });

  const std::vector<e2e::Run> runs = inst.runAtOnce(kRuns, {"7"});
  EXPECT_EQ(withoutReports(inst.snapshot()), expected);
  const std::vector<std::string> reports = inst.reports();
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(kRuns));
  long total = 0;
  for (const std::string& name : reports) {
    const std::string text = e2e::readFile(inst.log() / name);
    ASSERT_TRUE(text.starts_with("\ntoday is (")) << name;
    const std::vector<std::string> report = support::splitLines(text);
    const std::vector<std::string> listed = listedNames(report);
    // Complete: the count line closes the report and counts its listings.
    EXPECT_TRUE(text.ends_with("Delete [" + std::to_string(listed.size()) + "] files\n\n"))
        << name << " ends with "
        << text.substr(text.size() - std::min<std::size_t>(80, text.size()));
    for (const std::string& entry : listed) EXPECT_TRUE(entry.starts_with("old_")) << entry;
    // Another run may have removed an entry first; nothing else may fail.
    for (const std::string& failure : failureLines(report)) {
      EXPECT_TRUE(failure.ends_with(" failed (2)")) << failure;
    }
    total += static_cast<long>(listed.size());
  }
  EXPECT_GE(total, kEach);
  std::cout << "[ NOTE     ] " << total << " listings in " << kRuns << " reports for " << kEach
            << " expired entries\n";
  for (const e2e::Run& run : runs) {
    EXPECT_EQ(run.err, "");
    EXPECT_GE(run.status, 0);
    EXPECT_LE(run.status, 254);
  }
}

TEST(FaultTest, EntriesComingAndGoingDuringTheSweepLoseNoYoungEntry) {
  constexpr int kEach = 50'000;
  Installation inst;
  // A tmpfs when one can be had, so that the 100k entries are made and
  // removed in a second or two; the eight runs above use the disk.
  const std::string onDisk = inst.mountTmpfsOnLog("size=64m,nr_inodes=200k,mode=0755");
  if (!onDisk.empty())
    std::cout << "[ NOTE     ] on the temporary directory's disk: " << onDisk << "\n";
  for (int i = 0; i < kEach; ++i) {
    inst.file("old_" + std::to_string(i) + ".log", daysAgo(30), "");
    inst.file("new_" + std::to_string(i) + ".log", daysAgo(1), "");
  }
  const e2e::Snapshot before = inst.snapshot();

  // Another process's work in the directory: fresh logs appear and vanish,
  // and some old ones are removed before the sweep gets to them.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread other([&] {
    for (int k = 0; !stop; ++k) {
      const fs::path fresh = inst.log() / ("churn_" + std::to_string(k) + ".log");
      std::ofstream(fresh).close();
      if (k >= 20) fs::remove(inst.log() / ("churn_" + std::to_string(k - 20) + ".log"));
      if (k % 7 == 0) {
        std::error_code ignored;
        fs::remove(inst.log() / ("old_" + std::to_string((k * 7919) % kEach) + ".log"), ignored);
      }
      ++rounds;
    }
  });
  while (rounds < 100) std::this_thread::yield();
  const int roundsBefore = rounds;
  const e2e::Run run = inst.run({"7"});
  const int roundsDuring = rounds - roundsBefore;
  stop = true;
  other.join();
  EXPECT_GT(roundsDuring, 100) << "the other process hardly worked while the sweep ran";
  std::cout << "[ NOTE     ] " << roundsDuring << " rounds of the other process during the run\n";

  EXPECT_EQ(run.status, 254);
  EXPECT_EQ(run.err, "");
  const e2e::Snapshot after = inst.snapshot();
  for (const auto& [name, state] : before) {
    if (name.starts_with("new_")) {
      EXPECT_TRUE(after.contains(name) && after.at(name) == state) << name << " lost or changed";
    } else {
      EXPECT_FALSE(after.contains(name)) << name << " expired but left";
    }
  }
  const std::vector<std::string> report = inst.reportLines();
  for (const std::string& entry : listedNames(report)) {
    EXPECT_TRUE(entry.starts_with("old_")) << entry;
  }
  for (const std::string& failure : failureLines(report)) {
    EXPECT_TRUE(failure.ends_with(" failed (2)")) << failure;
  }
}

TEST(FaultTest, ExtremeClocksDeleteNothingWrong) {
  if (!haveCommand("faketime")) GTEST_SKIP() << "faketime is not installed";
  // Times before 1901 and near the end of the 64-bit range need a file
  // system that stores any time: a tmpfs.
  struct File {
    const char* name;
    std::int64_t mtime;
  };
  const File files[] = {
      {"y1600.log", -11'644'473'600 - 86'400},       // 31/12/1600: file time 0
      {"y1601_0030.log", -11'644'473'600 + 1'800},   // 1/1/1601 0:30
      {"y1601_0500.log", -11'644'473'600 + 18'000},  // 1/1/1601 5:00
      {"y1969.log", -2'592'000},                     // 2/12/1969
      {"y1970.log", 3'600},                          // 1/1/1970 1:00
      {"y2023.log", 1'699'920'000},                  // 14/11/2023
      {"y2100_may.log", 4'114'454'400},              // 20/5/2100
      {"y2100_jun.log", 4'115'836'800},              // 5/6/2100
      {"max.log", INT64_MAX},                        // beyond any calendar
      {"old.txt", -2'592'000},                       // not a log
  };
  struct Case {
    const char* clock;  // UTC, frozen
    const char* days;
    std::vector<std::string> deleted;
    const char* limitLine;
  };
  const Case cases[] = {
      {"1970-01-01 00:00:00",
       "7",
       {"y1600.log", "y1601_0030.log", "y1601_0500.log", "y1969.log"},
       "limit date is [7] days = (27110497) - 25/12/1969 0:22:37"},
      {"2100-06-01 00:00:00",
       "7",
       {"y1600.log", "y1601_0030.log", "y1601_0500.log", "y1969.log", "y1970.log", "y2023.log",
        "y2100_may.log"},
       "limit date is [7] days = (36692622) - 25/5/2100 0:22:37"},
      // The limit 9 units of the high half after the start of 1601.
      {"1970-01-01 00:00:00",
       "135154",
       {"y1600.log", "y1601_0030.log"},
       "limit date is [135154] days = (9) - 1/1/1601 1:10:23"},
      // A limit that would lie before 1601 is 1601 itself: nothing expires.
      {"1970-01-01 00:00:00", "135155", {}, "limit date is [135155] days = (0) - 1/1/1601 0:0:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + ", " + c.days + " days");
    Installation inst;
    if (const std::string why = inst.mountTmpfsOnLog("size=1m,mode=0755"); !why.empty()) {
      GTEST_SKIP() << "no file system for extreme file times: " << why;
    }
    for (const File& f : files) inst.file(f.name, f.mtime);
    e2e::Snapshot expected = inst.snapshot();
    for (const std::string& name : c.deleted) expected.erase(name);

    const e2e::Run run = inst.run({c.days}, "export TZ=UTC NO_FAKE_STAT=1",
                                  through("faketime -f '" + std::string(c.clock) + "'"));
    EXPECT_EQ(run.status, static_cast<int>(c.deleted.size()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(withoutReports(inst.snapshot()), expected);
    const std::vector<std::string> report = inst.reportLines();
    ASSERT_GE(report.size(), 3U);
    const std::string date = std::string(c.clock).substr(0, 10);
    const std::string shown = std::to_string(std::stoi(date.substr(8, 2))) + "/" +
                              std::to_string(std::stoi(date.substr(5, 2))) + "/" +
                              date.substr(0, 4) + " 0:0:0";
    EXPECT_TRUE(report[1].ends_with(") - " + shown)) << report[1];
    EXPECT_TRUE(report[2].starts_with(c.limitLine)) << report[2];
    EXPECT_EQ(listedNames(report), c.deleted);
  }
}

namespace {

// The lines of `lines` that tell of the rotation.
std::vector<std::string> rotationLines(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with("Rename [") || line.starts_with("Failed")) found.push_back(line);
  }
  return found;
}

bool hasCreationStamp(const fs::path& path) { return !support::creationStampOf(path).empty(); }

}  // namespace

TEST(FaultTest, TheRotationUnderFaultsKeepsTheLogsContentAndSaysWhatFailed) {
  const std::string log = "httpd_access.log";
  const std::string to = e2e::datedLog(log, daysAgo(1));
  const auto makeLog = [](Installation& inst) {
    inst.file("httpd_access.log", daysAgo(0), "the only copy");
    inst.recordCreation("httpd_access.log", daysAgo(1));
  };
  // A log directory filled up after the log is made: of entries, or of
  // bytes. An expired file, removed by the sweep, leaves room for the
  // report.
  const auto full = [makeLog](const std::string& options, bool ofBytes) {
    return [=](Installation& inst) {
      if (std::string why = inst.mountTmpfsOnLog(options); !why.empty()) return why;
      makeLog(inst);
      inst.file("expired.log", daysAgo(30), std::string(std::size_t{64} * 1024, 'e'));
      const std::string block(4096, 'f');
      for (int i = 0;; ++i) {
        const fs::path path = inst.log() / ("filler" + std::to_string(i));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return errno == ENOSPC ? std::string() : "filling up: " + path.string();
        while (ofBytes && ::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        if (ofBytes) return std::string();
      }
    };
  };
  struct Case {
    const char* what;
    // Sets up the fault: "" when done, else why it cannot be had.
    std::function<std::string(Installation&)> fault;
    bool asNobody;        // run by an unprivileged user, the log's directory theirs
    bool renamed;         // whether the log gets its dated name
    bool freshLog;        // whether a fresh log takes its place
    const char* failure;  // the failure line after the rename line, if any
    bool foreseen;        // whether a run without changes reports the failure too
  };
  const Case cases[] = {
      {"no entry left", full("size=1m,nr_inodes=64,mode=0755", false), false, true, false,
       "Failed to create file [", false},
      {"no byte left", full("size=256k,mode=0755", true), false, true, true, "", true},
      {"a read-only log directory",
       [makeLog](Installation& inst) {
         makeLog(inst);
         return inst.makeLogReadOnly();
       },
       false, false, false, "", true},
      {"a user who cannot give the fresh log the old one's owner",
       [makeLog](Installation& inst) {
         makeLog(inst);
         if (::geteuid() != 0) return std::string("running as another user needs root");
         if (!haveCommand("setpriv")) return std::string("setpriv (util-linux) is not installed");
         fs::permissions(inst.root(), fs::perms::others_exec, fs::perm_options::add);
         fs::permissions(inst.root() / "bin", fs::perms::others_exec, fs::perm_options::add);
         return std::string(
             chown(inst.log().c_str(), kUnprivileged, kUnprivileged) == 0 ? "" : "chown failed");
       },
       true, true, false, "Failed to change owner [", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    if (const std::string why = c.fault(inst); !why.empty()) {
      GTEST_SKIP() << "no such fault to be had: " << why;
    }
    const std::string user = std::to_string(kUnprivileged);
    const e2e::Target target =
        c.asNobody ? through("setpriv --reuid=" + user + " --regid=" + user + " --clear-groups",
                             inst.copyOfProgram())
                   : e2e::Target::current();
    std::vector<std::string> expected{
        inst.renameLine(c.renamed ? "Rename " : "Failed to rename ", log, to)};
    if (*c.failure != '\0') expected.push_back(c.failure + inst.shownLog(log) + "]");

    const e2e::Run dry = inst.run({"-n", "7", "true"}, "", target);
    const std::vector<std::string> foreseen = rotationLines(support::splitLines(dry.out));
    EXPECT_EQ(foreseen, c.foreseen ? expected : std::vector<std::string>{expected.front()})
        << dry.out;
    const e2e::Run run = inst.run({"7", "true"}, "", target);
    EXPECT_EQ(fs::exists(inst.log() / to), c.renamed);
    EXPECT_EQ(e2e::readFile(inst.log() / (c.renamed ? to : log)), "the only copy");
    EXPECT_EQ(fs::exists(inst.log() / log), c.freshLog || !c.renamed);
    if (c.freshLog) {
      EXPECT_EQ(fs::file_size(inst.log() / log), 0U);
      if (!hasCreationStamp(inst.log() / log)) expected.emplace_back("Failed to change date");
    }
    if (inst.reports().empty()) {
      // Nowhere to write the report: it comes on standard error.
      EXPECT_EQ(rotationLines(reportOnStandardError(run.err, "Read-only file system", 0)),
                expected);
    } else {
      EXPECT_EQ(rotationLines(inst.reportLines()), expected) << inst.report();
    }
    for (const std::string& name : inst.entries()) {
      EXPECT_EQ(name.find(".cleanlogs-"), std::string::npos) << name;
    }
  }
}

TEST(FaultTest, ARotationKilledAtEachStepIsFinishedByTheNextRunWithEveryLineOnce) {
  SKIP_ON_WINDOWS("the program is killed as a Linux process");
  if (!haveCommand("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string log = "httpd_access.log";
  const std::string to = e2e::datedLog(log, daysAgo(1));
  struct Step {
    const char* what;
    const char* call;  // the system call the run is killed at, before it is made
    int when;          // the how-manieth of its kind
    bool links;        // whether the run may use hard links
  };
  const Step steps[] = {
      {"the fresh log made, not yet stamped", "fsetxattr", 1, true},
      {"the fresh log ready, the log not yet linked", "linkat", 1, true},
      {"the log under both names", "renameat2", 1, true},
      {"the fresh log in place, the log's third name not yet gone", "unlinkat", 1, true},
      {"without links: the log not yet renamed", "renameat2", 1, false},
      {"without links: the log renamed, the fresh log not yet in place", "renameat2", 2, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Installation inst;
    inst.file(log, daysAgo(0), "line 1\nline 2\n");
    inst.recordCreation(log, daysAgo(1));
    const std::string setup = step.links ? "" : "export CLEANLOGS_TEST_NO_HARD_LINKS=1";
    const std::string call = step.call;
    (void)inst.run({"3650", "true"}, setup,
                   through("strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                           ":signal=KILL:when=" + std::to_string(step.when)));
    ASSERT_TRUE(inst.reports().empty()) << "the run was not killed";
    std::string left;
    for (const std::string& name : inst.entries()) left += " " + name;
    const e2e::Run run = inst.run({"3650", "true"}, setup);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = rotationLines(inst.reportLines());
    // Every line of the log once, under the dated name; nothing under a
    // name of the run's own.
    std::string all;
    for (const std::string& name : inst.entries()) {
      if (name.starts_with("httpd_access") || name.find(".cleanlogs-") != std::string::npos) {
        all += e2e::readFile(inst.log() / name);
      }
    }
    EXPECT_EQ(all, "line 1\nline 2\n") << "left by the killed run:" << left;
    EXPECT_EQ(e2e::readFile(inst.log() / to), "line 1\nline 2\n") << left;
    EXPECT_TRUE(inst.temporaryNames().empty()) << testing::PrintToString(inst.temporaryNames());
    if (fs::exists(inst.log() / log)) {
      EXPECT_EQ(fs::file_size(inst.log() / log), 0U);
    }
    std::cout << "[ NOTE     ] killed at \"" << step.what << "\""
              << ", left:" << left << "; the next run: " << testing::PrintToString(lines) << "\n";
  }
}

TEST(FaultTest, ARemovalKilledAtEachStepLeavesTheEntryOrNothingAndTheNextRunTidiesUp) {
  SKIP_ON_WINDOWS("the program is killed as a Linux process");
  if (!haveCommand("strace")) GTEST_SKIP() << "strace is not installed";
  struct Step {
    const char* what;
    const char* call;  // the system call the run is killed at, before it is made
    int when;          // the how-manieth of its kind
  };
  const Step steps[] = {
      {"the place made, the entry not yet moved into it", "renameat2", 1},
      {"the entry in the place, not yet removed", "unlinkat", 1},
      {"the entry removed, the place not yet", "unlinkat", 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Installation inst;
    inst.file("old.log", daysAgo(30), "old");
    inst.file("young.log", daysAgo(0), "young");
    // Open to every user: the removal goes through a place of the run's own.
    fs::permissions(inst.log(), fs::perms::all);
    const std::string call = step.call;
    (void)inst.run({"7"}, "",
                   through("strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                           ":signal=KILL:when=" + std::to_string(step.when)));
    ASSERT_TRUE(inst.reports().empty()) << "the run was not killed";
    std::string left;
    for (const std::string& name : inst.entries()) left += " " + name;
    // The next run puts back what the killed one left in its place and
    // removes the place; the run after it finds the old entry again.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(inst.run({"7"}).err, "");
      for (const std::string& name : inst.reports()) fs::remove(inst.log() / name);
      EXPECT_TRUE(inst.temporaryNames().empty()) << testing::PrintToString(inst.temporaryNames());
      if (run == 0 && fs::exists(inst.log() / "old.log")) {
        EXPECT_EQ(e2e::readFile(inst.log() / "old.log"), "old");
      }
    }
    EXPECT_FALSE(fs::exists(inst.log() / "old.log"));
    EXPECT_EQ(e2e::readFile(inst.log() / "young.log"), "young");
    std::cout << "[ NOTE     ] killed at \"" << step.what << "\", left:" << left << "\n";
  }
}

TEST(FaultTest, TheServersAccountRacingTheRotationNeverGetsHoldOfRootsLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  constexpr int kServer = 33;
  constexpr int kRounds = 100;
  Installation inst;
  // The server's account may write in the log directory; root's logs are
  // root's alone.
  fs::permissions(inst.root(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(chown(inst.log().c_str(), 0, kServer), 0);
  fs::permissions(inst.log(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                  fs::perms::others_exec);
  inst.file("bait", daysAgo(0), "");
  ASSERT_EQ(chown((inst.log() / "bait").c_str(), kServer, kServer), 0);
  ASSERT_EQ(chmod((inst.log() / "bait").c_str(), 0777), 0);
  inst.file("httpd_access.log", daysAgo(0), "");
  const std::string log = (inst.log() / "httpd_access.log").string();

  // What the account tries, over and over: to make the log itself the
  // moment its name is free, keeping what it made open; to open the log
  // for writing; to put a link to a file of its own in the place of every
  // rotated log. Writing into a file of root's is what must never be.
  std::vector<int> made;
  e2e::Racer server(
      [&made, &log, directory = inst.log().string()](e2e::RaceCounts& c) {
        const auto intrude = [&c](int fd) {
          struct stat st {};
          if (fstat(fd, &st) == 0 && st.st_uid == 0 && ::write(fd, "intruder\n", 9) == 9) {
            ++c.violations;
          }
        };
        // The name is free only for moments: many tries to one look at the
        // directory.
        for (int i = 0; i < 16; ++i) {
          constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
          const int fd = ::open(log.c_str(), kFlags, 0666);
          if (fd < 0) continue;
          ++c.hits;
          made.push_back(fd);
          if (made.size() > 32) {
            ::close(made.front());
            made.erase(made.begin());
          }
        }
        const int fd = ::open(log.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          intrude(fd);
          ::close(fd);
        }
        for (const int own : made) intrude(own);
        DIR* listing = opendir(directory.c_str());
        if (listing == nullptr) return;
        while (const dirent* entry = readdir(listing)) {
          const std::string name = entry->d_name;
          if (!name.starts_with("httpd_access_") || entry->d_type != DT_REG) continue;
          // Swapped in one step: the rotated log goes on under the other name.
          const std::string path = directory + "/" + name;
          const std::string stolen = directory + "/stolen_" + name;
          if (symlink("bait", stolen.c_str()) == 0 &&
              renameat2(AT_FDCWD, stolen.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            ++c.done;
          }
        }
        closedir(listing);
      },
      kServer);

  int taken = 0;      // rounds after which the log was a file of the account's
  int unrotated = 0;  // rounds in which the account swapped the dated name too soon
  for (int k = 1; k <= kRounds; ++k) {
    SCOPED_TRACE("round " + std::to_string(k));
    // Root's log of this round, put in place whatever the account left there.
    const std::string content = "round " + std::to_string(k) + "\n";
    inst.file("next", daysAgo(0), content);
    const fs::path next = inst.log() / "next";
    ASSERT_EQ(chmod(next.c_str(), 0640), 0);
    fs::rename(next, log);
    inst.recordCreation("httpd_access.log", daysAgo(k));
    ASSERT_EQ(inst.run({"3650", "true"}).status, 0);
    const std::vector<std::string> report = inst.reportLines();
    for (const std::string& name : inst.reports()) fs::remove(inst.log() / name);
    const std::string to = e2e::datedLog("httpd_access.log", daysAgo(k));
    const std::vector<std::string> lines = rotationLines(report);
    if (lines ==
        std::vector<std::string>{inst.renameLine("Failed to rename ", "httpd_access.log", to)}) {
      // The account swapped its link in for the dated name between the
      // log's getting that name and the check of it: the link is taken
      // away again, and the log stays as it was, whole and under its name,
      // for the next run. The account's swap gave it the account's name
      // beside it, with root's owner and mode still.
      ++unrotated;
      EXPECT_FALSE(fs::exists(fs::symlink_status(inst.log() / to)));
      EXPECT_TRUE(fs::equivalent(inst.log() / ("stolen_" + to), log));
      EXPECT_EQ(e2e::readFile(log), content);
      EXPECT_TRUE(hasCreationStamp(log));
    } else {
      EXPECT_EQ(lines,
                std::vector<std::string>{inst.renameLine("Rename ", "httpd_access.log", to)});
      // The account may still swap its link in while this reads: once the
      // dated name no longer opens as a file, the log is under the other.
      std::string rotated;
      const int fd = ::open((inst.log() / to).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) rotated.assign(buffer, static_cast<std::size_t>(n));
        ::close(fd);
      } else {
        rotated = e2e::readFile(inst.log() / ("stolen_" + to));
      }
      EXPECT_EQ(rotated, content);
    }

    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    if (hasCreationStamp(log)) {
      // The fresh log, or the log kept: root's, as the judged one was.
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, 0U);
      EXPECT_EQ(st.st_gid, 0U);
      EXPECT_EQ(st.st_mode & 07777, 0640U);
    } else {
      // A file the account made itself before the fresh log was in place.
      EXPECT_EQ(st.st_uid, static_cast<uid_t>(kServer));
      ++taken;
    }
  }
  const e2e::RaceCounts counts = server.stop();
  EXPECT_EQ(counts.violations, 0) << "the account wrote into a file of root's";
  // The log's name never was free for the account to take.
  EXPECT_EQ(counts.hits, 0);
  EXPECT_EQ(taken, 0);
  for (const std::string& name : inst.entries()) {
    struct stat st {};
    ASSERT_EQ(lstat((inst.log() / name).c_str(), &st), 0);
    if (S_ISREG(st.st_mode) && st.st_uid == 0) {
      EXPECT_NE(st.st_mode & 0777, 0777U) << name;
    }
  }
  std::cout << "[ NOTE     ] in " << kRounds << " rotations the account made the log itself "
            << counts.hits << " times (" << taken << " kept as the log) and put a link in the "
            << "place of a rotated log " << counts.done << " times (" << unrotated
            << " before the rotation had checked it: the log was kept unrotated)\n";
}

TEST(FaultTest, TheUnitsCapabilitiesAreWhatARunNeedsEachOfThem) {
  // A run of root with no more capabilities than cleanlogs@.service keeps,
  // on an installation whose logs and log directory belong to the server's
  // own user, and a server of that user which reopens its log on HUP. With
  // all of them the run does everything; without any one of them something
  // it must do fails.
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners and capabilities needs root";
  if (!haveCommand("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  // The capabilities the unit keeps, as setpriv names them.
  std::vector<std::string> keptBySystemd;
  std::ifstream unit(CLEANLOGS_SERVICE_UNIT);
  for (std::string line; std::getline(unit, line);) {
    if (!line.starts_with("CapabilityBoundingSet=")) continue;
    std::istringstream words(line.substr(line.find('=') + 1));
    for (std::string word; words >> word;) {
      std::transform(word.begin(), word.end(), word.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      keptBySystemd.push_back(word.substr(word.starts_with("cap_") ? 4 : 0));
    }
  }
  std::sort(keptBySystemd.begin(), keptBySystemd.end());
  ASSERT_EQ(keptBySystemd,
            (std::vector<std::string>{"chown", "dac_override", "fowner", "kill", "lease"}))
      << CLEANLOGS_SERVICE_UNIT;
  struct Case {
    const char* dropped;
    int status;
    const char* sign;  // a line of the report (or of standard error) that shows it
  };
  const Case cases[] = {
      {"", 0, "Signal [HUP] to ["},
      {"chown", 1, "Failed to change owner ["},
      {"fowner", 1, "Failed to change owner ["},
      {"dac_override", 3, "Error: invalid path"},
      // Without it, whether another process has a log open is told only by
      // /proc, where the server's descriptors are closed to a run without
      // CAP_SYS_PTRACE: the expired log is kept, not removed blind.
      {"lease", 1, "Delete : ../log/old.log failed (13)"},
      {"kill", 1, "Failed to signal [HUP] from ["},
  };
  const std::string user = std::to_string(kUnprivileged);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("without ") + c.dropped);
    Installation inst;
    fs::permissions(inst.root(), fs::perms::others_exec, fs::perm_options::add);
    const char* const logs[] = {"httpd_access.log", "httpd_error.log", "httpd_relay.log"};
    for (const char* log : logs) {
      inst.file(log, daysAgo(0), std::string("lines of ") + log + "\n");
      inst.recordCreation(log, daysAgo(1));
    }
    inst.file("old.log", daysAgo(10));
    for (const std::string& name : inst.entries()) {
      ASSERT_EQ(::chown((inst.log() / name).c_str(), kUnprivileged, kUnprivileged), 0);
      fs::permissions(inst.log() / name,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    ASSERT_EQ(::chown(inst.log().c_str(), kUnprivileged, kUnprivileged), 0);
    fs::permissions(inst.log(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    // The server: the server's user, holding the access log for writing.
    const std::string script = "cd " + inst.log().string() +
                               " && exec 3>>httpd_access.log && trap 'exec 3>>httpd_access.log' "
                               "HUP && : >ready && while :; do sleep 0.02; done";
    const pid_t server = fork();
    if (server == 0) {
      e2e::restoreDefaultSignals();
      execl("/usr/bin/setpriv", "setpriv", ("--reuid=" + user).c_str(), ("--regid=" + user).c_str(),
            "--clear-groups", "sh", "-c", script.c_str(), nullptr);
      _exit(127);
    }
    const struct Reaped {
      pid_t pid;
      explicit Reaped(pid_t p) : pid(p) {}
      Reaped(const Reaped&) = delete;
      Reaped& operator=(const Reaped&) = delete;
      ~Reaped() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaped{server};
    std::ofstream(inst.root() / "server.pid") << server << "\n";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(inst.log() / "ready") && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(inst.log() / "ready")) << "the server never opened its log";

    std::string capabilities = "-all";
    for (const std::string& kept : keptBySystemd) {
      if (kept != c.dropped) capabilities += ",+" + kept;
    }
    const e2e::Run run = inst.run(
        {"--exit-status=errors", "--signal=" + (inst.root() / "server.pid").string(), "7", "true"},
        "", through("setpriv --inh-caps=-all --bounding-set=" + capabilities));

    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 3) {
      EXPECT_TRUE(run.err.starts_with(c.sign)) << run.err;
      continue;
    }
    const std::vector<std::string> report = inst.reportLines();
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [&](const std::string& l) {
      return l.starts_with(c.sign);
    })) << inst.report();
    // Nothing is lost: every log's lines are in its dated file.
    for (const char* log : logs) {
      const std::string name(log);
      EXPECT_EQ(e2e::readFile(inst.log() / (name.substr(0, name.size() - 4) + "_" +
                                            e2e::localDate(daysAgo(1)) + ".log")),
                std::string("lines of ") + log + "\n");
    }
    EXPECT_EQ(fs::exists(inst.log() / "old.log"), std::string(c.dropped) == "lease");
    if (c.status == 0) {
      struct stat st {};
      ASSERT_EQ(::stat((inst.log() / "httpd_access.log").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, static_cast<uid_t>(kUnprivileged));
      EXPECT_EQ(st.st_mode & 07777, 0640U);
    }
  }
}

// Whether /proc shows this process the open files of every process of the
// host: what a run of root's that keeps CAP_SYS_PTRACE can see.
bool openFilesOfEveryProcessShown() {
  for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator(process.path() / "fd", error)) {
      struct stat st {};
      if (::stat(descriptor.path().c_str(), &st) != 0 && errno == EACCES) return false;
    }
    if (error && error != std::errc::no_such_file_or_directory) return false;
  }
  return true;
}

// Where no lease can be had (a run as another account than the logs', root
// without CAP_LEASE, leases switched off), a log still counts as in use
// while any process of this host has it open, as /proc shows; where /proc
// does not show the run every process's open files (another account's, a
// process it may not look into, a /proc that hides processes), no log can
// be judged: each is kept, with the code of what could not be read (13),
// and none is removed blind.
TEST(FaultTest, WhereNoLeaseCanBeHadAHeldLogIsKeptAndNoneIsRemovedBlind) {
  if (::geteuid() != 0) GTEST_SKIP() << "running without leases needs root";
  if (!haveCommand("setpriv") || !haveCommand("unshare")) {
    GTEST_SKIP() << "setpriv and unshare (util-linux) are not installed";
  }
  // Here, on a host where some process's descriptors are closed even to
  // root (a sandbox's first process), nothing can be judged.
  const bool shown = openFilesOfEveryProcessShown();
  std::cout << "/proc shows root every process's open files: " << (shown ? "yes" : "no") << "\n";
  const std::string user = std::to_string(kUnprivileged);
  const std::string withoutLease = "setpriv --bounding-set=-lease";
  // Switching leases off holds for the whole machine, and for every other
  // program that relies on them meanwhile: only when asked for.
  const bool machineWide = std::getenv("CLEANLOGS_TEST_LEASES_OFF") != nullptr;
  struct Case {
    const char* what;
    std::string runner;
    bool rootsLogs;  // else the logs are the account's that owns log/
    bool leasesOff;
    bool judged;
  };
  const Case cases[] = {
      {"root without CAP_LEASE, on another account's logs", withoutLease, false, false, shown},
      {"the server's account, on root's logs in its own directory",
       "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups", true, false, false},
      {"root without CAP_LEASE, under a /proc that hides processes",
       "unshare -m --propagation private sh -c "
       "'mount -t proc -o hidepid=invisible proc /proc && exec \"$0\" \"$@\"' " +
           withoutLease,
       false, false, false},
      {"root, with leases switched off", "", true, true, shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.leasesOff && !machineWide) {
      std::cout << "skipped (set CLEANLOGS_TEST_LEASES_OFF=1 to switch leases off): " << c.what
                << "\n";
      continue;
    }
    Installation inst;
    const std::string program = programForAnotherAccount(inst);
    for (const char* name : {"held.log", "free.log"}) {
      inst.file(name, daysAgo(30), name);
      if (!c.rootsLogs) {
        ASSERT_EQ(::chown((inst.log() / name).c_str(), kUnprivileged, kUnprivileged), 0);
      }
    }
    ASSERT_EQ(::chown(inst.log().c_str(), kUnprivileged, kUnprivileged), 0);
    e2e::Holder holder(inst, "held.log", e2e::Holder::Mode::Reading);
    if (c.leasesOff) std::ofstream("/proc/sys/fs/leases-enable") << "0\n";
    const e2e::Run run = inst.run({"--exit-status=errors", "7"}, "", through(c.runner, program));
    if (c.leasesOff) std::ofstream("/proc/sys/fs/leases-enable") << "1\n";
    holder.release();

    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> report = inst.reportLines();
    EXPECT_EQ(listedNames(report), (std::vector<std::string>{"free.log", "held.log"}));
    std::vector<std::string> failures = {"Delete : ../log/held.log failed (" +
                                         std::string(c.judged ? "16" : "13") + ")"};
    if (!c.judged) failures.insert(failures.begin(), "Delete : ../log/free.log failed (13)");
    EXPECT_EQ(failureLines(report), failures) << inst.report();
    EXPECT_TRUE(fs::exists(inst.log() / "held.log"));
    EXPECT_EQ(fs::exists(inst.log() / "free.log"), !c.judged);
  }
}

// Runs under a limit of their address space (ulimit -v, as a unit's
// LimitAS= sets it), over 20 000 expired entries, a log due for rotation
// and its compression. Every run ends with its report, and the report
// tells the truth: what it lists as deleted is gone, what it lists as
// failed is there, nothing is gone that it does not list, and the status
// says failed whenever a line does. At 64 MiB the run does all of it, at
// the default depth and at the most. (The sanitizers reserve address space
// far beyond such limits: skipped under them.)
TEST(MemoryLimitTest, EveryRunEndsWithItsReportAndAt64MiBDoesItsWholeJob) {
  SKIP_ON_WINDOWS("ulimit -v limits the Linux build's own address space");
  if (CLEANLOGS_SANITIZED) GTEST_SKIP() << "a sanitized build needs more address space than any";
  constexpr int kEntries = 20'000;
  struct Case {
    int mebibytes;
    const char* depth;
    bool whole;  // every step done
  };
  const Case cases[] = {
      {12, "", false}, {24, "", false}, {64, "", true}, {64, "--depth=256", true}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.mebibytes) + " MiB " + c.depth;
    SCOPED_TRACE(what);
    Installation inst;
    std::set<std::string> expired;
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      (void)std::snprintf(name, sizeof name, "app%05d.log", i);
      inst.file(name, daysAgo(30));
      expired.insert(name);
    }
    std::string lines;
    for (int i = 0; i < 20'000; ++i) lines += "GET /index.html " + std::to_string(i) + "\n";
    inst.file("httpd_access.log", daysAgo(1), lines);
    inst.recordCreation("httpd_access.log", daysAgo(1));
    const std::string dated = e2e::datedLog("httpd_access.log", daysAgo(1));

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"--exit-status=errors", "--compress", "7", "true"};
    if (*c.depth != '\0') args.emplace_back(c.depth);
    const e2e::Run run = inst.run(args, "ulimit -v " + std::to_string(c.mebibytes * 1024));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(inst.reports().size(), 1U) << run.err;
    const std::vector<std::string> report = inst.reportLines();
    const std::set<std::string> left = inst.entries();
    const std::vector<std::string> listed = listedNames(report);
    std::set<std::string> failed;
    for (const std::string& line : failureLines(report)) {
      failed.insert(line.substr(line.rfind('/') + 1, line.find(" failed") - line.rfind('/') - 1));
    }
    for (const std::string& name : listed) {
      EXPECT_EQ(left.contains(name), failed.contains(name)) << name;
    }
    std::size_t gone = 0;
    for (const std::string& name : expired) {
      if (left.contains(name)) continue;
      ++gone;
      EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), name))
          << name << " went unlisted";
    }
    EXPECT_EQ(support::linesStarting(report, "Delete ["),
              std::vector<std::string>{"Delete [" + std::to_string(listed.size()) + "] files"});
    const bool anyFailure = std::any_of(report.begin(), report.end(), [](const std::string& line) {
      return line.starts_with("Failed to") || line.starts_with("Delete : ");
    });
    EXPECT_EQ(run.status, anyFailure ? 1 : 0) << inst.report();
    std::cout << what << ": " << gone << " of " << kEntries << " deleted, "
              << (anyFailure ? "with" : "without") << " failures, in " << took.count() << " s\n";
    if (c.whole) {
      EXPECT_FALSE(anyFailure) << inst.report();
      EXPECT_EQ(gone, expired.size());
      EXPECT_EQ(support::linesStarting(report, "Compress ["),
                std::vector<std::string>{inst.renameLine("Compress ", dated, dated + ".gz")});
      EXPECT_TRUE(left.contains(dated + ".gz"));
      EXPECT_TRUE(left.contains("httpd_access.log"));
    }
  }
}
