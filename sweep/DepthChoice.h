// How many entries the sweep has in flight when it is not told: chosen
// from how much of its time one entry at a time spends waiting.
#pragma once

#include <cstddef>

// More entries in flight pay only where each waits on the disk (one that
// makes every removal wait, as a disk mounted with `discard` does, or a
// cold cache): there many at once go many times as fast, for the same CPU
// time. Where the disk is fast, one entry at a time keeps a processor busy,
// and more only wait for one another (the directory takes one removal at
// a time) while the processors hand its data back and forth, which costs
// CPU time and gains nothing. So the sweep now and then takes entries one
// at a time for a moment (a probe) and measures the share of that time
// the processor worked: below half, the next batches go at the full
// depth, else one at a time.
class DepthChoice {
 public:
  // `waiting`: the depth for a disk that makes entries wait.
  explicit DepthChoice(std::size_t waiting) : waiting_(waiting < 1 ? 1 : waiting) {}

  // Whether entries are to be taken one at a time and measured now.
  [[nodiscard]] bool probing() const noexcept { return probing_; }

  // The depth for the rest of the batch.
  [[nodiscard]] std::size_t depth() const noexcept { return probing_ ? 1 : depth_; }

  // Some entries, one at a time, took `seconds` and `cpuSeconds` of the
  // process's processor time. Ends the probe once it has seen enough.
  void probed(double seconds, double cpuSeconds);

  // A batch is done: after a number of them, the next probe is due.
  void batchDone();

 private:
  // How long a probe lasts: long enough that the processor time can be
  // told (Windows counts it in steps of 15.6 ms).
  static constexpr double kProbeSeconds = 0.05;
  // Below this share of its time working, a probe found the disk waited on.
  static constexpr double kWorking = 0.5;
  // Batches between two probes: a disk's pace changes with its load.
  static constexpr unsigned kBatchesBetweenProbes = 8;

  std::size_t waiting_;
  std::size_t depth_ = 1;
  bool probing_ = true;
  double seconds_ = 0;     // of the probe so far
  double cpuSeconds_ = 0;  // of the probe so far
  unsigned batches_ = 0;   // since the last probe
};
