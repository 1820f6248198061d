/*
 * Tests the status value that platform calls return. A success carries no code, operation or path.
 * A failure keeps the error code, the operation's name and any path, and prints them starting with
 * "operation path: " and ending with " (code)". The table's rows run under SCOPED_TRACE so a
 * failing row names itself, and a real failed directory open must fill the same fields.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/tempdir.h"

namespace ovix::core {

namespace {

TEST(StatusTest, ASuccessHoldsNothingAndAFailureItsCodeOperationAndPath) {
  // Any nonzero code would do; taking the platform's already-exists code keeps the expected number
  // right for this OS.
  const platform::ErrorCode taken = platform::alreadyExistsCode();
  const std::string code = std::to_string(taken);
  struct Case {
    const char* what;
    platform::Status status;
    bool ok;
    const char* operation;
    std::wstring path;
    std::string shown;  // how toString() begins and ends
    std::string end;
  };
  // A code of 0 counts as success even with an operation and path given, and both are dropped;
  // withPath fills only an empty path and never turns a success into a failure.
  const Case cases[] = {
      {"none", platform::Status(), true, "", L"", "ok", ""},
      {"code 0", platform::Status(0, "rename", L"a.log"), true, "", L"", "ok", ""},
      {"a failure", platform::Status(taken, "rename", L"b.log"), false, "rename", L"b.log",
       "rename b.log: ", " (" + code + ")"},
      {"no path", platform::Status(taken, "sweep"), false, "sweep", L"",
       "sweep: ", " (" + code + ")"},
      // A stage's failure gets its path from the caller that knows the file.
      {"a path added", platform::Status(taken, "read").withPath(L"c.log"), false, "read", L"c.log",
       "read c.log: ", " (" + code + ")"},
      {"its own path kept", platform::Status(taken, "rename", L"b.log").withPath(L"c.log"), false,
       "rename", L"b.log", "rename b.log: ", " (" + code + ")"},
      {"success stays success", platform::Status().withPath(L"c.log"), true, "", L"", "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status.ok(), c.ok);
    EXPECT_EQ(c.status.code(), c.ok ? 0U : taken);
    EXPECT_EQ(std::string(c.status.operation()), c.operation);
    EXPECT_EQ(c.status.path(), c.path);
    const std::string shown = c.status.toString();
    // Only the start and the end are pinned, so whatever toString puts between ": " and " (" is
    // left free.
    EXPECT_TRUE(shown.starts_with(c.shown)) << shown;
    EXPECT_TRUE(shown.ends_with(c.end)) << shown;
  }
}

// A failed call says what failed where, with the OS's code.
TEST(StatusTest, AFailedOpenNamesItsOperationAndPath) {
  const support::TempDir dir;
  const std::wstring missing = ovix::core::WString::from((dir / "missing").string());
  // The temporary directory is new, so "missing" cannot exist and the open must fail with the
  // no-such-file code and the full path it was given.
  const auto [directory, status] = platform::Directory::open(missing);
  EXPECT_FALSE(directory.isOpen());
  EXPECT_EQ(status.code(), platform::noSuchFileCode());
  EXPECT_EQ(std::string(status.operation()), "open");
  EXPECT_EQ(status.path(), missing);
}

}  // namespace

}  // namespace ovix::core
