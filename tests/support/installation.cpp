/*
 * Builds and drives a throwaway installation for end-to-end tests of the program: a temporary root
 * with bin/ and log/, fixtures in log/ made in the order E2E_FIXTURE_ORDER asks for, runs of the
 * program through a generated bash script, and inspection of what a run left. Fixture calls queue
 * their work in pending_. materialize, called by run, runAtOnce and makeInOrder, empties that
 * queue before anything reads log/. Mounts and immutable flags push their undo onto undo_, and the
 * destructor replays it last first before removing the root. Target describes the build under test
 * from environment variables, including a Windows build started through a runner and a launcher,
 * and Holder keeps a file of log/ open in a child process until released.
 */
#include "support/installation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/stamp.h"

namespace fs = std::filesystem;

namespace e2e {

// Wraps text in single quotes, inside which the shell expands nothing. Each embedded quote becomes
// '\'' (close, escaped quote, reopen), so it's gives 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Ignored dispositions and the blocked mask survive exec. A child of a test process that has set
// SIGPIPE to ignored, as Holder does, would inherit that without this reset. SIGKILL and SIGSTOP
// cannot be changed and are skipped.
void restoreDefaultSignals() {
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) (void)std::signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Sets or clears the immutable flag of `path`; "" or why it failed.
std::string setImmutable(const fs::path& path, bool on) {
  // O_NOFOLLOW keeps the flag off a symlink's target, and O_NONBLOCK keeps the open from waiting
  // on a FIFO. Both flag ioctls are made on this read-only descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return systemError("open " + path.string());
  int flags = 0;
  std::string error;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = systemError("reading the flags of " + path.string());
  } else {
    // Only FS_IMMUTABLE_FL changes; every other flag is written back as it was read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      error = systemError("setting the immutable flag of " + path.string());
    }
  }
  ::close(fd);
  return error;
}

// AT_SYMLINK_NOFOLLOW sets the times of a link itself, not of its target; access and modification
// times both get mtime. A failed ASSERT returns from this helper only, and the test is marked
// failed.
void setTime(const fs::path& path, std::int64_t mtime) {
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// Read once per process from the CLEANLOGS_* variables. An unset or empty variable falls back to
// the build's default binary, and for Windows to wine and to launcher.exe and holder.exe in tests/
// beside the binary.
const Target& Target::current() {
  static const Target target = [] {
    const auto variable = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value != nullptr ? value : "");
    };
    Target t;
    t.windows = variable("CLEANLOGS_PLATFORM") == "windows";
    t.binary = variable("CLEANLOGS_BINARY");
    if (t.binary.empty()) t.binary = CLEANLOGS_DEFAULT_BINARY;
    t.runner = variable("CLEANLOGS_RUNNER");
    if (t.runner.empty() && t.windows) t.runner = "wine";
    t.launcher = variable("CLEANLOGS_LAUNCHER");
    if (t.launcher.empty() && t.windows) {
      t.launcher = (fs::path(t.binary).parent_path() / "tests" / "launcher.exe").string();
    }
    t.holder = variable("CLEANLOGS_HOLDER");
    if (t.holder.empty() && t.windows) {
      t.holder = (fs::path(t.binary).parent_path() / "tests" / "holder.exe").string();
    }
    return t;
  }();
  return target;
}

// The build's own binary, with every other field at its default whatever the environment says.
const Target& Target::native() {
  static const Target target = [] {
    Target t;
    t.binary = CLEANLOGS_DEFAULT_BINARY;
    return t;
  }();
  return target;
}

// The path is relative to bin/, where runs start: ../log, or ../log, the separator and then name.
// An empty name gives the directory itself.
std::string Target::logPath(const std::string& name) const {
  std::string path = std::string("..") + separator() + "log";
  return name.empty() ? path : path + separator() + name;
}

// For Windows the path gets a Z: prefix and backslashes, so /tmp/x is shown as Z:\tmp\x.
std::string Target::shownPath(const fs::path& path) const {
  if (!windows) return path.string();
  std::string shown = "Z:" + path.string();
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

// The status a run reports for a program's result. Outside Windows the exit code is one byte, so
// -1 reads as 255 and 300 is capped at 254; Windows passes the whole code through.
int Target::status(int result) const {
  if (windows) return result;
  if (result < 0) return 255;
  return result > 254 ? 254 : result;
}

// Unix seconds of now minus a possibly fractional number of days: 1.5 takes 129600 seconds off.
std::int64_t daysAgo(double days) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() -
         static_cast<std::int64_t>(days * 86'400);
}

// The local calendar date of the Unix time seconds as YYYYMMDD. That is eight characters and the
// terminator, inside the 16-byte buffer.
std::string localDate(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  struct tm local {};
  localtime_r(&t, &local);
  char text[16];
  (void)std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Inserts the date before the last four characters, taken to be .log: app.log becomes
// app_YYYYMMDD.log with the local date of created. log must be at least four characters long.
std::string datedLog(const std::string& log, std::int64_t created) {
  return log.substr(0, log.size() - 4) + "_" + localDate(created) + ".log";
}

// Reads the whole file in binary mode; a file that cannot be opened gives empty text.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// mkdtemp fills in the XXXXXX in place and creates a unique directory. bin/ is where runs start,
// and log/ holds the fixtures.
Installation::Installation() {
  std::string tmpl = (fs::temp_directory_path() / "cleanlogs_e2e.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  fs::create_directory(root_ / "bin");
  fs::create_directory(root_ / "log");
}

Installation::~Installation() {
  // Undone last first: an immutable flag before the mount it lies on.
  while (!undo_.empty()) {
    // Each undo runs before it is popped, so a newer undo always runs before an older one.
    undo_.back()();
    undo_.pop_back();
  }
  std::error_code ignored;
  // log/ gets owner rights back in case a test took them away, because remove_all must list and
  // delete inside it. Errors are collected, not thrown, so the destructor never throws.
  fs::permissions(root_ / "log", fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

// Read once per process. An unknown value fails the test that first asks for the order and falls
// back to the asked order.
FixtureOrder fixtureOrder() {
  static const FixtureOrder order = [] {
    const char* value = std::getenv("E2E_FIXTURE_ORDER");
    const std::string name = value != nullptr ? value : "";
    if (name == "reverse") return FixtureOrder::kReverse;
    if (name == "shuffle") return FixtureOrder::kShuffle;
    if (!name.empty() && name != "asked") {
      ADD_FAILURE() << "E2E_FIXTURE_ORDER is one of asked, reverse, shuffle: " << name;
    }
    return FixtureOrder::kAsAsked;
  }();
  return order;
}

namespace {

// The generator of the shuffled order, seeded once per process.
std::mt19937& fixtureRandom() {
  // E2E_FIXTURE_SEED replays a shuffle, and the printed seed is what lets a failing order be
  // repeated. stoul throws on a value that is not a number.
  static std::mt19937 random = [] {
    const char* value = std::getenv("E2E_FIXTURE_SEED");
    const unsigned seed =
        value != nullptr ? static_cast<unsigned>(std::stoul(value)) : std::random_device{}();
    std::cout << "[ NOTE     ] fixtures made in a shuffled order, E2E_FIXTURE_SEED=" << seed
              << "\n";
    return std::mt19937(seed);
  }();
  return random;
}

}  // namespace

void Installation::materialize() const {
  if (pending_.empty()) return;
  std::vector<std::function<void()>> making;
  // After the swap pending_ is empty while the queued makers run, so a later call does not make
  // anything twice.
  making.swap(pending_);
  if (fixtureOrder() == FixtureOrder::kReverse) std::reverse(making.begin(), making.end());
  if (fixtureOrder() == FixtureOrder::kShuffle) {
    std::shuffle(making.begin(), making.end(), fixtureRandom());
  }
  for (const auto& make : making) make();
}

void Installation::makeInOrder(const std::string& name, std::function<void()> make) {
  // An entry inside another one is made after what is held back, its
  // directory among it.
  if (fixtureOrder() == FixtureOrder::kAsAsked || name.find('/') != std::string::npos) {
    // Flushing the queue first keeps what is held back ahead of this entry. A file in sub/ needs
    // sub/, which may still be queued.
    materialize();
    make();
  } else {
    pending_.push_back(std::move(make));
  }
}

void Installation::file(const std::string& name, std::int64_t mtime, const std::string& content) {
  // The path, time and content are captured by value, because the lambda may run later in
  // materialize.
  auto make = [path = root_ / "log" / name, mtime, content] {
    // One open for content and time: tests make a hundred thousand of these.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A failed ASSERT returns from the lambda only: that entry is left unmade and the test is
    // marked failed.
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::futimens(fd, times), 0) << path;
    ::close(fd);
  };
  makeInOrder(name, std::move(make));
}

void Installation::directory(const std::string& name, std::int64_t mtime) {
  auto make = [path = root_ / "log" / name, mtime] {
    fs::create_directory(path);
    setTime(path, mtime);
  };
  makeInOrder(name, std::move(make));
}

void Installation::link(const std::string& name, const std::string& target, std::int64_t mtime) {
  // The target is stored as given and never resolved, so the link may dangle. setTime changes the
  // link's own times.
  auto make = [path = root_ / "log" / name, target, mtime] {
    fs::create_symlink(target, path);
    setTime(path, mtime);
  };
  makeInOrder(name, std::move(make));
}

void Installation::recordCreation(const std::string& name, std::int64_t seconds,
                                  const Target& target) const {
  const fs::path path = log() / name;
  // A Windows build gets the creation time as the entry's modification time. Elsewhere
  // support::setCreationStamp writes the text that creationStampText makes of seconds, and errno
  // explains a failure.
  if (target.windows) {
    setTime(path, seconds);
    return;
  }
  ASSERT_TRUE(support::setCreationStamp(path, support::creationStampText(seconds)))
      << path << ": " << std::strerror(errno);
}

Run Installation::run(const std::vector<std::string>& args, const std::string& shellSetup,
                      const Target& target) const {
  materialize();
  // A runner, when set, goes in front of the command; this is how the Windows build is started.
  std::string program = target.runner.empty() ? "" : target.runner + " ";
  std::string environment;
  if (target.windows) {
    // The launcher hands the program exactly this command line, as a
    // Windows shell would build it for a program started by its path.
    const std::string windowsProgram = target.shownPath(fs::absolute(target.binary));
    std::string commandLine = "\"" + windowsProgram + "\"";
    // Arguments are joined unquoted, so each arg must already read as the command line should hold
    // it.
    for (const std::string& arg : args) commandLine += " " + arg;
    environment = "export CLEANLOGS_PROGRAM=" + shellQuote(windowsProgram) +
                  " CLEANLOGS_COMMAND_LINE=" + shellQuote(commandLine) + "\n";
    program += shellQuote(target.launcher);
  } else {
    program += shellQuote(target.binary);
    for (const std::string& arg : args) program += " " + shellQuote(arg);
  }
  // runs_ numbers the output and script files, so each run of this installation gets its own.
  const std::string n = std::to_string(runs_++);
  const fs::path out = root_ / ("stdout." + n);
  const fs::path err = root_ / ("stderr." + n);
  // The script runs shellSetup, then execs the program from bin/. Within the braces, 2>&1 >out
  // points standard error at the pipe before standard output moves to the file; in the other order
  // both would go to the file. pipefail makes the pipeline's status the program's rather than
  // cat's.
  const fs::path script = root_ / ("run." + n + ".sh");
  // Standard error goes through a pipe, so that limits set up for the run
  // (on file sizes, say) cannot keep its messages from the test.
  std::ofstream(script) << "set -o pipefail\n"
                        << environment << "{ " << shellSetup << (shellSetup.empty() ? "" : "; ")
                        << "cd " << shellQuote((root_ / "bin").string()) << " && exec " << program
                        << "; } 2>&1 >" << shellQuote(out.string()) << " </dev/null | cat >"
                        << shellQuote(err.string()) << "\n";
  // The run goes through a shell on purpose: limits, traps and redirections.
  // NOLINTNEXTLINE(cert-env33-c)
  const int raw = std::system(("bash " + shellQuote(script.string())).c_str());
  Run run;
  // -1 when bash itself ended by a signal. Otherwise this is bash's exit status, which is the
  // program's through exec; a program killed by a signal shows as 128 plus its number, as bash
  // reports it.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = readFile(out);
  run.err = readFile(err);
  // A sanitized build reports memory errors, undefined behaviour and data
  // races on standard error; such a report fails the test whatever the run's result.
  for (const char* sign : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "runtime error: ", "WARNING: ThreadSanitizer", "ThreadSanitizer: "}) {
    EXPECT_EQ(run.err.find(sign), std::string::npos) << run.err;
  }
  if (target.windows) {
    // The launcher's last line has the whole exit code.
    static const std::string kMarker = "launcher: exit code ";
    const std::size_t at = run.err.rfind(kMarker);
    // Only the last marker counts, and only at the start of a line. Everything from it on is cut
    // from err, so the test sees only the program's own output.
    if (at != std::string::npos && (at == 0 || run.err[at - 1] == '\n')) {
      run.status = std::stoi(run.err.substr(at + kMarker.size()));
      run.err.erase(at);
    } else {
      ADD_FAILURE() << "the launcher did not report an exit code: " << run.err;
      run.status = -1000;
    }
  }
  // The files sit in the root, not in log/, so snapshots never see them; removing them keeps the
  // root to what the test made.
  fs::remove(out);
  fs::remove(err);
  fs::remove(script);
  return run;
}

std::vector<Run> Installation::runAtOnce(int count, const std::vector<std::string>& args) const {
  materialize();
  const fs::path go = root_ / "go";
  // The vector is sized before any thread starts, and each thread writes only its own slot.
  std::vector<Run> results(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    const std::string ready = (root_ / ("ready." + std::to_string(i))).string();
    // Each shell touches ready.i, then checks for go every 5 ms before exec, so all the programs
    // start close together.
    threads.emplace_back([&, i, ready] {
      results[static_cast<std::size_t>(i)] =
          run(args, "touch " + shellQuote(ready) + "; until [ -e " + shellQuote(go.string()) +
                        " ]; do sleep 0.005; done");
    });
  }
  // Every shell is ready before any is let go (or after a minute, when one
  // never came).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (int i = 0; i < count; ++i) {
    while (!fs::exists(root_ / ("ready." + std::to_string(i)))) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "run " << i << " never got ready";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Creating go releases every waiting shell; the runs then finish on their threads.
  std::ofstream(go).close();
  for (std::thread& t : threads) t.join();
  // The ready and go markers are removed so that a later runAtOnce starts with none.
  for (int i = 0; i < count; ++i) fs::remove(root_ / ("ready." + std::to_string(i)));
  fs::remove(go);
  return results;
}

std::string Installation::copyOfProgram() const {
  // A copy in bin/ with mode 0755 (owner rwx, group and others r-x); an earlier copy of the same
  // name is replaced.
  const fs::path copy = root_ / "bin" / fs::path(Target::current().binary).filename();
  fs::copy_file(Target::current().binary, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy.string();
}

std::string Installation::mountTmpfsOnLog(const std::string& options) {
  const std::string target = log().string();
  // options is the tmpfs data string. The unmount is queued only after a successful mount, and
  // MNT_DETACH lets it go through even if something still uses the mount.
  if (::mount("cleanlogs_e2e", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    return systemError("mounting a tmpfs on " + target + " (needs root)");
  }
  undo_.emplace_back([target] { ::umount2(target.c_str(), MNT_DETACH); });
  return {};
}

std::string Installation::makeLogReadOnly() {
  const std::string target = log().string();
  // A read-only bind mount takes two steps: bind log/ onto itself, then remount that bind
  // read-only. The undo is queued between them, so the bind is removed even when the remount
  // fails.
  if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return systemError("bind-mounting " + target + " (needs root)");
  }
  undo_.emplace_back([target] { ::umount2(target.c_str(), MNT_DETACH); });
  if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return systemError("remounting " + target + " read-only");
  }
  // access must fail with EROFS; success, or any other errno, means the read-only mount did not
  // take.
  if (::access(target.c_str(), W_OK) == 0 || errno != EROFS) {
    return target + " still writable after the read-only remount";
  }
  return {};
}

std::string Installation::supportImmutableFiles() {
  const fs::path probe = log() / ".immutable_probe";
  // The flag is set and then cleared on a probe file, so the probe can still be removed; either
  // failure is the reason kept in why.
  std::ofstream(probe).close();
  std::string why = setImmutable(probe, true);
  if (why.empty()) why = setImmutable(probe, false);
  fs::remove(probe);
  if (why.empty()) return {};
  // The file system of log/ refuses the flag: an ext4 image takes its place.
  const fs::path image = root_ / "ext4.img";
  // An 8 MiB file, formatted ext4 and loop-mounted over log/, hides whatever log/ held. Each step
  // runs only if the one before it succeeded.
  const std::string command = "truncate -s 8M " + shellQuote(image.string()) +
                              " && mkfs.ext4 -q -F " + shellQuote(image.string()) +
                              " >/dev/null 2>&1 && mount -o loop " + shellQuote(image.string()) +
                              " " + shellQuote(log().string()) + " 2>/dev/null";
  // NOLINTNEXTLINE(cert-env33-c): mkfs and a loop mount are shell tools
  if (std::system(command.c_str()) != 0) {
    return why +
           "; and no ext4 image could be mounted instead (needs root, mkfs.ext4, loop devices)";
  }
  undo_.emplace_back([target = log().string()] { ::umount2(target.c_str(), MNT_DETACH); });
  return {};
}

std::string Installation::makeImmutable(const std::string& name) {
  const fs::path path = log() / name;
  std::string why = setImmutable(path, true);
  // The undo is queued only when the flag was set. Because undo_ runs last first, the flag is
  // cleared before any mount queued earlier is removed.
  if (why.empty()) undo_.emplace_back([path] { setImmutable(path, false); });
  return why;
}

// The kind letter, the quoted content, then the mtime as seconds.nanoseconds, for failed
// expectations.
void PrintTo(const EntryState& state, std::ostream* out) {
  *out << state.kind << " " << testing::PrintToString(state.content) << " mtime "
       << state.mtimeSeconds << "." << state.mtimeNanoseconds;
}

Snapshot Installation::snapshot() const {
  Snapshot result;
  // Only the top level of log/ is read, keyed by name, and lstat describes links themselves. A
  // directory's content is its entry names, sorted, one per line; an empty file is not opened.
  for (const auto& entry : fs::directory_iterator(log())) {
    EntryState state;
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0) << entry.path();
    state.mtimeSeconds = st.st_mtim.tv_sec;
    state.mtimeNanoseconds = st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      state.kind = 'l';
      state.content = fs::read_symlink(entry.path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      state.kind = 'd';
      std::set<std::string> names;
      for (const auto& inner : fs::directory_iterator(entry.path()))
        names.insert(inner.path().filename());
      for (const std::string& name : names) state.content += name + "\n";
    } else {
      state.kind = 'f';
      if (st.st_size != 0) state.content = readFile(entry.path());
    }
    result[entry.path().filename()] = state;
  }
  return result;
}

std::string Installation::shownLog(const std::string& name, const Target& target) const {
  // canonical resolves any symlink on the way to log/, so the path matches what the program
  // prints; log/ must exist.
  return target.shownPath(fs::canonical(log()) / name);
}

std::string Installation::renameLine(const std::string& prefix, const std::string& log,
                                     const std::string& to) const {
  // Builds the line the program writes for a rename: prefix, then [from] to [to], with both paths
  // as the target shows them.
  return prefix + "[" + shownLog(log) + "] to [" + shownLog(to) + "]";
}

std::set<std::string> Installation::entries() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(log())) names.insert(entry.path().filename());
  return names;
}

std::vector<std::string> Installation::reports() const {
  std::vector<std::string> names;
  for (const std::string& name : entries()) {
    // The names come sorted, because entries returns a set.
    if (name.ends_with("Tarnwick.log")) names.push_back(name);
  }
  return names;
}

std::string Installation::report() const {
  const std::vector<std::string> names = reports();
  // Expects exactly one report. With none the text is empty; with several, the first by name is
  // read.
  EXPECT_EQ(names.size(), 1U);
  return names.empty() ? std::string() : readFile(log() / names.front());
}

// Splits at each LF and expects every line to end with the target's line end. That end is
// stripped, or only the LF when the line lacks it. On Windows, "a\r\nb\n" gives a and b, with a
// failure for b. Text after the last LF is not returned, and the final check reports it.
std::vector<std::string> textLines(const std::string& text, const Target& target) {
  std::vector<std::string> lines;
  const std::string end = target.lineEnd();
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    std::string line = text.substr(from, at + 1 - from);
    EXPECT_TRUE(line.ends_with(end))
        << "line " << lines.size() << " does not end in the " << (target.windows ? "CR LF" : "LF")
        << " of its platform: " << testing::PrintToString(line);
    line.resize(line.size() - (line.ends_with(end) ? end.size() : 1));
    lines.push_back(line);
    from = at + 1;
  }
  EXPECT_EQ(from, text.size()) << "the text does not end with a line end";
  return lines;
}

std::vector<std::string> Installation::reportLines(const Target& target) const {
  return textLines(report(), target);
}

std::vector<std::string> Installation::takeReportLines() const {
  // Every report is removed once read, so a later run in the same test starts without one.
  std::vector<std::string> lines = reportLines();
  for (const std::string& name : reports()) std::filesystem::remove(log() / name);
  return lines;
}

int Installation::shareLogWithAnotherAccount() {
  constexpr int kServer = 33;
  // Without root, log/ is opened to everyone (mode 0777), and -1 says no other account is used. As
  // root, others get execute on the root so they can reach log/, log/ is given to the id kServer,
  // and that id is returned.
  if (::geteuid() != 0) {
    fs::permissions(log(), fs::perms::all);
    return -1;
  }
  fs::permissions(root(), fs::perms::others_exec, fs::perm_options::add);
  if (::chown(log().c_str(), kServer, kServer) != 0) ADD_FAILURE() << "chown of log/ failed";
  return kServer;
}

std::vector<std::string> Installation::temporaryNames() const {
  std::vector<std::string> names;
  for (const std::string& name : entries()) {
    // Matches .cleanlogs- anywhere in the name.
    if (name.find(".cleanlogs-") != std::string::npos) names.push_back(name);
  }
  return names;
}

Holder::Holder(const Installation& inst, const std::string& name, Mode mode, const Target& target) {
  // A holder that ended early must not end the test with SIGPIPE.
  (void)std::signal(SIGPIPE, SIG_IGN);
  const fs::path path = inst.log() / name;
  int in[2];
  int out[2];
  // Both pipes are close-on-exec. The dup2 actions give the child its ends as standard input and
  // output, and exec closes the originals.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << systemError("pipe");
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const bool writing = mode == Mode::Writing;
  std::vector<std::string> args;
  if (target.windows) {
    if (!target.runner.empty()) args.push_back(target.runner);
    args.insert(args.end(),
                {target.holder, target.shownPath(fs::absolute(path)), writing ? "write" : "read"});
  } else {
    // The file is open as descriptor 3 before the shell starts; `cat`
    // appends what comes in to it, or throws what comes in away.
    posix_spawn_file_actions_addopen(&actions, 3, path.c_str(),
                                     writing ? O_WRONLY | O_APPEND : O_RDONLY, 0);
    args = {"/bin/sh", "-c",
            writing ? "echo ready; exec cat >&3" : "echo ready; exec cat >/dev/null"};
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting errno.
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Only the write end of the input pipe is kept. Closing it gives the holder end of input, which
  // release relies on.
  input_ = in[1];
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start the holder " << argv[0] << ": " << std::strerror(spawned);
  } else {
    // Ready once it says so (the Windows helper opens the file first).
    std::string said;
    char c = 0;
    while (said.find("ready") == std::string::npos && ::read(out[0], &c, 1) == 1) said.push_back(c);
    EXPECT_NE(said.find("ready"), std::string::npos)
        << "the holder of " << name << " said: " << said;
  }
  ::close(out[0]);
}

Holder::~Holder() { release(); }

void Holder::write(const std::string& text) {
  // A short write fails the test. With SIGPIPE ignored, a holder that has already ended makes
  // write return -1 instead of ending the test process.
  ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void Holder::release() {
  // A second call does nothing, because input_ and pid_ are both left at -1.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ < 0) return;
  // It ends at the end of its input; one that does not within a minute is
  // killed.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  // waitpid returns 0 while the child still runs, so the loop ends when the child is reaped or
  // waitpid fails.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "the holder did not end; killed";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

}  // namespace e2e
