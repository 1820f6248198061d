#include <gtest/gtest.h>

#include "rotate/reopen.h"

namespace ovix::rotate {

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

}  // namespace ovix::rotate
