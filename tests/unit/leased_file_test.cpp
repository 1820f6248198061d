// The file a removal holds: opened only when it is the file judged and no
// other process (nor this one) has it open, and removed only while its name
// still names it. On the real file system, on every platform.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/tempdir.h"

namespace ovix::core {

namespace fs = std::filesystem;
using ovix::core::WString;
using platform::LeasedFile;

namespace {

class LeasedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    auto [directory, status] = platform::Directory::open(WString::from(dir_.string()));
    ASSERT_TRUE(status.ok()) << status.toString();
    directory_ = std::move(directory);
  }

  [[nodiscard]] fs::path make(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  // The file `path` of the test's directory, opened and leased.
  LeasedFile open(const fs::path& path, const platform::FileIdentity& judged,
                  platform::ErrorCode& error) const {
    auto [file, status] =
        LeasedFile::open(directory_, WString::from(path.filename().string()), judged);
    error = status.code();
    return std::move(file);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const support::TempDir temp_;
  const fs::path& dir_ = temp_.path();
  platform::Directory directory_;
};

}  // namespace

TEST_F(LeasedFileTest, OpensOnlyTheJudgedFileThatNobodyElseHasOpen) {
  const fs::path free = make("free.log", "free");
  const fs::path held = make("held.log", "held");
  const fs::path other = make("other.log", "other");
  platform::ErrorCode missing = 0;
  EXPECT_FALSE(open(dir_ / "missing.log", {}, missing).isOpen());
  ASSERT_NE(missing, 0U);

  platform::ErrorCode error = 0;
  LeasedFile probe = open(free, {}, error);
  ASSERT_TRUE(probe.isOpen()) << error;
  if (!probe.isLeased()) GTEST_SKIP() << "no leases on the file system of " << dir_;
  const platform::FileIdentity freeIdentity = probe.identity();
  probe.close();
  const platform::FileIdentity otherIdentity = open(other, {}, error).identity();
  ASSERT_TRUE(freeIdentity.known());
  ASSERT_NE(freeIdentity, otherIdentity);

  std::ifstream holder(held);  // this process holds it: that counts too
  ASSERT_TRUE(holder.is_open());

  enum class Outcome { Opened, InUse, NotTheFile };
  struct Case {
    const char* what;
    fs::path path;
    platform::FileIdentity judged;
    Outcome expected;
  };
  const Case cases[] = {
      {"free, identity unknown", free, {}, Outcome::Opened},
      {"free, the file judged", free, freeIdentity, Outcome::Opened},
      {"free, but another file than the one judged", free, otherIdentity, Outcome::NotTheFile},
      {"held open", held, {}, Outcome::InUse},
  };
  for (const Case& c : cases) {
    LeasedFile file = open(c.path, c.judged, error);
    EXPECT_EQ(file.isOpen(), c.expected == Outcome::Opened) << c.what;
    EXPECT_EQ(error == 0, file.isOpen()) << c.what;
    EXPECT_EQ(platform::isInUse(error), c.expected == Outcome::InUse) << c.what << ": " << error;
    if (c.expected == Outcome::NotTheFile) {
      EXPECT_EQ(error, missing) << c.what;
    }
  }
  // Opening, leasing and closing changed nothing.
  EXPECT_EQ(read(free), "free");
  EXPECT_EQ(read(held), "held");
}

TEST_F(LeasedFileTest, RemovesTheNameOnlyWhileItNamesTheFileHeld) {
  const fs::path judged = make("judged.log", "judged");
  const fs::path young = make("young.log", "young");
  platform::ErrorCode error = 0;
  LeasedFile file = open(judged, {}, error);
  ASSERT_TRUE(file.isOpen()) << error;
  // Another process gives the name to another file. Where the OS lets no
  // one rename a file held so (Windows), the held file is removed itself.
  std::error_code renameError;
  fs::rename(young, judged, renameError);
  const platform::ErrorCode removed = file.remove().code();
  EXPECT_FALSE(file.isOpen());
  if (renameError) {
    EXPECT_EQ(removed, 0U);
    EXPECT_FALSE(fs::exists(judged));
    EXPECT_EQ(read(young), "young");
  } else {
    EXPECT_NE(removed, 0U);
    EXPECT_FALSE(platform::isInUse(removed));
    EXPECT_EQ(read(judged), "young");
  }

  // Unchallenged, the name goes, and with it the file.
  const fs::path plain = make("plain.log", "plain");
  LeasedFile again = open(plain, {}, error);
  ASSERT_TRUE(again.isOpen()) << error;
  EXPECT_TRUE(again.remove().ok());
  EXPECT_FALSE(fs::exists(plain));
}

}  // namespace ovix::core
