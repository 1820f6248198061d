// This process (its command line, its exit status, its threads) and the
// other processes it signals or asks about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/filetime.h"
#include "platform/handle.h"

namespace ovix::platform {

// The command-line text of the process: what follows the program's own name,
// with the blanks and control characters right after the name skipped. Where
// the OS passes the arguments as a list (POSIX), they are joined with single
// blanks; where it keeps the text itself (Windows), that is taken instead.
std::string commandLineText(int argc, char** argv);

// The value the process should exit with for the run's `result`. Where the
// OS keeps only 8 bits of it, -1 becomes 255 and a count above 254 becomes
// 254, so that no count ever reads as success or as the error status.
int exitStatus(int result);

// A thread of this process, with a stack of kStackSize: a few hundred KiB
// rather than the system's default (8 MiB on Linux), so that the many
// threads of a sweep fit into an address space a limit keeps small. The
// first thread started also caps the C library's memory arenas (glibc
// reserves 64 MiB of address space for each), so that all threads share
// the main one. Under a limit of the address space, a thread is started
// only while a quarter of the limit stays free for the heap. Move-only;
// joined by join() or at destruction.
class Thread {
 public:
  // Ample for what the tool's threads do: system calls, and compression
  // whose state lies on the heap.
  static constexpr std::size_t kStackSize = std::size_t{256} << 10;

  // Starts a thread that runs `body`, which must not throw. On failure (no
  // more threads, or no memory for one) nothing runs, the result is not
  // started and the status says why ("start thread").
  static Result<Thread> start(std::function<void()> body);

  Thread() noexcept = default;
  Thread(Thread&& other) noexcept
      : native_(std::exchange(other.native_, 0)), stack_(std::exchange(other.stack_, 0)) {}
  Thread& operator=(Thread&& other) noexcept {
    if (this != &other) {
      join();
      native_ = std::exchange(other.native_, 0);
      stack_ = std::exchange(other.stack_, 0);
    }
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  [[nodiscard]] bool isStarted() const noexcept { return native_ != 0; }

  // Waits until the thread's body has returned, and gives its stack back
  // to the system; nothing for a thread not started (or joined already).
  void join() noexcept;

 private:
  std::uintptr_t native_ = 0;  // pthread_t, or the thread's HANDLE
  // Where this process made the stack itself (POSIX: a C library keeps the
  // stacks it made for ended threads, and their address space with them).
  std::uintptr_t stack_ = 0;
};

// Whether this platform can send a signal to another process. Where it
// cannot (Windows), the calls below fail with an error code.
bool canSignalProcesses();

// The number of the signal named `name` without "SIG", for the signals a
// server takes as "reopen your logs": "HUP", "USR1" and "USR2". 0 for any
// other name, and for every name where there are no signals.
int signalNumber(std::string_view name);

// Who besides the superuser and this process's user could have put a PID
// file where it lies, or changed it.
enum class PidFileTrust : std::uint8_t {
  Trusted,    // no one
  File,       // the file is owned by another, or group or others may write it
  Directory,  // a directory on its path (`PidFile::where`)
  Link,       // a symbolic link on its path (`PidFile::where`)
};

// What readPidFile() found.
struct PidFile {
  std::string text;  // the whole file
  FILETIME lastWrite;
  PidFileTrust trust = PidFileTrust::Trusted;
  // The directory or link that others could change, as the path was
  // walked to it (absolute, the links before it followed).
  std::wstring where;
};

// Reads the whole PID file at `path` into `out`. Refuses, with an error
// code, anything that is not a regular file (a symbolic link at `path`
// included) and a file larger than a PID file ever is. Walks the path a
// directory at a time from the root (a relative path from the working
// directory's), never following a link it has not judged, and judges the
// first thing on it that someone else could change (`out.trust`):
//   - a directory that is owned by another than the superuser or this
//     process's user, or that group or others may write without the
//     sticky bit;
//   - a symbolic link that is not the superuser's or that lies in a
//     directory anyone but the superuser may write (/var/run -> /run is
//     followed);
//   - the file itself, owned by another, or writable by group or others.
// Fails with ("read", the path).
[[nodiscard]] Status readPidFile(const std::wstring& path, PidFile& out);

// Another process, held so that its id cannot come to name another
// process while it is held (where the OS allows: a process descriptor on
// Linux; otherwise by its id alone). Move-only.
class Process {
 public:
  // Takes hold of the process `pid` (a positive id). On failure the result
  // is not open and the status says why ("open process"; no such process).
  static Result<Process> open(long pid);

  Process() noexcept = default;
  Process(Process&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)), handle_(std::move(other.handle_)) {}
  Process& operator=(Process&& other) noexcept {
    pid_ = std::exchange(other.pid_, 0);
    handle_ = std::move(other.handle_);
    return *this;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() = default;

  [[nodiscard]] bool isOpen() const noexcept { return pid_ > 0; }
  // Its id; 0 when not open.
  [[nodiscard]] int id() const noexcept { return static_cast<int>(pid_); }

  // When the process started, as exactly as the OS says (on Linux to the
  // clock tick, and as the real-time clock reads now: a clock set forward
  // since the process started moves it later by as much). Returns 0 or
  // the error code (a process this one may not look at, or one /proc
  // does not show).
  [[nodiscard]] Status startTime(FILETIME& out) const;

  // Sends signal `number` to the process, never to another that took its
  // id meanwhile where the process is held by a descriptor. With `number`
  // 0 nothing is sent; only whether it could be is found out. Returns 0 or
  // the error code (gone, not permitted).
  [[nodiscard]] Status signal(int number) const;

 private:
  long pid_ = 0;
  Handle handle_;  // the process descriptor, where there is one
};

// Whether some process has the file at `path` open for writing: sets
// `writing` and returns 0, or returns the error code when that cannot be
// told (no such file, a file system that cannot tell, no right to ask).
// Changes nothing; a process opening the file for writing meanwhile waits
// no longer than the check takes.
[[nodiscard]] Status openForWriting(const std::wstring& path, bool& writing);

}  // namespace ovix::platform
