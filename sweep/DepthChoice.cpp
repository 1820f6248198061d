#include "sweep/DepthChoice.h"

void DepthChoice::probed(double seconds, double cpuSeconds) {
  seconds_ += seconds;
  cpuSeconds_ += cpuSeconds;
  if (seconds_ < kProbeSeconds) return;
  depth_ = cpuSeconds_ < kWorking * seconds_ ? waiting_ : 1;
  probing_ = false;
  seconds_ = 0;
  cpuSeconds_ = 0;
  batches_ = 0;
}

void DepthChoice::batchDone() {
  if (!probing_ && ++batches_ >= kBatchesBetweenProbes) probing_ = true;
}
