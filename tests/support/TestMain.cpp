#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Every test starts from the same fixed clock, zone and locale, on a clean
// main run loop bound to the test thread.
class FixedEnvironmentListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        // No queued task, timer or virtual clock carries over from the last test.
        fnd::RunLoop::main().reset();
        fnd::RunLoop::main().bindToCurrentThread();
        fnd::setEnvironment(testsupport::fixedEnvironment());
    }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    fnd::setEnvironment(testsupport::fixedEnvironment());
    testing::UnitTest::GetInstance()->listeners().Append(new FixedEnvironmentListener);
    return RUN_ALL_TESTS();
}
