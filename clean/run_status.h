// How a run went, as the exit status under --exit-status=errors tells it.
#pragma once

namespace ovix::clean {

// The exit statuses under --exit-status=errors: small numbers, clear of
// those a shell gives of its own (126, 127, 128 and a signal's number) and
// of systemd's own (200 to 243), so that a scheduler can tell them apart.
enum class RunStatus : int {
  WentWell = 0,          // everything the run tried succeeded
  HadFailures = 1,       // it ran to the end; each failure is in the report
  InvalidParameter = 2,  // an invalid day count or option; nothing done
  InvalidPath = 3,       // no log directory, or no matching entry; nothing done
  ReportNotWritten = 4,  // the run ended but its report (or text) could not be written
};

}  // namespace ovix::clean
