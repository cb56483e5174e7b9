#include "failure.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tamso_sha256 {
namespace {

Failure failure_raised_here() {
  try {
    raise_failure("out of luck");
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure("not raised");
}

// A failure names the thread it arose on: the process's main thread (which runs the tests), a
// thread the library named, or any other thread by its system number.
TEST(FailureTest, NamesTheThreadItAroseOn) {
  const Failure on_main = failure_raised_here();
  EXPECT_EQ(on_main.thread_name(), "main");

  std::string named;
  std::string unnamed;
  std::string expected_unnamed;
  std::thread([&] {
    set_current_thread_name("worker 7");
    named = failure_raised_here().thread_name();
  }).join();
  std::thread([&] {
    const Failure failure = failure_raised_here();
    unnamed = failure.thread_name();
    expected_unnamed = "thread " + std::to_string(failure.thread_number());
  }).join();
  EXPECT_EQ(named, "worker 7");
  EXPECT_EQ(unnamed, expected_unnamed);
  EXPECT_NE(unnamed, "main");
}

}  // namespace
}  // namespace tamso_sha256
