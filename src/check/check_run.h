#pragma once

// A check of digest lists: each listed file read (on the worker pool, or one at a time) and its
// line written in list order, each list's warnings after its last line.

#include <span>
#include <string>
#include <string_view>

#include "check_options.h"
#include "exit_status.h"

namespace tamso_sha256 {

/// The usage text, on standard error after a usage error and at the head of --help.
inline constexpr std::string_view check_usage_text =
    "usage: tamso-sha256-check [OPTION]... [LIST]...\n"
    "\n"
    "      --ignore-missing  say nothing of listed files that do not exist\n"
    "      --quiet           no line for a file that matched\n"
    "      --status          no lines at all: the exit status tells\n"
    "      --strict          fail a list that has improperly formatted lines\n"
    "  -w, --warn            a warning for each improperly formatted line\n"
    "      --sequential      read one file at a time\n"
    "      --help            show this help\n"
    "      --version         show the version\n";

/// Checks every list of `options` and gives the exit status: success when every listed file was
/// read and matched, exit_unreadable_input otherwise. Output failures raise a Failure.
ExitStatus run_check(const CheckOptions& options);

/// Runs the program on its arguments (the program name first) and gives the exit status.
ExitStatus run_check_program(std::span<const std::string> arguments);

}  // namespace tamso_sha256
