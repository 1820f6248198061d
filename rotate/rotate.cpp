#include "rotate/rotate.h"

#include <cstdlib>
#include <string_view>

#include "core/log_directory.h"
#include "core/report_line.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "rotate/fresh_log.h"

namespace ovix::rotate {

using ovix::core::FileInfo;
using ovix::core::String;
using ovix::core::WString;

namespace {

// The tests' stand-in for a file system without hard links, which the
// machines they run on seldom have at hand.
bool hardLinksTurnedOff() {
  const char* value = std::getenv("CLEANLOGS_TEST_NO_HARD_LINKS");  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

// Built before main runs, as a fixed list.
const std::array<WString, 3> rotatedLogFiles = {  // NOLINT(cert-err58-cpp): cannot fail in practice
    core::inLogDir(L"httpd_access.log"), core::inLogDir(L"httpd_error.log"),
    core::inLogDir(L"httpd_relay.log")};

String dateKeyOf(const String& created) {
  String key = created.substr(0, 10);
  key.replace("-", "");
  return key;
}

String datedBaseName(const ovix::core::AbstractFileInfo& log, const String& dateKey) {
  return String(log.baseName(true)) << "_" << dateKey << ".log";
}

String datedName(const ovix::core::AbstractFileInfo& log, const String& dateKey) {
  return String(log.absolutePath()) << datedBaseName(log, dateKey);
}

RotationOutcome rotateLogs(const core::LogDirectory& logs, String& report,
                           const platform::Clock& clock, bool dryRun) {
  static const LinkUse links = hardLinksTurnedOff() ? LinkUse::Never : LinkUse::WhereThereAreLinks;
  RotationOutcome outcome;
  const String today = platform::localDateStamp(clock.fileTime());
  // The logs all lie in the log directory, and are named in it.
  const platform::Directory& directory = logs.held;
  std::vector<std::wstring> names;
  names.reserve(rotatedLogFiles.size());
  for (const WString& path : rotatedLogFiles) {
    names.push_back(path.substr(path.rfind(platform::pathSeparator()) + 1));
  }
  if (directory.isOpen() && !dryRun) removeFreshLogLeftovers(directory, names);
  for (std::size_t i = 0; i < rotatedLogFiles.size(); ++i) {
    const WString& path = rotatedLogFiles.at(i);
    const std::wstring& name = names.at(i);
    // Existence, kind and creation time from one look at the entry, which
    // stays held: the fresh log is modelled on what was looked at.
    const platform::HeldEntry entry = directory.hold(name);
    const FileInfo log(path, entry.status());
    const String dateKey = dateKeyOf(log.created());
    if (!log.exists() || dateKey.empty() || !(today > dateKey)) continue;

    // The rename works on wide names in the held directory; the report's
    // narrow paths are made once, for the report and the outcome alone.
    const std::wstring dated = datedBaseName(log, dateKey).toWideStr();
    const String newName = datedName(log, dateKey);
    const String oldName = log.absoluteFilePath();
    std::vector<platform::Status> fresh;
    const platform::Status moved =
        entry.status().kind == platform::EntryKind::RegularFile
            ? rotateLogFile(ReplacedLog{directory, name, entry}, dated, clock, fresh, links, dryRun)
            : platform::Status(platform::invalidArgumentCode(), "rename", path);
    const bool renamed = moved.ok();
    report << (renamed ? "Rename [" : "Failed to rename [") << core::shownPath(oldName) << "] to ["
           << core::shownPath(newName) << "]\n";
    if (!renamed) {
      outcome.failures.emplace_back(moved.code(), "rename", path);
      continue;
    }
    appendFreshLogLines(fresh, oldName, report);
    for (const platform::Status& failure : fresh) {
      outcome.failures.emplace_back(failure.code(), failure.operation(), path);
    }
    outcome.renamed.push_back(newName.toWideStr());
  }
  return outcome;
}

}  // namespace ovix::rotate
