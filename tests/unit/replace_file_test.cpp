/*
 * Checks platform::replaceFile, which puts the given bytes at a path in place of whatever file is
 * there. The exact bytes are written, including CR and NUL, and an empty text gives an empty file.
 * Other files in the directory are untouched, and no extra name is left behind. Where the target
 * is a directory or its parent does not exist, the call fails, and the first case names the
 * failing operation.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/tempdir.h"

namespace ovix::platform {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and NUL bytes as they are, so the comparison is byte for byte.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace

TEST(ReplaceFileTest, PutsExactlyTheBytesInPlaceOfWhatIsThereAndLeavesNothingElse) {
  const support::TempDir dir;
  const fs::path file = dir / "app.prom";
  const std::string first = "a 1\nb 2\n";
  // The explicit length of 9 keeps the embedded NUL, which a plain literal would cut off.
  const std::string second = std::string("c 3\r\nd\0e\n", 9);
  ASSERT_TRUE(platform::replaceFile(file.wstring(), first).ok());
  EXPECT_EQ(contentsOf(file), first);
  { std::ofstream(dir / "other.prom") << "kept"; }
  ASSERT_TRUE(platform::replaceFile(file.wstring(), second).ok());
  EXPECT_EQ(contentsOf(file), second);
  ASSERT_TRUE(platform::replaceFile(file.wstring(), "").ok());
  EXPECT_EQ(contentsOf(file), "");
  // Only the two expected names remain, so each replacement left no other file behind.
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"app.prom", "other.prom"}));
  EXPECT_EQ(contentsOf(dir / "other.prom"), "kept");
}

TEST(ReplaceFileTest, FailsWithoutTouchingWhatItCannotReplace) {
  const support::TempDir dir;
  fs::create_directory(dir / "app.prom");
  std::ofstream(dir / "app.prom" / "inside") << "x";
  // Replacing a directory fails at the rename step, and the file inside the directory is
  // unchanged.
  EXPECT_EQ(platform::replaceFile((dir / "app.prom").wstring(), "a 1\n").operation(),
            std::string("rename"));
  EXPECT_EQ(contentsOf(dir / "app.prom" / "inside"), "x");
  // A missing parent directory also fails, and the names check below shows that nothing was
  // created in `dir`.
  EXPECT_FALSE(platform::replaceFile((dir / "missing" / "app.prom").wstring(), "a 1\n").ok());
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"app.prom"});
}

}  // namespace ovix::platform
