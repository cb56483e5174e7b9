#include "result_lines.h"

#include "standard_streams.h"

namespace tamso_sha256 {

void write_digest_line(const DigestText& digest) {
  write_stdout(digest.view());
  write_stdout("\n");
}

void write_result_line(const DigestText& digest, std::string_view path) {
  write_stdout(digest.view());
  write_stdout("  ");
  write_stdout(path);
  write_stdout("\n");
}

void write_error_line(std::string_view path, const IoError& error) {
  write_stderr(path);
  write_stderr(": ");
  write_stderr(display_text(error));
  write_stderr("\n");
}

}  // namespace tamso_sha256
