#include "utf8.h"

#include <cstdint>

namespace tamso_sha256 {

namespace {

// The length of the well-formed sequence at the start of `text`, or 0 if it is ill-formed; then
// `consumed` is the length of the ill-formed part to replace (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  std::uint8_t second_low = 0x80, second_high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0)
      second_low = 0xa0;  // no overlong forms
    if (lead == 0xed)
      second_high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0)
      second_low = 0x90;  // no overlong forms
    if (lead == 0xf4)
      second_high = 0x8f;  // nothing past U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xbf;
    if (i >= text.size() || byte(i) < low || byte(i) > high) {
      consumed = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(text, consumed);
    if (length == 0) {
      return false;
    }
    text.remove_prefix(length);
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xef\xbf\xbd";
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, consumed);
    if (length == 0) {
      text += replacement;
      bytes.remove_prefix(consumed);
    } else {
      text += bytes.substr(0, length);
      bytes.remove_prefix(length);
    }
  }
  return text;
}

}  // namespace tamso_sha256
