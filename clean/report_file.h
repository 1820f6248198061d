// Where a run's report goes: a new file in the log directory, or standard
// output; and the texts the program prints.
#pragma once

#include <string>

#include "core/log_directory.h"
#include "core/string.h"
#include "platform/clock.h"

namespace ovix::clean {

// Writes `report` to a new file in `logs`, the log directory, whose name ends in
// "Tarnwick.log" and begins with the time `clock` tells, to the
// millisecond: an empty line, the report, a line end. Never replaces a
// file. When the file cannot be created or completely written, removes
// what it wrote of it, says so on standard error in one line, writes the
// whole report, as the file would have held it, after that line and
// returns false.
bool writeReportFile(const core::LogDirectory& logs, const ovix::core::String& report,
                     const platform::Clock& clock);

// Writes `report` to standard output, as a dry run delivers it. When it
// cannot be completely written, says so on standard error in one line and
// returns false.
bool printReport(const ovix::core::String& report);

// Writes `text` (the help, the version) to standard output. When it cannot
// be completely written, says so on standard error in one line and returns
// false.
bool printText(const std::string& text);

}  // namespace ovix::clean
