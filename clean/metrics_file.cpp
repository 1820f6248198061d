/*
 * Rewrites the metrics file for one installation while carrying over when a run last went well.
 * When this run did not go well, the value comes from the previous file's text, read in 16 KiB
 * pieces, which lastSuccessIn searches for this installation.
 */
#include "clean/metrics_file.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "clean/run_status.h"
#include "core/report_line.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/replace.h"
#include "platform/text.h"

namespace ovix::clean {

namespace {

// What the file at `path` holds now, up to a size no file of ours reaches;
// empty when it cannot be read.
std::string previousText(const std::wstring& path) {
  // 1 MiB; the check comes before each read, so the text may pass this by up to one buffer.
  constexpr std::size_t kMost = 1U << 20;
  platform::DataFile file = platform::DataFile::openToRead(path).value;
  std::string text;
  while (file.isOpen() && text.size() < kMost) {
    char buffer[16384];
    std::size_t got = 0;
    // A read error ends the loop just as end of file does, keeping what was already read.
    if (!file.readAt(text.size(), buffer, sizeof buffer, got).ok() || got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

}  // namespace

std::string installationPath() { return platform::narrow(platform::absolutePath(L"..")); }

bool writeMetricsFile(const std::string& path, RunMetrics metrics,
                      const std::string& installation) {
  const std::wstring file = platform::wide(path);
  if (metrics.status == static_cast<int>(RunStatus::WentWell)) {
    metrics.lastSuccess = metrics.startTime;
  } else {
    // An unreadable or missing file gives empty text, so lastSuccess becomes 0 unless the text
    // names this installation.
    metrics.lastSuccess = lastSuccessIn(previousText(file), installation).value_or(0);
  }
  const platform::Status status = platform::replaceFile(file, metricsText(metrics, installation));
  if (status.ok()) return true;
  (void)std::fprintf(stderr, "Error: cannot write metrics %s: %s\n", core::shownPath(path).c_str(),
                     platform::errorMessage(status.code()).c_str());
  return false;
}

}  // namespace ovix::clean
