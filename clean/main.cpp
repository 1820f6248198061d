#include "clean/clean_logs.h"
#include "platform/clock.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // The one place that says which clock a run reads: the system's.
  return ovix::platform::exitStatus(ovix::clean::cleanLogs(
      ovix::platform::commandLineText(argc, argv), ovix::platform::systemClock()));
}
