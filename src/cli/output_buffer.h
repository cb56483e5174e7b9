#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "io_error.h"

namespace tamso_sha256 {

/// A write through the buffer that the system accepted none of.
inline constexpr std::string_view buffered_write_zero_text = "failed to write the buffered data";
/// A direct write that the system accepted none of.
inline constexpr std::string_view direct_write_zero_text = "failed to write whole buffer";

/// A system write that a signal interrupted before it took anything.
struct Interrupted {};

/// Where a stream's bytes go, one system write at a time.
class Sink {
 public:
  virtual ~Sink() = default;
  /// One write: how many bytes of `text` the system took (possibly fewer, possibly none), an
  /// interruption, or the failure. A stream with no usable descriptor takes everything.
  virtual std::variant<std::size_t, Interrupted, IoError> write_some(std::string_view text) = 0;
};

/// Writes all of `text`, repeating interrupted writes and going on after partial ones. A write
/// that takes nothing fails with the fixed text `zero_write_text`.
std::optional<IoError> write_all(Sink& sink, std::string_view text,
                                 std::string_view zero_write_text);

/// Line buffering through a fixed buffer: everything up to the last newline of a write goes out
/// at once, with what was buffered before it, in one system write while it fits the buffer. Text
/// that does not fit the free part of the buffer flushes it first, and text at least as long as
/// the buffer goes out directly.
class LineBufferedWriter {
 public:
  static constexpr std::size_t capacity = 1024;

  explicit LineBufferedWriter(Sink& sink) : sink_(sink) {}

  /// Performance-critical: every result line passes here.
  std::optional<IoError> write(std::string_view text);
  /// Writes out whatever is buffered.
  std::optional<IoError> flush();
  /// From now on every write goes straight to the sink.
  void stop_buffering() { buffering_ = false; }

  std::string_view buffered() const { return {buffer_.data(), used_}; }

 private:
  std::optional<IoError> write_through_buffer(std::string_view text);

  Sink& sink_;
  bool buffering_ = true;
  std::size_t used_ = 0;
  std::array<char, capacity> buffer_;
};

}  // namespace tamso_sha256
