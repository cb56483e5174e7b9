#include "lib/windows_support.h"

#include <optional>
#include <string>

#include "arguments.h"
#include "lib/failure.h"
#include "lib/utf16.h"
#include "windows_command_line.h"

namespace tamso_sha256 {

namespace {

// The path of the program's own file, for a process started with an empty command line.
std::u16string own_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that fills the buffer may have been cut short.
    if (length < buffer.size()) {
      return from_wide(std::wstring_view(buffer).substr(0, length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// The runtime's own argument vector is ignored: the command line is split here, by rules that
// do not depend on the runtime it was built with, and never expands wildcards.
std::vector<std::string> command_line_arguments(int /*argc*/, char** /*argv*/) {
  const wchar_t* const line = GetCommandLineW();
  std::vector<std::u16string> split;
  if (line == nullptr || *line == L'\0') {
    split.push_back(own_path());
  } else {
    split = split_command_line(from_wide(line));
  }
  std::vector<std::string> arguments;
  arguments.reserve(split.size());
  for (std::size_t i = 0; i < split.size(); ++i) {
    std::optional<std::string> argument = utf16_to_utf8(split[i]);
    if (!argument) {
      raise_failure("command-line argument " + std::to_string(i) + " is not valid UTF-16");
    }
    arguments.push_back(std::move(*argument));
  }
  return arguments;
}

}  // namespace tamso_sha256
