#include "utf16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tamso_sha256 {
namespace {

// The units of a UTF-16 string, for failure messages.
std::string units_of(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x ", static_cast<unsigned>(unit));
    out += hex;
  }
  return out;
}

TEST(Utf16Test, ConvertsBothWaysAcrossEveryEncodedLength) {
  using namespace std::string_view_literals;
  const struct {
    std::u16string_view utf16;
    std::string_view utf8;
  } cases[] = {
      {u"", ""},
      {u"plain ascii", "plain ascii"},
      {u"nul\0inside"sv, "nul\0inside"sv},
      {u"\u007f", "\x7f"},                      // last one-byte form
      {u"\u0080", "\xc2\x80"},                  // first two-byte form
      {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},  // é
      {u"\u07ff", "\xdf\xbf"},                  // last two-byte form
      {u"\u0800", "\xe0\xa0\x80"},              // first three-byte form
      {u"\u20ac", "\xe2\x82\xac"},              // €
      {u"\ud7ff", "\xed\x9f\xbf"},              // just below the surrogates
      {u"\ue000", "\xee\x80\x80"},              // just above them
      {u"\uffff", "\xef\xbf\xbf"},              // last three-byte form
      {u"\U00010000", "\xf0\x90\x80\x80"},      // first pair: d800 dc00
      {u"\U0001f600", "\xf0\x9f\x98\x80"},      // d83d de00
      {u"\U0010ffff", "\xf4\x8f\xbf\xbf"},      // last pair: dbff dfff
      {u"a\U0001f600b\u20acc",
       "a\xf0\x9f\x98\x80"
       "b\xe2\x82\xac"
       "c"},
  };
  for (const auto& [utf16, utf8] : cases) {
    SCOPED_TRACE(units_of(utf16));
    EXPECT_EQ(utf16_to_utf8(utf16), std::string(utf8));
    EXPECT_EQ(utf8_to_utf16(utf8), std::u16string(utf16));
  }
}

TEST(Utf16Test, SurrogatesWithoutTheirPartnerAreRefused) {
  const std::u16string cases[] = {
      {char16_t{0xd800}},  // high at the end
      {char16_t{0xdbff}},
      {char16_t{0xd83d}, u'x'},                                      // high before something else
      {u'a', char16_t{0xd83d}, char16_t{0xd83d}, char16_t{0xde00}},  // high before a high
      {char16_t{0xdc00}},                                            // low alone
      {char16_t{0xdfff}, u'x'},
      {char16_t{0xde00}, char16_t{0xd83d}},  // a pair the wrong way round
      {u'o', u'k', char16_t{0xd83d}, char16_t{0xde00}, char16_t{0xde00}},  // low after a pair
  };
  for (const std::u16string& text : cases) {
    EXPECT_EQ(utf16_to_utf8(text), std::nullopt) << units_of(text);
  }
}

// The conversion to UTF-16 is only given valid text, but a bad byte must not make it read past
// the end or invent characters: each ill-formed sequence becomes one U+FFFD, as in lossy
// decoding.
TEST(Utf16Test, IllFormedBytesBecomeReplacementCharacters) {
  const struct {
    std::string_view utf8;
    std::u16string_view utf16;
  } cases[] = {
      {"\xe2\x82", u"\ufffd"},  // cut short at the end
      // ... also when the byte after the end would complete it
      {std::string_view("\xe2\x82\xac", 2), u"\ufffd"},
      {"\xf0\x9f\x98", u"\ufffd"},
      {"\xe2x", u"\ufffdx"},  // not continued
      {"\x80"
       "a",
       u"\ufffd"
       "a"},  // continuation byte alone
      {"\xff", u"\ufffd"},
      {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},            // encoded surrogate
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(utf8_to_utf16(utf8), std::u16string(utf16))
        << testing::PrintToString(std::string(utf8));
  }
}

}  // namespace
}  // namespace tamso_sha256
