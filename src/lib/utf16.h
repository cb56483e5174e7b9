#pragma once

// Conversions between the UTF-8 that the program holds everywhere and the UTF-16 that Windows
// takes and gives. Plain code, so they build and are tested on every platform.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamso_sha256 {

/// Whether `unit` is the first half of a surrogate pair (U+D800 to U+DBFF).
constexpr bool is_high_surrogate(char16_t unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/// Whether `unit` is the second half of a surrogate pair (U+DC00 to U+DFFF).
constexpr bool is_low_surrogate(char16_t unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/// `text` as UTF-8, or nullopt when it holds a surrogate without its partner.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

/// `text` as UTF-16. `text` should be well-formed UTF-8; each ill-formed sequence becomes one
/// U+FFFD (utf8.h), and nothing is ever read past its end.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace tamso_sha256
