#pragma once

// The text written to a Windows console, cut into pieces of whole characters for its UTF-16
// writes, kept apart from the system calls (standard_streams-win32.cpp) so that it builds and
// is tested on every platform.

#include <array>
#include <cstddef>
#include <string_view>

namespace tamso_sha256 {

/// The most bytes of UTF-8 converted for one console write.
inline constexpr std::size_t console_write_limit = 4096;

/// Cuts the UTF-8 text written to a console into pieces of whole characters, holding back the
/// bytes of a character that one write leaves incomplete until the next write completes it.
class ConsoleOutputSplitter {
 public:
  struct Piece {
    /// Whole characters to convert and write now (at most console_write_limit bytes); empty when
    /// all that was given has been held back. Valid until the next call.
    std::string_view characters;
    /// How many bytes of the text given to next() the piece takes once it is written.
    std::size_t consumed;
    /// Whether the piece starts with the held character, now completed.
    bool completes_held;
  };

  /// The piece to write for `text` (not empty): the held character once `text` completes it, or
  /// else the longest start of `text` of whole characters within console_write_limit. An
  /// incomplete character that makes up all of `text` is held back and taken. Characters are
  /// those that decode_utf8() steps through, an ill-formed sequence as far as it takes it; held
  /// bytes that the first byte of `text` cannot continue go out with the first character of
  /// `text`.
  Piece next(std::string_view text);

  /// How many bytes of the text given to next() a write of only `units_written` UTF-16 units of
  /// `piece` takes: the characters written whole, as utf8_to_utf16() converts them (one unit for
  /// each ill-formed sequence). A piece that completes the held character is taken only whole.
  static std::size_t consumed_by_partial_write(const Piece& piece, std::size_t units_written);

  /// The bytes held back, for a stream that has stopped being a console.
  std::string_view held() const { return {character_.data(), held_}; }
  void drop_held() { held_ = 0; }

 private:
  Piece complete_held(std::string_view text);
  void hold(std::string_view start);

  std::array<char, 4> character_{};  // the start of a character, held_ bytes of it
  std::size_t held_ = 0;
  std::array<char, 8> piece_{};  // a completed held character, and what goes out with it
};

}  // namespace tamso_sha256
