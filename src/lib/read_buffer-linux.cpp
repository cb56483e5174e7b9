#include <sys/mman.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "read_buffer.h"
#include "tamso_sha256.h"

namespace tamso_sha256 {

namespace {

std::optional<std::string> contents_of(const char* path) {
  std::ifstream file(path);
  if (!file) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::size_t system_huge_page_size() {
  // Transparent huge pages: in "madvise" mode (Debian's and many distributions' default) only
  // memory that asks for them gets them; in "always" the advice costs nothing. Read once: a
  // buffer made later in the run is made as the first was.
  static const std::size_t size = [] {
    const std::optional<std::string> page_size =
        contents_of("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    const std::optional<std::string> enabled =
        contents_of("/sys/kernel/mm/transparent_hugepage/enabled");
    return huge_page_size_for(read_buffer_size, page_size, enabled);
  }();
  return size;
}

bool advise_huge_pages(std::span<std::byte> memory) noexcept {
  // A kernel without transparent huge pages answers EINVAL; the memory stays as it was.
  return ::madvise(memory.data(), memory.size(), MADV_HUGEPAGE) == 0;
}

}  // namespace tamso_sha256
