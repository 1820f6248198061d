#include "sweep/removal.h"

#include "core/report_line.h"
#include "platform/files.h"
#include "platform/filetime.h"
#include "platform/text.h"

namespace ovix::sweep {

using ovix::core::String;

void appendRemovalLines(String& lines, const platform::FoundEntry& entry, platform::ErrorCode error,
                        const String& shownLogDir, String& name) {
  name.clear();
  platform::appendNarrow(name, entry.name);
  ovix::core::appendEscaped(lines, name);
  lines << "[" << entry.lastWrite.high << "]";
  platform::SYSTEMTIME written;
  platform::fileTimeToSystemTime(entry.lastWrite, written);
  lines << " - ";
  core::appendDateTime(lines, written);
  lines << "\n";
  if (error != 0) {
    // The separators the path is joined with are shown as they are, the
    // name escaped as in its listing line.
    lines << "Delete : " << shownLogDir;
    lines.push_back(static_cast<char>(platform::pathSeparator()));
    ovix::core::appendEscaped(lines, name);
    lines << " failed (" << error << ")\n";
  }
}

}  // namespace ovix::sweep
