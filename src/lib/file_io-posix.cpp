#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "file_io.h"

namespace tamso_sha256 {

std::variant<ReadOnlyFile, IoError> ReadOnlyFile::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return IoError::from_text(nul_in_file_name_text);
  }
  const std::string terminated(path);
  for (;;) {
    const int descriptor = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      return ReadOnlyFile(descriptor);
    }
    if (errno != EINTR) {
      return IoError::from_system(errno);
    }
  }
}

std::variant<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::filesystem::path& path) {
  return open(std::string_view(path.native()));
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != closed) {
    // What close says is of no use here: the file was only read.
    ::close(static_cast<int>(handle_));
  }
}

ReadResult ReadOnlyFile::read(std::byte* buffer, std::size_t size) {
  const int descriptor = static_cast<int>(handle_);
  ssize_t count = ::read(descriptor, buffer, size);
  if (count < 0 && errno == ENOMEM && size > small_read_size) {
    // The file, not the machine, is short of memory for a read this large: a sysctl file, whose
    // handler copies a whole read through one kernel buffer. Only this read is made smaller: a
    // file whose one read met a passing shortage keeps its full reads.
    count = ::read(descriptor, buffer, small_read_size);
  }
  if (count < 0) {
    return IoError::from_system(errno);
  }
  return static_cast<std::size_t>(count);
}

void ReadOnlyFile::read_ahead([[maybe_unused]] std::uint64_t offset,
                              [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  // One request starts at most max(the device's I/O size, its read-ahead window) of reading and
  // drops the rest, and a window is commonly 128 KiB: the range is asked for in pieces that size.
  constexpr std::size_t piece = 128 * 1024;
  for (std::size_t done = 0; done < size; done += piece) {
    ::posix_fadvise(static_cast<int>(handle_), static_cast<off_t>(offset + done),
                    static_cast<off_t>(std::min(piece, size - done)), POSIX_FADV_WILLNEED);
  }
#endif
}

}  // namespace tamso_sha256
