#include "lib/windows_support.h"

#include <algorithm>

#include "console_input.h"
#include "stdin_digest.h"

namespace tamso_sha256 {

namespace {

class Console final : public ConsoleSource {
 public:
  explicit Console(HANDLE handle) : handle_(handle) {}

  ReadResult read_units(std::span<char16_t> units) override {
    // Ctrl-Z makes the read return at once, as Enter does, so that it can end the input.
    CONSOLE_READCONSOLE_CONTROL control = {};
    control.nLength = sizeof control;
    control.dwCtrlWakeupMask = 1u << console_end_of_input;
    for (;;) {
      DWORD count = 0;
      // Cleared first, so that an old error is not taken for this read's.
      SetLastError(ERROR_SUCCESS);
      if (!ReadConsoleW(handle_, units.data(), static_cast<DWORD>(units.size()), &count,
                        &control)) {
        return last_windows_error();
      }
      // Ctrl-C and Ctrl-Break end a read early with nothing in it; the input goes on.
      if (count == 0 && GetLastError() == ERROR_OPERATION_ABORTED) {
        continue;
      }
      return static_cast<std::size_t>(count);
    }
  }

 private:
  HANDLE handle_;
};

}  // namespace

ReadResult read_stdin(std::byte* buffer, std::size_t size) {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return std::size_t{0};  // no standard input at all: there is nothing to read
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    static ConsoleInputDecoder decoder;
    Console console(handle);
    auto result = decoder.read(std::span(buffer, size), console);
    if (const auto* error = std::get_if<IoError>(&result);
        error != nullptr && *error == IoError::from_system(ERROR_INVALID_HANDLE)) {
      return std::size_t{0};
    }
    return result;
  }
  DWORD count = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (ReadFile(handle, buffer, wanted, &count, nullptr)) {
    return static_cast<std::size_t>(count);
  }
  const DWORD error = GetLastError();
  // The writing end of a pipe has gone, or there is no usable handle: the input has ended.
  if (is_broken_pipe(error) || error == ERROR_INVALID_HANDLE) {
    return std::size_t{0};
  }
  return windows_error(error);
}

}  // namespace tamso_sha256
