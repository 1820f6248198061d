#include "sweep/DepthChoice.h"

#include <algorithm>

void DepthChoice::add(std::int64_t wall, std::int64_t blocked) noexcept {
  if (!timing_) return;
  // A device that makes removals wait makes nearly every one of them wait;
  // a pause of the journal or of the writeback holds up a few, for long.
  // Counting the removals that were blocked half their time or more tells
  // the two apart, where the blocked share of all their time would not.
  if (blocked * 2 >= wall) ++waited_;
  wall_ += std::max<std::int64_t>(wall, 0);
  blocked_ += std::clamp<std::int64_t>(blocked, 0, std::max<std::int64_t>(wall, 0));
  ++samples_;
  if (!decided_ && samples_ == kFirstSample) {
    judge(kWaitShare);
    decided_ = true;
  } else if (decided_ && samples_ == kStretch) {
    judge(kStrongWaitShare);
  }
}

void DepthChoice::judge(double threshold) noexcept {
  if (static_cast<double>(waited_) >= threshold * static_cast<double>(samples_)) {
    depth_ = kDeep;
    timing_ = false;
  }
  samples_ = 0;
  waited_ = 0;
  wall_ = 0;
  blocked_ = 0;
}
