#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>

// Every calendar library test runs in the fixed environment (now 2026-03-15
// 12:00 UTC, Europe/Prague, en_US) on a bound main run loop with a virtual
// clock, on a 320x480 phone at scale 1 with no windows left over.
class CalendarLibTest : public ::testing::Test {
protected:
    void SetUp() override { useZone("Europe/Prague"); }
    void TearDown() override {
        ui::Application::shared().reset();
        fnd::RunLoop::main().reset();
        ui::Screen::main().reset();
    }

    // Restarts the environment in another zone (the clock stays at the fixed now).
    static void useZone(const std::string& zone) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.timeZone = zone;
        fnd::setEnvironment(env);
        auto& loop = fnd::RunLoop::main();
        loop.reset();
        loop.bindToCurrentThread();
        loop.useVirtualClock(testsupport::fixedNow());
        ui::Application::shared().reset();
        ui::Screen::main().reset();
    }

    // A wall time in the environment's zone.
    static fnd::Date day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
        fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::current());
        return calendar.date(y, m, d, h, mi, s);
    }

    static void advance(double seconds) { fnd::RunLoop::main().advance(seconds); }
};
