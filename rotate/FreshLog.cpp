#include "rotate/FreshLog.h"

#include <algorithm>

#include "core/ReportLine.h"
#include "core/TemporaryName.h"

using ovix::core::String;
using platform::ErrorCode;
using platform::FileIdentity;

namespace {

// The fresh log, made under a temporary name of its own, stamped and given
// the log's owner, group and mode. Not open when it could not be made; its
// failure line is then in `lines`. `stamped` says whether the stamp was
// set.
platform::StagedFile stageFreshLog(const ReplacedLog& log, const platform::Clock& clock,
                                   String& lines, bool& stamped) {
  ErrorCode error = 0;
  // The temporary name holds ".log", so the sweep takes away, once it is
  // old, what a run that was killed meanwhile left under it.
  platform::StagedFile file = stageUnderTemporaryName(log.directory, log.name, error);
  if (!file.isOpen()) {
    lines << "Failed to create file [" << shownPath(log.path) << "]\n";
    return file;
  }
  // The stamp comes from the calendar fields, so it has millisecond
  // resolution, as the creation time has always had.
  platform::FILETIME stamp;
  stamped =
      platform::systemTimeToFileTime(clock.systemTime(), stamp) && file.setCreationTime(stamp) == 0;
  // No log at all rather than one that the server may not open.
  if (file.copyAccessFrom(log.renamed) != 0) {
    lines << "Failed to change owner [" << shownPath(log.path) << "]\n";
    return {};
  }
  return file;
}

// The log's name given up once `to` names the log as well: what is left of
// a rename whose fresh log could not be made.
ErrorCode dropLiveName(const ReplacedLog& log, const FileIdentity& judged) {
  return log.directory.remove(log.name, judged);
}

// The rename first, then the fresh log without replacing: where there are
// no hard links.
ErrorCode renameThenPublish(const ReplacedLog& log, const std::wstring& to,
                            platform::StagedFile& fresh, bool stamped, String& lines) {
  if (const ErrorCode error = log.directory.renameNoReplace(log.name, to); error != 0) return error;
  // Taken in between: a process made the log by its name, and its file is
  // the log now, with the owner and mode it gave it.
  if (fresh.publish() != 0) {
    lines << "Failed to create file [" << shownPath(log.path) << "]\n";
  } else if (!stamped) {
    lines << "Failed to change date\n";
  }
  return 0;
}

}  // namespace

void removeFreshLogLeftovers(const platform::Directory& directory,
                             const std::wstring& directoryPath,
                             std::span<const std::wstring> logs) {
  const std::wstring pattern = directoryPath + platform::pathSeparator() + L"*.cleanlogs-*";
  platform::FoundEntry entry;
  platform::DirectorySearch search = platform::DirectorySearch::open(pattern, entry);
  if (!search.isOpen()) return;
  do {
    const bool ours = std::any_of(logs.begin(), logs.end(), [&entry](const std::wstring& log) {
      return isTemporaryName(entry.name, log);
    });
    if (entry.kind != platform::EntryKind::RegularFile || !ours) continue;
    const platform::EntryStatus status = directory.hold(entry.name).status();
    if (status.names > 1) {
      // A second name of a rotated log, left between the fresh log taking
      // the log's name and this name going: the log lives on under its
      // dated name.
      (void)directory.remove(entry.name, status.identity);
      continue;
    }
    ErrorCode error = 0;
    platform::LeasedFile file =
        platform::LeasedFile::open(directory, entry.name, status.identity, error);
    platform::FileStatus now;
    if (file.isOpen() && file.isLeased() && file.status(now) == 0 && now.size == 0) {
      (void)file.remove();
    }
  } while (search.next(entry));
}

ErrorCode rotateLogFile(const ReplacedLog& log, const std::wstring& to,
                        const platform::Clock& clock, String& lines, LinkUse links, bool dryRun) {
  const FileIdentity judged = log.renamed.status().identity;
  const platform::HeldEntry dated = log.directory.hold(to);
  // A run killed after it gave the log its dated name as a second name.
  const bool linked = dated.status().exists && judged.known() && dated.status().identity == judged;
  if (dryRun) {
    if (!linked) {
      if (const ErrorCode error = log.directory.predictRenameNoReplace(log.name, to); error != 0) {
        return error;
      }
    }
    if (platform::StagedFile::predictCopyAccess(log.renamed) != 0) {
      lines << "Failed to change owner [" << shownPath(log.path) << "]\n";
    }
    return 0;
  }
  bool stamped = false;
  platform::StagedFile fresh = stageFreshLog(log, clock, lines, stamped);
  // Without a fresh log there is no gap to close: the log is renamed, and
  // the server makes its own log when it next opens it.
  if (!fresh.isOpen()) {
    return linked ? dropLiveName(log, judged) : log.directory.renameNoReplace(log.name, to);
  }
  if (!linked && (links == LinkUse::Never || !judged.known())) {
    return renameThenPublish(log, to, fresh, stamped, lines);
  }
  if (!linked) {
    const ErrorCode error = log.directory.link(log.name, to);
    if (platform::isNoHardLink(error)) return renameThenPublish(log, to, fresh, stamped, lines);
    if (error != 0) return error;
    const FileIdentity made = log.directory.hold(to).status().identity;
    if (made != judged) {
      // The log's name named another file when it was linked.
      (void)log.directory.remove(to, made);
      return platform::inUseCode();
    }
  }
  const ErrorCode error = fresh.publishReplacing(judged);
  if (error != 0) {
    const platform::EntryStatus now = log.directory.hold(to).status();
    if (now.identity == judged && now.names > 1) {
      // The log has a name besides its dated one (its own, or one another
      // process moved it to for a moment, which may give it back): it keeps
      // that name, as it was.
      (void)log.directory.remove(to, judged);
      return error;
    }
    // The log lives on under `to` alone: the fresh log takes its name if it
    // is free, else the file another process put there stays as the log.
    if (fresh.publish() != 0) {
      lines << "Failed to create file [" << shownPath(log.path) << "]\n";
      return 0;
    }
  }
  if (!stamped) lines << "Failed to change date\n";
  return 0;
}
