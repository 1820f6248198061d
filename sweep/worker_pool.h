// Threads that share the steps of one batch, so that as many steps as there
// are threads wait on the system at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/process.h"

namespace ovix::sweep {

class WorkerPool {
 public:
  // The work of one batch: called once for each index below the batch's
  // size, from any of the threads taking part.
  using Step = std::function<void(std::size_t)>;

  // A pool of at most `most` threads in all, the thread that calls run()
  // counted; the others are started as a batch first needs them, each with
  // a small stack of its own (platform::Thread).
  explicit WorkerPool(std::size_t most) : most_(most < 1 ? 1 : most) {
    threads_.reserve(most_ - 1);
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Ends and joins the pool's threads.
  ~WorkerPool();

  // The threads started so far, the caller's included.
  [[nodiscard]] std::size_t threads() const noexcept { return threads_.size() + 1; }

  // Calls `step` for every index below `count`, each exactly once, on up to
  // `inFlight` threads at once (the calling thread and the pool's; no more
  // than the pool's most, and fewer when the system gives no more threads:
  // a thread that cannot be started is no failure), and returns when every
  // call has returned: whatever the steps wrote is then the caller's to
  // read. A step that throws ends no thread: the first exception thrown is
  // thrown again here once every call has returned (the other indices are
  // still stepped).
  void run(std::size_t count, std::size_t inFlight, const Step& step);

 private:
  // Takes indices of the current batch until none are left.
  void take();
  // The loop of the pool's thread `index` (from 0).
  void serve(std::size_t index, std::uint64_t seen);

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable started_;   // a batch began, or the end
  std::condition_variable finished_;  // the last thread left a batch
  // The current batch, set under mutex_ before it begins and read by the
  // threads only after they saw it begin.
  const Step* step_ = nullptr;
  std::size_t count_ = 0;
  std::size_t helpers_ = 0;                // the pool's threads that take part
  std::atomic<std::size_t> nextIndex_{0};  // the first index no thread took yet
  std::uint64_t batch_ = 0;                // how many batches began
  std::size_t busy_ = 0;                   // threads taking part still in the batch
  bool stopping_ = false;
  std::exception_ptr failure_;  // the first exception a step threw in this batch
  std::vector<platform::Thread> threads_;
};

}  // namespace ovix::sweep
