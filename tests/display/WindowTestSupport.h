#pragma once

// Tests of a desktop window driven as a person would: an X server of the
// suite's own (Xvfb), real input through the X server (xdotool, which uses
// the XTest extension), and the window's pixels read back from the server.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Display.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XTools.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace displaytest {

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server() = new testsupport::VirtualDisplay(); }
    static void TearDownTestSuite() {
        delete server();
        server() = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server()->started()) << server()->error();
        ui::ApplicationTestApi::reset();
    }
    void TearDown() override {
        ui::ApplicationTestApi::reset();
        display.reset();
    }

    // Opens the window (the caret does not blink: pictures must not depend on the moment).
    void openDisplay(ui::DisplayOptions options) {
        options.caretBlinks = false;
        auto opened = ui::Display::open(options);
        ASSERT_TRUE(opened) << opened.error().localizedDescription();
        display = std::move(*opened);
    }

    static bool waitFor(std::function<bool()> done) {
        return fnd::RunLoop::main().runUntil(std::move(done), 10);
    }
    // Lets whatever the input caused settle and be drawn: animations end, then a little more.
    static void settle() {
        auto& loop = fnd::RunLoop::main();
        loop.runUntil([&] { return loop.time() >= ui::Animations::runningUntil(); }, 10);
        loop.runUntil([] { return false; }, 0.1);
    }

    // xdotool's arguments that move the pointer to a point of a view.
    std::vector<std::string> at(const ui::View& view, ui::Point local) const {
        const ui::Point p = view.transformToRootParent().apply(local);
        const double scale = display->options().scale;
        return {"mousemove", "--window", std::to_string(display->nativeWindowId()),
                std::to_string(std::lround(p.x * scale)), std::to_string(std::lround(p.y * scale))};
    }
    static std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static void xdotool(const std::vector<std::string>& args) {
        ASSERT_EQ(testsupport::runProgram("xdotool", args), 0) << "xdotool failed";
    }
    void click(const ui::View& view) { xdotool(then(at(view, view.bounds().center()), {"click", "1"})); }

    // The window's pixels on the X server against the headless render of the same state.
    void expectScreenshotMatchesRender() {
        display->displayIfNeeded();
        auto shown = testsupport::grabWindow(display->nativeWindowId());
        ASSERT_TRUE(shown);
        // MORVAINES_SCREENSHOTS=<folder> keeps the pictures for a person to look at.
        if (const char* dir = std::getenv("MORVAINES_SCREENSHOTS")) {
            static int n = 0;
            (void)shown->writePNG(std::string(dir) + "/window-" + std::to_string(++n) + ".png");
        }
        auto rendered = ui::renderScreenAt(display->lastFrameTime());
        ASSERT_TRUE(rendered);
        EXPECT_EQ(shown->pixelWidth(), rendered->pixelWidth());
        EXPECT_EQ(shown->pixelHeight(), rendered->pixelHeight());
        // The same pixels: the X server keeps exactly what the window drew.
        EXPECT_EQ(testsupport::differingPixels(*shown, *rendered), 0u);
    }

    std::unique_ptr<ui::Display> display;

private:
    static testsupport::VirtualDisplay*& server() {
        static testsupport::VirtualDisplay* s = nullptr;
        return s;
    }
};

} // namespace displaytest
