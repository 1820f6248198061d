#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/report.h"
#include "support/tempdir.h"
#include "sweep/sweep.h"

namespace ovix::platform {

namespace fs = std::filesystem;
using ovix::core::String;
using ovix::core::WString;

namespace {

constexpr std::int64_t kLimitSeconds = 1'700'000'000;

void touch(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// The sweep on its own, with a limit of the test's choosing, so that entries
// can lie exactly at it and one tick to either side.
TEST(SweepTest, OnlyEntriesStrictlyBeforeTheLimitExpire) {
  const support::TempDir temp;
  const fs::path& dir = temp.path();
  touch(dir / "before.log", kLimitSeconds - 1, 999'999'900);  // one tick before
  touch(dir / "at.log", kLimitSeconds, 0);
  touch(dir / "after.log", kLimitSeconds, 100);
  touch(dir / "old.txt", 1'000, 0);
  const struct timespec old[2] = {{1'000, 0}, {1'000, 0}};
  for (const char* name : {"dir.log", "back\\slash.log"}) {
    fs::create_directory(dir / name);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), old, 0), 0);
  }

  const WString logDir = WString::from(dir.string());
  const WString pattern = WString(logDir) << L"/*.log*";
  platform::FoundEntry current;
  platform::DirectorySearch search = platform::DirectorySearch::open(pattern, current);
  ASSERT_TRUE(search.isOpen());
  String report;
  const int count =
      sweep::sweepExpiredLogs(search, current, pattern, logDir,
                              platform::fileTimeFromUnix(kLimitSeconds, 0), report, false, 1)
          .tried;

  EXPECT_EQ(count, 3);
  EXPECT_FALSE(search.isOpen());
  EXPECT_FALSE(fs::exists(dir / "before.log"));
  EXPECT_TRUE(fs::exists(dir / "at.log"));
  EXPECT_TRUE(fs::exists(dir / "after.log"));
  EXPECT_TRUE(fs::exists(dir / "old.txt"));
  EXPECT_TRUE(fs::is_directory(dir / "dir.log"));

  const std::string d = dir.string();
  EXPECT_EQ(report.rfind("clean " + d + "/*.log* : delete following files \n", 0), 0U) << report;
  // 1700000000 s after 1970 is 14/11/2023 22:13:20; the tick before shows as :19.
  EXPECT_NE(report.find("before.log[31070023] - 14/11/2023 22:13:19\n"), std::string::npos)
      << report;
  EXPECT_NE(
      report.find("dir.log[27111905] - 1/1/1970 0:16:40\nDelete : " + d + "/dir.log failed (21)\n"),
      std::string::npos)
      << report;
  // The name is escaped in the failure line too, the separator is not.
  EXPECT_NE(report.find("back\\\\slash.log[27111905] - 1/1/1970 0:16:40\nDelete : " + d +
                        "/back\\\\slash.log failed (21)\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("at.log"), std::string::npos);
  EXPECT_TRUE(report.ends_with("Delete [3] files\n")) << report;
}

// However many entries are in flight, and though the entries are removed
// in another order, the sweep's lines come in the order the directory lists
// the entries, window after window, each failure line right after its
// entry's listing; and each entry gets its own check: both names of one
// file go, a file this process holds open is kept as in use, a directory
// fails.
TEST(SweepTest, AnyDepthListsInTheSearchsOrderAndChecksEachEntry) {
  constexpr int kEntries = 9'000;  // more than two batches; with long names, two windows
  constexpr std::int64_t kOld = kLimitSeconds - 86'400;
  for (const std::size_t depth : {std::size_t{1}, std::size_t{64}, std::size_t{0}}) {
    const support::TempDir temp;
    const fs::path& dir = temp.path();
    // The entries of interest first: file systems number the inodes in the
    // order they are made, so they meet in flight in the first batch.
    touch(dir / "twin_a.log", kOld, 0);
    fs::create_hard_link(dir / "twin_a.log", dir / "twin_b.log");
    touch(dir / "held.log", kOld, 0);
    const int held = ::open((dir / "held.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    fs::create_directory(dir / "sub.log");
    const struct timespec old[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "sub.log").c_str(), old, 0), 0);
    for (int k = 0; k < kEntries; ++k) {
      touch(dir / ("e" + std::to_string(k) + std::string(200, 'x') + ".log"),
            k % 3 == 0 ? kOld : kLimitSeconds, 0);
    }

    const WString logDir = WString::from(dir.string());
    const WString pattern = WString(logDir) << L"/*.log*";
    const platform::FILETIME limit = platform::fileTimeFromUnix(kLimitSeconds, 0);
    const auto failure = [&dir](const std::string& name, int code) {
      return "Delete : " + dir.string() + "/" + name + " failed (" + std::to_string(code) + ")";
    };
    // What one entry after the other, in the order the C library reads the
    // directory, gives.
    std::vector<std::string> expected;
    DIR* listing = opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* d = readdir(listing)) {
      const std::string name = d->d_name;
      struct stat st {};
      if (name.find(".log") == std::string::npos ||
          fstatat(dirfd(listing), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          st.st_mtim.tv_sec >= kLimitSeconds) {
        continue;
      }
      expected.push_back(name);
      if (name == "held.log") expected.push_back(failure(name, EBUSY));
      if (name == "sub.log") expected.push_back(failure(name, EISDIR));
    }
    closedir(listing);

    platform::FoundEntry current;
    platform::DirectorySearch search = platform::DirectorySearch::open(pattern, current);
    ASSERT_TRUE(search.isOpen());
    String report;
    const int count =
        sweep::sweepExpiredLogs(search, current, pattern, logDir, limit, report, false, depth)
            .tried;
    ::close(held);

    std::vector<std::string> lines = support::splitLines(report);
    ASSERT_GE(lines.size(), 2U);
    lines.erase(lines.begin());  // the "clean" line
    EXPECT_EQ(lines.back(), "Delete [" + std::to_string(count) + "] files");
    lines.pop_back();
    for (std::string& line : lines) {
      if (!line.starts_with("Delete : ")) line.erase(line.find('['));
    }
    EXPECT_EQ(lines, expected) << "depth " << depth;
    EXPECT_EQ(count, (kEntries + 2) / 3 + 4) << "depth " << depth;
    EXPECT_FALSE(fs::exists(dir / "twin_a.log") || fs::exists(dir / "twin_b.log"));
    EXPECT_TRUE(fs::exists(dir / "held.log") && fs::is_directory(dir / "sub.log"));
    EXPECT_TRUE(fs::exists(dir / ("e1" + std::string(200, 'x') + ".log")) &&
                !fs::exists(dir / ("e0" + std::string(200, 'x') + ".log")));
  }
}

}  // namespace ovix::platform
