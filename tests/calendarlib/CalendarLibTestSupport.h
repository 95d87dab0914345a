#pragma once

#include "platform/device/Screen.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

// Every calendar library test runs in the fixed environment (now 2026-03-15
// 12:00 UTC, Europe/Prague, en_US) on a bound main run loop with a virtual
// clock, on a 320x480 phone at scale 1 with no windows left over.
class CalendarLibTest : public ::testing::Test {
protected:
    void SetUp() override { useZone("Europe/Prague"); }
    void TearDown() override {
        ui::ApplicationTestApi::reset();
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        dev::Screen::main() = dev::Screen();
    }

    // Restarts the environment in another zone (the clock stays at the fixed now).
    static void useZone(const std::string& zone) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.timeZone = zone;
        fnd::setEnvironment(env);
        auto& loop = fnd::RunLoop::main();
        fnd::RunLoopTestApi::reset(loop);
        loop.bindToCurrentThread();
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow(), loop);
        ui::ApplicationTestApi::reset();
        ui::AnimationsTestApi::clearLog();
        dev::Screen::main() = dev::Screen();
    }

    // A wall time in the environment's zone.
    static fnd::Date day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
        fnd::Calendar calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::current());
        return calendar.date(y, m, d, h, mi, s);
    }

    static void advance(double seconds) { fnd::RunLoopTestApi::advance(seconds); }

    // Runs the main loop until `done` holds (true) or `seconds` of real time
    // passed (false). It looks again every few milliseconds, so `done` may
    // read what other threads change without posting to the loop.
    static bool waitFor(const std::function<bool()>& done, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            fnd::RunLoop::main().runUntil(done, 0.005);
        }
        return true;
    }
    // Lets the loop and the queues it hears from run for a while.
    static void pump(double seconds) {
        waitFor([] { return false; }, seconds);
    }

    // A finger down and up at a point of the window (window coordinates).
    static void tapAt(ui::Window& window, gfx::Point p, int tapCount = 1) {
        ui::TouchSet touches(1);
        touches[0].windowLocation = p;
        touches[0].previousWindowLocation = p;
        touches[0].tapCount = tapCount;
        window.sendTouches(ui::TouchPhase::Began, touches);
        window.sendTouches(ui::TouchPhase::Ended, touches);
    }

    // A shown window of the screen's size holding the view.
    static std::shared_ptr<ui::Window> showInWindow(const std::shared_ptr<ui::View>& view) {
        auto window = std::make_shared<ui::Window>();
        window->addSubview(view);
        window->makeKeyAndVisible();
        window->layoutTree();
        return window;
    }

    // Writes a render for people to look at when MORVAINES_WRITE_RENDERS=1.
    static void keepRender(ui::View& view, const std::string& name, double scale = 0) {
        const char* write = std::getenv("MORVAINES_WRITE_RENDERS");
        if (!write || std::string(write) != "1") {
            return;
        }
        std::filesystem::create_directories(CALENDARLIB_RENDER_DIR);
        auto written = ui::writePNG(view, std::filesystem::path(CALENDARLIB_RENDER_DIR) / name, scale);
        ASSERT_TRUE(written) << written.error().localizedDescription();
    }
};
