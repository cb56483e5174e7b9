#pragma once

#include <span>
#include <string>

namespace tamso_sha256 {

/// The program's exit statuses.
enum ExitStatus : int {
  exit_success = 0,           // every requested digest was printed
  exit_unreadable_input = 1,  // a file or standard input could not be read
  exit_usage = 2,             // the command line was unusable
  exit_abnormal_end = 101,    // the program could not go on (a Failure)
};

/// The usage text, written to standard error when there is nothing to hash.
inline constexpr std::string_view usage_text =
    "usage: tamso-sha256 [--no-parallel] <file>...<file>\n"
    "       tamso-sha256 -   # hash stdin\n";

/// Written when "-" stands among other file names.
inline constexpr std::string_view mixed_stdin_text = "mix of files and stdin is not supported\n";

/// Writes the usage text and gives the status to end with.
ExitStatus usage();

/// Runs the program on its arguments (the program name first) and gives the exit status. Output
/// failures and other abnormal ends raise a Failure.
ExitStatus run_program(std::span<const std::string> arguments);

/// The whole program between start-up and exit: reads the command line, runs it, reports an
/// abnormal end, flushes standard output, and gives the exit status.
int program_main(int argc, char** argv);

}  // namespace tamso_sha256
