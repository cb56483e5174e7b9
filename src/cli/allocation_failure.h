#pragma once

// The platform's side of running out of memory (allocation_failure-posix.cpp,
// allocation_failure-win32.cpp), for the replaced allocation functions in allocation_failure.cpp.

#include <cstddef>
#include <string_view>

namespace tamso_sha256 {

/// Writes `line` to standard error directly, with no buffer and no lock, then ends the process
/// at once: no cleanup runs and standard output is not flushed. A failed write is ignored.
[[noreturn]] void end_after_allocation_failure(std::string_view line) noexcept;

/// At least `size` bytes aligned to `alignment` (a power of two), or null. Never null for size 0.
void* allocate_aligned(std::size_t size, std::size_t alignment) noexcept;

/// Releases memory from allocate_aligned; null is allowed.
void free_aligned(void* memory) noexcept;

}  // namespace tamso_sha256
