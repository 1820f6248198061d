// The OS layer on POSIX (Linux).

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/wildcard.h"

namespace ovix::platform {

namespace {

ErrorCode posixError(int errnum) { return static_cast<ErrorCode>(errnum); }

// The descriptor a Handle holds.
int fd(const Handle& handle) { return static_cast<int>(handle.get()); }

FILETIME fileTimeOf(const struct timespec& t) {
  return fileTimeFromUnix(static_cast<std::int64_t>(t.tv_sec),
                          static_cast<std::int64_t>(t.tv_nsec));
}

// Where the fresh-log step records a file's creation time: the tick count
// as decimal text.
constexpr const char* kCreationAttribute = "user.cleanlogs.created";

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::RegularFile;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::SymbolicLink;
  return EntryKind::Other;
}

// The status of `st` into `entry`, read just now.
void takeStatus(const struct stat& st, FoundEntry& entry) {
  entry.lastWrite = fileTimeOf(st.st_mtim);
  entry.kind = kindOf(st.st_mode);
  entry.identity = identityOf(st);
  entry.hasStatus = true;
  entry.fresh = true;
  // st_blocks counts 512-byte units whatever the file system's block size.
  entry.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  entry.links = static_cast<std::uint32_t>(st.st_nlink);
}

}  // namespace

Status Handle::close() noexcept {
  if (!isOpen()) return {};
  return {::close(static_cast<int>(release())) == 0 ? 0 : posixError(errno), "close"};
}

wchar_t pathSeparator() { return L'/'; }

std::string errorMessage(ErrorCode code) {
  return std::strerror(static_cast<int>(code));  // NOLINT(concurrency-mt-unsafe): one thread
}

bool isInUse(ErrorCode code) { return code == posixError(EBUSY); }

bool isAlreadyExists(ErrorCode code) { return code == EEXIST; }

bool isNoSpace(ErrorCode code) { return code == posixError(ENOSPC); }

ErrorCode noSpaceCode() { return posixError(ENOSPC); }

ErrorCode inUseCode() { return posixError(EBUSY); }

ErrorCode alreadyExistsCode() { return posixError(EEXIST); }

bool isNoHardLink(ErrorCode code) {
  return code == posixError(EPERM) || code == posixError(EOPNOTSUPP);
}

ErrorCode noHardLinkCode() { return posixError(EPERM); }

// ---- Process ---------------------------------------------------------------

std::string commandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    text.append(argv[i]);
  }
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  return text.substr(start);
}

int exitStatus(int result) {
  if (result < 0) return 255;
  return result > 254 ? 254 : result;
}

// ---- Time ------------------------------------------------------------------

namespace {

// CLOCK_REALTIME, read to the nanosecond and kept to 100 ns; the calendar
// fields are a reading of it of their own.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] SYSTEMTIME systemTime() const override {
    SYSTEMTIME fields;
    fileTimeToSystemTime(fileTime(), fields);
    return fields;
  }
  [[nodiscard]] FILETIME fileTime() const override {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return fileTimeOf(now);
  }
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

bool readThreadTimes(ThreadTimes& times) {
  struct timespec running {};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &running) != 0) return false;
  times.running = std::int64_t{running.tv_sec} * 1'000'000'000 + running.tv_nsec;
  // The second figure of the scheduler's statistics is the time spent
  // waiting to run. (Its first, the time run, is brought up to date only at
  // the scheduler's ticks; the clock above is exact.)
  thread_local const Handle statistics(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC));
  times.ready = 0;
  std::array<char, 96> text{};
  const ssize_t size =
      statistics.isOpen() ? pread(fd(statistics), text.data(), text.size() - 1, 0) : -1;
  if (size > 0) {
    const char* end = text.data() + size;
    const char* blank = std::find(static_cast<const char*>(text.data()), end, ' ');
    if (blank != end) (void)std::from_chars(blank + 1, end, times.ready);
  }
  return true;
}

bool fileTimeToLocalTime(const FILETIME& time, SYSTEMTIME& out) {
  const std::uint64_t ticks = toTicks(time);
  if (ticks > kMaxConvertibleTicks) return false;
  const auto seconds = static_cast<std::time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) -
                                                kEpochDeltaSeconds);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  out.day = static_cast<std::uint16_t>(local.tm_mday);
  out.hour = static_cast<std::uint16_t>(local.tm_hour);
  out.minute = static_cast<std::uint16_t>(local.tm_min);
  out.second = static_cast<std::uint16_t>(local.tm_sec);
  out.milliseconds = static_cast<std::uint16_t>(ticks / 10'000 % 1'000);
  return true;
}

// ---- Entries of a directory ------------------------------------------------

namespace {

// Whether `a` and `b` are descriptors of one and the same file.
bool sameFile(int a, int b) {
  struct stat x {};
  struct stat y {};
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A time StagedFile::setCreationTime recorded: decimal ticks and nothing
// else, within the range that converts to calendar fields.
bool readRecordedTime(const char* text, std::size_t size, std::uint64_t& ticks) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text, text + size, value);
  if (ec != std::errc{} || end != text + size || value > kMaxConvertibleTicks) return false;
  ticks = value;
  return true;
}

// The time recorded on the regular file `name` in `dirfd`, read through a
// descriptor opened for reading, provided that it is still the file `held`
// is a descriptor of. (A descriptor of the entry itself allows no reading
// of its attributes.)
bool recordedTime(int dirfd, const char* name, int held, std::uint64_t& ticks) {
  const Handle file(openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.isOpen() || !sameFile(fd(file), held)) return false;
  char value[32];
  const ssize_t size = fgetxattr(fd(file), kCreationAttribute, value, sizeof value);
  return size > 0 && readRecordedTime(value, static_cast<std::size_t>(size), ticks);
}

// The status of `name` in `dirfd` (AT_FDCWD: a path from the working
// directory), read through a descriptor of the entry itself, which `held`
// keeps. O_PATH opens nothing: a FIFO or device at the name is not woken,
// and no permission on the entry is needed.
EntryStatus readStatus(int dirfd, const char* name, Handle& held) {
  EntryStatus status;
  held = Handle(openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct statx sx {};
  if (!held.isOpen() || statx(fd(held), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                              STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
    return status;
  }
  status.exists = true;
  status.kind = kindOf(sx.stx_mode);
  struct stat st {};
  if (fstat(fd(held), &st) == 0) {
    status.identity = identityOf(st);
    status.names = static_cast<std::uint32_t>(st.st_nlink);
  }
  std::uint64_t ticks = 0;
  if (status.kind == EntryKind::RegularFile && recordedTime(dirfd, name, fd(held), ticks)) {
    status.creationTime = fromTicks(ticks);
  } else {
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_mtime;
    status.creationTime = fileTimeFromUnix(t.tv_sec, t.tv_nsec);
  }
  status.hasCreationTime = true;
  return status;
}

// The status of the open file `file`.
ErrorCode statusOf(int file, FileStatus& out) {
  struct stat st {};
  if (fstat(file, &st) != 0) return posixError(errno);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.lastWrite = fileTimeOf(st.st_mtim);
  out.identity = identityOf(st);
  return 0;
}

ErrorCode removeIfStill(int directory, const std::string& name, const FileIdentity& judged,
                        RemovalPlace* removal);

// Renames `from` to `to` in `dirfd`, failing instead of replacing an entry
// at `to`. Where the file system does not take the flag, a hard link is
// made, which fails just the same when the name is taken, and `from` then
// goes while it still names the file linked; where it cannot, the link
// goes again and the rename fails.
ErrorCode renameNoReplaceAt(int dirfd, const char* from, const char* to) {
  if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return posixError(errno);
  if (linkat(dirfd, from, dirfd, to, 0) != 0) return posixError(errno);
  struct stat st {};
  if (fstatat(dirfd, to, &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
  const ErrorCode error = removeIfStill(dirfd, from, identityOf(st), nullptr);
  if (error != 0) (void)removeIfStill(dirfd, to, identityOf(st), nullptr);
  return error;
}

}  // namespace

EntryStatus entryStatus(const std::wstring& path) {
  Handle held;
  return readStatus(AT_FDCWD, narrow(path).c_str(), held);
}

std::wstring absolutePath(const std::wstring& path) {
  std::string text = narrow(path);
  if (text.empty() || text.front() != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    text = std::string(cwd.data()) + "/" + text;
  }
  // Fold "." and ".." lexically; getcwd's answer is already free of links.
  std::vector<std::string_view> kept;
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t slash = std::min(text.find('/', from), text.size());
    const std::string_view part = std::string_view(text).substr(from, slash - from);
    from = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string result;
  for (const std::string_view part : kept) result.append("/").append(part);
  return wide(result.empty() ? "/" : result);
}

Result<Directory> Directory::open(const std::wstring& path) {
  Directory directory;
  directory.handle_ = Handle(::open(narrow(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return {{}, {posixError(errno), "open", path}};
  directory.removal_ = std::make_shared<RemovalPlace>();
  return {std::move(directory), {}};
}

HeldEntry Directory::hold(const std::wstring& name) const {
  HeldEntry entry;
  if (!isOpen()) return entry;
  entry.status_ = readStatus(fd(handle_), narrow(name).c_str(), entry.entry_);
  if (!entry.status_.exists) (void)entry.entry_.close();
  return entry;
}

Status Directory::renameNoReplace(const std::wstring& from, const std::wstring& to,
                                  bool dryRun) const {
  if (!isOpen()) return {posixError(EBADF), "rename", to};
  const int dirfd = fd(handle_);
  const std::string source = narrow(from);
  const std::string target = narrow(to);
  if (!dryRun) return {renameNoReplaceAt(dirfd, source.c_str(), target.c_str()), "rename", to};
  // What the rename would be refused with, in the order it looks.
  struct stat st {};
  if (fstatat(dirfd, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return {posixError(errno), "rename", to};
  }
  if (faccessat(dirfd, ".", W_OK | X_OK, AT_EACCESS) != 0) return {posixError(errno), "rename", to};
  if (fstatat(dirfd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return {posixError(EEXIST), "rename", to};
  }
  return {errno == ENOENT ? 0 : posixError(errno), "rename", to};
}

Status Directory::link(const std::wstring& from, const std::wstring& to) const {
  if (!isOpen()) return {posixError(EBADF), "link", to};
  // Without AT_SYMLINK_FOLLOW a symbolic link is linked itself.
  if (linkat(fd(handle_), narrow(from).c_str(), fd(handle_), narrow(to).c_str(), 0) != 0) {
    return {posixError(errno), "link", to};
  }
  return {};
}

// ---- Removal through a directory of the run's own ----------------------------

namespace {

constexpr std::string_view kRemovalPlacePrefix = ".cleanlogs-removing-";

// Whether another user than this process's can change the entries of the
// directory of status `st`.
bool othersCanChange(const struct stat& st) {
  return st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A fresh name for a removal place.
std::string removalPlaceName() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits = (static_cast<std::uint64_t>(getpid()) << 32) ^
           static_cast<std::uint64_t>(std::time(nullptr));
  }
  char digits[17];
  (void)std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(kRemovalPlacePrefix) + digits;
}

// Whether `place` is a directory of this process's user that no one else
// may enter, locked now by this open of it.
bool lockOwnPlace(const Handle& place) {
  struct stat st {};
  return place.isOpen() && fstat(fd(place), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
         flock(fd(place), LOCK_EX | LOCK_NB) == 0;
}

// Whether `name` of `directory` is the directory `place` has open.
bool namesPlace(int directory, const std::string& name, const Handle& place) {
  struct stat named {};
  struct stat own {};
  return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd(place), &own) == 0 && identityOf(named) == identityOf(own);
}

}  // namespace

struct RemovalPlace {
  std::mutex mutex;
  bool decided = false;           // whether the directory needs a place: looked at once
  Handle parent;                  // the log directory, a descriptor of its own
  Handle place;                   // the place, open and locked, when there is one
  std::string name;               // its name in the log directory
  std::atomic<bool> keep{false};  // something could not be moved back out of it

  RemovalPlace() = default;
  RemovalPlace(const RemovalPlace&) = delete;
  RemovalPlace& operator=(const RemovalPlace&) = delete;
  ~RemovalPlace() {
    if (place.isOpen() && !keep && namesPlace(fd(parent), name, place)) {
      (void)unlinkat(fd(parent), name.c_str(), AT_REMOVEDIR);
    }
  }
};

namespace {

// The descriptor of the place of `removal`, for its log directory
// `directory`: made at the first call, where another account can change
// the directory; -1 where entries are removed in place (also where no
// place could be made, such as in a directory this process may not
// change: the removal then fails as it would have).
int placeOf(RemovalPlace* removal, int directory) {
  if (removal == nullptr) return -1;
  const std::lock_guard lock(removal->mutex);
  if (removal->decided) return removal->place.isOpen() ? fd(removal->place) : -1;
  removal->decided = true;
  struct stat st {};
  if (fstat(directory, &st) != 0 || !othersCanChange(st)) return -1;
  removal->parent = Handle(fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!removal->parent.isOpen()) return -1;
  // A taken name is never reused; after this many collisions something
  // other than chance is at work.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = removalPlaceName();
    if (mkdirat(directory, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    Handle place(openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lockOwnPlace(place)) return -1;
    removal->name = std::move(name);
    removal->place = std::move(place);
    return fd(removal->place);
  }
  return -1;
}

// Moves `name` of `directory` into `place` (the descriptor of `removal`'s
// directory), checks there that it is the file `judged` and, when `leased`
// is given, that no other process has begun to open it since its lease was
// taken, and removes it there; otherwise moves it back, without replacing
// anything. Returns 0, the no-such-file code (another file), the in-use
// code (an open begun) or the OS's code.
ErrorCode removeThroughPlace(int directory, int place, RemovalPlace& removal, const char* name,
                             const FileIdentity& judged, const Handle* leased) {
  if (renameat2(directory, name, place, name, RENAME_NOREPLACE) != 0) {
    // A file system that does not take the flag: removed in place, as
    // where no place is needed.
    if (errno != EINVAL && errno != ENOSYS) return posixError(errno);
    return unlinkat(directory, name, 0) == 0 ? 0 : posixError(errno);
  }
  struct stat st {};
  ErrorCode error = 0;
  if (fstatat(place, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || identityOf(st) != judged) {
    error = posixError(ENOENT);
  } else if (leased != nullptr && fcntl(fd(*leased), F_GETLEASE) != F_WRLCK) {
    error = posixError(EBUSY);
  } else if (unlinkat(place, name, 0) == 0) {
    return 0;
  } else {
    error = posixError(errno);
  }
  // Not the file judged, or not to be removed: back where it was. Should its
  // name have been taken meanwhile, it stays in the place, which then stays
  // for a later run to move it back.
  if (renameat2(place, name, directory, name, RENAME_NOREPLACE) != 0) removal.keep = true;
  return error;
}

// Moves what a killed run left in its place `name` of `directory` back,
// without replacing anything, and removes the place: unless it is not a
// directory of this process's user that no one else may enter, or another
// run holds it.
void recoverPlace(int directory, const std::string& name) {
  Handle place(openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!lockOwnPlace(place)) return;
  const int listed = fcntl(fd(place), F_DUPFD_CLOEXEC, 0);
  DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
  if (listing == nullptr) {
    if (listed >= 0) ::close(listed);
    return;
  }
  bool emptied = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (renameat2(fd(place), entry->d_name, directory, entry->d_name, RENAME_NOREPLACE) != 0) {
      emptied = false;
    }
  }
  closedir(listing);
  if (emptied && namesPlace(directory, name, place)) {
    (void)unlinkat(directory, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

// ---- Files no other process holds ------------------------------------------

namespace {

// While this process holds a lease, another process's open of the file makes
// the kernel send it SIGIO, the lease-break signal, whose default action
// ends the process: the sweep would die with its report unwritten. A lease
// is held here for a few system calls only, and LeasedFile::remove asks the
// kernel whether a break has begun before it removes anything, so the
// signal has nothing to tell: it is ignored.
void ignoreLeaseBreaks() {
  static const bool ignored = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGIO, &action, nullptr) == 0;
  }();
  (void)ignored;
}

// Removes `name` of `directory` as any entry, provided it is still the
// entry `judged` (when that is known), through `removal`'s directory where
// the log directory needs one. Elsewhere no call removes a name only while
// it names a given file: another file renamed to this name between the
// check and the removal would be removed instead, a window two system
// calls wide.
ErrorCode removeIfStill(int directory, const std::string& name, const FileIdentity& judged,
                        RemovalPlace* removal) {
  if (judged.known()) {
    struct stat st {};
    if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
    if (identityOf(st) != judged) return posixError(ENOENT);
    if (const int place = placeOf(removal, directory); place >= 0) {
      if (S_ISDIR(st.st_mode)) return posixError(EISDIR);
      return removeThroughPlace(directory, place, *removal, name.c_str(), judged, nullptr);
    }
  }
  // unlinkat without AT_REMOVEDIR removes a link itself, never its target,
  // and refuses directories.
  if (unlinkat(directory, name.c_str(), 0) != 0) return posixError(errno);
  return 0;
}

// Opens the regular file `name` of `directory` and leases it, as
// LeasedFile::open does; the OS's spelling of the name, so that the sweep
// converts each name once.
Handle openLeased(int directory, const char* name, const FileIdentity& judged,
                  FileIdentity& identity, ErrorCode& refusal, ErrorCode& error) {
  ignoreLeaseBreaks();
  Handle opened(openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.isOpen()) {
    // The open would wait for another process's lease to be given up; or a
    // symbolic link now has the name.
    error = errno == EWOULDBLOCK ? posixError(EBUSY)
                                 : (errno == ELOOP ? posixError(ENOENT) : posixError(errno));
    return {};
  }
  struct stat st {};
  if (fstat(fd(opened), &st) != 0) {
    error = posixError(errno);
    return {};
  }
  identity = identityOf(st);
  if (!S_ISREG(st.st_mode) || (judged.known() && identity != judged)) {
    error = posixError(ENOENT);
    return {};
  }
  // Granted only while no other descriptor of the file is open, this
  // process's own included. Refused for another reason (no leases on this
  // file system, a file this process neither owns nor may lease), the file
  // is still open, without the promise.
  refusal = 0;
  if (fcntl(fd(opened), F_SETLEASE, F_WRLCK) != 0) {
    if (errno == EAGAIN) {
      error = posixError(EBUSY);
      return {};
    }
    refusal = posixError(errno);
  }
  error = 0;
  return opened;
}

// Removes `name` of `directory`, the file `file` (of `identity`, leased
// unless `leased` is false) holds, as LeasedFile::remove does.
ErrorCode removeLeased(int directory, const char* name, const Handle& file,
                       const FileIdentity& identity, bool leased, RemovalPlace* removal) {
  // A process that began to open the file since the lease was taken waits
  // for it, and would get the removed file: it is left alone.
  if (leased && fcntl(fd(file), F_GETLEASE) != F_WRLCK) return posixError(EBUSY);
  struct stat st {};
  if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
  if (identityOf(st) != identity) return posixError(ENOENT);
  if (const int place = placeOf(removal, directory); place >= 0) {
    return removeThroughPlace(directory, place, *removal, name, identity, leased ? &file : nullptr);
  }
  // The window removeIfStill describes is open here too.
  if (unlinkat(directory, name, 0) != 0) return posixError(errno);
  return 0;
}

}  // namespace

Result<LeasedFile> LeasedFile::open(const Directory& directory, const std::wstring& name,
                                    const FileIdentity& judged) {
  if (!directory.isOpen()) return {{}, {posixError(EBADF), "open", name}};
  FileIdentity identity;
  ErrorCode refusal = 0;
  ErrorCode error = 0;
  Handle opened =
      openLeased(fd(directory.handle_), narrow(name).c_str(), judged, identity, refusal, error);
  if (!opened.isOpen()) return {{}, {error, "open", name}};
  return {LeasedFile(std::move(opened), directory, name, identity, refusal), {}};
}

Status LeasedFile::status(FileStatus& out) const {
  if (!isOpen()) return {posixError(EBADF), "stat", name_};
  return {statusOf(fd(file_), out), "stat", name_};
}

Status LeasedFile::remove() {
  if (!isOpen()) return {posixError(EBADF), "remove", name_};
  Status status{removeLeased(fd(directory_->handle_), narrow(name_).c_str(), file_, identity_,
                             leased_, directory_->removal_.get()),
                "remove", name_};
  close();
  return status;
}

// ---- Directory search ------------------------------------------------------

// The directory is read straight from the kernel (getdents64) a window at a
// time: the matching names of a bounded run of its entries, kept with their
// inode numbers. File systems that index big directories by a hash of the
// name (ext4 among them) list entries in hash order, which scatters their
// inodes over the whole inode table. nextBatch() hands out the rest of a
// window by inode number, so that the status reads and removals of
// neighbouring entries work on the same inode-table block one after another
// instead of coming back to every block once per entry. The larger the
// window, the fewer times each block is visited; it is bounded
// (kWindowNameBytes of names, kWindowEntries entries), so memory stays the
// same however large the directory is.
struct DirectorySearch::Listing {
  static constexpr std::size_t kReadBytes = std::size_t{64} << 10;
  static constexpr std::size_t kWindowNameBytes = std::size_t{768} << 10;
  static constexpr std::size_t kWindowEntries = std::size_t{32} << 10;

  // One matching entry of the window.
  struct Slot {
    ino64_t inode;
    std::uint32_t name;   // where its length byte lies in `names`; the name follows
    std::uint32_t index;  // its place in the window, in the directory's order
  };

  std::string wildcard;
  // Records as the kernel writes them, and the part of them not yet taken
  // into a window. Left uninitialised, as are the names, so that only what
  // is filled becomes resident.
  std::unique_ptr<std::uint64_t[]> buffer{new std::uint64_t[kReadBytes / sizeof(std::uint64_t)]};
  std::size_t taken = 0;
  std::size_t filled = 0;
  bool ended = false;
  // The window: each name as its length (one byte; names are at most 255
  // bytes), the name and its terminating null.
  std::unique_ptr<char[]> names{new char[kWindowNameBytes]};
  std::vector<Slot> slots;
  std::size_t visited = 0;        // slots handed out
  std::size_t inReadOrder = 0;    // slots handed out before the rest was sorted
  bool sorted = false;            // whether slots[inReadOrder..] are by inode
  std::uint64_t windowStart = 0;  // the position of the window's first entry

  // The directory listed (the search's own descriptor, closed after the
  // listing), and the places of killed runs' removals found in it, which
  // are emptied when the listing ends.
  int listed = -1;
  std::vector<std::string> places;

  Listing() { slots.reserve(kWindowEntries); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    for (const std::string& place : places) recoverPlace(listed, place);
  }

  [[nodiscard]] const dirent64* record(std::size_t offset) const {
    return reinterpret_cast<const dirent64*>(reinterpret_cast<const char*>(buffer.get()) + offset);
  }

  [[nodiscard]] const char* nameOf(const Slot& slot) const { return &names[slot.name + 1]; }
  [[nodiscard]] std::size_t lengthOf(const Slot& slot) const {
    return static_cast<unsigned char>(names[slot.name]);
  }

  // Reads the next window of the directory `dirfd`, in the order the
  // directory lists its entries. Returns false when no matching entry is
  // left, at the end of the directory or on a read failure.
  bool readWindow(int dirfd) {
    windowStart += slots.size();
    slots.clear();
    visited = 0;
    inReadOrder = 0;
    sorted = false;
    std::size_t used = 0;
    while (true) {
      if (taken == filled) {
        if (ended) break;
        const ssize_t size = getdents64(dirfd, buffer.get(), kReadBytes);
        if (size <= 0) {
          ended = true;
          break;
        }
        filled = static_cast<std::size_t>(size);
        taken = 0;
      }
      const dirent64* d = record(taken);
      if (wildcardMatch(wildcard, d->d_name)) {
        const std::size_t length = std::strlen(d->d_name);
        // A full window leaves the record for the next one.
        if (used + length + 2 > kWindowNameBytes || slots.size() == kWindowEntries) break;
        names[used] = static_cast<char>(length);
        std::memcpy(&names[used + 1], d->d_name, length + 1);
        slots.push_back(
            {d->d_ino, static_cast<std::uint32_t>(used), static_cast<std::uint32_t>(slots.size())});
        used += length + 2;
      }
      if (d->d_name[0] == '.' && std::string_view(d->d_name).starts_with(kRemovalPlacePrefix)) {
        places.emplace_back(d->d_name);
      }
      taken += d->d_reclen;
    }
    return !slots.empty();
  }

  // Whether a slot of the window is left to hand out, reading the next
  // window when none is.
  bool more(int dirfd) { return visited < slots.size() || readWindow(dirfd); }

  // Puts the window's slots not handed out yet in inode order.
  void sortRest() {
    if (sorted) return;
    inReadOrder = visited;
    std::sort(slots.begin() + static_cast<std::ptrdiff_t>(visited), slots.end(),
              [](const Slot& a, const Slot& b) { return a.inode < b.inode; });
    sorted = true;
  }

  // The next slot's name into `entry`, without its status.
  void fetchName(FoundEntry& entry) {
    const Slot& slot = slots[visited++];
    // In inode order the names lie scattered over the window: ask for the
    // next one while this one is converted.
    if (visited < slots.size()) __builtin_prefetch(&names[slots[visited].name]);
    entry.name.clear();
    appendWide(entry.name, std::string_view(nameOf(slot), lengthOf(slot)));
    entry.hasStatus = false;
    entry.fresh = false;
    entry.position = windowStart + slot.index;
  }

  // Moves on until an entry matches and its time can be had.
  bool fetch(int dirfd, FoundEntry& entry) {
    while (more(dirfd)) {
      const Slot& slot = slots[visited++];
      // The kernel copies a name it is given a word at a time; a name
      // copied to an aligned buffer first measurably shortens the status
      // read.
      alignas(8) char name[256];
      std::memcpy(name, nameOf(slot), lengthOf(slot) + 1);
      struct stat st;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled by fstatat
      if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      entry.name.clear();
      appendWide(entry.name, std::string_view(name, lengthOf(slot)));
      takeStatus(st, entry);
      entry.position = windowStart + slot.index;
      return true;
    }
    return false;
  }

  [[nodiscard]] std::uint64_t fetchedBelow() const {
    if (visited == slots.size()) return windowStart + slots.size();
    return windowStart + (sorted ? inReadOrder : visited);
  }
};

DirectorySearch DirectorySearch::open(const std::wstring& pattern, FoundEntry& first) {
  const std::size_t slash = pattern.rfind(L'/');
  if (slash == std::wstring::npos) return open(Directory::open(L".").value, pattern, first);
  return open(Directory::open(pattern.substr(0, slash)).value, pattern.substr(slash + 1), first);
}

DirectorySearch DirectorySearch::open(const Directory& directory, const std::wstring& wildcard,
                                      FoundEntry& first) {
  DirectorySearch search;
  if (!directory.isOpen()) return search;
  // The held descriptor only names the directory; its entries are read
  // through one opened for reading.
  search.directory_.handle_ =
      Handle(openat(fd(directory.handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!search.directory_.isOpen()) return search;
  // A place of its own, gone with the search (see Directory).
  search.directory_.removal_ = std::make_shared<RemovalPlace>();
  search.listing_ = {new Listing, [](Listing* listing) { delete listing; }};
  search.listing_->listed = fd(search.directory_.handle_);
  search.listing_->wildcard = narrow(wildcard);
  if (!search.listing_->fetch(fd(search.directory_.handle_), first)) {
    search.close();
    return search;
  }
  // Read now, but judged only after whatever the run does before its sweep.
  first.fresh = false;
  return search;
}

bool DirectorySearch::next(FoundEntry& entry) {
  return isOpen() && listing_->fetch(fd(directory_.handle_), entry);
}

std::size_t DirectorySearch::nextBatch(std::span<FoundEntry> entries) {
  if (!isOpen() || entries.empty() || !listing_->more(fd(directory_.handle_))) return 0;
  Listing& listing = *listing_;
  listing.sortRest();
  std::size_t fetched = 0;
  while (fetched < entries.size() && listing.visited < listing.slots.size()) {
    listing.fetchName(entries[fetched++]);
  }
  return fetched;
}

std::uint64_t DirectorySearch::fetchedBelow() const noexcept {
  return isOpen() ? listing_->fetchedBelow() : 0;
}

namespace {

// The OS's spelling of an entry's name, in a buffer of the calling thread's
// own that is reused from entry to entry: the sweep asks for hundreds of
// thousands of them, from many threads. Valid until the thread asks again.
const std::string& spelled(const std::wstring& name) {
  thread_local std::string buffer;
  buffer.clear();
  appendNarrow(buffer, name);
  return buffer;
}

}  // namespace

bool DirectorySearch::refresh(FoundEntry& entry) const {
  if (!isOpen()) return false;
  struct stat st {};
  if (fstatat(fd(directory_.handle_), spelled(entry.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  takeStatus(st, entry);
  return true;
}

bool DirectorySearch::measure(FoundEntry& entry) const { return refresh(entry); }

namespace {

// The pid namespace of the system's first process. A process in another
// (a container's) sees in /proc only the processes of its own.
constexpr std::string_view kFirstPidNamespace = "pid:[4026531836]";

// Whether /proc shows this process every process of the host: it lives in
// the first pid namespace, and /proc is mounted without hidepid. Returns 0,
// or the code of a process that may not be looked at (EACCES) when some
// are hidden, or the error of reading what tells it.
ErrorCode everyProcessShown() {
  char link[64];
  const ssize_t size = readlink("/proc/self/ns/pid", link, sizeof link);
  if (size < 0) return posixError(errno);
  if (std::string_view(link, static_cast<std::size_t>(size)) != kFirstPidNamespace) {
    return posixError(EACCES);
  }
  // The mount at /proc is the last line that names it; its options are the
  // last field: "... /proc rw,nosuid - proc proc rw,hidepid=invisible".
  FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return posixError(errno);
  const std::unique_ptr<FILE, int (*)(FILE*)> closing(mounts, std::fclose);
  bool hidden = false;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (getline(&line, &capacity, mounts) > 0) {
    const std::string_view text(line);
    const std::size_t separator = text.find(" - ");
    if (separator == std::string_view::npos || text.find(" /proc ") > separator ||
        !text.substr(separator).starts_with(" - proc ")) {
      continue;
    }
    const std::size_t hide = text.find("hidepid=", separator);
    hidden = hide != std::string_view::npos && text.substr(hide + 8, 1) != "0" &&
             text.substr(hide + 8, 3) != "off";
  }
  std::free(line);  // NOLINT(cppcoreguidelines-no-malloc): getline's own buffer
  return hidden ? posixError(EACCES) : 0;
}

// Every file that a process of this host other than this one has open, as
// /proc shows it (the way fuser finds them): the device and inode of each
// open descriptor. Where no lease can be had, it is what tells whether a
// file is in use. A list is taken afresh when it is older than four times
// what taking it took, and at least kFreshFor: on a host with many open
// files, the sweep of many files without leases does not spend its time
// reading /proc. Many threads may ask at once.
class OpenFiles {
 public:
  // Whether a process other than this one has the file `identity` open:
  // sets `open` and returns 0, or the code of why that cannot be told (a
  // process whose descriptors this one may not read, processes /proc
  // hides).
  ErrorCode find(const FileIdentity& identity, bool& open) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!taken_ ||
        now - takenAt_ > std::max<std::chrono::steady_clock::duration>(kFreshFor, took_ * 4)) {
      error_ = take();
      takenAt_ = std::chrono::steady_clock::now();
      took_ = takenAt_ - now;
      taken_ = true;
    }
    if (error_ != 0) return error_;
    open = std::binary_search(files_.begin(), files_.end(), identity, earlier);
    return 0;
  }

 private:
  static constexpr std::chrono::milliseconds kFreshFor{10};

  static bool earlier(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  }

  ErrorCode take() {
    files_.clear();
    if (const ErrorCode error = everyProcessShown(); error != 0) return error;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (proc == nullptr) return posixError(errno);
    const std::string self = std::to_string(getpid());
    while (const dirent* process = readdir(proc.get())) {
      const std::string_view pid(process->d_name);
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos ||
          pid == self) {
        continue;
      }
      const std::string path = std::string(pid) + "/fd";
      const int descriptors =
          openat(dirfd(proc.get()), path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (descriptors < 0) {
        if (errno == ENOENT || errno == ESRCH) continue;  // ended meanwhile
        return posixError(errno);
      }
      const std::unique_ptr<DIR, int (*)(DIR*)> list(fdopendir(descriptors), closedir);
      if (list == nullptr) {
        ::close(descriptors);
        return posixError(errno);
      }
      while (const dirent* descriptor = readdir(list.get())) {
        if (descriptor->d_name[0] == '.') continue;
        // Followed, the descriptor's link is the open file itself.
        struct stat st {};
        if (fstatat(dirfd(list.get()), descriptor->d_name, &st, 0) == 0) {
          files_.push_back(identityOf(st));
        } else if (errno != ENOENT) {
          return posixError(errno);
        }
      }
    }
    std::sort(files_.begin(), files_.end(), earlier);
    return 0;
  }

  std::mutex mutex_;
  std::vector<FileIdentity> files_;
  ErrorCode error_ = 0;
  bool taken_ = false;
  std::chrono::steady_clock::time_point takenAt_;
  std::chrono::steady_clock::duration took_{};
};

// Whether the file `identity`, which no lease can tell about, is in use:
// the in-use code when another process of this host has it open, the code
// of why that cannot be told, else 0.
ErrorCode inUseWithoutLease(const FileIdentity& identity) {
  static OpenFiles openFiles;
  bool open = false;
  if (!identity.known()) return posixError(EACCES);
  if (const ErrorCode error = openFiles.find(identity, open); error != 0) return error;
  return open ? posixError(EBUSY) : 0;
}

// The code unlinkat would refuse the removal of the entry of status `st`
// from `directory` with, as far as the directory's permissions and sticky
// bit and the kind of entry tell, in the order it checks them; 0 when it
// is expected to succeed.
ErrorCode removalRefused(int directory, const struct stat& st) {
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return posixError(errno);
  struct stat own {};
  if (fstat(directory, &own) != 0) return posixError(errno);
  const uid_t user = geteuid();
  if ((own.st_mode & S_ISVTX) != 0 && user != 0 && st.st_uid != user && own.st_uid != user) {
    return posixError(EPERM);
  }
  if (S_ISDIR(st.st_mode)) return posixError(EISDIR);
  return 0;
}

// Whether the regular file `name` of `directory`, judged to be
// `judged`, may be removed although no lease tells that no one has it
// open: 0 when no other process of this host has it open and the
// directory lets it go; else the code it is kept with (a removal refused
// anyway comes first, then the in-use code, then why /proc cannot tell).
ErrorCode removableWithoutLease(int directory, const std::string& name,
                                const FileIdentity& judged) {
  struct stat st {};
  if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
  if (judged.known() && identityOf(st) != judged) return posixError(ENOENT);
  if (const ErrorCode refused = removalRefused(directory, st); refused != 0) return refused;
  return inUseWithoutLease(identityOf(st));
}

// Removes the regular file `name` of `directory`, judged to be `judged`,
// as DirectorySearch::remove describes; with `dryRun` it makes the same
// checks and stops before the removal, releasing the lease as soon as it is
// had.
ErrorCode removeRegularFile(int directory, const std::string& name, const FileIdentity& judged,
                            RemovalPlace* removal, bool dryRun) {
  const auto attempt = [&]() -> ErrorCode {
    ErrorCode error = 0;
    ErrorCode refusal = 0;
    FileIdentity identity;
    const Handle file = openLeased(directory, name.c_str(), judged, identity, refusal, error);
    if (file.isOpen()) {
      if (refusal != 0) error = removableWithoutLease(directory, name, identity);
      if (error != 0 || dryRun) return error;
      return removeLeased(directory, name.c_str(), file, identity, refusal == 0, removal);
    }
    // A file this process may not open can still be one it may remove.
    if (error == posixError(EACCES) || error == posixError(EPERM)) {
      error = removableWithoutLease(directory, name, judged);
      if (error != 0 || dryRun) return error;
      return removeIfStill(directory, name, judged, removal);
    }
    return error;
  };
  return retryWhileInUse([&] { return Status(attempt(), "remove"); }).code();
}

}  // namespace

Status DirectorySearch::remove(const FoundEntry& entry, bool dryRun) const {
  if (!isOpen()) return {posixError(EBADF), "remove", entry.name};
  const int directory = fd(directory_.handle_);
  const std::string& name = spelled(entry.name);
  RemovalPlace* const removal = directory_.removal_.get();
  if (dryRun) {
    // What the directory would refuse the removal with comes first, as it
    // would from the removal itself; of a regular file, whether another
    // process has it open is then asked as the removal asks it.
    struct stat st {};
    if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return {posixError(errno), "remove", entry.name};
    }
    if (const ErrorCode refused = removalRefused(directory, st); refused != 0) {
      return {refused, "remove", entry.name};
    }
    if (!S_ISREG(st.st_mode)) return {};
  } else if (entry.kind != EntryKind::RegularFile) {
    return {removeIfStill(directory, name, entry.identity, removal), "remove", entry.name};
  }
  return {removeRegularFile(directory, name, entry.identity, removal, dryRun), "remove",
          entry.name};
}

Status Directory::remove(const std::wstring& name, const FileIdentity& judged) const {
  if (!isOpen()) return {posixError(EBADF), "remove", name};
  return {removeIfStill(fd(handle_), narrow(name), judged, removal_.get()), "remove", name};
}

Status Directory::flush() const {
  if (!isOpen()) return {posixError(EBADF), "flush"};
  // The held descriptor only names the directory; fsync needs it opened.
  const Handle opened(openat(fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.isOpen()) return {posixError(errno), "flush"};
  return {fsync(fd(opened)) == 0 ? 0 : posixError(errno), "flush"};
}

namespace {

// Whether `options` (a mount's options, separated by commas) holds `option`.
bool hasOption(std::string_view options, std::string_view option) {
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    if (options.substr(0, comma) == option) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

// File systems whose every change goes over a network before it is done.
bool isNetworkFileSystem(std::string_view type) {
  for (const std::string_view network :
       {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "9p", "afs", "glusterfs", "lustre",
        "fuse.sshfs", "fuse.glusterfs", "fuse.ceph"}) {
    if (type == network) return true;
  }
  return false;
}

}  // namespace

RemovalWait Directory::removalWait() const {
  struct stat own {};
  if (!handle_.isOpen() || fstat(fd(handle_), &own) != 0) return RemovalWait::Unknown;
  FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return RemovalWait::Unknown;
  const std::string device =
      std::to_string(major(own.st_dev)) + ":" + std::to_string(minor(own.st_dev));
  // Each line: id, parent id, major:minor, root, mount point, the mount's
  // options, optional fields up to "-", the type, the source and the file
  // system's own options. Of several mounts of the device the last one
  // counts (they share the file system's options in any case).
  RemovalWait waits = RemovalWait::Unknown;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (getline(&line, &capacity, table) > 0) {
    std::vector<std::string_view> fields;
    std::string_view rest(line);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    while (!rest.empty()) {
      const std::size_t blank = rest.find(' ');
      fields.push_back(rest.substr(0, blank));
      if (blank == std::string_view::npos) break;
      rest.remove_prefix(blank + 1);
    }
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || fields[2] != device || fields.end() - dash < 4) continue;
    if (hasOption(fields[5], "discard") || hasOption(dash[3], "discard") ||
        isNetworkFileSystem(dash[1])) {
      waits = RemovalWait::Device;
    } else if (dash[1] == "tmpfs" || dash[1] == "ramfs") {
      waits = RemovalWait::Processor;
    } else {
      waits = RemovalWait::Unknown;
    }
  }
  std::free(line);  // NOLINT(cppcoreguidelines-no-malloc): getline's buffer
  (void)std::fclose(table);
  return waits;
}

Status Directory::space(DiskSpace& out) const {
  if (!handle_.isOpen()) return {posixError(EBADF), "read room"};
  struct statvfs fs {};
  if (fstatvfs(fd(handle_), &fs) != 0) return {posixError(errno), "read room"};
  out.available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  out.size = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
  return {};
}

// ---- Files -----------------------------------------------------------------

namespace {

// Writes all `size` bytes, however many calls that takes.
ErrorCode writeAll(int file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(file, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return posixError(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

Result<TextFile> TextFile::createExclusive(const std::wstring& path) {
  TextFile file;
  file.path_ = path;
  file.file_ = Handle(
      ::open(narrow(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.isOpen()) return {{}, {posixError(errno), "create", path}};
  return {std::move(file), {}};
}

Status TextFile::writeText(std::string_view text) {
  if (!isOpen()) return {posixError(EBADF), "write", path_};
  return {writeAll(fd(file_), text.data(), text.size()), "write", path_};
}

Status TextFile::discard() noexcept {
  if (!isOpen()) return {posixError(EBADF), "remove", path_};
  struct stat own {};
  const ErrorCode error = fstat(fd(file_), &own) != 0
                              ? posixError(errno)
                              : removeIfStill(AT_FDCWD, narrow(path_), identityOf(own), nullptr);
  (void)file_.close();
  return {error, "remove", path_};
}

Result<StagedFile> StagedFile::make(const Directory& directory, const std::wstring& temporaryName,
                                    const std::wstring& name) {
  const std::wstring& made = temporaryName.empty() ? name : temporaryName;
  StagedFile file;
  if (!directory.isOpen()) return {{}, {posixError(EBADF), "create", made}};
  Directory own;
  own.handle_ = Handle(fcntl(fd(directory.handle_), F_DUPFD_CLOEXEC, 0));
  if (!own.isOpen()) return {{}, {posixError(errno), "create", made}};
  // Without a name: O_TMPFILE needs the directory opened, which its
  // descriptor only names. With no permission bits either way.
  Handle created(temporaryName.empty()
                     ? openat(fd(own.handle_), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0)
                     : openat(fd(own.handle_), narrow(temporaryName).c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!created.isOpen()) return {{}, {posixError(errno), "create", made}};
  file.file_.file_ = std::move(created);
  file.directory_ = std::move(own);
  file.temporaryName_ = temporaryName;
  file.name_ = name;
  return {std::move(file), {}};
}

Result<StagedFile> StagedFile::create(const Directory& directory, const std::wstring& temporaryName,
                                      const std::wstring& name) {
  return make(directory, temporaryName, name);
}

Result<StagedFile> StagedFile::createUnnamed(const Directory& directory, const std::wstring& name) {
  return make(directory, L"", name);
}

void StagedFile::removeTemporary() noexcept {
  // An unnamed file goes with its last descriptor.
  if (!isOpen() || temporaryName_.empty()) return;
  struct stat own {};
  if (fstat(fd(file_.file_), &own) == 0) {
    (void)removeIfStill(fd(directory_.handle_), narrow(temporaryName_), identityOf(own), nullptr);
  }
}

namespace {

// Records `time` as the creation time of `file`, as
// StagedFile::setCreationTime describes.
ErrorCode recordCreationTime(int file, const FILETIME& time) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, toTicks(time));
  (void)ec;
  const auto size = static_cast<std::size_t>(end - text);
  if (fsetxattr(file, kCreationAttribute, text, size, 0) == 0) return 0;
  int failure = errno;
  // A user attribute is written under the file's permission bits, not the
  // descriptor's: a file made with none, as every staged file is, lets its
  // owner write one only once it has the owner's write bit, which it has
  // just for that.
  struct stat st {};
  if (failure == EACCES && fstat(file, &st) == 0 && st.st_uid == geteuid() &&
      (st.st_mode & S_IWUSR) == 0 && fchmod(file, (st.st_mode & 07777) | S_IWUSR) == 0) {
    const bool written = fsetxattr(file, kCreationAttribute, text, size, 0) == 0;
    failure = written ? 0 : errno;
    if (fchmod(file, st.st_mode & 07777) != 0) return posixError(errno);
    if (written) return 0;
  }
  if (failure != ENOTSUP && failure != EOPNOTSUPP) return posixError(failure);
  struct statx sx {};
  if (statx(file, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    return 0;
  }
  return posixError(failure);
}

}  // namespace

Status StagedFile::setCreationTime(const FILETIME& time) {
  if (!isOpen()) return {posixError(EBADF), "set time", name_};
  return {recordCreationTime(fd(file_.file_), time), "set time", name_};
}

namespace {

// Where a file's POSIX access control list lies, as the kernel hands it
// over whole: its owner's, group's and others' bits among the entries, so
// that setting it sets the permission bits too.
constexpr const char* kAccessList = "system.posix_acl_access";
// Where a file's security context lies (SELinux), where there is one.
constexpr const char* kSecurityContext = "security.selinux";

bool unsupported(int failure) { return failure == ENOTSUP || failure == EOPNOTSUPP; }

// Reads the attribute `name` of the file `file` (a descriptor of the entry
// itself, as HeldEntry keeps, is read through /proc) into `value`. Returns
// 0 (`value` empty when the file has none or its file system keeps no
// such attributes) or the error code.
ErrorCode readAttribute(int file, const char* name, std::vector<char>& value) {
  const std::string path = "/proc/self/fd/" + std::to_string(file);
  value.resize(256);
  while (true) {
    ssize_t size = fgetxattr(file, name, value.data(), value.size());
    if (size < 0 && errno == EBADF) size = getxattr(path.c_str(), name, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      return 0;
    }
    if (errno == ENODATA || unsupported(errno)) {
      value.clear();
      return 0;
    }
    if (errno != ERANGE || value.size() >= (std::size_t{1} << 16)) return posixError(errno);
    value.resize(value.size() * 4);
  }
}

// Gives the file `to` the security context of the file `from`, where it has
// one and this process may set it; nothing depends on it.
ErrorCode copyContext(int from, int to) {
  std::vector<char> context;
  if (readAttribute(from, kSecurityContext, context) == 0 && !context.empty()) {
    (void)fsetxattr(to, kSecurityContext, context.data(), context.size(), 0);
  }
  return 0;
}

// Gives the file `to` the owner, group, permission bits and access control
// list of the file `from` as StagedFile::copyAccessFrom says.
ErrorCode copyAccess(int from, int to) {
  struct stat model {};
  struct stat own {};
  if (fstat(from, &model) != 0 || fstat(to, &own) != 0) return posixError(errno);
  if (!S_ISREG(model.st_mode)) return posixError(EINVAL);
  std::vector<char> list;
  if (const ErrorCode error = readAttribute(from, kAccessList, list); error != 0) return error;
  if ((model.st_uid != own.st_uid || model.st_gid != own.st_gid) &&
      fchown(to, model.st_uid, model.st_gid) != 0) {
    return posixError(errno);
  }
  // The model's list whole, which also gives the permission bits; or none,
  // so that nothing a default list of the directory gave the file stays.
  if (!list.empty()) {
    if (fsetxattr(to, kAccessList, list.data(), list.size(), 0) == 0) return copyContext(from, to);
    if (!unsupported(errno)) return posixError(errno);
  } else if (fremovexattr(to, kAccessList) != 0 && errno != ENODATA && !unsupported(errno)) {
    return posixError(errno);
  }
  // The permission bits alone: a log is no program to run with its owner's
  // rights, and no directory.
  if (fchmod(to, model.st_mode & 0777) != 0) return posixError(errno);
  return copyContext(from, to);
}

}  // namespace

Status StagedFile::copyAccessFrom(const HeldEntry& model) {
  if (!isOpen()) return {posixError(EBADF), "change owner", name_};
  if (!model.entry_.isOpen()) return {posixError(EINVAL), "change owner", name_};
  return {copyAccess(fd(model.entry_), fd(file_.file_)), "change owner", name_};
}

Status StagedFile::copyAccessFrom(const DataFile& model) {
  if (!isOpen() || !model.isOpen()) return {posixError(EBADF), "change owner", name_};
  return {copyAccess(fd(model.file_), fd(file_.file_)), "change owner", name_};
}

Status StagedFile::predictCopyAccess(const HeldEntry& model) {
  if (!model.entry_.isOpen()) return {posixError(EINVAL), "change owner"};
  struct stat from {};
  if (fstat(fd(model.entry_), &from) != 0) return {posixError(errno), "change owner"};
  if (!S_ISREG(from.st_mode)) return {posixError(EINVAL), "change owner"};
  // Without the privilege, a file's owner may give it only to a group of
  // theirs, and to no other owner.
  const uid_t user = geteuid();
  if (user == 0) return {};
  if (from.st_uid != user) return {posixError(EPERM), "change owner"};
  if (from.st_gid == getegid()) return {};
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  return {
      std::find(groups.begin(), groups.end(), from.st_gid) != groups.end() ? 0 : posixError(EPERM),
      "change owner"};
}

Status StagedFile::publish() {
  if (!isOpen()) return {posixError(EBADF), "rename", name_};
  const int directory = fd(directory_.handle_);
  if (temporaryName_.empty()) {
    // Linked through /proc, which needs no capability; a link never
    // replaces an entry.
    const std::string self = "/proc/self/fd/" + std::to_string(fd(file_.file_));
    const ErrorCode error =
        linkat(AT_FDCWD, self.c_str(), directory, narrow(name_).c_str(), AT_SYMLINK_FOLLOW) == 0
            ? 0
            : posixError(errno);
    (void)file_.close();
    return {error, "rename", name_};
  }
  const ErrorCode error =
      renameNoReplaceAt(directory, narrow(temporaryName_).c_str(), narrow(name_).c_str());
  // Left under its temporary name only when it was not published.
  if (error != 0) removeTemporary();
  (void)file_.close();
  return {error, "rename", name_};
}

Status StagedFile::publishReplacing(const FileIdentity& replaced) {
  // The code of the step that failed, each step leaving the file closed or
  // removed as it should be.
  const ErrorCode code = [&]() -> ErrorCode {
    if (!isOpen()) return posixError(EBADF);
    const int directory = fd(directory_.handle_);
    const std::string temporary = narrow(temporaryName_);
    const std::string name = narrow(name_);
    const auto names = [directory](const std::string& entry, const FileIdentity& file) {
      struct stat st {};
      return fstatat(directory, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             identityOf(st) == file;
    };
    if (renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_EXCHANGE) == 0) {
      if (names(temporary, replaced)) {
        // The replaced file's name here is the temporary one now.
        (void)unlinkat(directory, temporary.c_str(), 0);
        (void)file_.close();
        return 0;
      }
      // Another entry was at the name: it gets its name back.
      if (renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_EXCHANGE) != 0) {
        const ErrorCode error = posixError(errno);
        (void)file_.close();  // published after all; what it displaced keeps the other name
        return error;
      }
      return posixError(ENOENT);
    }
    if (errno == ENOENT) return posixError(ENOENT);
    if (errno != EINVAL && errno != ENOSYS) {
      const ErrorCode error = posixError(errno);
      removeTemporary();
      (void)file_.close();
      return error;
    }
    if (!names(name, replaced)) return posixError(ENOENT);
    if (renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
      const ErrorCode error = posixError(errno);
      removeTemporary();
      (void)file_.close();
      return error;
    }
    (void)file_.close();
    return 0;
  }();
  return {code, "rename", name_};
}

// ---- Data files (compression) ----------------------------------------------

namespace {

// Opens the regular file `path` of `dirfd` (AT_FDCWD: from the working
// directory) for reading, as DataFile::openToRead does.
Handle openToReadAt(int dirfd, const std::string& path, ErrorCode& error) {
  // O_NONBLOCK keeps a FIFO planted at the path from hanging the run; reads
  // of a regular file ignore it.
  Handle opened(
      openat(dirfd, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.isOpen()) {
    error = posixError(errno);
    return opened;
  }
  struct stat st {};
  if (fstat(fd(opened), &st) != 0) {
    error = posixError(errno);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    error = posixError(EINVAL);
    return {};
  }
  // Read-ahead for a file read once from start to end; a refusal costs only
  // speed.
  (void)posix_fadvise(fd(opened), 0, 0, POSIX_FADV_SEQUENTIAL);
  error = 0;
  return opened;
}

}  // namespace

Result<DataFile> DataFile::openToRead(const std::wstring& path) {
  DataFile file;
  ErrorCode error = 0;
  file.file_ = openToReadAt(AT_FDCWD, narrow(path), error);
  return {std::move(file), {error, "open", path}};
}

Result<DataFile> DataFile::openToRead(const Directory& directory, const std::wstring& name) {
  if (!directory.isOpen()) return {{}, {posixError(EBADF), "open", name}};
  DataFile file;
  ErrorCode error = 0;
  file.file_ = openToReadAt(fd(directory.handle_), narrow(name), error);
  return {std::move(file), {error, "open", name}};
}

Result<DataFile> DataFile::createNew(const std::wstring& path) {
  DataFile file;
  file.file_ = Handle(::open(narrow(path).c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!file.isOpen()) return {{}, {posixError(errno), "create", path}};
  return {std::move(file), {}};
}

Status DataFile::readAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (!isOpen()) return {posixError(EBADF), "read"};
  char* into = static_cast<char*>(buffer);
  while (got < size) {
    const ssize_t n = pread(fd(file_), into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {posixError(errno), "read"};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

Status DataFile::write(const void* data, std::size_t size) {
  if (!isOpen()) return {posixError(EBADF), "write"};
  return {writeAll(fd(file_), static_cast<const char*>(data), size), "write"};
}

Status DataFile::flush() {
  if (!isOpen()) return {posixError(EBADF), "flush"};
  return {fsync(fd(file_)) == 0 ? 0 : posixError(errno), "flush"};
}

Status DataFile::dropCachedPages() {
  if (!isOpen()) return {posixError(EBADF), "drop cache"};
  // posix_fadvise returns its error instead of setting errno.
  return {posixError(posix_fadvise(fd(file_), 0, 0, POSIX_FADV_DONTNEED)), "drop cache"};
}

Status DataFile::status(FileStatus& out) const {
  if (!isOpen()) return {posixError(EBADF), "stat"};
  return {statusOf(fd(file_), out), "stat"};
}

Status DataFile::copyLastWriteTime(const DataFile& model) {
  if (!isOpen() || !model.isOpen()) return {posixError(EBADF), "set time"};
  struct stat st {};
  if (fstat(fd(model.file_), &st) != 0) return {posixError(errno), "set time"};
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  return {futimens(fd(file_), times) == 0 ? 0 : posixError(errno), "set time"};
}

bool DataFile::couldBeCopyOf(const DataFile& model) const {
  if (!isOpen() || !model.isOpen()) return false;
  struct stat own {};
  struct stat of {};
  if (fstat(fd(file_), &own) != 0 || fstat(fd(model.file_), &of) != 0) return false;
  if (!S_ISREG(own.st_mode) || own.st_nlink != 1) return false;
  if (own.st_uid != of.st_uid && own.st_uid != geteuid()) return false;
  if ((own.st_mode & 07777 & ~of.st_mode) != 0) return false;
  // An access control list gives more than the permission bits show.
  const auto acl = [](int file) {
    std::string value(256, '\0');
    const ssize_t size = fgetxattr(file, "system.posix_acl_access", value.data(), value.size());
    value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return value;
  };
  const std::string ownAcl = acl(fd(file_));
  return ownAcl.empty() || ownAcl == acl(fd(model.file_));
}

ErrorCode dataErrorCode() { return posixError(EBADMSG); }

ErrorCode outOfMemoryCode() { return posixError(ENOMEM); }

ErrorCode invalidArgumentCode() { return posixError(EINVAL); }

ErrorCode noSuchFileCode() { return posixError(ENOENT); }

// ---- Threads ---------------------------------------------------------------

namespace {

// Whether another thread's stack leaves a quarter of the address space a
// limit allows (ulimit -v, a unit's LimitAS=) to the heap: a run that took
// it all for threads would have none for its work and its report. Without
// a limit, or where the size of the address space in use cannot be read,
// there is room.
bool stackLeavesRoom() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const Handle statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  char text[64];
  const ssize_t size = statm.isOpen() ? ::read(fd(statm), text, sizeof text) : -1;
  std::uint64_t pages = 0;
  if (size <= 0 || std::from_chars(text, text + size, pages).ec != std::errc{}) return true;
  const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t most = limit.rlim_cur;
  return used + Thread::kStackSize + most / 4 <= most;
}

std::size_t stackGuard() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void* runBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return nullptr;
}

}  // namespace

Result<Thread> Thread::start(std::function<void()> body) {
  const auto failed = [](ErrorCode code) { return Result<Thread>{{}, {code, "start thread"}}; };
  // Before a second thread can make an arena of its own. Where the cap
  // cannot be set, every thread still works; it only reserves more.
  static const bool capped = mallopt(M_ARENA_MAX, 1) == 1;
  (void)capped;
  if (!stackLeavesRoom()) return failed(posixError(ENOMEM));
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(body));
  } catch (const std::bad_alloc&) {
    return failed(posixError(ENOMEM));
  }
  // The stack, with a page below it that no one may touch: a stack that
  // overflows faults there instead of writing into other memory.
  const std::size_t guard = stackGuard();
  void* stack = mmap(nullptr, guard + kStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return failed(posixError(errno));
  int failure = mprotect(stack, guard, PROT_NONE) == 0 ? 0 : errno;
  pthread_attr_t attributes;
  if (failure == 0) failure = pthread_attr_init(&attributes);
  if (failure == 0) {
    failure = pthread_attr_setstack(&attributes, static_cast<char*>(stack) + guard, kStackSize);
    pthread_t id{};
    if (failure == 0) failure = pthread_create(&id, &attributes, runBody, owned.get());
    (void)pthread_attr_destroy(&attributes);
    if (failure == 0) {
      (void)owned.release();  // the thread's now
      Thread thread;
      thread.native_ = static_cast<std::uintptr_t>(id);
      thread.stack_ = reinterpret_cast<std::uintptr_t>(stack);
      return {std::move(thread), {}};
    }
  }
  munmap(stack, guard + kStackSize);
  return failed(posixError(failure));
}

void Thread::join() noexcept {
  if (!isStarted()) return;
  (void)pthread_join(static_cast<pthread_t>(std::exchange(native_, 0)), nullptr);
  munmap(reinterpret_cast<void*>(std::exchange(stack_, 0)), stackGuard() + kStackSize);
}

// ---- Other processes -------------------------------------------------------

namespace {

// A PID file holds a number and a line end; anything larger is no PID file.
constexpr std::size_t kPidFileLimit = 4096;

}  // namespace

bool canSignalProcesses() { return true; }

int signalNumber(std::string_view name) {
  if (name == "HUP") return SIGHUP;
  if (name == "USR1") return SIGUSR1;
  if (name == "USR2") return SIGUSR2;
  return 0;
}

namespace {

// Whether only the superuser and this process's user can change the
// directory of status `st`: one of them owns it, and group and others may
// not write it, or only under the sticky bit (where no one removes or
// renames another's entry).
bool trustedDirectory(const struct stat& st) {
  const bool owner = st.st_uid == 0 || st.st_uid == geteuid();
  const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
  return owner && !shared;
}

// Whether only the superuser can change the link of status `link` in the
// directory of status `directory`.
bool trustedLink(const struct stat& link, const struct stat& directory) {
  return link.st_uid == 0 && directory.st_uid == 0 &&
         (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The path of `parts` from the root.
std::wstring pathOf(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path.append("/").append(part);
  return wide(path.empty() ? "/" : path);
}

// Puts the parts of `path` on `ahead`, the first one last (where it is
// taken from next); "." and empty parts are left out.
void pushParts(const std::string& path, std::vector<std::string>& ahead) {
  std::vector<std::string> parts;
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    std::string part = path.substr(from, slash - from);
    from = slash + 1;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
}

// The most links a path may pass through, as the kernel counts them.
constexpr int kMostLinks = 40;

// Reads the PID file `name` of `directory` into `out`, as readPidFile says.
ErrorCode readPidFileAt(int directory, const std::string& name, PidFile& out) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the run.
  const Handle file(
      openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.isOpen()) return posixError(errno);
  struct stat st {};
  if (fstat(fd(file), &st) != 0) return posixError(errno);
  if (!S_ISREG(st.st_mode)) return posixError(EINVAL);
  if (st.st_size > static_cast<off_t>(kPidFileLimit)) return posixError(EFBIG);
  const bool trusted =
      (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!trusted) out.trust = PidFileTrust::File;
  out.lastWrite = fileTimeOf(st.st_mtim);
  out.text.assign(kPidFileLimit + 1, '\0');
  std::size_t size = 0;
  while (size < out.text.size()) {
    const ssize_t got = ::read(fd(file), out.text.data() + size, out.text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return posixError(errno);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kPidFileLimit) return posixError(EFBIG);
  out.text.resize(size);
  return 0;
}

}  // namespace

namespace {

// Reads the PID file at `path` into `out`, as readPidFile says.
ErrorCode readPidFileByPath(const std::wstring& path, PidFile& out) {
  out = PidFile{};
  std::string text = narrow(path);
  if (!text.empty() && text.front() != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return posixError(errno);
      cwd.resize(cwd.size() * 2);
    }
    text = std::string(cwd.data()) + "/" + text;
  }
  // The directories still to walk through, the next one last; the file's
  // own name apart.
  std::vector<std::string> ahead;
  pushParts(text, ahead);
  if (ahead.empty() || ahead.front() == "..") return posixError(EISDIR);
  const std::string name = ahead.front();
  ahead.erase(ahead.begin());

  std::vector<std::string> walked;  // where `directory` is, from the root
  Handle directory;
  struct stat here {};
  // Takes `next` (of status `st`, at `walked`) as the directory to go on
  // from, unless others could change it.
  const auto enter = [&](Handle next, const struct stat& st) {
    if (!trustedDirectory(st)) {
      out.trust = PidFileTrust::Directory;
      out.where = pathOf(walked);
      return false;
    }
    directory = std::move(next);
    here = st;
    return true;
  };
  const auto enterRoot = [&] {
    walked.clear();
    Handle root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!root.isOpen() || fstat(fd(root), &st) != 0) return posixError(errno);
    (void)enter(std::move(root), st);
    return ErrorCode{0};
  };
  // Each step ends the walk with 0 where others could change what it met.
  const auto stopped = [&out] { return out.trust != PidFileTrust::Trusted; };
  if (const ErrorCode error = enterRoot(); error != 0 || stopped()) return error;
  int links = 0;
  while (!ahead.empty()) {
    const std::string part = std::move(ahead.back());
    ahead.pop_back();
    Handle next(openat(fd(directory), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!next.isOpen() || fstat(fd(next), &st) != 0) return posixError(errno);
    if (part == "..") {
      if (!walked.empty()) walked.pop_back();
    } else {
      walked.push_back(part);
    }
    if (S_ISLNK(st.st_mode)) {
      if (!trustedLink(st, here)) {
        out.trust = PidFileTrust::Link;
        out.where = pathOf(walked);
        return 0;
      }
      walked.pop_back();
      if (++links > kMostLinks) return posixError(ELOOP);
      // The link is read through its own descriptor: the link judged.
      std::string target(PATH_MAX, '\0');
      const ssize_t size = readlinkat(fd(next), "", target.data(), target.size());
      if (size <= 0) return posixError(size < 0 ? errno : ENOENT);
      target.resize(static_cast<std::size_t>(size));
      pushParts(target, ahead);
      if (target.front() == '/') {
        if (const ErrorCode error = enterRoot(); error != 0 || stopped()) return error;
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return posixError(ENOTDIR);
    if (!enter(std::move(next), st)) return 0;
  }
  return readPidFileAt(fd(directory), name, out);
}

}  // namespace

Status readPidFile(const std::wstring& path, PidFile& out) {
  return {readPidFileByPath(path, out), "read", path};
}

Result<Process> Process::open(long pid) {
  const auto failed = [](ErrorCode code) { return Result<Process>{{}, {code, "open process"}}; };
  Process process;
  if (pid <= 0 || pid > INT_MAX) return failed(posixError(ESRCH));
  const long descriptor = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);
  if (descriptor >= 0) {
    process.handle_ = Handle(descriptor);
  } else if (errno != ENOSYS && errno != EPERM)
    return failed(posixError(errno));
  else if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    // No process descriptors here (an older kernel, or a filter of system
    // calls that refuses them): the process is named by its id alone.
    return failed(posixError(ESRCH));
  }
  process.pid_ = pid;
  return {std::move(process), {}};
}

Status Process::startTime(FILETIME& out) const {
  if (!isOpen()) return {posixError(ESRCH), "process start"};
  const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
  const Handle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) return {posixError(errno), "process start"};
  char buffer[1024];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t got = ::read(fd(file), buffer + size, sizeof buffer - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {posixError(errno), "process start"};
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  // The process's name, in parentheses, may hold anything: the fields are
  // counted from the last closing one. The start time is the 22nd field,
  // the 20th after the name, in clock ticks since the system started.
  std::string_view fields(buffer, size);
  const std::size_t name = fields.rfind(')');
  if (name == std::string_view::npos) return {posixError(EINVAL), "process start"};
  fields.remove_prefix(name + 1);
  constexpr int kStartField = 20;
  for (int field = 0; field < kStartField; ++field) {
    const std::size_t blank = fields.find(' ');
    if (blank == std::string_view::npos) return {posixError(EINVAL), "process start"};
    fields.remove_prefix(blank + 1);
  }
  std::uint64_t ticks = 0;
  if (std::from_chars(fields.data(), fields.data() + fields.size(), ticks).ec != std::errc{}) {
    return {posixError(EINVAL), "process start"};
  }
  const long perSecond = sysconf(_SC_CLK_TCK);
  struct timespec real {};
  struct timespec boot {};
  if (perSecond <= 0 || clock_gettime(CLOCK_REALTIME, &real) != 0 ||
      clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
    return {posixError(EINVAL), "process start"};
  }
  constexpr std::int64_t kNano = 1'000'000'000;
  const auto hz = static_cast<std::uint64_t>(perSecond);
  const std::int64_t since = static_cast<std::int64_t>(ticks / hz) * kNano +
                             static_cast<std::int64_t>(ticks % hz * kNano / hz);
  const std::int64_t started =
      (real.tv_sec - boot.tv_sec) * kNano + (real.tv_nsec - boot.tv_nsec) + since;
  const std::int64_t seconds = started / kNano - (started % kNano < 0 ? 1 : 0);
  out = fileTimeFromUnix(seconds, started - seconds * kNano);
  return {};
}

Status Process::signal(int number) const {
  if (!isOpen()) return {posixError(ESRCH), "signal"};
  const long sent = handle_.isOpen()
                        ? syscall(SYS_pidfd_send_signal, fd(handle_), number, nullptr, 0U)
                        : kill(static_cast<pid_t>(pid_), number);
  return {sent == 0 ? 0 : posixError(errno), "signal"};
}

// A read lease is granted only while no one has the file open for writing
// (the kernel refuses it with EAGAIN otherwise), which answers the question
// for every process on the machine, whatever its user or PID namespace, in
// a few system calls and without reading any other process's file table.
Status openForWriting(const std::wstring& path, bool& writing) {
  const Handle file(
      ::open(narrow(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.isOpen()) return {posixError(errno), "look at", path};
  // The lease is given back at once: a break has nothing to tell.
  ignoreLeaseBreaks();
  if (fcntl(fd(file), F_SETLEASE, F_RDLCK) == 0) {
    writing = false;
    return {fcntl(fd(file), F_SETLEASE, F_UNLCK) == 0 ? 0 : posixError(errno), "look at", path};
  }
  if (errno != EAGAIN) return {posixError(errno), "look at", path};
  writing = true;
  return {};
}

Status replaceFile(const std::wstring& path, std::string_view contents) {
  const std::string target = narrow(path);
  const std::size_t slash = target.rfind('/');
  const std::string directoryPath =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {posixError(EISDIR), "create", path};
  const Handle directory(::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) return {posixError(errno), "open", wide(directoryPath)};

  constexpr int kNames = 16;
  std::string temporary;
  Handle file;
  for (int k = 0; k < kNames && !file.isOpen(); ++k) {
    temporary = narrow(replacementName());
    file = Handle(openat(fd(directory), temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen() && errno != EEXIST) return {posixError(errno), "create", wide(temporary)};
  }
  if (!file.isOpen()) return {posixError(EEXIST), "create", wide(temporary)};
  struct stat own {};
  Status status;
  if (fstat(fd(file), &own) != 0) status = {posixError(errno), "create", wide(temporary)};
  if (status.ok()) status = {writeAll(fd(file), contents.data(), contents.size()), "write", path};
  // fchmod is not masked by the umask: a collector running as another user
  // reads the file whatever umask the run was started with.
  if (status.ok() && fchmod(fd(file), 0644) != 0) status = {posixError(errno), "chmod", path};
  if (status.ok() && fsync(fd(file)) != 0) status = {posixError(errno), "flush", path};
  if (status.ok()) status = file.close().withPath(path);
  if (status.ok() && renameat(fd(directory), temporary.c_str(), fd(directory), name.c_str()) != 0) {
    status = {posixError(errno), "rename", path};
  }
  if (!status.ok()) {
    if (own.st_ino != 0) (void)removeIfStill(fd(directory), temporary, identityOf(own), nullptr);
    return status;
  }
  if (fsync(fd(directory)) != 0) return {posixError(errno), "flush", wide(directoryPath)};
  return {};
}

}  // namespace ovix::platform
