// A real collector of a monitoring system for the tests of the metrics
// file: the distribution's node exporter with only its textfile collector,
// reading a directory of the test's own, on a free port of this machine.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace e2e {

// Why the metrics tools cannot be used here ("" when they can): promtool,
// prometheus-node-exporter and curl, which scripts/setup.sh installs.
std::string metricsToolsMissing();

// What `promtool check metrics` says of `text` (the file of a run); "" when
// it finds nothing to say and succeeds.
std::string promtoolCheckMetrics(const std::string& text);

// What `promtool check rules` says of the rules file at `path`; "" when it
// succeeds (its own success lines left out).
std::string promtoolCheckRules(const std::filesystem::path& path);

class Exporter {
 public:
  // Starts the exporter for the directory `textfiles` on 127.0.0.1 and a
  // free port, and waits until it answers. Fails the test (and is not
  // running) when it does not come up.
  explicit Exporter(const std::filesystem::path& textfiles);
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }

  // The text of one scrape of its /metrics with curl; "" when it fails.
  [[nodiscard]] std::string scrape() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace e2e
