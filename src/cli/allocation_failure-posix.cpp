#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "allocation_failure.h"

namespace tamso_sha256 {

void end_after_allocation_failure(std::string_view line) noexcept {
  for (const char* p = line.data(); p < line.data() + line.size();) {
    const ssize_t written =
        ::write(STDERR_FILENO, p, static_cast<std::size_t>(line.data() + line.size() - p));
    if (written <= 0)
      break;
    p += written;
  }
  std::abort();
}

void* allocate_aligned(std::size_t size, std::size_t alignment) noexcept {
  // aligned_alloc wants a size that is a multiple of the alignment; a size that cannot be
  // rounded up to one cannot be had either.
  if (size > SIZE_MAX - (alignment - 1)) {
    return nullptr;
  }
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

void free_aligned(void* memory) noexcept {
  std::free(memory);
}

}  // namespace tamso_sha256
