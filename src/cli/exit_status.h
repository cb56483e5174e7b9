#pragma once

namespace tamso_sha256 {

/// The program's exit statuses.
enum ExitStatus : int {
  exit_success = 0,           // every requested digest was printed
  exit_unreadable_input = 1,  // a file or standard input could not be read
  exit_usage = 2,             // the command line was unusable
  exit_abnormal_end = 101,    // the program could not go on (a Failure)
};

}  // namespace tamso_sha256
