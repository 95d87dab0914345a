#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Every test starts from the same fixed clock, zone and locale.
class FixedEnvironmentListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    fnd::setEnvironment(testsupport::fixedEnvironment());
    testing::UnitTest::GetInstance()->listeners().Append(new FixedEnvironmentListener);
    return RUN_ALL_TESTS();
}
