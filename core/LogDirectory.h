// Where the installation keeps its logs: the directory "log" beside the
// working directory.
#pragma once

#include <string_view>

#include "core/String.h"

// The log directory, relative to the working directory: ".." and "log",
// joined by the platform's separator.
ovix::core::WString logDir();

// The path of the entry `name` of the log directory.
ovix::core::WString inLogDir(std::wstring_view name);
