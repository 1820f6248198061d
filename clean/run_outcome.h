// What a run did, phase by phase, as the phases return it: the one source
// of its exit status and of its metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "clean/metrics.h"
#include "compress/dated_logs.h"
#include "platform/errors.h"
#include "rotate/rotate.h"
#include "sweep/disk_budget.h"
#include "sweep/sweep.h"

namespace ovix::clean {

struct RunOutcome {
  std::optional<rotate::RotationOutcome> rotation;  // with rotation asked for
  // With --signal, once the rotation renamed a log: the signal's failures.
  std::optional<std::vector<platform::Status>> reopen;
  sweep::SweepOutcome sweep;
  // The compression's, and its second try after the disk budget.
  std::optional<compress::CompressionOutcome> compression;
  std::optional<compress::CompressionOutcome> compressedAgain;
  std::optional<sweep::BudgetOutcome> budget;  // with --keep-free
  // Whether the run was cut short (memory ran out): a failure of its own,
  // which may have no Status where no memory was left to make one.
  bool cutShort = false;

  // Whether any phase failed at anything, or the run was cut short.
  [[nodiscard]] bool hadFailures() const;

  // The entries the sweep and the disk budget tried to delete: the exit
  // status by default.
  [[nodiscard]] int triedToDelete() const;
};

// The values of `run` as the metrics give them, into `metrics` (whose time,
// duration, status and free room the driver sets); `signalAsked` says
// whether --signal was given, so whether the server's letting go is told.
void measureRun(const RunOutcome& run, bool signalAsked, RunMetrics& metrics);

}  // namespace ovix::clean
