#include "line_buffered_writer.h"

#include <cstring>

namespace tamso_sha256 {

std::optional<IoError> LineBufferedWriter::flush() {
  const WriteOutcome outcome = write_all(sink_, {buffer_.data(), used_}, buffered_write_zero_text);
  // What went out leaves the buffer, also when the rest failed.
  std::memmove(buffer_.data(), buffer_.data() + outcome.written, used_ - outcome.written);
  used_ -= outcome.written;
  return outcome.failure;
}

std::optional<IoError> LineBufferedWriter::write_through_buffer(std::string_view text) {
  if (text.size() > capacity - used_) {
    if (auto failure = flush()) {
      return failure;
    }
  }
  if (text.size() >= capacity) {
    return write_all(sink_, text, direct_write_zero_text).failure;
  }
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
  return std::nullopt;
}

std::optional<IoError> LineBufferedWriter::write(std::string_view text) {
  if (!buffering_) {
    return write_all(sink_, text, direct_write_zero_text).failure;
  }
  const std::size_t last_newline = text.rfind('\n');
  if (last_newline == std::string_view::npos) {
    return write_through_buffer(text);
  }
  const std::string_view lines = text.substr(0, last_newline + 1);
  const std::string_view rest = text.substr(last_newline + 1);
  if (used_ == 0) {
    if (auto failure = write_all(sink_, lines, direct_write_zero_text).failure) {
      return failure;
    }
  } else {
    if (auto failure = write_through_buffer(lines)) {
      return failure;
    }
    if (auto failure = flush()) {
      return failure;
    }
  }
  return write_through_buffer(rest);
}

}  // namespace tamso_sha256
