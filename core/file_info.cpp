/*
 * Answers questions about one entry from its absolute path and one status read, both fixed at
 * construction. Whether it exists and its creation time come from the stored status; the base name
 * and directory are cut from the stored path at the last separator. No method consults the file
 * system again.
 */
#include "core/file_info.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/filetime.h"

namespace ovix::core {

namespace {

// Index just past the last platform separator or "/", or 0 when there is none; L"dir/a.log" gives
// 4.
std::size_t nameStart(const std::wstring& path) {
  const std::size_t at = path.find_last_of(std::wstring(1, platform::pathSeparator()) + L"/");
  return at == std::wstring::npos ? 0 : at + 1;
}

}  // namespace

FileInfo::FileInfo(const WString& path) : FileInfo(path, platform::entryStatus(path)) {}

FileInfo::FileInfo(const WString& path, const platform::EntryStatus& status)
    : absolute_(platform::absolutePath(path)), status_(status) {}

bool FileInfo::exists() const { return status_.exists; }

String FileInfo::created() const {
  platform::SYSTEMTIME t;
  // Empty when there is no entry, no creation time, or the conversion to local time fails.
  if (!status_.exists || !status_.hasCreationTime ||
      !platform::fileTimeToLocalTime(status_.creationTime, t)) {
    return {};
  }
  // Fixed-width fields; 64 bytes hold the 19-character result.
  char text[64];
  (void)std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year},
                      unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                      unsigned{t.second});
  return String(text);
}

String FileInfo::baseName(bool withoutExtension) const {
  std::wstring name = absolute_.substr(nameStart(absolute_));
  if (withoutExtension) {
    const std::size_t dot = name.rfind(L'.');
    // A dot at 0 keeps a name like ".log" whole; "a.b.log" becomes "a.b".
    if (dot != std::wstring::npos && dot != 0) name.resize(dot);
  }
  return String::from(name);
}

String FileInfo::absolutePath() const {
  // Keeps everything up to and including the last separator.
  return String::from(absolute_.substr(0, nameStart(absolute_)));
}

String FileInfo::absoluteFilePath() const { return String::from(absolute_); }

}  // namespace ovix::core
