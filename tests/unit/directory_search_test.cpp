#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/string.h"
#include "platform/files.h"
#include "support/tempdir.h"

namespace ovix::core {

namespace fs = std::filesystem;
using ovix::core::String;
using ovix::core::WString;

// A directory far larger than the search reads at once: every matching
// entry must come exactly once, across all the batches, while the walk
// removes entries behind itself as the sweep does.
TEST(DirectorySearchTest, LargeDirectoryYieldsEveryMatchOnceWhileRemoving) {
  // Long names make large records, so that a few tens of thousands of
  // entries fill several batches.
  constexpr int kEntries = 40'000;
  const support::TempDir temp;
  const fs::path& dir = temp.path();
  std::set<std::string> matching;
  for (int i = 0; i < kEntries; ++i) {
    char name[80];
    const char* suffix = i % 10 == 0 ? "txt" : (i % 2 != 0 ? "LOG.1" : "log");
    (void)std::snprintf(name, sizeof name, "an-entry-with-a-long-name-to-fill-its-batch-%06d.%s", i,
                        suffix);
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
    if (i % 10 != 0) matching.insert(name);
  }

  platform::FoundEntry entry;
  platform::DirectorySearch search =
      platform::DirectorySearch::open(WString::from(dir.string()) << L"/*.log*", entry);
  ASSERT_TRUE(search.isOpen());
  std::set<std::string> seen;
  std::set<std::string> kept;
  int duplicates = 0;
  bool removeThis = true;
  do {
    const std::string name = String::from(entry.name);
    if (!seen.insert(name).second) ++duplicates;
    if (removeThis) {
      EXPECT_TRUE(search.remove(entry).ok()) << name;
    } else {
      kept.insert(name);
    }
    removeThis = !removeThis;
  } while (search.next(entry));
  search.close();

  EXPECT_EQ(duplicates, 0);
  EXPECT_EQ(seen.size(), matching.size());
  EXPECT_TRUE(seen == matching);
  std::size_t left = 0;
  std::size_t keptLeft = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++left;
    keptLeft += kept.count(e.path().filename().string());
  }
  EXPECT_EQ(keptLeft, kept.size());
  EXPECT_EQ(left, kept.size() + kEntries / 10);
}

// Names of every length up to the longest the file system allows come back
// whole and can be removed by the name the search gave.
TEST(DirectorySearchTest, NamesOfEveryLengthComeBackWhole) {
  const support::TempDir temp;
  const fs::path& dir = temp.path();
  std::set<std::string> names;
  for (std::size_t length = 4; length <= 255; ++length) {
    const std::string name = std::string(length - 4, 'n') + ".log";
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << length;
    ::close(fd);
    names.insert(name);
  }
  platform::FoundEntry entry;
  platform::DirectorySearch search =
      platform::DirectorySearch::open(WString::from(dir.string()) << L"/*.log*", entry);
  ASSERT_TRUE(search.isOpen());
  std::set<std::string> seen;
  do {
    seen.insert(String::from(entry.name));
    EXPECT_TRUE(search.remove(entry).ok()) << entry.name.size();
  } while (search.next(entry));
  EXPECT_TRUE(seen == names);
  EXPECT_TRUE(fs::is_empty(dir));
}

// Batches come a window at a time, each window's entries by inode number,
// each entry with its place in the order the directory lists them (as the
// C library's readdir gives it): a batch never reaches into the next
// window, and fetchedBelow() never runs ahead of what was fetched.
TEST(DirectorySearchTest, BatchesComeByInodeAWindowAtATimeWithTheirPlaceInTheListing) {
  // Names of about 200 bytes fill a window with a few thousand entries.
  constexpr int kEntries = 20'000;
  const support::TempDir temp;
  const fs::path& dir = temp.path();
  for (int i = 0; i < kEntries; ++i) {
    const std::string name =
        std::string(190, 'w') + std::to_string(i) + (i % 7 == 0 ? ".txt" : ".log");
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  std::map<std::string, std::uint64_t> listed;  // name: place among the matching ones
  std::map<std::string, std::uint64_t> inodes;
  DIR* listing = opendir(dir.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* d = readdir(listing)) {
    const std::string name = d->d_name;
    if (name.find(".log") == std::string::npos) continue;
    inodes[name] = d->d_ino;
    listed.emplace(name, listed.size());
  }
  closedir(listing);

  platform::FoundEntry first;
  platform::DirectorySearch search =
      platform::DirectorySearch::open(WString::from(dir.string()) << L"/*.log*", first);
  ASSERT_TRUE(search.isOpen());
  EXPECT_EQ(listed[String::from(first.name)], 0U);
  EXPECT_EQ(first.position, 0U);
  std::set<std::uint64_t> fetched{0};
  std::vector<platform::FoundEntry> batch(1000);
  int windows = 0;
  std::uint64_t lastInode = 0;
  while (true) {
    const std::uint64_t before = search.fetchedBelow();
    const std::size_t size = search.nextBatch(batch);
    if (size == 0) break;
    for (const platform::FoundEntry& entry : std::span(batch).first(size)) {
      const std::string name = String::from(entry.name);
      ASSERT_EQ(listed.count(name), 1U) << name;
      EXPECT_EQ(entry.position, listed[name]);
      EXPECT_GE(entry.position, before);
      EXPECT_TRUE(fetched.insert(entry.position).second) << name;
      EXPECT_GE(inodes[name], lastInode) << "window " << windows;
      lastInode = inodes[name];
    }
    const std::uint64_t below = search.fetchedBelow();
    for (std::uint64_t position = 0; position < below; ++position) {
      ASSERT_EQ(fetched.count(position), 1U) << position << " of " << below;
    }
    if (size < batch.size()) {
      ++windows;
      lastInode = 0;
    }
  }
  EXPECT_EQ(fetched.size(), listed.size());
  EXPECT_GE(windows, 2);
}

}  // namespace ovix::core
