#include "rotate/fresh_log.h"

#include <algorithm>

#include "core/report_line.h"
#include "core/temporary_name.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace ovix::rotate {

using ovix::core::String;
using platform::FileIdentity;
using platform::Status;

namespace {

// The fresh log, made under a temporary name of its own, stamped and given
// the log's owner, group and mode. Not open when it could not be made; its
// failure is then in `failures`. `stamp` is how setting the stamp went.
platform::StagedFile stageFreshLog(const ReplacedLog& log, const platform::Clock& clock,
                                   std::vector<Status>& failures, Status& stamp) {
  // The temporary name holds ".log", so the sweep takes away, once it is
  // old, what a run that was killed meanwhile left under it.
  auto [file, status] = core::stageUnderTemporaryName(log.directory, log.name);
  if (!file.isOpen()) {
    failures.emplace_back(status.code(), kCreateFreshLog, log.name);
    return {};
  }
  // The stamp comes from the calendar fields, so it has millisecond
  // resolution, as the creation time has always had.
  platform::FILETIME time;
  stamp = platform::systemTimeToFileTime(clock.systemTime(), time)
              ? file.setCreationTime(time)
              : Status(platform::invalidArgumentCode(), kStampFreshLog, log.name);
  // No log at all rather than one that the server may not open.
  if (Status access = file.copyAccessFrom(log.renamed); !access.ok()) {
    failures.push_back(std::move(access));
    return {};
  }
  return std::move(file);
}

// Notes the stamp's failure, where setting it failed, once the fresh log is
// in place.
void noteStamp(const Status& stamp, std::vector<Status>& failures) {
  if (!stamp.ok()) failures.emplace_back(stamp.code(), kStampFreshLog, stamp.path());
}

// The log's name given up once `to` names the log as well: what is left of
// a rename whose fresh log could not be made.
Status dropLiveName(const ReplacedLog& log, const FileIdentity& judged) {
  return log.directory.remove(log.name, judged);
}

// Puts the fresh log at the log's name, which no entry has; a failure, as
// when a process made the log by its name in between (its file is the log
// now, with the owner and mode it gave it), goes to `failures`.
void publishFresh(const ReplacedLog& log, platform::StagedFile& fresh, const Status& stamp,
                  std::vector<Status>& failures) {
  if (const Status published = fresh.publish(); !published.ok()) {
    failures.emplace_back(published.code(), kCreateFreshLog, log.name);
  } else {
    noteStamp(stamp, failures);
  }
}

// The rename first, then the fresh log without replacing: where there are
// no hard links.
Status renameThenPublish(const ReplacedLog& log, const std::wstring& to,
                         platform::StagedFile& fresh, const Status& stamp,
                         std::vector<Status>& failures) {
  if (Status renamed = log.directory.renameNoReplace(log.name, to); !renamed.ok()) return renamed;
  publishFresh(log, fresh, stamp, failures);
  return {};
}

}  // namespace

void removeFreshLogLeftovers(const platform::Directory& directory,
                             std::span<const std::wstring> logs) {
  platform::FoundEntry entry;
  platform::DirectorySearch search =
      platform::DirectorySearch::open(directory, L"*.cleanlogs-*", entry);
  if (!search.isOpen()) return;
  do {
    const bool ours = std::any_of(logs.begin(), logs.end(), [&entry](const std::wstring& log) {
      return core::isTemporaryName(entry.name, log);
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
    auto [file, opened] = platform::LeasedFile::open(directory, entry.name, status.identity);
    platform::FileStatus now;
    if (file.isOpen() && file.isLeased() && file.status(now).ok() && now.size == 0) {
      (void)file.remove();
    }
  } while (search.next(entry));
}

Status rotateLogFile(const ReplacedLog& log, const std::wstring& to, const platform::Clock& clock,
                     std::vector<Status>& failures, LinkUse links, bool dryRun) {
  const FileIdentity judged = log.renamed.status().identity;
  const platform::HeldEntry dated = log.directory.hold(to);
  // A run killed after it gave the log its dated name as a second name.
  const bool linked = dated.status().exists && judged.known() && dated.status().identity == judged;
  if (dryRun) {
    if (!linked) {
      if (Status renamed = log.directory.renameNoReplace(log.name, to, true); !renamed.ok()) {
        return renamed;
      }
    }
    if (const Status access = platform::StagedFile::predictCopyAccess(log.renamed); !access.ok()) {
      failures.emplace_back(access.code(), access.operation(), log.name);
    }
    return {};
  }
  Status stamp;
  platform::StagedFile fresh = stageFreshLog(log, clock, failures, stamp);
  // Without a fresh log there is no gap to close: the log is renamed, and
  // the server makes its own log when it next opens it.
  if (!fresh.isOpen()) {
    return linked ? dropLiveName(log, judged) : log.directory.renameNoReplace(log.name, to);
  }
  if (!linked && (links == LinkUse::Never || !judged.known())) {
    return renameThenPublish(log, to, fresh, stamp, failures);
  }
  if (!linked) {
    Status made = log.directory.link(log.name, to);
    if (platform::isNoHardLink(made.code())) {
      return renameThenPublish(log, to, fresh, stamp, failures);
    }
    if (!made.ok()) return made;
    const FileIdentity linkedFile = log.directory.hold(to).status().identity;
    if (linkedFile != judged) {
      // The log's name named another file when it was linked.
      (void)log.directory.remove(to, linkedFile);
      return {platform::inUseCode(), "link", to};
    }
  }
  Status replaced = fresh.publishReplacing(judged);
  if (!replaced.ok()) {
    const platform::EntryStatus now = log.directory.hold(to).status();
    if (now.identity == judged && now.names > 1) {
      // The log has a name besides its dated one (its own, or one another
      // process moved it to for a moment, which may give it back): it keeps
      // that name, as it was.
      (void)log.directory.remove(to, judged);
      return replaced;
    }
    // The log lives on under `to` alone: the fresh log takes its name if it
    // is free, else the file another process put there stays as the log.
    publishFresh(log, fresh, stamp, failures);
    return {};
  }
  noteStamp(stamp, failures);
  return {};
}

void appendFreshLogLines(std::span<const Status> failures, const String& path, String& report) {
  for (const Status& failure : failures) {
    const std::string_view what = failure.operation();
    if (what == kStampFreshLog) {
      report << "Failed to change date\n";
    } else {
      report << (what == kCreateFreshLog ? "Failed to create file [" : "Failed to change owner [")
             << core::shownPath(path) << "]\n";
    }
  }
}

}  // namespace ovix::rotate
