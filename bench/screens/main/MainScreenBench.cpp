// The main screen over 10,000 events: one step of a finger dragging the top
// screen (the list of all events) aside over the menu, as the window draws
// it (the move, the layout and the whole phone screen at scale 2).

#include "ScreenBenchSupport.h"
#include "bench/model/BenchSupport.h"
#include "model/ZoveVize.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "screens/main/MainScreen.h"
#include "screens/main/MenuViewController.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/ZoveVizeMenuBook.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

// The book of a used home holding the 10,000 events, and the main screen
// over it in a window, the list of all events on top, its badges counted.
struct MainScreenHome {
    ScratchFolder home{"main_screen_bench"};
    std::shared_ptr<SlidingViewController> container;
    std::shared_ptr<ui::Window> window;

    MainScreenHome() {
        openBookWithBenchEvents(home.path());
        fnd::UserDefaults::standard().set(kLastScreenSelectedKey, fnd::Value(0));
        container = makeMainScreen(std::make_shared<ZoveVizeMenuBook>());
        window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        mainScreenDidOpen(*container);
        auto menu = mainScreenMenu(*container);
        if (!fnd::RunLoop::main().runUntil([&] { return menu->badgeCounts()[0] >= 0; }, 120))
            throw std::runtime_error("the menu's badges were not counted");
        drainBook();
        window->layoutTree();
    }

    ~MainScreenHome() {
        window->setHidden(true);
        container.reset();
        window.reset();
        fnd::UserDefaults::standard().removeObject(kLastScreenSelectedKey);
        ZoveVizeTestApi::resetSharedBook();
    }
};

void BM_PanStepPhoneScreen10k(benchmark::State& state) {
    MainScreenHome& home = sharedFixture<MainScreenHome>();
    gfx::CairoContext surface(dev::Screen::main().bounds().size, dev::Screen::main().scale());
    ui::drawScreen(surface);
    // A finger down on the top screen, moved past the pan's threshold.
    ui::TouchSet touches(1);
    double time = 0, x = 160;
    auto send = [&](ui::TouchPhase phase) {
        touches[0].previousWindowLocation = touches[0].windowLocation;
        touches[0].windowLocation = ui::Point(x, 300);
        touches[0].timestamp = time += 1.0 / 60;
        home.window->sendTouches(phase, touches);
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
        surface.saveGState();
        ui::drawScreen(surface);
        surface.restoreGState();
    }
    state.counters["top_x"] = home.container->topView()->frame().x();
    state.counters["events"] = kBenchRows;
    // Let go where the finger is and let the top screen settle.
    send(ui::TouchPhase::Ended);
    fnd::RunLoop::main().runUntil([] { return false; }, 0.5);
}
BENCHMARK(BM_PanStepPhoneScreen10k)->Unit(benchmark::kMillisecond);

} // namespace
