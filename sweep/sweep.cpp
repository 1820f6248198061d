#include "sweep/sweep.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/report_line.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sweep/depth_choice.h"
#include "sweep/removal.h"
#include "sweep/worker_pool.h"

namespace ovix::sweep {

using ovix::core::String;
using ovix::core::WString;

namespace {

// How many entries a batch holds: enough that the threads seldom wait for
// one another between batches, few enough that a batch's names take well
// under a megabyte. While the depth is still to be chosen, batches are
// smaller, so that the choice comes early.
constexpr std::size_t kBatchEntries = 4096;
constexpr std::size_t kSamplingBatchEntries = 512;

// The most characters the report shows for one character of a name (a
// "\uXXXX" escape); what a line needs besides its name and directory; a
// name's buffer that holds every name of a common length; the room kept
// for the lines that close a report.
constexpr std::size_t kMostEscaped = 6;
constexpr std::size_t kLineRoom = 64;
constexpr std::size_t kNameRoom = 1024;
constexpr std::size_t kClosingRoom = 512;

// What became of one entry of a batch.
struct Outcome {
  bool expired = false;
  platform::ErrorCode error = 0;  // of its removal
  // Where its removal was timed: how long it took, and how much of that it
  // was blocked; `wall` is 0 where it was not timed.
  std::int64_t wall = 0;
  std::int64_t blocked = 0;
};

// The lines of expired entries, held until every entry listed before them
// has been judged: the entries are judged in the order that suits the
// storage, and their lines go into the report in the order the directory
// lists them.
class HeldLines {
 public:
  // Makes room for `lines` more entries' lines of `text` bytes in all, so
  // that start() and what is appended to its text allocate nothing.
  void reserve(std::size_t text, std::size_t lines) {
    text_.reserve(text_.size() + text);
    lines_.reserve(lines_.size() + lines);
  }

  // The bytes of the lines held.
  [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }

  // Starts the lines of the entry at `position`; its text follows in the
  // string returned.
  String& start(std::uint64_t position) {
    lines_.push_back({position, static_cast<std::uint32_t>(text_.size()), 0});
    return text_;
  }
  // Ends the lines start() began.
  void end() {
    lines_.back().length = static_cast<std::uint32_t>(text_.size() - lines_.back().offset);
  }

  // Appends to `report`, in the order of their positions, the lines of the
  // entries before position `below`. Allocates nothing beyond the room
  // `report` has for them.
  void release(std::uint64_t below, String& report) {
    const auto isBefore = [below](const Line& line) { return line.position < below; };
    if (std::none_of(lines_.begin(), lines_.end(), isBefore)) return;
    std::sort(lines_.begin(), lines_.end(),
              [](const Line& a, const Line& b) { return a.position < b.position; });
    const auto kept = std::partition_point(lines_.begin(), lines_.end(), isBefore);
    for (auto line = lines_.begin(); line != kept; ++line) {
      report.append(text_, line->offset, line->length);
    }
    lines_.erase(lines_.begin(), kept);
    // The lines kept move to the front of the text, each no further on
    // than it was.
    std::sort(lines_.begin(), lines_.end(),
              [](const Line& a, const Line& b) { return a.offset < b.offset; });
    std::size_t end = 0;
    for (Line& line : lines_) {
      std::memmove(text_.data() + end, text_.data() + line.offset, line.length);
      line.offset = static_cast<std::uint32_t>(end);
      end += line.length;
    }
    text_.resize(end);
  }

 private:
  struct Line {
    std::uint64_t position;
    std::uint32_t offset;  // in text_, which holds the lines of a window or two
    std::uint32_t length;
  };
  String text_;
  std::vector<Line> lines_;
};

// Nanoseconds on the steady clock.
std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SweepOutcome sweepExpiredLogs(platform::DirectorySearch& search, platform::FoundEntry& current,
                              const WString& pattern, const WString& logDir,
                              platform::FILETIME ageLimit, String& report, bool dryRun,
                              std::size_t depth) {
  report << "clean " << String::from(pattern) << " : delete following files \n";
  SweepOutcome outcome;
  const auto expired = [ageLimit](const platform::FoundEntry& entry) {
    return platform::compareFileTime(entry.lastWrite, ageLimit) < 0;
  };
  // Removes the entry, or in a dry run works out how that would go.
  const auto removeEntry = [&search, dryRun](const platform::FoundEntry& entry) {
    return search.remove(entry, dryRun).code();
  };
  // Removes the entry, timing the removal when `timed`.
  const auto remove = [&](const platform::FoundEntry& entry, bool timed) -> Outcome {
    if (!timed) return {true, removeEntry(entry)};
    platform::ThreadTimes before;
    platform::ThreadTimes after;
    const std::int64_t start = steadyNow();
    (void)platform::readThreadTimes(before);
    const platform::ErrorCode error = removeEntry(entry);
    (void)platform::readThreadTimes(after);
    const std::int64_t wall = std::max<std::int64_t>(steadyNow() - start, 1);
    return {true, error, wall,
            wall - (after.running - before.running) - (after.ready - before.ready)};
  };
  // Reads the entry's status where it has none, or may have changed since
  // it was read (the first one, fetched before the rotation; on some systems
  // those read ahead with others: such an entry may since have been renamed
  // away and its name given to a fresh log), judges it and removes it.
  const auto settle = [&](platform::FoundEntry& entry, bool timed) -> Outcome {
    const bool stale = !entry.hasStatus || (!entry.fresh && expired(entry));
    if ((stale && !search.refresh(entry)) || !expired(entry)) return {};
    return remove(entry, timed);
  };

  platform::ThreadTimes probe;
  DepthChoice choice(search.directory().removalWait(), platform::readThreadTimes(probe));
  const bool chosen = depth == 0;
  const std::size_t fixed = std::min(depth, kMaxSweepDepth);
  WorkerPool pool(chosen ? DepthChoice::kDeep : fixed);

  std::vector<platform::FoundEntry> batch(kBatchEntries);
  std::vector<Outcome> outcomes(kBatchEntries);
  batch.front() = std::move(current);
  const auto fetch = [&](std::size_t from) {
    const std::size_t room = chosen && choice.sampling() ? kSamplingBatchEntries : kBatchEntries;
    return search.nextBatch(std::span(batch).subspan(from, room - from));
  };
  std::size_t size = 1 + fetch(1);
  HeldLines held;
  // A huge directory has hundreds of thousands of entries: the name is
  // rebuilt in a buffer that lives across the loop, so that the work per
  // entry stays far below that of the system calls.
  String name;
  const String shownLogDir = core::shownPath(String::from(logDir));
  name.reserve(kNameRoom);
  // Room for the failure of a sweep cut short.
  outcome.failures.reserve(1);
  // Memory that runs out ends the sweep, with a line that says so, but
  // never before what was removed is listed and counted: the room for a
  // batch's lines, where they are held and in the report, is had before any
  // of its entries is removed, and the report keeps room for the lines that
  // close it.
  try {
    while (size > 0) {
      std::size_t room = 0;
      for (std::size_t i = 0; i < size; ++i) {
        room += 2 * (kMostEscaped * batch[i].name.size() + kLineRoom) + shownLogDir.size();
      }
      held.reserve(room, size);
      report.reserve(report.size() + held.size() + room + kClosingRoom);
      outcome.failures.reserve(outcome.failures.size() + size + 1);
      const std::size_t inFlight = chosen ? choice.depth() : fixed;
      // Removals are timed only one at a time, on this thread.
      const std::size_t stride = chosen && inFlight == 1 ? choice.stride() : 0;
      pool.run(size, inFlight, [&](std::size_t i) {
        try {
          outcomes[i] = settle(batch[i], stride != 0 && i % stride == 0);
        } catch (const std::bad_alloc&) {
          // Nothing was removed: only the removal's result is no allocation.
          outcomes[i] = {batch[i].hasStatus && expired(batch[i]), platform::outOfMemoryCode()};
        }
      });
      for (std::size_t i = 0; i < size; ++i) {
        if (!outcomes[i].expired) continue;
        if (outcomes[i].wall != 0) choice.add(outcomes[i].wall, outcomes[i].blocked);
        const platform::FoundEntry& entry = batch[i];
        const platform::ErrorCode code = outcomes[i].error;
        appendRemovalLines(held.start(entry.position), entry, code, shownLogDir, name);
        if (code != 0) {
          // Where no memory is left for the name, the failure keeps its code.
          outcome.failures.emplace_back(code, "remove", entry.name);
        } else {
          outcome.freed += entry.allocated;
        }
        held.end();
        ++outcome.tried;
      }
      held.release(search.fetchedBelow(), report);
      size = fetch(0);
    }
  } catch (const std::bad_alloc&) {
    held.release(UINT64_MAX, report);
    report << "Failed to finish the sweep (" << platform::outOfMemoryCode() << ")\n";
    outcome.failures.emplace_back(platform::outOfMemoryCode(), "sweep");
  }
  held.release(UINT64_MAX, report);
  search.close();
  report << "Delete [" << outcome.tried << "] files\n";
  return outcome;
}

}  // namespace ovix::sweep
