#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/FileInfo.h"
#include "platform/platform.h"
#include "rotate/FreshLog.h"
#include "rotate/Rotate.h"

namespace fs = std::filesystem;
using ovix::core::FileInfo;
using ovix::core::String;
using ovix::core::WString;

namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rotate_test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() { fs::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

WString wide(const fs::path& p) { return WString::from(p.string()); }

void setMtime(const fs::path& p, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(DatedNameTest, BuildsTheNameBesideTheOldOne) {
  struct Case { const char* path; const char* created; const char* expected; };
  const Case cases[] = {
      {"/srv/app/log/httpd_access.log", "2026-12-10 23:59:59", "/srv/app/log/httpd_access_20261210.log"},
      {"/srv/app/log/httpd_error.log", "1999-01-02 00:00:00", "/srv/app/log/httpd_error_19990102.log"},
      {"/srv/app/bin/../log/a.b.log", "2026-12-10", "/srv/app/log/a.b_20261210.log"},
      {"/srv/log/noext", "garbage text", "/srv/log/noext_garbage te.log"},
      {"/srv/log/x.log", "", "/srv/log/x_.log"},
  };
  for (const Case& c : cases) {
    const FileInfo info(WString::from(c.path));
    EXPECT_EQ(datedName(info, dateKeyOf(String(c.created))), c.expected) << c.path;
  }
}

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
  setMtime(dir / "plain.log", std::int64_t{86'400} * 365);
  // 2020-02-29 12:00:00 UTC as ticks; shown in local time.
  const std::string ticks = std::to_string((1'582'977'600LL + 11'644'473'600LL) * 10'000'000LL);
  ASSERT_EQ(setxattr((dir / "stamped.log").c_str(), "user.cleanlogs.created", ticks.data(),
                     ticks.size(), 0),
            0);
  const std::time_t stampSeconds = 1'582'977'600;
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
  if (platform::toTicks(status.creationTime) > plainWritten) {
    EXPECT_EQ(plain.substr(0, 10), today);
  } else {
    EXPECT_EQ(plain.substr(0, 10), "1971-01-01");  // a file system without birth times
  }

  // No file: empty, no failure.
  EXPECT_EQ(FileInfo(wide(dir / "missing.log")).created(), "");
  EXPECT_FALSE(FileInfo(wide(dir / "missing.log")).exists());
}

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
      "", "12x", " 12", "-1", "+1", "1.5", "0x10",
  };
  for (const char* stamp : stamps) {
    ASSERT_EQ(setxattr(file.c_str(), "user.cleanlogs.created", stamp, std::strlen(stamp), 0), 0);
    EXPECT_EQ(FileInfo(wide(file)).created(), unstamped)
        << "stamp " << testing::PrintToString(stamp);
  }
}

TEST(FileInfoTest, ExistsLooksAtALinkItself) {
  TempDir dir;
  fs::create_symlink("nowhere", dir / "dangling.log");
  EXPECT_TRUE(FileInfo(wide(dir / "dangling.log")).exists());
}

namespace {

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

// Makes the fresh log `live.log` in `dir` in the place of `rotated.log`,
// which is taken hold of as the log was before the rotation renamed it:
// first under the name `heldAs`, then renamed to rotated.log, and then
// `afterRename` runs. Returns the report lines.
String freshLog(const TempDir& dir, const std::string& heldAs,
                const std::function<void()>& afterRename = [] {}) {
  platform::ErrorCode error = 0;
  const platform::Directory directory = platform::Directory::open(wide(dir / ""), error);
  EXPECT_EQ(error, 0U);
  const platform::HeldEntry held = directory.hold(WString::from(heldAs));
  if (heldAs != "rotated.log") fs::rename(dir / heldAs, dir / "rotated.log");
  afterRename();
  String report;
  recreateLogFile(ReplacedLog{directory, L"live.log", held, String((dir / "live.log").string())},
                  report);
  return report;
}

}  // namespace

TEST(FreshLogTest, IsStampedAndNeverPutOverAnEntryThatAppeared) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> appear;  // at live.log before the fresh log is published
    char kind;                                   // what live.log is afterwards
    const char* content;
  };
  const auto plant = [](const char* content) {
    return [content](const TempDir& dir) { std::ofstream(dir / "live.log") << content; };
  };
  const Case cases[] = {
      {"nothing", [](const TempDir&) {}, 'f', ""},
      {"the server's new log", plant("written by the server"), 'f', "written by the server"},
      {"an empty file", plant(""), 'f', ""},
      {"a symbolic link",
       [](const TempDir& dir) { fs::create_symlink("precious", dir / "live.log"); }, 'l',
       "precious"},
      {"a second name of another file",
       [](const TempDir& dir) { fs::create_hard_link(dir / "precious", dir / "live.log"); }, 'f',
       "precious"},
      {"a directory", [](const TempDir& dir) { fs::create_directory(dir / "live.log"); }, 'd', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir / "precious") << "precious";
    std::ofstream(dir / "log") << "yesterday's lines";
    EXPECT_EQ(freshLog(dir, "log", [&] { c.appear(dir); }), "");
    const fs::path live = dir / "live.log";
    const fs::file_status status = fs::symlink_status(live);
    EXPECT_EQ(fs::is_symlink(status) ? 'l' : fs::is_directory(status) ? 'd' : 'f', c.kind);
    if (c.kind == 'l') {
      EXPECT_EQ(fs::read_symlink(live), c.content);
    } else if (c.kind == 'f') {
      EXPECT_EQ(readText(live), c.content);
    }
    EXPECT_EQ(readText(dir / "precious"), "precious");
    EXPECT_EQ(readText(dir / "rotated.log"), "yesterday's lines");
    EXPECT_TRUE(temporaryNames(dir).empty()) << testing::PrintToString(temporaryNames(dir));
    // Only the fresh log carries the stamp, to the millisecond.
    char value[32] = {};
    const ssize_t size = lgetxattr(live.c_str(), "user.cleanlogs.created", value, sizeof value - 1);
    if (std::string(c.what) == "nothing") {
      EXPECT_GT(size, 0);
      EXPECT_EQ(std::strtoull(value, nullptr, 10) % 10'000, 0U) << value;
    } else {
      EXPECT_LT(size, 0) << value;
    }
  }
}

TEST(FreshLogTest, TakesOwnerGroupAndPermissionBitsFromTheRenamedFileItself) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    mode_t expected;
  };
  const Case cases[] = {
      {"another owner and group", 12345, 23456, 0620, 0620},
      {"set-user-id dropped", 0, 0, 04755, 0755},
      {"set-group-id dropped", 33, 33, 02664, 0664},
      {"sticky bit dropped", 1, 1, 01640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream(dir / "log") << "lines";
    ASSERT_EQ(chown((dir / "log").c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod((dir / "log").c_str(), c.mode), 0);
    // After the rename, the dated name is swapped for a link to a file of
    // another owner and mode: the fresh log still follows the renamed file.
    std::ofstream(dir / "bait") << "";
    ASSERT_EQ(chown((dir / "bait").c_str(), 4242, 4242), 0);
    ASSERT_EQ(chmod((dir / "bait").c_str(), 0777), 0);
    EXPECT_EQ(freshLog(dir, "log",
                       [&] {
                         fs::rename(dir / "rotated.log", dir / "moved.log");
                         fs::create_symlink("bait", dir / "rotated.log");
                       }),
              "");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "live.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

TEST(FreshLogTest, AModelThatIsNoRegularFileGivesNoFreshLog) {
  TempDir dir;
  fs::create_symlink("elsewhere", dir / "rotated.log");
  const String path((dir / "live.log").string());
  EXPECT_EQ(freshLog(dir, "rotated.log"), "Failed to change owner [" + path + "]\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "live.log")));
  EXPECT_TRUE(temporaryNames(dir).empty());
}

TEST(RenameTest, NeverReplacesAnExistingName) {
  TempDir dir;
  std::ofstream(dir / "a.log") << "a";
  std::ofstream(dir / "b.log") << "b";
  platform::ErrorCode error = 0;
  const platform::Directory directory = platform::Directory::open(wide(dir / ""), error);
  ASSERT_TRUE(directory.isOpen());
  EXPECT_EQ(directory.predictRenameNoReplace(L"a.log", L"b.log"),
            static_cast<platform::ErrorCode>(EEXIST));
  EXPECT_EQ(directory.renameNoReplace(L"a.log", L"b.log"),
            static_cast<platform::ErrorCode>(EEXIST));
  EXPECT_EQ(readText(dir / "b.log"), "b");
  EXPECT_TRUE(fs::exists(dir / "a.log"));
  EXPECT_EQ(directory.predictRenameNoReplace(L"a.log", L"c.log"), 0U);
  EXPECT_EQ(directory.renameNoReplace(L"a.log", L"c.log"), 0U);
  EXPECT_FALSE(fs::exists(dir / "a.log"));
  EXPECT_EQ(readText(dir / "c.log"), "a");
}
