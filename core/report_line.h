// How the lines of the run report show a time and a path: the pieces that
// every phase's lines share.
#pragma once

#include <string>

#include "core/string.h"
#include "platform/filetime.h"

namespace ovix::core {

// Appends day "/" month "/" year " " hour ":" minute ":" second, each field
// as a plain decimal number.
void appendDateTime(ovix::core::String& report, const platform::SYSTEMTIME& t);

// `path` as the report shows it: escaped as a name is (escapeControls),
// except for the platform's separators, which are left as they are.
ovix::core::String shownPath(const std::string& path);

}  // namespace ovix::core
