// Running out of memory ends the program at once, with one line that says how much was asked
// for: no cleanup runs, and standard output is not flushed. Replacing the global allocation
// functions covers the standard library's allocations too. The non-throwing forms keep their
// contract and return null, for the callers that handle it themselves. How the line is written
// and the process ended, and where aligned memory comes from, is each platform's
// (allocation_failure-posix.cpp, allocation_failure-win32.cpp).

#include "allocation_failure.h"

#include <charconv>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
  char line[64] = "memory allocation of ";
  char* end = line + sizeof "memory allocation of " - 1;
  end = std::to_chars(end, line + sizeof line, size).ptr;
  static constexpr char tail[] = " bytes failed\n";
  for (const char c : tail) {
    if (c != '\0')
      *end++ = c;
  }
  tamso_sha256::end_after_allocation_failure({line, static_cast<std::size_t>(end - line)});
}

void* allocate(std::size_t size) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_with_alignment(std::size_t size, std::align_val_t alignment) noexcept {
  return tamso_sha256::allocate_aligned(size, static_cast<std::size_t>(alignment));
}

}  // namespace

void* operator new(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr)
    allocation_failed(size);
  return memory;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  void* memory = allocate_with_alignment(size, alignment);
  if (memory == nullptr)
    allocation_failed(size);
  return memory;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_with_alignment(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_with_alignment(size, alignment);
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  tamso_sha256::free_aligned(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  tamso_sha256::free_aligned(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  tamso_sha256::free_aligned(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  tamso_sha256::free_aligned(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  tamso_sha256::free_aligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  tamso_sha256::free_aligned(memory);
}
