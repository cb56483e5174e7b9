#include "stdin_digest.h"

#include <memory>
#include <new>

#include "lib/stream_digest.h"
#include "result_lines.h"

namespace tamso_sha256 {

DigestOutcome hash_all_of_stdin() {
  // This one allocation fails as an input error rather than ending the process.
  const std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[stdin_buffer_size]);
  if (!buffer) {
    return IoError::from_text(out_of_memory_text);
  }
  return sha256_stream({buffer.get(), stdin_buffer_size}, read_stdin);
}

ExitStatus hash_stdin() {
  const DigestOutcome outcome = hash_all_of_stdin();
  if (const auto* error = std::get_if<IoError>(&outcome)) {
    write_error_line("stdin", *error);
    return exit_unreadable_input;
  }
  write_digest_line(std::get<DigestText>(outcome));
  return exit_success;
}

}  // namespace tamso_sha256
