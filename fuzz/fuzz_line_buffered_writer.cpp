// Standard output's line buffer against a model of its rules, through a sink that takes random
// short writes, is interrupted at random, and now and then takes nothing at all.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line_buffered_writer.h"

namespace {

class RandomSink final : public tamso_sha256::Sink {
 public:
  RandomSink(const std::uint8_t*& choices, const std::uint8_t* end)
      : choices_(choices), end_(end) {}

  tamso_sha256::WriteResult write_some(std::string_view text) override {
    const std::uint8_t choice = choices_ < end_ ? *choices_++ : 255;
    if (choice == 0) {
      return std::size_t{0};
    }
    if (choice == 1) {
      return tamso_sha256::Interrupted{};
    }
    // Mostly everything, sometimes a part.
    const std::size_t count =
        choice >= 128 ? text.size() : std::min<std::size_t>(choice, text.size());
    received.append(text.substr(0, count));
    return count;
  }

  std::string received;

 private:
  const std::uint8_t*& choices_;
  const std::uint8_t* end_;
};

}  // namespace

// The input: a byte of sink choices count, the choices, then texts separated by 0xff bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso_sha256;
  if (size < 1) {
    return 0;
  }
  const std::size_t choice_count = std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* choices = data + 1;
  const std::uint8_t* const choices_end = choices + choice_count;
  std::string_view rest(reinterpret_cast<const char*>(choices_end), size - 1 - choice_count);

  RandomSink sink(choices, choices_end);
  LineBufferedWriter writer(sink);
  std::string written;  // everything handed to the writer so far
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\xff'), rest.size());
    const std::string_view text = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));

    const auto failure = writer.write(text);
    if (failure) {
      // Only a write that took nothing fails here, with one of the two fixed texts.
      if (failure->has_system_code()) {
        std::abort();
      }
      if (failure->fixed_text() != buffered_write_zero_text &&
          failure->fixed_text() != direct_write_zero_text) {
        std::abort();
      }
      return 0;
    }
    written.append(text);
    // Nothing is lost, reordered or doubled: what went out and what waits make up all of it.
    if (sink.received + std::string(writer.buffered()) != written) {
      std::abort();
    }
    // The buffer never holds a newline, nor more than it has room for.
    if (writer.buffered().find('\n') != std::string_view::npos) {
      std::abort();
    }
    if (writer.buffered().size() > LineBufferedWriter::capacity) {
      std::abort();
    }
  }
  return 0;
}
