#include "console_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "lib/utf16.h"

namespace tamso_sha256 {

std::size_t ConsoleInputDecoder::deliver(std::string_view text, std::span<std::byte> buffer) {
  const std::size_t count = std::min(text.size(), buffer.size());
  std::memcpy(buffer.data(), text.data(), count);
  pending_.assign(text.substr(count));
  return count;
}

ReadResult ConsoleInputDecoder::read(std::span<std::byte> buffer, ConsoleSource& source) {
  if (buffer.empty()) {
    return std::size_t{0};
  }
  if (!pending_.empty()) {
    // Another console read could wait for typing while these bytes are ready.
    const std::string rest = std::move(pending_);
    return deliver(rest, buffer);
  }
  const IoError unpaired = IoError::from_text(console_unpaired_surrogate_text);
  for (;;) {
    std::array<char16_t, max_read_units> units;
    std::size_t start = 0;
    if (held_high_surrogate_ != 0) {
      units[0] = held_high_surrogate_;
      start = 1;
    }
    // A unit becomes at most three bytes (a pair, two units, becomes four), so about a third of
    // the room in units keeps nearly everything in this delivery; the rest waits in pending_.
    const std::size_t wanted =
        std::clamp<std::size_t>(buffer.size() / 3, 1, max_read_units - start);
    const auto result = source.read_units(std::span(units.data() + start, wanted));
    if (const auto* error = std::get_if<IoError>(&result)) {
      return *error;
    }
    std::size_t count = std::min(std::get<std::size_t>(result), wanted);
    if (count > 0 && units[start + count - 1] == console_end_of_input) {
      --count;
    }
    if (count == 0) {
      if (held_high_surrogate_ != 0) {
        held_high_surrogate_ = 0;
        return unpaired;
      }
      return std::size_t{0};
    }
    std::size_t end = start + count;
    held_high_surrogate_ = 0;
    if (is_high_surrogate(units[end - 1])) {
      // Its partner may be the first unit of the next read.
      held_high_surrogate_ = units[end - 1];
      --end;
    }
    const std::optional<std::string> text = utf16_to_utf8(std::u16string_view(units.data(), end));
    if (!text) {
      held_high_surrogate_ = 0;
      return unpaired;
    }
    if (!text->empty()) {
      return deliver(*text, buffer);
    }
    // The read gave only the first half of a pair: nothing to deliver yet, and not the end.
  }
}

}  // namespace tamso_sha256
