// How a run went, as the exit status under --exit-status=errors tells it.
#pragma once

#include "core/String.h"

// The exit statuses under --exit-status=errors: small numbers, clear of
// those a shell gives of its own (126, 127, 128 and a signal's number) and
// of systemd's own (200 to 243), so that a scheduler can tell them apart.
enum RunStatus : int {
  kRunWentWell = 0,       // everything the run tried succeeded
  kRunHadFailures = 1,    // it ran to the end; each failure is in the report
  kInvalidParameter = 2,  // an invalid day count or option; nothing done
  kInvalidPath = 3,       // no log directory, or no matching entry; nothing done
  kReportNotWritten = 4,  // the run ended but its report (or text) could not be written
};

// Whether `report` records a failure: before the sweep's "clean " line, a
// failed rename, file creation, change of a fresh log or signal ("Failed
// to "), or a renamed log still written after the signal ("Still open ");
// after it, a failed deletion ("Delete : " ... ")"), compression
// ("Failed to compress [" ... ")") or a sweep or run cut short ("Failed to
// finish " ... ")"). Every line before the sweep begins with
// words of the run's own, and an entry's listing line ends in the seconds
// of its time, so no name can pass for a failure.
bool reportsFailure(const ovix::core::String& report);
