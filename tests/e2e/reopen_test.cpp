// End-to-end runs of --signal: telling a server (here a shell standing in
// for one, a real process) to reopen its logs after the rotation, and the
// check that it let go of the renamed logs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "support/installation.h"
#include "support/report.h"

namespace fs = std::filesystem;
using e2e::daysAgo;
using e2e::Installation;
using support::linesStarting;

namespace {

const char* const kLogs[] = {"httpd_access.log", "httpd_error.log", "httpd_relay.log"};

// Web-server logs created yesterday, due for rotation.
void yesterdaysLogs(const Installation& inst) {
  for (const char* log : kLogs) {
    std::ofstream(inst.log() / log) << "yesterday's lines of " << log << "\n";
    inst.recordCreation(log, daysAgo(1));
  }
}

// A stand-in for the web server: a shell running `script` in the
// installation's root that writes its process id to server.pid once it is
// ready. Killed when the test is done with it.
class Server {
 public:
  Server(const Installation& inst, const std::string& script)
      : pidFile_(inst.root() / "server.pid") {
    const std::string root = inst.root().string();
    const std::string command = script +
                                "\necho $$ >server.pid.new && mv server.pid.new server.pid\n"
                                "while :; do sleep 0.02; done";
    pid_ = fork();
    if (pid_ == 0) {
      e2e::restoreDefaultSignals();
      if (chdir(root.c_str()) == 0) execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(pidFile_) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(pidFile_)) << "the server never got ready";
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] std::string pidFile() const { return pidFile_.string(); }

 private:
  fs::path pidFile_;
  pid_t pid_ = -1;
};

// Signals the server records in the file "signals" of the root, one line
// each, holding no log.
const char* const kRecordsSignals =
    "trap 'echo HUP >>signals' HUP; trap 'echo USR1 >>signals' USR1; "
    "trap 'echo USR2 >>signals' USR2";

std::string signalsReceived(const Installation& inst) {
  // A trap runs once the current sleep is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return e2e::readFile(inst.root() / "signals");
}

}  // namespace

TEST(ReopenTest, TheSignalGoesOutOnlyWhenALogWasRenamed) {
  SKIP_ON_WINDOWS("Windows has no signals; --signal is refused there");
  struct Case {
    const char* what;
    bool due;
    std::vector<std::string> args;  // before the --signal word
    const char* signal;             // after the PID file's path
    const char* received;
  };
  const Case cases[] = {
      {"logs renamed", true, {"7", "true"}, "", "HUP\n"},
      {"another signal", true, {"7", "true"}, ":USR1", "USR1\n"},
      {"its name with SIG", true, {"7", "true"}, ":SIGUSR1", "USR1\n"},
      {"the third one taken", true, {"7", "true"}, ":USR2", "USR2\n"},
      {"no log due", false, {"7", "true"}, "", ""},
      {"no rotation asked", true, {"7"}, "", ""},
      {"a dry run", true, {"-n", "7", "true"}, "", ""},
  };
  for (const Case& c : cases) {
    Installation inst;
    if (c.due) {
      yesterdaysLogs(inst);
    } else {
      inst.file("httpd_access.log", daysAgo(0), "today's");
    }
    const Server server(inst, kRecordsSignals);
    std::vector<std::string> args = c.args;
    args.push_back("--signal=" + server.pidFile() + c.signal);
    args.emplace_back("--exit-status=errors");
    const e2e::Run run = inst.run(args);
    EXPECT_EQ(run.status, 0) << c.what << run.err;
    const bool dry = c.args.front() == "-n";
    const std::vector<std::string> lines = dry ? e2e::textLines(run.out) : inst.reportLines();
    const bool renamed = c.due && c.args.size() > 1;
    std::string name = std::string(c.signal).empty() ? ":HUP" : c.signal;
    name.erase(0, name.starts_with(":SIG") ? 4 : 1);
    EXPECT_EQ(linesStarting(lines, "Signal ["),
              renamed ? std::vector<std::string>{"Signal [" + name + "] to [" +
                                                 std::to_string(server.pid()) + "] from [" +
                                                 server.pidFile() + "]"}
                      : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(signalsReceived(inst), c.received) << c.what;
  }
}

TEST(ReopenTest, APidFileThatNamesNoSingleRunningProcessIsRefused) {
  SKIP_ON_WINDOWS("Windows has no signals; --signal is refused there");
  // A process id that is free: a child that has ended and been waited for.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string noSuchProcess =
      "process " + std::to_string(ended) + ", error 3: No such process";
  const std::string noSingleId = "no single process id in it";
  // A process that a wrongly sent signal would not end.
  const Installation elsewhere;
  const Server quiet(elsewhere, "trap '' HUP");
  struct Case {
    const char* what;
    std::string content;  // written to the PID file unless `setup` makes it
    std::string why;
    std::function<void(const fs::path&)> setup;
  };
  const std::vector<Case> cases = {
      {"empty", "", noSingleId, {}},
      {"zero (the process group)", "0\n", noSingleId, {}},
      {"negative (every process)", "-1\n", noSingleId, {}},
      {"two numbers", "12 34\n", noSingleId, {}},
      {"two lines", "12\n34\n", noSingleId, {}},
      {"garbage", "nginx\n", noSingleId, {}},
      {"not a running process", std::to_string(ended) + "\n", noSuchProcess, {}},
      {"missing", "", "error 2: No such file or directory",
       [](const fs::path& p) { fs::remove(p); }},
      {"a directory", "", "error 22: Invalid argument",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
      {"a symbolic link", "", "error 40: Too many levels of symbolic links",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/proc/self/stat", p);
       }},
      {"writable by others", std::to_string(quiet.pid()) + "\n",
       "others than root or this user may write it",
       [](const fs::path& p) {
         fs::permissions(p, fs::perms::others_write, fs::perm_options::add);
       }},
      // Never init, whose default for HUP is not to end, but which no log
      // rotation has any business signalling.
      {"process 1", "1\n", "process 1 is never signalled", {}},
      // A PID file left by a server that ended: its number now belongs to
      // a process that started after the file was written.
      {"a number reused since", std::to_string(quiet.pid()) + "\n",
       "process " + std::to_string(quiet.pid()) + " started after the PID file was last written",
       [](const fs::path& p) {
         fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(10));
       }},
  };
  for (const Case& c : cases) {
    Installation inst;
    yesterdaysLogs(inst);
    const fs::path pidFile = inst.root() / "server.pid";
    std::ofstream(pidFile) << c.content;
    fs::permissions(pidFile, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    if (c.setup) c.setup(pidFile);

    const e2e::Run run =
        inst.run({"--exit-status=errors", "7", "true", "--signal=" + pidFile.string()});
    EXPECT_EQ(run.status, 1) << c.what << run.err;
    const std::vector<std::string> lines = inst.reportLines();
    EXPECT_EQ(linesStarting(lines, "Failed to signal"),
              std::vector<std::string>{"Failed to signal [HUP] from [" + pidFile.string() + "] (" +
                                       c.why + ")"})
        << c.what;
    EXPECT_TRUE(linesStarting(lines, "Signal [").empty()) << c.what;
    // The rotation itself is done.
    EXPECT_EQ(linesStarting(lines, "Rename [").size(), 3U) << c.what;
  }
}

TEST(ReopenTest, APidFileWhereAnotherUserCouldPutItIsRefused) {
  SKIP_ON_WINDOWS("Windows has no signals; --signal is refused there");
  // The server's account (nobody here) must not be able to put a PID file
  // of its choosing, root's or not, where the run reads it: not through a
  // directory on the way, nor through a link. The PID file itself is
  // root's and holds the true server's id in every case.
  constexpr unsigned kServersAccount = 65534;
  const bool root = ::geteuid() == 0;
  const auto own = [](const fs::path& p) {
    return ::lchown(p.c_str(), kServersAccount, kServersAccount) == 0;
  };
  struct Case {
    const char* what;
    bool asRoot;  // the set-up needs root
    // Makes the place under the installation's root `r` and returns the
    // path the run is given (the PID file is written to where it leads).
    std::function<fs::path(const fs::path&)> place;
    // Why the signal is refused, and what is named, under `r`; both empty
    // when it goes out.
    std::string why;
    std::string at;
  };
  const auto directory = [](fs::perms mode) {
    return [mode](const fs::path& r) {
      fs::create_directory(r / "run");
      fs::permissions(r / "run", mode);
      return r / "run" / "server.pid";
    };
  };
  const auto linkTo = [](const std::string& target, const std::string& in) {
    return [target, in](const fs::path& r) {
      fs::create_directories(r / "real");
      fs::create_directories(r / in);
      fs::create_directory_symlink(target, r / in / "run");
      return r / in / "run" / "server.pid";
    };
  };
  const std::string writable = "others than root or this user may write the directory ";
  const std::string link = "others than root may change the link ";
  const std::vector<Case> cases = {
      {"a directory of the server's account", true,
       [&](const fs::path& r) {
         fs::create_directory(r / "run");
         EXPECT_TRUE(own(r / "run"));
         return r / "run" / "server.pid";
       },
       writable, "/run"},
      {"a directory anyone may write", false, directory(fs::perms::all), writable, "/run"},
      {"a directory its group may write", false,
       directory(fs::perms::owner_all | fs::perms::group_all), writable, "/run"},
      {"a sticky directory anyone may write", false,
       directory(fs::perms::all | fs::perms::sticky_bit), "", ""},
      {"a parent swapped for a link of the server's account", true,
       [&](const fs::path& r) {
         fs::path path = linkTo("real", ".")(r);
         EXPECT_TRUE(own(r / "run"));
         return path;
       },
       link, "/run"},
      {"root's link in root's directory (as /var/run)", true, linkTo("real", "."), "", ""},
      {"root's link by its whole path", true,
       [&](const fs::path& r) { return linkTo((r / "real").string(), ".")(r); }, "", ""},
      {"root's link in a sticky directory anyone may write", true,
       [&](const fs::path& r) {
         fs::path path = linkTo("../real", "tmp")(r);
         fs::permissions(r / "tmp", fs::perms::all | fs::perms::sticky_bit);
         return path;
       },
       link, "/tmp/run"},
  };
  for (const Case& c : cases) {
    if (c.asRoot && !root) {
      std::cout << "skipped without root: " << c.what << "\n";
      continue;
    }
    SCOPED_TRACE(c.what);
    Installation inst;
    yesterdaysLogs(inst);
    const Server server(inst, kRecordsSignals);
    const fs::path r = fs::canonical(inst.root());
    const fs::path given = c.place(r);
    std::ofstream(given) << server.pid() << "\n";
    const e2e::Run run =
        inst.run({"--exit-status=errors", "7", "true", "--signal=" + given.string()});
    const std::vector<std::string> lines = inst.reportLines();
    EXPECT_EQ(run.status, c.why.empty() ? 0 : 1) << run.err << inst.report();
    EXPECT_EQ(linesStarting(lines, "Failed to signal"),
              c.why.empty()
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"Failed to signal [HUP] from [" + given.string() +
                                             "] (" + c.why + r.string() + c.at + ")"})
        << inst.report();
    EXPECT_EQ(signalsReceived(inst), c.why.empty() ? "HUP\n" : "");
  }
}

TEST(ReopenTest, TheCheckSeesWhetherTheServerLetGoOfTheRenamedLogs) {
  SKIP_ON_WINDOWS("Windows has no signals; --signal is refused there");
  // The server holds the access log open for writing from before the
  // rotation; on HUP it reopens it under its name, or ignores the signal.
  const std::string holds = "exec 3>>log/httpd_access.log\n";
  const std::string reopens = "exec 3>>log/httpd_access.log; echo after >&3";
  struct Case {
    const char* what;
    std::string script;
    bool stillOpen;
  };
  const Case cases[] = {
      {"reopens at once", holds + "trap '" + reopens + "' HUP", false},
      {"reopens after a second", holds + "trap 'sleep 1; " + reopens + "' HUP", false},
      {"ignores the signal", holds + "trap '' HUP", true},
  };
  for (const Case& c : cases) {
    Installation inst;
    yesterdaysLogs(inst);
    const Server server(inst, c.script);
    const auto start = std::chrono::steady_clock::now();
    const e2e::Run run =
        inst.run({"7", "true", "--exit-status=errors", "--signal=" + server.pidFile(), "--compress",
                  "--metrics=../run.prom"});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << c.what << ": the run took " << took.count() << " s\n";

    EXPECT_EQ(run.status, c.stillOpen ? 1 : 0) << c.what << run.err;
    const std::vector<std::string> lines = inst.reportLines();
    EXPECT_EQ(linesStarting(lines, "Signal [").size(), 1U) << c.what;
    EXPECT_EQ(linesStarting(lines, "Still open"),
              c.stillOpen ? std::vector<std::string>{"Still open for writing [" +
                                                     inst.shownLog(e2e::datedLog("httpd_access.log",
                                                                                 daysAgo(1))) +
                                                     "]"}
                          : std::vector<std::string>{})
        << c.what << inst.report();
    EXPECT_TRUE(linesStarting(lines, "Not checked").empty()) << c.what << inst.report();
    // The dated logs are compressed in the same run, but for one the server
    // still writes.
    std::vector<std::string> compressed;
    for (const char* log : kLogs) {
      const std::string dated = e2e::datedLog(log, daysAgo(1));
      if (!c.stillOpen || log != kLogs[0]) {
        compressed.push_back(inst.renameLine("Compress ", dated, dated + ".gz"));
      }
    }
    EXPECT_EQ(linesStarting(lines, "Compress ["), compressed) << c.what << inst.report();
    // Whatever the server wrote after reopening is in the fresh log.
    EXPECT_EQ(e2e::readFile(inst.log() / "httpd_access.log"), c.stillOpen ? "" : "after\n")
        << c.what;
    // The metrics say the same: whether the server let go, and the log it
    // still writes is held back from the compression.
    const std::string metrics = e2e::readFile(inst.root() / "run.prom");
    const std::string label = "{installation=\"" + fs::canonical(inst.root()).string() + "\"} ";
    for (const std::string& sample :
         {"cleanlogs_signal_released" + label + (c.stillOpen ? "0" : "1"),
          "cleanlogs_entries_held" + label + (c.stillOpen ? "1" : "0"),
          "cleanlogs_logs_compressed" + label + (c.stillOpen ? "2" : "3")}) {
      EXPECT_NE(metrics.find("\n" + sample + "\n"), std::string::npos)
          << c.what << ": " << sample << "\n"
          << metrics;
    }
  }
}

TEST(ReopenTest, TheWindowsBuildRefusesTheSignalOption) {
  if (!e2e::Target::current().windows) GTEST_SKIP() << "only the Windows build refuses --signal";
  Installation inst;
  yesterdaysLogs(inst);
  const e2e::Snapshot before = inst.snapshot();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"7", "true", "--signal=C:\\run\\server.pid"},
        std::vector<std::string>{"--exit-status=errors", "--signal=x.pid:USR1", "7", "true"}}) {
    const e2e::Run run = inst.run(args);
    EXPECT_EQ(run.status, args.front() == "7" ? -1 : 2) << run.err;
    EXPECT_TRUE(run.err.starts_with("Error: --signal is not available on this system\r\n"))
        << run.err;
    EXPECT_EQ(inst.snapshot(), before);
  }
}
