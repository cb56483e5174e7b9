// The reader of digest-list lines against a second, deliberately plain model of the same rules,
// written the way a C program reads the line: a NUL-terminated copy scanned with a pointer and
// unescaped in place. The two must agree on every line of every list, with the form that the
// first line decides carried from line to line. A name read back from the line that writes it
// escaped must be the same name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digest_list.h"

namespace {

bool white(char c) {
  return c == ' ' || c == '\t';
}

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Undoes \\, \n and \r in the `length` bytes at `s`, in place, ending the result with a NUL;
// false for any other escape, a lone backslash at the end, or a NUL.
bool unescape(char* s, std::size_t length) {
  char* out = s;
  for (std::size_t i = 0; i < length; ++i) {
    if (s[i] == '\0') {
      return false;
    }
    if (s[i] != '\\') {
      *out++ = s[i];
      continue;
    }
    if (++i == length) {
      return false;
    }
    if (s[i] == 'n') {
      *out++ = '\n';
    } else if (s[i] == 'r') {
      *out++ = '\r';
    } else if (s[i] == '\\') {
      *out++ = '\\';
    } else {
      return false;
    }
  }
  *out = '\0';
  return true;
}

bool digits(const char* s, std::size_t length) {
  if (length != 64) {
    return false;
  }
  for (std::size_t i = 0; i < 64; ++i) {
    if (!hex(s[i])) {
      return false;
    }
  }
  return true;
}

struct Model {
  int reversed = -1;  // -1 undecided, 0 two columns, 1 one space

  // kind: 0 ignored, 1 improper, 2 file
  int read(std::string_view text, std::string& name, std::string& digest) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* line = buffer.data();
    std::size_t length = text.size();
    if (length > 0 && line[0] == '#') {
      return 0;
    }
    if (length > 0 && line[length - 1] == '\n') {
      --length;
    }
    if (length > 0 && line[length - 1] == '\r') {
      --length;
    }
    if (length == 0) {
      return 0;
    }
    line[length] = '\0';
    return split(line, length, name, digest) ? 2 : 1;
  }

  bool split(char* s, std::size_t length, std::string& name, std::string& digest) {
    std::size_t i = 0;
    while (white(s[i])) {
      ++i;
    }
    bool escaped = false;
    if (s[i] == '\\') {
      ++i;
      escaped = true;
    }
    if (std::strncmp(s + i, "SHA256", 6) == 0) {
      i += 6;
      if (s[i] == ' ') {
        ++i;
      }
      if (s[i] != '(') {
        return false;
      }
      ++i;
      char* rest = s + i;
      const std::size_t rest_length = length - i;
      if (rest_length == 0) {
        return false;
      }
      std::size_t j = rest_length - 1;
      while (j > 0 && rest[j] != ')') {
        --j;
      }
      if (rest[j] != ')') {
        return false;
      }
      if (escaped && !unescape(rest, j)) {
        return false;
      }
      rest[j++] = '\0';
      name = rest;
      while (white(rest[j])) {
        ++j;
      }
      if (rest[j] != '=') {
        return false;
      }
      ++j;
      while (white(rest[j])) {
        ++j;
      }
      digest.assign(rest + j, rest_length - j);
      return digits(rest + j, rest_length - j);
    }
    if (length - i < 66 + (s[i] == '\\' ? 1u : 0u)) {
      return false;
    }
    const std::size_t start = i;
    while (s[i] != '\0' && !white(s[i])) {
      ++i;
    }
    if (!white(s[i])) {
      return false;
    }
    digest.assign(s + start, i - start);
    s[i++] = '\0';
    if (!digits(s + start, digest.size())) {
      return false;
    }
    if (length - i == 1 || (s[i] != ' ' && s[i] != '*')) {
      if (reversed == 0) {
        return false;
      }
      reversed = 1;
    } else if (reversed != 1) {
      reversed = 0;
      ++i;
    }
    if (escaped && !unescape(s + i, length - i)) {
      return false;
    }
    name = s + i;
    return true;
  }
};

std::string escaped_in_list(std::string_view name) {
  std::string escaped;
  for (const char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A digest stands in for each 0xff byte, so that the fuzzer meets proper lines often.
  static constexpr std::string_view digest =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xff) {
      text += digest;
    } else {
      text.push_back(static_cast<char>(data[i]));
    }
  }
  tamso_sha256::ListLineReader reader;
  Model model;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line = std::string_view(text).substr(start, next - start);
    start = next;

    const tamso_sha256::ListLine read = reader.read(line);
    std::string model_name, model_digest;
    const int kind = model.read(line, model_name, model_digest);
    if (static_cast<int>(read.kind) != kind) {
      std::abort();
    }
    if (read.kind != tamso_sha256::ListLine::Kind::file) {
      continue;
    }
    if (read.listed_file.name != model_name || read.listed_file.digest != model_digest) {
      std::abort();
    }
    // The tagged form, escaped, gives the name back whatever the form of the lines before.
    tamso_sha256::ListLineReader fresh;
    const std::string written = "\\SHA256 (" + escaped_in_list(read.listed_file.name) +
                                ") = " + std::string(read.listed_file.digest) + "\n";
    const tamso_sha256::ListLine again = fresh.read(written);
    if (again.kind != tamso_sha256::ListLine::Kind::file ||
        again.listed_file.name != read.listed_file.name) {
      std::abort();
    }
  }
  return 0;
}
