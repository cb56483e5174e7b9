#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "failure.h"
#include "file_digest.h"
#include "tamso_sha256.h"
#include "worker_pool.h"

namespace tamso_sha256 {

namespace {

// One place in the window: a path, and its outcome once a worker has it.
struct Slot {
  std::string path;
  std::optional<DigestOutcome> outcome;
};

// The window, a ring of slots numbered by the path's position in the stream. Paths [delivered,
// submitted) are in it: [claimed, submitted) wait for a worker, the rest are being read or done.
// The calling thread alone writes a slot's path and takes its outcome; a worker reads the path of
// the slot it claimed and writes its outcome. Everything here is guarded by `mutex`.
struct Window {
  std::mutex mutex;
  std::condition_variable path_ready;     // workers wait here for a path to claim
  std::condition_variable outcome_ready;  // the calling thread waits here for the oldest outcome
  std::vector<Slot> slots = std::vector<Slot>(files_each_window);
  std::uint64_t submitted = 0;
  std::uint64_t claimed = 0;
  std::uint64_t delivered = 0;
  bool no_more_paths = false;
  bool stopping = false;   // the calling thread gave up, or a worker failed
  bool pool_done = false;  // the pool's job has returned
  std::exception_ptr pool_failure;

  Slot& slot(std::uint64_t position) { return slots[position % slots.size()]; }
};

// Each worker claims the oldest path that no one has, until the stream has ended or the run stops.
void digest_claimed_paths(Window& window, ReadAhead read_ahead) {
  std::unique_lock lock(window.mutex);
  try {
    for (;;) {
      window.path_ready.wait(lock, [&] {
        return window.stopping || window.no_more_paths || window.claimed < window.submitted;
      });
      if (window.stopping || window.claimed == window.submitted) {
        return;
      }
      const std::uint64_t position = window.claimed++;
      Slot& slot = window.slot(position);
      lock.unlock();
      DigestOutcome outcome = sha256_file(std::string_view(slot.path), read_ahead);
      lock.lock();
      slot.outcome = std::move(outcome);
      // Only the outcome the calling thread waits for wakes it.
      if (position == window.delivered) {
        window.outcome_ready.notify_one();
      }
    }
  } catch (...) {
    // The other workers stop after their file, and the pool raises this one's failure.
    if (!lock.owns_lock()) {
      lock.lock();
    }
    window.stopping = true;
    window.path_ready.notify_all();
    throw;
  }
}

// The pool's job runs on a thread of its own, since the pool holds its caller until the job is
// done, and the calling thread must go on reading paths and handing back outcomes meanwhile.
std::thread start_pool_job(Window& window, WorkerPool& pool) {
  const ReadAhead read_ahead = pool.size() == 1 ? ReadAhead::on : ReadAhead::off;
  try {
    return std::thread([&window, &pool, read_ahead] {
      std::exception_ptr failure;
      try {
        pool.run(pool.size(), [&window, read_ahead] { digest_claimed_paths(window, read_ahead); });
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(window.mutex);
      window.pool_failure = failure;
      window.pool_done = true;
      window.outcome_ready.notify_one();
    });
  } catch (const std::system_error& error) {
    raise_failure(std::string("failed to start the thread that runs the workers: ") + error.what());
  }
}

// Stops the workers and waits for the pool's job to end, however the calling thread leaves.
class PoolJob {
 public:
  PoolJob(Window& window, WorkerPool& pool)
      : window_(window), thread_(start_pool_job(window, pool)) {}
  PoolJob(const PoolJob&) = delete;
  PoolJob& operator=(const PoolJob&) = delete;
  ~PoolJob() {
    {
      std::lock_guard lock(window_.mutex);
      window_.stopping = true;
    }
    window_.path_ready.notify_all();
    thread_.join();
  }

 private:
  Window& window_;
  std::thread thread_;
};

}  // namespace

void sha256_files_each(const NextPath& next_path, const TakeOutcome& take_outcome) {
  WorkerPool& pool = WorkerPool::shared();
  Window window;
  {
    PoolJob job(window, pool);
    std::unique_lock lock(window.mutex);
    bool paths_left = true;
    for (;;) {
      // Every outcome that is ready, oldest first, before anything else.
      while (window.delivered < window.submitted && window.slot(window.delivered).outcome) {
        Slot& slot = window.slot(window.delivered);
        lock.unlock();
        take_outcome(slot.path, *slot.outcome);
        lock.lock();
        slot.outcome.reset();
        ++window.delivered;
      }
      if (window.stopping) {
        break;  // a worker failed: its failure is raised below
      }
      if (paths_left && window.submitted - window.delivered < window.slots.size()) {
        lock.unlock();
        std::optional<std::string> path = next_path();
        lock.lock();
        if (path) {
          window.slot(window.submitted).path = std::move(*path);
          ++window.submitted;
          window.path_ready.notify_one();
        } else {
          paths_left = false;
          window.no_more_paths = true;
          window.path_ready.notify_all();
        }
        continue;
      }
      if (!paths_left && window.delivered == window.submitted) {
        break;
      }
      window.outcome_ready.wait(
          lock, [&] { return window.slot(window.delivered).outcome || window.pool_done; });
    }
    lock.unlock();
  }
  // The job has ended now: its failure, if any, is set.
  if (window.pool_failure) {
    std::rethrow_exception(window.pool_failure);
  }
}

}  // namespace tamso_sha256
