#pragma once

#include <span>
#include <string>

#include "exit_status.h"
#include "tamso_sha256.h"

namespace tamso_sha256 {

/// Writes the report of an abnormal end to standard error: an empty line, the thread and source
/// position where the failure arose, the message line, and how to ask for a backtrace. A failure
/// to write it is ignored; the status 101 still tells.
void report_abnormal_end(const Failure& failure) noexcept;

/// A program's run on its arguments (the program name first), giving its exit status.
using ProgramRun = ExitStatus (*)(std::span<const std::string> arguments);

/// The whole of a program between start-up and exit: reads the command line (an argument that is
/// not valid text is an abnormal end), runs `run` on it, reports an abnormal end (a Failure, any
/// other exception, or std::terminate) with status 101, flushes standard output, and gives the
/// exit status.
int guarded_main(int argc, char** argv, ProgramRun run);

}  // namespace tamso_sha256
