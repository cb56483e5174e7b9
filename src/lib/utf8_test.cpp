#include "utf8.h"

#include <gtest/gtest.h>

namespace tamso_sha256 {
namespace {

// `count` replacement characters U+FFFD.
std::string replaced(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "\xef\xbf\xbd";
  }
  return text;
}

TEST(Utf8Test, ValidatesWellFormedText) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string_view("nul\0inside", 10), true},
      {"\xc3\xa9t\xc3\xa9", true},  // é
      {"\xe2\x82\xac", true},       // €
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xed\x9f\xbf", true},       // U+D7FF, just below the surrogates
      {"\xff", false},              // never in UTF-8
      {"\x80", false},              // lone continuation
      {"\xc3", false},              // truncated
      {"\xe2\x82", false},          // truncated
      {"\xc0\xaf", false},          // overlong "/"
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xf0\x80\x80\xaf", false},  // overlong
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xed\xbf\xbf", false},      // surrogate U+DFFF
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"ok\xc3\xa9"
       "then\xfe",
       false},  // bad byte after good text
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(std::string(text));
  }
}

// Each ill-formed sequence becomes one U+FFFD: the longest start of a sequence that could have
// been valid, or one byte when none could.
TEST(Utf8Test, LossyDecodingReplacesEachIllFormedSequence) {
  const struct {
    std::string_view bytes;
    std::string text;
  } cases[] = {
      {"abc", "abc"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xe2\x82"
       "x",
       "\xef\xbf\xbd"
       "x"},                          // a truncated sequence is one
      {"\xf0\x9f\x98", replaced(1)},  // also at the end
      {"\xc0\xaf", replaced(2)},      // overlong: no start could be valid, so each byte
      {"\xed\xa0\x80", replaced(3)},  // surrogate: likewise
      {"\x80\x80", replaced(2)},
      {"\xf4\x90\x80\x80", replaced(4)},  // past U+10FFFF
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decode_utf8_lossy(bytes), text) << testing::PrintToString(std::string(bytes));
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(bytes)));
  }
}

}  // namespace
}  // namespace tamso_sha256
