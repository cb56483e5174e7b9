#pragma once

namespace tamso_sha256 {

/// Start-up, before anything touches a stream (startup-posix.cpp, startup-win32.cpp). On Linux
/// and macOS: standard input, output and error that are closed are opened on /dev/null, so their
/// numbers are never handed to a file, and SIGPIPE is ignored, so a reader that has gone shows as
/// a failed write instead of a kill. Aborts at once if /dev/null cannot be opened.
void prepare_process();

}  // namespace tamso_sha256
