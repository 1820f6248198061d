/*
 * Rotates the three web-server logs held in `rotatedLogFiles`. rotateLogs first clears, through
 * `effects`, what killed runs left in the log directory. It then looks once at each log's entry
 * and derives a date key from its creation time. It passes over logs that are missing, undated or
 * from today, and asks `effects` to rename only regular files. It appends a report line per
 * attempt and gathers the dated paths and a failure count.
 */
#include "rotate/Rotate.h"

#include "core/LogDirectory.h"
#include "core/ReportLine.h"
#include "platform/platform.h"
#include "rotate/FreshLog.h"

using ovix::core::FileInfo;
using ovix::core::String;
using ovix::core::WString;

// Built before main runs, as a fixed list.
const std::array<WString, 3> rotatedLogFiles = {  // NOLINT(cert-err58-cpp): cannot fail in practice
    inLogDir(L"httpd_access.log"), inLogDir(L"httpd_error.log"), inLogDir(L"httpd_relay.log")};

String dateKeyOf(const String& created) {
  // The first ten characters of a "YYYY-MM-DD…" text give "YYYYMMDD"; a shorter text gives a
  // shorter key.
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

RotationOutcome rotateLogs(String& report, const RotationEffects& effects,
                           const platform::Clock& clock) {
  RotationOutcome outcome;
  const String today = platform::localDateStamp(clock.fileTime());
  {
    const WString& first = rotatedLogFiles.front();
    const std::size_t slash = first.rfind(platform::pathSeparator());
    std::vector<std::wstring> names;
    names.reserve(rotatedLogFiles.size());
    for (const WString& path : rotatedLogFiles) names.push_back(path.substr(slash + 1));
    platform::ErrorCode error = 0;
    const platform::Directory directory = platform::Directory::open(first.substr(0, slash), error);
    if (directory.isOpen()) effects.removeLeftovers(directory, first.substr(0, slash), names);
  }
  for (const WString& path : rotatedLogFiles) {
    const std::size_t slash = path.rfind(platform::pathSeparator());
    const std::wstring name = path.substr(slash + 1);
    platform::ErrorCode error = 0;
    const platform::Directory directory = platform::Directory::open(path.substr(0, slash), error);
    // Existence, kind and creation time from one look at the entry, which
    // stays held: the fresh log is modelled on what was looked at.
    const platform::HeldEntry entry = directory.hold(name);
    const FileInfo log(path, entry.status());
    const String dateKey = dateKeyOf(log.created());
    // Eight-digit keys compare as text in date order, so an empty key is ruled out first and a key
    // equal to today is skipped.
    if (!log.exists() || dateKey.empty() || !(today > dateKey)) continue;

    const String newName = datedName(log, dateKey);
    const String oldName = log.absoluteFilePath();
    String lines;
    // When the entry is not a regular file, rotateLog is never called and the log counts as a
    // failed rename.
    const bool renamed =
        entry.status().kind == platform::EntryKind::RegularFile &&
        effects.rotateLog(ReplacedLog{directory, name, entry, oldName, path.substr(0, slash)},
                          datedBaseName(log, dateKey).toWideStr(), clock, lines) == 0;
    report << (renamed ? "Rename [" : "Failed to rename [") << shownPath(oldName) << "] to ["
           << shownPath(newName) << "]\n";
    // The fresh log's lines are all failures.
    if (!renamed || !lines.empty()) ++outcome.failures;
    // A failed rename's `lines` count for nothing, so they are not reported.
    if (!renamed) continue;
    report << lines;
    outcome.renamed.push_back(newName.toWideStr());
  }
  return outcome;
}
