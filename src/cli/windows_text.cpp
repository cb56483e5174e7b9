#include "windows_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "utf16.h"
#include "utf8.h"

namespace tamso_sha256 {

namespace {

constexpr bool is_blank(char16_t unit) {
  return unit == u' ' || unit == u'\t';
}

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

std::vector<std::u16string> split_command_line(std::u16string_view command_line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;

  // The program name: quotes only toggle quoting, and backslashes are plain characters.
  std::u16string program_name;
  bool quoted = false;
  for (; i < command_line.size(); ++i) {
    const char16_t unit = command_line[i];
    if (unit == u'"') {
      quoted = !quoted;
    } else if (is_blank(unit) && !quoted) {
      break;
    } else {
      program_name += unit;
    }
  }
  arguments.push_back(std::move(program_name));
  while (i < command_line.size() && is_blank(command_line[i])) {
    ++i;
  }

  std::u16string argument;
  quoted = false;
  while (i < command_line.size()) {
    const char16_t unit = command_line[i];
    if (is_blank(unit) && !quoted) {
      arguments.push_back(argument);
      argument.clear();
      while (i < command_line.size() && is_blank(command_line[i])) {
        ++i;
      }
    } else if (unit == u'\\') {
      std::size_t run = 0;
      while (i < command_line.size() && command_line[i] == u'\\') {
        ++run;
        ++i;
      }
      if (i < command_line.size() && command_line[i] == u'"') {
        argument.append(run / 2, u'\\');
        if (run % 2 == 1) {
          argument += u'"';
          ++i;
        }
        // After an even run the quote is taken as a quote, on the next pass.
      } else {
        argument.append(run, u'\\');
      }
    } else if (unit == u'"' && quoted) {
      if (i + 1 == command_line.size()) {
        ++i;  // quoting stays open, so the argument counts even when empty
      } else if (command_line[i + 1] == u'"') {
        argument += u'"';
        i += 2;
      } else {
        quoted = false;
        ++i;
      }
    } else if (unit == u'"') {
      quoted = true;
      ++i;
    } else {
      argument += unit;
      ++i;
    }
  }
  if (!argument.empty() || quoted) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::size_t ConsoleInputDecoder::deliver(std::string_view text, std::span<std::byte> buffer) {
  const std::size_t count = std::min(text.size(), buffer.size());
  std::memcpy(buffer.data(), text.data(), count);
  pending_.assign(text.substr(count));
  return count;
}

std::variant<std::size_t, IoError> ConsoleInputDecoder::read(std::span<std::byte> buffer,
                                                             ConsoleSource& source) {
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

std::string_view trim_system_message(std::string_view message) {
  const std::size_t last = message.find_last_not_of(" \t\n\f\r");
  return last == std::string_view::npos ? std::string_view() : message.substr(0, last + 1);
}

}  // namespace tamso_sha256
