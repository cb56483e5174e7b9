#pragma once

// The lines of a digest list, read as GNU sha256sum --check reads them, and the names of its files
// as its lines on standard output and standard error show them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso_sha256 {

/// A file that a line of a list names, with the digest it should have.
struct ListedFile {
  /// 64 hexadecimal digits, in either case, as the line gives them.
  std::string_view digest;
  /// The name, its escapes undone; it ends at the first NUL byte of an unescaped name.
  std::string name;
};

/// What one line of a list is.
struct ListLine {
  enum class Kind {
    ignored,   // a blank line or a comment
    improper,  // not a line of any form
    file,      // names a file (listed_file)
  };
  Kind kind;
  ListedFile listed_file;
};

/// Reads the lines of lists. The forms are "DIGEST  NAME" and "DIGEST *NAME", the one-space form
/// "DIGEST NAME", and "SHA256 (NAME) = DIGEST"; a backslash before any of them marks an escaped
/// name (\\, \n and \r, and no other escape). The first line of the two-space and one-space forms
/// decides which of the two the lines after it may take, in every list read after it too.
class ListLineReader {
 public:
  /// One line, with or without its line feed (a carriage return before it is removed too).
  ListLine read(std::string_view line);

 private:
  enum class Columns : std::uint8_t { undecided, two_columns, one_space };
  std::optional<ListedFile> split(std::string_view line);
  std::optional<ListedFile> split_tagged(std::string_view rest, bool escaped);

  Columns columns_ = Columns::undecided;
};

/// Whether `digest` (64 hexadecimal digits in either case) is the digest text `computed`.
bool digest_matches(std::string_view digest, std::string_view computed);

/// A name as the lines on standard output show it: a name that holds a line feed gets a leading
/// backslash, and its line feeds, carriage returns and backslashes are written \n, \r and \\.
/// Any other name is written as it is.
std::string escaped_name(std::string_view name);

/// A name as the messages on standard error quote it, in the shell's quoting: a name with nothing
/// that the shell would read otherwise as it is, else in single quotes (in double quotes where it
/// holds an apostrophe and nothing that needs more), with $'...' escapes for control characters
/// and bytes that are not printable UTF-8, and colons quoted too.
std::string quoted_name(std::string_view name);

}  // namespace tamso_sha256
