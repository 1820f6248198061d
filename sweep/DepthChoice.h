// How many entries the sweep has in flight when it is not told: chosen
// by trying both ways on the entries at hand.
#pragma once

#include <cstddef>

// More entries in flight pay where each waits on the disk (one that makes
// every removal wait, as a disk mounted with `discard` does, or a cold
// cache): there many at once go many times as fast. Where the disk is
// fast, one entry at a time keeps a processor busy, and more only wait for
// one another (the directory takes one removal at a time) while the
// processors hand its data back and forth, which costs CPU time and gains
// nothing. So now and then the sweep tries both on a few entries each, one
// after the other (a probe): one entry at a time, then the full depth; the
// full depth is kept when it went clearly faster, else one at a time.
class DepthChoice {
 public:
  // `full`: the depth tried against one at a time.
  explicit DepthChoice(std::size_t full) : full_(full < 1 ? 1 : full) {}

  // Whether the next entries are a probe's.
  [[nodiscard]] bool probing() const noexcept { return tried_ < 2 && full_ > 1; }

  // The depth for the next entries: the depth the probe tries, or the one
  // it chose.
  [[nodiscard]] std::size_t depth() const noexcept {
    if (probing()) return tried_ == 0 ? 1 : full_;
    return depth_;
  }

  // The probe's entries at depth() did `work` (in any unit that grows with
  // what they asked of the system) in `seconds`. After both tries, chooses.
  void probed(double work, double seconds);

  // A batch is done: after a number of them, the next probe is due.
  void batchDone();

 private:
  // Clearly faster: by a quarter, so that the threads' CPU time buys time.
  static constexpr double kFaster = 1.25;
  // Batches between two probes: a disk's pace changes with its load.
  static constexpr unsigned kBatchesBetweenProbes = 8;

  std::size_t full_;
  std::size_t depth_ = 1;
  unsigned tried_ = 0;    // of the probe's two tries
  double oneRate_ = 0;    // work per second one at a time
  unsigned batches_ = 0;  // since the last probe
};
