#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "stdin_reader.h"

namespace tamso_sha256 {

#if defined(__linux__) && defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
namespace {

// The largest pipe that an unprivileged process may ask for, or 0 where it cannot be read.
std::size_t pipe_size_limit() {
  const int descriptor = ::open("/proc/sys/fs/pipe-max-size", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return 0;
  }
  char text[32];
  const ssize_t count = ::read(descriptor, text, sizeof text);
  ::close(descriptor);
  std::size_t limit = 0;
  if (count <= 0 || std::from_chars(text, text + count, limit).ec != std::errc{}) {
    return 0;
  }
  return limit;
}

}  // namespace

std::size_t prepare_stdin_reads(std::size_t usual_size) {
  struct stat status;
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) {
    return usual_size;
  }
  // The pipe may be larger already, set so by its writer, perhaps past the limit by a privileged
  // one: asking for the limit then would shrink it, and fail with EBUSY while more than the new
  // size is queued. A size that cannot be read counts as none, and the pipe is enlarged as ever:
  // both calls came with the same kernel, so only a filter on system calls can refuse one alone.
  const int current = ::fcntl(STDIN_FILENO, F_GETPIPE_SZ);
  std::size_t size = current > 0 ? static_cast<std::size_t>(current) : 0;
  const std::size_t wanted = std::min(pipe_size_limit(), largest_pipe_size);
  if (wanted > size && wanted > usual_size) {
    // The system may round the size up; the call returns what the pipe now holds.
    const int enlarged = ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(wanted));
    if (enlarged > 0) {
      size = static_cast<std::size_t>(enlarged);
    }
  }
  return std::max(usual_size, std::min(size, largest_pipe_size));
}
#else
std::size_t prepare_stdin_reads(std::size_t usual_size) {
  return usual_size;
}
#endif

ReadResult read_stdin(std::byte* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, size);
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno == EBADF) {
      return std::size_t{0};  // open only for writing, say: there is nothing to read
    }
    if (errno != EINTR) {
      return IoError::from_system(errno);
    }
  }
}

}  // namespace tamso_sha256
