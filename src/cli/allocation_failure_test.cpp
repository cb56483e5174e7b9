#include "allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tamso_sha256 {
namespace {

// Sizes that cannot be rounded up to the alignment must fail like any other allocation that
// cannot be had, never come back as a small block.
TEST(AllocationFailureTest, AlignedAllocationOfSizesNearTheLimitFails) {
  for (const std::size_t alignment : {std::size_t{16}, std::size_t{64}, std::size_t{4096}}) {
    for (const std::size_t size : {SIZE_MAX, SIZE_MAX - alignment + 2, SIZE_MAX - 1}) {
      void* const memory = allocate_aligned(size, alignment);
      EXPECT_EQ(memory, nullptr) << size << " bytes aligned to " << alignment;
      free_aligned(memory);
    }
  }
}

TEST(AllocationFailureTest, AlignedAllocationIsAlignedAndNeverNullForZero) {
  for (const std::size_t alignment : {std::size_t{16}, std::size_t{64}, std::size_t{4096}}) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, alignment + 1}) {
      void* const memory = allocate_aligned(size, alignment);
      ASSERT_NE(memory, nullptr) << size << " bytes aligned to " << alignment;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignment, 0u);
      free_aligned(memory);
    }
  }
}

}  // namespace
}  // namespace tamso_sha256
