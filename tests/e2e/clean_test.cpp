// End-to-end runs of the cleaning: the command line, the sweep, the report
// file and the exit status, on the real file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "support/installation.h"
#include "support/racer.h"
#include "support/report.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using e2e::Target;

using support::failureLines;
using support::listedNames;

namespace {

std::string failureLine(const std::string& name, unsigned code) {
  return "Delete : " + Target::current().logPath(name) + " failed (" + std::to_string(code) + ")";
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return !support::linesStarting(lines, prefix).empty();
}

}  // namespace

TEST(CleanRunTest, InvalidDayCountEndsTheRunAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"0"}, {"-3"}, {"x"}, {"true"}, {"\"7\"", "true"}, {"-2147483648"},
  };
  for (const auto& args : cases) {
    Installation inst;
    inst.file("old.log", daysAgo(30));
    const e2e::Run run = inst.run(args);
    EXPECT_EQ(run.status, Target::current().errorStatus()) << args[0];
    EXPECT_EQ(run.err, "Error: invalid parameter" + Target::current().lineEnd()) << args[0];
    EXPECT_EQ(inst.entries(), std::set<std::string>{"old.log"}) << args[0];
  }
}

TEST(CleanRunTest, NoMatchingEntryIsAnInvalidPath) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool removeLog;
  };
  const Case cases[] = {
      {"empty directory", {}, false},
      {"only other names", {"a.txt", "alog", "x.lo"}, false},
      {"no log directory", {}, true},
  };
  for (const Case& c : cases) {
    Installation inst;
    for (const std::string& name : c.names) inst.file(name, daysAgo(30));
    if (c.removeLog) fs::remove(inst.log());
    const e2e::Run run = inst.run({"7", "true"});
    EXPECT_EQ(run.status, Target::current().errorStatus()) << c.what;
    EXPECT_EQ(run.err, "Error: invalid path" + Target::current().lineEnd()) << c.what;
    if (!c.removeLog) {
      EXPECT_EQ(inst.entries(), std::set<std::string>(c.names.begin(), c.names.end())) << c.what;
    }
  }
}

TEST(CleanRunTest, SweepsExpiredMatchingEntriesOfAnyCase) {
  Installation inst;
  const std::vector<std::string> expired = {"20200101T000000Z-0.Tarnwick.log", "B.LOG", "a.log",
                                            "c.Log.1", "x.log.gz"};
  for (const std::string& name : expired) inst.file(name, daysAgo(10));
  for (const char* name : {"young.log", "Y.LOG.2"}) inst.file(name, daysAgo(1));
  for (const char* name : {"d.txt", "alog"}) inst.file(name, daysAgo(400));

  const e2e::Run run = inst.run({"7"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "");

  std::set<std::string> left = inst.entries();
  ASSERT_EQ(inst.reports().size(), 1U);
  left.erase(inst.reports().front());
  EXPECT_EQ(left, (std::set<std::string>{"young.log", "Y.LOG.2", "d.txt", "alog"}));

  const std::vector<std::string> lines = inst.reportLines();
  ASSERT_GE(lines.size(), 6U);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(lines[1].starts_with("today is (")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("limit date is [7] days = (")) << lines[2];
  const Target& target = Target::current();
  EXPECT_EQ(lines[3], "clean " + target.logPath("*.log*") + " : delete following files ");
  EXPECT_EQ(listedNames(lines), expired);
  EXPECT_EQ(lines[lines.size() - 2], "Delete [5] files");
  EXPECT_EQ(lines.back(), "");
  EXPECT_TRUE(inst.report().ends_with("Delete [5] files" + target.lineEnd() + target.lineEnd()));
}

TEST(CleanRunTest, ArgumentsSettleTheDayCount) {
  struct Case {
    std::vector<std::string> args;
    const char* limitLine;
    int status;
  };
  const Case cases[] = {
      {{}, "limit date is [2] days = (", 1},  // three.log only
      {{"7"}, "limit date is [7] days = (", 0},
      {{"7\ttrue"}, "limit date is [7] days = (", 0},  // a tab does not separate words
      {{"2days", "and", "more"}, "limit date is [2] days = (", 1},
      {{"1"}, "limit date is [1] days = (", 2},
  };
  for (const Case& c : cases) {
    Installation inst;
    inst.file("three.log", daysAgo(3));
    inst.file("one.log", daysAgo(1.5));
    const e2e::Run run = inst.run(c.args);
    EXPECT_EQ(run.status, c.status) << c.limitLine;
    EXPECT_TRUE(hasLineStarting(inst.reportLines(), c.limitLine)) << inst.report();
  }
}

TEST(CleanRunTest, AHugeDayCountExpiresNothing) {
  // 4294967297 must not wrap to 1; it saturates, and a limit before 1601
  // leaves everything in place.
  Installation inst;
  inst.file("ancient.log", 0);
  const e2e::Run run = inst.run({"4294967297"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = inst.reportLines();
  EXPECT_TRUE(hasLine(lines, "limit date is [2147483647] days = (0) - 1/1/1601 0:0:0"))
      << inst.report();
  EXPECT_TRUE(fs::exists(inst.log() / "ancient.log"));
  EXPECT_TRUE(hasLine(lines, "Delete [0] files"));
}

TEST(CleanRunTest, UndeletableEntriesAreListedCountedAndKept) {
  Installation inst;
  inst.directory("empty.log", daysAgo(30));
  inst.directory("full.log", daysAgo(30));
  inst.file("full.log/inner.log", daysAgo(30));
  fs::last_write_time(inst.log() / "full.log",
                      fs::last_write_time(inst.log() / "full.log/inner.log"));
  const e2e::Run run = inst.run({"7"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(fs::is_directory(inst.log() / "empty.log"));
  EXPECT_TRUE(fs::exists(inst.log() / "full.log/inner.log"));
  const std::vector<std::string> lines = inst.reportLines();
  EXPECT_EQ(listedNames(lines), (std::vector<std::string>{"empty.log", "full.log"}));
  const Target& target = Target::current();
  const std::string code = std::to_string(target.directoryDeletionError());
  EXPECT_TRUE(hasLine(lines, "Delete : " + target.logPath("empty.log") + " failed (" + code + ")"))
      << inst.report();
  EXPECT_TRUE(hasLine(lines, "Delete : " + target.logPath("full.log") + " failed (" + code + ")"))
      << inst.report();
  EXPECT_TRUE(hasLine(lines, "Delete [2] files"));
}

TEST(CleanRunTest, SymbolicLinksAreJudgedAndRemovedThemselves) {
  SKIP_ON_WINDOWS(
      "Wine shows a Linux symbolic link as the entry it points to, and a dangling one not at all");
  Installation inst;
  inst.file("young_target.log", daysAgo(1), "keep me");
  std::ofstream(inst.root() / "old_target.txt") << "keep me too";
  fs::create_directory(inst.root() / "data");
  std::ofstream(inst.root() / "data" / "precious.log") << "precious";
  inst.link("old_link.log", "young_target.log", daysAgo(30));
  inst.link("young_link.log", "../old_target.txt", daysAgo(1));
  fs::last_write_time(inst.root() / "old_target.txt",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  inst.link("dangling.log", "nowhere", daysAgo(30));
  inst.link("dir_link.log", "../data", daysAgo(30));

  const e2e::Run run = inst.run({"7"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(listedNames(inst.reportLines()),
            (std::vector<std::string>{"dangling.log", "dir_link.log", "old_link.log"}));
  EXPECT_FALSE(fs::is_symlink(inst.log() / "old_link.log"));
  EXPECT_FALSE(fs::is_symlink(inst.log() / "dangling.log"));
  EXPECT_FALSE(fs::is_symlink(inst.log() / "dir_link.log"));
  EXPECT_TRUE(fs::is_symlink(inst.log() / "young_link.log"));
  EXPECT_EQ(e2e::readFile(inst.log() / "young_target.log"), "keep me");
  EXPECT_EQ(e2e::readFile(inst.root() / "old_target.txt"), "keep me too");
  EXPECT_EQ(e2e::readFile(inst.root() / "data" / "precious.log"), "precious");
}

TEST(CleanRunTest, HostileNamesAreRemovedExactlyAndCannotForgeLines) {
  // Each expired name is deleted, and only it: the young names are what a
  // lossy conversion, or a path that drops trailing dots and blanks, would
  // turn an expired one into. Names no Windows file can have (control
  // characters, invalid UTF-8) are tried on Linux only.
  struct Case {
    std::string name;
    std::string shown;
    bool linuxOnly;
  };
  const Case cases[] = {
      {"evil\nDelete [0] files\n.log", "evil\\nDelete [0] files\\n.log", true},
      {"\x1b[2J.log", "\\x1b[2J.log", true},
      {"tab\t.log", "tab\\t.log", true},
      {"\xff\xfe.log", "\\xff\\xfe.log", true},
      {"nl\\nx.log", "nl\\\\nx.log", true},
      {"\xc2\x9b"
       "2J.log",
       "\\u009b2J.log", false},
      {"evil\xe2\x80\xaegol.log", "evil\\u202egol.log", false},
      {"line\xe2\x80\xa8sep.log", "line\\u2028sep.log", false},
      {"quote'\" and space.log", "quote'\" and space.log", true},
      {"quote' and space.log", "quote' and space.log", false},
      {"-rf .log", "-rf .log", false},
      {"caf\xc3\xa9 \xe2\x82\xac.log", "caf\xc3\xa9 \xe2\x82\xac.log", false},
      {"\xf0\x9f\x93\x9c.log", "\xf0\x9f\x93\x9c.log", false},
      {"blank.log ", "blank.log ", false},
      {"dot.log.", "dot.log.", false},
  };
  const std::set<std::string> young = {"\xef\xbf\xbd\xef\xbf\xbd.log", "blank.log", "dot.log"};
  const bool windows = Target::current().windows;
  Installation inst;
  int expired = 0;
  for (const Case& c : cases) {
    if (windows && c.linuxOnly) continue;
    inst.file(c.name, daysAgo(30));
    ++expired;
  }
  for (const std::string& name : young) inst.file(name, daysAgo(1), "young");

  const e2e::Run run = inst.run({"7"});
  EXPECT_EQ(run.status, expired);
  std::set<std::string> left = inst.entries();
  ASSERT_EQ(inst.reports().size(), 1U);
  left.erase(inst.reports().front());
  EXPECT_EQ(left, young);

  const std::vector<std::string> lines = inst.reportLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Delete ["); }),
            1);
  for (const Case& c : cases) {
    if (windows && c.linuxOnly) continue;
    EXPECT_TRUE(hasLineStarting(lines, c.shown + "[")) << c.shown << "\n" << inst.report();
  }
}

TEST(CleanRunTest, EveryRunWritesANewReportAndOldReportsAgeOut) {
  Installation inst;
  inst.file("19990101T000000Z-0.Tarnwick.log", daysAgo(30), "an old report");
  inst.file("young.log", daysAgo(0));
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(inst.run({"7"}).status, i == 0 ? 1 : 0);
    for (const std::string& name : inst.reports()) {
      EXPECT_TRUE(name.starts_with("20")) << name;
      seen.insert(name);
    }
  }
  EXPECT_FALSE(fs::exists(inst.log() / "19990101T000000Z-0.Tarnwick.log"));
  EXPECT_EQ(inst.reports().size(), 3U);
  EXPECT_EQ(seen.size(), 3U);
}

TEST(CleanRunTest, ExitStatusNeverWrapsButTheReportHasTheTrueCount) {
  Installation inst;
  for (int i = 0; i < 300; ++i) inst.file("app" + std::to_string(i) + ".log", daysAgo(30));
  const e2e::Run run = inst.run({"7"});
  EXPECT_EQ(run.status, Target::current().status(300));
  EXPECT_TRUE(hasLine(inst.reportLines(), "Delete [300] files"));
  EXPECT_EQ(inst.entries().size(), 1U);
}

TEST(CleanRunTest, AReportThatCannotBeWrittenGoesWholeToStandardError) {
  // A file size limit of 0 makes every write fail (with the signal ignored,
  // as EFBIG), whoever runs the test.
  Installation inst;
  inst.file("old.log", daysAgo(30));
  inst.file("young.log", daysAgo(1));
  const e2e::Run run = inst.run({"7"}, "trap '' XFSZ; ulimit -f 0");
  EXPECT_EQ(run.status, 1);
  const Target& target = Target::current();
  const std::vector<std::string> lines = e2e::textLines(run.err);
  ASSERT_GE(lines.size(), 7U) << run.err;
  EXPECT_TRUE(
      lines[0].starts_with("Error: cannot write report " + target.logPath() + target.separator()))
      << lines[0];
  EXPECT_NE(lines[0].find("Tarnwick.log: "), std::string::npos) << lines[0];
  // The report, as the file would have held it: an empty line, the report,
  // an empty line.
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines[2].starts_with("today is (")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("limit date is [7] days = (")) << lines[3];
  EXPECT_EQ(lines[4], "clean " + target.logPath("*.log*") + " : delete following files ");
  EXPECT_EQ(listedNames(lines), std::vector<std::string>{"old.log"});
  EXPECT_EQ(lines[lines.size() - 2], "Delete [1] files");
  EXPECT_EQ(lines.back(), "");
  // What was made of the file is gone again.
  EXPECT_TRUE(inst.reports().empty());
  EXPECT_EQ(inst.entries(), std::set<std::string>{"young.log"});
}

TEST(CleanRunTest, LogsHeldOpenAreKeptUntilTheirHolderLetsGo) {
  // A server writing its log, a shipper reading one: both logs are quiet for
  // longer than the limit, yet in use.
  Installation inst;
  inst.file("held_for_writing.log", daysAgo(30), "written by a live process\n");
  inst.file("held_for_reading.log", daysAgo(30), "read by a shipper\n");
  inst.file("free.log", daysAgo(30));
  inst.file("young.log", daysAgo(1));
  const Target& target = Target::current();
  const std::vector<std::string> failures = {
      failureLine("held_for_reading.log", target.inUseError()),
      failureLine("held_for_writing.log", target.inUseError())};
  const std::vector<std::string> listed = {"free.log", "held_for_reading.log",
                                           "held_for_writing.log"};
  {
    e2e::Holder writer(inst, "held_for_writing.log", e2e::Holder::Mode::Writing);
    e2e::Holder reader(inst, "held_for_reading.log", e2e::Holder::Mode::Reading);

    // A dry run sees it coming, and changes nothing.
    const std::set<std::string> before = inst.entries();
    const e2e::Run dry = inst.run({"-n", "7"});
    EXPECT_EQ(dry.status, 3);
    EXPECT_EQ(failureLines(e2e::textLines(dry.out)), failures) << dry.out;
    EXPECT_EQ(inst.entries(), before);

    const e2e::Run run = inst.run({"7"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = inst.reportLines();
    EXPECT_EQ(listedNames(lines), listed);
    EXPECT_EQ(failureLines(lines), failures) << inst.report();
    EXPECT_TRUE(hasLine(lines, "Delete [3] files"));
    EXPECT_FALSE(fs::exists(inst.log() / "free.log"));
    EXPECT_EQ(e2e::readFile(inst.log() / "held_for_reading.log"), "read by a shipper\n");
    // The writer goes on writing into the file that still has its name.
    writer.write("and goes on writing\n");
  }
  EXPECT_EQ(e2e::readFile(inst.log() / "held_for_writing.log"),
            "written by a live process\nand goes on writing\n");

  // Let go of, they are deleted by the next run.
  for (const std::string& name : inst.reports()) fs::remove(inst.log() / name);
  fs::last_write_time(inst.log() / "held_for_writing.log",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  const e2e::Run after = inst.run({"7"});
  EXPECT_EQ(after.status, 2);
  EXPECT_TRUE(failureLines(inst.reportLines()).empty()) << inst.report();
  std::set<std::string> left = inst.entries();
  for (const std::string& name : inst.reports()) left.erase(name);
  EXPECT_EQ(left, std::set<std::string>{"young.log"});
}

TEST(CleanRunTest, AQuietLiveLogSurvivesAWeekOfDailyRuns) {
  Installation inst;
  inst.file("app.log", daysAgo(10), "line 0\n");
  const Target& target = Target::current();
  e2e::Holder writer(inst, "app.log", e2e::Holder::Mode::Writing);
  for (int day = 1; day <= 7; ++day) {
    const e2e::Run run = inst.run({"7"});
    EXPECT_EQ(run.status, 1) << "day " << day;
    const std::vector<std::string> lines = inst.reportLines();
    EXPECT_EQ(failureLines(lines),
              std::vector<std::string>{failureLine("app.log", target.inUseError())})
        << "day " << day << "\n"
        << inst.report();
    EXPECT_EQ(e2e::readFile(inst.log() / "app.log"), "line 0\n") << "day " << day;
    for (const std::string& name : inst.reports()) fs::remove(inst.log() / name);
  }
  writer.write("line 1\n");
  writer.release();
  EXPECT_EQ(e2e::readFile(inst.log() / "app.log"), "line 0\nline 1\n");
}

TEST(CleanRunTest, AnEntryIsJudgedAsItIsWhenTheSweepReachesIt) {
  // The relay log was last written 10 days ago and created 3 days ago: the
  // rotation renames it and leaves a fresh log under its name, which the
  // sweep must judge as the fresh file it is, whether it is the first entry
  // the search found (before the rotation) or comes later.
  struct Case {
    const char* what;
    int youngOthers;
  };
  const Case cases[] = {{"the relay log alone", 0}, {"among young logs", 40}};
  const Target& target = Target::current();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    inst.file("httpd_relay.log", daysAgo(10), "ten days of relay traffic");
    // Under Wine a file's creation time is its last write: 10 days then.
    if (!target.windows) inst.recordCreation("httpd_relay.log", daysAgo(3));
    for (int i = 0; i < c.youngOthers; ++i) {
      inst.file("app" + std::to_string(i) + ".log", daysAgo(1));
    }
    const e2e::Run run = inst.run({"7", "true"});
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(fs::exists(inst.log() / "httpd_relay.log"));
    EXPECT_EQ(fs::file_size(inst.log() / "httpd_relay.log"), 0U);
    const std::vector<std::string> lines = inst.reportLines();
    EXPECT_TRUE(hasLineStarting(lines, "Rename [")) << inst.report();
    // Only the dated log may be met and deleted, if the search sees it.
    for (const std::string& name : listedNames(lines)) {
      EXPECT_TRUE(name.starts_with("httpd_relay_")) << name << "\n" << inst.report();
    }
    EXPECT_TRUE(failureLines(lines).empty()) << inst.report();
  }
}

TEST(CleanRunTest, ANameSwappedForAYoungFileIsNeverRemovedUnderIt) {
  SKIP_ON_WINDOWS("DeleteFileW removes by name; the Windows build has no identity to check");
  // The race, made to happen every round: this process takes a lease on the
  // expired log, so that the sweep's open of it tells this process the
  // moment the sweep has judged it; then the young file takes the log's
  // name (the two names are exchanged), and the lease is let go. The young
  // file must never be removed, wherever the swap lands.
  constexpr int kRounds = 20;
  (void)std::signal(SIGIO, SIG_IGN);  // the lease-break signal
  int hits = 0;
  for (int round = 0; round < kRounds; ++round) {
    Installation inst;
    inst.file("victim.log", daysAgo(30), "old");
    const std::string young = "young " + std::to_string(round);
    inst.file("young.tmp", daysAgo(0), young);  // not a name the sweep looks at
    const fs::path victim = inst.log() / "victim.log";
    const int fd = ::open(victim.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fcntl(fd, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
    std::atomic<bool> done{false};
    bool swapped = false;
    std::thread racer([&] {
      while (!done) {
        if (::fcntl(fd, F_GETLEASE) != F_WRLCK) {
          swapped = ::renameat2(AT_FDCWD, (inst.log() / "young.tmp").c_str(), AT_FDCWD,
                                victim.c_str(), RENAME_EXCHANGE) == 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      ::close(fd);
    });
    const e2e::Run run = inst.run({"7"});
    done = true;
    racer.join();
    int youngFound = 0;
    for (const std::string& name : inst.entries()) {
      youngFound += e2e::readFile(inst.log() / name) == young ? 1 : 0;
    }
    EXPECT_EQ(youngFound, 1) << "round " << round << ": the young file was removed";
    if (swapped) {
      ++hits;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(failureLines(inst.reportLines()),
                std::vector<std::string>{failureLine("victim.log", 2)})
          << inst.report();
    }
  }
  std::cout << "[ NOTE     ] the name was swapped between judgement and removal in " << hits
            << " of " << kRounds << " rounds\n";
  EXPECT_GT(hits, 0) << "the race was never run";
}

TEST(CleanRunTest, AnotherAccountSwappingAnExpiredAndAYoungFileNeverGetsTheYoungOneRemoved) {
  // The server's account, when there is one to be had, owns the log
  // directory; else the directory is open to every user. Either way the
  // run's user is not alone in it, and the account exchanges the two
  // names over and over while the sweeps run.
  const bool windows = Target::current().windows;
  const int rounds = windows ? 40 : 300;
  Installation inst;
  inst.file("steady.txt", daysAgo(0));
  const int account = inst.shareLogWithAnotherAccount();
  inst.file("young.log", daysAgo(0), "young");
  // Held without being opened (no lease is refused for it): it has no name
  // left when it was removed.
  const int young = ::open((inst.log() / "young.log").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(young, 0);
  e2e::Racer swapper(
      [a = (inst.log() / "idle.log").string(),
       b = (inst.log() / "young.log").string()](e2e::RaceCounts& c) {
        for (int i = 0; i < 64; ++i) {
          c.done += ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
        }
      },
      account);

  int hits = 0;
  int removed = 0;
  int youngRemoved = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The expired file, made again under whichever name is free.
    for (const char* name : {"idle.log", "young.log"}) {
      if (!fs::exists(fs::symlink_status(inst.log() / name))) {
        inst.file(name, daysAgo(30), "expired");
      }
    }
    const e2e::Run run = inst.run({"7"});
    const std::vector<std::string> lines = inst.takeReportLines();
    for (const std::string& failure : failureLines(lines)) {
      EXPECT_TRUE(failure.ends_with(" failed (2)")) << failure;
      ++hits;
    }
    removed +=
        static_cast<int>(listedNames(lines).size()) - static_cast<int>(failureLines(lines).size());
    struct stat now {};
    if (::fstat(young, &now) != 0 || now.st_nlink == 0) {
      ++youngRemoved;
      if (!windows) ADD_FAILURE() << "the young file was removed";
      break;
    }
  }
  const e2e::RaceCounts counts = swapper.stop();
  ::close(young);
  EXPECT_EQ(inst.temporaryNames(), std::vector<std::string>{});
  std::cout << "[ NOTE     ] " << rounds << " sweeps against " << counts.done
            << " exchanges: the swap hit the removal " << hits << " times (failed with 2), "
            << removed << " expired files removed, the young file removed " << youngRemoved
            << " times\n";
}
