// How many entries the sweep has in flight when it is not told: many where
// a removal waits on the storage device, one where the processor does the
// work of a removal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace ovix::sweep {

class DepthChoice {
 public:
  // Entries in flight where removals wait on the device.
  static constexpr std::size_t kDeep = 64;
  // Removals timed one at a time before the first choice.
  static constexpr std::size_t kFirstSample = 256;
  // After the first choice, one removal in kStride is timed, and the choice
  // changes only when a whole stretch of kStretch timed removals says so
  // strongly.
  static constexpr std::size_t kStride = 64;
  static constexpr std::size_t kStretch = 256;
  // The share of the timed removals' time that they were blocked (neither
  // running nor ready to run), from which the device is taken to be what
  // removals wait on; and the share from which a stretch overturns a
  // choice of one at a time.
  static constexpr double kWaitShare = 0.5;
  static constexpr double kStrongWaitShare = 0.75;

  // `wait`: what the directory's file system is known to make removals
  // wait on. The device (a `discard` mount, a network file system): kDeep
  // for the whole run; the processor alone (a file system in memory): one
  // at a time for the whole run. `canTime`: the thread's times can be read
  // (platform::readThreadTimes); where they cannot, nothing can be learnt
  // from removals, and the choice is kDeep where the file system says
  // nothing.
  DepthChoice(platform::RemovalWait wait, bool canTime) noexcept
      : depth_(wait == platform::RemovalWait::Device ||
                       (wait == platform::RemovalWait::Unknown && !canTime)
                   ? kDeep
                   : 1),
        timing_(wait == platform::RemovalWait::Unknown && canTime) {}

  // The entries to have in flight now.
  [[nodiscard]] std::size_t depth() const noexcept { return depth_; }

  // Every how many entries of a batch a removal is to be timed, 0 for
  // none. Removals are timed only while they go one at a time: with more
  // in flight, waiting for one another on the directory looks like waiting
  // on the device.
  [[nodiscard]] std::size_t stride() const noexcept {
    if (!timing_) return 0;
    return decided_ ? kStride : 1;
  }

  // Whether the first choice is still to be made.
  [[nodiscard]] bool sampling() const noexcept { return timing_ && !decided_; }

  // One removal, made one at a time, took `wall` nanoseconds, `blocked` of
  // them blocked.
  void add(std::int64_t wall, std::int64_t blocked) noexcept;

 private:
  // Ends a run of timed removals: the depth follows the share of their time
  // they were blocked.
  void judge(double threshold) noexcept;

  std::size_t depth_;
  bool timing_;
  bool decided_ = false;
  std::size_t samples_ = 0;
  std::int64_t wall_ = 0;
  std::int64_t blocked_ = 0;
};

}  // namespace ovix::sweep
