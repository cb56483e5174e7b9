#include "digest_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso_sha256 {
namespace {

using namespace std::string_literals;

const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct LineCase {
  std::string line;
  ListLine::Kind kind;
  std::string name;  // for a file
};

constexpr auto ignored = ListLine::Kind::ignored;
constexpr auto improper = ListLine::Kind::improper;
constexpr auto file = ListLine::Kind::file;

void expect_lines(const std::vector<LineCase>& cases) {
  ListLineReader reader;
  for (const LineCase& line_case : cases) {
    const ListLine line = reader.read(line_case.line);
    EXPECT_EQ(line.kind, line_case.kind) << line_case.line;
    if (line.kind == file && line_case.kind == file) {
      EXPECT_EQ(line.listed_file.name, line_case.name) << line_case.line;
      EXPECT_TRUE(digest_matches(line.listed_file.digest, digest)) << line_case.line;
    }
  }
}

// Each case on a reader of its own: the forms one by one.
TEST(ListLineReaderTest, ReadsEachForm) {
  const std::vector<LineCase> cases = {
      {digest + "  a\n", file, "a"},
      {digest + " *a b\r\n", file, "a b"},
      {digest + " a", file, "a"},
      {digest + "\ta", file, "a"},
      {"SHA256 (a) = " + digest, file, "a"},
      {"SHA256(x (1))=" + digest + "\n", file, "x (1)"},
      {"\t SHA256 (a)\t= \t" + digest, file, "a"},
      {"\\" + digest + "  new\\nline \\\\ \\r", file, "new\nline \\ \r"},
      {"\\SHA256 (a\\nb) = " + digest, file, "a\nb"},
      {digest + "  x\\ny", file, "x\\ny"},
      {digest + "  a\0b"s, file, "a"},
      {digest + " \0a"s, file, ""},
      {"SHA256 () = " + digest, file, ""},
      {digest + "  a \n", file, "a "},
      {"#" + digest + "  a", ignored, ""},
      {"\n", ignored, ""},
      {"\r\n", ignored, ""},
      {"", ignored, ""},
      {" #", improper, ""},
      {digest + "\0a"s, improper, ""},
      {digest + "  ", file, " "},
      {digest.substr(1) + "  a", improper, ""},
      {digest + "0  a", improper, ""},
      {"g" + digest.substr(1) + "  a", improper, ""},
      {"\\" + digest + "  a\\", improper, ""},
      {"\\" + digest + "  a\\t", improper, ""},
      {"\\" + digest + "  a\0b"s, improper, ""},
      {"SHA256 (a) " + digest, improper, ""},
      {"SHA256 (a = " + digest, improper, ""},
      {"SHA256 (a) = " + digest.substr(1), improper, ""},
      {"SHA1 (a) = " + digest, improper, ""},
      {digest, improper, ""},
  };
  for (const LineCase& line_case : cases) {
    expect_lines({line_case});
  }
}

// The first line of the two-space and one-space forms decides for the lines after it; the tagged
// form and improper lines leave it undecided.
TEST(ListLineReaderTest, TheFirstFormHoldsForTheLinesAfterIt) {
  expect_lines({
      {"SHA256 (a) = " + digest, file, "a"},
      {"x", improper, ""},
      {digest + "  a", file, "a"},
      {digest + " b", improper, ""},
      {digest + " *c", file, "c"},
  });
  expect_lines({
      {digest + " a", file, "a"},
      {digest + "  b", file, " b"},
      {digest + " *c", file, "*c"},
      {"SHA256 (d) = " + digest, file, "d"},
  });
}

TEST(DigestListTest, DigestsMatchInEitherCase) {
  std::string upper = digest;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(digest_matches(upper, digest));
  EXPECT_TRUE(digest_matches(digest, digest));
  std::string other = digest;
  other[63] = '0';
  EXPECT_FALSE(digest_matches(other, digest));
  EXPECT_FALSE(digest_matches(digest.substr(1), digest));
}

TEST(DigestListTest, NamesWithALineFeedAreEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "a"},          {"a\\b", "a\\b"},           {"a\rb", "a\rb"},
      {"a\nb", "\\a\\nb"}, {"\\\n\r", "\\\\\\\\n\\r"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(escaped_name(name), shown) << name;
  }
}

// As GNU sha256sum's messages quote names in a UTF-8 locale.
TEST(DigestListTest, NamesAreQuotedForTheShell) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain-name_1.2/x", "plain-name_1.2/x"},
      {"", "''"},
      {"a b", "'a b'"},
      {"a:b", "'a:b'"},
      {"x~", "x~"},
      {"~x", "'~x'"},
      {"#a", "'#a'"},
      {"a#", "a#"},
      {"{", "'{'"},
      {"{a", "{a"},
      {"@x", "@x"},
      {"a=b", "'a=b'"},
      {"a\\b", "'a\\b'"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"it's", "\"it's\""},
      {"a'b c", "\"a'b c\""},
      {"it's #", "'it'\\''s #'"},
      {"it's#", "'it'\\''s#'"},
      {"a'$(x", "'a'\\''$(x'"},
      {"a\tb", "'a'$'\\t''b'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"a\001b", "'a'$'\\001''b'"},
      {"\xff", "''$'\\377'"},
      {"\xc2\x85", "''$'\\302\\205'"},
      {"a\x7f", "'a'$'\\177'"},
      {"x\xe2\x80\xa8", "'x'$'\\342\\200\\250'"},
      {"\xc3\xa9:\nz", "'\xc3\xa9:'$'\\n''z'"},
      {"\n\t", "''$'\\n\\t'"},
      {"'\n", "''\\'''$'\\n'"},
      {"a\n'", "'a'$'\\n'\\'''"},
      {"\n'x", "''$'\\n'\\''x'"},
  };
  for (const auto& [name, quoted] : cases) {
    EXPECT_EQ(quoted_name(name), quoted) << name;
  }
}

}  // namespace
}  // namespace tamso_sha256
