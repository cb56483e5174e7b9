#include "output_buffer.h"

#include <cstring>

namespace tamso_sha256 {

std::optional<IoError> write_all(Sink& sink, std::string_view text,
                                 std::string_view zero_write_text) {
  while (!text.empty()) {
    const auto written = sink.write_some(text);
    if (std::holds_alternative<Interrupted>(written)) {
      continue;
    }
    if (const auto* error = std::get_if<IoError>(&written)) {
      return *error;
    }
    const std::size_t count = std::get<std::size_t>(written);
    if (count == 0) {
      return IoError::from_text(zero_write_text);
    }
    text.remove_prefix(count);
  }
  return std::nullopt;
}

std::optional<IoError> LineBufferedWriter::flush() {
  std::size_t done = 0;
  std::optional<IoError> failure;
  while (done < used_) {
    const auto written = sink_.write_some({buffer_.data() + done, used_ - done});
    if (std::holds_alternative<Interrupted>(written)) {
      continue;
    }
    if (const auto* error = std::get_if<IoError>(&written)) {
      failure = *error;
      break;
    }
    const std::size_t count = std::get<std::size_t>(written);
    if (count == 0) {
      failure = IoError::from_text(buffered_write_zero_text);
      break;
    }
    done += count;
  }
  // What went out leaves the buffer, also when the rest failed.
  std::memmove(buffer_.data(), buffer_.data() + done, used_ - done);
  used_ -= done;
  return failure;
}

std::optional<IoError> LineBufferedWriter::write_through_buffer(std::string_view text) {
  if (text.size() > capacity - used_) {
    if (auto failure = flush()) {
      return failure;
    }
  }
  if (text.size() >= capacity) {
    return write_all(sink_, text, direct_write_zero_text);
  }
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
  return std::nullopt;
}

std::optional<IoError> LineBufferedWriter::write(std::string_view text) {
  if (!buffering_) {
    return write_all(sink_, text, direct_write_zero_text);
  }
  const std::size_t last_newline = text.rfind('\n');
  if (last_newline == std::string_view::npos) {
    return write_through_buffer(text);
  }
  const std::string_view lines = text.substr(0, last_newline + 1);
  const std::string_view rest = text.substr(last_newline + 1);
  if (used_ == 0) {
    if (auto failure = write_all(sink_, lines, direct_write_zero_text)) {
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
