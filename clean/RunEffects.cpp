/*
 * Fills the two effect sets a run can use. realRun rotates logs, removes fresh-log leftovers and
 * deletes entries, while dryRun predicts rotations and removals and leaves leftovers alone. Each
 * set is a function-local static built on first call, with the rotation's pair of functions first
 * and the sweep's removal second.
 */
#include "clean/RunEffects.h"

#include <cstdlib>
#include <string_view>

#include "rotate/FreshLog.h"

namespace {

platform::ErrorCode removeEntry(const platform::DirectorySearch& search,
                                const platform::FoundEntry& entry) {
  return search.remove(entry);
}

platform::ErrorCode predictRemoval(const platform::DirectorySearch& search,
                                   const platform::FoundEntry& entry) {
  return search.predictRemove(entry);
}

// The tests' stand-in for a file system without hard links, which the
// machines they run on seldom have at hand.
bool hardLinksTurnedOff() {
  const char* value = std::getenv("CLEANLOGS_TEST_NO_HARD_LINKS");  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && std::string_view(value) == "1";
}

platform::ErrorCode rotateLog(const ReplacedLog& log, const std::wstring& to,
                              const platform::Clock& clock, ovix::core::String& lines) {
  // The link choice is made once, on the first rotation, and only a value of exactly "1" turns
  // links off; an unset variable or any other value allows them.
  static const LinkUse links = hardLinksTurnedOff() ? LinkUse::Never : LinkUse::WhereThereAreLinks;
  return rotateLogFile(log, to, clock, lines, links);
}

void keepLeftovers(const platform::Directory& /*directory*/, const std::wstring& /*directoryPath*/,
                   std::span<const std::wstring> /*logs*/) {}

}  // namespace

const RunEffects& realRun() {
  static const RunEffects effects{{rotateLog, removeFreshLogLeftovers}, {removeEntry}};
  return effects;
}

const RunEffects& dryRun() {
  static const RunEffects effects{{predictLogRotation, keepLeftovers}, {predictRemoval}};
  return effects;
}
