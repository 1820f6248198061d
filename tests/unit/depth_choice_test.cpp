#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "sweep/DepthChoice.h"

// A probe measures one entry at a time until it has seen enough: where the
// processor mostly waited, the full depth follows, else one at a time.
TEST(DepthChoiceTest, AProbeThatMostlyWaitedChoosesTheFullDepth) {
  struct Reading {
    double seconds;
    double cpuSeconds;
  };
  struct Case {
    const char* disk;
    std::vector<Reading> probe;
    std::size_t depth;
  };
  const Case cases[] = {
      {"fast", {{0.06, 0.05}}, 1},
      {"waited on", {{0.06, 0.01}}, 64},
      {"just under half working", {{0.1, 0.049}}, 64},
      {"half working", {{0.1, 0.05}}, 1},
      // Short readings add up to one probe.
      {"waited on, by pieces", {{0.02, 0.001}, {0.02, 0.001}, {0.02, 0.001}}, 64},
      {"fast, by pieces", {{0.02, 0.02}, {0.02, 0.001}, {0.02, 0.02}}, 1},
  };
  for (const Case& c : cases) {
    DepthChoice choice(64);
    for (const Reading& r : c.probe) {
      ASSERT_TRUE(choice.probing()) << c.disk;
      EXPECT_EQ(choice.depth(), 1U) << c.disk;
      choice.probed(r.seconds, r.cpuSeconds);
    }
    EXPECT_FALSE(choice.probing()) << c.disk;
    EXPECT_EQ(choice.depth(), c.depth) << c.disk;
  }
}

// A disk's pace changes with its load: a batch now and then begins with
// another probe, whose finding replaces the last one.
TEST(DepthChoiceTest, ProbesAgainEveryFewBatches) {
  DepthChoice choice(16);
  choice.probed(0.06, 0.001);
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
  choice.probed(0.06, 0.05);
  EXPECT_EQ(choice.depth(), 1U);
}
