#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "file_digest.h"

namespace tamso_sha256 {

/// The outcome of sha256_file for every path, in the order of the paths. Two or more paths are
/// digested on the process's worker pool (made at the first call), at most one file per worker at
/// a time, while the calling thread sleeps until all are done; one path is digested on the calling
/// thread. A failed file only fills its own position. A Failure inside a worker is raised again
/// here, after all workers have stopped.
std::vector<DigestOutcome> sha256_files_parallel(std::span<const std::string_view> paths);

}  // namespace tamso_sha256
