#pragma once

// How a Windows path is prepared before it is opened, so that paths longer than the classic
// limit of 260 characters open too. Plain code; file_io-win32.cpp makes the system calls.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso_sha256 {

/// Paths at least this long, counted in UTF-16 units with the terminating NUL, always go through
/// the long-path form: some calls refuse ordinary paths from this length on.
inline constexpr std::size_t long_path_threshold = 248;

/// What to do with a path before opening it.
enum class LongPathPreparation {
  use_unchanged,  // already in the long-path form, empty, or a short absolute path
  make_absolute,  // make it absolute against the current directory, then add the prefix
};

/// The preparation `path` (without its terminating NUL) needs. A path that starts with `\\?\` or
/// `\??\`, and the empty path, are used unchanged; so is a path shorter than
/// long_path_threshold that starts with a drive (a character other than a separator, a colon,
/// then a separator or the end) or with two separators (`\` or `/` in any mix). Every other path
/// is made absolute.
LongPathPreparation long_path_preparation(std::u16string_view path);

/// `full_path`, an absolute path as the system's full-path call gives it, in the long-path form:
/// `\\?\` before a drive path (`C:\...`), `\\?\UNC\` in place of the two backslashes of a share
/// (`\\server\share`), `\\?\` in place of a leading `\\.\`. A path that already starts with
/// `\\?\` or `\??\`, and anything else, is returned unchanged.
std::u16string with_long_path_prefix(std::u16string_view full_path);

}  // namespace tamso_sha256
