/*
 * Pairs the log directory's relative path with a handle opened on it once; an entry's path is the
 * held path, the platform separator and the name.
 */
#include "core/log_directory.h"

#include <string>

#include "platform/files.h"

namespace ovix::core {

using ovix::core::WString;

WString logDir() {
  const WString separator(1, platform::pathSeparator());
  return WString(L"..") << separator << L"log";
}

// Builds a LogDirectory without a handle only to reuse pathOf.
WString inLogDir(std::wstring_view name) { return LogDirectory{{}, logDir()}.pathOf(name); }

WString LogDirectory::pathOf(std::wstring_view name) const {
  WString joined = path;
  joined << WString(1, platform::pathSeparator()) << std::wstring(name);
  return joined;
}

LogDirectory openLogDir() {
  WString path = logDir();
  // A failed open leaves `held` not open.
  platform::Directory held = platform::Directory::open(path).value;
  return {std::move(held), std::move(path)};
}

}  // namespace ovix::core
