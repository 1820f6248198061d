// The run driver.
#pragma once

#include "core/String.h"

// The exit statuses under --exit-status=errors: small numbers, clear of
// those a shell gives of its own (126, 127, 128 and a signal's number) and
// of systemd's own (200 to 243), so that a scheduler can tell them apart.
enum RunStatus : int {
  kRunWentWell = 0,        // everything the run tried succeeded
  kRunHadFailures = 1,     // it ran to the end; each failure is in the report
  kInvalidParameter = 2,   // an invalid day count or option; nothing done
  kInvalidPath = 3,        // no log directory, or no matching entry; nothing done
  kReportNotWritten = 4,   // the run ended but its report (or text) could not be written
};

// One complete run for the command-line text (the words after the program's
// name): reads the options, the day count and the rotation switch, computes
// the age limit, rotates the web-server logs when asked (and signals the
// server to reopen them, with --signal), sweeps the expired logs and writes
// the report file into the log directory. Returns the number of entries
// the sweep tried to delete, or -1 after "Error: invalid parameter" or
// "Error: invalid path" on standard error, when nothing else is done; with
// --exit-status=errors, a RunStatus instead.
//
// Options may stand anywhere among the words: -h/--help and --version print
// their text and return 0; -n/--dry-run makes the same run without changing
// anything and prints the report instead of writing it; -v/--verbose prints
// it as well; an unknown option or an unusable value returns after a message
// and a hint on standard error, with nothing done.
int cleanLogs(const ovix::core::String& commandLine);

// Writes `report` to a new file in the log directory whose name ends in
// "Tarnwick.log": an empty line, the report, a line end. Never replaces a
// file. When the file cannot be created or completely written, removes
// what it wrote of it, says so on standard error in one line, writes the
// whole report, as the file would have held it, after that line and
// returns false.
bool writeReportFile(const ovix::core::String& report);

// Writes `report` to standard output, as a dry run delivers it. When it
// cannot be completely written, says so on standard error in one line and
// returns false.
bool printReport(const ovix::core::String& report);
