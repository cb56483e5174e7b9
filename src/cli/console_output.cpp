#include "console_output.h"

#include <algorithm>
#include <cstring>

#include "utf8.h"

namespace tamso_sha256 {

namespace {

// How many bytes at the start of `text`, at most `limit`, end on a character boundary.
std::size_t whole_characters(std::string_view text, std::size_t limit) {
  const std::size_t end = std::min(text.size(), limit);
  if (end == 0) {
    return 0;
  }
  // A character is at most four bytes, so its start is among the last four.
  std::size_t start = end - 1;
  while (start > 0 && start + 4 > end && is_utf8_continuation(text[start])) {
    --start;
  }
  return start + utf8_sequence_length(text[start]) <= end ? end : start;
}

}  // namespace

ConsoleOutputSplitter::Piece ConsoleOutputSplitter::next(std::string_view text) {
  if (held_ > 0) {
    const std::size_t length = utf8_sequence_length(character_[0]);
    const std::size_t taken = std::min(length - held_, text.size());
    std::memcpy(character_.data() + held_, text.data(), taken);
    held_ += taken;
    if (held_ < length) {
      return {{}, taken, false};
    }
    held_ = 0;
    return {{character_.data(), length}, taken, true};
  }
  const std::size_t size = whole_characters(text, console_write_limit);
  if (size == 0) {
    // All of `text` is the start of one character (fewer than four bytes).
    std::memcpy(character_.data(), text.data(), text.size());
    held_ = text.size();
    return {{}, text.size(), false};
  }
  return {text.substr(0, size), size, false};
}

std::size_t ConsoleOutputSplitter::consumed_by_partial_write(const Piece& piece,
                                                             std::size_t units_written) {
  if (piece.completes_held) {
    return 0;
  }
  std::size_t bytes = 0;
  std::size_t units = 0;
  while (bytes < piece.characters.size()) {
    const std::size_t length = utf8_sequence_length(piece.characters[bytes]);
    const std::size_t character_units = length == 4 ? 2 : 1;
    if (units + character_units > units_written) {
      break;
    }
    units += character_units;
    bytes += length;
  }
  return bytes;
}

}  // namespace tamso_sha256
