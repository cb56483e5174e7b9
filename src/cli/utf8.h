#pragma once

#include <string>
#include <string_view>

namespace tamso_sha256 {

/// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF,
/// no truncated sequence.
bool is_valid_utf8(std::string_view text);

/// `bytes` as UTF-8 text, each ill-formed sequence (its longest prefix that could have begun a
/// valid one, or else one byte) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace tamso_sha256
