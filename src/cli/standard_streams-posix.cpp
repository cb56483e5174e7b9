#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#if defined(__linux__)
#include <poll.h>
#endif

#include "standard_streams.h"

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

namespace {

class DescriptorSink final : public Sink {
 public:
  explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}

  WriteResult write_some(std::string_view text) override {
    const ssize_t count = ::write(descriptor_, text.data(), text.size());
    if (count >= 0) {
      return static_cast<std::size_t>(count);
    }
    if (errno == EBADF) {
      return text.size();  // nowhere to write to: the text is dropped, as if written
    }
    if (errno == EINTR) {
      return Interrupted{};
    }
    return IoError::from_system(errno);
  }

 private:
  int descriptor_;
};

}  // namespace

// Made once and never destroyed, like standard output's writer: that writes through its sink to
// the very end, after the static destructors have run (the flush at exit, a report from an exit
// handler).
Sink& standard_output_sink() {
  static DescriptorSink* const sink = new DescriptorSink(STDOUT_FILENO);
  return *sink;
}

Sink& standard_error_sink() {
  static DescriptorSink* const sink = new DescriptorSink(STDERR_FILENO);
  return *sink;
}

}  // namespace tamso_sha256
