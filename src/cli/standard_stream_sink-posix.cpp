#include <unistd.h>

#include <cerrno>

#include "standard_stream_sink.h"

namespace tamso_sha256 {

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
