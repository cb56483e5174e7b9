#include "windows_support.h"

#include <algorithm>

#include "processor_count.h"

namespace tamso_sha256 {

// The processors of the process's own group, as the system reports them. The affinity mask is
// not consulted; there are no control-group files to read, so `root` goes unused.
std::size_t available_processors(const std::string& /*root*/) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<std::size_t>(info.dwNumberOfProcessors, 1);
}

}  // namespace tamso_sha256
