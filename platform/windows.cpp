// The OS layer on Windows (Win32, wide services throughout).

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ctime>
#include <vector>

#include "core/String.h"
#include "platform/platform.h"
#include "platform/programname.h"

namespace platform {

namespace {

using ovix::core::String;
using ovix::core::WString;

// The calling thread's last-error value as our error code. A failed call
// that left no code still reads as a failure, never as success.
ErrorCode windowsError() {
  const DWORD code = GetLastError();
  return code == ERROR_SUCCESS ? ErrorCode{ERROR_GEN_FAILURE} : static_cast<ErrorCode>(code);
}

::FILETIME toWindows(const FILETIME& t) { return ::FILETIME{t.low, t.high}; }
FILETIME fromWindows(const ::FILETIME& t) { return FILETIME{t.dwLowDateTime, t.dwHighDateTime}; }

::SYSTEMTIME toWindows(const SYSTEMTIME& f) {
  ::SYSTEMTIME s{};
  s.wYear = f.year;
  s.wMonth = f.month;
  s.wDay = f.day;
  s.wHour = f.hour;
  s.wMinute = f.minute;
  s.wSecond = f.second;
  s.wMilliseconds = f.milliseconds;
  return s;
}
SYSTEMTIME fromWindows(const ::SYSTEMTIME& s) {
  return SYSTEMTIME{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
}

// An open file or search handle, closed at destruction unless taken back
// first. `Close` is the service that releases this kind of handle.
template <BOOL(WINAPI* Close)(HANDLE)>
struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE h) : handle(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (isValid()) Close(handle);
  }
  [[nodiscard]] bool isValid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  // Closes now, returning 0 or the error code of the close.
  ErrorCode closeNow() noexcept {
    const HANDLE closing = handle;
    handle = INVALID_HANDLE_VALUE;
    return Close(closing) != 0 ? 0 : windowsError();
  }
};

using FileHandle = Handle<CloseHandle>;
using SearchHandle = Handle<FindClose>;

// Writes all `size` bytes, however many calls that takes.
ErrorCode writeAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    constexpr std::size_t kMost = 1U << 30;
    const auto ask = static_cast<DWORD>(size < kMost ? size : kMost);
    DWORD written = 0;
    if (WriteFile(file, data, ask, &written, nullptr) == 0) return windowsError();
    if (written == 0) return ERROR_WRITE_FAULT;
    data += written;
    size -= written;
  }
  return 0;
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
  const FileHandle probe(CreateFileW(
      path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return probe.isValid() ? 0 : windowsError();
}

}  // namespace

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
  return String::from(message);
}

// ---- Process ---------------------------------------------------------------

std::string commandLineText(int /*argc*/, char** /*argv*/) {
  const char* line = GetCommandLineA();
  return std::string(textAfterProgramName(line == nullptr ? "" : line));
}

// Windows keeps the whole 32-bit exit code: the result goes out unchanged.
int exitStatus(int result) { return result; }

// ---- Time ------------------------------------------------------------------

SYSTEMTIME currentSystemTime() {
  ::SYSTEMTIME now;
  GetSystemTime(&now);
  return fromWindows(now);
}

FILETIME currentFileTime() {
  ::FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return fromWindows(now);
}

bool systemTimeToFileTime(const SYSTEMTIME& fields, FILETIME& out) {
  const ::SYSTEMTIME in = toWindows(fields);
  ::FILETIME time;
  if (SystemTimeToFileTime(&in, &time) == 0) return false;
  out = fromWindows(time);
  return true;
}

bool fileTimeToSystemTime(const FILETIME& time, SYSTEMTIME& out) {
  const ::FILETIME in = toWindows(time);
  ::SYSTEMTIME fields;
  if (FileTimeToSystemTime(&in, &fields) == 0) return false;
  out = fromWindows(fields);
  return true;
}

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

std::string localDateStamp() {
  char text[64] = {};
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  if (localtime_s(&local, &now) == 0) std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

int compareFileTime(const FILETIME& a, const FILETIME& b) {
  const ::FILETIME x = toWindows(a);
  const ::FILETIME y = toWindows(b);
  return static_cast<int>(CompareFileTime(&x, &y));
}

// ---- Directory search ------------------------------------------------------

struct DirectorySearch::State {
  SearchHandle search;
  // The searched directory in its long-path form, ending in the separator.
  std::wstring directory;
};

namespace {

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

// The listing reads many entries at once, so an entry's data may be older
// than the moment it is fetched: it is never fresh.
void take(const WIN32_FIND_DATAW& data, FoundEntry& entry) {
  entry.name = data.cFileName;
  entry.lastWrite = fromWindows(data.ftLastWriteTime);
  entry.kind = kindOf(data.dwFileAttributes);
  entry.identity = {};
  entry.fresh = false;
}

}  // namespace

DirectorySearch::DirectorySearch() noexcept = default;
DirectorySearch::DirectorySearch(DirectorySearch&&) noexcept = default;
DirectorySearch& DirectorySearch::operator=(DirectorySearch&&) noexcept = default;
DirectorySearch::~DirectorySearch() = default;

DirectorySearch DirectorySearch::open(const std::wstring& pattern, FoundEntry& first) {
  DirectorySearch result;
  // The platform matches the wildcard itself, without regard to case, and
  // reports each entry's own times: a link is not followed.
  WIN32_FIND_DATAW data;
  auto state = std::make_unique<State>();
  state->search.handle = FindFirstFileW(pattern.c_str(), &data);
  if (!state->search.isValid()) return result;
  const std::size_t slash = pattern.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"." : pattern.substr(0, slash + 1);
  const std::wstring absolute = fullPath(directory);
  if (absolute.empty()) return result;
  state->directory = verbatim(absolute);
  if (!state->directory.ends_with(L'\\')) state->directory.push_back(L'\\');
  take(data, first);
  result.state_ = std::move(state);
  return result;
}

bool DirectorySearch::isOpen() const noexcept { return state_ != nullptr; }

bool DirectorySearch::next(FoundEntry& entry) {
  if (state_ == nullptr) return false;
  WIN32_FIND_DATAW data;
  if (FindNextFileW(state_->search.handle, &data) == 0) return false;
  take(data, entry);
  return true;
}

bool DirectorySearch::refresh(FoundEntry& entry) {
  if (state_ == nullptr) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::wstring path = state_->directory + entry.name;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) return false;
  entry.lastWrite = fromWindows(data.ftLastWriteTime);
  entry.kind = kindOf(data.dwFileAttributes);
  entry.fresh = true;
  return true;
}

ErrorCode DirectorySearch::remove(const FoundEntry& entry, const std::wstring& /*path*/) {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  // The entry is deleted by its long-path form: the ordinary form would drop
  // a trailing dot or blank of the name ("a.log " as "a.log") and delete
  // another file. DeleteFileW deletes a link itself and refuses directories,
  // and a file another process holds open without sharing its deletion
  // (ERROR_SHARING_VIOLATION).
  const std::wstring path = state_->directory + entry.name;
  if (DeleteFileW(path.c_str()) == 0) return windowsError();
  return 0;
}

ErrorCode DirectorySearch::predictRemove(const FoundEntry& entry,
                                         const std::wstring& /*path*/) const {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  // DeleteFileW refuses directories and read-only files.
  const std::wstring path = state_->directory + entry.name;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windowsError();
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  return probeDeletion(path);
}

void DirectorySearch::close() noexcept { state_.reset(); }

// ---- Judged entries and files no other process holds ----------------------

namespace {

// What a LeasedFile holds.
struct Unshared {
  FileHandle file;
  FileIdentity identity;
};

// Opens the file at `path` with no sharing at all, into `state`; see
// LeasedFile::open for the codes.
ErrorCode openUnshared(Unshared& state, const std::wstring& path,
                       const FileIdentity& judged) {
  state.file.handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!state.file.isValid()) return windowsError();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(state.file.handle, &info) == 0) return windowsError();
  state.identity = identityOf(info);
  if (kindOf(info.dwFileAttributes) != EntryKind::RegularFile ||
      (judged.known() && state.identity != judged)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return 0;
}

// Marks the file of `handle` for deletion when its last handle closes.
ErrorCode deleteByHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) ==
      0) {
    return windowsError();
  }
  return 0;
}

}  // namespace

struct LeasedFile::State : Unshared {};

LeasedFile::LeasedFile() noexcept = default;
LeasedFile::LeasedFile(LeasedFile&&) noexcept = default;
LeasedFile& LeasedFile::operator=(LeasedFile&&) noexcept = default;
LeasedFile::~LeasedFile() = default;

LeasedFile LeasedFile::open(const DirectorySearch& search, const std::wstring& name,
                            const FileIdentity& judged, ErrorCode& error) {
  if (search.state_ == nullptr) {
    error = ERROR_INVALID_HANDLE;
    return {};
  }
  return open(search.state_->directory + name, judged, error);
}

LeasedFile LeasedFile::open(const std::wstring& path, const FileIdentity& judged,
                            ErrorCode& error) {
  LeasedFile result;
  auto state = std::make_unique<State>();
  error = openUnshared(*state, path, judged);
  if (error == 0) result.state_ = std::move(state);
  return result;
}

bool LeasedFile::isOpen() const noexcept { return state_ != nullptr; }

// Nobody else has a handle of the file while it is open here.
bool LeasedFile::isLeased() const noexcept { return state_ != nullptr; }

FileIdentity LeasedFile::identity() const noexcept {
  return state_ == nullptr ? FileIdentity{} : state_->identity;
}

ErrorCode LeasedFile::remove() {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  const ErrorCode error = deleteByHandle(state_->file.handle);
  state_.reset();
  return error;
}

void LeasedFile::close() noexcept { state_.reset(); }

bool isInUse(ErrorCode code) { return code == ERROR_SHARING_VIOLATION; }

// ---- Files -----------------------------------------------------------------

struct NewFile::State {
  FileHandle file;
};

NewFile::NewFile() noexcept = default;
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;

NewFile NewFile::createExclusive(const std::string& path, ErrorCode& error) {
  NewFile result;
  // CREATE_NEW fails on any entry already there, a link included.
  // DELETE access, so that discard() can remove this very file.
  const HANDLE h = CreateFileW(WString::from(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = windowsError();
    return result;
  }
  error = 0;
  result.state_ = std::make_unique<State>();
  result.state_->file.handle = h;
  return result;
}

bool NewFile::isOpen() const noexcept { return state_ != nullptr; }

ErrorCode NewFile::writeText(std::string_view text) {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  // Text mode: every line end goes out as carriage return and line feed.
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return writeAll(state_->file.handle, lines.data(), lines.size());
}

ErrorCode NewFile::close() noexcept {
  if (state_ == nullptr) return 0;
  const ErrorCode error = state_->file.closeNow();
  state_.reset();
  return error;
}

ErrorCode NewFile::discard() noexcept {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  ErrorCode error = deleteByHandle(state_->file.handle);
  const ErrorCode closeError = state_->file.closeNow();
  if (error == 0) error = closeError;
  state_.reset();
  return error;
}

bool isAlreadyExists(ErrorCode code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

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
  return status;
}

}  // namespace

// Nothing is kept open of an entry: the file services work by name, and
// there are no owner and mode bits to be asked again.
struct HeldEntry::State {};

HeldEntry::HeldEntry() noexcept = default;
HeldEntry::HeldEntry(HeldEntry&&) noexcept = default;
HeldEntry& HeldEntry::operator=(HeldEntry&&) noexcept = default;
HeldEntry::~HeldEntry() = default;

const EntryStatus& HeldEntry::status() const noexcept { return status_; }

struct Directory::State {
  // The directory in its long-path form, ending in the separator: a name
  // appended is taken as it is, whatever the length of the whole.
  std::wstring path;
};

Directory::Directory() noexcept = default;
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&&) noexcept = default;
Directory::~Directory() = default;

Directory Directory::open(const std::wstring& path, ErrorCode& error) {
  Directory directory;
  const std::wstring absolute = fullPath(path);
  if (absolute.empty()) {
    error = windowsError();
    return directory;
  }
  std::wstring verbatimPath = verbatim(absolute);
  const DWORD attributes = GetFileAttributesW(verbatimPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = windowsError();
    return directory;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
    return directory;
  }
  if (!verbatimPath.ends_with(L'\\')) verbatimPath.push_back(L'\\');
  error = 0;
  directory.state_ = std::make_unique<State>();
  directory.state_->path = std::move(verbatimPath);
  return directory;
}

bool Directory::isOpen() const noexcept { return state_ != nullptr; }

HeldEntry Directory::hold(const std::wstring& name) const {
  HeldEntry entry;
  if (state_ != nullptr) entry.status_ = readStatus(state_->path + name);
  return entry;
}

ErrorCode Directory::renameNoReplace(const std::wstring& from, const std::wstring& to) const {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
  if (MoveFileExW((state_->path + from).c_str(), (state_->path + to).c_str(), 0) == 0) {
    return windowsError();
  }
  return 0;
}

ErrorCode Directory::predictRenameNoReplace(const std::wstring& from,
                                            const std::wstring& to) const {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  // A rename opens its source for deletion, as a deletion does, but moves
  // a directory or a read-only file as well.
  const std::wstring source = state_->path + from;
  if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) return windowsError();
  if (GetFileAttributesW((state_->path + to).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return ERROR_ALREADY_EXISTS;
  }
  return probeDeletion(source);
}

struct FreshFile::State {
  FileHandle file;
  std::wstring temporaryPath;
  std::wstring path;
  bool published = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // A file not published leaves no trace.
  ~State() {
    if (file.isValid()) file.closeNow();
    if (!published) DeleteFileW(temporaryPath.c_str());
  }
};

FreshFile::FreshFile() noexcept = default;
FreshFile::FreshFile(FreshFile&&) noexcept = default;
FreshFile& FreshFile::operator=(FreshFile&&) noexcept = default;
FreshFile::~FreshFile() = default;

FreshFile FreshFile::create(const Directory& directory, const std::wstring& temporaryName,
                            const std::wstring& name, ErrorCode& error) {
  FreshFile result;
  if (directory.state_ == nullptr) {
    error = ERROR_INVALID_HANDLE;
    return result;
  }
  // CREATE_NEW fails on any entry already there, a link included; opened
  // for reading and writing, shared with other openers for writing only.
  const std::wstring temporaryPath = directory.state_->path + temporaryName;
  const HANDLE h = CreateFileW(temporaryPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = windowsError();
    return result;
  }
  error = 0;
  result.state_ = std::make_unique<State>();
  result.state_->file.handle = h;
  result.state_->temporaryPath = temporaryPath;
  result.state_->path = directory.state_->path + name;
  return result;
}

bool FreshFile::isOpen() const noexcept { return state_ != nullptr; }

ErrorCode FreshFile::setCreationTime(const FILETIME& time) {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  const ::FILETIME created = toWindows(time);
  if (SetFileTime(state_->file.handle, &created, nullptr, nullptr) == 0) return windowsError();
  return 0;
}

// Nothing to copy: a file made in the log directory inherits the
// directory's access control list, which is what governs who may write the
// logs there; Windows has no owner, group and mode bits to carry over.
ErrorCode FreshFile::copyAccessFrom(const HeldEntry& model) {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  return predictCopyAccess(model);
}

ErrorCode FreshFile::predictCopyAccess(const HeldEntry& model) {
  return model.status().kind == EntryKind::RegularFile ? 0 : ErrorCode{ERROR_INVALID_FUNCTION};
}

ErrorCode FreshFile::publish() {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  const std::unique_ptr<State> state = std::move(state_);
  // Closed first: the times set on the handle are then written, and a
  // file open without sharing for deletion cannot be moved.
  state->file.closeNow();
  if (MoveFileExW(state->temporaryPath.c_str(), state->path.c_str(), 0) == 0) {
    return windowsError();
  }
  state->published = true;
  return 0;
}

// ---- Data files (compression) --------------------------------------------------

struct DataFile::State {
  FileHandle file;
};

DataFile::DataFile() noexcept = default;
DataFile::DataFile(DataFile&&) noexcept = default;
DataFile& DataFile::operator=(DataFile&&) noexcept = default;
DataFile::~DataFile() = default;

DataFile DataFile::openToRead(const std::wstring& path, ErrorCode& error) {
  DataFile result;
  // Sharing with readers only is what makes the open fail while another
  // process writes the file, and keeps writers out while it is open.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.isValid()) {
    error = windowsError();
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file.handle, &info) == 0) {
    error = windowsError();
    return result;
  }
  if (kindOf(info.dwFileAttributes) != EntryKind::RegularFile ||
      GetFileType(file.handle) != FILE_TYPE_DISK) {
    error = ERROR_INVALID_FUNCTION;
    return result;
  }
  error = 0;
  result.state_ = std::make_unique<State>();
  result.state_->file.handle = file.handle;
  file.handle = INVALID_HANDLE_VALUE;
  return result;
}

DataFile DataFile::createNew(const std::wstring& path, ErrorCode& error) {
  DataFile result;
  // CREATE_NEW fails on any entry already there, a link included. DELETE
  // access lets the file be renamed into place while it is still open.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.isValid()) {
    error = windowsError();
    return result;
  }
  error = 0;
  result.state_ = std::make_unique<State>();
  result.state_->file.handle = file.handle;
  file.handle = INVALID_HANDLE_VALUE;
  return result;
}

bool DataFile::isOpen() const noexcept { return state_ != nullptr; }

ErrorCode DataFile::readAt(std::uint64_t offset, void* buffer, std::size_t size,
                           std::size_t& got) {
  got = 0;
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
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
    if (ReadFile(state_->file.handle, into + got, ask, &n, &where) == 0) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return windowsError();
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

ErrorCode DataFile::write(const void* data, std::size_t size) {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  return writeAll(state_->file.handle, static_cast<const char*>(data), size);
}

ErrorCode DataFile::flush() {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  return FlushFileBuffers(state_->file.handle) != 0 ? 0 : windowsError();
}

// Windows drops a file's cached pages only for a handle opened without
// buffering, which needs reads aligned to the device's sectors; what is
// read back comes from the cache.
ErrorCode DataFile::dropCachedPages() {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  return 0;
}

ErrorCode DataFile::status(FileStatus& out) const {
  if (state_ == nullptr) return ERROR_INVALID_HANDLE;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(state_->file.handle, &info) == 0) return windowsError();
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.lastWrite = fromWindows(info.ftLastWriteTime);
  out.identity = identityOf(info);
  return 0;
}

ErrorCode DataFile::close() noexcept {
  if (state_ == nullptr) return 0;
  const ErrorCode error = state_->file.closeNow();
  state_.reset();
  return error;
}

ErrorCode dataErrorCode() { return ERROR_CRC; }

ErrorCode outOfMemoryCode() { return ERROR_NOT_ENOUGH_MEMORY; }

std::uint8_t gzipOsCode() { return 11; }

// ---- File information ------------------------------------------------------

EntryStatus entryStatus(const std::wstring& path) { return readStatus(path); }

std::wstring absolutePath(const std::wstring& path) {
  const std::wstring absolute = fullPath(path);
  return absolute.empty() ? path : absolute;
}

// ---- Other processes -------------------------------------------------------

// Windows has no signals to send to another process.

bool canSignalProcesses() { return false; }

int signalNumber(std::string_view /*name*/) { return 0; }

ErrorCode readPidFile(const std::wstring& /*path*/, std::string& /*text*/, bool& /*trusted*/) {
  return ERROR_NOT_SUPPORTED;
}

ErrorCode sendSignal(long /*pid*/, int /*number*/) { return ERROR_NOT_SUPPORTED; }

ErrorCode openForWriting(const std::wstring& /*path*/, bool& /*writing*/) {
  return ERROR_NOT_SUPPORTED;
}

}  // namespace platform
