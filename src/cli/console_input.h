#pragma once

// The text of a Windows console's input: the UTF-16 of its reads turned into UTF-8, kept apart
// from the system calls (stdin_digest-win32.cpp) so that it builds and is tested on every
// platform.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "lib/read_result.h"

namespace tamso_sha256 {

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
  virtual ReadResult read_units(std::span<char16_t> units) = 0;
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
  ReadResult read(std::span<std::byte> buffer, ConsoleSource& source);

 private:
  std::size_t deliver(std::string_view text, std::span<std::byte> buffer);

  std::string pending_;               // the rest of a character that did not fit
  char16_t held_high_surrogate_ = 0;  // the first half of a pair that ended a read
};

}  // namespace tamso_sha256
