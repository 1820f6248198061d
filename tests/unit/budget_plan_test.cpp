#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sweep/budget_plan.h"

namespace ovix::sweep {

namespace {

struct Entry {
  BudgetKey key;
  std::uint64_t allocated;
  bool failsToGo = false;  // its removal fails: it stays and frees nothing
};

// What the budget does with a directory of `entries`: plans after plan,
// each from passes that offer every entry after its cursor (in the order
// the vector holds them, which is no order of theirs), deleting what the
// plan deletes, until `need` bytes are freed or a plan takes everything.
// Returns the keys deleted (tried) and counts the passes.
struct Outcome {
  std::vector<BudgetKey> tried;
  std::uint64_t freed = 0;
  int passes = 0;
};
Outcome runBudget(std::vector<Entry> entries, std::uint64_t need) {
  Outcome outcome;
  std::optional<BudgetKey> cursor;
  while (outcome.freed < need) {
    BudgetPlan plan(need - outcome.freed, cursor);
    do {
      plan.beginPass();
      for (const Entry& e : entries) {
        if (plan.offered(e.key)) plan.offer(e.key, e.allocated);
      }
    } while (!plan.endPass());
    outcome.passes += plan.passes() + 1;  // and the pass that deletes
    std::vector<Entry> kept;
    for (Entry& e : entries) {
      if (!plan.deletes(e.key)) {
        kept.push_back(std::move(e));
        continue;
      }
      outcome.tried.push_back(e.key);
      if (e.failsToGo) {
        kept.push_back(std::move(e));
      } else {
        outcome.freed += e.allocated;
      }
    }
    entries = std::move(kept);
    if (plan.everything()) break;
    cursor = plan.last();
  }
  std::sort(outcome.tried.begin(), outcome.tried.end());
  return outcome;
}

// The oldest entries, by key, that free `need` bytes, failures passed over.
std::vector<BudgetKey> oldestFreeing(std::vector<Entry> entries, std::uint64_t need) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<BudgetKey> tried;
  std::uint64_t freed = 0;
  for (const Entry& e : entries) {
    if (freed >= need) break;
    tried.push_back(e.key);
    if (!e.failsToGo) freed += e.allocated;
  }
  return tried;
}

std::wstring nameOf(std::size_t i) {
  return L"log" + std::to_wstring(i * 7919 % 100'003) + L".log";
}

}  // namespace

// Directories of every shape that takes the plan down another road: few
// entries, many small ones (the oldest held ones do not free enough), many
// at one tick (more than are held at once), ticks at the ends of the
// range, removals that fail, and needs that cannot be met.
TEST(BudgetPlanTest, DeletesExactlyTheOldestThatFreeTheNeed) {
  struct Case {
    const char* what;
    std::size_t count;
    std::uint64_t (*ticks)(std::size_t i, std::mt19937_64& random);
    std::uint64_t (*size)(std::size_t i, std::mt19937_64& random);
    std::uint64_t need;
    int failEvery;  // every n-th entry's removal fails; 0 for none
    int mostPasses;
  };
  const auto spread = [](std::size_t, std::mt19937_64& r) {
    return 1'000'000 + r() % 1'000'000'000;
  };
  const auto small = [](std::size_t, std::mt19937_64& r) { return 4096 * (1 + r() % 3); };
  const Case cases[] = {
      {"few, the need met by some", 50, spread, small, 40'000, 0, 2},
      {"few, the need beyond them all", 50, spread, small, 1ULL << 40, 0, 2},
      {"many, the oldest held too few", 30'000, spread, small, 60'000'000, 0, 6},
      {"many, a need of one byte", 30'000, spread, small, 1, 0, 2},
      {"many at one tick", 10'000, [](std::size_t, std::mt19937_64&) { return std::uint64_t{7}; },
       small, 30'000'000, 0, 12},
      {"many in two ticks far apart", 12'000,
       [](std::size_t i, std::mt19937_64&) { return i % 2 == 0 ? std::uint64_t{0} : UINT64_MAX; },
       small, 40'000'000, 0, 12},
      {"removals that fail", 9'000, spread, small, 20'000'000, 5, 12},
      {"removals that fail, the need beyond them all", 300, spread, small, 1ULL << 40, 3, 2},
      {"empty files among them", 9'000, spread,
       [](std::size_t i, std::mt19937_64&) { return i % 3 == 0 ? std::uint64_t{0} : 4096; },
       10'000'000, 0, 6},
  };
  for (const Case& c : cases) {
    std::mt19937_64 random(12345);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < c.count; ++i) {
      entries.push_back({{c.ticks(i, random), nameOf(i)},
                         c.size(i, random),
                         c.failEvery != 0 && i % static_cast<std::size_t>(c.failEvery) == 0});
    }
    const Outcome outcome = runBudget(entries, c.need);
    std::vector<BudgetKey> expected = oldestFreeing(entries, c.need);
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(outcome.tried == expected)
        << c.what << ": " << outcome.tried.size() << " tried, " << expected.size() << " expected";
    EXPECT_LE(outcome.passes, c.mostPasses) << c.what;
  }
}

TEST(BudgetPlanTest, NoCandidateMakesAnEmptyPlanInOnePass) {
  BudgetPlan plan(100, std::nullopt);
  plan.beginPass();
  EXPECT_TRUE(plan.endPass());
  EXPECT_TRUE(plan.everything());
  EXPECT_EQ(plan.planned(), 0U);
  EXPECT_EQ(plan.passes(), 1);
}

}  // namespace ovix::sweep
