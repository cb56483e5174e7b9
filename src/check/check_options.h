#pragma once

// The command line of tamso-sha256-check: conventional options, as GNU getopt_long reads them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamso_sha256 {

/// What the output of a check shows.
enum class Verbosity {
  normal,  // every file's line, and the warnings
  quiet,   // no line for a file that matched
  status,  // nothing but the messages about lists and unreadable files
};

struct CheckOptions {
  Verbosity verbosity = Verbosity::normal;
  bool warn = false;  // a message for each improperly formatted line
  bool strict = false;
  bool ignore_missing = false;
  bool sequential = false;
  /// The lists in order; "-" is standard input, and none is standard input alone.
  std::vector<std::string> lists;
};

struct CheckCommandLine {
  enum class Action { check, help, version, usage_error };
  Action action = Action::check;
  CheckOptions options;
  /// For a usage error: what was wrong, on a line of its own.
  std::string error;
};

/// Reads the arguments after the program name. Options may stand anywhere until "--", which ends
/// them; a long option may be shortened to any start that only it has. --quiet, --status and
/// --warn (-w) each undo the other two, as GNU's do. --help and --version act where they stand,
/// before anything after them is read.
CheckCommandLine parse_check_command_line(std::span<const std::string> arguments);

}  // namespace tamso_sha256
