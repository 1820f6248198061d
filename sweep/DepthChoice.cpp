#include "sweep/DepthChoice.h"

#include <algorithm>

void DepthChoice::probed(double work, double seconds) {
  if (!probing()) return;
  const double rate = work / std::max(seconds, 1e-9);
  if (tried_++ == 0) {
    oneRate_ = rate;
    return;
  }
  depth_ = rate >= kFaster * oneRate_ ? full_ : 1;
  batches_ = 0;
}

void DepthChoice::batchDone() {
  if (!probing() && ++batches_ >= kBatchesBetweenProbes) tried_ = 0;
}
