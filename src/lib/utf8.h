#pragma once

// The one UTF-8 decoder of the program: validation, lossy decoding, the conversion to UTF-16
// (utf16.h) and the character-boundary helpers of the Windows console all step through text with
// decode_utf8(), so they agree on what is a character and what becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso_sha256 {

/// U+FFFD, which stands in for each ill-formed sequence.
inline constexpr char32_t replacement_character = 0xfffd;

/// One step through UTF-8 text.
struct Utf8Step {
  char32_t code_point;  // replacement_character where the sequence is ill-formed
  std::size_t length;   // bytes taken, at least 1
  bool well_formed;
};

/// The character at the start of the non-empty `text`. An ill-formed sequence is its maximal
/// subpart: the longest start of a sequence that could have been well formed (no overlong form,
/// no surrogate, nothing past U+10FFFF), or one byte where none could; it decodes to one U+FFFD.
Utf8Step decode_utf8(std::string_view text);

/// How many bytes the sequence that `lead` begins would take: 2 to 4 for a byte that can begin
/// one, else 1.
std::size_t utf8_sequence_length(char lead);

/// Whether `byte` can only continue a sequence (10xxxxxx).
constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

/// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF,
/// no truncated sequence.
bool is_valid_utf8(std::string_view text);

/// `bytes` as UTF-8 text, each ill-formed sequence replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// Appends `code_point` (at most U+10FFFF, not a surrogate) as UTF-8.
void append_utf8(char32_t code_point, std::string& out);

}  // namespace tamso_sha256
