#pragma once

// Shared by the unit tests: scratch folders, and the error codes each platform gives.

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace tamso_sha256::testing_support {

/// A new, empty folder under the system's temporary folder; the caller removes it.
inline std::filesystem::path make_scratch_folder(const std::string& purpose) {
  std::random_device random;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("tamso_sha256_" + purpose + "_" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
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
