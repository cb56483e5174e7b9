// The console's pieces against the decoder: however the text is cut into writes, every piece and
// every partial write ends where decode_utf8() ends a character of the whole text, nothing taken
// goes past what was given, and the pieces converted one by one read as the whole text converted
// at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"
#include "lib/utf16.h"
#include "lib/utf8.h"

namespace {

using namespace tamso_sha256;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Where decode_utf8() ends each character of `text`, stepping from its start.
std::vector<bool> character_ends(std::string_view text) {
  std::vector<bool> ends(text.size() + 1, false);
  ends[0] = true;
  for (std::size_t position = 0; position < text.size();) {
    position += decode_utf8(text.substr(position)).length;
    ends[position] = true;
  }
  return ends;
}

// A partial write of `units` units of a piece that starts at `start` of the whole text: it takes
// the most whole characters that fit in `units`, and never more than the piece.
void check_partial_write(const ConsoleOutputSplitter::Piece& piece, std::size_t start,
                         std::size_t units, const std::vector<bool>& ends) {
  const std::size_t taken = ConsoleOutputSplitter::consumed_by_partial_write(piece, units);
  check(taken <= piece.characters.size());
  check(ends[start + taken]);
  check(utf8_to_utf16(piece.characters.substr(0, taken)).size() <= units);
  if (taken < piece.characters.size()) {
    const std::size_t next = decode_utf8(piece.characters.substr(taken)).length;
    check(utf8_to_utf16(piece.characters.substr(0, taken + next)).size() > units);
  }
}

}  // namespace

// The input: a byte that says how many choice bytes follow, the choices, then the text. Each
// choice makes one write of 1 to 16 bytes (its low half) and a partial write of its pieces (its
// high half, in units); the text left when the choices run out is the last write.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::size_t choice_count = std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* choices = data + 1;
  const std::string_view text(reinterpret_cast<const char*>(choices + choice_count),
                              size - 1 - choice_count);
  const std::vector<bool> ends = character_ends(text);

  ConsoleOutputSplitter splitter;
  std::string written;
  std::u16string converted;
  std::string_view rest = text;
  for (std::size_t choice = 0; !rest.empty(); ++choice) {
    const bool chosen = choice < choice_count;
    const std::size_t length = chosen ? std::size_t(choices[choice] & 0x0f) + 1 : rest.size();
    const std::size_t partial_units = chosen ? choices[choice] >> 4 : 1;
    std::string_view write = rest.substr(0, length);
    rest.remove_prefix(write.size());
    while (!write.empty()) {
      const ConsoleOutputSplitter::Piece piece = splitter.next(write);
      check(piece.consumed > 0 && piece.consumed <= write.size());
      check(piece.characters.size() <= console_write_limit);
      if (piece.characters.empty()) {
        check(!piece.completes_held && piece.consumed == write.size());  // all of it held
      } else if (!piece.completes_held) {
        check(piece.characters == write.substr(0, piece.consumed));
        const std::size_t units = utf8_to_utf16(piece.characters).size();
        for (const std::size_t partial : {std::size_t{0}, partial_units, units - 1, units}) {
          check_partial_write(piece, written.size(), partial, ends);
        }
        check(ConsoleOutputSplitter::consumed_by_partial_write(piece, units) ==
              piece.characters.size());
      }
      written += piece.characters;
      converted += utf8_to_utf16(piece.characters);
      check(text.substr(0, written.size()) == written);
      check(ends[written.size()]);
      write.remove_prefix(piece.consumed);
    }
  }
  // Only the start of a character that the text ends inside stays held.
  const std::string_view held = splitter.held();
  check(written + std::string(held) == text);
  check(converted + utf8_to_utf16(held) == utf8_to_utf16(text));
  if (!held.empty()) {
    const Utf8Step step = decode_utf8(held);
    check(!step.well_formed && step.length == held.size() &&
          held.size() < utf8_sequence_length(held[0]));
  }
  return 0;
}
