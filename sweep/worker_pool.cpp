/*
 * Runs one batch's steps on the calling thread and on pool threads started on demand: run()
 * publishes the step, count and a new batch number under the mutex, wakes the helpers, then takes
 * indices itself. Every thread claims indices from the shared atomic counter; each helper
 * decrements busy_ when done, the last wakes run(), which then rethrows the first stored
 * exception.
 */
#include "sweep/worker_pool.h"

#include <algorithm>
#include <utility>

#include "platform/errors.h"
#include "platform/process.h"

namespace ovix::sweep {

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (platform::Thread& thread : threads_) thread.join();
}

void WorkerPool::run(std::size_t count, std::size_t inFlight, const Step& step) {
  // The caller counts as one thread: with inFlight 4 and count 10, 4 - 1 = 3 helpers; with count
  // 0, none.
  const std::size_t helpers = std::min({inFlight, most_, count}) - std::min<std::size_t>(count, 1);
  while (threads_.size() < helpers) {
    std::uint64_t seen = 0;
    {
      const std::lock_guard lock(mutex_);
      // A new thread starts from the batch number already begun, so it waits for the one published
      // below.
      seen = batch_;
    }
    platform::Thread thread = platform::Thread::start([this, index = threads_.size(), seen] {
                                serve(index, seen);
                              }).value;
    if (!thread.isStarted()) {
      most_ = threads_.size() + 1;  // no more threads to be had: those running will do
      break;
    }
    threads_.push_back(std::move(thread));  // room reserved: cannot throw
  }
  {
    const std::lock_guard lock(mutex_);
    step_ = &step;
    count_ = count;
    nextIndex_ = 0;
    helpers_ = std::min(helpers, threads_.size());
    busy_ = helpers_;
    ++batch_;
  }
  if (helpers_ > 0) started_.notify_all();
  take();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return busy_ == 0; });
  step_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::take() {
  for (std::size_t i = nextIndex_++; i < count_; i = nextIndex_++) {
    try {
      (*step_)(i);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void WorkerPool::serve(std::size_t index, std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  while (true) {
    started_.wait(lock, [this, seen] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    // A thread beyond this batch's helpers skips it but records its number, so it waits for the
    // next.
    if (index >= helpers_) continue;
    lock.unlock();
    take();
    lock.lock();
    if (--busy_ == 0) finished_.notify_one();
  }
}

}  // namespace ovix::sweep
