#include "lib/windows_support.h"

#include <algorithm>
#include <string>

#include "console_output.h"
#include "lib/utf16.h"
#include "standard_streams.h"

namespace tamso_sha256 {

// Nothing to prepare on Windows. The standard handles are looked up at each use, and a missing
// one reads as empty input or drops what is written to it, so there is nothing to reopen; and a
// write to a pipe whose reader has gone fails with an error instead of raising a signal.
void prepare_process() {}

namespace {

constexpr UINT utf8_code_page = 65001;

class StandardHandleSink final : public Sink {
 public:
  explicit StandardHandleSink(DWORD which) : which_(which) {}

  WriteResult write_some(std::string_view text) override {
    // Looked up at each write: the handle may be set or changed while the program runs.
    const HANDLE handle = GetStdHandle(which_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      return text.size();  // no handle to write to: the text is dropped, as if written
    }
    DWORD mode = 0;
    // A console with the UTF-8 code page takes the bytes as they are; any other console would
    // show them in its own code page, so it gets the text as UTF-16.
    if (GetConsoleMode(handle, &mode) && GetConsoleOutputCP() != utf8_code_page) {
      return write_to_console(handle, text);
    }
    return write_bytes(handle, text);
  }

 private:
  WriteResult write_to_console(HANDLE handle, std::string_view text) {
    const ConsoleOutputSplitter::Piece piece = splitter_.next(text);
    if (piece.characters.empty()) {
      return piece.consumed;  // the start of a character, held until the rest comes
    }
    const std::u16string units = utf8_to_utf16(piece.characters);
    std::size_t written = 0;
    while (written < units.size()) {
      DWORD count = 0;
      if (!WriteConsoleW(handle, units.data() + written, static_cast<DWORD>(units.size() - written),
                         &count, nullptr)) {
        const DWORD error = GetLastError();
        if (written > 0) {
          break;  // report what went out; the next write meets the failure again
        }
        if (error == ERROR_INVALID_HANDLE) {
          return piece.consumed;
        }
        return windows_error(error);
      }
      if (count == 0) {
        break;
      }
      written += count;
    }
    if (written == units.size()) {
      return piece.consumed;
    }
    return ConsoleOutputSplitter::consumed_by_partial_write(piece, written);
  }

  WriteResult write_bytes(HANDLE handle, std::string_view text) {
    if (!splitter_.held().empty()) {
      // The start of a character held back for a console that has since stopped being one; the
      // rest of it follows in `text`.
      const std::string_view held = splitter_.held();
      DWORD ignored = 0;
      WriteFile(handle, held.data(), static_cast<DWORD>(held.size()), &ignored, nullptr);
      splitter_.drop_held();
    }
    DWORD count = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), MAXDWORD));
    if (!WriteFile(handle, text.data(), size, &count, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_INVALID_HANDLE) {
        return text.size();
      }
      return windows_error(error);
    }
    return static_cast<std::size_t>(count);
  }

  DWORD which_;
  ConsoleOutputSplitter splitter_;
};

}  // namespace

// Made once and never destroyed, like standard output's writer: that writes through its sink to
// the very end, after the static destructors have run (the flush at exit, a report from an exit
// handler).
Sink& standard_output_sink() {
  static StandardHandleSink* const sink = new StandardHandleSink(STD_OUTPUT_HANDLE);
  return *sink;
}

Sink& standard_error_sink() {
  static StandardHandleSink* const sink = new StandardHandleSink(STD_ERROR_HANDLE);
  return *sink;
}

}  // namespace tamso_sha256
