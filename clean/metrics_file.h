// Where a run's metrics go: the file --metrics names, replaced by each run.
#pragma once

#include <string>

#include "clean/metrics.h"

namespace ovix::clean {

// The installation this run works on, as its metrics name it: the absolute
// path of the directory that holds the working directory (bin/) and the
// log directory, UTF-8.
std::string installationPath();

// Replaces the file at `path` (relative to the working directory) with
// `metrics` of the installation at `installation` (see metricsText and
// platform::replaceFile). The time of the last run that went well is this
// run's start when it went well, else the one the file there holds for this
// installation (0 when it holds none). When the file cannot be written,
// says so on standard error in one line and returns false.
bool writeMetricsFile(const std::string& path, RunMetrics metrics, const std::string& installation);

}  // namespace ovix::clean
