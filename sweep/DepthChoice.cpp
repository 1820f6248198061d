#include "sweep/DepthChoice.h"

#include <algorithm>

void DepthChoice::add(std::int64_t wall, std::int64_t blocked) noexcept {
  if (!timing_) return;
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
  if (wall_ > 0 && static_cast<double>(blocked_) >= threshold * static_cast<double>(wall_)) {
    depth_ = kDeep;
    timing_ = false;
  }
  samples_ = 0;
  wall_ = 0;
  blocked_ = 0;
}
