#include "sweep/depth_choice.h"

#include <algorithm>

namespace ovix::sweep {

void DepthChoice::add(std::int64_t wall, std::int64_t blocked) noexcept {
  if (!timing_) return;
  // What counts is the share of the time blocked, not how many removals
  // were: a journal that makes a few removals wait long, for its commits
  // to reach the device, holds the sweep up as much as a device that makes
  // every removal wait a little, and many in flight hide both (measured on
  // ext4 without discard: 64 in flight 15-20 % faster there).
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
  if (static_cast<double>(blocked_) >= threshold * static_cast<double>(wall_) && wall_ > 0) {
    depth_ = kDeep;
    timing_ = false;
  }
  samples_ = 0;
  wall_ = 0;
  blocked_ = 0;
}

}  // namespace ovix::sweep
