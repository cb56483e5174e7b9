#include "backtrace.h"

#include <cstdlib>
#include <string_view>

namespace tamso_sha256 {

bool backtrace_requested() {
  const char* setting = std::getenv("TAMSO_SHA256_BACKTRACE");
  return setting != nullptr && *setting != '\0' && std::string_view(setting) != "0";
}

}  // namespace tamso_sha256
