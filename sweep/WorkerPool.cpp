#include "sweep/WorkerPool.h"

#include <system_error>

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::run(std::size_t count, const Step& step) {
  if (threads_.empty()) {
    for (std::size_t i = 0; i < count; ++i) step(i);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    step_ = &step;
    count_ = count;
    nextIndex_ = 0;
    busy_ = threads_.size();
    ++batch_;
  }
  started_.notify_all();
  take();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return busy_ == 0; });
  step_ = nullptr;
}

void WorkerPool::take() {
  for (std::size_t i = nextIndex_++; i < count_; i = nextIndex_++) (*step_)(i);
}

void WorkerPool::serve() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    started_.wait(lock, [this, seen] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    lock.unlock();
    take();
    lock.lock();
    if (--busy_ == 0) finished_.notify_one();
  }
}
