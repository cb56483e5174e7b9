#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "read_result.h"
#include "tamso_sha256.h"

namespace tamso_sha256 {

/// The digest text of everything that `read(buffer, size)` returns, asked for a whole `buffer` at
/// a time until a read returns nothing; the first failed read is the outcome, and what was hashed
/// before it goes with the engine. Performance-critical: the bytes go to the engine straight from
/// the buffer.
template <typename Reader>
DigestOutcome sha256_stream(std::span<std::byte> buffer, Reader&& read) {
  Sha256 engine;
  for (;;) {
    const ReadResult result = read(buffer.data(), buffer.size());
    if (const auto* error = std::get_if<IoError>(&result)) {
      return *error;
    }
    const std::size_t count = std::get<std::size_t>(result);
    if (count == 0) {
      return digest_text(engine.finish());
    }
    engine.update(buffer.first(count));
  }
}

}  // namespace tamso_sha256
