// The operating-system layer: everything the tool asks of the OS, behind one
// interface. Each OS has one source file implementing it (posix.cpp,
// windows.cpp), and the build picks the one for its target, so no caller
// ever needs to know which OS it runs on.
//
// Paths are wide text (see core/String.h for the conversion); the separator
// is the platform's own (pathSeparator()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/filetime.h"

namespace platform {

// An OS error code as the report shows it: errno on POSIX, the last-error
// value on Windows. 0 means success.
using ErrorCode = std::uint32_t;

// The separator of the platform's paths: '/' or '\'.
wchar_t pathSeparator();

// A human-readable description of `code`, without a trailing line end.
std::string errorMessage(ErrorCode code);

// ---- Process ---------------------------------------------------------------

// The command-line text of the process: what follows the program's own name,
// with the blanks and control characters right after the name skipped. Where
// the OS passes the arguments as a list, they are joined with single blanks.
std::string commandLineText(int argc, char** argv);

// The value the process should exit with for the run's `result`. Where the
// OS keeps only 8 bits of it, -1 becomes 255 and a count above 254 becomes
// 254, so that no count ever reads as success or as the error status.
int exitStatus(int result);

// ---- Other processes -------------------------------------------------------

// Whether this platform can send a signal to another process. Where it
// cannot (Windows), the three calls below fail with an error code.
bool canSignalProcesses();

// The number of the signal named `name` without "SIG" ("HUP", "USR1"), or
// 0 when there is no such signal here.
int signalNumber(std::string_view name);

// Reads the whole PID file at `path` into `text`. Refuses, with an error
// code, anything that is not a regular file (a symbolic link at `path`
// included) and a file larger than a PID file ever is. Sets `trusted` to
// whether no one but the superuser and this process's own user can have
// written it: owned by one of them and writable by no group or others.
// Returns 0 or the error code.
ErrorCode readPidFile(const std::wstring& path, std::string& text, bool& trusted);

// Sends signal `number` to the process `pid` (a positive id). With
// `number` 0 nothing is sent; only whether it could be is found out.
// Returns 0 or the error code (no such process, not permitted).
ErrorCode sendSignal(long pid, int number);

// Whether some process has the file at `path` open for writing: sets
// `writing` and returns 0, or returns the error code when that cannot be
// told (no such file, a file system that cannot tell, no right to ask).
// Changes nothing; a process opening the file for writing meanwhile waits
// no longer than the check takes.
ErrorCode openForWriting(const std::wstring& path, bool& writing);

// ---- Time ------------------------------------------------------------------

// The current UTC time as calendar fields, to the millisecond.
SYSTEMTIME currentSystemTime();

// The current UTC time as a file time, from the real-time clock.
FILETIME currentFileTime();

// Conversions between file times and UTC calendar fields. Both return false
// and leave `out` unchanged for a value they cannot convert (see
// filetime.h for the ranges).
bool systemTimeToFileTime(const SYSTEMTIME& fields, FILETIME& out);
bool fileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& out);

// The same instant as calendar fields in the local time zone. Returns false
// for a time it cannot convert.
bool fileTimeToLocalTime(const FILETIME& time, SYSTEMTIME& out);

// Today's local date as eight digits, year, month and day ("20261211").
std::string localDateStamp();

// -1, 0 or 1 as `a` is earlier than, equal to or later than `b`.
int compareFileTime(const FILETIME& a, const FILETIME& b);

// ---- Judged entries and files no other process holds ----------------------
//
// A file is removed (or, later, changed) only while its name still names the
// file that was judged and no other process has it open: a process that
// still writes a log, or reads it, would otherwise lose what it writes or
// reads. These are the OS's pieces of that promise.

// What an entry is, as its own status says (a symbolic link is not
// followed).
enum class EntryKind : std::uint8_t { RegularFile, Directory, SymbolicLink, Other };

// Which file an entry is: its device and inode number on POSIX, its volume
// serial number and file index for a file opened on Windows. Both are 0
// where the OS does not say (Windows' directory listing): the identity is
// then unknown and matches any file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  [[nodiscard]] bool known() const { return device != 0 || inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

class DirectorySearch;

// A regular file held so that no other process has it open. On POSIX it is
// opened read-only (never following a symbolic link, never blocking, never
// becoming a controlling terminal) and a write lease is taken on it, which
// the kernel grants only when no other descriptor of the file is open
// anywhere, and while it is held another process's open of the file waits.
// On Windows it is opened with no sharing at all, which succeeds only when
// no other handle of the file is open, and while it is held every other
// open fails. Move-only; the lease is released and the file closed by
// close(), by remove() or at destruction.
class LeasedFile {
 public:
  LeasedFile() noexcept;
  LeasedFile(LeasedFile&&) noexcept;
  LeasedFile& operator=(LeasedFile&&) noexcept;
  LeasedFile(const LeasedFile&) = delete;
  LeasedFile& operator=(const LeasedFile&) = delete;
  ~LeasedFile();

  // Opens and leases the regular file `name` of the directory that
  // `search` reads (the search must stay open while the result is used),
  // provided it is the file `judged` when that is known. On failure the
  // result is not open and `error` holds:
  //   - the in-use code (isInUse()) when another process has the file open
  //     or is opening it;
  //   - the no-such-file code when the name is gone or no longer names the
  //     judged regular file (another file, a link, a directory);
  //   - the OS's code of any other failure, such as the permission to open
  //     the file denied.
  // Where the file opens but no lease can be had for another reason (a
  // file system without leases, a file this process neither owns nor may
  // lease), the result is open but isLeased() is false: nothing is then
  // known of other processes. `error` is 0 whenever the result is open.
  static LeasedFile open(const DirectorySearch& search, const std::wstring& name,
                         const FileIdentity& judged, ErrorCode& error);
  // The same for the file at `path`, relative to the working directory.
  static LeasedFile open(const std::wstring& path, const FileIdentity& judged, ErrorCode& error);

  [[nodiscard]] bool isOpen() const noexcept;
  // Whether no other process has the file open, as the lease promises.
  [[nodiscard]] bool isLeased() const noexcept;
  // Which file was opened.
  [[nodiscard]] FileIdentity identity() const noexcept;

  // Removes the name the file was opened by, provided it still names this
  // file and no other process has begun to open the file since it was
  // leased; then closes it. Returns 0, or the in-use code, the
  // no-such-file code (the name now names another entry, which is left
  // alone) or the OS's code of the failed removal; the file is closed in
  // every case. On POSIX the name is checked and then removed by two system
  // calls: another process that puts another file under the name between
  // the two has that file removed, a window no POSIX call closes. On
  // Windows the file itself is removed through its handle.
  ErrorCode remove();

  // Releases the lease and closes the file; changes nothing.
  void close() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `code` says that another process has the file open: EBUSY on
// POSIX, ERROR_SHARING_VIOLATION on Windows.
bool isInUse(ErrorCode code);

// ---- Directory search ------------------------------------------------------

// One entry found by a DirectorySearch: its name (without directory) and its
// status: the time it was last written, its kind and which file it is.
struct FoundEntry {
  std::wstring name;
  FILETIME lastWrite;
  EntryKind kind = EntryKind::Other;
  FileIdentity identity;
  // Whether the status was read as next() fetched the entry. It is false
  // for the entry open() fetched and for entries whose status the OS read
  // ahead with others (Windows): the status may then be older than a
  // change made since, such as a rotation; see refresh().
  bool fresh = false;
};

// A search of one directory for the entries whose names match a wildcard
// pattern. Move-only; the OS handle is closed by close() or at destruction.
class DirectorySearch {
 public:
  DirectorySearch() noexcept;
  DirectorySearch(DirectorySearch&&) noexcept;
  DirectorySearch& operator=(DirectorySearch&&) noexcept;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  ~DirectorySearch();

  // Opens the directory of `pattern` (a directory, the separator and a
  // wildcard such as "*.log*") and fetches its first matching entry into
  // `first`. Names match without regard to ASCII case. An entry's time is
  // its own last-write time: a symbolic link is never followed. Returns a
  // search for which isOpen() is false when the directory cannot be read or
  // holds no matching entry.
  static DirectorySearch open(const std::wstring& pattern, FoundEntry& first);

  [[nodiscard]] bool isOpen() const noexcept;

  // Fetches the next matching entry into `entry`. Returns false at the end
  // of the directory and on any failure to read it. Entries that vanish
  // while they are being read are passed over. Entries come in an order of
  // the backend's choosing, each entry that stays in place exactly once;
  // memory stays bounded however large the directory is.
  bool next(FoundEntry& entry);

  // Reads the status of the entry named `entry.name` again, now, into
  // `entry` (which is then fresh). Returns false, leaving `entry` as it
  // was, when no entry has that name any more.
  bool refresh(FoundEntry& entry);

  // Removes the entry this search found as `entry`, which `path` names
  // from the working directory, provided its name still names the file
  // that `entry` was judged to be (where its identity is known). Never
  // follows a symbolic link and never removes a directory. A regular file
  // is removed only while no other process has it open (see LeasedFile);
  // one that is in use is left alone with the in-use code (isInUse()),
  // after more tries over about a quarter of a second, since another run of
  // this tool looking at the same file holds it for a moment. Where no lease can be
  // had (see LeasedFile) the file is removed as any other entry. Returns 0,
  // or the error code when nothing was removed: the no-such-file code
  // when the name is gone or names another file than the one judged.
  ErrorCode remove(const FoundEntry& entry, const std::wstring& path);

  // The error code remove() would give for `entry` as far as the entry and
  // its directory tell without removing it (a directory, a directory this
  // process may not change, a read-only file system, a file in use); 0
  // when the removal is expected to succeed. Changes nothing: a lease
  // taken to see whether the file is in use is released at once.
  [[nodiscard]] ErrorCode predictRemove(const FoundEntry& entry, const std::wstring& path) const;

  // Ends the search and releases the OS handle. Safe to call twice.
  void close() noexcept;

 private:
  friend class LeasedFile;
  struct State;
  std::unique_ptr<State> state_;
};

// ---- Files -----------------------------------------------------------------

// A file this process created and is writing. Move-only; closed by close()
// or at destruction.
class NewFile {
 public:
  NewFile() noexcept;
  NewFile(NewFile&&) noexcept;
  NewFile& operator=(NewFile&&) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Creates a new file at `path` for writing. Fails, without touching
  // anything, when any entry (a symbolic link included) is already there.
  // On failure the result is not open and `error` holds the code.
  static NewFile createExclusive(const std::string& path, ErrorCode& error);

  [[nodiscard]] bool isOpen() const noexcept;

  // Writes all of `text`, each "\n" as the platform's text line end.
  // Returns 0 or the error code.
  ErrorCode writeText(std::string_view text);

  // Closes the file, returning 0 or the error code of the close (where a
  // delayed write failure shows). Closing a closed file returns 0.
  ErrorCode close() noexcept;

  // Removes the file this object created, and only it, then closes it: on
  // POSIX its path is removed provided it still names this file (with the
  // window LeasedFile::remove describes); on Windows the file is removed
  // through its handle. Returns 0 or the error code; a file that is not
  // open (closed, or never created) is left alone with the
  // invalid-handle code.
  ErrorCode discard() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `code` says that a file was not created because its name is taken.
bool isAlreadyExists(ErrorCode code);

// What one status read of a directory entry tells (a symbolic link is
// looked at itself, never followed).
struct EntryStatus {
  bool exists = false;
  EntryKind kind = EntryKind::Other;
  // Whether `creationTime` holds a time: the time FreshFile::setCreationTime
  // recorded, else the file system's own creation time, else the last
  // write. A recorded time that does not read completely as a count within
  // the convertible range is passed over.
  bool hasCreationTime = false;
  FILETIME creationTime;
};

// An entry of a Directory, held since it was looked at: its status comes
// from that one look, and on POSIX a descriptor of the entry itself (not of
// a link's target) stays open, so that what was looked at can be asked
// again after it was renamed. Move-only; released at destruction.
class HeldEntry {
 public:
  HeldEntry() noexcept;
  HeldEntry(HeldEntry&&) noexcept;
  HeldEntry& operator=(HeldEntry&&) noexcept;
  HeldEntry(const HeldEntry&) = delete;
  HeldEntry& operator=(const HeldEntry&) = delete;
  ~HeldEntry();

  // The status read when the entry was taken hold of; `exists` is false
  // when there was no entry (or it could not be looked at).
  [[nodiscard]] const EntryStatus& status() const noexcept;

 private:
  friend class Directory;
  friend class FreshFile;
  struct State;
  std::unique_ptr<State> state_;
  EntryStatus status_;
};

// A directory held open. Its entries are named by their names alone, so
// that nothing depends on the length of the directory's own path.
// Move-only; released at destruction.
class Directory {
 public:
  Directory() noexcept;
  Directory(Directory&&) noexcept;
  Directory& operator=(Directory&&) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // Opens the directory at `path`. On failure the result is not open and
  // `error` holds the code.
  static Directory open(const std::wstring& path, ErrorCode& error);

  [[nodiscard]] bool isOpen() const noexcept;

  // Takes hold of the entry `name` and reads its status. Never fails: a
  // missing entry, or one that cannot be looked at, gives a status whose
  // `exists` is false.
  [[nodiscard]] HeldEntry hold(const std::wstring& name) const;

  // Renames the entry `from` to `to`, failing instead of replacing when
  // `to` exists. Returns 0 or the error code.
  [[nodiscard]] ErrorCode renameNoReplace(const std::wstring& from, const std::wstring& to) const;

  // The error code renameNoReplace(from, to) would give as far as the two
  // entries and the directory tell without trying (`from` missing, `to`
  // taken, a directory this process may not change, a read-only file
  // system); 0 when the rename is expected to succeed. Changes nothing.
  [[nodiscard]] ErrorCode predictRenameNoReplace(const std::wstring& from,
                                                 const std::wstring& to) const;

 private:
  friend class FreshFile;
  struct State;
  std::unique_ptr<State> state_;
};

// A file made under a temporary name of its own, to be put in another's
// place only once it is complete: nothing ever sees it at its final name
// with other times, owner or mode than it is given here. Move-only; a file
// that was not published is removed at destruction.
class FreshFile {
 public:
  FreshFile() noexcept;
  FreshFile(FreshFile&&) noexcept;
  FreshFile& operator=(FreshFile&&) noexcept;
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;
  ~FreshFile();

  // Creates an empty file named `temporaryName` in `directory`, which
  // publish() will name `name`. Fails, without touching anything, when any
  // entry (a symbolic link included) is already at `temporaryName`. The
  // file is open for reading and writing and shared with other openers for
  // writing only; on POSIX only this process's user may open it until
  // copyAccessFrom() says otherwise. On failure the result is not open and
  // `error` holds the code.
  static FreshFile create(const Directory& directory, const std::wstring& temporaryName,
                          const std::wstring& name, ErrorCode& error);

  [[nodiscard]] bool isOpen() const noexcept;

  // Sets the file's creation time to `time`, leaving its other times alone.
  // Where the file system cannot record it but keeps a birth time of its
  // own (which, for a file just made, is the moment it was made), that
  // counts as success. Returns 0 or the error code.
  ErrorCode setCreationTime(const FILETIME& time);

  // Gives the file the owner, group and permission bits of `model` as it is
  // now (set-user-id, set-group-id and sticky bits left out), so that
  // whoever could write the model can write this file. Refuses a model
  // that is not a regular file. Where the platform has no owner and mode
  // bits (the file takes the access rules of its directory), there is
  // nothing to give. Returns 0 or the error code.
  ErrorCode copyAccessFrom(const HeldEntry& model);

  // The error code copyAccessFrom(model) would give as far as the model and
  // this process's rights tell; 0 when it is expected to succeed. Changes
  // nothing.
  static ErrorCode predictCopyAccess(const HeldEntry& model);

  // Closes the file and renames it to its name, failing instead of
  // replacing an entry there. When the name is taken (isAlreadyExists) or
  // the rename fails otherwise, the file is removed again and the entry at
  // the name stays as it is. Returns 0 or the error code.
  ErrorCode publish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- Data files (compression) --------------------------------------------------

// What the OS says of an open file: its size in bytes, its last write, and
// which file it is.
struct FileStatus {
  std::uint64_t size = 0;
  FILETIME lastWrite;
  FileIdentity identity;
};

// A file read or written as raw bytes, with no line-end translation: a log
// read for compression, or the compressed copy being made. Move-only;
// closed by close() or at destruction.
class DataFile {
 public:
  DataFile() noexcept;
  DataFile(DataFile&&) noexcept;
  DataFile& operator=(DataFile&&) noexcept;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  // Opens the regular file at `path` for reading. Never follows a symbolic
  // link and refuses anything that is not a regular file. On Windows the
  // file stays open to other readers only: the open fails with 32 (in use)
  // while another process has it open for writing, and while it is open no
  // other process can open it for writing or delete it. On failure the
  // result is not open and `error` holds the code.
  static DataFile openToRead(const std::wstring& path, ErrorCode& error);

  // Creates a new file at `path` for writing and reading back, readable and
  // writable by its owner only. Fails, without touching anything, when any
  // entry (a symbolic link included) is already there. On failure the
  // result is not open and `error` holds the code.
  static DataFile createNew(const std::wstring& path, ErrorCode& error);

  [[nodiscard]] bool isOpen() const noexcept;

  // Reads up to `size` bytes from `offset` into `buffer`; `got` says how
  // many, 0 at or past the end. Does not move the position write() uses.
  // Returns 0 or the error code.
  ErrorCode readAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got);

  // Appends all `size` bytes of `data` after what was written before.
  // Returns 0 or the error code (a full disk, a file-size limit, ...).
  ErrorCode write(const void* data, std::size_t size);

  // Waits until everything written, and the file's size, is on the storage
  // device. Returns 0 or the error code (where a delayed write failure
  // shows).
  ErrorCode flush();

  // Asks the OS to forget the cached copy of the file's contents, so that
  // what is read next comes from the storage device; call after flush(),
  // as only what is on the device can be dropped. Where the OS offers no
  // such request (Windows), nothing happens. Returns 0 or the error code.
  ErrorCode dropCachedPages();

  // The file's status as it is now. Returns 0 or the error code.
  ErrorCode status(FileStatus& out) const;

  // Closes the file, returning 0 or the error code of the close. Closing a
  // closed file returns 0.
  ErrorCode close() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The code that says stored data failed its check: a compressed file that
// does not decode, or decodes to other bytes than expected (EBADMSG on
// POSIX, 23 "data error (cyclic redundancy check)" on Windows).
ErrorCode dataErrorCode();

// The code that says memory ran out (ENOMEM, 8 on Windows).
ErrorCode outOfMemoryCode();

// The operating-system number a gzip header written here carries: 3 (Unix)
// on POSIX, 11 (NTFS) on Windows.
std::uint8_t gzipOsCode();

// ---- File information ------------------------------------------------------

// The status of the entry at `path`, from one status read of it (see
// EntryStatus).
EntryStatus entryStatus(const std::wstring& path);

// `path` made absolute against the working directory, lexically: nothing in
// it is resolved, so the result stays valid after the entry is renamed away.
std::wstring absolutePath(const std::wstring& path);

}  // namespace platform
