#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "thread.h"

namespace tamso_sha256 {

std::uint64_t current_thread_number() {
  return GetCurrentThreadId();
}

}  // namespace tamso_sha256
