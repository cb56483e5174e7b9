#include "lib/windows_support.h"

#include <cstdint>

#include <malloc.h>

#include <cstdlib>

#include "allocation_failure.h"

namespace tamso_sha256 {

namespace {

// Ends the process through the system's fail-fast path, which runs no handler of the program's
// and cannot be caught, with the code for a fatal application exit.
[[noreturn]] void fail_fast(unsigned int code) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int $0x29" : : "c"(code) : "memory");
#elif defined(__aarch64__)
  register unsigned long long first_argument __asm__("x0") = code;
  __asm__ volatile("brk #0xf003" : : "r"(first_argument) : "memory");
#endif
  // Systems older than the fail-fast path take the instruction for a fault and end the process
  // there. Nothing tells the compiler that the instruction does not return, and a processor other
  // than these has none.
  std::abort();
}

}  // namespace

void end_after_allocation_failure(std::string_view line) noexcept {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    // The line is ASCII, which every console code page shows as it is.
    for (const char* p = line.data(); p < line.data() + line.size();) {
      DWORD written = 0;
      if (!WriteFile(handle, p, static_cast<DWORD>(line.data() + line.size() - p), &written,
                     nullptr) ||
          written == 0) {
        break;
      }
      p += written;
    }
  }
  fail_fast(FAST_FAIL_FATAL_APP_EXIT);
}

// The C runtime has no aligned_alloc: memory it cannot release with free() needs its own pair.
void* allocate_aligned(std::size_t size, std::size_t alignment) noexcept {
  // The runtime adds the alignment and a pointer to the size; a size that leaves no room for them
  // cannot be had.
  if (size > SIZE_MAX - alignment - sizeof(void*)) {
    return nullptr;
  }
  return _aligned_malloc(size == 0 ? 1 : size, alignment);
}

void free_aligned(void* memory) noexcept {
  _aligned_free(memory);
}

}  // namespace tamso_sha256
