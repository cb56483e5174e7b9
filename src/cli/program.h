#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exit_status.h"

namespace tamso_sha256 {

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
