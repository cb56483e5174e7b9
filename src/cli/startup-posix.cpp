#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#if defined(__linux__)
#include <poll.h>
#endif

#include "startup.h"

namespace tamso_sha256 {

namespace {

// Which of descriptors 0, 1 and 2 are closed.
void find_closed_descriptors(bool closed[3]) {
#if defined(__linux__)
  // One call for all three: an unused descriptor comes back as POLLNVAL.
  pollfd descriptors[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  int result;
  do {
    result = ::poll(descriptors, 3, 0);
  } while (result < 0 && errno == EINTR);
  if (result >= 0) {
    for (int i = 0; i < 3; ++i) {
      closed[i] = (descriptors[i].revents & POLLNVAL) != 0;
    }
    return;
  }
  // poll refuses more descriptors than the process may open (EINVAL under an RLIMIT_NOFILE
  // below 3): ask each one instead.
#endif
  for (int i = 0; i < 3; ++i) {
    closed[i] = ::fcntl(i, F_GETFD) == -1 && errno == EBADF;
  }
}

}  // namespace

void prepare_process() {
  bool closed[3];
  find_closed_descriptors(closed);
  int null_descriptor = -1;
  for (int i = 0; i < 3; ++i) {
    if (!closed[i]) {
      continue;
    }
    if (null_descriptor < 0) {
      // The lowest free number is the first closed one, so the open lands right on it.
      null_descriptor = ::open("/dev/null", O_RDWR);
      if (null_descriptor < 0) {
        std::abort();
      }
      if (null_descriptor != i && ::dup2(null_descriptor, i) < 0) {
        std::abort();
      }
    } else if (::dup2(null_descriptor, i) < 0) {
      std::abort();
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tamso_sha256
