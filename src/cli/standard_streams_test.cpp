#include "standard_streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "lib/windows_support.h"
#else
#include <unistd.h>
#endif

namespace tamso_sha256 {
namespace {

// What the C library holds for standard output goes out first, to where it was meant to.
void send_stdout_to_stderr() {
  std::fflush(stdout);
#ifdef _WIN32
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
#else
  dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
}

// An exit handler registered before the streams are first used runs after the destructors of
// every static object made since; what it writes, and the flush at the end, must still arrive. A
// sink destroyed by then shows where its destructor leaves a mark: g++'s UndefinedBehaviorSanitizer
// clears the virtual table pointer and reports the call, and unoptimised g++ puts back the base
// class's table, whose pure virtual function ends the process. The death test's process starts
// afresh (the threadsafe style runs this program again), so the streams are first used there,
// after the handler is registered. Standard output goes to standard error there, the one stream a
// death test sees.
TEST(StandardStreamsTest, WritesAfterStaticDestructionArrive) {
  if (std::getenv("TAMSO_SHA256_TESTS_UNDER_EMULATOR") != nullptr) {
    GTEST_SKIP() << "the death test runs this program again, which the user-mode emulator cannot";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        send_stdout_to_stderr();
        std::atexit([] {
          write_stderr("error after\n");
          write_stdout("output after, flushed at the end");
          flush_stdout_at_exit();
        });
        write_stderr("error before\n");
        write_stdout("output before\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::Eq("error before\noutput before\nerror after\noutput after, flushed at the end"));
}

}  // namespace
}  // namespace tamso_sha256
