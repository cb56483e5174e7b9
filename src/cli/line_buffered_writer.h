#pragma once

// The line buffer of standard output, between the program's writes and the sink.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "sink.h"

namespace tamso_sha256 {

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
