#pragma once

// Standard input's system side, one implementation per platform (stdin_reader-posix.cpp,
// stdin_reader-win32.cpp).

#include <cstddef>
#include <variant>

#include "io_error.h"

namespace tamso_sha256 {

/// One read from standard input into `buffer`: the number of bytes read, 0 at the end of the
/// input, or the failure. An interrupted read is repeated; standard input that is no usable
/// descriptor reads as the end of the input.
std::variant<std::size_t, IoError> read_stdin(std::byte* buffer, std::size_t size);

}  // namespace tamso_sha256
