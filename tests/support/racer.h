// A process that races the runs of a test: a server writing its log, or
// another user at work in the log directory, as a real separate process
// (under its own user when asked), so that the program meets it as it
// would on a server.
#pragma once

#include <sys/types.h>

#include <functional>

namespace e2e {

// What a racing process counts of what it did.
struct RaceCounts {
  long done = 0;        // steps that did what they set out to do
  long refused = 0;     // steps the system refused
  long hits = 0;        // steps that hit the window the test is after
  long violations = 0;  // steps that found what must never be
  int lastError = 0;    // the error number of the last refusal
};

class Racer {
 public:
  // Starts a process that calls `step` over and over until stop(), as the
  // user and group `uid` when it is not negative (which needs root).
  explicit Racer(const std::function<void(RaceCounts&)>& step, int uid = -1);
  ~Racer();
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;

  // Waits until the process has taken its first step, so that what comes
  // next meets the race already on (a process just started may not run for
  // a while on a busy machine). Returns at once when it ended before that.
  void waitUntilStarted();

  // Lets the current step end, and returns the counts. Fails the test when
  // the process did not end as it should.
  RaceCounts stop();

 private:
  pid_t pid_ = -1;
  int stopWrite_ = -1;    // closed to stop the process
  int startedRead_ = -1;  // a byte comes here after the first step
  int resultRead_ = -1;   // the counts come back here
};

}  // namespace e2e
