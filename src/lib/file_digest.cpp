#include "file_digest.h"

#include <cstdint>

#include "file_io.h"
#include "read_buffer.h"
#include "stream_digest.h"

namespace tamso_sha256 {

namespace {

// The file at `path`, a UTF-8 or byte string or a std::filesystem::path (ReadOnlyFile::open).
template <typename Path>
DigestOutcome digest_of_file(const Path& path, ReadAhead read_ahead) {
  auto opened = ReadOnlyFile::open(path);
  if (auto* error = std::get_if<IoError>(&opened)) {
    return *error;
  }
  ReadOnlyFile& file = std::get<ReadOnlyFile>(opened);
  std::uint64_t position = 0;  // the bytes read so far: where the next read starts
  auto read = [&file, &position, read_ahead](std::byte* buffer, std::size_t size) {
    ReadResult result = file.read(buffer, size);
    if (const auto* count = std::get_if<std::size_t>(&result)) {
      position += *count;
      // A full buffer: there may be more, which the system can be reading from the disk while
      // the engine hashes this one. A file smaller than the buffer pays for no hint.
      if (read_ahead == ReadAhead::on && *count == size) {
        file.read_ahead(position, size);
      }
    }
    return result;
  };
  return sha256_stream(this_threads_read_buffer(), read);
}

}  // namespace

DigestOutcome sha256_file(std::string_view path) {
  return digest_of_file(path, ReadAhead::on);
}

DigestOutcome sha256_file(const std::filesystem::path& path) {
  return digest_of_file(path, ReadAhead::on);
}

DigestOutcome sha256_file(std::string_view path, ReadAhead read_ahead) {
  return digest_of_file(path, read_ahead);
}

DigestOutcome sha256_file(const std::filesystem::path& path, ReadAhead read_ahead) {
  return digest_of_file(path, read_ahead);
}

}  // namespace tamso_sha256
