#include <gtest/gtest.h>

#include "clean/RunStatus.h"
#include "rotate/Reopen.h"

TEST(PidFileTest, HoldsOnePositiveDecimalProcessIdAndNothingElse) {
  struct Case {
    const char* text;
    long pid;
  };
  const Case cases[] = {
      {"1234\n", 1234},
      {"1234", 1234},
      {" \t1234\r\n", 1234},
      {"1\n\n", 1},
      {"2147483647", 2147483647},
      // Anything else names no process: 0 and negative ids would signal a
      // whole process group, or every process.
      {"", 0},
      {"\n", 0},
      {"0\n", 0},
      {"-1\n", 0},
      {"-1234", 0},
      {"+1234", 0},
      {"01234", 0},
      {"12 34\n", 0},
      {"12\n34\n", 0},
      {"1234x", 0},
      {"abc", 0},
      {"0x10", 0},
      {"12.5", 0},
      {"2147483648", 0},
      {"99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processIdIn(c.text), c.pid) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_EQ(processIdIn(std::string_view("12\0", 3)), 0);
}

TEST(RunStatusTest, AReportShowsAFailureByItsOwnLinesOnly) {
  const std::string start =
      "today is (1) - 1/1/2026 0:0:0\nlimit date is [7] days = (0) - 1/1/2026 0:0:0\n";
  const std::string clean = "clean ../log/*.log* : delete following files \n";
  struct Case {
    std::string report;
    bool failed;
  };
  const Case cases[] = {
      {"", false},
      {start + clean + "a.log[1] - 1/1/2026 0:0:0\nDelete [1] files\n", false},
      {start + "Rename [/a] to [/b]\nSignal [HUP] to [12] from [/run/x.pid]\n" + clean +
           "Delete [0] files\n",
       false},
      {start + "Not checked [/b] (error 95: Operation not supported)\n" + clean, false},
      {start + clean + "a.log[1] - 1/1/2026 0:0:0\nDelete : ../log/a.log failed (21)\n", true},
      {start + "Failed to rename [/a] to [/b]\n" + clean, true},
      {start + "Rename [/a] to [/b]\nFailed to create file [/a]\n" + clean, true},
      {start + "Rename [/a] to [/b]\nFailed to change date\n" + clean, true},
      {start + "Failed to signal [HUP] from [/run/x.pid] (no single process id in it)\n" + clean,
       true},
      {start + "Still open for writing [/b]\n" + clean, true},
      {start + clean + "Delete [0] files\nCompress [/a_20261211.log] to [/a_20261211.log.gz]\n",
       false},
      {start + clean + "Delete [0] files\nFailed to compress [/a_20261211.log] (28)\n", true},
      // Entries named like failure lines are listed, not failed.
      {start + clean +
           "Failed to rename [x].log[1] - 1/1/2026 0:0:0\n"
           "Still open for writing [x].log[1] - 1/1/2026 0:0:0\n"
           "Delete : ../log/x failed (2).log[1] - 1/1/2026 0:0:0\n"
           "Failed to compress [x] (2).log[1] - 1/1/2026 0:0:0\nDelete [4] files\n",
       false},
      {start + clean + "clean x.log[1] - 1/1/2026 0:0:0\nDelete [1] files\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reportsFailure(c.report), c.failed) << c.report;
  }
}
