// The run driver.
#pragma once

#include "clean/run_status.h"
#include "core/string.h"
#include "platform/clock.h"

namespace ovix::clean {

// One complete run for the command-line text (the words after the program's
// name), reading every time it needs from `clock`: reads the options, the
// day count and the rotation switch, computes the age limit, rotates the
// web-server logs when asked (and signals the server to reopen them, with
// --signal), sweeps the expired logs, compresses the dated logs (with
// --compress) and writes the report file into the log directory. Returns
// the number of entries the sweep tried to delete, or -1 after "Error:
// invalid parameter" or "Error: invalid path" on standard error, when
// nothing else is done; with --exit-status=errors, a RunStatus instead.
//
// Options may stand anywhere among the words: -h/--help and --version print
// their text and return 0; -n/--dry-run makes the same run without changing
// anything and prints the report instead of writing it; -v/--verbose prints
// it as well; an unknown option or an unusable value returns after a message
// and a hint on standard error, with nothing done.
int cleanLogs(const ovix::core::String& commandLine, const platform::Clock& clock);

}  // namespace ovix::clean
