/*
 * Builds the log directory's relative path, ".." then "log" joined by the platform separator, and
 * the path of one entry inside it.
 */
#include "core/LogDirectory.h"

#include <string>

#include "platform/platform.h"

using ovix::core::WString;

WString logDir() {
  const WString separator(1, platform::pathSeparator());
  return WString(L"..") << separator << L"log";
}

WString inLogDir(std::wstring_view name) {
  WString path = logDir();
  path << WString(1, platform::pathSeparator()) << std::wstring(name);
  return path;
}
