#pragma once

#include <cstddef>
#include <string_view>

#include "exit_status.h"
#include "lib/read_result.h"

namespace tamso_sha256 {

/// The fixed text of a read failure when the input buffer cannot be had.
inline constexpr std::string_view out_of_memory_text = "out of memory";

/// Bytes asked for by each read of standard input, whatever it is.
inline constexpr std::size_t stdin_buffer_size = 1024 * 1024;

/// The digest of everything on standard input, read through one fixed buffer, or the failure that
/// stopped it (out_of_memory_text where the buffer cannot be had).
DigestOutcome hash_all_of_stdin();

/// Stdin mode: hashes everything that arrives on standard input and writes the digest text alone
/// on a line. The input streams through one fixed buffer into the engine as it arrives, so memory
/// stays the same however much comes. A failed read writes "stdin: " and the error to standard
/// error, nothing to standard output, and gives status 1.
ExitStatus hash_stdin();

/// One read from standard input into `buffer`: the number of bytes read, 0 at the end of the
/// input, or the failure. An interrupted read is repeated; standard input that is no usable
/// descriptor reads as the end of the input. The system side, one file per platform
/// (stdin_digest-posix.cpp, stdin_digest-win32.cpp).
ReadResult read_stdin(std::byte* buffer, std::size_t size);

}  // namespace tamso_sha256
