// Pieces shared by the lines of the run report.
#pragma once

#include "core/String.h"
#include "platform/filetime.h"

// Appends day "/" month "/" year " " hour ":" minute ":" second, each field
// as a plain decimal number.
void appendDateTime(ovix::core::String& report, const platform::SYSTEMTIME& t);

// `path` as the report shows it: escaped as a name is (escapeControls),
// except for the platform's separators, which are left as they are.
ovix::core::String shownPath(const std::string& path);

// Whether `report` records a failure: before the sweep's "clean " line, a
// failed rename, file creation, change of a fresh log or signal ("Failed
// to "), or a renamed log still written after the signal ("Still open ");
// after it, a failed deletion ("Delete : " ... ")"). Every line before the
// sweep begins with words of the run's own, and an entry's listing line
// ends in the seconds of its time, so no name can pass for a failure.
bool reportsFailure(const ovix::core::String& report);
