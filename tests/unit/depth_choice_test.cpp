#include <cstddef>

#include <gtest/gtest.h>

#include "sweep/DepthChoice.h"

// A probe tries one entry at a time, then the full depth, on equal work:
// the full depth is kept only when it went clearly faster.
TEST(DepthChoiceTest, TheFullDepthIsKeptOnlyWhenClearlyFaster) {
  struct Case {
    const char* disk;
    double oneAtATime;  // seconds for the same work
    double full;
    std::size_t depth;
  };
  const Case cases[] = {
      {"makes each removal wait", 0.120, 0.010, 16},
      {"a third faster", 0.133, 0.100, 16},
      {"a tenth faster", 0.110, 0.100, 1},
      {"a fifth faster", 0.120, 0.100, 1},
      {"fast", 0.004, 0.006, 1},
  };
  for (const Case& c : cases) {
    DepthChoice choice(16);
    ASSERT_TRUE(choice.probing()) << c.disk;
    EXPECT_EQ(choice.depth(), 1U) << c.disk;
    choice.probed(1000, c.oneAtATime);
    ASSERT_TRUE(choice.probing()) << c.disk;
    EXPECT_EQ(choice.depth(), 16U) << c.disk;
    choice.probed(1000, c.full);
    EXPECT_FALSE(choice.probing()) << c.disk;
    EXPECT_EQ(choice.depth(), c.depth) << c.disk;
  }
}

// A disk's pace changes with its load: every few batches another probe,
// whose finding replaces the last one; a depth of 1 needs none.
TEST(DepthChoiceTest, ProbesAgainEveryFewBatches) {
  DepthChoice choice(16);
  choice.probed(1000, 0.1);
  choice.probed(1000, 0.01);
  ASSERT_EQ(choice.depth(), 16U);
  int batches = 0;
  while (!choice.probing() && batches < 100) {
    choice.batchDone();
    ++batches;
  }
  EXPECT_GT(batches, 2);
  EXPECT_LT(batches, 100);
  // A batch that ends while the probe goes on does not end the probe.
  choice.batchDone();
  EXPECT_TRUE(choice.probing());
  choice.probed(1000, 0.01);
  choice.probed(1000, 0.02);
  EXPECT_EQ(choice.depth(), 1U);

  DepthChoice single(1);
  EXPECT_FALSE(single.probing());
  EXPECT_EQ(single.depth(), 1U);
}
