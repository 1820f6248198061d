#include "sweep/disk_budget.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/report_line.h"
#include "platform/files.h"
#include "sweep/budget_plan.h"
#include "sweep/removal.h"

namespace ovix::sweep {

using ovix::core::String;
using ovix::core::WString;

std::uint64_t FreeSpaceFloor::on(std::uint64_t size) const noexcept {
  if (percent == 0) return bytes;
  // size * percent / 100 rounded up, without the product's overflow.
  const std::uint64_t whole = size / 100 * percent;
  const std::uint64_t rest = size % 100 * percent;
  return whole + rest / 100 + (rest % 100 != 0 ? 1 : 0);
}

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The name of `path` after its last separator.
std::wstring_view nameOf(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"/\\");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// Whether `a` and `b` are the same name without regard to ASCII case.
bool sameNameInAnyCase(std::wstring_view a, std::wstring_view b) {
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

// The entries the budget may delete, each listing of them read afresh.
class Candidates {
 public:
  Candidates(const platform::Directory& directory, const std::wstring& wildcard,
             std::span<const WString> liveLogs, platform::FILETIME ageLimit)
      : directory_(directory), wildcard_(wildcard), liveLogs_(liveLogs), ageLimit_(ageLimit) {}

  // Lists the log directory and calls `visit` (the search and the entry,
  // its status, blocks and names read as it is listed) for each entry the
  // budget may delete.
  template <typename Visit>
  void walk(Visit visit) const {
    platform::FoundEntry entry;
    platform::DirectorySearch search =
        platform::DirectorySearch::open(directory_, wildcard_, entry);
    if (!search.isOpen()) return;
    do {
      if (entry.links == 0 && !search.measure(entry)) continue;
      if (may(entry)) visit(search, entry);
    } while (search.next(entry));
  }

 private:
  [[nodiscard]] bool may(const platform::FoundEntry& entry) const {
    if (entry.kind != platform::EntryKind::RegularFile || entry.links != 1) return false;
    if (platform::compareFileTime(entry.lastWrite, ageLimit_) < 0) return false;
    return std::none_of(liveLogs_.begin(), liveLogs_.end(), [&entry](const WString& log) {
      return sameNameInAnyCase(entry.name, nameOf(log));
    });
  }

  const platform::Directory& directory_;
  const std::wstring& wildcard_;
  std::span<const WString> liveLogs_;
  platform::FILETIME ageLimit_;
};

BudgetKey keyOf(const platform::FoundEntry& entry) {
  return {BudgetKey::ticksOf(entry.lastWrite), entry.name};
}

}  // namespace

BudgetOutcome keepFreeSpace(const FreeSpaceFloor& floor, const core::LogDirectory& logs,
                            const std::wstring& wildcard, std::span<const WString> liveLogs,
                            platform::FILETIME ageLimit, std::uint64_t sweptInDryRun,
                            String& report, bool dryRun) {
  BudgetOutcome outcome;
  const platform::Directory& directory = logs.held;
  platform::DiskSpace space;
  if (const platform::Status read = directory.space(space); !read.ok()) {
    report << "Failed to keep free [" << floor.amount << "] (" << read.code() << ")\n";
    outcome.failures.emplace_back(read.code(), "keep free", logs.path);
    outcome.floorMet = false;
    return outcome;
  }
  const std::uint64_t floorBytes = floor.on(space.size);
  const std::uint64_t available = saturatingAdd(space.available, dryRun ? sweptInDryRun : 0);
  if (available >= floorBytes) return outcome;
  outcome.ran = true;
  report << "keep free [" << floor.amount << "] = [" << std::to_string(floorBytes) << "] bytes, ["
         << std::to_string(available) << "] free : delete following files\n";

  const Candidates candidates(directory, wildcard, liveLogs, ageLimit);
  const String shownLogDir = core::shownPath(String::from(logs.path));
  String name;
  std::optional<BudgetKey> cursor;
  bool exhausted = false;
  // Deletes the oldest candidates after the cursor until their blocks make
  // up `need` bytes, plan after plan: one does it, unless removals fail
  // (the next takes the entries after it) or more entries than it holds
  // share one last write. Returns the bytes freed.
  const auto deleteOldest = [&](std::uint64_t need) {
    std::uint64_t freed = 0;
    while (freed < need && !exhausted) {
      BudgetPlan plan(need - freed, cursor);
      do {
        plan.beginPass();
        candidates.walk(
            [&plan](const platform::DirectorySearch&, const platform::FoundEntry& entry) {
              BudgetKey key = keyOf(entry);
              if (plan.offered(key)) plan.offer(key, entry.allocated);
            });
      } while (!plan.endPass());
      int tried = 0;
      candidates.walk(
          [&](const platform::DirectorySearch& search, const platform::FoundEntry& entry) {
            if (!plan.deletes(keyOf(entry))) return;
            ++tried;
            const platform::ErrorCode removal = search.remove(entry, dryRun).code();
            appendRemovalLines(report, entry, removal, shownLogDir, name);
            if (removal != 0) {
              outcome.failures.emplace_back(removal, "remove", entry.name);
            } else {
              ++outcome.deleted;
              freed = saturatingAdd(freed, entry.allocated);
              outcome.freed = saturatingAdd(outcome.freed, entry.allocated);
            }
          });
      outcome.tried += tried;
      exhausted = plan.everything() || tried == 0;
      cursor = plan.last();
    }
    return freed;
  };

  std::uint64_t need = floorBytes - available;
  std::uint64_t freed = deleteOldest(need);
  std::uint64_t freeAfter = saturatingAdd(available, freed);
  if (!dryRun && directory.space(space).ok()) {
    // A file system full to the last block that a writer may use does not
    // tell how far a privileged writer went into the blocks kept back: what
    // is then still missing is made up once more.
    const bool startedFull = available == 0;
    freeAfter = space.available;
    if (startedFull && freeAfter < floorBytes && !exhausted) {
      need = floorBytes - freeAfter;
      freed = deleteOldest(need);
      freeAfter = saturatingAdd(freeAfter, freed);
      if (directory.space(space).ok()) freeAfter = space.available;
    }
  }
  // The plan counts blocks as freed that some file systems show free only
  // later (copy-on-write, shared extents): the floor counts as met when
  // either says so.
  outcome.floorMet = freed >= need || freeAfter >= floorBytes;
  report << "Keep free: deleted [" << outcome.deleted << "] files, [" << std::to_string(freeAfter)
         << "] free\n";
  if (!outcome.floorMet) {
    report << "Failed to keep [" << std::to_string(floorBytes) << "] bytes free: ["
           << std::to_string(freeAfter) << "] free, nothing more may be deleted\n";
    outcome.failures.emplace_back(platform::noSpaceCode(), "keep free", logs.path);
  }
  return outcome;
}

}  // namespace ovix::sweep
