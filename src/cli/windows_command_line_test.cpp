#include "windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/utf16.h"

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

}  // namespace
}  // namespace tamso_sha256
