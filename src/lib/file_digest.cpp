#include "file_digest.h"

#include <memory>

#include "file_io.h"

namespace tamso_sha256 {

namespace {

std::byte* this_threads_read_buffer() {
  // Uninitialised on purpose: a read always fills the bytes that are hashed, and untouched pages
  // of a buffer that only ever sees small files cost no memory.
  thread_local std::unique_ptr<std::byte[]> buffer;
  if (!buffer) {
    buffer.reset(new std::byte[read_buffer_size]);
  }
  return buffer.get();
}

}  // namespace

DigestOutcome sha256_file(std::string_view path) {
  auto opened = ReadOnlyFile::open(path);
  if (auto* error = std::get_if<IoError>(&opened)) {
    return *error;
  }
  ReadOnlyFile& file = std::get<ReadOnlyFile>(opened);
  return sha256_stream(
      {this_threads_read_buffer(), read_buffer_size},
      [&file](std::byte* buffer, std::size_t size) { return file.read(buffer, size); });
}

}  // namespace tamso_sha256
