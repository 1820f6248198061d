/*
 * Adapts the directory search's and the directory's removal and rename calls, real or predicted,
 * to plain functions, and packs them into two tables built once on first use. realRun carries out
 * each change and writes the report file, while dryRun only predicts each change and prints the
 * report.
 */
#include "clean/Effects.h"

#include "clean/CleanLogs.h"
#include "rotate/FreshLog.h"

namespace {

platform::ErrorCode removeEntry(platform::DirectorySearch& search,
                                const platform::FoundEntry& entry, const std::wstring& path) {
  return search.remove(entry, path);
}

platform::ErrorCode predictRemoval(platform::DirectorySearch& search,
                                   const platform::FoundEntry& entry, const std::wstring& path) {
  return search.predictRemove(entry, path);
}

platform::ErrorCode renameLog(const platform::Directory& directory, const std::wstring& from,
                              const std::wstring& to) {
  return directory.renameNoReplace(from, to);
}

platform::ErrorCode predictRename(const platform::Directory& directory, const std::wstring& from,
                                  const std::wstring& to) {
  return directory.predictRenameNoReplace(from, to);
}

}  // namespace

const RunEffects& realRun() {
  // The fields are filled by position, so this order must follow the declaration order of
  // RunEffects.
  static const RunEffects effects{removeEntry, renameLog, recreateLogFile, writeReportFile};
  return effects;
}

const RunEffects& dryRun() {
  static const RunEffects effects{predictRemoval, predictRename, predictLogFile, printReport};
  return effects;
}
