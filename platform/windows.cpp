// The OS layer on Windows (Win32, wide services throughout).

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>

// After windows.h, which it needs.
#include <aclapi.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/programname.h"
#include "platform/text.h"

namespace ovix::platform {

namespace {

// The calling thread's last-error value as our error code. A failed call
// that left no code still reads as a failure, never as success.
ErrorCode windowsError() {
  const DWORD code = GetLastError();
  return code == ERROR_SUCCESS ? ErrorCode{ERROR_GEN_FAILURE} : static_cast<ErrorCode>(code);
}

// A Handle for `handle` (INVALID_HANDLE_VALUE: none), and the HANDLE a
// Handle holds.
Handle adopt(HANDLE handle) { return Handle(reinterpret_cast<Handle::Native>(handle)); }
HANDLE native(const Handle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

::FILETIME toWindows(const FILETIME& t) { return ::FILETIME{t.low, t.high}; }
FILETIME fromWindows(const ::FILETIME& t) { return FILETIME{t.dwLowDateTime, t.dwHighDateTime}; }

SYSTEMTIME fromWindows(const ::SYSTEMTIME& s) {
  return SYSTEMTIME{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
}

// `path` made absolute by GetFullPathNameW, or empty when that fails.
std::wstring fullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

// The long-path form "\\?\C:\dir" of an absolute path, which the file
// services take as it is: no trailing dot or blank of a name is dropped.
std::wstring verbatim(const std::wstring& absolute) {
  if (absolute.starts_with(L"\\\\?\\")) return absolute;
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

// Opens the entry at `path` for deletion and closes it again, which changes
// nothing but meets the sharing and access checks that deleting or renaming
// it would meet. 0, or the error code of the refusal.
ErrorCode probeDeletion(const std::wstring& path) {
  const Handle probe = adopt(CreateFileW(
      path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return probe.isOpen() ? 0 : windowsError();
}

// Writes all `size` bytes, however many calls that takes.
ErrorCode writeAll(const Handle& file, const char* data, std::size_t size) {
  while (size > 0) {
    constexpr std::size_t kMost = 1U << 30;
    const auto ask = static_cast<DWORD>(size < kMost ? size : kMost);
    DWORD written = 0;
    if (WriteFile(native(file), data, ask, &written, nullptr) == 0) return windowsError();
    if (written == 0) return ERROR_WRITE_FAULT;
    data += written;
    size -= written;
  }
  return 0;
}

// Marks the file of `handle` for deletion when its last handle closes.
ErrorCode deleteByHandle(const Handle& handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(native(handle), FileDispositionInfo, &disposition,
                                 sizeof disposition) == 0) {
    return windowsError();
  }
  return 0;
}

EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::SymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::RegularFile;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The status of the open file `file`.
ErrorCode statusOf(const Handle& file, FileStatus& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(native(file), &info) == 0) return windowsError();
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.lastWrite = fromWindows(info.ftLastWriteTime);
  out.identity = identityOf(info);
  return 0;
}

}  // namespace

Status Handle::close() noexcept {
  if (!isOpen()) return {};
  return {CloseHandle(reinterpret_cast<HANDLE>(release())) != 0 ? 0 : windowsError(), "close"};
}

wchar_t pathSeparator() { return L'\\'; }

std::string errorMessage(ErrorCode code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(code);
  return narrow(message);
}

bool isInUse(ErrorCode code) { return code == ERROR_SHARING_VIOLATION; }

bool isNoSpace(ErrorCode code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

ErrorCode noSpaceCode() { return ERROR_DISK_FULL; }

bool isAlreadyExists(ErrorCode code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

ErrorCode inUseCode() { return ERROR_SHARING_VIOLATION; }

// What MoveFileExW gives for a taken name.
ErrorCode alreadyExistsCode() { return ERROR_ALREADY_EXISTS; }

// What CreateHardLinkW gives on a volume without hard links (FAT).
bool isNoHardLink(ErrorCode code) {
  return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED;
}

ErrorCode noHardLinkCode() { return ERROR_NOT_SUPPORTED; }

// ---- Process ---------------------------------------------------------------

// Windows keeps the command line as one text: the arguments main() was
// given are made from it, and its own text is taken instead.
std::string commandLineText(int /*argc*/, char** /*argv*/) {
  const char* line = GetCommandLineA();
  return std::string(textAfterProgramName(line == nullptr ? "" : line));
}

// Windows keeps the whole 32-bit exit code: the result goes out unchanged.
int exitStatus(int result) { return result; }

// ---- Time ------------------------------------------------------------------

namespace {

class SystemClock final : public Clock {
 public:
  [[nodiscard]] SYSTEMTIME systemTime() const override {
    ::SYSTEMTIME now;
    GetSystemTime(&now);
    return fromWindows(now);
  }
  [[nodiscard]] FILETIME fileTime() const override {
    ::FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return fromWindows(now);
  }
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

// The thread's processor time is counted here only in scheduler ticks of
// about 16 ms, far coarser than one removal: it is not offered.
bool readThreadTimes(ThreadTimes& /*times*/) { return false; }

bool fileTimeToLocalTime(const FILETIME& time, SYSTEMTIME& out) {
  const ::FILETIME in = toWindows(time);
  ::SYSTEMTIME utc;
  ::SYSTEMTIME local;
  if (FileTimeToSystemTime(&in, &utc) == 0 ||
      SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) == 0) {
    return false;
  }
  out = fromWindows(local);
  return true;
}

// ---- Entries of a directory ------------------------------------------------

namespace {

// The status of the entry at `path` from one look at its attributes. A
// link (a reparse point) is looked at itself.
EntryStatus readStatus(const std::wstring& path) {
  EntryStatus status;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) return status;
  status.exists = true;
  status.kind = kindOf(data.dwFileAttributes);
  status.creationTime = fromWindows(data.ftCreationTime);
  status.hasCreationTime = true;
  // Which file it is, from a handle that asks for no access at all, so
  // that no other process's sharing refuses it.
  const Handle file = adopt(CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (file.isOpen() && GetFileInformationByHandle(native(file), &info) != 0) {
    status.identity = identityOf(info);
    status.names = info.nNumberOfLinks;
  }
  return status;
}

}  // namespace

EntryStatus entryStatus(const std::wstring& path) { return readStatus(path); }

std::wstring absolutePath(const std::wstring& path) {
  const std::wstring absolute = fullPath(path);
  return absolute.empty() ? path : absolute;
}

Result<Directory> Directory::open(const std::wstring& path) {
  const auto failed = [&path](ErrorCode code) {
    return Result<Directory>{{}, {code, "open", path}};
  };
  const std::wstring absolute = fullPath(path);
  if (absolute.empty()) return failed(windowsError());
  std::wstring verbatimPath = verbatim(absolute);
  const DWORD attributes = GetFileAttributesW(verbatimPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed(windowsError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return failed(ERROR_DIRECTORY);
  if (!verbatimPath.ends_with(L'\\')) verbatimPath.push_back(L'\\');
  Directory directory;
  directory.path_ = std::move(verbatimPath);
  return {std::move(directory), {}};
}

// Nothing is kept open of an entry: the file services work by name, and
// there are no owner and mode bits to be asked again.
HeldEntry Directory::hold(const std::wstring& name) const {
  HeldEntry entry;
  if (!isOpen()) return entry;
  entry.status_ = readStatus(path_ + name);
  entry.path_ = path_ + name;
  return entry;
}

namespace {

// Renames `from` to `to`, failing instead of replacing an entry at `to`.
ErrorCode moveNoReplace(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0 ? 0 : windowsError();
}

}  // namespace

Status Directory::renameNoReplace(const std::wstring& from, const std::wstring& to,
                                  bool dryRun) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "rename", to};
  const std::wstring source = path_ + from;
  const std::wstring target = path_ + to;
  if (dryRun) {
    // A rename opens its source for deletion, as a deletion does, but moves
    // a directory or a read-only file as well.
    if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return {windowsError(), "rename", to};
    }
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {ERROR_ALREADY_EXISTS, "rename", to};
    }
    return {probeDeletion(source), "rename", to};
  }
  return {moveNoReplace(source, target), "rename", to};
}

Status Directory::link(const std::wstring& from, const std::wstring& to) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "link", to};
  // Fails on an existing `to`, as it never replaces.
  if (CreateHardLinkW((path_ + to).c_str(), (path_ + from).c_str(), nullptr) == 0) {
    return {windowsError(), "link", to};
  }
  return {};
}

// ---- Files no other process holds ------------------------------------------

Result<LeasedFile> LeasedFile::open(const Directory& directory, const std::wstring& name,
                                    const FileIdentity& judged) {
  const auto failed = [&name](ErrorCode code) {
    return Result<LeasedFile>{{}, {code, "open", name}};
  };
  if (!directory.isOpen()) return failed(ERROR_INVALID_HANDLE);
  // No sharing at all: no other handle of the file may be open now, nor be
  // opened while this one is.
  Handle opened =
      adopt(CreateFileW((directory.path_ + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!opened.isOpen()) return failed(windowsError());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(native(opened), &info) == 0) return failed(windowsError());
  const FileIdentity identity = identityOf(info);
  if (kindOf(info.dwFileAttributes) != EntryKind::RegularFile ||
      (judged.known() && identity != judged)) {
    return failed(ERROR_FILE_NOT_FOUND);
  }
  // Nobody else has a handle of the file while it is open here.
  return {LeasedFile(std::move(opened), directory, name, identity, 0), {}};
}

Status LeasedFile::status(FileStatus& out) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "stat", name_};
  return {statusOf(file_, out), "stat", name_};
}

Status LeasedFile::remove() {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "remove", name_};
  Status status{deleteByHandle(file_), "remove", name_};
  close();
  return status;
}

namespace {

// Removes the entry at `path` through one handle of it, opened as a
// deletion opens it (with DELETE access, a link itself, a directory
// refused with 5, a file held open without its deletion shared refused
// with 32), provided `judge` finds the file opened to be the one judged
// (else 2). With `dryRun` it stops before the deletion.
template <typename Judge>
ErrorCode removeOpened(const std::wstring& path, const Judge& judge, bool dryRun = false) {
  const Handle file =
      adopt(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.isOpen()) return windowsError();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(native(file), &info) == 0) return windowsError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_ACCESS_DENIED;
  if (!judge(info)) return ERROR_FILE_NOT_FOUND;
  // DeleteFileW refuses a read-only file.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
  if (dryRun) return 0;
  return deleteByHandle(file);
}

}  // namespace

Status Directory::remove(const std::wstring& name, const FileIdentity& judged) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "remove", name};
  return {removeOpened(path_ + name,
                       [&judged](const BY_HANDLE_FILE_INFORMATION& info) {
                         return !judged.known() || identityOf(info) == judged;
                       }),
          "remove", name};
}

// NTFS journals the changes of its directories; nothing is left to ask for.
Status Directory::flush() const {
  return {isOpen() ? 0 : ErrorCode{ERROR_INVALID_HANDLE}, "flush"};
}

// Nothing here tells how a volume treats removals.
RemovalWait Directory::removalWait() const { return RemovalWait::Unknown; }

Status Directory::space(DiskSpace& out) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "read room"};
  ULARGE_INTEGER available;
  ULARGE_INTEGER size;
  if (GetDiskFreeSpaceExW(path_.c_str(), &available, &size, nullptr) == 0) {
    return {windowsError(), "read room", path_};
  }
  out.available = available.QuadPart;
  out.size = size.QuadPart;
  return {};
}

// ---- Directory search ------------------------------------------------------

// The search handle, which FindClose releases.
struct DirectorySearch::Listing {
  HANDLE search = INVALID_HANDLE_VALUE;
  std::uint64_t fetched = 0;  // entries fetched so far: the next one's position
  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
};

namespace {

// The listing reads many entries at once, so an entry's data may be older
// than the moment it is fetched: it is never fresh.
void take(const WIN32_FIND_DATAW& data, FoundEntry& entry) {
  entry.name = data.cFileName;
  entry.lastWrite = fromWindows(data.ftLastWriteTime);
  entry.kind = kindOf(data.dwFileAttributes);
  entry.identity = {};
  entry.hasStatus = true;
  entry.fresh = false;
  // The listing tells the size, not the blocks, nor the names.
  entry.allocated = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry.links = 0;
}

}  // namespace

DirectorySearch DirectorySearch::open(const std::wstring& pattern, FoundEntry& first) {
  const std::size_t slash = pattern.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return open(Directory::open(L".").value, pattern, first);
  // A drive's root keeps its separator: "C:" alone is the drive's working
  // directory.
  std::wstring directory = pattern.substr(0, slash);
  if (directory.empty() || directory.back() == L':') directory.push_back(pattern[slash]);
  return open(Directory::open(directory).value, pattern.substr(slash + 1), first);
}

DirectorySearch DirectorySearch::open(const Directory& directory, const std::wstring& wildcard,
                                      FoundEntry& first) {
  DirectorySearch result;
  if (!directory.isOpen()) return result;
  // The platform matches the wildcard itself, without regard to case, and
  // reports each entry's own times: a link is not followed.
  WIN32_FIND_DATAW data;
  std::unique_ptr<Listing, void (*)(Listing*)> listing{new Listing,
                                                       [](Listing* ended) { delete ended; }};
  listing->search = FindFirstFileW((directory.path_ + wildcard).c_str(), &data);
  if (listing->search == INVALID_HANDLE_VALUE) return result;
  result.directory_.path_ = directory.path_;
  take(data, first);
  first.position = listing->fetched++;
  result.listing_ = std::move(listing);
  return result;
}

bool DirectorySearch::next(FoundEntry& entry) {
  if (!isOpen()) return false;
  WIN32_FIND_DATAW data;
  if (FindNextFileW(listing_->search, &data) == 0) return false;
  take(data, entry);
  entry.position = listing_->fetched++;
  return true;
}

std::size_t DirectorySearch::nextBatch(std::span<FoundEntry> entries) {
  std::size_t fetched = 0;
  while (fetched < entries.size() && next(entries[fetched])) ++fetched;
  return fetched;
}

// The platform lists the entries in its own order, one after another.
std::uint64_t DirectorySearch::fetchedBelow() const noexcept {
  return isOpen() ? listing_->fetched : 0;
}

bool DirectorySearch::refresh(FoundEntry& entry) const {
  if (!isOpen()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::wstring path = directory_.path_ + entry.name;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) return false;
  entry.lastWrite = fromWindows(data.ftLastWriteTime);
  entry.kind = kindOf(data.dwFileAttributes);
  entry.hasStatus = true;
  entry.fresh = true;
  return true;
}

bool DirectorySearch::measure(FoundEntry& entry) const {
  if (!refresh(entry)) return false;
  entry.allocated = 0;
  entry.links = 0;
  const Handle file = adopt(
      CreateFileW((directory_.path_ + entry.name).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_STANDARD_INFO info;
  if (file.isOpen() &&
      GetFileInformationByHandleEx(native(file), FileStandardInfo, &info, sizeof info) != 0) {
    entry.allocated = static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
    entry.links = info.NumberOfLinks;
  }
  return true;
}

Status DirectorySearch::remove(const FoundEntry& entry, bool dryRun) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "remove", entry.name};
  // The entry is opened by its long-path form (the ordinary form would drop
  // a trailing dot or blank of the name, "a.log " as "a.log", and open
  // another file), once; what is removed is the file opened, and only when
  // that file is the entry judged: its last write and kind as the entry
  // has them.
  const auto judged = [&entry](const BY_HANDLE_FILE_INFORMATION& info) {
    return compareFileTime(fromWindows(info.ftLastWriteTime), entry.lastWrite) == 0 &&
           kindOf(info.dwFileAttributes) == entry.kind;
  };
  return {removeOpened(directory_.path_ + entry.name, judged, dryRun), "remove", entry.name};
}

// ---- Files -----------------------------------------------------------------

Result<TextFile> TextFile::createExclusive(const std::wstring& path) {
  TextFile file;
  // CREATE_NEW fails on any entry already there, a link included.
  // DELETE access, so that discard() can remove this very file.
  file.file_ = adopt(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isOpen()) return {{}, {windowsError(), "create", path}};
  file.path_ = path;
  return {std::move(file), {}};
}

Status TextFile::writeText(std::string_view text) {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "write", path_};
  // Text mode: every line end goes out as carriage return and line feed.
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return {writeAll(file_, lines.data(), lines.size()), "write", path_};
}

Status TextFile::discard() noexcept {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "remove", path_};
  ErrorCode error = deleteByHandle(file_);
  const ErrorCode closeError = file_.close().code();
  if (error == 0) error = closeError;
  return {error, "remove", path_};
}

Result<StagedFile> StagedFile::create(const Directory& directory, const std::wstring& temporaryName,
                                      const std::wstring& name) {
  if (!directory.isOpen()) return {{}, {ERROR_INVALID_HANDLE, "create", temporaryName}};
  // CREATE_NEW fails on any entry already there, a link included; opened
  // for reading and writing, shared with other openers for writing only.
  Handle created =
      adopt(CreateFileW((directory.path_ + temporaryName).c_str(),
                        GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, FILE_SHARE_WRITE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created.isOpen()) return {{}, {windowsError(), "create", temporaryName}};
  StagedFile file;
  file.file_.file_ = std::move(created);
  file.directory_.path_ = directory.path_;
  file.temporaryName_ = temporaryName;
  file.name_ = name;
  return {std::move(file), {}};
}

// Windows makes no file without a name.
Result<StagedFile> StagedFile::createUnnamed(const Directory& /*directory*/,
                                             const std::wstring& name) {
  return {{}, {ERROR_NOT_SUPPORTED, "create", name}};
}

void StagedFile::removeTemporary() noexcept {
  if (!isOpen()) return;
  // Closed first: a file open without sharing its deletion cannot be
  // deleted.
  (void)file_.close();
  DeleteFileW((directory_.path_ + temporaryName_).c_str());
}

Status StagedFile::setCreationTime(const FILETIME& time) {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "set time", name_};
  const ::FILETIME created = toWindows(time);
  if (SetFileTime(native(file_.file_), &created, nullptr, nullptr) == 0)
    return {windowsError(), "set time", name_};
  return {};
}

namespace {

// The owner and access list of an open file, as its security descriptor
// holds them (freed with it).
struct Access {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access() = default;
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  ~Access() { LocalFree(descriptor); }

  DWORD read(HANDLE file) {
    return GetSecurityInfo(file, SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                           &list, nullptr, &descriptor);
  }
  bool operator==(const Access& other) const {
    const bool sameOwner =
        owner != nullptr && other.owner != nullptr && EqualSid(owner, other.owner);
    const bool sameList =
        (list == nullptr && other.list == nullptr) ||
        (list != nullptr && other.list != nullptr && list->AclSize == other.list->AclSize &&
         std::memcmp(list, other.list, list->AclSize) == 0);
    return sameOwner && sameList;
  }
};

// Gives the file `to` the owner and access list of the file `from`, the
// list protected from what the directory would pass on. A file that has
// them already (one the directory gave the same list as the log) is left
// as it is.
ErrorCode copyAccess(HANDLE from, HANDLE to) {
  Access model;
  Access own;
  if (const DWORD error = model.read(from); error != ERROR_SUCCESS) return error;
  if (const DWORD error = own.read(to); error != ERROR_SUCCESS) return error;
  if (model == own) return 0;
  return SetSecurityInfo(
      to, SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      model.owner, nullptr, model.list, nullptr);
}

}  // namespace

Status StagedFile::copyAccessFrom(const HeldEntry& model) {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "change owner", name_};
  if (const Status refused = predictCopyAccess(model); !refused.ok()) {
    return {refused.code(), "change owner", name_};
  }
  // Opened by the name it was looked at under, for its security descriptor
  // alone and shared with everyone, for as long as the copy takes (a handle
  // held longer would stand in the way of the log's rename). Another
  // process that moves the log away for a moment is waited for, up to
  // about a twentieth of a second; a log that stays away gives no access.
  constexpr int kTries = 12;
  Handle entry;
  for (int k = 0; k < kTries && !entry.isOpen(); ++k) {
    if (k > 0) Sleep(static_cast<DWORD>(k));
    entry = adopt(CreateFileW(model.path_.c_str(), READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.isOpen() && GetLastError() != ERROR_FILE_NOT_FOUND) break;
  }
  if (!entry.isOpen()) return {windowsError(), "change owner", name_};
  return {copyAccess(native(entry), native(file_.file_)), "change owner", name_};
}

Status StagedFile::copyAccessFrom(const DataFile& model) {
  if (!isOpen() || !model.isOpen()) return {ERROR_INVALID_HANDLE, "change owner", name_};
  return {copyAccess(native(model.file_), native(file_.file_)), "change owner", name_};
}

Status StagedFile::predictCopyAccess(const HeldEntry& model) {
  return {model.status().kind == EntryKind::RegularFile ? 0 : ErrorCode{ERROR_INVALID_FUNCTION},
          "change owner"};
}

Status StagedFile::publish() {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "rename", name_};
  // Closed first: the times set on the handle are then written, and a
  // file open without sharing for deletion cannot be moved.
  (void)file_.close();
  const std::wstring temporary = directory_.path_ + temporaryName_;
  const ErrorCode error = moveNoReplace(temporary, directory_.path_ + name_);
  if (error != 0) DeleteFileW(temporary.c_str());
  return {error, "rename", name_};
}

Status StagedFile::publishReplacing(const FileIdentity& replaced) {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "rename", name_};
  const std::wstring target = directory_.path_ + name_;
  if (!replaced.known() || readStatus(target).identity != replaced)
    return {ERROR_FILE_NOT_FOUND, "rename", name_};
  // Closed first, as for publish().
  (void)file_.close();
  const std::wstring temporary = directory_.path_ + temporaryName_;
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    const ErrorCode error = windowsError();
    DeleteFileW(temporary.c_str());
    return {error, "rename", name_};
  }
  return {};
}

// ---- Data files (compression) ----------------------------------------------

Result<DataFile> DataFile::openToRead(const std::wstring& path) {
  const auto failed = [&path](ErrorCode code) {
    return Result<DataFile>{{}, {code, "open", path}};
  };
  // Sharing with readers only is what makes the open fail while another
  // process writes the file, and keeps writers out while it is open.
  Handle file =
      adopt(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.isOpen()) return failed(windowsError());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(native(file), &info) == 0) return failed(windowsError());
  if (kindOf(info.dwFileAttributes) != EntryKind::RegularFile ||
      GetFileType(native(file)) != FILE_TYPE_DISK) {
    return failed(ERROR_INVALID_FUNCTION);
  }
  DataFile result;
  result.file_ = std::move(file);
  return {std::move(result), {}};
}

Result<DataFile> DataFile::openToRead(const Directory& directory, const std::wstring& name) {
  if (!directory.isOpen()) return {{}, {ERROR_INVALID_HANDLE, "open", name}};
  Result<DataFile> opened = openToRead(directory.path_ + name);
  if (!opened.status.ok()) opened.status = {opened.status.code(), "open", name};
  return opened;
}

Result<DataFile> DataFile::createNew(const std::wstring& path) {
  DataFile result;
  // CREATE_NEW fails on any entry already there, a link included. DELETE
  // access lets the file be renamed into place while it is still open.
  result.file_ =
      adopt(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!result.isOpen()) return {{}, {windowsError(), "create", path}};
  return {std::move(result), {}};
}

Status DataFile::readAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "read"};
  char* into = static_cast<char*>(buffer);
  while (got < size) {
    // On a handle opened for synchronous use, the offset in OVERLAPPED is
    // where this one read starts.
    const std::uint64_t at = offset + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    constexpr std::size_t kMost = 1U << 30;
    const auto ask = static_cast<DWORD>(size - got < kMost ? size - got : kMost);
    DWORD n = 0;
    if (ReadFile(native(file_), into + got, ask, &n, &where) == 0) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return {windowsError(), "read"};
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

Status DataFile::write(const void* data, std::size_t size) {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "write"};
  return {writeAll(file_, static_cast<const char*>(data), size), "write"};
}

Status DataFile::flush() {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "flush"};
  return {FlushFileBuffers(native(file_)) != 0 ? 0 : windowsError(), "flush"};
}

// Windows drops a file's cached pages only for a handle opened without
// buffering, which needs reads aligned to the device's sectors; what is
// read back comes from the cache.
Status DataFile::dropCachedPages() {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "drop cache"};
  return {};
}

Status DataFile::status(FileStatus& out) const {
  if (!isOpen()) return {ERROR_INVALID_HANDLE, "stat"};
  return {statusOf(file_, out), "stat"};
}

Status DataFile::copyLastWriteTime(const DataFile& model) {
  if (!isOpen() || !model.isOpen()) return {ERROR_INVALID_HANDLE, "set time"};
  ::FILETIME written;
  if (GetFileTime(native(model.file_), nullptr, nullptr, &written) == 0)
    return {windowsError(), "set time"};
  if (SetFileTime(native(file_), nullptr, nullptr, &written) == 0)
    return {windowsError(), "set time"};
  return {};
}

// There are no owner and mode bits to compare: the directory's access
// rules govern both files.
bool DataFile::couldBeCopyOf(const DataFile& model) const {
  BY_HANDLE_FILE_INFORMATION info;
  return isOpen() && model.isOpen() && GetFileInformationByHandle(native(file_), &info) != 0 &&
         kindOf(info.dwFileAttributes) == EntryKind::RegularFile && info.nNumberOfLinks == 1;
}

ErrorCode dataErrorCode() { return ERROR_CRC; }

ErrorCode outOfMemoryCode() { return ERROR_NOT_ENOUGH_MEMORY; }

ErrorCode invalidArgumentCode() { return ERROR_INVALID_PARAMETER; }

ErrorCode noSuchFileCode() { return ERROR_FILE_NOT_FOUND; }

// ---- Threads ---------------------------------------------------------------

namespace {

unsigned __stdcall runBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return 0;
}

}  // namespace

Result<Thread> Thread::start(std::function<void()> body) {
  const auto failed = [](ErrorCode code) { return Result<Thread>{{}, {code, "start thread"}}; };
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(body));
  } catch (const std::bad_alloc&) {
    return failed(ERROR_NOT_ENOUGH_MEMORY);
  }
  // The size is what the stack may grow to; only what it uses is committed.
  const std::uintptr_t handle =
      _beginthreadex(nullptr, static_cast<unsigned>(kStackSize), runBody, owned.get(),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return failed(windowsError());
  (void)owned.release();  // the thread's now
  Thread thread;
  thread.native_ = handle;
  return {std::move(thread), {}};
}

void Thread::join() noexcept {
  if (!isStarted()) return;
  const auto thread = reinterpret_cast<HANDLE>(std::exchange(native_, 0));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// ---- Other processes -------------------------------------------------------

// Windows has no signals to send to another process.

bool canSignalProcesses() { return false; }

int signalNumber(std::string_view /*name*/) { return 0; }

Status readPidFile(const std::wstring& path, PidFile& /*out*/) {
  return {ERROR_NOT_SUPPORTED, "read", path};
}

Result<Process> Process::open(long /*pid*/) { return {{}, {ERROR_NOT_SUPPORTED, "open process"}}; }

Status Process::startTime(FILETIME& /*out*/) const {
  return {ERROR_NOT_SUPPORTED, "process start"};
}

Status Process::signal(int /*number*/) const { return {ERROR_NOT_SUPPORTED, "signal"}; }

Status openForWriting(const std::wstring& path, bool& /*writing*/) {
  return {ERROR_NOT_SUPPORTED, "look at", path};
}

Status replaceFile(const std::wstring& path, std::string_view contents) {
  const std::wstring absolute = fullPath(path);
  if (absolute.empty()) return {windowsError(), "open", path};
  const std::wstring target = verbatim(absolute);
  const std::size_t separator = target.rfind(L'\\');
  if (separator == std::wstring::npos || separator + 1 == target.size()) {
    return {ERROR_DIRECTORY, "create", path};
  }
  const std::wstring directory = target.substr(0, separator + 1);

  constexpr int kNames = 16;
  std::wstring temporary;
  Handle file;
  for (int k = 0; k < kNames && !file.isOpen(); ++k) {
    temporary = directory + replacementName();
    // CREATE_NEW fails on any entry already there, a link included.
    file = adopt(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen() && !isAlreadyExists(GetLastError())) {
      return {windowsError(), "create", temporary};
    }
  }
  if (!file.isOpen()) return {ERROR_FILE_EXISTS, "create", temporary};
  Status status{writeAll(file, contents.data(), contents.size()), "write", path};
  if (status.ok() && FlushFileBuffers(native(file)) == 0) status = {windowsError(), "flush", path};
  if (!status.ok()) {
    (void)deleteByHandle(file);
    return status;
  }
  if (Status closed = file.close(); !closed.ok()) {
    DeleteFileW(temporary.c_str());
    return std::move(closed).withPath(path);
  }
  // A reader that has the old file open without sharing its deletion (as
  // a collector may while it reads it) makes the replace fail with access
  // denied or a sharing violation until it lets go.
  constexpr DWORD kPatience = 5000;  // milliseconds
  DWORD waited = 0;
  ErrorCode error = 0;
  for (DWORD pause = 10;; pause = pause < 320 ? pause * 2 : pause) {
    if (MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return {};
    }
    error = windowsError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= kPatience) {
      break;
    }
    Sleep(pause);
    waited += pause;
  }
  DeleteFileW(temporary.c_str());
  return {error, "rename", path};
}

}  // namespace ovix::platform
