#include "utf16.h"

#include <cstdint>

namespace tamso_sha256 {

namespace {

constexpr char32_t replacement_character = 0xfffd;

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

void append_utf16(char32_t code_point, std::u16string& out) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
  } else {
    const char32_t offset = code_point - 0x10000;
    out += static_cast<char16_t>(0xd800 + (offset >> 10));
    out += static_cast<char16_t>(0xdc00 + (offset & 0x3ff));
  }
}

// The code point of the sequence at the start of `text` and its length in bytes. The lead byte
// decides the length; a sequence that is cut short, overlong, a surrogate or past U+10FFFF is one
// replaced byte.
char32_t decode_one(std::string_view text, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  char32_t code_point = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead >= 0xc0 && lead < 0xe0) {
    length = 2;
    code_point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead < 0xf0) {
    length = 3;
    code_point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead < 0xf8) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    length = 1;
    return replacement_character;
  }
  if (length > text.size()) {
    length = 1;
    return replacement_character;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      length = 1;
      return replacement_character;
    }
    code_point = (code_point << 6) | (byte(i) & 0x3fu);
  }
  static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < smallest[length] || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    length = 1;
    return replacement_character;
  }
  return code_point;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (is_high_surrogate(unit)) {
      if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) {
        return std::nullopt;
      }
      const char16_t low = text[++i];
      append_utf8(0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) +
                      (static_cast<char32_t>(low) - 0xdc00),
                  out);
    } else if (is_low_surrogate(unit)) {
      return std::nullopt;
    } else {
      append_utf8(unit, out);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = 1;
    append_utf16(decode_one(text, length), out);
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace tamso_sha256
