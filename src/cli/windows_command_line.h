#pragma once

// The Windows command line split into arguments, kept apart from the system calls
// (arguments-win32.cpp) so that it builds and is tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace tamso_sha256 {

/// Splits a UTF-16 command line as the C runtime does, the program name first:
/// - the program name runs to the first space or tab outside double quotes; each quote in it
///   toggles quoting and is dropped, and backslashes are plain characters there;
/// - after it, runs of spaces and tabs outside quotes separate arguments;
/// - n backslashes before a double quote give n / 2 backslashes, and the quote is a literal one
///   when n is odd; backslashes before anything else stand for themselves;
/// - a quote outside quotes opens quoting; inside, two quotes give one literal quote, a quote that
///   ends the line ends the scan, and any other quote closes quoting;
/// - the last argument counts if it is not empty or quoting is still open.
/// Nothing else is special: wildcards stay as they are. An empty line gives one empty program
/// name; the caller puts the program's own path in its place.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

}  // namespace tamso_sha256
