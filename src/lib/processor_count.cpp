#include "processor_count.h"

#include <algorithm>
#include <cstdlib>

namespace tamso_sha256 {

std::optional<std::size_t> parse_worker_setting(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // Stops growing once past the cap, so no length of input can overflow.
    if (value <= max_worker_count) {
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
  }
  if (value == 0) {
    return std::nullopt;
  }
  return std::min(value, max_worker_count);
}

std::size_t worker_count() {
  std::optional<std::size_t> count;
  if (const char* const setting = std::getenv(worker_count_setting)) {
    count = parse_worker_setting(setting);
  }
  if (!count) {
    count = available_processors();
  }
  return std::clamp<std::size_t>(*count, 1, max_worker_count);
}

}  // namespace tamso_sha256
