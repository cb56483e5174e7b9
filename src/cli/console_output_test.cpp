#include "console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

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
  };
  for (const auto& [text, characters, consumed] : steps) {
    const Piece piece = splitter.next(text);
    EXPECT_EQ(piece.characters, characters) << testing::PrintToString(std::string(text));
    EXPECT_EQ(piece.consumed, consumed);
  }
  EXPECT_TRUE(splitter.held().empty());
}

// However a writer cuts the text into writes, what reaches the console is the text, in pieces
// of whole characters.
TEST(ConsoleOutputSplitterTest, AnyCutsGiveBackTheTextInWholeCharacters) {
  const std::string text =
      "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
      "b\xf4\x8f\xbf\xbf";
  for (std::size_t first = 0; first <= text.size(); ++first) {
    for (std::size_t second = first; second <= text.size(); ++second) {
      ConsoleOutputSplitter splitter;
      std::string written;
      for (std::string_view write : {std::string_view(text).substr(0, first),
                                     std::string_view(text).substr(first, second - first),
                                     std::string_view(text).substr(second)}) {
        while (!write.empty()) {
          const Piece piece = splitter.next(write);
          ASSERT_GT(piece.consumed, 0u);
          EXPECT_TRUE(is_valid_utf8(piece.characters));
          written += piece.characters;
          write.remove_prefix(piece.consumed);
        }
      }
      EXPECT_EQ(written, text) << first << " " << second;
      EXPECT_TRUE(splitter.held().empty());
    }
  }
}

TEST(ConsoleOutputSplitterTest, APartialWriteTakesTheCharactersWrittenWhole) {
  ConsoleOutputSplitter splitter;
  const Piece piece = splitter.next(
      "a\xc3\xa9\xf0\x9f\x98\x80"
      "b");  // units: 1, 1, 2, 1
  const std::size_t expected[] = {0, 1, 3, 3, 7, 8};
  for (std::size_t units = 0; units < std::size(expected); ++units) {
    EXPECT_EQ(ConsoleOutputSplitter::consumed_by_partial_write(piece, units), expected[units])
        << units << " units";
  }
  // A held character counts only when written whole, which is not a partial write.
  (void)splitter.next("\xe2\x82");
  const Piece completed = splitter.next("\xac");
  ASSERT_TRUE(completed.completes_held);
  EXPECT_EQ(ConsoleOutputSplitter::consumed_by_partial_write(completed, 0), 0u);
}

}  // namespace
}  // namespace tamso_sha256
