#pragma once

#include <cstddef>
#include <string_view>
#include <variant>

#include "stream_digest.h"

namespace tamso_sha256 {

/// Every read of a file asks for this many bytes.
inline constexpr std::size_t read_buffer_size = 8 * 1024 * 1024;

/// The digest text of the file at `path` (bytes on Linux and macOS, UTF-8 on Windows), streamed
/// through one read buffer: reads of read_buffer_size bytes until a read returns nothing, so a
/// regular file of S bytes takes ceil(S / 8 MiB) + 1 reads. A failure to open or read is the
/// outcome; nothing is retried but an interrupted open, and a read that a file refuses for its
/// size (ReadOnlyFile::read). On Linux, after each read that fills the buffer, the system is asked
/// to read the next buffer's worth ahead while this one is hashed. Safe to call on many threads at
/// once.
///
/// Each calling thread keeps one read buffer, made the first time it has a file open and kept for
/// the thread's life, so that many small files do not each pay for 8 MiB of fresh memory. Running
/// out of memory ends the process.
DigestOutcome sha256_file(std::string_view path);

}  // namespace tamso_sha256
