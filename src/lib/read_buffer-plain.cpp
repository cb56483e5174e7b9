// macOS and Windows: no huge pages for the read buffer, since neither gives them to a program
// that asks without a privilege and without changing what the buffer costs. Windows' large pages
// (VirtualAlloc with MEM_LARGE_PAGES) need the "Lock pages in memory" privilege, which no account
// holds by default. macOS's superpages (mach_vm_allocate with VM_FLAGS_SUPERPAGE_SIZE_2MB) exist on
// x86-64 alone and are wired: all 8 MiB of every worker's buffer resident from the start, however
// small the files. docs/how-it-works.md says more.

#include "read_buffer.h"

namespace tamso_sha256 {

std::size_t system_huge_page_size() {
  return 0;
}

bool advise_huge_pages(std::span<std::byte>) noexcept {
  return false;
}

}  // namespace tamso_sha256
