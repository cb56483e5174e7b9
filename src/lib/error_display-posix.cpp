#include <string.h>

#include "error_display.h"
#include "utf8.h"

namespace tamso_sha256 {

namespace {

// strerror_r comes in two forms: the XSI one (musl, macOS) fills the buffer and returns a status;
// the GNU one (glibc) returns the message, which may or may not be in the buffer.
[[maybe_unused]] const char* message_from(int /*status*/, const char* buffer) {
  return buffer;
}
[[maybe_unused]] const char* message_from(const char* message, const char* /*buffer*/) {
  return message;
}

}  // namespace

std::string system_message(std::int32_t code) {
  char buffer[128] = {};
  const char* message = message_from(strerror_r(code, buffer, sizeof buffer), buffer);
  if (message == nullptr) {
    message = "";
  }
  // At most what the buffer holds, whichever form answered.
  return decode_utf8_lossy(std::string_view(message, strnlen(message, sizeof buffer - 1)));
}

}  // namespace tamso_sha256
