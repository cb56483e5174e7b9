// UTF-8 validation and lossy decoding against a plain model that decodes code points by their
// bit patterns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "lib/utf16.h"
#include "lib/utf8.h"

namespace {

// Decodes one code point the long way, or nullopt if the sequence at `text` is ill-formed.
std::optional<std::size_t> model_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i]));
  };
  std::size_t length;
  std::uint32_t point;
  const std::uint32_t lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  if ((lead & 0xe0) == 0xc0) {
    length = 2;
    point = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    point = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return std::nullopt;
    }
    point = point << 6 | (byte(i) & 0x3f);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
    return std::nullopt;
  }
  return length;
}

bool model_is_valid(std::string_view text) {
  while (!text.empty()) {
    const auto length = model_sequence_length(text);
    if (!length) {
      return false;
    }
    text.remove_prefix(*length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = tamso_sha256::is_valid_utf8(text);
  if (valid != model_is_valid(text)) {
    std::abort();
  }

  const std::string decoded = tamso_sha256::decode_utf8_lossy(text);
  if (!tamso_sha256::is_valid_utf8(decoded)) {
    std::abort();
  }
  if (valid && decoded != text) {
    std::abort();
  }
  // Every well-formed character survives, in order: the longest valid prefix is kept as it is.
  std::size_t prefix = 0;
  while (prefix < text.size()) {
    const auto length = model_sequence_length(text.substr(prefix));
    if (!length) {
      break;
    }
    prefix += *length;
  }
  if (decoded.compare(0, prefix, text.substr(0, prefix)) != 0) {
    std::abort();
  }
  // At most one replacement character (three bytes) per input byte.
  if (decoded.size() > 3 * size) {
    std::abort();
  }
  // The conversion to UTF-16 replaces exactly what lossy decoding replaces.
  if (tamso_sha256::utf16_to_utf8(tamso_sha256::utf8_to_utf16(text)) != decoded) {
    std::abort();
  }
  return 0;
}
