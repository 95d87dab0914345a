// The desktop window's costs: a full frame of a phone screen at scale 2, an
// idle window's share of a core, and the frames of a drag through a long table
// at scale 1 and 2 beside the floor of a frame: a bare window of the same size
// repainted whole with nothing drawn in it. The last three open a real window
// on an X server of their own (Xvfb).

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Display.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tools/uidemo/DemoScreen.h"

#include <SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <sys/resource.h>

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void resetUi() {
    ui::ApplicationTestApi::reset();
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    fnd::RunLoop::main().bindToCurrentThread();
}

// Drawing the whole demo screen (navigation bar, field, a screen of table
// rows, button) as the window does for every frame: layout, then every view.
void BM_FullRedrawPhoneScreenAtScale2(benchmark::State& state) {
    resetUi();
    dev::Device::configurePhone(true, 2);
    auto screen = uidemo::DemoScreen::make();
    gfx::CairoContext ctx(dev::Screen::main().bounds().size, 2);
    for (auto _ : state) {
        screen->window()->setNeedsLayout();
        ui::drawScreen(ctx);
    }
    screen.reset();
    resetUi();
}
BENCHMARK(BM_FullRedrawPhoneScreenAtScale2)->Unit(benchmark::kMillisecond);

struct WindowFixture {
    testsupport::VirtualDisplay server;
    std::unique_ptr<ui::Display> display;
    std::shared_ptr<uidemo::DemoScreen> screen;
    bool ok = false;

    explicit WindowFixture(benchmark::State& state, double scale = 2) {
        resetUi();
        if (!server.started()) {
            state.SkipWithError(server.error().c_str());
            return;
        }
        ui::DisplayOptions options;
        options.scale = scale;
        auto opened = ui::Display::open(options);
        if (!opened) {
            state.SkipWithError(opened.error().localizedDescription().c_str());
            return;
        }
        display = std::move(*opened);
        screen = uidemo::DemoScreen::make(1000);
        fnd::RunLoop::main().runUntil([&] { return display->frameCount() > 0; }, 10);
        fnd::RunLoop::main().runUntil([] { return false; }, 0.5);
        ok = true;
    }
    ~WindowFixture() {
        screen.reset();
        ui::ApplicationTestApi::reset();
        display.reset();
        resetUi();
    }
};

// The window shown and nothing happening for 10 seconds: the share of one core used.
void BM_IdleWindowCpuShare(benchmark::State& state) {
    WindowFixture fixture(state);
    if (!fixture.ok) {
        return;
    }
    double share = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        fnd::RunLoop::main().runUntil([] { return false; }, 10);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (cpuSeconds() - before) / wall;
    }
    state.counters["cpu_percent"] = share * 100;
    state.counters["frames"] = double(fixture.display->frameCount());
}
BENCHMARK(BM_IdleWindowCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

// A finger dragging the 1,000-row table down its rows, 4 points a frame, at
// the scale of the argument: the time of each frame from the move to the
// picture on the window.
void BM_DragLongTableFrames(benchmark::State& state) {
    WindowFixture fixture(state, static_cast<double>(state.range(0)));
    if (!fixture.ok) {
        return;
    }
    auto window = fixture.screen->window();
    auto table = fixture.screen->table();
    const ui::Point start = table->convertPointToView(table->bounds().center(), window.get());
    // Wall time per frame, and the thread's own CPU time per frame (what the
    // frame costs when the machine is not shared with other work).
    double worst = 0, total = 0, worstCpu = 0, totalCpu = 0;
    int frames = 0;
    for (auto _ : state) {
        ui::TouchSet touch(1);
        touch[0].windowLocation = touch[0].previousWindowLocation = start;
        touch[0].timestamp = fnd::RunLoop::main().time();
        window->sendTouches(ui::TouchPhase::Began, touch);
        for (int step = 1; step <= 200; ++step) {
            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = threadCpuMs();
            touch[0].previousWindowLocation = touch[0].windowLocation;
            touch[0].windowLocation = ui::Point(start.x, start.y - 4 * step);
            touch[0].timestamp = fnd::RunLoop::main().time();
            window->sendTouches(ui::TouchPhase::Moved, touch);
            fixture.display->displayIfNeeded();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, ms);
            const double cpu = threadCpuMs() - cpu0;
            worstCpu = std::max(worstCpu, cpu);
            totalCpu += cpu;
            total += ms;
            ++frames;
        }
        window->sendTouches(ui::TouchPhase::Ended, touch);
        fnd::RunLoop::main().runUntil([&] { return !table->isDecelerating(); }, 10);
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    state.counters["mean_frame_ms"] = total / std::max(1, frames);
    state.counters["mean_frame_cpu_ms"] = totalCpu / std::max(1, frames);
    state.counters["offset"] = table->contentOffset().y;
}
BENCHMARK(BM_DragLongTableFrames)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor of a frame: a bare SDL2 window of the drag's size (a tall phone
// at the scale of the argument) whose every pixel is painted anew and shown,
// 200 frames, as the window shows a frame: Cairo straight into the window's
// buffer, then the buffer sent to the X server.
void BM_BareFullRepaintFrames(benchmark::State& state) {
    resetUi();
    testsupport::VirtualDisplay server;
    if (!server.started()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const int scale = static_cast<int>(state.range(0));
    SDL_Window* window = SDL_CreateWindow("Bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                          568 * scale, SDL_WINDOW_SHOWN);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || (surface->format->format != SDL_PIXELFORMAT_RGB888 &&
                     surface->format->format != SDL_PIXELFORMAT_ARGB8888)) {
        state.SkipWithError("no window buffer to paint in");
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    double totalCpu = 0;
    int frames = 0;
    for (auto _ : state) {
        for (int step = 1; step <= 200; ++step) {
            const double cpu0 = threadCpuMs();
            SDL_LockSurface(surface);
            {
                gfx::CairoContext ctx(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h,
                                      surface->pitch, scale);
                ctx.setFillColor(gfx::Color(step % 2 ? 1.0 : 0.9, 1.0, 1.0, 1.0));
                ctx.fillRect(gfx::Rect(0, 0, 320, 568));
            }
            SDL_UnlockSurface(surface);
            SDL_UpdateWindowSurface(window);
            totalCpu += threadCpuMs() - cpu0;
            ++frames;
        }
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.counters["mean_frame_cpu_ms"] = totalCpu / std::max(1, frames);
}
BENCHMARK(BM_BareFullRepaintFrames)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
