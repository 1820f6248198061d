// Where the installation keeps its logs: the directory "log" beside the
// working directory.
#pragma once

#include <string_view>

#include "core/string.h"
#include "platform/files.h"

namespace ovix::core {

// The log directory, relative to the working directory: ".." and "log",
// joined by the platform's separator.
ovix::core::WString logDir();

// The path of the entry `name` of the log directory.
ovix::core::WString inLogDir(std::wstring_view name);

// The log directory as a run holds it: opened once, before anything else,
// and lent to each phase, which names its entries by their names alone.
struct LogDirectory {
  // Not open when the directory could not be opened.
  platform::Directory held;
  // Its path as it was opened (logDir()), as the report shows it.
  ovix::core::WString path;

  // The path of its entry `name`: `path`, the separator and `name`.
  [[nodiscard]] ovix::core::WString pathOf(std::wstring_view name) const;
};

// Opens the log directory.
LogDirectory openLogDir();

}  // namespace ovix::core
