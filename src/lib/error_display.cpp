#include "error_display.h"

namespace tamso_sha256 {

std::string display_text(const IoError& error) {
  if (!error.has_system_code()) {
    return std::string(error.fixed_text());
  }
  return system_message(error.system_code()) + " (os error " + std::to_string(error.system_code()) +
         ")";
}

std::string_view trim_system_message(std::string_view message) {
  const std::size_t last = message.find_last_not_of(" \t\n\f\r");
  return last == std::string_view::npos ? std::string_view() : message.substr(0, last + 1);
}

}  // namespace tamso_sha256
