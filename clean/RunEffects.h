// The changes a run makes to the log directory, as the sets of functions
// the driver hands to the phases. The phases decide what to change and
// report it; the set decides whether it happens. A real run carries out
// every change; a dry run changes nothing and only works out how each
// change would go, so that its report holds the lines the real run would
// write.
#pragma once

#include "rotate/Rotate.h"
#include "sweep/Sweep.h"

struct RunEffects {
  RotationEffects rotation;
  SweepEffects sweep;
};

// Every change carried out.
const RunEffects& realRun();

// Nothing changed: a removal or rename gives the error code it is known it
// would give (a file in use included), else success; no fresh log is made,
// but the failures known beforehand are reported. (The compression runs its
// own checks and stops before its first change when told it is a dry run.)
const RunEffects& dryRun();
