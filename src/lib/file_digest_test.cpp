#include "tamso_sha256.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tamso_sha256 {
namespace {

namespace fs = std::filesystem;

class FileDigestTest : public testing::Test {
 protected:
  std::string write_file(const std::string& name, const std::vector<std::byte>& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Paths that cannot be hashed, each with its failure.
  struct FailureCase {
    std::string path;
    IoError error;
  };
  std::vector<FailureCase> failure_cases() {
    using namespace testing_support;
    const std::string directory = (folder_ / "directory").string();
    fs::create_directory(directory);
    std::vector<FailureCase> cases = {
      {(folder_ / "missing").string(), IoError::from_system(missing_file_code)},
      {(folder_ / "missing" / "below").string(), IoError::from_system(missing_folder_code)},
      {directory, IoError::from_system(directory_code)},
#if defined(_WIN32)
      {write_file("file", {}) + std::string(1, '\0') + "tail",
       IoError::from_text(nul_in_windows_string_text)},
#else
      {"", IoError::from_system(ENOENT)},  // reaches the system as it is
      {write_file("file", {}) + std::string(1, '\0') + "tail",
       IoError::from_text(nul_in_file_name_text)},
#endif
    };
    return cases;
  }

  const testing_support::FixtureTree tree_;
  const fs::path folder_{tree_.root()};
};

using testing_support::digest_text_of;

// Bytes that depend only on how many there are.
std::vector<std::byte> pseudo_random_bytes(std::size_t size) {
  return testing_support::pseudo_random_bytes(size, static_cast<unsigned>(size));
}

// How many descriptors the process has open, where the system can tell (Linux).
std::optional<std::size_t> open_descriptor_count() {
#if defined(__linux__)
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#else
  return std::nullopt;
#endif
}

// Sizes around the read buffer: a short last read, an exact fit, one byte into another read.
TEST_F(FileDigestTest, DigestsWholeFileAcrossReadBufferBoundaries) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4096}, read_buffer_size - 1, read_buffer_size,
        read_buffer_size + 1, 2 * read_buffer_size + 12345}) {
    const std::vector<std::byte> bytes = pseudo_random_bytes(size);
    const DigestOutcome outcome = sha256_file(write_file("file", bytes));
    ASSERT_TRUE(std::holds_alternative<DigestText>(outcome)) << size;
    EXPECT_EQ(std::get<DigestText>(outcome), digest_text_of(bytes)) << size;
  }
}

TEST_F(FileDigestTest, FailuresAreValues) {
  for (const auto& [path, error] : failure_cases()) {
    const DigestOutcome outcome = sha256_file(path);
    ASSERT_TRUE(std::holds_alternative<IoError>(outcome)) << path;
    EXPECT_EQ(std::get<IoError>(outcome), error) << path;
  }
}

TEST_F(FileDigestTest, FailuresLeaveNoDescriptorOpen) {
  const std::vector<FailureCase> cases = failure_cases();
  const std::optional<std::size_t> descriptors_before = open_descriptor_count();
  if (!descriptors_before) {
    GTEST_SKIP() << "counts open descriptors through /proc/self/fd, which only Linux has";
  }
  for (const FailureCase& failure : cases) {
    (void)sha256_file(failure.path);
  }
  (void)sha256_file(write_file("readable", pseudo_random_bytes(100)));
  EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

#if !defined(_WIN32)
// A pipe hands its data over in short reads; only a read of nothing ends the file.
TEST_F(FileDigestTest, ReadsFifoUntilWriterCloses) {
  const std::string path = (folder_ / "fifo").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::vector<std::byte> bytes = pseudo_random_bytes(300000);
  std::thread writer([&] {
    std::ofstream fifo(path, std::ios::binary);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 1000) {
      fifo.write(reinterpret_cast<const char*>(bytes.data() + offset), 1000);
      fifo.flush();
    }
  });
  const DigestOutcome outcome = sha256_file(path);
  writer.join();
  ASSERT_TRUE(std::holds_alternative<DigestText>(outcome));
  EXPECT_EQ(std::get<DigestText>(outcome), digest_text_of(bytes));
}
#endif

}  // namespace
}  // namespace tamso_sha256
