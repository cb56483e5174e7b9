#pragma once

#include <cstddef>
#include <string_view>

#include "exit_status.h"

namespace tamso_sha256 {

/// The fixed text of a read failure when the input buffer cannot be had.
inline constexpr std::string_view out_of_memory_text = "out of memory";

/// Bytes asked for by each read of standard input, unless it is a pipe that could be enlarged
/// (stdin_reader.h).
inline constexpr std::size_t stdin_buffer_size = 256 * 1024;

/// Stdin mode: hashes everything that arrives on standard input and writes the digest text alone
/// on a line. The input streams through one fixed buffer into the engine as it arrives, so memory
/// stays the same however much comes. A failed read writes "stdin: " and the error to standard
/// error, nothing to standard output, and gives status 1.
ExitStatus hash_stdin();

}  // namespace tamso_sha256
