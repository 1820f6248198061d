/*
 * Runs one batch of indexed steps on the calling thread plus helper threads that are started on
 * demand and kept between batches. run() publishes the batch under the mutex and bumps batch_,
 * which wakes the helpers; all of them then claim indices from the shared atomic counter, and
 * run() returns once busy_ reaches zero.
 */
#include "sweep/WorkerPool.h"

#include <algorithm>
#include <system_error>

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::run(std::size_t count, std::size_t inFlight, const Step& step) {
  // Helpers besides the caller: for inFlight 8, count 3, min is 3, so 2 helpers; a count of 0 or 1
  // gives none.
  const std::size_t helpers = std::min({inFlight, most_, count}) - std::min<std::size_t>(count, 1);
  while (threads_.size() < helpers) {
    std::uint64_t seen = 0;
    {
      const std::lock_guard lock(mutex_);
      // A new thread records the batches begun so far, so it waits for the batch published below.
      seen = batch_;
    }
    try {
      threads_.emplace_back([this, index = threads_.size(), seen] { serve(index, seen); });
    } catch (const std::system_error&) {
      most_ = threads_.size() + 1;  // no more threads to be had: those running will do
      break;
    }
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
}

void WorkerPool::take() {
  for (std::size_t i = nextIndex_++; i < count_; i = nextIndex_++) (*step_)(i);
}

void WorkerPool::serve(std::size_t index, std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  while (true) {
    started_.wait(lock, [this, seen] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    // Helpers beyond this batch's share skip it without touching busy_, so run() waits only for
    // those counted.
    if (index >= helpers_) continue;
    lock.unlock();
    take();
    lock.lock();
    if (--busy_ == 0) finished_.notify_one();
  }
}
