#include "sweep/Sweep.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/ReportLine.h"
#include "platform/text.h"
#include "sweep/WorkerPool.h"

using ovix::core::String;
using ovix::core::WString;

namespace {

// How many entries a batch holds: enough that the threads seldom wait for
// one another between batches, few enough that a batch's names take well
// under a megabyte.
constexpr std::size_t kBatchEntries = 4096;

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
};

}  // namespace

int sweepExpiredLogs(platform::DirectorySearch& search, platform::FoundEntry& current,
                     const WString& pattern, const WString& logDir, platform::FILETIME ageLimit,
                     String& report, const SweepEffects& effects, std::size_t depth) {
  report << "clean " << String::from(pattern) << " : delete following files \n";
  int count = 0;
  const auto expired = [ageLimit](const platform::FoundEntry& entry) {
    return platform::compareFileTime(entry.lastWrite, ageLimit) < 0;
  };
  // Reads the entry's status where it has none, or may have changed since
  // it was read (the first one, fetched before the rotation; on some systems
  // those read ahead with others: such an entry may since have been renamed
  // away and its name given to a fresh log), judges it and removes it.
  const auto settle = [&](platform::FoundEntry& entry) -> Outcome {
    const bool stale = !entry.hasStatus || (!entry.fresh && expired(entry));
    if ((stale && !search.refresh(entry)) || !expired(entry)) return {};
    return {true, effects.removeEntry(search, entry)};
  };

  std::vector<platform::FoundEntry> batch(kBatchEntries);
  std::vector<Outcome> outcomes(kBatchEntries);
  batch.front() = std::move(current);
  std::size_t size = 1 + search.nextBatch(std::span(batch).subspan(1));
  const std::size_t inFlight = depth == 0 ? kSweepDepth : std::min(depth, kMaxSweepDepth);
  WorkerPool pool(inFlight);
  // A huge directory has hundreds of thousands of entries: the name is
  // rebuilt in a buffer that lives across the loop, so that the work per
  // entry stays far below that of the system calls.
  String name;
  const char narrowSeparator = static_cast<char>(platform::pathSeparator());
  const String shownLogDir = shownPath(String::from(logDir));
  name.reserve(kNameRoom);
  // Memory that runs out ends the sweep, with a line that says so, but
  // never before what was removed is listed and counted: the room for a
  // batch's lines is had before any of its entries is removed, and keeps
  // room for the lines that close the report.
  try {
    while (size > 0) {
      std::size_t room = kClosingRoom;
      for (std::size_t i = 0; i < size; ++i) {
        room += 2 * (kMostEscaped * batch[i].name.size() + kLineRoom) + shownLogDir.size();
      }
      report.reserve(report.size() + room);
      pool.run(size, inFlight, [&](std::size_t i) {
        try {
          outcomes[i] = settle(batch[i]);
        } catch (const std::bad_alloc&) {
          // Nothing was removed: only the removal's result is no allocation.
          outcomes[i] = {batch[i].hasStatus && expired(batch[i]), platform::outOfMemoryCode()};
        }
      });
      for (std::size_t i = 0; i < size; ++i) {
        if (!outcomes[i].expired) continue;
        const platform::FoundEntry& entry = batch[i];
        name.clear();
        platform::appendNarrow(name, entry.name);
        ovix::core::appendEscaped(report, name);
        report << "[" << entry.lastWrite.high << "]";
        platform::SYSTEMTIME written;
        platform::fileTimeToSystemTime(entry.lastWrite, written);
        report << " - ";
        appendDateTime(report, written);
        report << "\n";
        if (const platform::ErrorCode code = outcomes[i].error; code != 0) {
          // The separators the path is joined with are shown as they are, the
          // name escaped as in its listing line.
          report << "Delete : " << shownLogDir;
          report.push_back(narrowSeparator);
          ovix::core::appendEscaped(report, name);
          report << " failed (" << code << ")\n";
        }
        ++count;
      }
      size = search.nextBatch(batch);
    }
  } catch (const std::bad_alloc&) {
    report << "Failed to finish the sweep (" << platform::outOfMemoryCode() << ")\n";
  }
  search.close();
  report << "Delete [" << count << "] files\n";
  return count;
}
