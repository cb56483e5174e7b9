#include "console_output.h"

#include <algorithm>
#include <cstring>

#include "lib/utf8.h"

namespace tamso_sha256 {

namespace {

// Whether the decoder's step at the start of `text` stopped only because `text` ended: the start
// of a character whose other bytes may come with the next write. Wherever else it stops, it has
// taken a whole character, well formed or one U+FFFD.
bool ends_inside_character(std::string_view text, const Utf8Step& step) {
  return !step.well_formed && step.length == text.size() &&
         step.length < utf8_sequence_length(text[0]);
}

// How many bytes at the start of `text`, at most `limit`, are whole characters as decode_utf8()
// steps through them.
std::size_t whole_characters(std::string_view text, std::size_t limit) {
  std::size_t size = 0;
  while (size < text.size()) {
    const std::string_view rest = text.substr(size);
    const Utf8Step step = decode_utf8(rest);
    if (size + step.length > limit || ends_inside_character(rest, step)) {
      break;
    }
    size += step.length;
  }
  return size;
}

}  // namespace

ConsoleOutputSplitter::Piece ConsoleOutputSplitter::next(std::string_view text) {
  if (held_ > 0) {
    return complete_held(text);
  }
  const std::size_t size = whole_characters(text, console_write_limit);
  if (size == 0) {
    // All of `text` is the start of one character (fewer than four bytes).
    hold(text);
    return {{}, text.size(), false};
  }
  return {text.substr(0, size), size, false};
}

ConsoleOutputSplitter::Piece ConsoleOutputSplitter::complete_held(std::string_view text) {
  // The held bytes and as many of `text` as their character could still take.
  std::array<char, 4> joined = character_;
  const std::size_t added = std::min(joined.size() - held_, text.size());
  std::memcpy(joined.data() + held_, text.data(), added);
  const std::string_view candidate(joined.data(), held_ + added);
  const Utf8Step step = decode_utf8(candidate);
  if (ends_inside_character(candidate, step)) {
    // Still not complete, so all of `text` was added: a character takes at most four bytes.
    hold(candidate);
    return {{}, text.size(), false};
  }
  const std::size_t held = held_;
  held_ = 0;
  std::memcpy(piece_.data(), candidate.data(), step.length);
  if (step.length > held) {
    return {{piece_.data(), step.length}, step.length - held, true};
  }
  // The first byte of `text` cannot continue the held bytes, which are one U+FFFD by themselves.
  // They go out with the first character of `text`, so that the piece takes at least one byte.
  const Utf8Step first = decode_utf8(text);
  if (ends_inside_character(text, first)) {
    hold(text);
    return {{piece_.data(), held}, text.size(), true};
  }
  std::memcpy(piece_.data() + held, text.data(), first.length);
  return {{piece_.data(), held + first.length}, first.length, true};
}

void ConsoleOutputSplitter::hold(std::string_view start) {
  std::memcpy(character_.data(), start.data(), start.size());
  held_ = start.size();
}

std::size_t ConsoleOutputSplitter::consumed_by_partial_write(const Piece& piece,
                                                             std::size_t units_written) {
  if (piece.completes_held) {
    return 0;
  }
  // Each character as utf8_to_utf16() converts it: two units past U+FFFF, else one, and one
  // U+FFFD for each ill-formed sequence.
  std::size_t bytes = 0;
  std::size_t units = 0;
  while (bytes < piece.characters.size()) {
    const Utf8Step step = decode_utf8(piece.characters.substr(bytes));
    const std::size_t character_units = step.code_point > 0xffff ? 2 : 1;
    if (units + character_units > units_written) {
      break;
    }
    units += character_units;
    bytes += step.length;
  }
  return bytes;
}

}  // namespace tamso_sha256
