#include <unistd.h>

#include "processor_count.h"

namespace tamso_sha256 {

std::size_t available_processors(const std::string& /*root*/) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace tamso_sha256
