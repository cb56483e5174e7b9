#include "read_buffer.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <new>

#include "tamso_sha256.h"

namespace tamso_sha256 {

namespace {

// Where the system does not say, the huge page of x86-64 and of ARM64 with 4 KiB pages.
constexpr std::size_t usual_huge_page_size = 2 * 1024 * 1024;

std::atomic<HugePageAdvice> huge_page_advice{advise_huge_pages};

}  // namespace

void ReadBufferDeleter::operator()(std::byte* memory) const noexcept {
  if (alignment == 0) {
    delete[] memory;
  } else {
    ::operator delete[](memory, std::align_val_t{alignment});
  }
}

ReadBufferMemory allocate_read_buffer(std::size_t size, std::size_t huge_page_size,
                                      HugePageAdvice advice) {
  if (huge_page_size == 0) {
    return ReadBufferMemory(new std::byte[size], ReadBufferDeleter{});
  }
  // The aligned form of new, so that running out of memory is what it is for any buffer: the
  // program's own allocation functions end it with the size asked for.
  ReadBufferMemory memory(
      static_cast<std::byte*>(::operator new[](size, std::align_val_t{huge_page_size})),
      ReadBufferDeleter{huge_page_size});
  // Only a hint: refused, the buffer is plain memory and serves the same.
  (void)advice({memory.get(), size});
  return memory;
}

std::size_t huge_page_size_for(std::size_t buffer_size,
                               std::optional<std::string_view> page_size_text,
                               std::optional<std::string_view> enabled_text) {
  // "always [madvise] never": the one in brackets holds.
  if (enabled_text && enabled_text->find("[never]") != std::string_view::npos) {
    return 0;
  }
  std::size_t size = usual_huge_page_size;
  if (page_size_text) {
    std::size_t given = 0;
    const char* end = page_size_text->data() + page_size_text->size();
    const auto [rest, error] = std::from_chars(page_size_text->data(), end, given);
    if (error == std::errc{} && (rest == end || *rest == '\n') && std::has_single_bit(given)) {
      size = given;
    }
  }
  return size <= buffer_size ? size : 0;
}

HugePageAdvice replace_huge_page_advice(HugePageAdvice advice) noexcept {
  return huge_page_advice.exchange(advice);
}

std::span<std::byte> this_threads_read_buffer() {
  thread_local ReadBufferMemory buffer;
  if (!buffer) {
    buffer =
        allocate_read_buffer(read_buffer_size, system_huge_page_size(), huge_page_advice.load());
  }
  return {buffer.get(), read_buffer_size};
}

}  // namespace tamso_sha256
