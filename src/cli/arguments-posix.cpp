/*
 * Copies argv in order, program name included, stopping with a Failure at the first argument that
 * is not valid UTF-8.
 */
#include <string>

#include "arguments.h"
#include "lib/failure.h"
#include "lib/utf8.h"

namespace tamso_sha256 {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // A negative argc cast to std::size_t would be huge, so it reserves nothing.
  arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    std::string argument(argv[i]);
    if (!is_valid_utf8(argument)) {
      raise_failure("command-line argument " + std::to_string(i) + " is not valid UTF-8");
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace tamso_sha256
