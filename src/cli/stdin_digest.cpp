#include "stdin_digest.h"

#include <memory>
#include <new>
#include <optional>

#include "error_display.h"
#include "hex.h"
#include "sha256.h"
#include "stdin_reader.h"
#include "streams.h"

namespace tamso_sha256 {

namespace {

// The digest of all of standard input, or the failure that stopped it; what was hashed before a
// failure goes with the engine.
std::variant<DigestText, IoError> hash_all_of_stdin() {
  // This one allocation fails as an input error rather than ending the process.
  const std::size_t read_size = prepare_stdin_reads(stdin_buffer_size);
  const std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[read_size]);
  if (!buffer) {
    return IoError::from_text(out_of_memory_text);
  }
  Sha256 engine;
  for (;;) {
    const auto read = read_stdin(buffer.get(), read_size);
    if (const auto* error = std::get_if<IoError>(&read)) {
      return *error;
    }
    const std::size_t count = std::get<std::size_t>(read);
    if (count == 0) {
      return digest_text(engine.finish());
    }
    engine.update({buffer.get(), count});
  }
}

}  // namespace

ExitStatus digest_stdin() {
  const auto outcome = hash_all_of_stdin();
  if (const auto* error = std::get_if<IoError>(&outcome)) {
    write_stderr("stdin: ");
    write_stderr(display_text(*error));
    write_stderr("\n");
    return exit_unreadable_input;
  }
  write_stdout(std::get<DigestText>(outcome).view());
  write_stdout("\n");
  return exit_success;
}

}  // namespace tamso_sha256
