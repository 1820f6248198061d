// Directories, their entries and the search of them, and the files the tool
// makes and reads. Paths and names are wide text (std::wstring;
// platform/text.h converts), with the platform's own separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/filetime.h"
#include "platform/handle.h"

namespace ovix::platform {

// The separator of the platform's paths: '/' or '\'.
wchar_t pathSeparator();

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

// What the OS says of an open file: its size in bytes, its last write, and
// which file it is.
struct FileStatus {
  std::uint64_t size = 0;
  FILETIME lastWrite;
  FileIdentity identity;
};

// What one status read of a directory entry tells (a symbolic link is
// looked at itself, never followed).
struct EntryStatus {
  bool exists = false;
  EntryKind kind = EntryKind::Other;
  // Whether `creationTime` holds a time: the time StagedFile::setCreationTime
  // recorded, else the file system's own creation time, else the last
  // write. A recorded time that does not read completely as a count within
  // the convertible range is passed over.
  bool hasCreationTime = false;
  FILETIME creationTime;
  // Which file the entry is, when that could be had (see FileIdentity),
  // and how many names it has (0 when that could not be had).
  FileIdentity identity;
  std::uint32_t names = 0;
};

// The status of the entry at `path`, from one status read of it.
EntryStatus entryStatus(const std::wstring& path);

// `path` made absolute against the working directory, lexically: nothing in
// it is resolved, so the result stays valid after the entry is renamed away.
std::wstring absolutePath(const std::wstring& path);

// An entry of a Directory, held since it was looked at: its status comes
// from that one look, and on POSIX a descriptor of the entry itself (not of
// a link's target) stays open, so that what was looked at can be asked
// again after it was renamed. Windows keeps nothing open: its file services
// work by name.
class HeldEntry {
 public:
  // The status read when the entry was taken hold of; `exists` is false
  // when there was no entry (or it could not be looked at).
  [[nodiscard]] const EntryStatus& status() const noexcept { return status_; }

 private:
  friend class Directory;
  friend class StagedFile;
  Handle entry_;
  EntryStatus status_;
  std::wstring path_;  // where it was looked at (Windows, which works by name)
};

// What a removal from a directory waits on, as far as its file system tells.
enum class RemovalWait { Unknown, Device, Processor };

// The room on a file system, in bytes: what this process may still write
// there (room kept back for the administrator, or beyond a quota, does not
// count), and the file system's whole size.
struct DiskSpace {
  std::uint64_t available = 0;
  std::uint64_t size = 0;
};

// Where a run moves the entries it removes from a log directory that
// another account can change (see Directory::remove); the backend's own.
struct RemovalPlace;

// A directory held open. Its entries are named by their names alone, so
// that nothing depends on the length of the directory's own path.
//
// Where another account than the one running this process can change the
// directory's entries (on POSIX: the directory is not this process's
// user's, or its group or others may write it), an entry is removed by
// first moving it, without replacing anything, into a directory of this
// process's own inside it (".cleanlogs-removing-" and 16 hex digits, mode
// 0700, made at the first such removal, held open and locked while the
// Directory lives, removed after), where no other account can change it;
// there it is checked to be the file judged and removed, or else moved
// back without replacing anything (and a failure given). A run killed
// meanwhile leaves that directory: a DirectorySearch that lists the log
// directory moves what is in it back when it ends, unless another run
// holds it, and removes it. Elsewhere (and on Windows) the name is checked
// and removed, as described at each removal.
class Directory {
 public:
  // Opens the directory at `path`. On failure the directory is not open and
  // the status says why ("open", `path`).
  static Result<Directory> open(const std::wstring& path);

  [[nodiscard]] bool isOpen() const noexcept { return handle_.isOpen() || !path_.empty(); }

  // Takes hold of the entry `name` and reads its status. Never fails: a
  // missing entry, or one that cannot be looked at, gives a status whose
  // `exists` is false.
  [[nodiscard]] HeldEntry hold(const std::wstring& name) const;

  // Renames the entry `from` to `to`, failing instead of replacing when
  // `to` exists. Fails with ("rename", `to`). With `dryRun` nothing is
  // renamed: the status is what the two entries and the directory tell
  // without trying (`from` missing, `to` taken, a directory this process
  // may not change, a read-only file system).
  [[nodiscard]] Status renameNoReplace(const std::wstring& from, const std::wstring& to,
                                       bool dryRun = false) const;

  // Makes `to` a second name (a hard link) of the entry `from`, failing
  // instead of replacing when `to` exists. Never follows a symbolic link
  // at `from`. Fails with ("link", `to`): isNoHardLink() where the file
  // system has no hard links.
  [[nodiscard]] Status link(const std::wstring& from, const std::wstring& to) const;

  // Removes the entry `name`, provided it is still the file `judged` (where
  // that is known). Never follows a symbolic link and never removes a
  // directory. Fails with ("remove", `name`): the no-such-file code when the
  // name is gone or names another file (which is left alone), or the OS's
  // code.
  [[nodiscard]] Status remove(const std::wstring& name, const FileIdentity& judged) const;

  // Waits until the changes to the directory's entries (names made,
  // renamed or removed) are on the storage device. Where the file system
  // keeps them without being asked (Windows), nothing happens. Fails with
  // ("flush", the directory's path).
  [[nodiscard]] Status flush() const;

  // What the file system the directory lies on is known to make a removal
  // wait on: its storage device (one mounted with online discard, or a
  // network file system), or the processor alone (a file system in memory);
  // Unknown where it is neither, or nothing can be told.
  [[nodiscard]] RemovalWait removalWait() const;

  // The room on the file system the directory lies on, as this process
  // sees it now: on POSIX the blocks statvfs counts available to an
  // unprivileged writer (f_bavail) and all its blocks, in its fragment size;
  // on Windows the bytes the volume has free for the caller (a quota
  // counted) and its size. Returns how the reading went ("read room").
  [[nodiscard]] Status space(DiskSpace& out) const;

 private:
  friend class DataFile;
  friend class DirectorySearch;
  friend class LeasedFile;
  friend class StagedFile;
  // How the backend reaches the directory: by its descriptor on POSIX, by
  // its long-path form (ending in the separator) on Windows.
  Handle handle_;
  std::wstring path_;
  // Where removals go (POSIX); none where the backend removes in place.
  std::shared_ptr<RemovalPlace> removal_;
};

// Runs `attempt` again while it gives the in-use code (isInUse()), up to 8
// more times with pauses of about 1, 2, 4 ... 128 ms, a quarter of a second
// in all: another run of this tool (or a dry run) that looks at the same
// file at the same moment holds it for a few system calls, or for as long
// as the scheduler leaves it waiting on a busy machine, and the pauses,
// each drawn between half and one and a half times its length, keep two
// such runs from meeting again. Returns the code of the last attempt.
Status retryWhileInUse(const std::function<Status()>& attempt);

// A regular file of a Directory, held so that no other process has it open.
// On POSIX it is opened read-only (never following a symbolic link, never
// blocking, never becoming a controlling terminal) and a write lease is
// taken on it, which the kernel grants only when no other descriptor of the
// file is open anywhere, and while it is held another process's open of the
// file waits. On Windows it is opened with no sharing at all, which
// succeeds only when no other handle of the file is open, and while it is
// held every other open fails. The lease is released and the file closed by
// close(), by remove() or at destruction.
class LeasedFile {
 public:
  // Opens and leases the regular file `name` of `directory` (which must
  // stay open while the result is used), provided it is the file `judged`
  // when that is known. On failure the file is not open and the status
  // ("open", `name`) holds:
  //   - the in-use code (isInUse()) when another process has the file open
  //     or is opening it;
  //   - the no-such-file code when the name is gone or no longer names the
  //     judged regular file (another file, a link, a directory);
  //   - the OS's code of any other failure, such as the permission to open
  //     the file denied.
  // Where the file opens but no lease can be had for another reason (a
  // file system without leases, a file this process neither owns nor may
  // lease), the result is open but isLeased() is false: nothing is then
  // known of other processes. The status is success whenever the file is
  // open.
  static Result<LeasedFile> open(const Directory& directory, const std::wstring& name,
                                 const FileIdentity& judged);

  [[nodiscard]] bool isOpen() const noexcept { return file_.isOpen(); }
  // Whether no other process has the file open, as the lease promises.
  [[nodiscard]] bool isLeased() const noexcept { return leased_; }
  // Which file was opened.
  [[nodiscard]] FileIdentity identity() const noexcept { return identity_; }
  // Why no lease could be had while the file is open without one (the
  // OS's code of the refusal); 0 when it is leased.
  [[nodiscard]] ErrorCode leaseRefusal() const noexcept { return leaseRefusal_; }

  // The file's status as it is now. Fails with ("stat", its name).
  [[nodiscard]] Status status(FileStatus& out) const;

  // Removes the name the file was opened by, provided it still names this
  // file and no other process has begun to open the file since it was
  // leased; then closes it. Fails with ("remove", its name): the in-use
  // code, the no-such-file code (the name now names another entry, which is
  // left alone) or the OS's code of the failed removal; the file is closed in
  // every case. On POSIX it goes through a place of this process's own
  // where the directory needs one (see Directory); elsewhere the name is
  // checked and then removed by two system calls, and only this process's
  // user could put another file under the name in between. On Windows the
  // file itself is removed through its handle.
  [[nodiscard]] Status remove();

  // Releases the lease and closes the file; changes nothing.
  void close() noexcept { *this = LeasedFile(); }

  LeasedFile() noexcept = default;

 private:
  LeasedFile(Handle file, const Directory& directory, std::wstring name, FileIdentity identity,
             ErrorCode leaseRefusal) noexcept
      : file_(std::move(file)),
        directory_(&directory),
        name_(std::move(name)),
        identity_(identity),
        leased_(leaseRefusal == 0),
        leaseRefusal_(leaseRefusal) {}

  Handle file_;
  const Directory* directory_ = nullptr;  // the directory it was opened in
  std::wstring name_;                     // and its name there
  FileIdentity identity_;
  bool leased_ = false;
  ErrorCode leaseRefusal_ = 0;
};

// ---- Directory search ------------------------------------------------------

// One entry found by a DirectorySearch: its name (without directory) and its
// status: the time it was last written, its kind and which file it is.
struct FoundEntry {
  std::wstring name;
  // Whether the fields below hold a status at all. An entry that
  // nextBatch() fetched without reading its status has none until
  // refresh() reads it.
  bool hasStatus = false;
  FILETIME lastWrite;
  EntryKind kind = EntryKind::Other;
  FileIdentity identity;
  // Whether the status was read as next() fetched the entry. It is false
  // for the entry open() fetched and for entries whose status the OS read
  // ahead with others (Windows): the status may then be older than a
  // change made since, such as a rotation; see refresh().
  bool fresh = false;
  // Its place in the order the directory lists its entries: 0 for the first
  // one the search met, 1 for the next, and so on.
  std::uint64_t position = 0;
  // The bytes its blocks take on the storage device, and how many names it
  // has (0 where the status read does not tell: see measure()). Where the
  // listing tells only the file's size (Windows), `allocated` is that size
  // until measure() reads the blocks.
  std::uint64_t allocated = 0;
  std::uint32_t links = 0;
};

// A search of one directory for the entries whose names match a wildcard
// pattern. Move-only; the OS handles are released by close() or at
// destruction. The calls on single entries (refresh, remove) change
// nothing of the search itself, and may be made from many threads at
// once, each on entries of its own.
class DirectorySearch {
 public:
  // Opens the directory of `pattern` (a directory, the separator and a
  // wildcard such as "*.log*") and fetches its first matching entry into
  // `first`. Names match without regard to ASCII case. An entry's time is
  // its own last-write time: a symbolic link is never followed. Returns a
  // search for which isOpen() is false when the directory cannot be read or
  // holds no matching entry.
  static DirectorySearch open(const std::wstring& pattern, FoundEntry& first);
  // The same for the entries of `directory` whose names match `wildcard`.
  // The search reads the directory, and removes from it, through handles
  // of its own, which close() releases.
  static DirectorySearch open(const Directory& directory, const std::wstring& wildcard,
                              FoundEntry& first);

  [[nodiscard]] bool isOpen() const noexcept { return listing_ != nullptr; }

  // The directory searched.
  [[nodiscard]] const Directory& directory() const noexcept { return directory_; }

  // Fetches the next matching entry into `entry`. Returns false at the end
  // of the directory and on any failure to read it. Entries that vanish
  // while they are being read are passed over. Entries come in the order
  // the directory lists them (after nextBatch(), the rest of its window in
  // nextBatch's order), each entry that stays in place exactly once; memory
  // stays bounded however large the directory is.
  bool next(FoundEntry& entry);

  // Fetches further matching entries into `entries`, as many as there are
  // and it has room for, reusing what the entries held. The directory is
  // listed a window at a time (a bounded run of its entries in the order it
  // lists them); the entries of a window come in an order that suits the
  // storage (POSIX: by inode number, so that neighbouring entries are read
  // and removed one after another) and each knows its `position`. A call
  // never fetches from two windows: it fetches fewer than there is room for
  // where a window ends, and 0 only when no entry is left (or on a failure
  // to read the directory). Where the listing does not give an entry's
  // status (POSIX), none is read: the entry has no status, and whoever
  // judges the entries reads each with refresh(), so that many status reads
  // can wait on the disk at once. Where it does (Windows), the entries are
  // as next() fetches them.
  std::size_t nextBatch(std::span<FoundEntry> entries);

  // The position below which every matching entry has been fetched (by
  // open(), next() or nextBatch()): whatever is fetched from now on has
  // this position or a later one.
  [[nodiscard]] std::uint64_t fetchedBelow() const noexcept;

  // Reads the status of the entry named `entry.name` again, now, into
  // `entry` (which then has a fresh status). Returns false, leaving `entry`
  // as it was, when no entry has that name any more.
  bool refresh(FoundEntry& entry) const;

  // Reads the status of the entry named `entry.name` again, now, as
  // refresh() does, together with the bytes its blocks take and its number
  // of names (`allocated` and `links`): on POSIX refresh() reads them all;
  // on Windows a handle of the entry that asks for no access (so no other
  // process's sharing refuses it) is asked for them. Returns false, leaving
  // `entry` as it was, when no entry has that name any more; `links` stays
  // 0 where they cannot be had.
  bool measure(FoundEntry& entry) const;

  // Removes the entry this search found as `entry`, provided its name still
  // names the file that `entry` was judged to be (where its identity is
  // known; on Windows, the file opened has the entry's last write and
  // kind), as Directory describes. Never follows a symbolic link and never removes a directory. A
  // regular file is removed only while no other process has it open (see
  // LeasedFile); one that is in use is left alone with the in-use code
  // (isInUse()), after more tries over about a quarter of a second, since
  // another run of this tool looking at the same file holds it for a
  // moment. Where no lease can be had (see LeasedFile) the file is removed
  // as any other entry. Fails with ("remove", the entry's name) when nothing
  // was removed: the no-such-file code when the name is gone or names
  // another file than the one judged.
  // With `dryRun` nothing is removed: the removal goes as far as its last
  // check (a lease taken to see whether the file is in use is released at
  // once), and on POSIX the directory's permissions stand in for the
  // removal itself (a directory, a directory this process may not change,
  // a read-only file system).
  [[nodiscard]] Status remove(const FoundEntry& entry, bool dryRun = false) const;

  // Ends the search and releases the OS handles. Safe to call twice.
  void close() noexcept {
    listing_.reset();
    directory_ = Directory();
  }

 private:
  // The backend's state of the listing. Its deleter comes with it, so that
  // nothing here needs its definition.
  struct Listing;
  Directory directory_;
  std::unique_ptr<Listing, void (*)(Listing*)> listing_{nullptr, nullptr};
};

// ---- Files -----------------------------------------------------------------

// A text file this process created at its name and is writing, as the
// report file is. Closed by close() or at destruction.
class TextFile {
 public:
  // Creates a new file at `path` for writing. Fails, without touching
  // anything, when any entry (a symbolic link included) is already there.
  // On failure the file is not open and the status says why ("create",
  // `path`).
  static Result<TextFile> createExclusive(const std::wstring& path);

  [[nodiscard]] bool isOpen() const noexcept { return file_.isOpen(); }

  // Writes all of `text`, each "\n" as the platform's text line end.
  // Fails with ("write", its path).
  [[nodiscard]] Status writeText(std::string_view text);

  // Closes the file. Fails with ("close", its path) where a delayed write
  // failure shows. Closing a closed file succeeds.
  [[nodiscard]] Status close() noexcept { return file_.close().withPath(path_); }

  // Removes the file this object created, and only it, then closes it: on
  // POSIX its path is removed provided it still names this file (with the
  // window LeasedFile::remove describes); on Windows the file is removed
  // through its handle. Fails with ("remove", its path); a file that is not
  // open (closed, or never created) is left alone with the invalid-handle
  // code.
  [[nodiscard]] Status discard() noexcept;

 private:
  Handle file_;
  std::wstring path_;  // where it was made (POSIX removes it by this path)
};

// A file read or written as raw bytes, with no line-end translation: a log
// read for compression, or the compressed copy being made. Closed by
// close() or at destruction.
class DataFile {
 public:
  // Opens the regular file at `path` for reading. Never follows a symbolic
  // link and refuses anything that is not a regular file. On Windows the
  // file stays open to other readers only: the open fails with 32 (in use)
  // while another process has it open for writing, and while it is open no
  // other process can open it for writing or delete it. On failure the
  // file is not open and the status says why ("open", `path`).
  static Result<DataFile> openToRead(const std::wstring& path);
  // The same for the file `name` of `directory`.
  static Result<DataFile> openToRead(const Directory& directory, const std::wstring& name);

  // Creates a new file at `path` for writing and reading back, readable and
  // writable by its owner only. Fails, without touching anything, when any
  // entry (a symbolic link included) is already there. On failure the file
  // is not open and the status says why ("create", `path`).
  static Result<DataFile> createNew(const std::wstring& path);

  [[nodiscard]] bool isOpen() const noexcept { return file_.isOpen(); }

  // Reads up to `size` bytes from `offset` into `buffer`; `got` says how
  // many, 0 at or past the end. Does not move the position write() uses.
  // Fails with "read".
  [[nodiscard]] Status readAt(std::uint64_t offset, void* buffer, std::size_t size,
                              std::size_t& got);

  // Appends all `size` bytes of `data` after what was written before.
  // Fails with "write" (a full disk, a file-size limit, ...).
  [[nodiscard]] Status write(const void* data, std::size_t size);

  // Waits until everything written, and the file's size, is on the storage
  // device. Fails with "flush" (where a delayed write failure shows).
  [[nodiscard]] Status flush();

  // Asks the OS to forget the cached copy of the file's contents, so that
  // what is read next comes from the storage device; call after flush(),
  // as only what is on the device can be dropped. Where the OS offers no
  // such request (Windows), nothing happens. Fails with "drop cache".
  [[nodiscard]] Status dropCachedPages();

  // The file's status as it is now. Fails with "stat".
  [[nodiscard]] Status status(FileStatus& out) const;

  // Gives the file the last-write time `model` has now, as exactly as the
  // OS keeps it, leaving its creation time alone; call it after the last
  // write. Fails with "set time".
  [[nodiscard]] Status copyLastWriteTime(const DataFile& model);

  // Whether this file could be a copy this process made of `model`, as far
  // as who may reach it goes: a regular file with one name; on POSIX also
  // owned by `model`'s owner or by this process's user, with no permission
  // bit `model` lacks, and with no access control list other than
  // `model`'s.
  [[nodiscard]] bool couldBeCopyOf(const DataFile& model) const;

  // Closes the file. Fails with "close". Closing a closed file succeeds.
  [[nodiscard]] Status close() noexcept { return file_.close(); }

 private:
  friend class StagedFile;
  Handle file_;
};

// A file made under a temporary name of its own, to be published under
// its name only once it is complete: nothing ever sees it at that name
// with other times, owner or mode than it is given here. A file that was
// not published is removed at destruction.
class StagedFile {
 public:
  StagedFile() noexcept = default;
  StagedFile(StagedFile&&) noexcept = default;
  // Removes this object's own unpublished file before it takes `other`'s.
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { removeTemporary(); }

  // Creates an empty file named `temporaryName` in `directory`, which
  // publish() will name `name`. Fails, without touching anything, when any
  // entry (a symbolic link included) is already at `temporaryName`. The
  // file is open for reading and writing and shared with other openers for
  // writing only; on POSIX it is made with no permission bits at all (and
  // so, in a directory with a default access list, with every entry of the
  // list it inherits masked), so that no one opens it until
  // copyAccessFrom() says otherwise. On failure the file is not open and the
  // status says why ("create", `temporaryName`).
  static Result<StagedFile> create(const Directory& directory, const std::wstring& temporaryName,
                                   const std::wstring& name);

  // Creates an empty file in `directory` without any name, which publish()
  // will name `name`: no other process can reach it before then. It is
  // made with no permission bits at all (its owner writes it through this
  // open), open for reading and writing. Where the file system or the OS
  // cannot make such a file (Windows), the file is not open and the status
  // holds the code ("create", `name`); create() is then the way.
  static Result<StagedFile> createUnnamed(const Directory& directory, const std::wstring& name);

  [[nodiscard]] bool isOpen() const noexcept { return file_.isOpen(); }

  // The file's contents, to be written and read back before it is
  // published. Closing them gives the file up: it is then neither
  // published nor removed.
  [[nodiscard]] DataFile& data() noexcept { return file_; }

  // Sets the file's creation time to `time`, leaving its other times alone.
  // Where the file system cannot record it but keeps a birth time of its
  // own (which, for a file just made, is the moment it was made), that
  // counts as success. Fails with ("set time", its name).
  [[nodiscard]] Status setCreationTime(const FILETIME& time);

  // Gives the file the access of `model` as it is now, exactly, so that
  // whoever could read or write the model can, and no one else: on POSIX
  // its owner, group and permission bits (set-user-id, set-group-id and
  // sticky bits left out) and its POSIX access list whole, or none where
  // the model has none (nothing inherited from the directory's default
  // list stays), and its security context where it has one and this
  // process may set it; where the file system keeps no access lists, the
  // owner, group and bits alone. On Windows its owner and its access
  // list (DACL), protected from what the directory would pass on. Refuses
  // a model that is not a regular file. Call it before a byte is written.
  // Fails with ("change owner", its name).
  [[nodiscard]] Status copyAccessFrom(const HeldEntry& model);
  // The same, from the file `model` has open.
  [[nodiscard]] Status copyAccessFrom(const DataFile& model);

  // The status copyAccessFrom(model) would give as far as the model and
  // this process's rights tell; success when it is expected to succeed.
  // Changes nothing.
  [[nodiscard]] static Status predictCopyAccess(const HeldEntry& model);

  // Closes the file and renames it (an unnamed file: links it) to its
  // name, failing instead of replacing an entry there. When the name is taken (isAlreadyExists) or
  // the rename fails otherwise, the file is removed again and the entry at
  // the name stays as it is. Fails with ("rename", its name).
  [[nodiscard]] Status publish();

  // Closes the file and puts it at its name in one step in the place of
  // the file `replaced`, which keeps only its other names: a process that
  // opens the name meanwhile gets the one or the other, never nothing.
  // When the name names no entry or another one than `replaced`, nothing
  // changes and the no-such-file code is returned: the file stays staged,
  // for publish() or to be removed. On POSIX the two are exchanged and then
  // looked at, so that nothing but `replaced` ever loses its name (where
  // the file system cannot exchange two names, the name is checked and
  // then replaced: another process that puts a file at the name between
  // the two has it replaced); on Windows the name is checked and then
  // replaced. When the rename fails otherwise, the file is removed again.
  // Fails with ("rename", its name).
  [[nodiscard]] Status publishReplacing(const FileIdentity& replaced);

 private:
  // Creates the file as create() (an empty `temporaryName`: as
  // createUnnamed()) does, where the backend makes both alike.
  static Result<StagedFile> make(const Directory& directory, const std::wstring& temporaryName,
                                 const std::wstring& name);

  // Removes the file under its temporary name while this object holds it
  // open and the name is still its own (someone with the right to change
  // the directory may have put another file there).
  void removeTemporary() noexcept;

  DataFile file_;
  Directory directory_;  // a second hold of the directory it was made in
  std::wstring temporaryName_;
  std::wstring name_;
};

}  // namespace ovix::platform
