/*
 * Reads a process id from a pid file, signals that process, and then watches the renamed logs
 * until the process lets them go. processToSignal refuses a pid file that others may write or that
 * holds no single valid id. A dry run still checks the pid file and sends a signal of number 0
 * instead of the real one, but does not wait on the logs. Every failure becomes one report line,
 * and so does the signal actually sent.
 */
#include "rotate/Reopen.h"

#include <climits>
#include <thread>

#include "clean/Report.h"
#include "platform/platform.h"

using ovix::core::escapeControls;
using ovix::core::String;
using ovix::core::WString;

namespace {

// How often the renamed logs are looked at while the server reopens them.
constexpr std::chrono::milliseconds kPollInterval{20};

// Both the numeric code and the platform's message go into the line, so the report still means
// something when the message is empty.
String systemError(platform::ErrorCode code) {
  return String("error ") << static_cast<unsigned long>(code) << ": "
                          << platform::errorMessage(code);
}

// Finds out the process to signal; 0 after appending why there is none.
long processToSignal(const std::string& pidFile, String& failure) {
  std::string text;
  bool trusted = false;
  const platform::ErrorCode error = platform::readPidFile(String(pidFile).toWideStr(), text, trusted);
  if (error != 0) {
    failure << systemError(error);
    return 0;
  }
  // The text is only trusted when no one but root or this user can write the file, since the
  // process named in it is about to be signalled.
  if (!trusted) {
    failure << "others than root or this user may write it";
    return 0;
  }
  const long pid = processIdIn(text);
  if (pid == 0) failure << "no single process id in it";
  return pid;
}

}  // namespace

// Yields 0 for anything but a single positive decimal id after trimming blanks. For example, "
// 123\n" gives 123, while "0", "012", "12 3" and "2147483648" all give 0.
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
    // Checking after every digit keeps pid at most INT_MAX*10+9, which fits in long long.
    if (pid > INT_MAX) return 0;
  }
  return static_cast<long>(pid);
}

void reopenLogs(const std::string& pidFile, const std::string& signalName,
                const std::vector<WString>& renamed, String& report, bool dryRun) {
  const String shownPidFile = shownPath(pidFile);
  const String shownSignal = escapeControls(signalName);
  String failure;
  const long pid = processToSignal(pidFile, failure);
  if (pid != 0) {
    const int number = platform::signalNumber(signalName);
    const platform::ErrorCode error = platform::sendSignal(pid, dryRun ? 0 : number);
    if (error != 0) failure << "process " << static_cast<int>(pid) << ", " << systemError(error);
  }
  if (!failure.empty()) {
    report << "Failed to signal [" << shownSignal << "] from [" << shownPidFile << "] (" << failure
           << ")\n";
    return;
  }
  report << "Signal [" << shownSignal << "] to [" << static_cast<int>(pid) << "] from ["
         << shownPidFile << "]\n";
  if (dryRun) return;

  // Each renamed log is looked at until it is let go or the wait is over.
  std::vector<WString> written = renamed;
  std::vector<String> notChecked;
  const auto giveUp = std::chrono::steady_clock::now() + kReopenPatience;
  while (true) {
    // A log that can no longer be opened leaves the list at once, so its "Not checked" line is
    // recorded only one time.
    std::erase_if(written, [&notChecked](const WString& path) {
      bool writing = false;
      const platform::ErrorCode error = platform::openForWriting(path, writing);
      if (error != 0) {
        notChecked.push_back(String("Not checked [") << shownPath(String::from(path))
                                                     << "] (" << systemError(error) << ")\n");
      }
      return error != 0 || !writing;
    });
    // Each pass looks at every remaining log at least once before the deadline is tested.
    if (written.empty() || std::chrono::steady_clock::now() >= giveUp) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  for (const WString& path : written) {
    report << "Still open for writing [" << shownPath(String::from(path)) << "]\n";
  }
  for (const String& line : notChecked) report << line;
}
