#include "clean/run_outcome.h"

#include <algorithm>
#include <string_view>

namespace ovix::clean {

namespace {

// Whether `failure` is that of an entry's removal (not of the phase
// itself).
bool isRemoval(const platform::Status& failure) {
  return failure.operation() == std::string_view("remove");
}

std::uint64_t removalsAmong(const std::vector<platform::Status>& failures) {
  return static_cast<std::uint64_t>(std::count_if(failures.begin(), failures.end(), isRemoval));
}

// The entries among `failures` that were kept because a process held them.
std::uint64_t heldAmong(const std::vector<platform::Status>& failures) {
  return static_cast<std::uint64_t>(std::count_if(
      failures.begin(), failures.end(),
      [](const platform::Status& f) { return isRemoval(f) && platform::isInUse(f.code()); }));
}

void addCompression(const compress::CompressionOutcome& compression, RunMetrics& metrics) {
  metrics.compressed += static_cast<std::uint64_t>(compression.compressed);
  metrics.compressedIn += compression.bytesIn;
  metrics.compressedOut += compression.bytesOut;
  metrics.held += static_cast<std::uint64_t>(compression.held);
  metrics.compressionFailures += compression.failures.size();
}

}  // namespace

bool RunOutcome::hadFailures() const {
  const auto failed = [](const auto& outcome) { return outcome && !outcome->failures.empty(); };
  return cutShort || !sweep.failures.empty() || failed(rotation) || (reopen && !reopen->empty()) ||
         failed(compression) || failed(compressedAgain) || failed(budget);
}

int RunOutcome::triedToDelete() const { return sweep.tried + (budget ? budget->tried : 0); }

void measureRun(const RunOutcome& run, bool signalAsked, RunMetrics& metrics) {
  if (run.rotation) {
    metrics.renamed = run.rotation->renamed.size();
    metrics.rotationFailures = run.rotation->failures.size();
  }
  if (run.reopen) metrics.signalFailures = run.reopen->size();
  // Whether the server let go is known once the signal went, or once it
  // was clear that nothing was renamed (nothing renamed is nothing held);
  // not when the run was cut short before.
  if (signalAsked) {
    if (run.reopen) {
      metrics.serverReleased = run.reopen->empty();
    } else if (run.rotation ? run.rotation->renamed.empty() : !run.cutShort) {
      metrics.serverReleased = true;
    }
  }
  // Each entry tried is removed or one of the failures on its name; a
  // failure of the sweep itself (cut short) is on none.
  metrics.deletedByAge =
      static_cast<std::uint64_t>(run.sweep.tried) - removalsAmong(run.sweep.failures);
  metrics.sweepFailures = run.sweep.failures.size();
  metrics.freed = run.sweep.freed;
  metrics.held = heldAmong(run.sweep.failures);
  if (run.compression) addCompression(*run.compression, metrics);
  if (run.compressedAgain) addCompression(*run.compressedAgain, metrics);
  if (run.budget) {
    metrics.deletedByBudget = static_cast<std::uint64_t>(run.budget->deleted);
    metrics.budgetFailures = run.budget->failures.size();
    metrics.freed += run.budget->freed;
    metrics.held += heldAmong(run.budget->failures);
  }
  metrics.freed += metrics.compressedIn - std::min(metrics.compressedOut, metrics.compressedIn);
}

}  // namespace ovix::clean
