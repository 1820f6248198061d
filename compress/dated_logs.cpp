#include "compress/dated_logs.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "compress/compress.h"
#include "core/report_line.h"
#include "core/temporary_name.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace ovix::compress {

using ovix::core::String;
using ovix::core::WString;
using platform::DataFile;
using platform::Directory;
using platform::FileIdentity;
using platform::FileStatus;
using platform::LeasedFile;
using platform::Status;

namespace {

constexpr std::wstring_view kLogSuffix = L".log";
constexpr std::wstring_view kGzipSuffix = L".gz";

LogCompression held() { return {true, {}}; }
LogCompression failed(Status status) { return {false, std::move(status)}; }
// `result`, with the sizes of the log and its copy when it succeeded.
LogCompression compressed(LogCompression result, const FileStatus& log, const FileStatus& copy) {
  if (result.status.ok()) {
    result.bytesIn = log.size;
    result.bytesOut = copy.size;
  }
  return result;
}
// Whether nothing more is to be done: the log is held, or a step failed.
bool ends(const LogCompression& result) { return result.held || !result.status.ok(); }

// The name of `log` without ".log": what its dated names begin with.
std::wstring_view stemOf(std::wstring_view log) {
  if (log.ends_with(kLogSuffix)) log.remove_suffix(kLogSuffix.size());
  return log;
}

// Takes hold of `name` of `directory` as LeasedFile::open does; a file that
// is in use is tried again for about a quarter of a second
// (platform::retryWhileInUse), since a reader (another run of this tool, a
// log shipper) may hold it for a moment.
platform::Result<LeasedFile> leaseOf(const Directory& directory, const std::wstring& name,
                                     const FileIdentity& judged) {
  LeasedFile file;
  Status status = platform::retryWhileInUse([&] {
    auto [opened, failure] = LeasedFile::open(directory, name, judged);
    file = std::move(opened);
    return failure;
  });
  return {std::move(file), std::move(status)};
}

// Whether no other process has the log open, as far as the OS can tell:
// held, failed, or neither with the identity of the file looked at.
LogCompression probe(const Directory& directory, const std::wstring& name,
                     const FileIdentity& judged, FileIdentity& identity) {
  // Released before the log is read: an open of this process's own would
  // break the lease, and a lease held for the whole compression would make
  // a reader's open wait.
  const auto [file, status] = LeasedFile::open(directory, name, judged);
  if (!file.isOpen()) return platform::isInUse(status.code()) ? held() : failed(status);
  if (!file.isLeased()) return failed({file.leaseRefusal(), "lease", name});
  identity = file.identity();
  return {};
}

// Opens the log to read it, provided it is still the file probed; `before`
// is its status as the compression begins.
LogCompression openLog(const Directory& directory, const std::wstring& name,
                       const FileIdentity& identity, DataFile& log, FileStatus& before) {
  auto [opened, status] = DataFile::openToRead(directory, name);
  log = std::move(opened);
  if (!log.isOpen()) return platform::isInUse(status.code()) ? held() : failed(status);
  if (Status failure = log.status(before); !failure.ok()) return failed(failure);
  // Another file took the name a moment ago: a later run looks at it.
  if (before.identity != identity) return held();
  return {};
}

// Probes the log and opens it to read: ends() when the log is held or
// failed; else `log` is open on the file probed, `identity` is its identity
// and `before` its status as the compression begins.
LogCompression probeAndOpen(const Directory& directory, const std::wstring& name,
                            const FileIdentity& judged, FileIdentity& identity, DataFile& log,
                            FileStatus& before) {
  if (LogCompression probed = probe(directory, name, judged, identity); ends(probed)) {
    return probed;
  }
  return openLog(directory, name, identity, log, before);
}

// Removes the log compressed into `gzName`, the file `gz`: only while no
// other process has it open and it is still the file read, as `before`
// says. When it cannot be removed and the copy is this run's own
// (`ownCopy`), the copy goes again.
LogCompression removeCompressed(const Directory& directory, const std::wstring& name,
                                const FileStatus& before, const std::wstring& gzName,
                                const FileIdentity& gz, bool ownCopy) {
  // The copy's name must be on the device before the log's is gone.
  Status status = directory.flush();
  LeasedFile log;
  if (status.ok()) {
    platform::Result<LeasedFile> leased = leaseOf(directory, name, before.identity);
    log = std::move(leased.value);
    status = std::move(leased.status);
  }
  if (status.ok() && !log.isLeased()) status = {log.leaseRefusal(), "lease", name};
  FileStatus now;
  if (status.ok()) status = log.status(now);
  // Written since it was read (by a process that has let it go again).
  if (status.ok() && (now.size != before.size ||
                      platform::compareFileTime(now.lastWrite, before.lastWrite) != 0)) {
    status = {platform::inUseCode(), "remove", name};
  }
  if (status.ok()) status = log.remove();
  if (status.ok()) return {};
  log.close();
  if (ownCopy) (void)directory.remove(gzName, gz);
  return failed(status);
}

// `gzName` is taken: whether the file there is the finished copy of the
// log, which `log` has open with the status `before`. Fails with the
// taken-name code when it is not, or the error of reading either; `gz` is
// the status of the file compared.
Status compareTaken(const Directory& directory, const std::wstring& gzName, DataFile& log,
                    const FileStatus& before, FileStatus& gz) {
  Status taken{platform::alreadyExistsCode(), "create", gzName};
  auto [existing, opened] = DataFile::openToRead(directory, gzName);
  if (!existing.isOpen() || !existing.status(gz).ok()) return taken;
  // Not what this tool makes: another account's file, one open to more
  // users than the log, a second name of some other file.
  if (!existing.couldBeCopyOf(log)) return taken;
  // A log that grew shows as a byte more than the copy gives.
  Status compared = compress::compareWithOriginal(compress::readFrom(existing),
                                                  compress::readFrom(log, before.size + 1));
  if (compared.code() == platform::dataErrorCode()) return taken;
  return std::move(compared).withPath(gzName);
}

// `gzName` is taken: when the file there is the finished copy of the log,
// which `log` has open with the status `before`, the log is removed as
// removeCompressed() does; the file there stays in every case.
LogCompression finishTaken(const Directory& directory, const std::wstring& name,
                           const std::wstring& gzName, DataFile& log, const FileStatus& before) {
  FileStatus gz;
  Status status = compareTaken(directory, gzName, log, before, gz);
  (void)log.close();
  if (!status.ok()) return failed(std::move(status));
  return compressed(removeCompressed(directory, name, before, gzName, gz.identity, false), before,
                    gz);
}

// The tests' stand-in for a file system that makes no unnamed files.
bool unnamedFilesTurnedOff() {
  const char* value =
      std::getenv("CLEANLOGS_TEST_NO_UNNAMED_FILES");  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && std::string_view(value) == "1";
}

// The copy of the log, to be published as `gzName`: a file without a name
// where the file system makes one, so that no other process can reach it
// before it is published; else under a temporary name of its own.
platform::Result<platform::StagedFile> stage(const Directory& directory,
                                             const std::wstring& gzName) {
  static const bool unnamed = !unnamedFilesTurnedOff();
  if (unnamed) {
    platform::Result<platform::StagedFile> copy =
        platform::StagedFile::createUnnamed(directory, gzName);
    if (copy.value.isOpen()) return copy;
  }
  return core::stageUnderTemporaryName(directory, gzName);
}

// Gives `copy` the log's owner, group, mode and access list before a byte
// of it is written (no one else may open the copy while it is being made),
// then writes the compressed copy of `log` (with the status `before`) into
// it and proves it: everything read was the log as it was, the copy on the
// device is what was written, and it has the log's time. `made` is the
// copy's status.
Status makeCopy(const std::wstring& name, DataFile& log, const FileStatus& before,
                platform::StagedFile& copy, FileStatus& made) {
  if (Status status = copy.copyAccessFrom(log); !status.ok()) return status;
  compress::Tally tally;
  if (Status status = compress::compress(
          compress::readFrom(log, before.size + 1), compress::writeTo(copy.data()),
          compress::Origin{platform::narrow(name), compress::gzipTime(before.lastWrite)},
          compress::Settings{}, tally);
      !status.ok()) {
    return std::move(status).withPath(name);
  }
  // Grown or cut short while it was read: some process writes it.
  if (tally.inputSize != before.size) return {platform::inUseCode(), "read", name};
  Status status = copy.data().flush();
  if (status.ok()) status = compress::checkWritten(copy.data(), tally).withPath(name);
  if (status.ok()) status = copy.data().copyLastWriteTime(log);
  if (status.ok()) status = copy.data().flush();
  if (status.ok()) status = copy.data().status(made);
  return status;
}

}  // namespace

bool isDatedLogOf(std::wstring_view name, std::wstring_view log) {
  const std::wstring_view stem = stemOf(log);
  constexpr std::size_t kDigits = 8;
  if (name.size() != stem.size() + 1 + kDigits + kLogSuffix.size() || !name.starts_with(stem) ||
      name[stem.size()] != L'_' || !name.ends_with(kLogSuffix)) {
    return false;
  }
  const std::wstring_view date = name.substr(stem.size() + 1, kDigits);
  return std::all_of(date.begin(), date.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool isCompressionLeftoverOf(std::wstring_view name, std::wstring_view log) {
  // "." · dated name · ".gz" · the temporary name's mark and digits.
  const std::size_t gz = name.find(kGzipSuffix);
  if (!name.starts_with(L'.') || gz == std::wstring_view::npos) return false;
  const std::wstring_view dated = name.substr(1, gz - 1);
  return isDatedLogOf(dated, log) &&
         core::isTemporaryName(name, name.substr(1, dated.size() + kGzipSuffix.size()));
}

namespace {

// Appends the line of the log `name` of the directory `absoluteDirectory`
// (absolute, ending in the separator) compressed with `result`, and counts
// it in `outcome`.
void reportCompression(String& report, const std::wstring& absoluteDirectory,
                       const std::wstring& name, const LogCompression& result,
                       CompressionOutcome& outcome) {
  const String shown = core::shownPath(String::from(absoluteDirectory + name));
  if (!result.status.ok()) {
    report << "Failed to compress [" << shown << "] (" << result.status.code() << ")\n";
    outcome.failures.emplace_back(result.status.code(), "compress", absoluteDirectory + name);
  } else {
    report << "Compress [" << shown << "] to [" << shown << ".gz]\n";
    ++outcome.compressed;
    outcome.bytesIn += result.bytesIn;
    outcome.bytesOut += result.bytesOut;
  }
}

}  // namespace

CompressionOutcome compressDatedLogs(const core::LogDirectory& logs,
                                     std::span<const WString> logFiles, platform::FILETIME ageLimit,
                                     String& report, bool dryRun,
                                     std::vector<std::wstring>* noRoom) {
  struct Work {
    std::wstring name;
    FileIdentity identity;
    bool leftover = false;
  };
  std::vector<std::wstring> names;
  for (const WString& path : logFiles) {
    names.push_back(path.substr(path.rfind(platform::pathSeparator()) + 1));
  }
  // One look through the directory finds the dated logs of every log and
  // the leftovers of their copies (all hold "_"). Worked log by log, each
  // in the order of its names, so that the report does not depend on the
  // order the directory lists them in (nor on the copies made meanwhile).
  std::vector<std::vector<Work>> work(names.size());
  platform::FoundEntry entry;
  platform::DirectorySearch search = platform::DirectorySearch::open(logs.held, L"*_*", entry);
  for (bool found = search.isOpen(); found; found = search.next(entry)) {
    if (entry.kind != platform::EntryKind::RegularFile) continue;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (isCompressionLeftoverOf(entry.name, names[i])) {
        work[i].push_back({entry.name, entry.identity, true});
      } else if (isDatedLogOf(entry.name, names[i]) &&
                 platform::compareFileTime(entry.lastWrite, ageLimit) >= 0) {
        work[i].push_back({entry.name, entry.identity, false});
      }
    }
  }
  search.close();

  const Directory& directory = logs.held;
  const std::wstring absoluteDirectory =
      platform::absolutePath(logs.path) + platform::pathSeparator();
  CompressionOutcome outcome;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::sort(work[i].begin(), work[i].end(),
              [](const Work& a, const Work& b) { return a.name < b.name; });
    // A dated name that is a second name of the log itself is a rotation
    // that a killed run left half done, and the next rotation's to finish.
    const FileIdentity live = directory.hold(names[i]).status().identity;
    std::erase_if(work[i], [&live](const Work& item) {
      return live.known() && !item.leftover && item.identity == live;
    });
    for (const Work& item : work[i]) {
      if (item.leftover) {
        if (!dryRun) removeLeftover(directory, item.name, item.identity);
        continue;
      }
      const LogCompression result = compressLog(directory, item.name, item.identity, dryRun);
      if (result.held) {
        ++outcome.held;
        continue;
      }
      if (noRoom != nullptr && platform::isNoSpace(result.status.code())) {
        noRoom->push_back(item.name);
        continue;
      }
      reportCompression(report, absoluteDirectory, item.name, result, outcome);
    }
  }
  return outcome;
}

CompressionOutcome compressAgain(const core::LogDirectory& logs,
                                 std::span<const std::wstring> names, String& report, bool dryRun) {
  const std::wstring absoluteDirectory =
      platform::absolutePath(logs.path) + platform::pathSeparator();
  CompressionOutcome outcome;
  for (const std::wstring& name : names) {
    const platform::EntryStatus status = logs.held.hold(name).status();
    if (!status.exists || status.kind != platform::EntryKind::RegularFile) continue;
    const LogCompression result = compressLog(logs.held, name, status.identity, dryRun);
    if (result.held) {
      ++outcome.held;
    } else {
      reportCompression(report, absoluteDirectory, name, result, outcome);
    }
  }
  return outcome;
}

LogCompression compressLog(const Directory& directory, const std::wstring& name,
                           const FileIdentity& judged, bool dryRun) {
  FileIdentity identity;
  DataFile log;
  FileStatus before;
  if (LogCompression opened = probeAndOpen(directory, name, judged, identity, log, before);
      ends(opened)) {
    return opened;
  }
  const std::wstring gzName = name + std::wstring(kGzipSuffix);
  if (directory.hold(gzName).status().exists) {
    if (dryRun) {
      FileStatus gz;
      return failed(compareTaken(directory, gzName, log, before, gz));
    }
    return finishTaken(directory, name, gzName, log, before);
  }
  if (dryRun) {
    // The copy is made and renamed in the directory, and the log removed
    // from it, as a rename of the log would be; and it takes the log's
    // owner. (The log is let go first: an open of it that lets no one
    // delete it would stand in the way.)
    (void)log.close();
    Status status = directory.renameNoReplace(name, gzName, true);
    if (status.ok()) status = platform::StagedFile::predictCopyAccess(directory.hold(name));
    return failed(std::move(status));
  }
  auto [copy, status] = stage(directory, gzName);
  if (!copy.isOpen()) return failed(std::move(status));
  FileStatus made;
  if (status = makeCopy(name, log, before, copy, made); !status.ok()) return failed(status);
  // The lease on the log is granted only while no descriptor of it is open,
  // this process's own included.
  (void)log.close();
  status = copy.publish();
  if (platform::isAlreadyExists(status.code())) {
    // Taken since it was looked at: the file there may be a copy another run
    // has just finished.
    if (LogCompression opened = openLog(directory, name, identity, log, before); ends(opened)) {
      return opened;
    }
    return finishTaken(directory, name, gzName, log, before);
  }
  if (!status.ok()) return failed(std::move(status));
  // Under a temporary name, the copy could have been swapped for another
  // entry (a link) by another account that can change the directory: what
  // the name names now must be the file written, else it goes again and
  // the log stays.
  if (const platform::EntryStatus published = directory.hold(gzName).status();
      published.identity != made.identity) {
    if (published.exists) (void)directory.remove(gzName, published.identity);
    return failed({platform::noSuchFileCode(), "rename", gzName});
  }
  return compressed(removeCompressed(directory, name, before, gzName, made.identity, true), before,
                    made);
}

void removeLeftover(const Directory& directory, const std::wstring& name,
                    const FileIdentity& judged) {
  auto [file, status] = LeasedFile::open(directory, name, judged);
  // Where no lease tells that nobody writes it, it stays: the sweep takes
  // it once it is old, as it holds ".log" in its name.
  if (file.isOpen() && file.isLeased()) (void)file.remove();
}

}  // namespace ovix::compress
