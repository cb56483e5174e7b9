#include "tamso_sha256.h"

#include <algorithm>
#include <atomic>

#include "file_digest.h"
#include "worker_pool.h"

namespace tamso_sha256 {

namespace {

// The outcomes for `paths`, each a std::string_view or a std::filesystem::path.
template <typename Path>
std::vector<DigestOutcome> digests_of_files(std::span<const Path> paths) {
  std::vector<DigestOutcome> outcomes(paths.size());
  if (paths.size() < 2) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      outcomes[i] = sha256_file(paths[i]);
    }
    return outcomes;
  }
  // Each worker takes the next path in list order until none is left. Files differ widely in
  // size, and handing them out one at a time keeps every worker busy to the end, where fixed
  // halves of the list would leave one worker idle behind another's large file. Several workers
  // ask for no read-ahead: reading several files at once, they keep the disk busy between them.
  // A pool of one reads one file at a time, as the sequential mode does, and asks for it too.
  WorkerPool& pool = WorkerPool::shared();
  const std::size_t workers = std::min(pool.size(), paths.size());
  const ReadAhead read_ahead = workers == 1 ? ReadAhead::on : ReadAhead::off;
  std::atomic<std::size_t> next_path{0};
  pool.run(workers, [&] {
    for (std::size_t i; (i = next_path.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
      outcomes[i] = sha256_file(paths[i], read_ahead);
    }
  });
  return outcomes;
}

}  // namespace

std::vector<DigestOutcome> sha256_files_parallel(std::span<const std::string_view> paths) {
  return digests_of_files(paths);
}

std::vector<DigestOutcome> sha256_files_parallel(std::span<const std::filesystem::path> paths) {
  return digests_of_files(paths);
}

}  // namespace tamso_sha256
