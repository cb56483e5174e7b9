#include <unistd.h>

#include <cerrno>

#include "stdin_digest.h"

namespace tamso_sha256 {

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
