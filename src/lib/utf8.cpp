#include "utf8.h"

#include <cstdint>

namespace tamso_sha256 {

std::size_t utf8_sequence_length(char lead) {
  const auto byte = static_cast<std::uint8_t>(lead);
  if (byte >= 0xc2 && byte <= 0xdf) {
    return 2;
  }
  if (byte >= 0xe0 && byte <= 0xef) {
    return 3;
  }
  if (byte >= 0xf0 && byte <= 0xf4) {
    return 4;
  }
  return 1;
}

Utf8Step decode_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  const std::size_t length = utf8_sequence_length(text[0]);
  if (length == 1) {
    return {replacement_character, 1, false};
  }
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  std::uint8_t second_low = 0x80, second_high = 0xbf;
  if (lead == 0xe0) {
    second_low = 0xa0;
  } else if (lead == 0xed) {
    second_high = 0x9f;
  } else if (lead == 0xf0) {
    second_low = 0x90;
  } else if (lead == 0xf4) {
    second_high = 0x8f;
  }
  char32_t code_point = lead & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xbf;
    if (i >= text.size() || byte(i) < low || byte(i) > high) {
      return {replacement_character, i, false};
    }
    code_point = (code_point << 6) | (byte(i) & 0x3fu);
  }
  return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decode_utf8(text);
    if (!step.well_formed) {
      return false;
    }
    text.remove_prefix(step.length);
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = decode_utf8(bytes);
    if (step.well_formed) {
      text += bytes.substr(0, step.length);
    } else {
      append_utf8(replacement_character, text);
    }
    bytes.remove_prefix(step.length);
  }
  return text;
}

void append_utf8(char32_t code_point, std::string& out) {
  const auto byte = [](char32_t value) {
    return static_cast<char>(static_cast<std::uint8_t>(value));
  };
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    out += byte(0xc0 | (code_point >> 6));
    out += byte(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    out += byte(0xe0 | (code_point >> 12));
    out += byte(0x80 | ((code_point >> 6) & 0x3f));
    out += byte(0x80 | (code_point & 0x3f));
  } else {
    out += byte(0xf0 | (code_point >> 18));
    out += byte(0x80 | ((code_point >> 12) & 0x3f));
    out += byte(0x80 | ((code_point >> 6) & 0x3f));
    out += byte(0x80 | (code_point & 0x3f));
  }
}

}  // namespace tamso_sha256
