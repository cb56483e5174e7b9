#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamso_sha256 {

/// What the command line asks for, once its checks have run in order.
enum class RunMode {
  usage,         // no arguments, or only options
  stdin_digest,  // the only file name is "-"
  mixed_stdin,   // "-" among other file names
  sequential,    // one file, or the parallel flag off
  parallel,      // two or more files with the parallel flag on
};

struct CommandLine {
  RunMode mode;
  /// Every argument that is not an option, in order (the paths to hash in the file modes).
  std::vector<std::string_view> file_names;
};

/// Scans the arguments that follow the program name. The options "-p" and "--parallel" turn the
/// parallel flag on, "--sequential" and "--no-parallel" turn it off; they match whole and exactly,
/// may stand anywhere, and the last one wins. Everything else is a file name.
CommandLine parse_command_line(std::span<const std::string> arguments);

}  // namespace tamso_sha256
