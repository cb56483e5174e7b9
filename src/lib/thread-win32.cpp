#include "windows_support.h"

#include "thread.h"

namespace tamso_sha256 {

std::uint64_t current_thread_number() {
  return GetCurrentThreadId();
}

}  // namespace tamso_sha256
