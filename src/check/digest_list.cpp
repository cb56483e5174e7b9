#include "digest_list.h"

#include "lib/utf8.h"

namespace tamso_sha256 {

namespace {

constexpr std::string_view tag = "SHA256";
constexpr std::size_t digest_length = 64;
// A digest, the blank after it and a name of at least one byte.
constexpr std::size_t shortest_two_column_line = digest_length + 2;

// The lines are read as C strings whose end is one NUL past their last byte: every scan that
// stops at the end stops at a NUL inside the line too.
char at(std::string_view line, std::size_t i) {
  return i < line.size() ? line[i] : '\0';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_digest(std::string_view text) {
  if (text.size() != digest_length) {
    return false;
  }
  for (const char c : text) {
    if (!is_hex_digit(c)) {
      return false;
    }
  }
  return true;
}

// The name up to its first NUL, as a C string reads it.
std::string c_string(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

// The name with its escapes undone, or nothing where an escape is not one of \\, \n and \r, the
// name ends in a lone backslash, or holds a NUL.
std::optional<std::string> unescaped(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') {
      return std::nullopt;
    }
    if (c == '\\') {
      if (++i == text.size()) {
        return std::nullopt;
      }
      switch (text[i]) {
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case '\\':
          break;
        default:
          return std::nullopt;
      }
    }
    name.push_back(c);
  }
  return name;
}

}  // namespace

ListLine ListLineReader::read(std::string_view line) {
  if (!line.empty() && line.front() == '#') {
    return {ListLine::Kind::ignored, {}};
  }
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (line.empty()) {
    return {ListLine::Kind::ignored, {}};
  }
  std::optional<ListedFile> file = split(line);
  if (!file) {
    return {ListLine::Kind::improper, {}};
  }
  return {ListLine::Kind::file, std::move(*file)};
}

std::optional<ListedFile> ListLineReader::split(std::string_view line) {
  std::size_t i = 0;
  while (is_blank(at(line, i))) {
    ++i;
  }
  const bool escaped = at(line, i) == '\\';
  if (escaped) {
    ++i;
  }
  if (line.substr(i, tag.size()) == tag) {
    i += tag.size();
    if (at(line, i) == ' ') {
      ++i;
    }
    if (at(line, i) != '(') {
      return std::nullopt;
    }
    return split_tagged(line.substr(i + 1), escaped);
  }

  // A second backslash after the first asks for one byte more.
  if (line.size() - i < shortest_two_column_line + (at(line, i) == '\\' ? 1 : 0)) {
    return std::nullopt;
  }
  const std::size_t digest_start = i;
  while (at(line, i) != '\0' && !is_blank(at(line, i))) {
    ++i;
  }
  // A blank ends the digest; the end of the line or a NUL byte does not.
  if (!is_blank(at(line, i))) {
    return std::nullopt;
  }
  const std::string_view digest = line.substr(digest_start, i - digest_start);
  ++i;
  if (!is_digest(digest)) {
    return std::nullopt;
  }
  // One byte left, or no binary mark after the blank: the one-space form, whose name starts right
  // after the blank. The two forms do not mix, so that a name cannot gain or lose a leading blank
  // by how the lines before it were written.
  if (line.size() - i == 1 || (at(line, i) != ' ' && at(line, i) != '*')) {
    if (columns_ == Columns::two_columns) {
      return std::nullopt;
    }
    columns_ = Columns::one_space;
  } else if (columns_ != Columns::one_space) {
    columns_ = Columns::two_columns;
    ++i;  // the mark: ' ' or '*'
  }
  const std::string_view rest = line.substr(i);
  if (!escaped) {
    return ListedFile{digest, c_string(rest)};
  }
  std::optional<std::string> name = unescaped(rest);
  if (!name) {
    return std::nullopt;
  }
  return ListedFile{digest, std::move(*name)};
}

// "NAME) = DIGEST", after "SHA256 (": the name ends at the last closing parenthesis.
std::optional<ListedFile> ListLineReader::split_tagged(std::string_view rest, bool escaped) {
  if (rest.empty()) {
    return std::nullopt;
  }
  std::size_t i = rest.size() - 1;
  while (i > 0 && rest[i] != ')') {
    --i;
  }
  if (rest[i] != ')') {
    return std::nullopt;
  }
  std::optional<std::string> name;
  if (escaped) {
    name = unescaped(rest.substr(0, i));
    if (!name) {
      return std::nullopt;
    }
  } else {
    name = c_string(rest.substr(0, i));
  }
  ++i;
  while (is_blank(at(rest, i))) {
    ++i;
  }
  if (at(rest, i) != '=') {
    return std::nullopt;
  }
  ++i;
  while (is_blank(at(rest, i))) {
    ++i;
  }
  const std::string_view digest = rest.substr(i);
  if (!is_digest(digest)) {
    return std::nullopt;
  }
  return ListedFile{digest, std::move(*name)};
}

bool digest_matches(std::string_view digest, std::string_view computed) {
  if (digest.size() != computed.size()) {
    return false;
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const char c =
        digest[i] >= 'A' && digest[i] <= 'F' ? static_cast<char>(digest[i] - 'A' + 'a') : digest[i];
    if (c != computed[i]) {
      return false;
    }
  }
  return true;
}

std::string escaped_name(std::string_view name) {
  if (name.find('\n') == std::string_view::npos) {
    return std::string(name);
  }
  std::string escaped = "\\";
  for (const char c : name) {
    switch (c) {
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

namespace {

// How the shell quoting treats each character of a name.
enum class Quoting : std::uint8_t {
  plain,       // needs no quotes, and reads the same in double quotes
  special,     // needs quotes: single ones
  apostrophe,  // needs quotes, double ones where nothing else needs more
  escape,      // needs a $'...' escape: a control character or a byte that is not printable
};

// Code points that are well formed but not printable: the control characters, the line and
// paragraph separators and the noncharacters.
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029) {
    return false;
  }
  return !((c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe);
}

Quoting ascii_quoting(char c, std::size_t position, std::size_t name_size) {
  switch (c) {
    case '\'':
      return Quoting::apostrophe;
    case ' ':
      return Quoting::special;  // a blank reads the same in double quotes, though
    case '#':
    case '~':
      return position == 0 ? Quoting::special : Quoting::plain;
    case '{':
    case '}':
      return name_size == 1 ? Quoting::special : Quoting::plain;
    case '!':
    case '"':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case '^':
    case '`':
    case '|':
    case '?':
    case '\\':
    case ':':
      return Quoting::special;
    default:
      return is_printable(static_cast<unsigned char>(c)) ? Quoting::plain : Quoting::escape;
  }
}

// Whether a character reads the same between double quotes, where an apostrophe asks for them:
// letters, digits and the punctuation that never needs quotes, the blank, the apostrophe and the
// colon, and '#', '~', '{' and '}' only where they need quotes at all.
bool double_quotes_keep(char c, std::size_t position, std::size_t name_size) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ']':
    case '_':
    case '@':
    case ' ':
    case '\'':
      return true;
    case '#':
    case '~':
      return position == 0;
    case '{':
    case '}':
      return name_size == 1;
    default:
      return false;
  }
}

char escape_letter(char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return '\0';
  }
}

}  // namespace

std::string quoted_name(std::string_view name) {
  // First pass: does anything need quotes, and would double quotes do?
  bool needs_quotes = name.empty();
  bool has_apostrophe = false;
  bool double_quotes_do = true;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      const Quoting quoting = ascii_quoting(name[i], i, name.size());
      needs_quotes |= quoting != Quoting::plain;
      has_apostrophe |= quoting == Quoting::apostrophe;
      double_quotes_do &= double_quotes_keep(name[i], i, name.size());
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8(name.substr(i));
    if (!step.well_formed || !is_printable(step.code_point)) {
      needs_quotes = true;
      double_quotes_do = false;
    }
    i += step.length;
  }
  if (!needs_quotes) {
    return std::string(name);
  }
  if (has_apostrophe && double_quotes_do) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('"');
    quoted.append(name);
    quoted.push_back('"');
    return quoted;
  }

  // Single quotes, with $'...' for what only an escape can write.
  std::string quoted = "'";
  bool in_escapes = false;
  auto escape = [&](std::string_view text) {
    if (!in_escapes) {
      quoted += "'$'";
      in_escapes = true;
    }
    quoted += text;
  };
  auto plain = [&](std::string_view text) {
    if (in_escapes) {
      quoted += "''";
      in_escapes = false;
    }
    quoted += text;
  };
  auto octal = [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    escape({digits, sizeof digits});
  };
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const Utf8Step step = decode_utf8(name.substr(i));
      if (step.well_formed && is_printable(step.code_point)) {
        plain(name.substr(i, step.length));
      } else {
        for (const char byte : name.substr(i, step.length)) {
          octal(byte);
        }
      }
      i += step.length;
      continue;
    }
    if (const char letter = escape_letter(c)) {
      const char text[] = {'\\', letter};
      escape({text, sizeof text});
    } else if (c == '\'') {
      quoted += "'\\''";
      in_escapes = false;
    } else if (!is_printable(static_cast<unsigned char>(c))) {
      octal(c);
    } else {
      plain({&c, 1});
    }
    ++i;
  }
  quoted += "'";
  return quoted;
}

}  // namespace tamso_sha256
