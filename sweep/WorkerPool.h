// Threads that share the steps of one batch, so that as many steps as there
// are threads wait on the system at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // The work of one batch: called once for each index below the batch's
  // size, from any of the pool's threads.
  using Step = std::function<void(std::size_t)>;

  // A pool of `threads` in all, the thread that calls run() counted: it
  // starts `threads` - 1 of its own, fewer when the system gives no more
  // (those it got will do), none for 0 or 1.
  explicit WorkerPool(std::size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Ends and joins the pool's threads.
  ~WorkerPool();

  // The threads that take part in a batch, the caller's included.
  [[nodiscard]] std::size_t threads() const noexcept { return threads_.size() + 1; }

  // Calls `step` for every index below `count`, each exactly once, on the
  // pool's threads and the calling thread, and returns when every call has
  // returned: whatever the steps wrote is then the caller's to read.
  void run(std::size_t count, const Step& step);

 private:
  // Takes indices of the current batch until none are left.
  void take();
  void serve();

  std::mutex mutex_;
  std::condition_variable started_;   // a batch began, or the end
  std::condition_variable finished_;  // the last thread left a batch
  // The current batch, set under mutex_ before it begins and read by the
  // threads only after they saw it begin.
  const Step* step_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> nextIndex_{0};  // the first index no thread took yet
  std::uint64_t batch_ = 0;                // how many batches began
  std::size_t busy_ = 0;                   // the pool's threads still in the current batch
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // last: the threads see everything above made
};
