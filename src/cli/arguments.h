#pragma once

#include <string>
#include <vector>

namespace tamso_sha256 {

/// The process's command line as UTF-8 arguments, the program name first (arguments-posix.cpp
/// takes argc and argv; arguments-win32.cpp splits the UTF-16 command line and ignores them). The
/// first argument that is not well-formed text raises a Failure.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace tamso_sha256
