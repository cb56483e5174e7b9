#pragma once

// Where a stream's bytes go, and the loop that writes them all.

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "tamso_sha256.h"

namespace tamso_sha256 {

/// A write through the buffer that the system accepted none of.
inline constexpr std::string_view buffered_write_zero_text = "failed to write the buffered data";
/// A direct write that the system accepted none of.
inline constexpr std::string_view direct_write_zero_text = "failed to write whole buffer";

/// A system write that a signal interrupted before it took anything.
struct Interrupted {};

/// What one system write gives: how many bytes it took (possibly fewer than given, possibly
/// none), an interruption, or the failure.
using WriteResult = std::variant<std::size_t, Interrupted, IoError>;

/// Where a stream's bytes go, one system write at a time.
class Sink {
 public:
  virtual ~Sink() = default;
  /// One write of `text`. A stream with no usable descriptor takes everything.
  virtual WriteResult write_some(std::string_view text) = 0;
};

/// What write_all() did: how many bytes went out, and the failure that stopped it, if any.
struct WriteOutcome {
  std::size_t written = 0;
  std::optional<IoError> failure;
};

/// Writes all of `text`, repeating interrupted writes and going on after partial ones: the one
/// retry loop of every stream. A write that takes nothing fails with the fixed text
/// `zero_write_text`.
WriteOutcome write_all(Sink& sink, std::string_view text, std::string_view zero_write_text);

}  // namespace tamso_sha256
