#pragma once

// The text handling behind the Windows command line, console and system messages, kept apart
// from the system calls (arguments-win32.cpp, stdin_reader-win32.cpp, stream_sink-win32.cpp,
// error_display-win32.cpp) so that it builds and is tested on every platform.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io_error.h"

namespace tamso_sha256 {

// The command line

/// Splits a UTF-16 command line as the C runtime does, the program name first:
/// - the program name runs to the first space or tab outside double quotes; each quote in it
///   toggles quoting and is dropped, and backslashes are plain characters there;
/// - after it, runs of spaces and tabs outside quotes separate arguments;
/// - n backslashes before a double quote give n / 2 backslashes, and the quote is a literal one
///   when n is odd; backslashes before anything else stand for themselves;
/// - a quote outside quotes opens quoting; inside, two quotes give one literal quote, a quote that
///   ends the line ends the scan, and any other quote closes quoting;
/// - the last argument counts if it is not empty or quoting is still open.
/// Nothing else is special: wildcards stay as they are. An empty line gives one empty program
/// name; the caller puts the program's own path in its place.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// Console input

/// The read failure for console text that is not UTF-16.
inline constexpr std::string_view console_unpaired_surrogate_text =
    "Windows stdin in console mode does not support non-UTF-16 input; encountered unpaired "
    "surrogate";

/// Ctrl-Z, which makes a console read return at once.
inline constexpr char16_t console_end_of_input = 26;

/// Where console text comes from, one console read at a time.
class ConsoleSource {
 public:
  virtual ~ConsoleSource() = default;
  /// One console read of at most units.size() UTF-16 units: how many it returned, or the failure.
  virtual std::variant<std::size_t, IoError> read_units(std::span<char16_t> units) = 0;
};

/// Turns the UTF-16 of successive console reads into UTF-8, delivered whole and in order.
class ConsoleInputDecoder {
 public:
  /// The most UTF-16 units asked for in one console read.
  static constexpr std::size_t max_read_units = 4096;

  /// The next bytes of the console's text, written to the start of `buffer`: how many (at least
  /// one), 0 at the end of the input, or the failure. Bytes of a character that did not fit last
  /// time come first, without a console read. A Ctrl-Z that ends what a console read returned is
  /// removed, and a read that leaves no characters is the end of the input. A surrogate pair split
  /// between two reads is joined; a surrogate without its partner fails with
  /// console_unpaired_surrogate_text.
  std::variant<std::size_t, IoError> read(std::span<std::byte> buffer, ConsoleSource& source);

 private:
  std::size_t deliver(std::string_view text, std::span<std::byte> buffer);

  std::string pending_;               // the rest of a character that did not fit
  char16_t held_high_surrogate_ = 0;  // the first half of a pair that ended a read
};

// Console output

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
    /// Whether the piece is a held character, now completed.
    bool completes_held;
  };

  /// The piece to write for `text` (not empty): the held character once `text` completes it, or
  /// else the longest start of `text` of whole characters within console_write_limit. An
  /// incomplete character that makes up all of `text` is held back and taken.
  Piece next(std::string_view text);

  /// How many bytes of the text given to next() a write of only `units_written` UTF-16 units of
  /// `piece` takes: the characters written whole. A held character is taken only whole.
  static std::size_t consumed_by_partial_write(const Piece& piece, std::size_t units_written);

  /// The bytes held back, for a stream that has stopped being a console.
  std::string_view held() const { return {character_.data(), held_}; }
  void drop_held() { held_ = 0; }

 private:
  std::array<char, 4> character_{};
  std::size_t held_ = 0;
};

// System messages

/// `message` without its trailing spaces, tabs, line feeds, form feeds and carriage returns.
std::string_view trim_system_message(std::string_view message);

}  // namespace tamso_sha256
