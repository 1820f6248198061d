#include "sweep/budget_plan.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ovix::sweep {

namespace {

// Passes after which the plan is made from what is held, whatever the
// counts say: only a directory that keeps changing under the passes needs
// more than a handful.
constexpr int kMostPasses = 32;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The width of a bucket for the ticks [lo, hi]: no index reaches kBuckets.
std::uint64_t bucketWidth(std::uint64_t lo, std::uint64_t hi) noexcept {
  return (hi - lo) / BudgetPlan::kBuckets + 1;
}

}  // namespace

BudgetPlan::BudgetPlan(std::uint64_t need, std::optional<BudgetKey> cursor)
    : need_(need), cursor_(std::move(cursor)) {
  held_.reserve(kHeld);
}

void BudgetPlan::beginPass() {
  below_ = 0;
  inRange_ = 0;
  inRangeBytes_ = 0;
  min_ = std::numeric_limits<std::uint64_t>::max();
  max_ = 0;
  held_.clear();
  if (ranged_) buckets_.assign(kBuckets, 0);
}

void BudgetPlan::offer(const BudgetKey& key, std::uint64_t allocated) {
  if (ranged_) {
    if (key.ticks < lo_) {
      below_ = saturatingAdd(below_, allocated);
      return;
    }
    if (key.ticks > hi_) return;
    std::uint64_t& bucket = buckets_[static_cast<std::size_t>((key.ticks - lo_) / width_)];
    bucket = saturatingAdd(bucket, allocated);
  }
  ++inRange_;
  inRangeBytes_ = saturatingAdd(inRangeBytes_, allocated);
  min_ = std::min(min_, key.ticks);
  max_ = std::max(max_, key.ticks);
  if (held_.size() == kHeld) {
    if (!(key < held_.front().key)) return;
    std::pop_heap(held_.begin(), held_.end());
    held_.pop_back();
  }
  held_.push_back({key, allocated});
  std::push_heap(held_.begin(), held_.end());
}

bool BudgetPlan::endPass() {
  ++passes_;
  if (!ranged_ && inRange_ == 0) {
    everything_ = true;  // there is nothing to delete
    return true;
  }
  // Entries came or went between the passes so that the span in question
  // holds nothing, or the bytes before it already reach the need.
  if (ranged_ && passes_ < kMostPasses && (inRange_ == 0 || below_ >= need_)) {
    restart();
    return false;
  }
  const std::uint64_t inQuestion = saturatingAdd(below_, inRangeBytes_);
  if (!ranged_ && inQuestion <= need_) {
    everything_ = true;
    planned_ = inQuestion;
    return true;
  }
  std::sort_heap(held_.begin(), held_.end());
  std::uint64_t heldBytes = below_;
  for (const Held& held : held_) heldBytes = saturatingAdd(heldBytes, held.allocated);
  const bool singleTick = ranged_ && lo_ == hi_;
  if (heldBytes >= need_ || inRange_ <= kHeld || singleTick || passes_ >= kMostPasses) {
    decideFromHeld(below_);
    return true;
  }
  if (ranged_ && inQuestion < need_) {
    restart();
    return false;
  }
  narrow();
  return false;
}

void BudgetPlan::decideFromHeld(std::uint64_t before) {
  planned_ = before;
  for (const Held& held : held_) {
    planned_ = saturatingAdd(planned_, held.allocated);
    last_ = held.key;
    if (planned_ >= need_) break;
  }
}

void BudgetPlan::narrow() {
  if (!ranged_) {
    ranged_ = true;
    lo_ = min_;
    hi_ = max_;
  } else {
    std::uint64_t reached = below_;
    std::size_t bucket = 0;
    while (bucket + 1 < kBuckets && saturatingAdd(reached, buckets_[bucket]) < need_) {
      reached += buckets_[bucket++];
    }
    const std::uint64_t start = lo_ + bucket * width_;
    if (hi_ - start > width_ - 1) hi_ = start + (width_ - 1);
    lo_ = start;
  }
  width_ = bucketWidth(lo_, hi_);
}

}  // namespace ovix::sweep
