#include <fcntl.h>
#include <unistd.h>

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

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != closed) {
    // What close says is of no use here: the file was only read.
    ::close(static_cast<int>(handle_));
  }
}

ReadResult ReadOnlyFile::read(std::byte* buffer, std::size_t size) {
  const ssize_t count = ::read(static_cast<int>(handle_), buffer, size);
  if (count < 0) {
    return IoError::from_system(errno);
  }
  return static_cast<std::size_t>(count);
}

}  // namespace tamso_sha256
