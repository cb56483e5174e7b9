#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamso_sha256 {

/// A fixed set of worker threads that sleep until a job comes. One job runs at a time: a second
/// caller of run() waits until the job before it has ended, then has the workers to itself.
class WorkerPool {
 public:
  /// The process's pool, made on first use with worker_count() workers and never torn down.
  /// Raises a Failure if its workers cannot be started. In the child of a fork() the first use
  /// makes the child a pool of its own (the parent's workers are not in the child).
  static WorkerPool& shared();

  /// Starts `size` workers (at least 1). Raises a Failure if any cannot be started.
  explicit WorkerPool(std::size_t size);
  /// Stops and joins the workers (the shared pool is never destroyed).
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  /// Runs `work` `participants` times (at most size() times) on the workers and blocks, asleep,
  /// until every call has returned. Each worker runs one call at a time, so at most size() run at
  /// once; a worker that returns early may take another call before a slower one has woken. The
  /// calling thread runs none of it. If a call throws, the first failure is raised again here once
  /// all calls have returned, as a Failure that names the worker it arose on.
  void run(std::size_t participants, const std::function<void()>& work);

 private:
  void worker_loop(std::size_t number);
  void stop_and_join();

  std::mutex run_mutex_;  // one job at a time
  std::mutex mutex_;      // guards everything below
  std::condition_variable work_ready_;
  std::condition_variable work_finished_;
  const std::function<void()>* work_ = nullptr;
  std::size_t calls_to_start_ = 0;
  std::size_t calls_running_ = 0;
  std::exception_ptr first_failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tamso_sha256
