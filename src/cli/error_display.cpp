#include "error_display.h"

namespace tamso_sha256 {

std::string display_text(const IoError& error) {
  if (!error.has_system_code()) {
    return std::string(error.fixed_text());
  }
  return system_message(error.system_code()) + " (os error " + std::to_string(error.system_code()) +
         ")";
}

}  // namespace tamso_sha256
