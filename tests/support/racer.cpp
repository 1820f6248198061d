/*
 * Runs a test's racing step in a forked child and talks to it over three close-on-exec pipes. The
 * child writes one byte on the started pipe after its first step, steps until the parent closes
 * the stop pipe, then sends its RaceCounts back and exits 0. It exits 3 when it cannot switch user
 * and 4 when the counts did not go through whole. The destructor kills and reaps any child that
 * stop() left.
 */
#include "support/racer.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace e2e {

namespace {

// Whether the read end `fd` of the stop pipe says stop: its write end was
// closed.
bool stopped(int fd) {
  // A zero timeout makes this a check, not a wait; nothing is written to this pipe, so it polls
  // ready only once the parent has closed the write end.
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace

Racer::Racer(const std::function<void(RaceCounts&)>& step, int uid) {
  int stopPipe[2];
  int resultPipe[2];
  int startedPipe[2];
  if (pipe2(stopPipe, O_CLOEXEC) != 0 || pipe2(resultPipe, O_CLOEXEC) != 0 ||
      pipe2(startedPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The child: nothing of the test framework from here on.
    ::close(stopPipe[1]);
    ::close(resultPipe[0]);
    ::close(startedPipe[0]);
    if (uid >= 0) {
      const auto id = static_cast<uid_t>(uid);
      // The supplementary groups and the group must be dropped before the user, since after
      // setresuid the other two calls would be refused.
      if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) {
        _exit(3);
      }
    }
    RaceCounts counts;
    // The first step comes before the started byte, so waitUntilStarted returns only after one
    // full step.
    step(counts);
    (void)::write(startedPipe[1], "", 1);
    ::close(startedPipe[1]);
    while (!stopped(stopPipe[0])) step(counts);
    const bool sent = ::write(resultPipe[1], &counts, sizeof counts) == sizeof counts;
    _exit(sent ? 0 : 4);
  }
  ::close(stopPipe[0]);
  ::close(resultPipe[1]);
  ::close(startedPipe[1]);
  startedRead_ = startedPipe[0];
  stopWrite_ = stopPipe[1];
  resultRead_ = resultPipe[0];
}

Racer::~Racer() {
  if (pid_ > 0) {
    // A child still running is killed rather than stopped, so a test that ends early never waits
    // for steps to finish.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stopWrite_ >= 0) ::close(stopWrite_);
  if (resultRead_ >= 0) ::close(resultRead_);
  if (startedRead_ >= 0) ::close(startedRead_);
}

void Racer::waitUntilStarted() {
  if (startedRead_ < 0) return;
  char byte = 0;
  // Only EINTR retries; a read of 0, from a child that ended before its first byte, also ends the
  // wait.
  while (::read(startedRead_, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(startedRead_);
  startedRead_ = -1;
}

RaceCounts Racer::stop() {
  RaceCounts counts;
  if (pid_ <= 0) return counts;
  ::close(stopWrite_);
  stopWrite_ = -1;
  // A short read, from a child that died before sending, leaves `received` false and fails the
  // test below.
  const bool received = ::read(resultRead_, &counts, sizeof counts) == sizeof counts;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  EXPECT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the racing process ended with status " << status;
  return counts;
}

}  // namespace e2e
