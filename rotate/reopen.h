// Telling the web server to reopen its logs after a rotation, and checking
// that it did: a server that keeps its log open goes on writing into the
// renamed, dated file until it reopens the log under its old name.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/string.h"
#include "platform/errors.h"

namespace ovix::rotate {

// The process id in the text of a PID file: one positive decimal number,
// without sign or leading zero, with nothing but blanks, tabs and line ends
// around it. 0 for any other text (empty, 0, a negative number, two
// numbers, other characters, a number beyond the range of a process id).
long processIdIn(std::string_view text);

// How long the check waits for the renamed logs to be let go.
inline constexpr std::chrono::seconds kReopenPatience{5};

// Sends the signal `signalName` (without "SIG") to the process whose id the
// PID file `pidFile` holds, then waits, up to kReopenPatience, until no
// process has any of `renamed` (the dated paths the rotation gave the logs)
// open for writing. Appends to `report`
//   "Signal [NAME] to [PID] from [PIDFILE]", or
//   "Failed to signal [NAME] from [PIDFILE] (WHY)", after which nothing is
//   waited for;
// then, for each renamed log still written when the wait ends,
//   "Still open for writing [PATH]",
// and for each of which that could not be told,
//   "Not checked [PATH] (WHY)".
// Refused, with the failure line: a PID file that someone other than the
// superuser or this process's user can write, or that lies where another
// could put it (a directory on its path they may change, a link on it not
// only root's; see platform::readPidFile); any text but one process id;
// process 1; a process that started more than a second after the PID file
// was last written (its number reused after the server ended); a process
// /proc does not show. The process is held from its check to its signal,
// so that no other takes its number in between. With `dryRun` nothing is
// sent or waited for: the signal line says whether the signal could be
// sent. Returns a failure for each failure line it appended: "signal" on
// the PID file (the OS's code, or invalidArgumentCode() where the tool
// refused), "reopen" on each log still written (the in-use code);
// "Not checked" is none.
std::vector<platform::Status> reopenLogs(const std::string& pidFile, const std::string& signalName,
                                         const std::vector<ovix::core::WString>& renamed,
                                         ovix::core::String& report, bool dryRun);

}  // namespace ovix::rotate
