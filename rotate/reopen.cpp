#include "rotate/reopen.h"

#include <climits>
#include <thread>

#include "core/report_line.h"
#include "platform/errors.h"
#include "platform/filetime.h"
#include "platform/process.h"

namespace ovix::rotate {

using ovix::core::escapeControls;
using ovix::core::String;
using ovix::core::WString;

namespace {

// How often the renamed logs are looked at while the server reopens them.
constexpr std::chrono::milliseconds kPollInterval{20};

String systemError(platform::ErrorCode code) {
  return String("error ") << static_cast<unsigned long>(code) << ": "
                          << platform::errorMessage(code);
}

// How much later than the PID file's last write its process may seem to
// have started: the start is counted in clock ticks since the system
// started and the write is stamped by the file system's coarser clock, so
// a server that writes its PID file at once can seem to have started a
// little after. A number reused by another process comes far later.
constexpr std::uint64_t kStartSlack = platform::kTicksPerSecond;

// Finds out the process to signal; not open after appending to `failure`
// why there is none, with the OS's code in `code` where it has one.
platform::Process processToSignal(const std::string& pidFile, String& failure,
                                  platform::ErrorCode& code) {
  platform::PidFile file;
  platform::ErrorCode error = platform::readPidFile(String(pidFile).toWideStr(), file).code();
  if (error != 0) {
    failure << systemError(error);
    code = error;
    return {};
  }
  const String where = core::shownPath(String::from(file.where));
  switch (file.trust) {
    case platform::PidFileTrust::Trusted:
      break;
    case platform::PidFileTrust::File:
      failure << "others than root or this user may write it";
      return {};
    case platform::PidFileTrust::Directory:
      failure << "others than root or this user may write the directory " << where;
      return {};
    case platform::PidFileTrust::Link:
      failure << "others than root may change the link " << where;
      return {};
  }
  const long pid = processIdIn(file.text);
  if (pid == 0) {
    failure << "no single process id in it";
    return {};
  }
  // The system's first process: a server in a container whose first process
  // it is is signalled from within the container.
  if (pid == 1) {
    failure << "process 1 is never signalled";
    return {};
  }
  platform::Result<platform::Process> opened = platform::Process::open(pid);
  error = opened.status.code();
  platform::FILETIME started;
  if (error == 0) error = opened.value.startTime(started).code();
  if (error != 0) {
    failure << "process " << static_cast<int>(pid) << ", " << systemError(error);
    code = error;
    return {};
  }
  // A number the system gave to another process once the server had ended.
  if (platform::toTicks(started) > platform::toTicks(file.lastWrite) + kStartSlack) {
    failure << "process " << static_cast<int>(pid)
            << " started after the PID file was last written";
    return {};
  }
  return std::move(opened.value);
}

}  // namespace

long processIdIn(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.front() == '0') return 0;
  // Wide enough for one digit beyond the largest id, where long is not.
  long long pid = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
    if (pid > INT_MAX) return 0;
  }
  return static_cast<long>(pid);
}

std::vector<platform::Status> reopenLogs(const std::string& pidFile, const std::string& signalName,
                                         const std::vector<WString>& renamed, String& report,
                                         bool dryRun) {
  const String shownPidFile = core::shownPath(pidFile);
  const String shownSignal = escapeControls(signalName);
  String failure;
  platform::ErrorCode code = platform::invalidArgumentCode();
  const platform::Process process = processToSignal(pidFile, failure, code);
  if (process.isOpen()) {
    const int number = platform::signalNumber(signalName);
    const platform::ErrorCode error = process.signal(dryRun ? 0 : number).code();
    if (error != 0) {
      failure << "process " << process.id() << ", " << systemError(error);
      code = error;
    }
  }
  std::vector<platform::Status> failures;
  if (!failure.empty()) {
    report << "Failed to signal [" << shownSignal << "] from [" << shownPidFile << "] (" << failure
           << ")\n";
    failures.emplace_back(code, "signal", String(pidFile).toWideStr());
    return failures;
  }
  report << "Signal [" << shownSignal << "] to [" << process.id() << "] from [" << shownPidFile
         << "]\n";
  if (dryRun) return failures;

  // Each renamed log is looked at until it is let go or the wait is over.
  std::vector<WString> written = renamed;
  std::vector<String> notChecked;
  const auto giveUp = std::chrono::steady_clock::now() + kReopenPatience;
  while (true) {
    std::erase_if(written, [&notChecked](const WString& path) {
      bool writing = false;
      const platform::ErrorCode error = platform::openForWriting(path, writing).code();
      if (error != 0) {
        notChecked.push_back(String("Not checked [") << core::shownPath(String::from(path)) << "] ("
                                                     << systemError(error) << ")\n");
      }
      return error != 0 || !writing;
    });
    if (written.empty() || std::chrono::steady_clock::now() >= giveUp) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  for (const WString& path : written) {
    report << "Still open for writing [" << core::shownPath(String::from(path)) << "]\n";
    failures.emplace_back(platform::inUseCode(), "reopen", path);
  }
  for (const String& line : notChecked) report << line;
  return failures;
}

}  // namespace ovix::rotate
