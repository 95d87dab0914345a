#include "app/Program.h"
#include "platform/foundation/FileManager.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string_view>
#include <thread>
#include <xcb/xcb.h>

// The window program whose X server the test stops at a moment of the
// window's opening, held there until it has:
//
//     morvaines_display_loss_probe MOMENT HELD-FILE app <program options>
//
// MOMENT is "window" (as the window is made on the display the video
// started on), "icon" (as the window's icon goes to the server, through
// Xlib or SDL's call) or "show" (while SDL waits for the server to show the
// window: in XIfEvent, its requests sent, before the server's answer is
// read). At that moment the probe writes HELD-FILE and waits until the test
// has removed it (once the server is gone), then the opening goes on, on a
// connection whose server is gone. This executable defines those SDL and
// Xlib calls over the libraries', and the XCB call Xlib waits for events
// with over XCB's (exported for Xlib to find), and passes each on.

namespace {

std::string_view gMoment;
std::filesystem::path gHeldFile;
bool gShowing = false; // within SDL_ShowWindow, at the "show" moment

void holdWhileTheServerStops() {
    fnd::ignoreResult(fnd::FileManager::atomicWrite(gHeldFile, std::string_view("held")),
                      "the test waits for the file, and says when it does not come");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code ec;
    while (std::filesystem::exists(gHeldFile, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

template <typename Function> Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    if (gMoment == "window")
        holdWhileTheServerStops();
    return next<decltype(SDL_CreateWindow)>("SDL_CreateWindow")(title, x, y, w, h, flags);
}

extern "C" void SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon) {
    if (gMoment == "icon")
        holdWhileTheServerStops();
    next<decltype(SDL_SetWindowIcon)>("SDL_SetWindowIcon")(window, icon);
}

extern "C" int XChangeProperty(Display* display, Window window, Atom property, Atom type, int format,
                               int mode, const unsigned char* data, int count) {
    if (gMoment == "icon" && property == XInternAtom(display, "_NET_WM_ICON", True))
        holdWhileTheServerStops();
    return next<decltype(XChangeProperty)>("XChangeProperty")(display, window, property, type, format, mode,
                                                              data, count);
}

extern "C" void SDL_ShowWindow(SDL_Window* window) {
    gShowing = gMoment == "show";
    next<decltype(SDL_ShowWindow)>("SDL_ShowWindow")(window);
    gShowing = false;
}

extern "C" xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* connection) {
    if (gShowing) {
        gShowing = false;
        holdWhileTheServerStops();
    }
    return next<decltype(xcb_wait_for_event)>("xcb_wait_for_event")(connection);
}

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "window") != 0 && std::strcmp(argv[1], "icon") != 0 &&
                     std::strcmp(argv[1], "show") != 0)) {
        std::fprintf(stderr,
                     "usage: morvaines_display_loss_probe window|icon|show HELD-FILE app [options]\n");
        return 2;
    }
    gMoment = argv[1];
    gHeldFile = argv[2];
    return app::startProgram(argc - 2, argv + 2, app::runWindowProgram);
}
