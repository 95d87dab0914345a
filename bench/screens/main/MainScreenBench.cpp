// The main screen's costs: one step of a finger dragging the top screen
// aside, as the window draws it (the move, the layout and the whole phone
// screen at scale 2).

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/device/Screen.h"
#include "platform/ui/Window.h"
#include "screens/main/MainScreen.h"
#include "screens/main/MenuViewController.h"
#include "screens/main/SlidingViewController.h"
#include "tests/screens/main/FixedCountsBook.h"

#include <benchmark/benchmark.h>

namespace {

void resetUi() {
    ui::Application::shared().reset();
    fnd::RunLoop::main().reset();
    fnd::RunLoop::main().bindToCurrentThread();
}

void BM_PanStepPhoneScreen(benchmark::State& state) {
    resetUi();
    ui::Device::configurePhone(true, 2);
    auto container = morvaines::makeMainScreen(std::make_shared<mainscreentest::FixedCountsBook>());
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    morvaines::mainScreenDidOpen(*container);
    auto menu = morvaines::mainScreenMenu(*container);
    fnd::RunLoop::main().runUntil([&] { return menu->badgeCounts()[0] >= 0; }, 10);
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);

    gfx::CairoContext ctx(ui::Screen::main().bounds().size, 2);
    ui::drawScreen(ctx);
    // A finger down on the top screen, moved past the pan's threshold.
    ui::TouchSet touches(1);
    double time = 0, x = 160;
    auto send = [&](ui::TouchPhase phase) {
        touches[0].previousWindowLocation = touches[0].windowLocation;
        touches[0].windowLocation = ui::Point(x, 300);
        touches[0].timestamp = time += 1.0 / 60;
        window->sendTouches(phase, touches);
    };
    send(ui::TouchPhase::Began);
    x = 180;
    send(ui::TouchPhase::Moved);
    double step = 3;
    for (auto _ : state) {
        x += step;
        if (x > 420 || x < 180) {
            step = -step;
        }
        send(ui::TouchPhase::Moved);
        ui::drawScreen(ctx);
    }
    state.counters["top_x"] = container->topView()->frame().x();
    send(ui::TouchPhase::Ended);
    window.reset();
    container.reset();
    resetUi();
}
BENCHMARK(BM_PanStepPhoneScreen)->Unit(benchmark::kMillisecond);

} // namespace
