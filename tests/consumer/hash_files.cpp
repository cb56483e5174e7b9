// Prints the SHA-256 digest of each file named on the command line, hashed in parallel on every
// core, in the order given: "digest  name" lines on standard output, as tamso-sha256 prints them,
// and "name: error" on standard error for a file that cannot be read. Exits 1 if any could not.
#include <cstdio>
#include <string_view>
#include <variant>
#include <vector>

#include "tamso_sha256.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> paths(argv + 1, argv + argc);
  int status = 0;
  try {
    const std::vector<tamso_sha256::DigestOutcome> outcomes =
        tamso_sha256::sha256_files_parallel(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string_view path = paths[i];
      if (const auto* digest = std::get_if<tamso_sha256::DigestText>(&outcomes[i])) {
        std::printf("%.64s  %.*s\n", digest->characters.data(), static_cast<int>(path.size()),
                    path.data());
      } else {
        const auto text = tamso_sha256::display_text(std::get<tamso_sha256::IoError>(outcomes[i]));
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(path.size()), path.data(),
                     text.c_str());
        status = 1;
      }
    }
  } catch (const tamso_sha256::Failure& failure) {
    // The pool itself failed (a worker thread that could not be started, say).
    std::fprintf(stderr, "hash_files: %s (on %s)\n", failure.what(), failure.thread_name().c_str());
    return 2;
  }
  return status;
}
