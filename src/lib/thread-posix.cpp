#include "thread.h"

#if defined(__APPLE__)
#include <pthread.h>
#else
#include <unistd.h>
#endif

namespace tamso_sha256 {

std::uint64_t current_thread_number() {
#if defined(__APPLE__)
  std::uint64_t number = 0;
  pthread_threadid_np(nullptr, &number);
  return number;
#else
  return static_cast<std::uint64_t>(gettid());
#endif
}

}  // namespace tamso_sha256
