/*
 * Checks, against a table of names, which ones isDatedLogOf takes for a dated rotation of
 * httpd_access.log and which ones isCompressionLeftoverOf takes for the temporary name of a
 * compressed copy. It then checks that core::temporaryName produces a leftover name that is
 * recognised and that differs between two calls.
 */
#include <gtest/gtest.h>

#include "compress/dated_logs.h"
#include "core/temporary_name.h"

namespace ovix::compress {

// Only the names the rotation gives a web-server log are compressed, and
// only the temporary names of their copies are taken for what a killed run
// left.
TEST(DatedLogsTest, OnlyTheRotationsNamesAndTheirCopiesTemporaryNamesAreRecognised) {
  // Each row is one name with both expected answers, and no row expects both answers to be true.
  struct Case {
    const wchar_t* name;
    bool dated;
    bool leftover;
  };
  // Each row changes one thing about a matching name: the digit count, a non-digit, the separator,
  // the letter case, a suffix or prefix, the hex tail's case or length, the .gz, the date or the
  // leading dot.
  const Case cases[] = {
      {L"httpd_access_20261211.log", true, false},
      {L"httpd_access_00000000.log", true, false},
      {L"httpd_access.log", false, false},
      {L"httpd_access_2026121.log", false, false},
      {L"httpd_access_202612111.log", false, false},
      {L"httpd_access_2026121x.log", false, false},
      {L"httpd_access-20261211.log", false, false},
      {L"HTTPD_ACCESS_20261211.LOG", false, false},
      {L"httpd_access_20261211.log.gz", false, false},
      {L"httpd_access_20261211.log.1", false, false},
      {L"xhttpd_access_20261211.log", false, false},
      {L"httpd_error_20261211.log", false, false},
      {L".httpd_access_20261211.log.gz.cleanlogs-0123456789abcdef", false, true},
      {L".httpd_access_20261211.log.gz.cleanlogs-0123456789abcdeF", false, false},
      {L".httpd_access_20261211.log.gz.cleanlogs-0123456789abcde", false, false},
      {L".httpd_access_20261211.log.cleanlogs-0123456789abcdef", false, false},
      {L".httpd_access.log.cleanlogs-0123456789abcdef", false, false},
      {L"httpd_access_20261211.log.gz.cleanlogs-0123456789abcdef", false, false},
  };
  for (const Case& c : cases) {
    // Streaming the name tells which row failed.
    EXPECT_EQ(isDatedLogOf(c.name, L"httpd_access.log"), c.dated) << c.name;
    EXPECT_EQ(isCompressionLeftoverOf(c.name, L"httpd_access.log"), c.leftover) << c.name;
  }
  const std::wstring made = core::temporaryName(L"httpd_access_20261211.log.gz");
  EXPECT_TRUE(isCompressionLeftoverOf(made, L"httpd_access.log")) << made;
  // Two calls on the same name must differ, so a rerun does not collide with a copy left by an
  // earlier run.
  EXPECT_NE(made, core::temporaryName(L"httpd_access_20261211.log.gz"));
}

}  // namespace ovix::compress
