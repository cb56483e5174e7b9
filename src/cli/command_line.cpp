/*
 * Sorts the arguments into options and file names in one pass, then picks the mode from the names
 * and the final parallel flag.
 */
#include "command_line.h"

#include <algorithm>

namespace tamso_sha256 {

CommandLine parse_command_line(std::span<const std::string> arguments) {
  CommandLine command_line{RunMode::usage, {}};
  if (arguments.empty()) {
    return command_line;
  }
  bool parallel = true;
  for (const std::string& argument : arguments) {
    if (argument == "-p" || argument == "--parallel") {
      parallel = true;
    } else if (argument == "--sequential" || argument == "--no-parallel") {
      parallel = false;
    } else {
      // A view of the caller's string, not a copy: the arguments must outlive the returned
      // CommandLine.
      command_line.file_names.push_back(argument);
    }
  }
  const auto& names = command_line.file_names;
  // Must precede the search for "-" below, which would also match a lone "-" and give mixed_stdin.
  if (names.size() == 1 && names[0] == "-") {
    command_line.mode = RunMode::stdin_digest;
  } else if (names.empty()) {
    command_line.mode = RunMode::usage;
  } else if (std::find(names.begin(), names.end(), "-") != names.end()) {
    command_line.mode = RunMode::mixed_stdin;
  } else if (parallel && names.size() >= 2) {
    command_line.mode = RunMode::parallel;
  } else {
    command_line.mode = RunMode::sequential;
  }
  return command_line;
}

}  // namespace tamso_sha256
