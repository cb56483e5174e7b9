#include "windows_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "utf16.h"
#include "utf8.h"

namespace tamso_sha256 {
namespace {

std::string printable(std::u16string_view text) {
  return utf16_to_utf8(text).value_or("<not UTF-16>");
}

std::vector<std::string> printable(const std::vector<std::u16string>& arguments) {
  std::vector<std::string> out;
  for (const std::u16string& argument : arguments) {
    out.push_back(printable(argument));
  }
  return out;
}

// The command line

TEST(SplitCommandLineTest, FollowsTheRuntimesRules) {
  const struct {
    std::u16string_view line;
    std::vector<std::string> arguments;
  } cases[] = {
      {u"", {""}},
      {u"prog", {"prog"}},
      {u"prog a b", {"prog", "a", "b"}},
      {u"prog   a   b", {"prog", "a", "b"}},
      {u"prog a   ", {"prog", "a"}},  // trailing blanks: no extra argument
      {u"prog   ", {"prog"}},
      {u"prog\ta\t\tb\t", {"prog", "a", "b"}},
      {u"prog \t a", {"prog", "a"}},
      {u"  prog a", {"", "prog", "a"}},  // the name ends at the first blank, even an empty one
      {u"prog *.iso ?.txt", {"prog", "*.iso", "?.txt"}},
      // Empty quotes are an empty argument, wherever they stand.
      {u"prog \"\"", {"prog", ""}},
      {u"prog \"\" \"\"", {"prog", "", ""}},
      {u"prog a \"\" b", {"prog", "a", "", "b"}},
      {u"prog a\"\"b", {"prog", "ab"}},
      // Blanks inside quotes belong to the argument.
      {u"prog \"a b\" c", {"prog", "a b", "c"}},
      {u"prog \"a\tb\"", {"prog", "a\tb"}},
      {u"prog \"a b\"c d", {"prog", "a bc", "d"}},
      {u"prog a\" b \"c", {"prog", "a b c"}},
      // Backslashes before a quote: halved; an odd one out makes the quote literal.
      {u"prog \\\"a", {"prog", "\"a"}},
      {u"prog \\\\\"a b\"", {"prog", "\\a b"}},
      {u"prog \\\\\\\"a b", {"prog", "\\\"a", "b"}},
      {u"prog \\\\\\\\\"a b\"", {"prog", "\\\\a b"}},
      {u"prog \\\\\\\\\\\"a", {"prog", "\\\\\"a"}},
      {u"prog \"a\\\"b\"", {"prog", "a\"b"}},
      {u"prog \"a\\\\\" b", {"prog", "a\\", "b"}},
      // Backslashes before anything else stand for themselves.
      {u"prog a\\b", {"prog", "a\\b"}},
      {u"prog a\\\\b", {"prog", "a\\\\b"}},
      {u"prog C:\\dir\\ x", {"prog", "C:\\dir\\", "x"}},
      {u"prog a\\", {"prog", "a\\"}},
      {u"prog \\\\server\\share", {"prog", "\\\\server\\share"}},
      // Two quotes inside quotes are one literal quote, and quoting goes on.
      {u"prog \"a\"\"b\"", {"prog", "a\"b"}},
      {u"prog \"a\"\"b c\" d", {"prog", "a\"b c", "d"}},
      {u"prog \"\"\"\"", {"prog", "\""}},
      {u"prog \"\"\"\" x", {"prog", "\"", "x"}},
      {u"prog \"\"\"a b\"", {"prog", "\"a b"}},
      // A quote as the last character of the line.
      {u"prog \"", {"prog", ""}},
      {u"prog a \"", {"prog", "a", ""}},
      {u"prog \"abc", {"prog", "abc"}},
      {u"prog \"abc\"", {"prog", "abc"}},
      {u"prog abc\"", {"prog", "abc"}},
      {u"prog \"a b", {"prog", "a b"}},
      {u"prog \"a \\\"", {"prog", "a \""}},
      // The program name: quotes toggle and vanish, backslashes are plain.
      {u"\"C:\\Program Files\\tool.exe\" a", {"C:\\Program Files\\tool.exe", "a"}},
      {u"C:\\dir\\\"quoted part\"\\tool.exe a", {"C:\\dir\\quoted part\\tool.exe", "a"}},
      {u"C:\\x\\\"y z\" a", {"C:\\x\\y z", "a"}},
      {u"\"a\"b\"c d\" e", {"abc d", "e"}},
      {u"\"\" a", {"", "a"}},
      {u"\"unterminated name a", {"unterminated name a"}},
      {u"prog\\\" a", {"prog\\ a"}},  // the quote opens quoting in the name
      {u"\"prog\"\"\" a", {"prog", "a"}},
      // Anything else is literal, also beyond the Basic Multilingual Plane.
      {u"prog \u00e9t\u00e9 \U0001f600", {"prog", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80"}},
  };
  for (const auto& [line, arguments] : cases) {
    EXPECT_EQ(printable(split_command_line(line)), arguments) << printable(line);
  }
}

// How a caller quotes an argument so that the runtime's rules give it back unchanged: wrap it
// in quotes when it is empty or holds a blank or a quote, double every backslash run that
// precedes a quote (its own, or the closing one), and escape each quote with a backslash.
std::u16string quote_argument(std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    return std::u16string(argument);
  }
  std::u16string out = u"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == u'\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      out.append(backslashes * 2, u'\\');
      break;
    }
    if (argument[i] == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    out += argument[i];
  }
  return out + u"\"";
}

std::u16string command_line_for(const std::vector<std::u16string>& arguments) {
  std::u16string line = u"\"C:\\Program Files\\tamso\\tamso-sha256.exe\"";
  for (const std::u16string& argument : arguments) {
    line += u' ';
    line += quote_argument(argument);
  }
  return line;
}

void expect_round_trip(const std::vector<std::u16string>& arguments) {
  const std::u16string line = command_line_for(arguments);
  std::vector<std::u16string> expected = {u"C:\\Program Files\\tamso\\tamso-sha256.exe"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(printable(split_command_line(line)), printable(expected)) << printable(line);
}

TEST(SplitCommandLineTest, GivesBackWhatTheStandardQuotingPutIn) {
  expect_round_trip({});
  expect_round_trip({u"", u"", u""});
  expect_round_trip({u"a b", u"a\\", u"a\\\\", u"\"", u"\\\"", u"a\"b", u"\"\""});
  expect_round_trip({u"\\\\server\\share\\", u"C:\\Program Files\\", u"tab\there", u"x\\\\\\"});
  expect_round_trip({u"\u00e9t\u00e9 \U0001f600", u"*.iso", u"-", u"--parallel"});

  // Every argument of up to five units made of the characters that matter, alone and all at
  // once.
  const std::u16string alphabet = u"a \\\"\t";
  std::vector<std::u16string> all = {u""};
  for (std::size_t begin = 0, length = 1; length <= 5; ++length) {
    const std::size_t end = all.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const char16_t unit : alphabet) {
        all.push_back(all[i] + unit);
      }
    }
    begin = end;
  }
  for (const std::u16string& argument : all) {
    expect_round_trip({argument});
  }
  expect_round_trip(all);
}

// Console input

// A console that hands out scripted reads. Like a real one, a read that asks for less than was
// typed returns the start, and the rest comes with the next read.
class FakeConsole final : public ConsoleSource {
 public:
  explicit FakeConsole(std::vector<std::u16string> reads) : script(reads.begin(), reads.end()) {}

  std::deque<std::u16string> script;
  std::optional<IoError> failure;
  std::vector<std::size_t> requested;

  std::variant<std::size_t, IoError> read_units(std::span<char16_t> units) override {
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

// Console output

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

// System messages

TEST(TrimSystemMessageTest, DropsTrailingLineEndsAndBlanksButKeepsThePeriod) {
  const struct {
    std::string_view message;
    std::string_view trimmed;
  } cases[] = {
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified."},
      {"Access is denied. \t\f\r\n", "Access is denied."},
      {"No period\n\n", "No period"},
      {" \t\n\f\r", ""},
      {"", ""},
      {"  leading stays", "  leading stays"},
      {"first\r\nsecond\r\n", "first\r\nsecond"},
      {"vertical tab\v", "vertical tab\v"},  // not among the trimmed characters
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
  };
  for (const auto& [message, trimmed] : cases) {
    EXPECT_EQ(trim_system_message(message), trimmed)
        << testing::PrintToString(std::string(message));
  }
}

}  // namespace
}  // namespace tamso_sha256
