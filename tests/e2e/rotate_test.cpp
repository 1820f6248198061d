// End-to-end runs of the rotation of the web-server logs.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "support/installation.h"
#include "support/racer.h"
#include "support/report.h"
#include "support/stamp.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using e2e::localDate;
using e2e::shellQuote;
using e2e::Target;
using support::linesStarting;

namespace {

const char* const kLogs[] = {"httpd_access.log", "httpd_error.log", "httpd_relay.log"};
const char* const kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Appends `text` to log/<name>, creating it when it is missing.
void append(const Installation& inst, const std::string& name, const std::string& text) {
  std::ofstream(inst.log() / name, std::ios::app | std::ios::binary) << text;
}

// The content of `name` in the directory `dirfd`.
std::string readAt(int dirfd, const std::string& name) {
  std::string content;
  const int fd = openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(missing)";
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// Three web-server logs with content, created yesterday.
void yesterdaysLogs(Installation& inst) {
  for (const char* log : kLogs) {
    inst.file(log, daysAgo(0), std::string("content of ") + log);
    inst.recordCreation(log, daysAgo(1));
  }
}

}  // namespace

TEST(RotationTest, LogsCreatedYesterdayAreRenamedAndReplacedByEmptyOnes) {
  Installation inst;
  yesterdaysLogs(inst);
  const std::int64_t yesterday = daysAgo(1);

  const e2e::Run run = inst.run({"7", "true"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = inst.reportLines();
  // The renames come right after the age limit, in list order.
  ASSERT_GE(lines.size(), 7U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[3 + i],
              inst.renameLine("Rename ", kLogs[i], e2e::datedLog(kLogs[i], yesterday)));
    EXPECT_EQ(e2e::readFile(inst.log() / e2e::datedLog(kLogs[i], yesterday)),
              std::string("content of ") + kLogs[i]);
    EXPECT_EQ(fs::file_size(inst.log() / kLogs[i]), 0U);
  }
  EXPECT_TRUE(lines[6].starts_with("clean ")) << lines[6];
  EXPECT_TRUE(linesStarting(lines, "Failed").empty()) << inst.report();

  // The fresh logs were created today: a second run rotates nothing.
  for (const std::string& name : inst.reports()) fs::remove(inst.log() / name);
  EXPECT_EQ(inst.run({"7", "true"}).status, 0);
  EXPECT_TRUE(linesStarting(inst.reportLines(), "Rename").empty()) << inst.report();
  EXPECT_TRUE(fs::exists(inst.log() / e2e::datedLog(kLogs[0], yesterday)));
}

TEST(RotationTest, OnlyLogsCreatedOnAnEarlierDayAreDue) {
  Installation inst;
  inst.file("httpd_access.log", daysAgo(0), "today's");
  inst.recordCreation("httpd_access.log", daysAgo(0));
  inst.file("httpd_error.log", daysAgo(0), "yesterday's");
  inst.recordCreation("httpd_error.log", daysAgo(1));
  // httpd_relay.log is missing.

  ASSERT_EQ(inst.run({"7", "true"}).status, 0);
  const std::vector<std::string> lines = inst.reportLines();
  EXPECT_EQ(linesStarting(lines, "Rename"),
            std::vector<std::string>{inst.renameLine(
                "Rename ", "httpd_error.log", e2e::datedLog("httpd_error.log", daysAgo(1)))});
  EXPECT_TRUE(linesStarting(lines, "Failed").empty()) << inst.report();
  EXPECT_EQ(e2e::readFile(inst.log() / "httpd_access.log"), "today's");
  EXPECT_FALSE(fs::exists(inst.log() / "httpd_relay.log"));
}

TEST(RotationTest, ATakenDatedNameIsNeverReplaced) {
  Installation inst;
  const std::string taken = e2e::datedLog("httpd_error.log", daysAgo(1));
  inst.file(taken, daysAgo(0), "an earlier rotation");
  inst.file("httpd_error.log", daysAgo(0), "the live log");
  inst.recordCreation("httpd_error.log", daysAgo(1));

  ASSERT_EQ(inst.run({"7", "true"}).status, 0);
  EXPECT_EQ(linesStarting(inst.reportLines(), "Failed"),
            std::vector<std::string>{"Failed to rename [" + inst.shownLog("httpd_error.log") +
                                     "] to [" + inst.shownLog(taken) + "]"});
  EXPECT_EQ(e2e::readFile(inst.log() / taken), "an earlier rotation");
  EXPECT_EQ(e2e::readFile(inst.log() / "httpd_error.log"), "the live log");
}

TEST(RotationTest, OnlyTheExactSecondWordTrueRotates) {
  struct Case {
    std::vector<std::string> args;
    bool rotates;
  };
  const Case cases[] = {
      {{"7", "TRUE"}, false}, {{"7", "1"}, false},           {{"7"}, false},
      {{"7\ttrue"}, false},   {{"7", "true", "more"}, true}, {{"0", "true"}, false},
  };
  for (const Case& c : cases) {
    Installation inst;
    inst.file("httpd_error.log", daysAgo(0), "live");
    inst.recordCreation("httpd_error.log", daysAgo(1));
    inst.run(c.args);
    EXPECT_EQ(fs::exists(inst.log() / e2e::datedLog("httpd_error.log", daysAgo(1))), c.rotates)
        << testing::PrintToString(c.args);
    EXPECT_EQ(e2e::readFile(inst.log() / "httpd_error.log"), c.rotates ? "" : "live");
  }
}

TEST(RotationTest, TheFreshLogKeepsOwnerGroupAndMode) {
  SKIP_ON_WINDOWS("a fresh log takes the access control list of the log directory");
  if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  Installation inst;
  inst.file("httpd_access.log", daysAgo(0), "served");
  inst.recordCreation("httpd_access.log", daysAgo(1));
  const fs::path log = inst.log() / "httpd_access.log";
  ASSERT_EQ(chown(log.c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(log.c_str(), 0620), 0);

  ASSERT_EQ(inst.run({"7", "true"}).status, 0);
  EXPECT_TRUE(linesStarting(inst.reportLines(), "Failed").empty()) << inst.report();
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345U);
  EXPECT_EQ(st.st_gid, 23456U);
  EXPECT_EQ(st.st_mode & 07777, 0620U);
  EXPECT_EQ(st.st_size, 0);
}

TEST(RotationTest, TheMorningAfterWithTheClockMovedADayAhead) {
  // No stamp at all: the file system's own creation time says "today", and
  // the run sees tomorrow.
  SKIP_ON_WINDOWS("the moved clock cannot reach Wine, whose creation time is the real last write");
  if (access(kFakeTime, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  Installation inst;
  for (const char* log : kLogs) inst.file(log, daysAgo(0), "today's traffic");
  const std::string setup = std::string("export LD_PRELOAD=") + kFakeTime + " FAKETIME=+1d";

  ASSERT_EQ(inst.run({"7", "true"}, setup).status, 0);
  EXPECT_EQ(linesStarting(inst.reportLines(), "Rename").size(), 3U) << inst.report();
  for (const char* log : kLogs) {
    EXPECT_EQ(e2e::readFile(inst.log() / e2e::datedLog(log, daysAgo(0))), "today's traffic");
    EXPECT_EQ(fs::file_size(inst.log() / log), 0U);
  }
  // The fresh logs carry the (moved) time they were made: not due again.
  for (const std::string& name : inst.reports()) fs::remove(inst.log() / name);
  ASSERT_EQ(inst.run({"7", "true"}, setup).status, 0);
  EXPECT_TRUE(linesStarting(inst.reportLines(), "Rename").empty()) << inst.report();
}

TEST(RotationTest, ALineByLineWriterLosesNoLineNeverFindsTheLogMissingAndWidensNoAccess) {
  SKIP_ON_WINDOWS("under Wine a file's creation time is its last write, which every line moves");
  constexpr int kRotations = 200;
  Installation inst;
  inst.file("httpd_access.log", daysAgo(0), "");
  const fs::path log = inst.log() / "httpd_access.log";
  // The web server's own account when there is one to be had, with a log
  // meant for the adm group only; the writer's own umask would give a file
  // it makes itself its own group and more open bits.
  const int server = geteuid() == 0 ? 33 : -1;
  const gid_t group = geteuid() == 0 ? 4 : getegid();
  if (server >= 0) {
    fs::permissions(inst.root(), fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(chown(inst.log().c_str(), 33, 33), 0);
    ASSERT_EQ(chown(log.c_str(), 33, group), 0);
  }
  ASSERT_EQ(chmod(log.c_str(), 0640), 0);
  struct stat model {};
  ASSERT_EQ(lstat(log.c_str(), &model), 0);
  // Opens the log for each numbered line, as small programs and scripts
  // do, making it when it is missing (and then counting a hit: it found
  // the name free).
  e2e::Racer writer(
      [path = log.string()](e2e::RaceCounts& c) {
        const std::string line = std::to_string(c.done + 1) + "\n";
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool made = fd >= 0;
        if (!made && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
          if (errno != ENOENT) {  // renamed away between the two opens: again
            ++c.refused;
            c.lastError = errno;
          }
          return;
        }
        if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
          ++c.done;
          c.hits += made ? 1 : 0;
        } else {
          ++c.refused;
          c.lastError = errno;
        }
        ::close(fd);
      },
      server);

  int widened = 0;
  for (int k = 1; k <= kRotations; ++k) {
    SCOPED_TRACE("rotation " + std::to_string(k));
    // Whatever file is at the path now was created k days ago.
    inst.recordCreation("httpd_access.log", daysAgo(k));
    ASSERT_EQ(inst.run({"3650", "true"}).status, 0);
    const std::vector<std::string> lines = inst.takeReportLines();
    EXPECT_EQ(linesStarting(lines, "Rename"),
              std::vector<std::string>{inst.renameLine(
                  "Rename ", "httpd_access.log", e2e::datedLog("httpd_access.log", daysAgo(k)))});
    EXPECT_TRUE(linesStarting(lines, "Failed").empty()) << testing::PrintToString(lines);
    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    const bool same = st.st_uid == model.st_uid && st.st_gid == model.st_gid &&
                      (st.st_mode & 07777) == (model.st_mode & 07777);
    EXPECT_TRUE(same) << st.st_uid << ":" << st.st_gid << " " << std::oct << (st.st_mode & 07777);
    widened += same ? 0 : 1;
  }
  const e2e::RaceCounts counts = writer.stop();

  EXPECT_EQ(counts.refused, 0) << "last refusal: " << std::strerror(counts.lastError);
  EXPECT_EQ(counts.hits, 0) << "the writer found the log's name free";
  std::vector<long> numbers;
  for (const std::string& name : inst.entries()) {
    if (!name.starts_with("httpd_access")) continue;
    std::ifstream in(inst.log() / name);
    for (std::string line; std::getline(in, line);) numbers.push_back(std::stol(line));
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<long> written(static_cast<std::size_t>(counts.done));
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<long>(i) + 1;
  const long lost = static_cast<long>(written.size()) - static_cast<long>(numbers.size());
  EXPECT_EQ(numbers == written, true) << numbers.size() << " lines found of " << written.size();
  EXPECT_TRUE(inst.temporaryNames().empty()) << testing::PrintToString(inst.temporaryNames());
  std::cout << "[ NOTE     ] " << counts.done << " lines over " << kRotations
            << " rotations: the writer found the name free " << counts.hits << " times, " << lost
            << " lines lost, access widened after " << widened << " rotations\n";
}

TEST(RotationTest, WithoutHardLinksAFileMadeAtThePathBeforeTheFreshLogIsKeptAndSaidSo) {
  // Rotations go on until the planter got in a few times, or up to a bound.
  constexpr int kWantedHits = 5;
  const int bound = Target::current().windows ? 30 : 300;
  Installation inst;
  inst.file("httpd_access.log", daysAgo(0), "");
  // Plants a file the moment the path is free, between the rename and the
  // fresh log: woken by the rename, it tries over and over for a while.
  e2e::Racer planter([directory = inst.log().string(), watch = -1](e2e::RaceCounts& c) mutable {
    if (watch < 0) {
      watch = inotify_init1(IN_CLOEXEC);
      inotify_add_watch(watch, directory.c_str(), IN_MOVED_FROM);
    }
    pollfd wake{watch, POLLIN, 0};
    if (poll(&wake, 1, 5) > 0) {
      char events[4096];
      (void)::read(watch, events, sizeof events);
    }
    const std::string path = directory + "/httpd_access.log";
    for (int attempt = 0; attempt < 2000; ++attempt) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      const std::string text = "planted " + std::to_string(++c.hits) + "\n";
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ++c.refused;
      ::close(fd);
      return;
    }
  });

  int kept = 0;
  int rounds = 0;
  for (int k = 1; k <= bound && kept < kWantedHits; ++k) {
    SCOPED_TRACE("round " + std::to_string(k));
    rounds = k;
    append(inst, "httpd_access.log", "round " + std::to_string(k) + "\n");
    const std::string before = e2e::readFile(inst.log() / "httpd_access.log");
    inst.recordCreation("httpd_access.log", daysAgo(k));
    ASSERT_EQ(inst.run({"3650", "true"}, "export CLEANLOGS_TEST_NO_HARD_LINKS=1").status, 0);
    const std::vector<std::string> lines = inst.takeReportLines();
    const std::string to = e2e::datedLog("httpd_access.log", daysAgo(k));
    EXPECT_EQ(linesStarting(lines, "Rename"),
              std::vector<std::string>{inst.renameLine("Rename ", "httpd_access.log", to)});
    EXPECT_EQ(e2e::readFile(inst.log() / to), before);
    // Either the fresh log, empty, or the planted file with its line, and
    // then a line that says the fresh log could not take its place.
    const std::string now = e2e::readFile(inst.log() / "httpd_access.log");
    std::vector<std::string> failures;
    if (!now.empty()) {
      ++kept;
      EXPECT_TRUE(now.starts_with("planted ") && std::count(now.begin(), now.end(), '\n') == 1)
          << now;
      failures.push_back("Failed to create file [" + inst.shownLog("httpd_access.log") + "]");
    }
    EXPECT_EQ(linesStarting(lines, "Failed"), failures);
  }
  const e2e::RaceCounts counts = planter.stop();
  EXPECT_EQ(counts.refused, 0);
  // Windows renames without replacing in one step; Wine looks at the name
  // and then renames with the host's rename, which replaces, so that a file
  // planted in between gives way to the fresh log there. Such rounds are
  // counted, not failed, under Wine alone.
  if (Target::current().windows) {
    EXPECT_LE(kept, counts.hits);
  } else {
    EXPECT_EQ(kept, counts.hits);
  }
  EXPECT_GT(counts.hits, 0) << "no file was ever planted between the rename and the fresh log";
  EXPECT_TRUE(inst.temporaryNames().empty()) << testing::PrintToString(inst.temporaryNames());
  std::cout << "[ NOTE     ] without hard links a file was planted before the fresh log in "
            << counts.hits << " of " << rounds << " rotations; " << counts.hits - kept
            << " of them gave way to the fresh log (only under Wine)\n";
}

TEST(RotationTest, OnlyARegularFileIsRotated) {
  const bool windows = Target::current().windows;
  // On Linux the entries cannot be given an earlier creation time: the run
  // sees tomorrow instead. Under Wine the last write is the creation time.
  if (!windows && access(kFakeTime, R_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  const std::string setup =
      windows ? "" : std::string("export LD_PRELOAD=") + kFakeTime + " FAKETIME=+1d";
  const std::int64_t created = windows ? daysAgo(1) : daysAgo(0);
  struct Case {
    const char* what;
    std::function<void(Installation&)> make;
    bool underWine;  // where Wine shows the entry as what it is
  };
  const Case cases[] = {
      {"a symbolic link to a file",
       [&](Installation& inst) {
         inst.file("target.txt", daysAgo(0), "not a log");
         inst.link("httpd_access.log", "target.txt", created);
       },
       false},
      {"a dangling symbolic link",
       [&](Installation& inst) { inst.link("httpd_access.log", "nowhere", created); }, false},
      {"a directory", [&](Installation& inst) { inst.directory("httpd_access.log", created); },
       true},
      {"a FIFO",
       [&](Installation& inst) {
         ASSERT_EQ(mkfifo((inst.log() / "httpd_access.log").c_str(), 0644), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    if (windows && !c.underWine) continue;
    SCOPED_TRACE(c.what);
    Installation inst;
    c.make(inst);
    const e2e::Snapshot before = inst.snapshot();
    const std::vector<std::string> failed{inst.renameLine(
        "Failed to rename ", "httpd_access.log", e2e::datedLog("httpd_access.log", created))};

    const e2e::Run dry = inst.run({"-n", "7", "true"}, setup);
    EXPECT_EQ(linesStarting(e2e::textLines(dry.out), "Failed"), failed) << dry.out;
    ASSERT_EQ(inst.run({"7", "true"}, setup).status, 0);
    const std::vector<std::string> lines = inst.takeReportLines();
    EXPECT_EQ(linesStarting(lines, "Failed"), failed) << testing::PrintToString(lines);
    EXPECT_TRUE(linesStarting(lines, "Rename").empty());
    EXPECT_EQ(inst.snapshot(), before);
  }
}

TEST(RotationTest, AStampThatIsNoTimeNeverMakesALogDue) {
  SKIP_ON_WINDOWS("the stamp is where Linux keeps the creation time");
  for (const char* stamp : {"99999999999999999999", "1e9", "-5", ""}) {
    SCOPED_TRACE(testing::PrintToString(stamp));
    Installation inst;
    inst.file("httpd_access.log", daysAgo(0), "today's");
    const fs::path log = inst.log() / "httpd_access.log";
    ASSERT_TRUE(support::setCreationStamp(log, stamp));
    const e2e::Snapshot before = inst.snapshot();
    ASSERT_EQ(inst.run({"7", "true"}).status, 0);
    const std::vector<std::string> lines = inst.takeReportLines();
    EXPECT_TRUE(linesStarting(lines, "Rename").empty()) << testing::PrintToString(lines);
    EXPECT_TRUE(linesStarting(lines, "Failed").empty()) << testing::PrintToString(lines);
    EXPECT_EQ(inst.snapshot(), before);
  }
}

TEST(RotationTest, ALogThatVanishesAndComesBackIsRotatedWholeOrNotAtAll) {
  const int rounds = Target::current().windows ? 5 : 30;
  Installation inst;
  inst.file("steady.log", daysAgo(0));  // so that the run finds its directory at any moment
  const fs::path log = inst.log() / "httpd_access.log";
  std::string pending;  // what the log holds and has not yet been rotated
  int missed = 0;
  int putBack = 0;  // rounds whose rotated log the mover put back over the fresh one
  for (int k = 1; k <= rounds; ++k) {
    SCOPED_TRACE("round " + std::to_string(k));
    const std::string line = "round " + std::to_string(k) + "\n";
    append(inst, "httpd_access.log", line);
    pending += line;
    inst.recordCreation("httpd_access.log", daysAgo(k));
    const std::string to = e2e::datedLog("httpd_access.log", daysAgo(k));
    {
      // Another process takes the log away and puts it back, over and over,
      // as long as the run lasts (another run at work, say).
      e2e::Racer mover(
          [from = log.string(), aside = (inst.log() / "aside").string()](e2e::RaceCounts& c) {
            if (::rename(from.c_str(), aside.c_str()) != 0) return;
            c.done += ::rename(aside.c_str(), from.c_str()) == 0 ? 1 : 0;
          });
      mover.waitUntilStarted();
      ASSERT_EQ(inst.run({"3650", "true"}).status, 0);
      EXPECT_GT(mover.stop().done, 0);
    }
    const std::vector<std::string> lines = inst.takeReportLines();
    const std::vector<std::string> renamed = linesStarting(lines, "Rename");
    const std::vector<std::string> failed = linesStarting(lines, "Failed");
    if (renamed.empty()) {
      // Seen missing, or gone when it was to be renamed: still whole.
      ++missed;
      const std::vector<std::string> gone{
          inst.renameLine("Failed to rename ", "httpd_access.log", to)};
      EXPECT_TRUE(failed.empty() || failed == gone) << testing::PrintToString(failed);
      EXPECT_EQ(e2e::readFile(log), pending);
    } else {
      EXPECT_EQ(renamed,
                std::vector<std::string>{inst.renameLine("Rename ", "httpd_access.log", to)});
      EXPECT_TRUE(failed.empty()) << testing::PrintToString(failed);
      EXPECT_EQ(e2e::readFile(inst.log() / to), pending);
      if (Target::current().windows && fs::equivalent(log, inst.log() / to)) {
        // Windows replaces a name only after a look at it: the mover took
        // the log away in between, the fresh log took the free name, and
        // the mover's putting the log back replaced it. The log goes on
        // whole under both names, and the next rotation takes it away.
        ++putBack;
      } else {
        EXPECT_EQ(e2e::readFile(log), "");
        pending.clear();
      }
    }
  }
  for (const std::string& name : inst.entries()) EXPECT_FALSE(name.ends_with("_.log")) << name;
  EXPECT_TRUE(inst.temporaryNames().empty()) << testing::PrintToString(inst.temporaryNames());
  std::cout << "[ NOTE     ] the log was away when looked at or renamed in " << missed << " of "
            << rounds << " runs; it put the rotated log back over the fresh one in " << putBack
            << "\n";
}

TEST(RotationTest, AnInstallationDeeperThanThePathLimitRotates) {
  SKIP_ON_WINDOWS("Windows paths have limits of their own");
  Installation inst;
  // bin/ and log/ below 25 directories of 200 characters: their absolute
  // paths are longer than any path the file services take.
  const std::string level(200, 'd');
  struct Removal {
    fs::path top;
    ~Removal() {
      // NOLINTNEXTLINE(cert-env33-c): rm removes a tree of any depth
      (void)std::system(("rm -rf " + shellQuote(top.string())).c_str());
    }
  } removal{inst.root() / level};
  fs::path deep = inst.root();
  std::string cd = "cd " + shellQuote(inst.root().string());
  int dir = ::open(inst.root().c_str(), O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(mkdirat(dir, level.c_str(), 0755), 0);
    const int next = openat(dir, level.c_str(), O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = next;
    ASSERT_GE(dir, 0);
    deep /= level;
    cd += " && cd " + level;
  }
  ASSERT_GT(deep.string().size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_EQ(mkdirat(dir, "bin", 0755), 0);
  ASSERT_EQ(mkdirat(dir, "log", 0755), 0);
  const int log = openat(dir, "log", O_DIRECTORY | O_CLOEXEC);
  ::close(dir);
  ASSERT_GE(log, 0);
  const int file = openat(log, "httpd_access.log", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  EXPECT_EQ(::write(file, "deep lines", 10), 10);
  EXPECT_TRUE(support::setCreationStamp(file, support::creationStampText(daysAgo(1))));
  ::close(file);

  const std::string command =
      cd + " && cd bin && exec " + shellQuote(Target::current().binary) + " 7 true";
  // NOLINTNEXTLINE(cert-env33-c): only a shell gets there, one level at a time
  const int status = std::system(("bash -c " + shellQuote(command)).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string to = e2e::datedLog("httpd_access.log", daysAgo(1));
  EXPECT_EQ(readAt(log, to), "deep lines");
  EXPECT_EQ(readAt(log, "httpd_access.log"), "");
  std::string report;
  DIR* listing = fdopendir(dup(log));
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = readdir(listing)) {
    if (std::string(entry->d_name).ends_with("Tarnwick.log")) report = readAt(log, entry->d_name);
  }
  closedir(listing);
  ::close(log);
  // The report shows the absolute names all the same.
  const std::string shown = (deep / "log").string() + "/";
  EXPECT_NE(report.find("\nRename [" + shown + "httpd_access.log] to [" + shown + to + "]\n"),
            std::string::npos)
      << report.substr(0, 300);
  EXPECT_EQ(report.find("Failed"), std::string::npos);
}

// The fresh log and the compressed copy of the renamed one have the log's
// owner, group, mode and POSIX access list exactly: none of the log
// directory's default list, none more open than the log's, none lost. A
// run's file is made with no permission bits, so that nothing the
// directory passes on opens it to anyone before it has the log's access.
TEST(RotationTest, TheFreshLogAndTheCopyHaveTheLogsAccessExactly) {
  SKIP_ON_WINDOWS("POSIX access lists; Windows keeps its access list with the file");
  // NOLINTNEXTLINE(cert-env33-c): asks the shell's own lookup
  if (std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0) {
    GTEST_SKIP() << "setfacl and getfacl (Debian: acl) are not installed";
  }
  const bool root = ::geteuid() == 0;
  // Another user and group that the lists name (they need not exist).
  const std::string other = "1000";
  struct Case {
    const char* what;
    std::string directoryDefault;  // setfacl -d -m on log/, or ""
    std::string list;              // setfacl -m on the log, or ""
    bool withoutLists;             // log/ on a file system without them
  };
  const Case cases[] = {
      {"a default list on the log directory", "u:" + other + ":r", "", false},
      {"a mask standing for the group bits", "", "g::---,u:" + other + ":r,m::r", false},
      {"a list of the log's own", "", "u:" + other + ":rw,g:" + other + ":r", false},
      {"the log's own list under the directory's default", "u:" + other + ":rwx",
       "u:" + other + ":r", false},
      {"a file system without access lists", "", "", true},
  };
  const auto list = [](const fs::path& path) {
    const fs::path out = path.parent_path().parent_path() / "acl.txt";
    const std::string command = "getfacl --omit-header --numeric " + shellQuote(path.string()) +
                                " >" + shellQuote(out.string()) + " 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): getfacl is the reference reader
    EXPECT_EQ(std::system(command.c_str()), 0) << e2e::readFile(out);
    return e2e::readFile(out);
  };
  const auto setfacl = [](const std::string& options, const fs::path& path) {
    // NOLINTNEXTLINE(cert-env33-c): setfacl is the reference writer
    return std::system(("setfacl " + options + " " + shellQuote(path.string())).c_str()) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    if (c.withoutLists) {
      if (!root) {
        std::cout << "skipped without root: " << c.what << "\n";
        continue;
      }
      const std::string why = inst.mountWithoutAccessLists();
      if (!why.empty()) {
        std::cout << "skipped (" << why << "): " << c.what << "\n";
        continue;
      }
    }
    const fs::path log = inst.log() / "httpd_access.log";
    std::ofstream(log) << "yesterday's lines\n";
    inst.recordCreation("httpd_access.log", daysAgo(1));
    if (root) {
      ASSERT_EQ(::chown(log.c_str(), 0, 4), 0);  // root:adm, as a distribution ships it
    }
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (!c.directoryDefault.empty()) {
      ASSERT_TRUE(setfacl("-d -m " + c.directoryDefault, inst.log()));
    }
    if (!c.list.empty()) {
      ASSERT_TRUE(setfacl("-m " + c.list, log));
    }
    if (c.withoutLists) {
      ASSERT_FALSE(setfacl("-m u:" + other + ":r", log));
    }
    const std::string expected = list(log);
    struct stat was {};
    ASSERT_EQ(::stat(log.c_str(), &was), 0);

    const e2e::Run run = inst.run({"--exit-status=errors", "--compress", "7", "true"});
    EXPECT_EQ(run.status, 0) << run.err << inst.report();
    const std::string dated = e2e::datedLog("httpd_access.log", daysAgo(1));
    for (const fs::path& made : {log, inst.log() / (dated + ".gz")}) {
      SCOPED_TRACE(made.filename().string());
      struct stat now {};
      ASSERT_EQ(::stat(made.c_str(), &now), 0);
      EXPECT_EQ(now.st_uid, was.st_uid);
      EXPECT_EQ(now.st_gid, was.st_gid);
      EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777);
      EXPECT_EQ(list(made), expected);
    }
  }
}
