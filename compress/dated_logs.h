// Compressing the dated logs that the rotation leaves: each one that no
// process holds any more becomes a gzip file beside it, and the original
// goes only once that copy is proven and in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_directory.h"
#include "core/string.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/filetime.h"

namespace ovix::compress {

// How compressing one dated log went.
struct LogCompression {
  // Left alone because another process has the log open: it is compressed
  // on a later run. Nothing was changed and nothing is reported.
  bool held = false;
  // Success, or the failure; the log is then kept as it was, and no file
  // of this attempt stays behind.
  platform::Status status;
  // After a success (not a dry run's): the bytes of the log, and of its
  // compressed copy.
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
};

// What compressDatedLogs() and compressAgain() did.
struct CompressionOutcome {
  // "compress" on the absolute path of each log it failed to compress;
  // each has its line in the report.
  std::vector<platform::Status> failures;
  // The logs it compressed (in a dry run: would compress), and their bytes
  // and those of their copies (in a dry run: none).
  int compressed = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  // The logs it passed over because another process had them open.
  int held = 0;
};

// Whether `name` is a dated name that the rotation gives the log named
// `log` ("httpd_access.log"): its name without ".log", "_", eight digits
// and ".log", in that case.
bool isDatedLogOf(std::wstring_view name, std::wstring_view log);

// Whether `name` is the temporary name under which a copy of a dated log
// of `log` is made (see temporaryName()).
bool isCompressionLeftoverOf(std::wstring_view name, std::wstring_view log);

// For each of the web-server logs at the paths `logFiles` (all in `logs`,
// the log directory the run holds, which is looked through once),
// compresses every dated log of it, a regular file last
// written no earlier than `ageLimit` (the older ones are the sweep's), to
// the gzip file of its name followed by ".gz" (compressLog), and first
// removes what killed runs left of such compressions (removeLeftover). With
// `dryRun` nothing is changed: leftovers stay, and each log gives what
// compressLog with `dryRun` works out. A log that
// another process has open is passed over. Appends to `report`, in the
// order of the names, "Compress [OLD] to [NEW]" for each log compressed,
// or "Failed to compress [OLD] (CODE)", both as absolute paths. Returns
// what it did.
//
// With `noRoom` given, a log whose compression failed for lack of room
// (platform::isNoSpace) gets no line and is no failure: its name goes to
// `noRoom` instead, for compressAgain() once room has been made.
CompressionOutcome compressDatedLogs(const core::LogDirectory& logs,
                                     std::span<const ovix::core::WString> logFiles,
                                     platform::FILETIME ageLimit, ovix::core::String& report,
                                     bool dryRun, std::vector<std::wstring>* noRoom = nullptr);

// Compresses once more each dated log `names` of `logs` (as
// compressDatedLogs() gives them to its `noRoom`) that is still a regular
// file, as compressDatedLogs() does, with its line; one that is gone (the
// disk budget deleted it) is passed over without a word. Returns what it
// did as compressDatedLogs() does.
CompressionOutcome compressAgain(const core::LogDirectory& logs,
                                 std::span<const std::wstring> names, ovix::core::String& report,
                                 bool dryRun);

// Compresses the dated log `name` of `directory`, provided that it is the
// file `judged` (where that is known) and no other process has it open
// (on POSIX a write lease is taken on it, which the kernel grants only
// then; on Windows an open without sharing succeeds only then):
//   1. the copy is made as a file without a name where the file system
//      allows (else under a temporary name of its own in the directory),
//      given the log's owner, group and permission bits before a byte is
//      written, compressed on the machine's cores into gzip members, each
//      decoded again and compared with its input; flushed to the storage
//      device and read back from it, and checked against what was
//      written; given the log's last-write time, and flushed again;
//   2. it is given the name `name`.gz, never replacing anything, and the
//      directory is flushed; the name must then name the file written
//      (else it goes again, and the log stays with the no-such-file code);
//   3. the log is removed, but only while no other process has it open
//      and it is still the file that was compressed, with the size and
//      last-write time it had when it was read.
// When `name`.gz is taken, the file there is looked at: when it could be
// a copy this tool made of the log (a regular file with one name, owned by
// the log's owner or this process's user, open to no one the log is not
// open to) and holds exactly the log's bytes (a run was killed after step
// 2), the work goes on at step 3; otherwise both stay, with the taken-name
// code.
// Any failure leaves the log as it was and removes the copy (which is kept
// only when it was there before this run). Where the OS cannot tell
// whether another process has the log open (a file system without leases,
// a log this process may not lease), the log is kept, with the code of
// the refused lease.
// With `dryRun`, the checks up to step 1 are made as above and the work
// stops at the first change: the result is what is known it would be
// without changing anything (the log held, a taken name compared as
// above, a directory this process may not change, an owner it may not
// give).
LogCompression compressLog(const platform::Directory& directory, const std::wstring& name,
                           const platform::FileIdentity& judged, bool dryRun = false);

// Removes the file `name` of `directory`, provided that it is the file
// `judged` (where that is known) and that no process has it open, as far
// as the OS can tell; otherwise leaves it.
void removeLeftover(const platform::Directory& directory, const std::wstring& name,
                    const platform::FileIdentity& judged);

}  // namespace ovix::compress
