#include "worker_pool.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "failure.h"
#include "fork_handlers.h"
#include "processor_count.h"

namespace tamso_sha256 {

namespace {

// Anything a call throws crosses to the waiting thread as a Failure that names this worker.
std::exception_ptr failure_from_current_exception() {
  try {
    throw;
  } catch (const Failure&) {
    return std::current_exception();
  } catch (const std::exception& error) {
    return std::make_exception_ptr(Failure::caught(error.what()));
  } catch (...) {
    return std::make_exception_ptr(Failure::caught("a worker failed with an unknown exception"));
  }
}

// The process's pool, made on first use. Leaked on purpose: the workers live until the process
// ends, and no exit-time destructor may pull their mutex away from under them.
std::mutex shared_pool_mutex;  // guards shared_pool, and is held across every fork()
WorkerPool* shared_pool = nullptr;

// A child of fork() has only the thread that forked: its copy of the parent's pool has no workers
// and is never used. It makes a pool of its own on first use, as any process does; the parent's
// pool is left as it was.
void before_fork() {
  shared_pool_mutex.lock();
}
void after_fork_in_parent() {
  shared_pool_mutex.unlock();
}
void after_fork_in_child() {
  shared_pool = nullptr;
  shared_pool_mutex.unlock();
}

// Registered as the library starts, before any thread of its own can be inside shared().
[[maybe_unused]] const bool fork_handlers_registered =
    (call_around_fork(before_fork, after_fork_in_parent, after_fork_in_child), true);

}  // namespace

WorkerPool& WorkerPool::shared() {
  std::lock_guard lock(shared_pool_mutex);
  if (shared_pool == nullptr) {
    shared_pool = new WorkerPool(worker_count());
  }
  return *shared_pool;
}

WorkerPool::WorkerPool(std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  threads_.reserve(size);
  try {
    for (std::size_t i = 0; i < size; ++i) {
      threads_.emplace_back([this, i] { worker_loop(i + 1); });
    }
  } catch (const std::system_error& error) {
    const std::size_t started = threads_.size();
    stop_and_join();
    raise_failure("failed to start worker thread " + std::to_string(started + 1) + " of " +
                  std::to_string(size) + ": " + error.what());
  }
}

WorkerPool::~WorkerPool() {
  stop_and_join();
}

void WorkerPool::stop_and_join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
  threads_.clear();
}

void WorkerPool::run(std::size_t participants, const std::function<void()>& work) {
  participants = std::min(participants, size());
  if (participants == 0) {
    return;
  }
  std::lock_guard one_job(run_mutex_);
  std::unique_lock lock(mutex_);
  work_ = &work;
  calls_to_start_ = participants;
  calls_running_ = participants;
  first_failure_ = nullptr;
  if (participants == size()) {
    work_ready_.notify_all();
  } else {
    // Wake only as many workers as there are calls; the rest sleep on.
    for (std::size_t i = 0; i < participants; ++i) {
      work_ready_.notify_one();
    }
  }
  work_finished_.wait(lock, [this] { return calls_running_ == 0; });
  work_ = nullptr;
  const std::exception_ptr failure = std::exchange(first_failure_, nullptr);
  lock.unlock();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void WorkerPool::worker_loop(std::size_t number) {
  set_current_thread_name("worker " + std::to_string(number));
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return calls_to_start_ > 0 || stopping_; });
    if (calls_to_start_ == 0) {
      return;
    }
    --calls_to_start_;
    const std::function<void()>& work = *work_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = failure_from_current_exception();
    }
    lock.lock();
    if (failure && !first_failure_) {
      first_failure_ = failure;
    }
    if (--calls_running_ == 0) {
      work_finished_.notify_one();
    }
  }
}

}  // namespace tamso_sha256
