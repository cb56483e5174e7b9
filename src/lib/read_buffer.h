#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tamso_sha256 {

/// This thread's read buffer, read_buffer_size bytes: made at its first use and kept for the
/// thread's life. Where the system offers huge pages of at most that size it is aligned to one
/// and the system is asked to back it with them, so that the copy of each read into it walks a
/// few large pages instead of 2,048 small ones; where it does not, or refuses, the buffer is
/// plain memory and works the same. Uninitialised: a read always fills the bytes that are hashed.
/// A buffer that cannot be had throws std::bad_alloc (the program ends instead).
std::span<std::byte> this_threads_read_buffer();

/// Frees what allocate_read_buffer made, by the alignment it was made with (0: none asked).
struct ReadBufferDeleter {
  std::size_t alignment = 0;
  void operator()(std::byte* memory) const noexcept;
};
using ReadBufferMemory = std::unique_ptr<std::byte[], ReadBufferDeleter>;

/// Asks the system to back `memory` with huge pages; whether it took the advice.
using HugePageAdvice = bool (*)(std::span<std::byte> memory) noexcept;

/// `size` uninitialised bytes. With a `huge_page_size` (not 0) they are aligned to it and given
/// `advice`; advice refused leaves them as they are, usable all the same.
ReadBufferMemory allocate_read_buffer(std::size_t size, std::size_t huge_page_size,
                                      HugePageAdvice advice);

/// The huge-page size to give a buffer of `buffer_size` bytes, from what Linux says in
/// /sys/kernel/mm/transparent_hugepage: `page_size_text` is its hpage_pmd_size, `enabled_text` its
/// enabled (each nullopt where the file cannot be read). 0 where huge pages are off ("[never]") or
/// larger than the buffer (as on ARM64 kernels with 16 or 64 KiB pages), which they cannot back;
/// 2 MiB where the size is not given as a power of two.
std::size_t huge_page_size_for(std::size_t buffer_size,
                               std::optional<std::string_view> page_size_text,
                               std::optional<std::string_view> enabled_text);

/// Replaces the advice given to the read buffers made from now on, on any thread, and returns the
/// one it replaces; advise_huge_pages to begin with. For tests, to see a refused advice.
HugePageAdvice replace_huge_page_advice(HugePageAdvice advice) noexcept;

// The system side, one file per platform (read_buffer-linux.cpp, read_buffer-plain.cpp).

/// The huge-page size for a read buffer on this system, asked once: 0 where there is none.
std::size_t system_huge_page_size();

/// The system's own advice: asks that `memory` be backed with huge pages.
bool advise_huge_pages(std::span<std::byte> memory) noexcept;

}  // namespace tamso_sha256
