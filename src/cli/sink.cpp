#include "sink.h"

namespace tamso_sha256 {

WriteOutcome write_all(Sink& sink, std::string_view text, std::string_view zero_write_text) {
  WriteOutcome outcome;
  while (outcome.written < text.size()) {
    const auto written = sink.write_some(text.substr(outcome.written));
    if (std::holds_alternative<Interrupted>(written)) {
      continue;
    }
    if (const auto* error = std::get_if<IoError>(&written)) {
      outcome.failure = *error;
      break;
    }
    const std::size_t count = std::get<std::size_t>(written);
    if (count == 0) {
      outcome.failure = IoError::from_text(zero_write_text);
      break;
    }
    outcome.written += count;
  }
  return outcome;
}

}  // namespace tamso_sha256
