#include "console_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "lib/utf16.h"

namespace tamso_sha256 {
namespace {

// A console that hands out scripted reads. Like a real one, a read that asks for less than was
// typed returns the start, and the rest comes with the next read.
class FakeConsole final : public ConsoleSource {
 public:
  explicit FakeConsole(std::vector<std::u16string> reads) : script(reads.begin(), reads.end()) {}

  std::deque<std::u16string> script;
  std::optional<IoError> failure;
  std::vector<std::size_t> requested;

  ReadResult read_units(std::span<char16_t> units) override {
    requested.push_back(units.size());
    if (script.empty()) {
      if (failure) {
        return *failure;
      }
      ADD_FAILURE() << "read past the end of the script";
      return std::size_t{0};
    }
    std::u16string& next = script.front();
    const std::size_t count = std::min(next.size(), units.size());
    std::copy_n(next.begin(), count, units.begin());
    next.erase(0, count);
    if (next.empty()) {
      script.pop_front();
    }
    return count;
  }
};

struct DecodedInput {
  std::string text;
  std::optional<IoError> failure;
};

// Reads until the end of the input or a failure, with room for `room` bytes at a time, checking
// that every delivery is at least one byte and fits.
DecodedInput read_all(FakeConsole& console, std::size_t room) {
  ConsoleInputDecoder decoder;
  DecodedInput input;
  std::vector<std::byte> buffer(room);
  for (;;) {
    const auto result = decoder.read(buffer, console);
    if (const auto* error = std::get_if<IoError>(&result)) {
      input.failure = *error;
      return input;
    }
    const std::size_t count = std::get<std::size_t>(result);
    EXPECT_LE(count, room);
    if (count == 0) {
      return input;
    }
    input.text.append(reinterpret_cast<const char*>(buffer.data()), count);
  }
}

constexpr char16_t ctrl_z = console_end_of_input;
const std::u16string just_ctrl_z(1, ctrl_z);

TEST(ConsoleInputDecoderTest, CtrlZEndingAReadIsDroppedAndAnEmptyReadEndsTheInput) {
  const struct {
    std::vector<std::u16string> reads;
    std::string text;
  } cases[] = {
      {{u""}, ""},
      {{just_ctrl_z}, ""},
      {{u"abc" + just_ctrl_z, just_ctrl_z}, "abc"},
      {{u"abc" + just_ctrl_z, u"def\r\n", just_ctrl_z}, "abcdef\r\n"},
      {{u"line\r\n", u"more\r\n", u""}, "line\r\nmore\r\n"},
      {{u"a" + just_ctrl_z + u"b", just_ctrl_z},
       "a\x1a"
       "b"},                                                       // only at the end of a read
      {{u"a" + just_ctrl_z + just_ctrl_z, just_ctrl_z}, "a\x1a"},  // and only one
      {{just_ctrl_z, u"never read"}, ""},
  };
  for (const auto& [reads, text] : cases) {
    FakeConsole console(reads);
    const DecodedInput input = read_all(console, 4096);
    EXPECT_EQ(input.text, text);
    EXPECT_EQ(input.failure, std::nullopt);
  }
}

// Whatever the room and however the console cuts the text, the UTF-8 comes out whole and in
// order, surrogate pairs split between reads included.
TEST(ConsoleInputDecoderTest, DeliversWholeCharactersInOrderForAnyRoom) {
  const std::u16string text = u"a\u00e9\u20ac\U0001f600b\U0010ffff\u07ff\U00010000z";
  const std::string expected = *utf16_to_utf8(text);
  const std::vector<std::vector<std::u16string>> scripts = {
      {text, u""},
      {text.substr(0, 4), text.substr(4), u""},  // the pair of U+1F600 split
      {text.substr(0, 3), text.substr(3, 1), text.substr(4, 1), text.substr(5), u""},
      {text.substr(0, 7), text.substr(7), just_ctrl_z},  // the pair of U+10FFFF split
  };
  for (const auto& script : scripts) {
    for (std::size_t room = 1; room <= 40; ++room) {
      SCOPED_TRACE(::testing::Message() << "room " << room);
      FakeConsole console(script);
      const DecodedInput input = read_all(console, room);
      EXPECT_EQ(input.text, expected);
      EXPECT_EQ(input.failure, std::nullopt);
      for (const std::size_t units : console.requested) {
        EXPECT_GE(units, 1u);
        EXPECT_LE(units, ConsoleInputDecoder::max_read_units);
      }
    }
  }
}

TEST(ConsoleInputDecoderTest, BytesThatDidNotFitComeBeforeAnotherConsoleRead) {
  FakeConsole console({u"\u20ac", u"x", u""});
  ConsoleInputDecoder decoder;
  std::byte byte[1];
  std::string text;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(std::get<std::size_t>(decoder.read(byte, console)), 1u);
    text += static_cast<char>(byte[0]);
  }
  EXPECT_EQ(text, "\xe2\x82\xac");
  EXPECT_EQ(console.requested.size(), 1u);  // the last two bytes needed no read
}

// A read that gives only the first half of a pair has delivered nothing, but is not the end.
TEST(ConsoleInputDecoderTest, AReadOfHalfAPairIsNotTheEnd) {
  FakeConsole console(
      {std::u16string(1, char16_t{0xd83d}), std::u16string(1, char16_t{0xde00}), u""});
  const DecodedInput input = read_all(console, 4096);
  EXPECT_EQ(input.text, "\xf0\x9f\x98\x80");
  EXPECT_EQ(input.failure, std::nullopt);
}

TEST(ConsoleInputDecoderTest, UnpairedSurrogatesFailTheRead) {
  const std::u16string high(1, char16_t{0xd83d});
  const std::u16string low(1, char16_t{0xde00});
  const std::vector<std::u16string> scripts[] = {
      {low},
      {u"ab" + low + u"cd"},
      {high + u"x"},
      {u"ok", high, u"x"},  // the next read does not complete it
      {u"ok", high, u""},   // the input ends after it
      {u"ok", high + just_ctrl_z, just_ctrl_z},
      {u"ok", high, just_ctrl_z},
      {high + high + low},
  };
  for (const auto& script : scripts) {
    FakeConsole console(script);
    const DecodedInput input = read_all(console, 4096);
    EXPECT_EQ(input.failure, IoError::from_text(console_unpaired_surrogate_text));
  }
}

TEST(ConsoleInputDecoderTest, AFailedConsoleReadIsPassedOn) {
  FakeConsole console({u"abc"});
  console.failure = IoError::from_system(5);
  const DecodedInput input = read_all(console, 4096);
  EXPECT_EQ(input.text, "abc");
  EXPECT_EQ(input.failure, IoError::from_system(5));
}

}  // namespace
}  // namespace tamso_sha256
