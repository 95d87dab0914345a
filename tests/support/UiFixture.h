#pragma once

// The fixture of the tests that drive views (header only: the executables
// that include it link the UI library and its test support themselves).

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <gtest/gtest.h>

namespace testsupport {

// Every test runs on a bound main run loop with a virtual clock, on a
// 320x480 phone at scale 1, with no windows, alerts or keyboard left from
// other tests (the application's reset puts the screen and device back too).
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto& loop = fnd::RunLoop::main();
        fnd::RunLoopTestApi::reset(loop);
        loop.bindToCurrentThread();
        fnd::RunLoopTestApi::useVirtualClock(fixedNow(), loop);
        ui::ApplicationTestApi::reset();
        ui::AnimationsTestApi::clearLog();
    }
    void TearDown() override {
        ui::ApplicationTestApi::reset();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    }
    static void advance(double seconds) { fnd::RunLoopTestApi::advance(seconds); }
    static void runUntilIdle() { fnd::RunLoop::main().runUntilIdle(); }
};

} // namespace testsupport
