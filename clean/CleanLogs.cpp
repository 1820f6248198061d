#include "clean/CleanLogs.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "clean/CommandLine.h"
#include "clean/ReportFile.h"
#include "compress/DatedLogs.h"
#include "core/LogDirectory.h"
#include "platform/platform.h"
#include "rotate/Reopen.h"
#include "rotate/Rotate.h"
#include "sweep/AgeLimit.h"
#include "sweep/Sweep.h"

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

  const std::vector<String>& words = options.words;
  const bool rotate = rotationRequested(words);
  const int days = words.empty() ? 2 : readDayCount(words.front());
  if (days < 1) {
    (void)std::fputs("Error: invalid parameter\n", stderr);
    return refused(RunStatus::InvalidParameter);
  }

  const WString pattern = inLogDir(L"*.log*");
  platform::FoundEntry current;
  platform::DirectorySearch search = platform::DirectorySearch::open(pattern, current);
  if (!search.isOpen()) {
    (void)std::fputs("Error: invalid path\n", stderr);
    return refused(RunStatus::InvalidPath);
  }

  String report;
  int count = 0;
  // The failures each phase reported, and the run's own when it was cut
  // short (which counts even where no memory is left to note it).
  std::vector<platform::Status> failures;
  bool cutShort = false;
  const auto note = [&failures](std::vector<platform::Status> more) {
    failures.insert(failures.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
  };
  // Memory that runs out ends the run where it stands, but never without
  // its report: what was done up to there, and a line that says so.
  try {
    const platform::FILETIME ageLimit = computeAgeLimit(days, report, clock);
    if (rotate) {
      const RotationOutcome rotation = rotateLogs(report, clock, options.dryRun);
      note(rotation.failures);
      if (signalAsked && !rotation.renamed.empty()) {
        note(reopenLogs(options.signalPidFile, options.signalName, rotation.renamed, report,
                        options.dryRun));
      }
    }
    const SweepOutcome sweep = sweepExpiredLogs(search, current, pattern, logDir(), ageLimit,
                                                report, options.dryRun, *depth);
    count = sweep.tried;
    note(sweep.failures);
    if (options.compress) {
      note(compressDatedLogs(rotatedLogFiles, ageLimit, report, options.dryRun));
    }
  } catch (const std::bad_alloc&) {
    cutShort = true;
    try {
      failures.emplace_back(platform::outOfMemoryCode(), "run");
      // A line the failure cut off is ended, so that this one stands alone.
      if (!report.empty() && report.back() != '\n') report.push_back('\n');
      report << "Failed to finish the run (" << platform::outOfMemoryCode() << ")\n";
    } catch (const std::bad_alloc&) {
      // The report goes out as it is; the status still says the run failed.
    }
  }
  const bool delivered = options.dryRun ? printReport(report) : writeReportFile(report, clock);
  if (options.verbose && !options.dryRun) (void)printReport(report);
  if (!options.errorStatus) return count;
  if (!delivered) return static_cast<int>(RunStatus::ReportNotWritten);
  return static_cast<int>(failures.empty() && !cutShort ? RunStatus::WentWell
                                                        : RunStatus::HadFailures);
}
