#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// Every UI test runs on a bound main run loop with a virtual clock, on a
// 320x480 phone at scale 1, with no windows left from other tests.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& loop = fnd::RunLoop::main();
        loop.reset();
        loop.bindToCurrentThread();
        loop.useVirtualClock(testsupport::fixedNow());
        ui::Application::shared().reset();
    }
    void TearDown() override {
        ui::Application::shared().reset();
        fnd::RunLoop::main().reset();
    }
    static void advance(double seconds) { fnd::RunLoop::main().advance(seconds); }
    static void runUntilIdle() { fnd::RunLoop::main().runUntilIdle(); }
};
