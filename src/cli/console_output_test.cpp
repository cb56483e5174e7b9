#include "console_output.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/utf16.h"
#include "lib/utf8.h"

namespace tamso_sha256 {
namespace {

using Piece = ConsoleOutputSplitter::Piece;

TEST(ConsoleOutputSplitterTest, PiecesEndOnCharacterBoundariesWithinTheLimit) {
  const std::string a(4096, 'a');
  const struct {
    std::string text;
    std::size_t piece_size;
  } cases[] = {
      {"short", 5},
      {a, 4096},
      {a + "b", 4096},
      {a.substr(0, 4095) + "\xc3\xa9", 4095},      // é would end at 4097
      {a.substr(0, 4094) + "\xc3\xa9", 4096},      // é ends at the limit
      {a.substr(0, 4095) + "\xe2\x82\xac", 4095},  // € would end at 4098
      {a.substr(0, 4094) + "\xe2\x82\xac", 4094},
      {a.substr(0, 4093) + "\xe2\x82\xac", 4096},
      {a.substr(0, 4093) + "\xf0\x9f\x98\x80", 4093},  // U+1F600 would end at 4097
      {a.substr(0, 4092) + "\xf0\x9f\x98\x80", 4096},
      {a.substr(0, 4092) + "\xf0\x9f\x98\x80"
                           "b",
       4096},
      {"ab\xe2\x82", 2},  // the text ends inside a character
      {"ab\xf0\x9f\x98", 2},
      {"ab\xc3", 2},
      {"ab\xf0\x90", 2},
      // Ill-formed sequences are whole characters where the decoder ends them, one U+FFFD each.
      {"ab\xf0"
       "A",
       4},
      {"ab\xff", 3},
      {"ab\x80\x80", 4},
      {"ab\xed\xa0", 4},  // a surrogate's start, which nothing can complete
      {"ab\xf4\x90", 4},  // past U+10FFFF
      {"ab\xe0\x80", 4},  // overlong
      {a.substr(0, 4093) + "\xf0\x80\x80\x80", 4096},  // four of them, within the limit
      {a.substr(0, 4094) + "\xe2\x82"
                           "A",
       4096},
      {a.substr(0, 4095) + "\xe2\x82"
                           "A",
       4095},  // the maximal subpart would end at 4097
  };
  for (const auto& [text, piece_size] : cases) {
    ConsoleOutputSplitter splitter;
    const Piece piece = splitter.next(text);
    EXPECT_EQ(piece.characters, std::string_view(text).substr(0, piece_size)) << text.size();
    EXPECT_EQ(piece.consumed, piece_size);
    EXPECT_FALSE(piece.completes_held);
  }
}

TEST(ConsoleOutputSplitterTest, ACharacterSplitBetweenWritesIsHeldUntilComplete) {
  ConsoleOutputSplitter splitter;
  const struct {
    std::string_view text;
    std::string_view characters;
    std::size_t consumed;
  } steps[] = {
      {"ab\xf0", "ab", 2},
      {"\xf0", "", 1},  // held
      {"\x9f", "", 1},
      {"\x98", "", 1},
      {"\x80xyz", "\xf0\x9f\x98\x80", 1},  // completed: only its last byte was taken
      {"xyz", "xyz", 3},
      {"\xe2\x82", "", 2},
      {"\xac", "\xe2\x82\xac", 1},
      // Held bytes that the next write shows to be ill-formed end where the decoder ends them,
      // and the characters after them stay whole.
      {"\xf0", "", 1},
      {"\x9f"
       "A",
       "\xf0\x9f", 1},  // one U+FFFD; the A is not taken into it
      {"AB\xe2\x82\xac", "AB\xe2\x82\xac", 5},
      {"\xf0", "", 1},
      {"AB\xe2\x82\xac",
       "\xf0"
       "A",
       1},  // nothing of the text continues the held byte: it goes out with the first character
      {"B\xe2\x82\xac", "B\xe2\x82\xac", 4},
      {"\xe2\x82", "", 2},
      {"\xf0\x9f\x98\x80", "\xe2\x82\xf0\x9f\x98\x80", 4},
      {"\xf0\x9f", "", 2},
      {"\xe2", "\xf0\x9f", 1},  // the text is the start of another character, held in turn
      {"\x82\xac", "\xe2\x82\xac", 2},
  };
  for (const auto& [text, characters, consumed] : steps) {
    const Piece piece = splitter.next(text);
    EXPECT_EQ(piece.characters, characters) << testing::PrintToString(std::string(text));
    EXPECT_EQ(piece.consumed, consumed);
  }
  EXPECT_TRUE(splitter.held().empty());
}

// However a writer cuts the text into writes, what reaches the console is the text, in pieces
// of whole characters: converted piece by piece, it reads as the whole text converted at once,
// ill-formed sequences included.
TEST(ConsoleOutputSplitterTest, AnyCutsGiveBackTheTextInWholeCharacters) {
  const std::string texts[] = {
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
      "b\xf4\x8f\xbf\xbf",
      "a\xf0"
      "A\xe2\x82\xe2\x82\xac\xed\xa0\x80\xf0\x9f\x98\xc3\xa9\xff\xf4\x90\x80\x80\xe0\x80"
      "z\xc3",
  };
  for (const std::string& text : texts) {
    for (std::size_t first = 0; first <= text.size(); ++first) {
      for (std::size_t second = first; second <= text.size(); ++second) {
        ConsoleOutputSplitter splitter;
        std::string written;
        std::u16string converted;
        for (std::string_view write : {std::string_view(text).substr(0, first),
                                       std::string_view(text).substr(first, second - first),
                                       std::string_view(text).substr(second)}) {
          while (!write.empty()) {
            const Piece piece = splitter.next(write);
            ASSERT_GT(piece.consumed, 0u);
            ASSERT_LE(piece.consumed, write.size());
            if (is_valid_utf8(text)) {
              EXPECT_TRUE(is_valid_utf8(piece.characters));
            }
            written += piece.characters;
            converted += utf8_to_utf16(piece.characters);
            write.remove_prefix(piece.consumed);
          }
        }
        EXPECT_EQ(written + std::string(splitter.held()), text) << first << " " << second;
        EXPECT_EQ(converted + utf8_to_utf16(splitter.held()), utf8_to_utf16(text))
            << first << " " << second;
        // Only a character that the text ends inside is held back.
        EXPECT_EQ(splitter.held(), is_valid_utf8(text) ? "" : "\xc3");
      }
    }
  }
}

// The bytes taken are those of the characters written whole, each as many UTF-16 units as its
// conversion gives: two for a character past U+FFFF, one for each other and for each ill-formed
// sequence (one U+FFFD, where the decoder ends it).
TEST(ConsoleOutputSplitterTest, APartialWriteTakesTheCharactersWrittenWhole) {
  const struct {
    std::string_view text;
    std::vector<std::size_t> consumed;  // for 0, 1, 2, ... units written
  } cases[] = {
      {"a\xc3\xa9\xf0\x9f\x98\x80"
       "b",
       {0, 1, 3, 3, 7, 8}},  // units: 1, 1, 2, 1
      {"\xf0"
       "A",
       {0, 1, 2, 2}},
      {"\xf0\x9f\x98"
       "A",
       {0, 3, 4, 4}},
      {"\xe2\x82"
       "A",
       {0, 2, 3, 3}},
      {"\xed\xa0\x80", {0, 1, 2, 3, 3}},
      {"\xf4\x90\x80\x80", {0, 1, 2, 3, 4, 4}},
      {"\xff\xc0\xaf", {0, 1, 2, 3, 3}},
  };
  for (const auto& [text, consumed] : cases) {
    ConsoleOutputSplitter splitter;
    const Piece piece = splitter.next(text);
    ASSERT_EQ(piece.characters, text);
    for (std::size_t units = 0; units < consumed.size(); ++units) {
      EXPECT_EQ(ConsoleOutputSplitter::consumed_by_partial_write(piece, units), consumed[units])
          << testing::PrintToString(std::string(text)) << ", " << units << " units";
    }
  }
  // A held character counts only when written whole, which is not a partial write.
  ConsoleOutputSplitter splitter;
  (void)splitter.next("\xe2\x82");
  const Piece completed = splitter.next("\xac");
  ASSERT_TRUE(completed.completes_held);
  EXPECT_EQ(ConsoleOutputSplitter::consumed_by_partial_write(completed, 0), 0u);
}

}  // namespace
}  // namespace tamso_sha256
