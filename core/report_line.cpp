/*
 * Formats report pieces: times with each field unpadded, so minute 7 shows as "7", and escaped
 * paths.
 */
#include "core/report_line.h"

#include "platform/files.h"
#include "platform/filetime.h"

namespace ovix::core {

void appendDateTime(ovix::core::String& report, const platform::SYSTEMTIME& t) {
  report << t.day << "/" << t.month << "/" << t.year << " " << t.hour << ":" << t.minute << ":"
         << t.second;
}

ovix::core::String shownPath(const std::string& path) {
  // The separator is passed so that a backslash separator stays single rather than doubled.
  return ovix::core::escapePath(path, static_cast<char>(platform::pathSeparator()));
}

}  // namespace ovix::core
