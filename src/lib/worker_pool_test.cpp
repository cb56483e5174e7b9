#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "failure.h"

namespace tamso_sha256 {
namespace {

// The guarantees the batch relies on: each call runs once, on a worker and never on the calling
// thread, no more of them at once than there are workers, and the pool can be used again. A
// worker that returns early may take a second call before a slower one has woken, so how many
// workers take part is not fixed.
TEST(WorkerPoolTest, RunsEachCallOnceOnAWorkerNeverOnTheCaller) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{3}}) {
    WorkerPool pool(size);
    ASSERT_EQ(pool.size(), size);
    for (const std::size_t participants : {std::size_t{1}, size, size + 5}) {
      std::atomic<std::size_t> calls{0}, running{0}, most_running{0};
      std::mutex seen_mutex;
      std::set<std::thread::id> seen;
      pool.run(participants, [&] {
        const std::size_t now = ++running;
        for (std::size_t most = most_running;
             now > most && !most_running.compare_exchange_weak(most, now);) {
        }
        {
          std::lock_guard lock(seen_mutex);
          seen.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        ++calls;
      });
      const std::size_t expected = std::min(participants, size);
      EXPECT_EQ(calls, expected) << size << " workers, " << participants << " asked";
      EXPECT_GE(most_running, 1u);
      EXPECT_LE(most_running, expected);
      EXPECT_GE(seen.size(), 1u);
      EXPECT_LE(seen.size(), expected);
      EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
    }
  }
}

TEST(WorkerPoolTest, FailureInAWorkerIsRaisedOnTheCallerAfterAllCallsReturn) {
  WorkerPool pool(2);
  std::atomic<int> finished{0};
  std::atomic<int> call{0};
  try {
    pool.run(2, [&] {
      if (call++ == 0) {
        throw std::runtime_error("disk on fire");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++finished;
    });
    FAIL() << "the failure was not carried over";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), "disk on fire");
    EXPECT_EQ(failure.thread_name().rfind("worker ", 0), 0u) << failure.thread_name();
    EXPECT_EQ(finished, 1);  // the other call had returned before the caller went on
  }
  // The pool is still usable afterwards.
  std::atomic<int> calls{0};
  pool.run(2, [&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tamso_sha256
