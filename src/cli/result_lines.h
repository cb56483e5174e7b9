#pragma once

// The lines that tell what became of each input, the same in every mode.

#include <string_view>

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// The digest text alone on a line, on standard output: one file, or standard input.
void write_digest_line(const DigestText& digest);

/// The digest text, two spaces and the path as it was given, on standard output.
void write_result_line(const DigestText& digest, std::string_view path);

/// The path as it was given ("stdin" for standard input), a colon, a space and the error's
/// display text, on standard error.
void write_error_line(std::string_view path, const IoError& error);

}  // namespace tamso_sha256
