#include "clean/clean_logs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "clean/command_line.h"
#include "clean/metrics_file.h"
#include "clean/report_file.h"
#include "clean/run_outcome.h"
#include "compress/dated_logs.h"
#include "core/log_directory.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filetime.h"
#include "platform/process.h"
#include "rotate/reopen.h"
#include "rotate/rotate.h"
#include "sweep/age_limit.h"
#include "sweep/disk_budget.h"
#include "sweep/sweep.h"

namespace ovix::clean {

using ovix::core::String;
using ovix::core::WString;

int cleanLogs(const String& commandLine, const platform::Clock& clock) {
  const Options options = readOptions(commandLine);
  // How a run that ends before it begins says so: -1, or its own status.
  const auto refused = [&options](RunStatus status) {
    return options.errorStatus ? static_cast<int>(status) : -1;
  };
  const auto refuseOption = [&refused](const char* what, const std::string& word) {
    (void)std::fprintf(stderr, "Error: %s%s\nTry 'cleanlogs --help' for more information.\n", what,
                       ovix::core::escapeControls(word).c_str());
    return refused(RunStatus::InvalidParameter);
  };
  if (!options.unknown.empty()) return refuseOption("unknown option ", options.unknown);
  if (!options.invalid.empty()) return refuseOption("invalid option ", options.invalid);
  if (options.help || options.version) {
    const bool printed = printText(options.help ? usageText() : versionText());
    return printed ? 0 : refused(RunStatus::ReportNotWritten);
  }
  const bool signalAsked = !options.signalPidFile.empty();
  if (signalAsked && !platform::canSignalProcesses()) {
    return refuseOption("--signal is not available on this system", "");
  }
  if (signalAsked && platform::signalNumber(options.signalName) == 0) {
    return refuseOption("unknown signal in --signal: ", options.signalName);
  }
  const char* depthVariable = std::getenv("CLEANLOGS_DEPTH");
  const std::optional<std::size_t> depth = sweepDepth(options, depthVariable);
  if (!depth) return refuseOption("invalid CLEANLOGS_DEPTH=", depthVariable);

  // From here on the run ends with its metrics, when asked for (never in a
  // dry run): how it went, after its report, from what each phase did.
  RunMetrics metrics;
  metrics.startTime = unixSeconds(clock.fileTime());
  const auto started = std::chrono::steady_clock::now();
  const auto ended = [&](RunStatus outcome, int status) {
    if (options.metricsFile.empty() || options.dryRun) return status;
    metrics.status = static_cast<int>(outcome);
    metrics.duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bool written = false;
    try {
      written = writeMetricsFile(options.metricsFile, metrics, installationPath());
    } catch (const std::bad_alloc&) {
      (void)std::fputs("Error: cannot write metrics: out of memory\n", stderr);
    }
    // A run that went well but could not say so failed at that; a run that
    // failed otherwise keeps the status that says how.
    if (!written && options.errorStatus && outcome == RunStatus::WentWell) {
      return static_cast<int>(RunStatus::HadFailures);
    }
    return status;
  };

  const std::vector<String>& words = options.words;
  const bool rotate = rotationRequested(words);
  const int days = words.empty() ? 2 : readDayCount(words.front());
  if (days < 1) {
    (void)std::fputs("Error: invalid parameter\n", stderr);
    return ended(RunStatus::InvalidParameter, refused(RunStatus::InvalidParameter));
  }

  // The log directory, opened once for the whole run; its search is opened
  // before anything changes in it.
  const core::LogDirectory logs = core::openLogDir();
  const std::wstring wildcard = L"*.log*";
  platform::FoundEntry current;
  platform::DirectorySearch search = platform::DirectorySearch::open(logs.held, wildcard, current);
  if (!search.isOpen()) {
    (void)std::fputs("Error: invalid path\n", stderr);
    return ended(RunStatus::InvalidPath, refused(RunStatus::InvalidPath));
  }

  String report;
  RunOutcome run;
  // Memory that runs out ends the run where it stands, but never without
  // its report: what was done up to there, and a line that says so.
  try {
    const platform::FILETIME ageLimit = sweep::computeAgeLimit(days, report, clock);
    if (rotate) {
      run.rotation = rotate::rotateLogs(logs, report, clock, options.dryRun);
      if (signalAsked && !run.rotation->renamed.empty()) {
        run.reopen = rotate::reopenLogs(options.signalPidFile, options.signalName,
                                        run.rotation->renamed, report, options.dryRun);
      }
    }
    run.sweep = sweep::sweepExpiredLogs(search, current, logs.pathOf(wildcard), logs.path, ageLimit,
                                        report, options.dryRun, *depth);
    // A log that could not be compressed for lack of room is compressed
    // again once the budget has made room.
    std::vector<std::wstring> noRoom;
    if (options.compress) {
      run.compression =
          compress::compressDatedLogs(logs, rotate::rotatedLogFiles, ageLimit, report,
                                      options.dryRun, options.keepFree ? &noRoom : nullptr);
    }
    if (options.keepFree) {
      run.budget =
          sweep::keepFreeSpace(*options.keepFree, logs, wildcard, rotate::rotatedLogFiles, ageLimit,
                               options.dryRun ? run.sweep.freed : 0, report, options.dryRun);
      run.compressedAgain = compress::compressAgain(logs, noRoom, report, options.dryRun);
    }
  } catch (const std::bad_alloc&) {
    run.cutShort = true;
    try {
      // A line the failure cut off is ended, so that this one stands alone.
      if (!report.empty() && report.back() != '\n') report.push_back('\n');
      report << "Failed to finish the run (" << platform::outOfMemoryCode() << ")\n";
    } catch (const std::bad_alloc&) {
      // The report goes out as it is; the status still says the run failed.
    }
  }
  const bool delivered =
      options.dryRun ? printReport(report) : writeReportFile(logs, report, clock);
  if (options.verbose && !options.dryRun) (void)printReport(report);
  // The room left on the log directory's file system, for the metrics.
  if (platform::DiskSpace space; !options.metricsFile.empty() && logs.held.space(space).ok()) {
    metrics.freeBytes = space.available;
  }
  measureRun(run, signalAsked, metrics);
  const RunStatus outcome = !delivered          ? RunStatus::ReportNotWritten
                            : run.hadFailures() ? RunStatus::HadFailures
                                                : RunStatus::WentWell;
  return ended(outcome, options.errorStatus ? static_cast<int>(outcome) : run.triedToDelete());
}

}  // namespace ovix::clean
