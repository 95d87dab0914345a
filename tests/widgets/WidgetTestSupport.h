#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

// Widget tests run on a bound main run loop with a virtual clock, as a
// 320x480 phone at scale 1.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& loop = fnd::RunLoop::main();
        loop.reset();
        loop.bindToCurrentThread();
        loop.useVirtualClock(testsupport::fixedNow());
        ui::Application::shared().reset();
        ui::Device::current().reset();
        ui::Screen::main().reset();
    }
    void TearDown() override {
        ui::Application::shared().reset();
        ui::Device::current().reset();
        ui::Screen::main().reset();
        fnd::RunLoop::main().reset();
    }
    static void advance(double seconds) { fnd::RunLoop::main().advance(seconds); }
    static void runUntilIdle() { fnd::RunLoop::main().runUntilIdle(); }
};

// Colour channels within a tolerance (0..255 units).
inline ::testing::AssertionResult colorNear(const gfx::Color& actual, const gfx::Color& expected,
                                            double tol = 3) {
    // Compared premultiplied, as the pixels are stored.
    auto d = [&](double a, double b) { return std::fabs(a * actual.alpha - b * expected.alpha) * 255; };
    if (std::fabs(actual.alpha - expected.alpha) * 255 <= tol && d(actual.red, expected.red) <= tol &&
        d(actual.green, expected.green) <= tol && d(actual.blue, expected.blue) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.description() << ", expected " << expected.description();
}

// The picture folder kept for people to look at; written only on request.
inline bool writeRendersRequested() {
    const char* v = std::getenv("MORVAINES_WRITE_RENDERS");
    return v && std::string(v) == "1";
}
inline std::filesystem::path rendersFolder() {
    return std::filesystem::path(MORVAINES_SOURCE_DIR) / "tests" / "widgets" / "renders";
}
