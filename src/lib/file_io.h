#pragma once

// The system calls behind sha256_file, one implementation per platform (file_io-posix.cpp,
// file_io-win32.cpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>

#include "read_result.h"

namespace tamso_sha256 {

/// A file open for reading, closed when the object goes. Not inherited by child processes.
class ReadOnlyFile {
 public:
  /// Opens an existing file for reading. `path` is UTF-8 on Windows and any bytes elsewhere.
  /// An interrupted open is repeated; every other failure is returned.
  static std::variant<ReadOnlyFile, IoError> open(std::string_view path);
  /// The same for a path as the standard library holds it: bytes on POSIX systems, UTF-16 on
  /// Windows, opened as its UTF-8 form would be.
  static std::variant<ReadOnlyFile, IoError> open(const std::filesystem::path& path);

  /// What a read that a file refused for want of memory is asked again for: one page.
  static constexpr std::size_t small_read_size = 4096;

  ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(other.handle_) { other.handle_ = closed; }
  ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
  ~ReadOnlyFile();

  /// One read of up to `size` bytes at the current position: the number of bytes read, 0 at the
  /// end of the data, or the failure. Never retried, not even when interrupted, with one
  /// exception on POSIX systems: a read that the file refuses for want of memory (ENOMEM: Linux's
  /// sysctl files under /proc/sys, which take at most 4 MiB) is asked again for
  /// `small_read_size` bytes. Only that read: the next call asks for its whole `size` again, so a
  /// sysctl file pays one refused read per page (most of them are one page, and the read of
  /// nothing at the end pays one more).
  ReadResult read(std::byte* buffer, std::size_t size);

  /// Asks the system to start reading the `size` bytes at `offset` into its cache, so that a read
  /// of them later waits less for the disk. A hint only: it returns at once, and what becomes of
  /// it is of no consequence (a pipe refuses it, a device may ignore it). Linux only; elsewhere it
  /// does nothing.
  void read_ahead(std::uint64_t offset, std::size_t size);

 private:
  static constexpr std::intptr_t closed = -1;
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;  // a file descriptor or a HANDLE
};

}  // namespace tamso_sha256
