#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "sweep/depth_choice.h"

namespace ovix::sweep {

namespace {

// Feeds `count` removals of 10 µs, the first `waited` share of them blocked
// for 9 µs, the others for 0.5 µs; and `pauses` removals, among the count,
// held up 50 ms by the journal.
void feed(DepthChoice& choice, std::size_t count, double waited, std::size_t pauses = 0) {
  const auto blocked = static_cast<std::size_t>(waited * static_cast<double>(count));
  for (std::size_t i = 0; i < count; ++i) {
    if (i + pauses >= count) {
      choice.add(50'000'000, 49'990'000);
    } else {
      choice.add(10'000, i < blocked ? 9'000 : 500);
    }
  }
}

}  // namespace

// What is known of the file system decides at once; otherwise removals are
// timed one at a time, every one of them until the first choice and one in
// kStride afterwards. What counts is the share of their time they were
// blocked: a few long pauses of the journal hold the sweep up as a slow
// device does. A choice of one at a time is overturned only by a stretch
// that waits strongly. Many at once is never timed again: the
// threads' waits on one another would look like the device's.
TEST(DepthChoiceTest, TheDepthFollowsWhatRemovalsWaitOn) {
  struct Case {
    const char* what;
    platform::RemovalWait wait;
    bool canTime;
    double firstShare;   // removals that waited 9 of 10 µs, of the first kFirstSample
    std::size_t pauses;  // journal pauses among them
    double laterShare;   // removals that waited, of the stretch after them
    std::size_t first;   // the depth after the first sample
    std::size_t later;   // the depth after the stretch
  };
  constexpr std::size_t kDeep = DepthChoice::kDeep;
  constexpr auto kDevice = platform::RemovalWait::Device;
  constexpr auto kProcessor = platform::RemovalWait::Processor;
  constexpr auto kUnknown = platform::RemovalWait::Unknown;
  const Case cases[] = {
      {"discard mount", kDevice, true, 0.0, 0, 0.0, kDeep, kDeep},
      {"memory file system", kProcessor, true, 0.9, 0, 0.9, 1, 1},
      {"memory file system, no thread times", kProcessor, false, 0.9, 0, 0.9, 1, 1},
      {"no thread times", kUnknown, false, 0.0, 0, 0.0, kDeep, kDeep},
      {"removals run on the processor", kUnknown, true, 0.1, 0, 0.1, 1, 1},
      {"a few long pauses of the journal", kUnknown, true, 0.0, 8, 0.0, kDeep, kDeep},
      {"removals wait on the device", kUnknown, true, 0.6, 0, 0.0, kDeep, kDeep},
      {"a noisy stretch stays", kUnknown, true, 0.1, 0, 0.7, 1, 1},
      {"a strong stretch turns it", kUnknown, true, 0.1, 0, 0.9, 1, kDeep},
  };
  for (const Case& c : cases) {
    DepthChoice choice(c.wait, c.canTime);
    const bool timed = c.wait == kUnknown && c.canTime;
    const std::size_t start = timed || c.wait == kProcessor ? 1U : kDeep;
    EXPECT_EQ(choice.depth(), start) << c.what;
    EXPECT_EQ(choice.stride(), timed ? 1U : 0U) << c.what;
    EXPECT_EQ(choice.sampling(), timed) << c.what;
    feed(choice, DepthChoice::kFirstSample - 1, c.firstShare, c.pauses);
    EXPECT_EQ(choice.depth(), start) << c.what << ": chosen early";
    feed(choice, 1, c.firstShare);
    EXPECT_EQ(choice.depth(), c.first) << c.what;
    EXPECT_FALSE(choice.sampling()) << c.what;
    EXPECT_EQ(choice.stride(), timed && c.first == 1 ? DepthChoice::kStride : 0U) << c.what;
    feed(choice, DepthChoice::kStretch, c.laterShare);
    EXPECT_EQ(choice.depth(), c.later) << c.what;
  }
}

}  // namespace ovix::sweep
