// Which of the log directory's entries the disk budget deletes: the oldest
// ones, by last write and then by name, that together free the bytes asked
// for, found in a few passes over the directory with memory that does not
// grow with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/filetime.h"

namespace ovix::sweep {

// Where an entry stands in the order the budget deletes in: oldest last
// write first, and of entries written at the same tick, the name first
// that sorts first (as wide characters).
struct BudgetKey {
  std::uint64_t ticks = 0;
  std::wstring name;

  [[nodiscard]] static std::uint64_t ticksOf(platform::FILETIME time) noexcept {
    return (static_cast<std::uint64_t>(time.high) << 32) | time.low;
  }
  bool operator==(const BudgetKey&) const = default;
  bool operator<(const BudgetKey& other) const {
    return ticks != other.ticks ? ticks < other.ticks : name < other.name;
  }
};

// Works out, from passes over the entries the budget may delete, the
// latest key up to which deleting every such entry frees `need` bytes.
//
// A pass offers every candidate not yet behind the cursor (see the
// constructor), in any order; endPass() then says whether the plan is
// made. The first pass keeps the kHeld oldest candidates, which in a
// common log directory already free enough. Where they do not, each
// further pass counts the candidates' bytes by last write in kBuckets
// spans of the ticks still in question and goes on in the span where the
// bytes reach `need`, until the candidates of the span fit in kHeld or the
// span is a single tick. Memory stays at kBuckets counters and kHeld
// names, however many entries there are.
class BudgetPlan {
 public:
  static constexpr std::size_t kBuckets = 4096;
  static constexpr std::size_t kHeld = 4096;

  // A plan that frees `need` bytes (more than 0) from the candidates after
  // `cursor` (none: from the oldest).
  BudgetPlan(std::uint64_t need, std::optional<BudgetKey> cursor);

  // Whether the entry at `key` is one a pass offers: it lies after the
  // cursor.
  [[nodiscard]] bool offered(const BudgetKey& key) const { return !cursor_ || *cursor_ < key; }

  // Starts a pass.
  void beginPass();
  // Offers a candidate after the cursor whose blocks take `allocated`
  // bytes.
  void offer(const BudgetKey& key, std::uint64_t allocated);
  // Ends the pass; true when the plan is made, false when another pass is
  // needed.
  bool endPass();

  // Once the plan is made: whether it deletes the candidate at `key`
  // (offered(), and every candidate or none after the last key).
  [[nodiscard]] bool deletes(const BudgetKey& key) const {
    return offered(key) && (everything_ || (last_ && !(*last_ < key)));
  }
  // Whether the plan deletes every candidate offered: they free no more
  // than `need` (or there are none).
  [[nodiscard]] bool everything() const noexcept { return everything_; }
  // The last key the plan deletes, where it does not delete everything:
  // the cursor of a plan after it.
  [[nodiscard]] const std::optional<BudgetKey>& last() const noexcept { return last_; }
  // The bytes the plan frees as the passes counted them: at least `need`,
  // unless the candidates hold less (then every one of them is deleted) or
  // more than kHeld of them share one tick (then the plan deletes the
  // kHeld of that tick first by name, and a plan after it takes the rest).
  [[nodiscard]] std::uint64_t planned() const noexcept { return planned_; }
  // How many passes were made.
  [[nodiscard]] int passes() const noexcept { return passes_; }

 private:
  struct Held {
    BudgetKey key;
    std::uint64_t allocated;
    bool operator<(const Held& other) const { return key < other.key; }
  };

  // Makes the plan from the held candidates, of which the bytes before
  // them, `before`, are deleted anyway.
  void decideFromHeld(std::uint64_t before);
  // Goes on in the bucket where the bytes reach need_.
  void narrow();
  // Starts over from the first pass: the entries changed between passes.
  void restart() noexcept { ranged_ = false; }

  std::uint64_t need_;
  std::optional<BudgetKey> cursor_;
  // The ticks still in question, [lo_, hi_], known after the first pass.
  bool ranged_ = false;
  std::uint64_t lo_ = 0;
  std::uint64_t hi_ = 0;
  std::uint64_t width_ = 1;  // of one bucket
  // This pass's counts.
  std::uint64_t below_ = 0;  // bytes of candidates before lo_
  std::uint64_t inRange_ = 0;
  std::uint64_t inRangeBytes_ = 0;
  std::uint64_t min_ = 0;
  std::uint64_t max_ = 0;
  std::vector<std::uint64_t> buckets_;
  std::vector<Held> held_;  // a heap, the latest key on top
  // The plan.
  bool everything_ = false;
  std::optional<BudgetKey> last_;
  std::uint64_t planned_ = 0;
  int passes_ = 0;
};

}  // namespace ovix::sweep
