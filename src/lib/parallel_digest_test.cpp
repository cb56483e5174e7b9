#include "parallel_digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "failure.h"
#include "sha256.h"
#include "test_support.h"
#include "worker_pool.h"

namespace tamso_sha256 {
namespace {

namespace fs = std::filesystem;

DigestText text_of(const std::string& content) {
  Sha256 engine;
  engine.update(std::as_bytes(std::span(content)));
  return digest_text(engine.finish());
}

TEST(ParallelDigestTest, OutcomesStandAtTheirPathsPositions) {
  const fs::path folder = testing_support::make_scratch_folder("parallel_test");
  std::vector<std::string> contents;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(
        std::string(static_cast<std::size_t>(i * 997), static_cast<char>('a' + i % 26)));
    names.push_back((folder / ("file" + std::to_string(i))).string());
    std::ofstream(names.back(), std::ios::binary) << contents.back();
  }
  // Failures in among the files, and one file twice.
  names[3] = (folder / "missing").string();
  names[17] = folder.string();
  names[30] = names[31];
  contents[30] = contents[31];

  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, names.size()}) {
    const std::vector<std::string_view> paths(names.begin(),
                                              names.begin() + static_cast<long>(count));
    const std::vector<FileOutcome> outcomes = sha256_files_parallel(paths);
    ASSERT_EQ(outcomes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i == 3) {
        EXPECT_EQ(std::get<IoError>(outcomes[i]), IoError::from_system(testing_support::missing_file_code));
      } else if (i == 17) {
        EXPECT_EQ(std::get<IoError>(outcomes[i]), IoError::from_system(testing_support::directory_code));
      } else {
        ASSERT_TRUE(std::holds_alternative<DigestText>(outcomes[i])) << i;
        EXPECT_EQ(std::get<DigestText>(outcomes[i]), text_of(contents[i])) << i;
      }
    }
  }
  fs::remove_all(folder);
}

// The guarantees the batch relies on: each participant call runs once, at most one per worker at
// a time, never on the calling thread, and the pool can be used again.
TEST(WorkerPoolTest, RunsEachCallOnItsOwnWorkerNeverOnTheCaller) {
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
      EXPECT_EQ(most_running, expected);
      EXPECT_EQ(seen.size(), expected);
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
