#pragma once

// Standard input's system side, one implementation per platform (stdin_reader-posix.cpp,
// stdin_reader-win32.cpp).

#include <cstddef>
#include <variant>

#include "io_error.h"

namespace tamso_sha256 {

/// Readies standard input for the reads of stdin mode, once before the first, and returns how
/// many bytes each read should ask for: `usual_size`, except for a pipe on Linux, which is
/// enlarged towards the system's limit (`/proc/sys/fs/pipe-max-size`, at most
/// `largest_pipe_size`) so that the reader wakes once per pipe-full; then its size, at most
/// `largest_pipe_size`, where that is more than `usual_size`. A pipe is never made smaller, and a
/// refused request leaves it as it was.
std::size_t prepare_stdin_reads(std::size_t usual_size);

/// The most that prepare_stdin_reads() asks of a pipe, and the most it asks of one read.
inline constexpr std::size_t largest_pipe_size = 4 * 1024 * 1024;

/// One read from standard input into `buffer`: the number of bytes read, 0 at the end of the
/// input, or the failure. An interrupted read is repeated; standard input that is no usable
/// descriptor reads as the end of the input.
ReadResult read_stdin(std::byte* buffer, std::size_t size);

}  // namespace tamso_sha256
