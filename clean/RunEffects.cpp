#include "clean/RunEffects.h"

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

platform::ErrorCode renameLog(const platform::Directory& directory, const std::wstring& from,
                              const std::wstring& to) {
  return directory.renameNoReplace(from, to);
}

platform::ErrorCode predictRename(const platform::Directory& directory, const std::wstring& from,
                                  const std::wstring& to) {
  return directory.predictRenameNoReplace(from, to);
}

void keepLeftover(const platform::Directory& /*directory*/, const std::wstring& /*name*/,
                  const platform::FileIdentity& /*judged*/) {}

}  // namespace

const RunEffects& realRun() {
  static const RunEffects effects{
      {renameLog, recreateLogFile}, {removeEntry}, {compressLog, removeLeftover}};
  return effects;
}

const RunEffects& dryRun() {
  static const RunEffects effects{
      {predictRename, predictLogFile}, {predictRemoval}, {predictCompressLog, keepLeftover}};
  return effects;
}
