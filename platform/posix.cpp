// The OS layer on POSIX (Linux).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/String.h"
#include "platform/platform.h"
#include "platform/wildcard.h"

namespace platform {

namespace {

using ovix::core::String;
using ovix::core::WString;

ErrorCode posixError(int errnum) { return static_cast<ErrorCode>(errnum); }

std::string narrow(const std::wstring& path) { return String::from(path); }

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
  entry.fresh = true;
}

}  // namespace

// An open file descriptor, closed at destruction unless taken back first.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now, returning 0 or the error code of the close.
  ErrorCode closeNow() noexcept {
    const int closing = fd;
    fd = -1;
    return ::close(closing) == 0 ? 0 : posixError(errno);
  }
};

wchar_t pathSeparator() { return L'/'; }

std::string errorMessage(ErrorCode code) {
  return std::strerror(static_cast<int>(code));  // NOLINT(concurrency-mt-unsafe): one thread
}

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

SYSTEMTIME currentSystemTime() {
  SYSTEMTIME fields;
  calendarFromFileTime(currentFileTime(), fields);
  return fields;
}

FILETIME currentFileTime() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return fileTimeOf(now);
}

bool systemTimeToFileTime(const SYSTEMTIME& fields, FILETIME& out) {
  return fileTimeFromCalendar(fields, out);
}

bool fileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& out) {
  return calendarFromFileTime(time, out);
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

std::string localDateStamp() {
  char text[64] = {};
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  // strftime leaves the buffer undefined when it fails: no date then.
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y%m%d", &local) == 0) {
    return {};
  }
  return text;
}

int compareFileTime(const FILETIME& a, const FILETIME& b) { return compareFileTimes(a, b); }

// ---- Directory search ------------------------------------------------------

// The directory is read in large batches straight from the kernel
// (getdents64), and each batch is visited in the order of its entries' inode
// numbers rather than in the order the directory lists them. File systems
// that index big directories by a hash of the name (ext4 among them) list
// entries in hash order, which scatters their inodes over the whole inode
// table; visiting a batch by inode number lets the status read and the
// removal of neighbouring entries work on the same inode-table block one
// after another, instead of coming back to every block once per entry. The
// batch is bounded (kBatchBytes of directory records, about 25 000 names
// like "app0000123.log"), so memory stays the same however large the
// directory is, and no entry is held beyond its batch.
struct DirectorySearch::State {
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

  // One matching entry of the batch: its inode number and where its record
  // lies in the buffer.
  struct Slot {
    ino64_t inode;
    std::size_t offset;
  };

  int fd = -1;
  std::string wildcard;
  // Records as the kernel writes them; left uninitialised so that only what
  // a batch fills becomes resident.
  std::unique_ptr<std::uint64_t[]> buffer{new std::uint64_t[kBatchBytes / sizeof(std::uint64_t)]};
  std::vector<Slot> batch;
  std::size_t visited = 0;
  bool ended = false;
  std::string scratch;  // a name as narrow text, for remove()

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  [[nodiscard]] const dirent64* record(std::size_t offset) const {
    return reinterpret_cast<const dirent64*>(reinterpret_cast<const char*>(buffer.get()) + offset);
  }

  // Reads the next batch of records and keeps the matching ones, in inode
  // order. Returns false at the end of the directory or on a read failure.
  bool readBatch() {
    batch.clear();
    visited = 0;
    const ssize_t size = getdents64(fd, buffer.get(), kBatchBytes);
    if (size <= 0) {
      ended = true;
      return false;
    }
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(size);) {
      const dirent64* d = record(offset);
      if (wildcardMatch(wildcard, d->d_name)) batch.push_back({d->d_ino, offset});
      offset += d->d_reclen;
    }
    std::sort(batch.begin(), batch.end(),
              [](const Slot& a, const Slot& b) { return a.inode < b.inode; });
    return true;
  }

  // Moves on until an entry matches and its time can be had.
  bool fetch(FoundEntry& entry) {
    while (true) {
      while (visited < batch.size()) {
        // The kernel copies a name it is given a word at a time; a record's
        // name is misaligned, and copying it to an aligned buffer first
        // measurably shortens each status read.
        const dirent64* d = record(batch[visited++].offset);
        // In inode order the records lie scattered over the buffer: ask for
        // the next one while the kernel works on this one.
        if (visited < batch.size()) __builtin_prefetch(record(batch[visited].offset));
        alignas(8) char name[sizeof d->d_name];
        // The record holds the name, its terminating null and padding; the
        // longest name and its null fill the buffer exactly.
        std::memcpy(name, d->d_name,
                    std::min(sizeof name, std::size_t{d->d_reclen} - offsetof(dirent64, d_name)));
        struct stat st;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled by fstatat
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        entry.name.clear();
        ovix::core::appendWide(entry.name, name);
        takeStatus(st, entry);
        return true;
      }
      if (ended || !readBatch()) return false;
    }
  }
};

// ---- Judged entries and files no other process holds ----------------------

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

// What a LeasedFile holds: the file, and the directory and name it was
// opened by (the directory is borrowed, not owned).
struct Lease : Descriptor {
  int directory = AT_FDCWD;
  std::string name;
  FileIdentity identity;
  bool leased = false;
};

// Opens `name` of `directory` into `lease` and leases it; see
// LeasedFile::open for the codes.
ErrorCode takeLease(Lease& lease, int directory, std::string name, const FileIdentity& judged) {
  ignoreLeaseBreaks();
  lease.fd = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (lease.fd < 0) {
    // The open would wait for another process's lease to be given up; or a
    // symbolic link now has the name.
    if (errno == EWOULDBLOCK) return posixError(EBUSY);
    if (errno == ELOOP) return posixError(ENOENT);
    return posixError(errno);
  }
  struct stat st {};
  if (fstat(lease.fd, &st) != 0) return posixError(errno);
  lease.identity = identityOf(st);
  if (!S_ISREG(st.st_mode) || (judged.known() && lease.identity != judged)) {
    return posixError(ENOENT);
  }
  lease.directory = directory;
  lease.name = std::move(name);
  // Granted only while no other descriptor of the file is open, this
  // process's own included. Refused for another reason (no leases on this
  // file system, a file this process neither owns nor may lease), the file
  // is still open, without the promise.
  if (fcntl(lease.fd, F_SETLEASE, F_WRLCK) == 0) {
    lease.leased = true;
  } else if (errno == EAGAIN) {
    return posixError(EBUSY);
  }
  return 0;
}

ErrorCode removeLeased(const Lease& lease) {
  // A process that began to open the file since the lease was taken waits
  // for it, and would get the removed file: it is left alone.
  if (lease.leased && fcntl(lease.fd, F_GETLEASE) != F_WRLCK) return posixError(EBUSY);
  struct stat st {};
  if (fstatat(lease.directory, lease.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return posixError(errno);
  }
  if (identityOf(st) != lease.identity) return posixError(ENOENT);
  // No call removes a name only while it names a given file: another file
  // renamed to this name between the check above and the removal below
  // would be removed instead. The window is two system calls wide.
  if (unlinkat(lease.directory, lease.name.c_str(), 0) != 0) return posixError(errno);
  return 0;
}

// Removes `name` of `directory` as any entry, provided it is still the
// entry `judged` (when that is known), with the same last window as above.
ErrorCode removeIfStill(int directory, const std::string& name, const FileIdentity& judged) {
  if (judged.known()) {
    struct stat st {};
    if (fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
    if (identityOf(st) != judged) return posixError(ENOENT);
  }
  // unlinkat without AT_REMOVEDIR removes a link itself, never its target,
  // and refuses directories.
  if (unlinkat(directory, name.c_str(), 0) != 0) return posixError(errno);
  return 0;
}

// Runs `attempt` again while it finds the file in use, up to kRetries more
// times with pauses of about 1, 2, 4 ... 128 ms, a quarter of a second in
// all: another run of this tool (or a dry run) that looks at the same file
// at the same moment holds it for a few system calls, or for as long as the
// scheduler leaves it waiting on a busy machine, and the pauses, each drawn
// between half and one and a half times its length, keep two such runs from
// meeting again.
template <typename Attempt>
ErrorCode untilNotInUse(const Attempt& attempt) {
  constexpr int kRetries = 8;
  static std::uint32_t random = static_cast<std::uint32_t>(getpid()) * 2'654'435'761U;
  ErrorCode code = attempt();
  for (int k = 0; k < kRetries && code == posixError(EBUSY); ++k) {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    const std::uint32_t length = 1'000'000U << k;  // nanoseconds
    struct timespec pause {0, static_cast<long>(length / 2 + random % length)};
    nanosleep(&pause, nullptr);
    code = attempt();
  }
  return code;
}

}  // namespace

struct LeasedFile::State : Lease {};

LeasedFile::LeasedFile() noexcept = default;
LeasedFile::LeasedFile(LeasedFile&&) noexcept = default;
LeasedFile& LeasedFile::operator=(LeasedFile&&) noexcept = default;
LeasedFile::~LeasedFile() = default;

LeasedFile LeasedFile::open(const DirectorySearch& search, const std::wstring& name,
                            const FileIdentity& judged, ErrorCode& error) {
  LeasedFile file;
  if (search.state_ == nullptr) {
    error = posixError(EBADF);
    return file;
  }
  auto state = std::make_unique<State>();
  error = takeLease(*state, search.state_->fd, narrow(name), judged);
  if (error == 0) file.state_ = std::move(state);
  return file;
}

LeasedFile LeasedFile::open(const std::wstring& path, const FileIdentity& judged,
                            ErrorCode& error) {
  LeasedFile file;
  auto state = std::make_unique<State>();
  error = takeLease(*state, AT_FDCWD, narrow(path), judged);
  if (error == 0) file.state_ = std::move(state);
  return file;
}

bool LeasedFile::isOpen() const noexcept { return state_ != nullptr; }

bool LeasedFile::isLeased() const noexcept { return state_ != nullptr && state_->leased; }

FileIdentity LeasedFile::identity() const noexcept {
  return state_ == nullptr ? FileIdentity{} : state_->identity;
}

ErrorCode LeasedFile::remove() {
  if (state_ == nullptr) return posixError(EBADF);
  const ErrorCode error = removeLeased(*state_);
  state_.reset();
  return error;
}

void LeasedFile::close() noexcept { state_.reset(); }

bool isInUse(ErrorCode code) { return code == posixError(EBUSY); }

// ---- Directory search, continued -------------------------------------------

DirectorySearch::DirectorySearch() noexcept = default;
DirectorySearch::DirectorySearch(DirectorySearch&&) noexcept = default;
DirectorySearch& DirectorySearch::operator=(DirectorySearch&&) noexcept = default;
DirectorySearch::~DirectorySearch() = default;

DirectorySearch DirectorySearch::open(const std::wstring& pattern, FoundEntry& first) {
  const std::string text = narrow(pattern);
  const std::size_t slash = text.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : text.substr(0, slash);
  auto state = std::make_unique<State>();
  state->wildcard = slash == std::string::npos ? text : text.substr(slash + 1);
  state->fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DirectorySearch search;
  if (state->fd < 0 || !state->fetch(first)) return search;
  // Read now, but judged only after whatever the run does before its sweep.
  first.fresh = false;
  search.state_ = std::move(state);
  return search;
}

bool DirectorySearch::isOpen() const noexcept { return state_ != nullptr; }

bool DirectorySearch::next(FoundEntry& entry) { return state_ != nullptr && state_->fetch(entry); }

bool DirectorySearch::refresh(FoundEntry& entry) {
  if (state_ == nullptr) return false;
  std::string& native = state_->scratch;
  native.clear();
  ovix::core::appendNarrow(native, entry.name);
  struct stat st {};
  if (fstatat(state_->fd, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  takeStatus(st, entry);
  return true;
}

ErrorCode DirectorySearch::remove(const FoundEntry& entry, const std::wstring& /*path*/) {
  if (state_ == nullptr) return posixError(EBADF);
  const int directory = state_->fd;
  std::string& native = state_->scratch;
  native.clear();
  ovix::core::appendNarrow(native, entry.name);
  if (entry.kind != EntryKind::RegularFile) return removeIfStill(directory, native, entry.identity);
  return untilNotInUse([&] {
    ErrorCode error = 0;
    LeasedFile file = LeasedFile::open(*this, entry.name, entry.identity, error);
    if (file.isOpen()) return file.remove();
    // A file this process may not open can still be one it may remove.
    if (error == posixError(EACCES) || error == posixError(EPERM)) {
      return removeIfStill(directory, native, entry.identity);
    }
    return error;
  });
}

ErrorCode DirectorySearch::predictRemove(const FoundEntry& entry,
                                         const std::wstring& /*path*/) const {
  if (state_ == nullptr) return posixError(EBADF);
  const int fd = state_->fd;
  const std::string name = narrow(entry.name);
  struct stat st {};
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
  // The checks in the order unlinkat makes them: the file system and the
  // directory's permissions, the sticky bit, then the kind of entry.
  if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return posixError(errno);
  struct stat directory {};
  if (fstat(fd, &directory) != 0) return posixError(errno);
  const uid_t user = geteuid();
  if ((directory.st_mode & S_ISVTX) != 0 && user != 0 && st.st_uid != user &&
      directory.st_uid != user) {
    return posixError(EPERM);
  }
  if (S_ISDIR(st.st_mode)) return posixError(EISDIR);
  if (!S_ISREG(st.st_mode)) return 0;
  // Whether another process has the file open: the lease is released as
  // soon as it is had.
  return untilNotInUse([&] {
    ErrorCode error = 0;
    LeasedFile file = LeasedFile::open(*this, entry.name, entry.identity, error);
    if (file.isOpen() || error == posixError(EACCES) || error == posixError(EPERM)) return ErrorCode{0};
    return error;
  });
}

void DirectorySearch::close() noexcept { state_.reset(); }

// ---- Files -----------------------------------------------------------------

namespace {

// Writes all `size` bytes, however many calls that takes.
ErrorCode writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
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

struct NewFile::State : Descriptor {
  std::string path;
};

NewFile::NewFile() noexcept = default;
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;

NewFile NewFile::createExclusive(const std::string& path, ErrorCode& error) {
  NewFile file;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = posixError(errno);
    return file;
  }
  error = 0;
  file.state_ = std::make_unique<State>();
  file.state_->fd = fd;
  file.state_->path = path;
  return file;
}

bool NewFile::isOpen() const noexcept { return state_ != nullptr; }

ErrorCode NewFile::writeText(std::string_view text) {
  if (state_ == nullptr) return posixError(EBADF);
  return writeAll(state_->fd, text.data(), text.size());
}

ErrorCode NewFile::close() noexcept {
  if (state_ == nullptr) return 0;
  const ErrorCode error = state_->closeNow();
  state_.reset();
  return error;
}

ErrorCode NewFile::discard() noexcept {
  if (state_ == nullptr) return posixError(EBADF);
  const auto removeOwn = [this]() -> ErrorCode {
    struct stat own {};
    struct stat named {};
    if (fstat(state_->fd, &own) != 0 || lstat(state_->path.c_str(), &named) != 0) {
      return posixError(errno);
    }
    if (identityOf(own) != identityOf(named)) return posixError(ENOENT);
    return unlink(state_->path.c_str()) == 0 ? 0 : posixError(errno);
  };
  const ErrorCode error = removeOwn();
  state_.reset();
  return error;
}

bool isAlreadyExists(ErrorCode code) { return code == EEXIST; }

namespace {

// Whether `a` and `b` are descriptors of one and the same file.
bool sameFile(int a, int b) {
  struct stat x {};
  struct stat y {};
  return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A time FreshFile::setCreationTime recorded: decimal ticks and nothing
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
  Descriptor file;
  file.fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0 || !sameFile(file.fd, held)) return false;
  char value[32];
  const ssize_t size = fgetxattr(file.fd, kCreationAttribute, value, sizeof value);
  return size > 0 && readRecordedTime(value, static_cast<std::size_t>(size), ticks);
}

// The status of `name` in `dirfd` (AT_FDCWD: a path from the working
// directory), read through a descriptor of the entry itself, which `held`
// keeps. O_PATH opens nothing: a FIFO or device at the name is not woken,
// and no permission on the entry is needed.
EntryStatus readStatus(int dirfd, const char* name, Descriptor& held) {
  EntryStatus status;
  held.fd = openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct statx sx {};
  if (held.fd < 0 || statx(held.fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                           STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
    return status;
  }
  status.exists = true;
  status.kind = kindOf(sx.stx_mode);
  std::uint64_t ticks = 0;
  if (status.kind == EntryKind::RegularFile && recordedTime(dirfd, name, held.fd, ticks)) {
    status.creationTime = fromTicks(ticks);
  } else {
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_mtime;
    status.creationTime = fileTimeFromUnix(t.tv_sec, t.tv_nsec);
  }
  status.hasCreationTime = true;
  return status;
}

// Renames `from` to `to` in `dirfd` without replacing `to`.
ErrorCode renameNoReplaceAt(int dirfd, const char* from, const char* to) {
  if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return posixError(errno);
  // A file system that does not take the flag: a hard link fails just the
  // same when the name is taken, and the old name is dropped only after.
  if (linkat(dirfd, from, dirfd, to, 0) != 0) return posixError(errno);
  if (unlinkat(dirfd, from, 0) != 0) {
    const int failure = errno;
    unlinkat(dirfd, to, 0);
    return posixError(failure);
  }
  return 0;
}

}  // namespace

struct HeldEntry::State : Descriptor {};

HeldEntry::HeldEntry() noexcept = default;
HeldEntry::HeldEntry(HeldEntry&&) noexcept = default;
HeldEntry& HeldEntry::operator=(HeldEntry&&) noexcept = default;
HeldEntry::~HeldEntry() = default;

const EntryStatus& HeldEntry::status() const noexcept { return status_; }

struct Directory::State : Descriptor {};

Directory::Directory() noexcept = default;
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&&) noexcept = default;
Directory::~Directory() = default;

Directory Directory::open(const std::wstring& path, ErrorCode& error) {
  Directory directory;
  const int fd = ::open(narrow(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = posixError(errno);
    return directory;
  }
  error = 0;
  directory.state_ = std::make_unique<State>();
  directory.state_->fd = fd;
  return directory;
}

bool Directory::isOpen() const noexcept { return state_ != nullptr; }

HeldEntry Directory::hold(const std::wstring& name) const {
  HeldEntry entry;
  if (state_ == nullptr) return entry;
  auto held = std::make_unique<HeldEntry::State>();
  entry.status_ = readStatus(state_->fd, narrow(name).c_str(), *held);
  if (entry.status_.exists) entry.state_ = std::move(held);
  return entry;
}

ErrorCode Directory::renameNoReplace(const std::wstring& from, const std::wstring& to) const {
  if (state_ == nullptr) return posixError(EBADF);
  return renameNoReplaceAt(state_->fd, narrow(from).c_str(), narrow(to).c_str());
}

ErrorCode Directory::predictRenameNoReplace(const std::wstring& from,
                                            const std::wstring& to) const {
  if (state_ == nullptr) return posixError(EBADF);
  const int fd = state_->fd;
  const std::string source = narrow(from);
  const std::string target = narrow(to);
  struct stat st {};
  if (fstatat(fd, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return posixError(errno);
  if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return posixError(errno);
  if (fstatat(fd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return posixError(EEXIST);
  return errno == ENOENT ? 0 : posixError(errno);
}

struct FreshFile::State {
  Descriptor file;
  Descriptor directory;  // a duplicate of the Directory's descriptor
  std::string temporaryName;
  std::string name;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // A file not published leaves no trace.
  ~State() { removeTemporary(); }

  // Removes the temporary name, if it is still this file's (someone with
  // the right to change the directory may have put another file there).
  void removeTemporary() const {
    struct stat st {};
    struct stat own {};
    if (file.fd >= 0 && fstat(file.fd, &own) == 0 &&
        fstatat(directory.fd, temporaryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == own.st_dev && st.st_ino == own.st_ino) {
      unlinkat(directory.fd, temporaryName.c_str(), 0);
    }
  }
};

FreshFile::FreshFile() noexcept = default;
FreshFile::FreshFile(FreshFile&&) noexcept = default;
FreshFile& FreshFile::operator=(FreshFile&&) noexcept = default;
FreshFile::~FreshFile() = default;

FreshFile FreshFile::create(const Directory& directory, const std::wstring& temporaryName,
                            const std::wstring& name, ErrorCode& error) {
  FreshFile file;
  if (directory.state_ == nullptr) {
    error = posixError(EBADF);
    return file;
  }
  auto state = std::make_unique<State>();
  state->temporaryName = narrow(temporaryName);
  state->name = narrow(name);
  state->directory.fd = fcntl(directory.state_->fd, F_DUPFD_CLOEXEC, 0);
  if (state->directory.fd < 0) {
    error = posixError(errno);
    return file;
  }
  state->file.fd = openat(state->directory.fd, state->temporaryName.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (state->file.fd < 0) {
    error = posixError(errno);
    return file;
  }
  error = 0;
  file.state_ = std::move(state);
  return file;
}

bool FreshFile::isOpen() const noexcept { return state_ != nullptr; }

ErrorCode FreshFile::setCreationTime(const FILETIME& time) {
  if (state_ == nullptr) return posixError(EBADF);
  const int fd = state_->file.fd;
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, toTicks(time));
  (void)ec;
  const auto size = static_cast<std::size_t>(end - text);
  if (fsetxattr(fd, kCreationAttribute, text, size, 0) == 0) return 0;
  const int failure = errno;
  if (failure != ENOTSUP && failure != EOPNOTSUPP) return posixError(failure);
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    return 0;
  }
  return posixError(failure);
}

ErrorCode FreshFile::copyAccessFrom(const HeldEntry& model) {
  if (state_ == nullptr) return posixError(EBADF);
  if (model.state_ == nullptr) return posixError(EINVAL);
  const int fd = state_->file.fd;
  struct stat from {};
  struct stat own {};
  if (fstat(model.state_->fd, &from) != 0 || fstat(fd, &own) != 0) return posixError(errno);
  if (!S_ISREG(from.st_mode)) return posixError(EINVAL);
  if ((from.st_uid != own.st_uid || from.st_gid != own.st_gid) &&
      fchown(fd, from.st_uid, from.st_gid) != 0) {
    return posixError(errno);
  }
  // The permission bits alone: a log is no program to run with its owner's
  // rights, and no directory.
  if (fchmod(fd, from.st_mode & 0777) != 0) return posixError(errno);
  return 0;
}

ErrorCode FreshFile::predictCopyAccess(const HeldEntry& model) {
  if (model.state_ == nullptr) return posixError(EINVAL);
  struct stat from {};
  if (fstat(model.state_->fd, &from) != 0) return posixError(errno);
  if (!S_ISREG(from.st_mode)) return posixError(EINVAL);
  // Without the privilege, a file's owner may give it only to a group of
  // theirs, and to no other owner.
  const uid_t user = geteuid();
  if (user == 0) return 0;
  if (from.st_uid != user) return posixError(EPERM);
  if (from.st_gid == getegid()) return 0;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), from.st_gid) != groups.end() ? 0
                                                                              : posixError(EPERM);
}

ErrorCode FreshFile::publish() {
  if (state_ == nullptr) return posixError(EBADF);
  const std::unique_ptr<State> state = std::move(state_);
  const int directory = state->directory.fd;
  const char* from = state->temporaryName.c_str();
  if (renameat2(directory, from, directory, state->name.c_str(), RENAME_NOREPLACE) == 0) {
    state->file.closeNow();  // nothing left to remove
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return posixError(errno);
  // A file system that does not take the flag: a hard link is made just as
  // atomically and fails just the same when the name is taken. Once it is
  // made the file is in place; the temporary name is dropped after.
  if (linkat(directory, from, directory, state->name.c_str(), 0) != 0) return posixError(errno);
  state->removeTemporary();
  state->file.closeNow();
  return 0;
}

// ---- Data files (compression) --------------------------------------------------

struct DataFile::State : Descriptor {};

DataFile::DataFile() noexcept = default;
DataFile::DataFile(DataFile&&) noexcept = default;
DataFile& DataFile::operator=(DataFile&&) noexcept = default;
DataFile::~DataFile() = default;

DataFile DataFile::openToRead(const std::wstring& path, ErrorCode& error) {
  DataFile file;
  // O_NONBLOCK keeps a FIFO planted at the path from hanging the run; reads
  // of a regular file ignore it.
  auto state = std::make_unique<State>();
  state->fd = ::open(narrow(path).c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (state->fd < 0) {
    error = posixError(errno);
    return file;
  }
  struct stat st {};
  if (fstat(state->fd, &st) != 0) {
    error = posixError(errno);
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    error = posixError(EINVAL);
    return file;
  }
  // Read-ahead for a file read once from start to end; a refusal costs only
  // speed.
  (void)posix_fadvise(state->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  error = 0;
  file.state_ = std::move(state);
  return file;
}

DataFile DataFile::createNew(const std::wstring& path, ErrorCode& error) {
  DataFile file;
  const int fd = ::open(narrow(path).c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = posixError(errno);
    return file;
  }
  error = 0;
  file.state_ = std::make_unique<State>();
  file.state_->fd = fd;
  return file;
}

bool DataFile::isOpen() const noexcept { return state_ != nullptr; }

ErrorCode DataFile::readAt(std::uint64_t offset, void* buffer, std::size_t size,
                           std::size_t& got) {
  got = 0;
  if (state_ == nullptr) return posixError(EBADF);
  char* into = static_cast<char*>(buffer);
  while (got < size) {
    const ssize_t n = pread(state_->fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

ErrorCode DataFile::write(const void* data, std::size_t size) {
  if (state_ == nullptr) return posixError(EBADF);
  return writeAll(state_->fd, static_cast<const char*>(data), size);
}

ErrorCode DataFile::flush() {
  if (state_ == nullptr) return posixError(EBADF);
  return fsync(state_->fd) == 0 ? 0 : posixError(errno);
}

ErrorCode DataFile::dropCachedPages() {
  if (state_ == nullptr) return posixError(EBADF);
  // posix_fadvise returns its error instead of setting errno.
  return posixError(posix_fadvise(state_->fd, 0, 0, POSIX_FADV_DONTNEED));
}

ErrorCode DataFile::status(FileStatus& out) const {
  if (state_ == nullptr) return posixError(EBADF);
  struct stat st {};
  if (fstat(state_->fd, &st) != 0) return posixError(errno);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.lastWrite = fileTimeOf(st.st_mtim);
  out.identity = identityOf(st);
  return 0;
}

ErrorCode DataFile::close() noexcept {
  if (state_ == nullptr) return 0;
  const ErrorCode error = state_->closeNow();
  state_.reset();
  return error;
}

ErrorCode dataErrorCode() { return posixError(EBADMSG); }

ErrorCode outOfMemoryCode() { return posixError(ENOMEM); }

std::uint8_t gzipOsCode() { return 3; }

// ---- File information ------------------------------------------------------

EntryStatus entryStatus(const std::wstring& path) {
  Descriptor held;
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
  std::vector<String> parts;
  String(text).explode("/", parts, true);
  std::string result;
  std::vector<String> kept;
  for (auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  for (const auto& part : kept) result.append("/").append(part);
  return WString::from(result.empty() ? "/" : result);
}

// ---- Other processes -------------------------------------------------------

namespace {

// A PID file holds a number and a line end; anything larger is no PID file.
constexpr std::size_t kPidFileLimit = 4096;

}  // namespace

bool canSignalProcesses() { return true; }

int signalNumber(std::string_view name) {
  struct Known {
    std::string_view name;
    int number;
  };
  static constexpr Known kKnown[] = {
      {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},   {"TERM", SIGTERM},
      {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"WINCH", SIGWINCH}, {"ALRM", SIGALRM},
  };
  for (const Known& known : kKnown) {
    if (known.name == name) return known.number;
  }
  return 0;
}

ErrorCode readPidFile(const std::wstring& path, std::string& text, bool& trusted) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the run.
  Descriptor file;
  file.fd = ::open(narrow(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) return posixError(errno);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return posixError(errno);
  if (!S_ISREG(st.st_mode)) return posixError(EINVAL);
  if (st.st_size > static_cast<off_t>(kPidFileLimit)) return posixError(EFBIG);
  trusted = (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  text.assign(kPidFileLimit + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = ::read(file.fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return posixError(errno);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kPidFileLimit) return posixError(EFBIG);
  text.resize(size);
  return 0;
}

ErrorCode sendSignal(long pid, int number) {
  if (pid <= 0 || pid > INT_MAX) return posixError(ESRCH);
  return kill(static_cast<pid_t>(pid), number) == 0 ? 0 : posixError(errno);
}

// A read lease is granted only while no one has the file open for writing
// (the kernel refuses it with EAGAIN otherwise), which answers the question
// for every process on the machine, whatever its user or PID namespace, in
// a few system calls and without reading any other process's file table.
ErrorCode openForWriting(const std::wstring& path, bool& writing) {
  Descriptor file;
  file.fd = ::open(narrow(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) return posixError(errno);
  // The lease is given back at once: a break has nothing to tell.
  ignoreLeaseBreaks();
  if (fcntl(file.fd, F_SETLEASE, F_RDLCK) == 0) {
    writing = false;
    return fcntl(file.fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : posixError(errno);
  }
  if (errno != EAGAIN) return posixError(errno);
  writing = true;
  return 0;
}

}  // namespace platform
