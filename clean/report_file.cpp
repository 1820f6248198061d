#include "clean/report_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

#include "core/log_directory.h"
#include "core/report_line.h"
#include "core/temporary_name.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filetime.h"

namespace ovix::clean {

using ovix::core::String;
using ovix::core::WString;

namespace {

// A name fragment unique to this run: its UTC time to the millisecond and a
// random part, so that runs never pick the same report name by chance.
std::string reportNameFragment(const platform::Clock& clock) {
  static std::mt19937_64 random{std::random_device{}()};
  const platform::SYSTEMTIME t = clock.systemTime();
  char text[64];
  (void)std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02u%02u%03uZ-%016llx.",
                      unsigned{t.year}, unsigned{t.month}, unsigned{t.day}, unsigned{t.hour},
                      unsigned{t.minute}, unsigned{t.second}, unsigned{t.milliseconds},
                      static_cast<unsigned long long>(random()));
  return text;
}

// Writes all of `text` to standard output; when that fails, says so on
// standard error, naming `what` was written.
bool print(const std::string& text, const char* what) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return true;
  (void)std::fprintf(stderr, "Error: cannot write %sto standard output: %s\n", what,
                     std::strerror(errno));  // NOLINT(concurrency-mt-unsafe): one thread
  return false;
}

}  // namespace

bool writeReportFile(const core::LogDirectory& logs, const String& report,
                     const platform::Clock& clock) {
  WString path;
  auto [file, status] = core::createUnderFreshName([&] {
    path = logs.pathOf(WString::from(reportNameFragment(clock)) << L"Tarnwick.log");
    return platform::TextFile::createExclusive(path);
  });
  if (file.isOpen()) {
    // Written piecewise: a copy of a report of a huge sweep would double
    // the memory the run needs.
    for (const std::string_view piece :
         {std::string_view("\n"), std::string_view(report), std::string_view("\n")}) {
      if (status.ok()) status = file.writeText(piece);
    }
    // A part of a report is no report: the file this run made goes again.
    // (Where only the close fails, the descriptor is gone with it and the
    // file stays.)
    if (!status.ok()) {
      (void)file.discard();
    } else {
      status = file.close();
    }
  }
  if (!status.ok()) {
    (void)std::fprintf(stderr, "Error: cannot write report %s: %s\n",
                       core::shownPath(String::from(path)).c_str(),
                       platform::errorMessage(status.code()).c_str());
    // The record of what the run renamed and deleted is not lost: the whole
    // report, as the file would have held it, follows on standard error.
    for (const std::string_view piece :
         {std::string_view("\n"), std::string_view(report), std::string_view("\n")}) {
      (void)std::fwrite(piece.data(), 1, piece.size(), stderr);
    }
    (void)std::fflush(stderr);
  }
  return status.ok();
}

bool printReport(const String& report) { return print(report, "report "); }

bool printText(const std::string& text) { return print(text, ""); }

}  // namespace ovix::clean
