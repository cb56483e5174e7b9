#include "utf16.h"

#include "utf8.h"

namespace tamso_sha256 {

namespace {

void append_utf16(char32_t code_point, std::u16string& out) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
  } else {
    const char32_t offset = code_point - 0x10000;
    out += static_cast<char16_t>(0xd800 + (offset >> 10));
    out += static_cast<char16_t>(0xdc00 + (offset & 0x3ff));
  }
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
    const Utf8Step step = decode_utf8(text);
    append_utf16(step.code_point, out);
    text.remove_prefix(step.length);
  }
  return out;
}

}  // namespace tamso_sha256
