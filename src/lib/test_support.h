#pragma once

// Shared by the unit tests: scratch folders and trees of files, pseudo-random bytes, digests, and
// the error codes each platform gives.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tamso_sha256.h"

namespace tamso_sha256::testing_support {

/// A new, empty folder under the system's temporary folder; the caller removes it.
inline std::filesystem::path make_scratch_folder(const std::string& purpose) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("tamso_sha256_" + purpose + "_" + std::to_string(random()));
    if (std::filesystem::create_directories(folder)) {
      return folder;
    }
  }
}

/// A relative path and what to write there; a path ending in '/' makes an empty folder.
using FixtureFile = std::pair<std::string, std::string>;

/// A scratch folder holding the given files, removed with the object: a stand-in for the system
/// root, say.
class FixtureTree {
 public:
  explicit FixtureTree(const std::vector<FixtureFile>& files = {})
      : root_(make_scratch_folder("fixture")) {
    for (const auto& [relative, contents] : files) {
      const std::filesystem::path path = root_ / relative;
      if (!relative.empty() && relative.back() == '/') {
        std::filesystem::create_directories(path);
        continue;
      }
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << contents;
    }
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;
  ~FixtureTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string root() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

/// `size` bytes that depend only on `seed`.
inline std::vector<std::byte> pseudo_random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::byte> bytes(size);
  for (std::byte& b : bytes) {
    b = static_cast<std::byte>(generator() & 0xff);
  }
  return bytes;
}

/// The digest text of `bytes`, from the default engine in one update.
inline DigestText digest_text_of(std::span<const std::byte> bytes) {
  Sha256 engine;
  engine.update(bytes);
  return digest_text(engine.finish());
}

#if defined(_WIN32)
inline constexpr int missing_file_code = 2;    // ERROR_FILE_NOT_FOUND
inline constexpr int missing_folder_code = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr int directory_code = 5;       // ERROR_ACCESS_DENIED: no backup semantics asked
#else
inline constexpr int missing_file_code = ENOENT;
inline constexpr int missing_folder_code = ENOENT;
inline constexpr int directory_code = EISDIR;  // from the first read
#endif

}  // namespace tamso_sha256::testing_support
