/*
 * Runs the monitoring tools as child processes for the metrics tests. capture runs a shell command
 * through popen and keeps its exit status and its merged output; the tool check and the promtool
 * wrappers read that. Exporter forks the node exporter on a port that freePort got from the
 * kernel, then polls scrape until /metrics answers. A start is retried, up to three times, when
 * the child dies or ten seconds pass. pid_ and port_ are shared by the constructor, scrape and the
 * destructor, and a pid_ of -1 means there is no child to stop.
 */
#include "support/exporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/installation.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The exit status and the output (both streams) of the shell command
// `command`.
struct Said {
  int status = -1;
  std::string text;
};

// Appending 2>&1 sends standard error into the same pipe, so text holds both streams as the
// command wrote them. status stays -1 when popen fails or when the command ended by a signal
// rather than by exit.
Said capture(const std::string& command) {
  Said said;
  // NOLINTNEXTLINE(cert-env33-c): the distribution's own tools are what is tested against
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return said;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    said.text.append(buffer, n);
  }
  const int raw = ::pclose(pipe);
  said.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return said;
}

// A port of 127.0.0.1 that no one listens on now (the system's choice).
int freePort() {
  // Binding with sin_port left zero by the value-initialised address lets the kernel pick an
  // unused port, which getsockname then reports. 0 comes back when any step fails. The socket is
  // closed before returning, so the port is only known to be free at that moment.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  ::close(s);
  return port;
}

}  // namespace

std::string metricsToolsMissing() {
  for (const char* tool : {"promtool", "prometheus-node-exporter", "curl"}) {
    // command -v exits nonzero for a name it cannot find; the first missing tool in this order is
    // the one named.
    if (capture(std::string("command -v ") + tool).status != 0) {
      return std::string(tool) + " is not installed (scripts/setup.sh installs it)";
    }
  }
  return "";
}

std::string promtoolCheckMetrics(const std::string& text) {
  char name[] = "/tmp/cleanlogs-metrics-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return "mkstemp failed";
  ::close(fd);
  std::ofstream(name, std::ios::binary) << text;
  // promtool reads the metrics from standard input. A success that still prints something, such as
  // a lint message, is returned as text to report.
  const Said said = capture("promtool check metrics < " + shellQuote(name));
  ::unlink(name);
  if (said.status == 0 && said.text.empty()) return "";
  return "status " + std::to_string(said.status) + ": " + said.text;
}

std::string promtoolCheckRules(const fs::path& path) {
  const Said said = capture("promtool check rules " + shellQuote(path.string()));
  return said.status == 0 ? "" : said.text;
}

Exporter::Exporter(const fs::path& textfiles) {
  // A port found free may be taken before the exporter binds it: another
  // try on another port then.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = freePort();
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port_);
    const std::string directory = "--collector.textfile.directory=" + textfiles.string();
    std::vector<std::string> args = {
        "prometheus-node-exporter", listen,    "--collector.disable-defaults",
        "--collector.textfile",     directory, "--web.disable-exporter-metrics"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // In the child: restoreDefaultSignals undoes what the test process ignored or blocked, so
      // SIGTERM stops the exporter. Standard error is silenced, and 127 is the exit status when
      // exec fails.
      restoreDefaultSignals();
      (void)::freopen("/dev/null", "w", stderr);
      ::execvp(argv[0], argv.data());
      _exit(127);
    }
    // A failed fork ends the retries with pid_ still -1, so the failure below is reported.
    if (pid < 0) break;
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms. A child that has already exited, which waitpid shows by returning its
    // pid, or ten seconds without an answer, gets it killed and reaped before the next try.
    while (scrape().empty()) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        (void)::waitpid(pid_, &raw, 0);
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (pid_ < 0) ADD_FAILURE() << "prometheus-node-exporter did not come up";
}

Exporter::~Exporter() {
  // Nothing to stop when the start failed; otherwise a blocking waitpid after SIGTERM reaps the
  // child before the test goes on.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int raw = 0;
  (void)::waitpid(pid_, &raw, 0);
}

std::string Exporter::scrape() const {
  // With -f, curl exits nonzero on an HTTP error as well as on a refused connection, so both give
  // "".
  const Said said = capture("curl -sf http://127.0.0.1:" + std::to_string(port_) + "/metrics");
  return said.status == 0 ? said.text : "";
}

}  // namespace e2e
