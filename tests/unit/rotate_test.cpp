/*
 * Tests the rotation of web server logs: the dated name a rotated log gets, FileInfo's path and
 * creation-time rules, and the fresh-log step. That step moves a live log to a new name and puts
 * an empty log stamped with the clock's time in its place, with the same owner and mode.
 * rotateLive drives one rotation through a held directory entry, so a case can change the
 * directory between judging the log and rotating it. Installation and TimeZone set the working
 * directory and TZ for whole runs of rotateLogs with a fixed clock, and each restores what it
 * changed when it is destroyed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_info.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filetime.h"
#include "rotate/fresh_log.h"
#include "rotate/rotate.h"
#include "support/clock.h"
#include "support/stamp.h"
#include "support/tempdir.h"

namespace ovix::core {

namespace fs = std::filesystem;
using ovix::core::FileInfo;
using ovix::core::String;
using ovix::core::WString;
using support::TempDir;

namespace {

WString wide(const fs::path& p) { return WString::from(p.string()); }

// Sets both access and modification time. AT_SYMLINK_NOFOLLOW changes a link itself rather than
// its target.
void setMtime(const fs::path& p, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

// The new name is the base name, an underscore, the date key and ".log", in the same directory
// with ".." resolved; only the last extension is dropped. From the cases, the key keeps the first
// ten characters of the created text without dashes. A date and time keep only the date digits,
// other text keeps its first ten characters, and an empty text leaves just the underscore.
TEST(DatedNameTest, BuildsTheNameBesideTheOldOne) {
  struct Case {
    const char* path;
    const char* created;
    const char* expected;
  };
  const Case cases[] = {
      {"/srv/app/log/httpd_access.log", "2026-12-10 23:59:59",
       "/srv/app/log/httpd_access_20261210.log"},
      {"/srv/app/log/httpd_error.log", "1999-01-02 00:00:00",
       "/srv/app/log/httpd_error_19990102.log"},
      {"/srv/app/bin/../log/a.b.log", "2026-12-10", "/srv/app/log/a.b_20261210.log"},
      {"/srv/log/noext", "garbage text", "/srv/log/noext_garbage te.log"},
      {"/srv/log/x.log", "", "/srv/log/x_.log"},
  };
  for (const Case& c : cases) {
    const FileInfo info(WString::from(c.path));
    EXPECT_EQ(rotate::datedName(info, rotate::dateKeyOf(String(c.created))), c.expected) << c.path;
  }
}

// The relative path is resolved against the current directory. absolutePath keeps a trailing
// slash, and baseName(true) drops the extension.
TEST(FileInfoTest, RelativePathsBecomeAbsoluteOnceAndForAll) {
  const fs::path cwd = fs::current_path();
  const FileInfo info(WString(L"../log/httpd_access.log"));
  EXPECT_EQ(info.absoluteFilePath(), (cwd.parent_path() / "log/httpd_access.log").string());
  EXPECT_EQ(info.absolutePath(), (cwd.parent_path() / "log/").string());
  EXPECT_EQ(info.baseName(true), "httpd_access");
  EXPECT_EQ(info.baseName(false), "httpd_access.log");
}

TEST(FileInfoTest, CreatedPrefersTheStampThenTheBirthTimeThenTheLastWrite) {
  TempDir dir;
  std::ofstream(dir / "stamped.log") << "x";
  std::ofstream(dir / "plain.log") << "x";
  // The last write is set to 365 days after the epoch, far older than the file's birth, so the two
  // sources of the creation time give different dates.
  setMtime(dir / "plain.log", std::int64_t{86'400} * 365);
  // 2020-02-29 12:00:00 UTC; shown in local time.
  const std::time_t stampSeconds = 1'582'977'600;
  ASSERT_TRUE(
      support::setCreationStamp(dir / "stamped.log", support::creationStampText(stampSeconds)));
  char expected[32];
  (void)std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S",
                      std::localtime(&stampSeconds));
  EXPECT_EQ(FileInfo(wide(dir / "stamped.log")).created(), expected);

  // Without a stamp: the birth time (just now), not the older last write.
  const std::time_t now = std::time(nullptr);
  char today[16];
  (void)std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  const String plain = FileInfo(wide(dir / "plain.log")).created();
  const platform::EntryStatus status = platform::entryStatus(wide(dir / "plain.log"));
  ASSERT_TRUE(status.exists && status.hasCreationTime);
  const std::uint64_t plainWritten =
      platform::toTicks(platform::fileTimeFromUnix(std::int64_t{86'400} * 365, 0));
  // A file system that records birth times gives a creation time after the old last write, so
  // today's date is expected. Otherwise the creation time falls back to the last write, and the
  // date set above is expected.
  if (platform::toTicks(status.creationTime) > plainWritten) {
    EXPECT_EQ(plain.substr(0, 10), today);
  } else {
    EXPECT_EQ(plain.substr(0, 10), "1971-01-01");  // a file system without birth times
  }

  // No file: empty, no failure.
  EXPECT_EQ(FileInfo(wide(dir / "missing.log")).created(), "");
  // A missing file gives an empty creation text and does not exist.
  EXPECT_FALSE(FileInfo(wide(dir / "missing.log")).exists());
}

// Each FileInfo records existence and creation time when it is constructed. Creating and removing
// the file afterwards changes neither object.
TEST(FileInfoTest, ExistenceAndCreationTimeComeFromOneLook) {
  TempDir dir;
  const fs::path file = dir / "httpd_access.log";
  const FileInfo missing(wide(file));
  std::ofstream(file) << "x";
  const FileInfo present(wide(file));
  fs::remove(file);
  // Each tells what it saw when it was made, whatever came and went since.
  EXPECT_FALSE(missing.exists());
  EXPECT_EQ(missing.created(), "");
  EXPECT_TRUE(present.exists());
  EXPECT_NE(present.created(), "");
}

// Each stamp is not a complete decimal count within range. For each one, created() must give the
// same text as with no stamp, which is taken first from the file's own times.
TEST(FileInfoTest, AStampThatIsNoCompleteCountInRangeIsPassedOver) {
  TempDir dir;
  const fs::path file = dir / "plain.log";
  std::ofstream(file) << "x";
  setMtime(file, std::int64_t{86'400} * 365);
  const String unstamped = FileInfo(wide(file)).created();
  ASSERT_NE(unstamped, "");
  const char* const stamps[] = {
      "99999999999999999999",  // beyond 64 bits
      "9223372036854775808",   // beyond the last convertible time
      "",
      "12x",
      " 12",
      "-1",
      "+1",
      "1.5",
      "0x10",
  };
  for (const char* stamp : stamps) {
    ASSERT_TRUE(support::setCreationStamp(file, stamp));
    EXPECT_EQ(FileInfo(wide(file)).created(), unstamped)
        << "stamp " << testing::PrintToString(stamp);
  }
}

// A dangling symlink counts as existing, so existence is judged on the link and not on its target.
TEST(FileInfoTest, ExistsLooksAtALinkItself) {
  TempDir dir;
  fs::create_symlink("nowhere", dir / "dangling.log");
  EXPECT_TRUE(FileInfo(wide(dir / "dangling.log")).exists());
}

namespace {

// Text mode is enough here, because these logs hold plain text.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The names in `dir` that a fresh log is made under before it is published.
std::vector<std::string> temporaryNames(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "")) {
    const std::string name = entry.path().filename();
    if (name.find(".cleanlogs-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The time the fresh logs below are made at, 2026-12-11 08:30:15.250 and
// 0.1234 ms: a stamp keeps the milliseconds of the clock's calendar fields.
constexpr std::uint64_t kFreshLogTicks = 134'414'514'152'501'234;
constexpr std::uint64_t kFreshLogStamp = 134'414'514'152'500'000;

// What rotating live.log of a directory to rotated.log gave.
struct Rotated {
  // 0 means the rotation succeeded, and anything else is the error code it returned.
  platform::ErrorCode error = 0;
  String lines;
};

// Rotates live.log of `dir` to rotated.log, live.log judged as it is when
// this is called; `afterJudged` runs between the judging and the rotation.
Rotated rotateLive(
    const TempDir& dir, rotate::LinkUse links = rotate::LinkUse::WhereThereAreLinks,
    const std::function<void()>& afterJudged = [] {}) {
  // The directory is opened once, and the entry is held before afterJudged runs. The rotation
  // therefore acts on the live.log seen here, and a case can swap or add names in between.
  const auto [directory, opened] = platform::Directory::open(wide(dir / ""));
  EXPECT_TRUE(opened.ok()) << opened.toString();
  const platform::HeldEntry held = directory.hold(L"live.log");
  afterJudged();
  Rotated result;
  const String path((dir / "live.log").string());
  std::vector<platform::Status> failures;
  // Problems with the fresh log are collected in `failures` rather than ending the call.
  // appendFreshLogLines then turns them into report lines naming `path`.
  result.error = rotate::rotateLogFile(
                     rotate::ReplacedLog{directory, L"live.log", held}, L"rotated.log",
                     support::FixedClock(platform::fromTicks(kFreshLogTicks)), failures, links)
                     .code();
  rotate::appendFreshLogLines(failures, path, result.lines);
  return result;
}

// lstat looks at a link itself, and 0 stands for no entry.
ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// In every mode, rotated.log must be the same inode as the old live.log, so the log is moved and
// not copied. Its link count of 1 shows live.log no longer names it. The third case starts with
// rotated.log already linked to live.log, as an interrupted run could leave it, and must still
// succeed.
TEST(FreshLogTest, TheLogMovesWholeAndAStampedFreshLogTakesItsName) {
  struct Case {
    const char* what;
    rotate::LinkUse links;
    std::function<void(const TempDir&)> before;  // before the log is judged
    platform::ErrorCode error;
  };
  const auto linkedBefore = [](const TempDir& dir) {
    fs::create_hard_link(dir / "live.log", dir / "rotated.log");
  };
  const Case cases[] = {
      {"by a hard link", rotate::LinkUse::WhereThereAreLinks, [](const TempDir&) {}, 0},
      {"by a rename", rotate::LinkUse::Never, [](const TempDir&) {}, 0},
      {"a killed run's link finished", rotate::LinkUse::WhereThereAreLinks, linkedBefore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir / "live.log") << "yesterday's lines";
    const ino_t log = inodeOf(dir / "live.log");
    c.before(dir);
    const Rotated rotated = rotateLive(dir, c.links);
    EXPECT_EQ(rotated.error, c.error);
    EXPECT_EQ(rotated.lines, "");
    EXPECT_EQ(inodeOf(dir / "rotated.log"), log);
    EXPECT_EQ(readText(dir / "rotated.log"), "yesterday's lines");
    EXPECT_EQ(fs::hard_link_count(dir / "rotated.log"), 1U);
    EXPECT_EQ(readText(dir / "live.log"), "");
    // The fresh log carries the stamp: the clock's time, to the millisecond.
    EXPECT_EQ(support::creationStampOf(dir / "live.log"), std::to_string(kFreshLogStamp));
    EXPECT_TRUE(temporaryNames(dir).empty()) << testing::PrintToString(temporaryNames(dir));
  }
}

// Leftovers of live.log are removed only where no data can be lost. The empty file (1) goes, and
// so does the one that is a second name of rotated.log (3), whose data stays there. The one with
// written data (2) stays, as does the empty one held open (4) and the one belonging to another log
// (5).
TEST(FreshLogTest, WhatKilledRunsLeftIsRemovedOnlyWhereNothingIsLost) {
  TempDir dir;
  const auto at = [&dir](const std::string& digits) {
    return dir / (".live.log.cleanlogs-" + digits);
  };
  std::ofstream(at("0000000000000001")).close();       // an empty fresh log
  std::ofstream(at("0000000000000002")) << "written";  // no fresh log: written by someone
  std::ofstream(dir / "rotated.log") << "the log";
  fs::create_hard_link(dir / "rotated.log", at("0000000000000003"));     // a second name
  std::ofstream(at("0000000000000004")).close();                         // empty, but held open
  std::ofstream(dir / ".other.log.cleanlogs-0000000000000005").close();  // another log's
  // Keeping a descriptor open on leftover 4 during the cleanup is what makes it count as in use.
  const int holder = ::open(at("0000000000000004").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  const platform::Directory directory = platform::Directory::open(wide(dir / "")).value;
  const std::wstring logs[] = {L"live.log"};
  rotate::removeFreshLogLeftovers(directory, logs);
  ::close(holder);
  EXPECT_FALSE(fs::exists(at("0000000000000001")));
  EXPECT_EQ(readText(at("0000000000000002")), "written");
  EXPECT_FALSE(fs::exists(at("0000000000000003")));
  EXPECT_EQ(readText(dir / "rotated.log"), "the log");
  EXPECT_TRUE(fs::exists(at("0000000000000004")));
  EXPECT_TRUE(fs::exists(dir / ".other.log.cleanlogs-0000000000000005"));
}

// Each case makes its change after the log is judged. A different file renamed onto live.log gives
// EBUSY, and that file is neither moved nor replaced. A rotated.log created meanwhile gives EEXIST
// with or without links, and both files keep their contents.
TEST(FreshLogTest, ANameThatChangedHandsIsNeverMovedNorPutOver) {
  struct Case {
    const char* what;
    rotate::LinkUse links;
    std::function<void(const TempDir&)> afterJudged;
    platform::ErrorCode error;
    const char* live;     // live.log's content afterwards
    const char* rotated;  // rotated.log's, or "(none)"
  };
  const auto swapped = [](const TempDir& dir) {
    std::ofstream(dir / "other") << "another file";
    fs::rename(dir / "other", dir / "live.log");
  };
  const auto taken = [](const TempDir& dir) { std::ofstream(dir / "rotated.log") << "taken"; };
  const Case cases[] = {
      {"another file at the log's name", rotate::LinkUse::WhereThereAreLinks, swapped,
       static_cast<platform::ErrorCode>(EBUSY), "another file", "(none)"},
      {"the dated name taken", rotate::LinkUse::WhereThereAreLinks, taken,
       static_cast<platform::ErrorCode>(EEXIST), "yesterday's lines", "taken"},
      {"the dated name taken, without links", rotate::LinkUse::Never, taken,
       static_cast<platform::ErrorCode>(EEXIST), "yesterday's lines", "taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir / "live.log") << "yesterday's lines";
    const Rotated rotated = rotateLive(dir, c.links, [&] { c.afterJudged(dir); });
    EXPECT_EQ(rotated.error, c.error);
    EXPECT_EQ(readText(dir / "live.log"), c.live);
    if (std::string(c.rotated) == "(none)") {
      // symlink_status also catches a dangling link at rotated.log, which exists() would miss.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "rotated.log")));
    } else {
      EXPECT_EQ(readText(dir / "rotated.log"), c.rotated);
    }
    EXPECT_TRUE(temporaryNames(dir).empty()) << testing::PrintToString(temporaryNames(dir));
  }
}

TEST(FreshLogTest, TakesOwnerGroupAndPermissionBitsFromTheJudgedFile) {
  // chown to arbitrary ids needs root, so without it the case is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    mode_t expected;
  };
  // Owner and group are copied as they are. Only the permission bits are kept: set-user-id,
  // set-group-id and sticky are dropped, so 04755 becomes 0755.
  const Case cases[] = {
      {"another owner and group", 12345, 23456, 0620, 0620},
      {"set-user-id dropped", 0, 0, 04755, 0755},
      {"set-group-id dropped", 33, 33, 02664, 0664},
      {"sticky bit dropped", 1, 1, 01640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir / "live.log") << "lines";
    ASSERT_EQ(chown((dir / "live.log").c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod((dir / "live.log").c_str(), c.mode), 0);
    for (const rotate::LinkUse links :
         {rotate::LinkUse::WhereThereAreLinks, rotate::LinkUse::Never}) {
      EXPECT_EQ(rotateLive(dir, links).lines, "");
      struct stat st {};
      ASSERT_EQ(lstat((dir / "live.log").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, c.uid);
      EXPECT_EQ(st.st_gid, c.gid);
      EXPECT_EQ(st.st_mode & 07777, c.expected);
      // Removing rotated.log frees the target name for the second link mode. That pass then takes
      // the fresh log made by the first pass as its model.
      fs::remove(dir / "rotated.log");
    }
  }
}

// A symlink at live.log is still moved to rotated.log, but no fresh log is made from it. The
// report gets one owner failure line, and live.log is left absent.
TEST(FreshLogTest, AModelThatIsNoRegularFileGivesNoFreshLog) {
  TempDir dir;
  fs::create_symlink("elsewhere", dir / "live.log");
  const String path((dir / "live.log").string());
  EXPECT_EQ(rotateLive(dir).lines, "Failed to change owner [" + path + "]\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "live.log")));
  EXPECT_TRUE(fs::is_symlink(dir / "rotated.log"));
  EXPECT_TRUE(temporaryNames(dir).empty());
}

TEST(RenameTest, NeverReplacesAnExistingName) {
  TempDir dir;
  std::ofstream(dir / "a.log") << "a";
  std::ofstream(dir / "b.log") << "b";
  const platform::Directory directory = platform::Directory::open(wide(dir / "")).value;
  ASSERT_TRUE(directory.isOpen());
  // With or without the flag, a taken name is refused with EEXIST, and both files keep their
  // contents.
  EXPECT_EQ(directory.renameNoReplace(L"a.log", L"b.log", true).code(),
            static_cast<platform::ErrorCode>(EEXIST));
  EXPECT_EQ(directory.renameNoReplace(L"a.log", L"b.log").code(),
            static_cast<platform::ErrorCode>(EEXIST));
  EXPECT_EQ(readText(dir / "b.log"), "b");
  EXPECT_TRUE(fs::exists(dir / "a.log"));
  EXPECT_TRUE(directory.renameNoReplace(L"a.log", L"c.log", true).ok());
  EXPECT_TRUE(directory.renameNoReplace(L"a.log", L"c.log").ok());
  EXPECT_FALSE(fs::exists(dir / "a.log"));
  EXPECT_EQ(readText(dir / "c.log"), "a");
}

namespace {

const char* const kLogs[] = {"httpd_access.log", "httpd_error.log", "httpd_relay.log"};

// A temporary installation, bin/ beside log/, with bin/ the working
// directory while it lives: the rotation finds its logs at ../log.
class Installation {
 public:
  Installation() : previous_(fs::current_path()) {
    fs::create_directory(root_ / "bin");
    fs::create_directory(root_ / "log");
    fs::current_path(root_ / "bin");
  }
  ~Installation() { fs::current_path(previous_); }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // log/<name> as the report shows it.
  [[nodiscard]] fs::path log(const std::string& name) const {
    // canonical resolves any links in the temporary path, so the paths match what the report
    // prints.
    return fs::canonical(root_ / "log") / name;
  }

 private:
  TempDir root_;
  fs::path previous_;
};

// The local time zone is `zone` while it lives.
class TimeZone {
 public:
  // tzset makes localtime pick up the new TZ. The old value is kept, or its absence is noted, so
  // the destructor can restore it exactly.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");  // NOLINT(concurrency-mt-unsafe): one thread
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

platform::FILETIME utc(const platform::SYSTEMTIME& fields) {
  platform::FILETIME time;
  EXPECT_TRUE(platform::systemTimeToFileTime(fields, time));
  return time;
}

// The lines a rotation by `clock` reports.
std::vector<std::string> rotate(const platform::Clock& clock) {
  String report;
  (void)rotate::rotateLogs(core::openLogDir(), report, clock, false);
  std::vector<String> lines;
  report.explode("\n", lines, true);
  return {lines.begin(), lines.end()};
}

std::string renameLine(const Installation& inst, const std::string& log, const std::string& to) {
  return "Rename [" + inst.log(log).string() + "] to [" + inst.log(to).string() + "]";
}

}  // namespace

// A log is due when its creation date, in local time, is before the clock's local date, and it is
// named with that local creation date. In UTC, creation at midnight of the clock's day or later is
// not due. Under EST5 the clock reads 22:00 of the previous day, so 17:00 UTC (12:00 local that
// same day) is not due. 4:59:59 UTC is 23:59:59 local the day before, so it is due under that
// earlier date.
TEST(RotationClockTest, ALogIsDueWhenItsLocalCreationDateIsBeforeTheClocks) {
  // The clock says 11/12/2026 3:00 UTC: 10/12 22:00 five hours west of it.
  const platform::SYSTEMTIME now{2026, 12, 11, 3, 0, 0, 0};
  struct Case {
    const char* zone;
    platform::SYSTEMTIME created;  // UTC
    const char* dated;             // empty when the log is not due
  };
  const Case cases[] = {
      {"UTC", {2026, 12, 10, 3, 0, 0, 0}, "httpd_access_20261210.log"},
      {"UTC", {2026, 12, 10, 23, 59, 59, 999}, "httpd_access_20261210.log"},
      {"UTC", {2026, 12, 11, 0, 0, 0, 0}, ""},
      {"UTC", {2026, 12, 12, 0, 0, 0, 0}, ""},
      {"UTC", {1999, 1, 2, 12, 0, 0, 0}, "httpd_access_19990102.log"},
      {"EST5", {2026, 12, 10, 17, 0, 0, 0}, ""},
      {"EST5", {2026, 12, 10, 4, 59, 59, 0}, "httpd_access_20261209.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + ", due as " + (*c.dated != '\0' ? c.dated : "nothing"));
    const Installation inst;
    // Declared after the Installation, so TZ is restored before the working directory.
    const TimeZone zone(c.zone);
    std::ofstream(inst.log("httpd_access.log")) << "lines";
    ASSERT_TRUE(support::setCreationStamp(inst.log("httpd_access.log"),
                                          support::creationStampText(utc(c.created))));

    const std::vector<std::string> lines = rotate(support::FixedClock(utc(now)));
    if (*c.dated == '\0') {
      EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
      EXPECT_EQ(readText(inst.log("httpd_access.log")), "lines");
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{renameLine(inst, "httpd_access.log", c.dated)});
      EXPECT_EQ(readText(inst.log(c.dated)), "lines");
      EXPECT_EQ(readText(inst.log("httpd_access.log")), "");
    }
  }
}

// The clock is set exactly 86,400 seconds after the logs' birth time, so every log is a day old.
// They are renamed in kLogs order under their local birth date.
TEST(RotationClockTest, AClockADayAheadRotatesTodaysLogsWhoseFreshLogsAreThenNotDue) {
  // Logs without a stamp: the file system's own creation time says when
  // they were made.
  const Installation inst;
  const TimeZone zone("UTC");
  for (const char* log : kLogs) std::ofstream(inst.log(log)) << "today's traffic";
  const platform::EntryStatus made = platform::entryStatus(WString::from(inst.log(kLogs[0])));
  ASSERT_TRUE(made.hasCreationTime);
  const support::FixedClock nextDay(platform::fromTicks(platform::toTicks(made.creationTime) +
                                                        86'400 * platform::kTicksPerSecond));
  const std::string date = platform::localDateStamp(made.creationTime);

  std::vector<std::string> expected;
  for (const std::string log : kLogs) {
    expected.push_back(renameLine(inst, log, log.substr(0, log.size() - 4) + "_" + date + ".log"));
  }
  EXPECT_EQ(rotate(nextDay), expected);
  for (const std::string log : kLogs) {
    EXPECT_EQ(readText(inst.log(log.substr(0, log.size() - 4) + "_" + date + ".log")),
              "today's traffic");
    EXPECT_EQ(readText(inst.log(log)), "");
    // Stamped with the clock's time, to the millisecond.
    const platform::EntryStatus fresh = platform::entryStatus(WString::from(inst.log(log)));
    const std::uint64_t ticks = platform::toTicks(nextDay.fileTime());
    // The fresh log's creation time is the clock's ticks truncated to the millisecond, as in
    // kFreshLogStamp.
    EXPECT_EQ(platform::toTicks(fresh.creationTime), ticks - ticks % 10'000) << log;
  }
  // The fresh logs were made on the clock's day: not due again.
  EXPECT_TRUE(rotate(nextDay).empty());
}

}  // namespace ovix::core
