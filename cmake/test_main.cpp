// The main of every test program: gmock's own, except that a run whose selected tests were all
// skipped exits with kAllSkipped, which ctest reports as "Skipped" (each ctest entry runs a whole
// suite, so gtest's "[  SKIPPED ]" lines alone cannot tell an all-skipped suite from a suite in
// which one case of several was skipped).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
// The SKIP_RETURN_CODE of the ctest entries (cmake/register_test_suites.cmake).
constexpr int kAllSkipped = 77;
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 &&
        unit.skipped_test_count() == unit.test_to_run_count()) {
        return kAllSkipped;
    }
    return result;
}
