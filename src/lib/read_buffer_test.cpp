#include "read_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tamso_sha256.h"
#include "test_support.h"

namespace tamso_sha256 {
namespace {

constexpr std::size_t mib = 1024 * 1024;

bool is_aligned(const void* memory, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(memory) % alignment == 0;
}

TEST(ReadBufferTest, HugePageSizeFromWhatTheSystemSays) {
  const std::string madvise = "always [madvise] never\n";
  struct Case {
    std::optional<std::string> page_size, enabled;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"2097152\n", madvise, 2 * mib},
      {"2097152\n", "[always] madvise never\n", 2 * mib},
      {"2097152\n", "always madvise [never]\n", 0},  // turned off: memory as it comes
      {"2097152", std::nullopt, 2 * mib},            // no setting to read: the advice may fail
      {std::nullopt, std::nullopt, 2 * mib},         // nothing said: the usual size
      {std::nullopt, madvise, 2 * mib},
      {"8388608\n", madvise, 8 * mib},  // as large as the buffer: still one page of it
      {"33554432\n", madvise, 0},       // ARM64 with 16 KiB pages: larger than the buffer
      {"536870912\n", madvise, 0},      // ARM64 with 64 KiB pages
      {"3000000\n", madvise, 2 * mib},  // no power of two: no alignment to ask for
      {"", madvise, 2 * mib},
      {"2097152 kB\n", madvise, 2 * mib},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(huge_page_size_for(read_buffer_size, c.page_size, c.enabled), c.expected)
        << c.page_size.value_or("(none)") << " / " << c.enabled.value_or("(none)");
  }
}

// What an advice was asked, for the cases below.
std::vector<std::span<std::byte>> advised;
bool record_and_take(std::span<std::byte> memory) noexcept {
  advised.push_back(memory);
  return true;
}
bool record_and_refuse(std::span<std::byte> memory) noexcept {
  advised.push_back(memory);
  return false;
}

TEST(ReadBufferTest, AlignedToTheHugePageAndAdvisedWhereThereIsOne) {
  struct Case {
    std::size_t huge_page_size;
    HugePageAdvice advice;
  };
  for (const Case& c : {Case{2 * mib, record_and_take}, Case{2 * mib, record_and_refuse},
                        Case{4 * mib, record_and_take}, Case{0, record_and_take}}) {
    advised.clear();
    const ReadBufferMemory memory =
        allocate_read_buffer(read_buffer_size, c.huge_page_size, c.advice);
    ASSERT_NE(memory, nullptr);
    // The whole buffer is usable, whatever became of the advice.
    std::fill_n(memory.get(), read_buffer_size, std::byte{0x5a});
    EXPECT_EQ(memory[read_buffer_size - 1], std::byte{0x5a});
    if (c.huge_page_size == 0) {
      EXPECT_TRUE(advised.empty()) << "advised with no huge pages to give";
      continue;
    }
    EXPECT_TRUE(is_aligned(memory.get(), c.huge_page_size)) << c.huge_page_size;
    ASSERT_EQ(advised.size(), 1u) << c.huge_page_size;
    EXPECT_EQ(advised[0].data(), memory.get());
    EXPECT_EQ(advised[0].size(), read_buffer_size);
  }
}

// The flags of the mapping that holds `address`, from /proc/self/smaps ("rd wr mr mw me ac hg"),
// or nullopt where there is no such file.
std::optional<std::string> mapping_flags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  if (!smaps) {
    return std::nullopt;
  }
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream words(line);
    if (words >> std::hex >> start >> dash >> end && dash == '-' &&
        line.find(':') > line.find(' ')) {
      inside = start <= wanted && wanted < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return std::nullopt;
}

TEST(ReadBufferTest, ThreadsBufferIsAdvisedWhereTheSystemHasHugePages) {
  const std::size_t huge_page_size = system_huge_page_size();
  if (huge_page_size == 0) {
    GTEST_SKIP() << "this system offers no huge pages for the read buffer";
  }
  if (std::getenv("TAMSO_SHA256_TESTS_UNDER_EMULATOR") != nullptr) {
    GTEST_SKIP() << "the user-mode emulator takes the advice and passes none of it on";
  }
  std::span<std::byte> buffer;
  std::optional<std::string> flags;
  std::thread([&] {
    buffer = this_threads_read_buffer();
    flags = mapping_flags(buffer.data());
  }).join();
  EXPECT_EQ(buffer.size(), read_buffer_size);
  EXPECT_TRUE(is_aligned(buffer.data(), huge_page_size)) << huge_page_size;
  ASSERT_TRUE(flags.has_value()) << "no mapping in /proc/self/smaps holds the buffer";
  // "hg": the mapping asked for huge pages (MADV_HUGEPAGE).
  EXPECT_NE(flags->find(" hg "), std::string::npos) << *flags;
}

// A refused advice: a thread's buffer made then is plain memory and files digest as ever.
TEST(ReadBufferTest, FilesDigestWhenTheAdviceIsRefused) {
  const testing_support::FixtureTree tree;
  const std::vector<std::byte> bytes =
      testing_support::pseudo_random_bytes(2 * read_buffer_size + 4321, 38);
  const std::string path = (std::filesystem::path(tree.root()) / "file").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  advised.clear();
  const HugePageAdvice before = replace_huge_page_advice(record_and_refuse);
  std::optional<DigestOutcome> outcome;
  std::thread([&] { outcome = sha256_file(path); }).join();
  replace_huge_page_advice(before);
  EXPECT_EQ(advised.size(), system_huge_page_size() == 0 ? 0u : 1u);
  ASSERT_TRUE(std::holds_alternative<DigestText>(*outcome));
  EXPECT_EQ(std::get<DigestText>(*outcome), testing_support::digest_text_of(bytes));
}

}  // namespace
}  // namespace tamso_sha256
