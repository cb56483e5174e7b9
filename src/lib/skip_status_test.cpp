// The unit tests' exit status for a run in which every test that ran skipped itself: 77, the skip
// status that ctest is told of, where GoogleTest alone would end with 0. ctest runs each case as a
// program of its own, and a case that skipped and then failed on its way out (a sanitizer's report
// at exit ends the program with the sanitizer's own status) is a failure, as ctest would not see
// if it took GoogleTest's skip line for a skip.

#include <gtest/gtest.h>

#include <cstdlib>

namespace tamso_sha256 {
namespace {

constexpr int kSkipStatus = 77;

class SkipStatus : public ::testing::EmptyTestEventListener {
  // After the printers have written their summaries (they write them at the iteration's end).
  void OnTestProgramEnd(const ::testing::UnitTest& unit_test) override {
    if (unit_test.Passed() && unit_test.skipped_test_count() > 0 &&
        unit_test.successful_test_count() == 0 && unit_test.failed_test_count() == 0) {
      std::exit(kSkipStatus);
    }
  }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipStatus);
  return true;
}();

}  // namespace
}  // namespace tamso_sha256
