#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sweep/worker_pool.h"

namespace ovix::sweep {

// Every index of every batch is stepped exactly once, and what the steps
// wrote is the caller's to read as run() returns, whatever the number of
// threads and the size of the batch (none, fewer than the threads, many).
TEST(WorkerPoolTest, EveryIndexOfEveryBatchIsSteppedOnce) {
  for (const std::size_t threads : {1U, 2U, 7U, 64U}) {
    WorkerPool pool(threads);
    // Batches of every size at depths that rise and fall, so that threads
    // are started between batches and some sit batches out.
    for (const std::size_t size : {0U, 1U, 5U, 1000U, 3U, 1000U}) {
      for (const std::size_t inFlight : {threads, std::size_t{1}, threads / 2 + 1, threads * 2}) {
        std::vector<int> stepped(size, 0);
        pool.run(size, inFlight, [&stepped](std::size_t i) { ++stepped[i]; });
        EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 1), static_cast<long>(size))
            << threads << " threads, " << inFlight << " in flight, " << size << " steps";
      }
    }
    EXPECT_LE(pool.threads(), threads);
  }
}

// The pool's threads are in flight together: each step waits until as many
// steps as the pool has threads have begun, which only happens when every
// thread is in a step at once.
TEST(WorkerPoolTest, AsManyStepsAsThreadsAreInFlightAtOnce) {
  constexpr std::size_t kThreads = 8;
  WorkerPool pool(kThreads * 2);
  std::atomic<std::size_t> begun{0};
  std::atomic<std::size_t> metAll{0};
  pool.run(kThreads * 4, kThreads, [&](std::size_t) {
    ++begun;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (begun < kThreads && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (begun >= kThreads) ++metAll;
  });
  EXPECT_EQ(pool.threads(), kThreads);
  EXPECT_EQ(metAll, kThreads * 4);
}

// A step that throws (memory that ran out) ends no thread and loses no
// other step: the pool goes on, and run() throws the first exception once
// every step has returned; the pool serves the next batch as before.
TEST(WorkerPoolTest, AStepThatThrowsIsThrownAgainOnceEveryStepReturned) {
  WorkerPool pool(8);
  std::vector<std::atomic<int>> stepped(1000);
  EXPECT_THROW(pool.run(stepped.size(), 8,
                        [&stepped](std::size_t i) {
                          ++stepped[i];
                          if (i % 100 == 7) throw std::bad_alloc();
                        }),
               std::bad_alloc);
  EXPECT_EQ(std::count_if(stepped.begin(), stepped.end(), [](const auto& n) { return n == 1; }),
            1000);
  std::atomic<int> next{0};
  pool.run(100, 8, [&next](std::size_t) { ++next; });
  EXPECT_EQ(next, 100);
}

}  // namespace ovix::sweep
