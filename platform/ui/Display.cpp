#include "platform/ui/Display.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CairoContext.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/HardwareKeyboard.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// SDL last: its window-system headers define macros (None, Status ...):
// fnd::Status is spelt fnd::Result<void> below them.
#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <poll.h>
#include <setjmp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace ui {

namespace {

// Points of content one notch of a mouse wheel moves.
constexpr double kWheelStep = 40;
constexpr double kCaretBlinkInterval = 0.5;
constexpr double kFrameInterval = 1.0 / 60;

bool gOpen = false;          // one display at a time
bool gVideoPrepared = false; // started by prepareVideo(), for the next open()

#if defined(SDL_VIDEO_DRIVER_X11)
// The X connections of SDL's video, watched for what X's library would
// otherwise end the process over: a connection's loss (its handler says so
// in words of its own and exits from inside whatever call met it), from
// before the video opens its first connection; and errors about the open
// window (printed, then exit), which another program destroying the window
// brings. Xlib's handlers are the process's, hence one watch: there is one
// display at a time.
struct XWatch {
    ::Display* connection = nullptr; // the open window's
    ::Window window = 0;
    std::atomic<bool> lost{false};       // a connection broke
    std::atomic<bool> windowGone{false}; // the window was destroyed
    bool watchingLoss = false;           // the loss handler is set
    XErrorHandler previousErrorHandler = nullptr;
    XIOErrorHandler previousIOErrorHandler = nullptr;
};
XWatch gX;

// A call into the display under way on this thread: where the handler of
// the connection's loss goes back to.
struct DisplayCall {
    sigjmp_buf back;
};
thread_local DisplayCall* tDisplayCall = nullptr;

// Xlib's handler of a broken connection. Xlib takes the loss for the end
// of the process: the handler is not to return, and one that does
// (through XSetIOErrorExitHandler) comes back into calls that wait for the
// server in a loop and go round it for good on the dead connection:
// XIfEvent waiting for the window to be shown (SDL's show and hide), a
// request larger than the output buffer (the icon), whose copy waits for
// the buffer to be sent. So this one does not return into Xlib: it goes
// back to where the program's call into the display began (callDisplay),
// past SDL's and Xlib's frames, and nothing is asked of the display again.
// Xlib's word on the loss is none of the program's: it says it in its
// own. A loss met outside the program's calls (another library's
// connection, on a thread of its own) is the previous handler's.
int leaveBrokenConnection(::Display* connection) {
    gX.lost = true;
    if (DisplayCall* call = tDisplayCall)
        siglongjmp(call->back, 1);
    return gX.previousIOErrorHandler ? gX.previousIOErrorHandler(connection) : 0;
}

// Runs `call(context)` unless a connection is lost; false when it was lost
// before or during the call. Apart from the template below, so that the
// caller's variables the call sets are in memory, not in registers that
// the way back restores.
[[gnu::noinline]] bool callDisplayFunction(void (*call)(void*), void* context) {
    if (gX.lost)
        return false;
    DisplayCall here;
    DisplayCall* const outer = tDisplayCall;
    if (sigsetjmp(here.back, 0) != 0) {
        tDisplayCall = outer;
        return false;
    }
    tDisplayCall = &here;
    call(context);
    tDisplayCall = outer;
    return true;
}

// Runs `call`, which asks something of the display (any call of SDL's
// video, any of Xlib), unless the connection is lost; false when it was
// lost before or during it (whatever the call was to set is then unset).
// While it is in SDL or Xlib, `call` holds nothing that needs taking apart:
// a loss leaves their frames as they stand.
template <typename Call> bool callDisplay(Call&& call) {
    using Type = std::remove_reference_t<Call>;
    return callDisplayFunction([](void* context) { (*static_cast<Type*>(context))(); }, &call);
}

// Whether the window system may still be asked: not once the X connection
// broke, nor once the window is gone.
bool windowSystemAnswers() {
    return !gX.lost && !gX.windowGone;
}

// An error about the window (the requests made before the window source
// saw it destroyed, and those closing it) means it is gone; any other is
// the previous handler's (SDL's, then Xlib's).
int noteWindowError(::Display* connection, XErrorEvent* error) {
    if (connection == gX.connection && gX.window != 0 && error->resourceid == gX.window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        gX.windowGone = true;
        return 0;
    }
    return gX.previousErrorHandler ? gX.previousErrorHandler(connection, error) : 0;
}

// The loss handler, from before SDL's video opens its first connection
// until the video ends (or did not start); once a connection is lost it
// stays: SDL's video is never ended then (that would ask the gone server).
void watchConnectionLoss() {
    if (!gX.watchingLoss) {
        gX.previousIOErrorHandler = XSetIOErrorHandler(leaveBrokenConnection);
        gX.watchingLoss = true;
    }
}
void stopWatchingConnectionLoss() {
    if (gX.watchingLoss && !gX.lost) {
        XSetIOErrorHandler(gX.previousIOErrorHandler);
        gX.watchingLoss = false;
    }
}

bool displayLost() {
    return gX.lost;
}
#else
template <typename Call> bool callDisplay(Call&& call) {
    call();
    return true;
}
void watchConnectionLoss() {}
void stopWatchingConnectionLoss() {}
bool displayLost() {
    return false;
}
#endif

// When an event happened on the run loop's clock (events wait in the queue
// a little, and several may be handled at once).
double eventTime(Uint32 timestamp) {
    const Uint32 age = SDL_GetTicks() - timestamp;
    return fnd::RunLoop::main().time() - (age < 10000 ? age / 1000.0 : 0);
}

} // namespace

Size windowPoints(const DisplayOptions& o) {
    Size s = o.device == DeviceKind::Tablet      ? Size(768, 1024)
             : o.device == DeviceKind::TallPhone ? Size(320, 568)
                                                 : Size(320, 480);
    if (o.orientation == DisplayOrientation::Landscape) {
        std::swap(s.width, s.height);
    }
    return s;
}

int fittingScale(Size points, int usableWidth, int usableHeight) {
    const bool fits = 2 * points.width + kWindowFrameAllowance <= usableWidth &&
                      2 * points.height + kWindowFrameAllowance <= usableHeight;
    return fits ? 2 : 1;
}

bool parseDeviceKind(const std::string& name, DeviceKind& out) {
    if (name == "phone") {
        out = DeviceKind::Phone;
    } else if (name == "tall") {
        out = DeviceKind::TallPhone;
    } else if (name == "tablet") {
        out = DeviceKind::Tablet;
    } else {
        return false;
    }
    return true;
}

bool parseDisplayOrientation(const std::string& name, DisplayOrientation& out) {
    if (name == "portrait") {
        out = DisplayOrientation::Portrait;
    } else if (name == "landscape") {
        out = DisplayOrientation::Landscape;
    } else {
        return false;
    }
    return true;
}

class SdlEventSource;

struct Display::Impl {
    DisplayOptions options;
    SDL_Window* window = nullptr;
    Uint32 wakeEvent = 0;
    std::shared_ptr<SdlEventSource> source;
    std::uint64_t observer = 0;
    bool open = true;
    std::uint64_t frames = 0;
    double lastFrameTime = 0;
    std::function<void()> closeHandler;
    std::shared_ptr<fnd::Timer> blinkTimer;
    std::shared_ptr<fnd::Timer> frameTimer; // while something animates
    std::uint64_t minuteTick = 0;           // the status bar's clock
    std::uint64_t redrawTick = 0;           // the next step of something turning (a spinner)
    double redrawTickAt = 0;
    bool minimized = false; // the application is in the background meanwhile
    // The display's name once it went away (nothing more is asked of it then).
    std::string lostDisplay;
    // The window buffer the last frame was drawn into: a frame drawn into the
    // same buffer draws only where the screen changed.
    SDL_Surface* drawnSurface = nullptr;
    int drawnWidth = 0, drawnHeight = 0;

    // The finger the mouse stands for, while its button is down.
    std::shared_ptr<Window> touchWindow;
    TouchSet touch;

    ~Impl();
    void handle(const SDL_Event& e);
    void render();
    void checkPartialFrame(SDL_Surface* surface);
    void displayIfNeeded();
    void updateCaretBlink();
    void updateFrameTimer(double now);
    void scheduleRedraw(double at);
    gfx::ImagePtr snapshot(const View& view);
    // The window's buffer (SDL makes it anew after a resize); null when
    // there is none, or the display went away.
    SDL_Surface* windowSurface() const {
        SDL_Surface* surface = nullptr;
        SDL_Window* shown = window;
        callDisplay([&surface, shown] { surface = SDL_GetWindowSurface(shown); });
        return displayLost() ? nullptr : surface;
    }
    void close();
    // Closes the window once the X connection broke or the window was
    // destroyed; true when it did.
    bool closeWhenGone();
    Point screenPoint(int x, int y) const { return Point(x / options.scale, y / options.scale); }
    // The front window that takes a touch at a screen point, and the point in it.
    std::shared_ptr<Window> windowAt(Point screen, Point* inWindow) const;
    void mouseDown(const SDL_MouseButtonEvent& b);
    void mouseMoved(const SDL_MouseMotionEvent& m);
    void mouseUp(const SDL_MouseButtonEvent& b);
    void cancelTouch();
    void wheel(const SDL_MouseWheelEvent& w);
    void keyDown(const SDL_KeyboardEvent& k);
};

// The window's event queue as the run loop's source: the loop sleeps until
// the window system has something (or other threads' work wakes it), then
// SDL reads it. On X11 the source sleeps on the connection's socket itself
// and SDL only ever reads what is there (each read a call into the display
// that a broken connection comes back from): SDL's own wait would sleep in
// Xlib. Elsewhere it sleeps in SDL's wait, woken by an event of its own.
// `watch` runs after the events: what is noticed outside them (the
// connection lost, the window destroyed); true when it did something.
class SdlEventSource : public fnd::RunLoopSource {
public:
    using Handler = std::function<void(const SDL_Event&)>;
    SdlEventSource(Handler handler, std::function<bool()> watch, Uint32 wakeEvent)
        : handler_(std::move(handler)), watch_(std::move(watch)), wakeEvent_(wakeEvent) {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (gX.connection)
            wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
    }
    ~SdlEventSource() override {
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }
    void detach() {
        handler_ = nullptr;
        watch_ = nullptr;
    }

    bool dispatch() override {
        bool any = false;
        if (hasPending_) {
            hasPending_ = false;
            any = true;
            deliver(pending_);
        }
        SDL_Event e;
        while (handler_ && connected() && next(e)) {
            any = true;
            deliver(e);
        }
        if (watch_) {
            auto watch = watch_; // it may close the display
            any = watch() || any;
        }
        return any;
    }

    void wait(double timeout) override {
        int ms = -1;
        if (timeout != std::numeric_limits<double>::infinity()) {
            ms = static_cast<int>(std::clamp(std::ceil(timeout * 1000), 1.0, double(INT_MAX / 2)));
        }
#if defined(SDL_VIDEO_DRIVER_X11)
        if (wakeFd_ >= 0) {
            // Not while something waits: SDL's queue, what Xlib has read
            // (XPending sends what is drawn and reads what came), or what
            // the watch has to see.
            int pending = 0;
            if (!connected() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ||
                !callDisplay([&pending] { pending = XPending(gX.connection); }) || pending > 0 ||
                !connected())
                return;
            pollfd fds[2] = {{ConnectionNumber(gX.connection), POLLIN, 0}, { wakeFd_, POLLIN, 0 }};
            if (::poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
                std::uint64_t count = 0;
                fnd::ignoreResult(::read(wakeFd_, &count, sizeof count), "only emptied");
            }
            return;
        }
#endif
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, ms) == 1) {
            pending_ = e;
            hasPending_ = true;
        }
    }

    // Whether the window is to close: a request to close it waits among the
    // events not yet delivered (they stay where they are), or the display
    // went away, or the window was destroyed. Pumps the window system's
    // events in: main thread.
    bool closeWaiting() {
        if (hasPending_ && isClose(pending_))
            return true;
        if (!connected() || !callDisplay([] { SDL_PumpEvents(); }) || !connected())
            return true;
        SDL_Event events[64];
        const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_QUIT, SDL_WINDOWEVENT);
        return std::any_of(events, events + std::max(count, 0), isClose);
    }

    void wake() override {
        if (wakeFd_ >= 0) {
            const std::uint64_t one = 1;
            fnd::ignoreResult(::write(wakeFd_, &one, sizeof one), "a wake already pending is as good");
            return;
        }
        SDL_Event e{};
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }

private:
    static bool isClose(const SDL_Event& e) {
        return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
    }

    static bool connected() {
#if defined(SDL_VIDEO_DRIVER_X11)
        return windowSystemAnswers();
#else
        return true;
#endif
    }

    // The next event into `e`; false when there is none (or the connection broke).
    static bool next(SDL_Event& e) {
        int got = 0;
        return callDisplay([&] { got = SDL_PollEvent(&e); }) && got == 1;
    }

    void deliver(const SDL_Event& e) {
        if (handler_ && e.type != wakeEvent_) {
            auto handler = handler_; // the handler may close the display
            handler(e);
        }
    }

    Handler handler_;
    std::function<bool()> watch_;
    Uint32 wakeEvent_;
    int wakeFd_ = -1;
    SDL_Event pending_{};
    bool hasPending_ = false;
};

Display::Impl::~Impl() {
    if (blinkTimer) {
        blinkTimer->invalidate();
    }
    if (frameTimer) {
        frameTimer->invalidate();
    }
    if (minuteTick) {
        fnd::RunLoop::main().cancelPerform(minuteTick);
    }
    if (redrawTick) {
        fnd::RunLoop::main().cancelPerform(redrawTick);
    }
    Layer::setSnapshotProvider(nullptr);
    KeyInput::setCaretVisible(true);
    fnd::EndRequest::setMainThreadLook({});
    auto& loop = fnd::RunLoop::main();
    if (observer) {
        loop.removeBeforeWaitingObserver(observer);
    }
    if (source) {
        source->detach();
        if (loop.source() == source) {
            loop.setSource(nullptr);
        }
    }
    Pasteboard::general().setBacking({});
    if (window)
        callDisplay([this] { SDL_DestroyWindow(window); });
#if defined(SDL_VIDEO_DRIVER_X11)
    // The errors of destroying a window another program destroyed come
    // while the watch still takes them (SDL's end puts Xlib's handler back).
    if (gX.connection)
        callDisplay([] { XSync(gX.connection, False); });
#endif
    // Once the connection broke (here too), SDL's video stays as it is:
    // taking it down asks the X server that is gone. The process has no
    // more display then (checkOpening).
    callDisplay([] { SDL_QuitSubSystem(SDL_INIT_VIDEO); });
    stopWatchingConnectionLoss();
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!gX.lost) {
        gX.connection = nullptr;
        gX.window = 0;
        gX.windowGone = false;
    }
#endif
    gOpen = false;
}

namespace {

// The desktop's clipboard, for the general pasteboard (empty once the display went away).
std::string clipboardText() {
    char* got = nullptr;
    callDisplay([&got] { got = SDL_GetClipboardText(); });
    std::string text = got ? got : "";
    SDL_free(got);
    return text;
}
void setClipboardText(const std::string& text) {
    const char* c = text.c_str();
    callDisplay([c] { SDL_SetClipboardText(c); });
}

// The window's icon: the picture's pixels with straight alpha. On X11 the
// window's _NET_WM_ICON (width, height, then the ARGB pixels, one long
// each), as SDL would set it, from pixels of this frame: a connection lost
// while they go out (the request is larger than Xlib's buffer) leaves
// nothing of them behind.
void setWindowIcon(SDL_Window* window, const gfx::Image& picture) {
    const gfx::ImagePtr upright = picture.upright();
    const int w = upright->pixelWidth(), h = upright->pixelHeight();
    std::vector<std::uint32_t> pixels(upright->pixels(), upright->pixels() + std::size_t(w) * std::size_t(h));
    for (std::uint32_t& p : pixels) {
        const std::uint32_t a = p >> 24;
        if (a == 0 || a == 255)
            continue;
        auto straight = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
        p = a << 24 | straight(p >> 16 & 0xFF) << 16 | straight(p >> 8 & 0xFF) << 8 | straight(p & 0xFF);
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (gX.connection) {
        std::vector<long> property = {w, h};
        property.insert(property.end(), pixels.begin(), pixels.end());
        const long* data = property.data();
        const int count = static_cast<int>(property.size());
        callDisplay([data, count] {
            XChangeProperty(gX.connection, gX.window, XInternAtom(gX.connection, "_NET_WM_ICON", False),
                            XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data),
                            count);
            XFlush(gX.connection);
        });
        return;
    }
#endif
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return;
    callDisplay([window, surface] { SDL_SetWindowIcon(window, surface); });
    SDL_FreeSurface(surface);
}

} // namespace

namespace {

// Whether libwayland can find the socket of the Wayland display named:
// given by its path, or by its name in XDG_RUNTIME_DIR. Without that folder
// (an ssh or su session that kept WAYLAND_DISPLAY) it only complains on
// stderr.
bool waylandSocketFound(const char* display) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return display[0] == '/' || (runtime && runtime[0] == '/');
}

// The window systems a desktop session names in the environment, with SDL's
// driver for each, in the order SDL tries them, and whether the display
// named can be reached at all.
struct WindowSystem {
    const char* variable;
    const char* driver;
    bool (*reachable)(const char* display);
};
constexpr WindowSystem kWindowSystems[] = {{"DISPLAY", "x11", [](const char*) { return true; }},
                                           {"WAYLAND_DISPLAY", "wayland", waylandSocketFound}};

// The variable's value when it is set and not empty.
const char* setVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// How long a start tries again when SDL's video does not start on an X
// server that takes connections, and the pauses between the tries (each
// twice the last, up to the longest). A server that resets as its last
// client leaves (as Xvfb and Xorg do unless told not to) drops the
// connections that came meanwhile: a start the moment a window ended (one
// that waited for the ending application) can be turned away by a server
// that is there.
constexpr double kVideoRetrySeconds = 2;
constexpr double kVideoRetryFirstPause = 0.025;
constexpr double kVideoRetryLongestPause = 0.25;

// Whether the X server of the display named may take a connection: for a
// display of this machine (":N", "unix:N", with a screen or not), whether
// its socket (the abstract one, or the file in /tmp/.X11-unix, as Xlib
// tries them) takes one; true for any other name (a display of another
// machine, a socket's path), which can't be told as cheaply.
bool xServerTakesConnections([[maybe_unused]] std::string_view display) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return true;
    const std::string_view host = display.substr(0, colon);
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if ((!host.empty() && host != "unix") || number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    for (const std::size_t abstract : {1, 0}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + abstract, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return true;
        // A full backlog (EAGAIN) is a server there that is busy.
        const bool takes =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                      socklen_t(offsetof(sockaddr_un, sun_path) + abstract + path.size())) == 0 ||
            errno == EAGAIN;
        ::close(fd);
        if (takes)
            return true;
    }
#endif
    return false;
}

// SDL's own words on a video that did not start at the first try, kept for
// the log: once the display opens, when a later try started it.
std::string gVideoStartNote;

// SDL's error as one printable line (it may hold what is left of another).
std::string sdlError() {
    std::string said = SDL_GetError();
    for (char& c : said)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return said.empty() ? "nothing" : "'" + said + "'";
}

} // namespace

std::vector<DisplaySetting> displaySettings() {
    std::vector<DisplaySetting> settings;
    if (const char* driver = setVariable(kVideoDriverVariable))
        settings.push_back({kVideoDriverVariable, driver});
    for (const WindowSystem& system : kWindowSystems)
        if (const char* display = setVariable(system.variable))
            settings.push_back({system.variable, display});
    return settings;
}

namespace {

fnd::Result<void> startVideo(const DisplayOptions& options) {
    // The driver the user names; else those of the window systems named,
    // and only they: when none of them answers SDL would start its
    // offscreen driver, and the program would run on with no window.
    std::string drivers;
    if (const char* driver = setVariable(kVideoDriverVariable))
        drivers = driver;
    else
        for (const WindowSystem& system : kWindowSystems)
            if (const char* display = setVariable(system.variable); display && system.reachable(display))
                drivers += (drivers.empty() ? "" : ",") + std::string(system.driver);
    // What SDL says of a driver that did not start tells a person nothing
    // (and SDL 2.26 leaves it garbled): the error names the drivers tried,
    // SDL's words its reason, for the log; displaySettings() gives what was
    // asked for.
    const fnd::Error unreachable(kDisplayErrorDomain, kDisplayErrorUnreachable,
                                 "no display: the video driver '" + drivers + "' did not start");
    if (drivers.empty())
        return displaySettings().empty()
                   ? fnd::Error(kDisplayErrorDomain, kDisplayErrorNoneNamed,
                                std::string("no display: neither DISPLAY nor WAYLAND_DISPLAY is set"))
                   : unreachable;
    // Above the environment's variable, which stands for SDL whenever it is
    // set, also empty; the user's own choice is what this says then.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    // A reminder application has no reason to keep the screen saver away.
    // Signals stay with the program that shows the window: it closes the
    // window on a request to end (close()), SIGHUP's too, and a second
    // request ends it at once.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The window's pixels go straight to the X server: a framebuffer through
    // an OpenGL texture would make SDL destroy the window just shown and
    // create it again (a flicker, and a window that is gone when found).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL reads the window's class from these as its video starts.
    if (!options.windowClass.empty()) {
        ::setenv("SDL_VIDEO_X11_WMCLASS", options.windowClass.c_str(), 1);
        ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.windowClass.c_str(), 1);
    }
    // From before its first connection, as long as the video runs.
    watchConnectionLoss();
    const bool x11 = ("," + drivers + ",").find(",x11,") != std::string::npos;
    const auto began = std::chrono::steady_clock::now();
    std::string said; // SDL's words on the first try that failed
    int tries = 1;
    for (double pause = kVideoRetryFirstPause;;
         pause = std::min(2 * pause, kVideoRetryLongestPause), ++tries) {
        int started = -1;
        if (callDisplay([&started] { started = SDL_InitSubSystem(SDL_INIT_VIDEO); }) && started == 0)
            break;
        if (said.empty())
            said = sdlError();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const char* display = setVariable("DISPLAY");
        if (displayLost() || !x11 || !display || !xServerTakesConnections(display) ||
            waited + pause > kVideoRetrySeconds) {
            stopWatchingConnectionLoss();
            // SDL's words are for the log, beside the error's.
            fnd::Error failed = unreachable;
            failed.userInfo.set(fnd::kLocalizedFailureReasonErrorKey,
                                fnd::Value("SDL said " + said + " (" + std::to_string(tries) +
                                           (tries == 1 ? " try)" : " tries)")));
            return failed;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    }
    if (tries > 1) {
        char after[32];
        std::snprintf(after, sizeof after, "%.2f",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        gVideoStartNote = "SDL's video started at try " + std::to_string(tries) + ", " + after +
                          " s after the first, which said " + said;
    }
    return {};
}

// Why a display can't be opened now, on this thread.
fnd::Result<void> checkOpening() {
    if (gOpen)
        return fnd::Error(kDisplayErrorDomain, kDisplayErrorOpenAlready,
                          std::string("a display is open already"));
    if (!fnd::RunLoop::isMainThread())
        return fnd::Error(kDisplayErrorDomain, kDisplayErrorNotMainThread,
                          std::string("the display belongs to the main thread"));
#if defined(SDL_VIDEO_DRIVER_X11)
    if (gX.lost)
        return fnd::Error(kDisplayErrorDomain, kDisplayErrorUnreachable,
                          std::string("no display: the last one went away"));
#endif
    return {};
}

} // namespace

fnd::Result<void> Display::prepareVideo(const DisplayOptions& options) {
    FND_TRY(checkOpening());
    if (!gVideoPrepared) {
        FND_TRY(startVideo(options));
        gVideoPrepared = true;
    }
    return {};
}

fnd::Result<std::unique_ptr<Display>> Display::open(const DisplayOptions& options) {
    FND_TRY(checkOpening());
    if (!gVideoPrepared)
        FND_TRY(startVideo(options));
    gVideoPrepared = false; // the display's own from here, ended when it closes
    if (!gVideoStartNote.empty())
        fnd::log(fnd::LogLevel::Info, std::exchange(gVideoStartNote, {}));
    auto impl = std::make_unique<Impl>();
    gOpen = true;
    impl->options = options;
    const Size points = windowPoints(impl->options);
    if (options.scale > 0) {
        impl->options.scale = options.scale >= 2 ? 2 : 1;
    } else {
        // As large as fits where the window opens (the first display's
        // area without the desktop's panels).
        SDL_Rect usable{};
        int found = -1;
        callDisplay([&] { found = SDL_GetDisplayUsableBounds(0, &usable); });
        impl->options.scale = found == 0 ? fittingScale(points, usable.w, usable.h) : 1;
    }
    dev::Device::current().setUserInterfaceIdiom(
        options.device == DeviceKind::Tablet ? dev::UserInterfaceIdiom::Pad : dev::UserInterfaceIdiom::Phone);
    dev::Screen::main().configure(points, impl->options.scale);
    Application::shared().setStatusBarOrientation(options.orientation == DisplayOrientation::Landscape ? 3
                                                                                                       : 1);
    const int width = static_cast<int>(std::lround(points.width * impl->options.scale));
    const int height = static_cast<int>(std::lround(points.height * impl->options.scale));
    const char* title = options.title.c_str();
    Impl* raw = impl.get();
    callDisplay([raw, title, width, height] {
        raw->window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       SDL_WINDOW_HIDDEN);
    });
    if (!impl->window && !displayLost()) {
        return fnd::Error(kDisplayErrorDomain, kDisplayErrorNoWindow,
                          std::string("no window: ") + SDL_GetError());
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // Errors about the window are watched from before it shows.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (impl->window && SDL_GetWindowWMInfo(impl->window, &info) && info.subsystem == SDL_SYSWM_X11) {
        gX.connection = info.info.x11.display;
        gX.window = info.info.x11.window;
        gX.windowGone = false;
        gX.previousErrorHandler = XSetErrorHandler(noteWindowError);
        // X's own events, for the window's destruction (SDL reports none).
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
#endif
    // The desktop sees the window with its icon from the first.
    if (options.icon && !displayLost())
        if (const gfx::ImagePtr icon = options.icon())
            setWindowIcon(impl->window, *icon);
    callDisplay([raw] {
        SDL_ShowWindow(raw->window);
        SDL_StartTextInput();
        SDL_RaiseWindow(raw->window);
    });
    // A display that went away while the window opened is none (the
    // window is not taken apart: that would ask the server that is gone).
    if (displayLost()) {
        const char* display = setVariable("DISPLAY");
        return fnd::Error(kDisplayErrorDomain, kDisplayErrorUnreachable,
                          std::string("no display: ") + (display ? display : "the display") +
                              " went away as the window opened");
    }
    impl->wakeEvent = SDL_RegisterEvents(1);
    impl->source = std::make_shared<SdlEventSource>([raw](const SDL_Event& e) { raw->handle(e); },
                                                    [raw] { return raw->closeWhenGone(); }, impl->wakeEvent);
    auto& loop = fnd::RunLoop::main();
    loop.setSource(impl->source);
    impl->observer = loop.addBeforeWaitingObserver([raw] { raw->displayIfNeeded(); });
    // A close is the process's request to end as soon as the main thread's
    // work looks (see fnd::EndRequest::workMustStop), before the loop comes
    // to its event.
    fnd::EndRequest::setMainThreadLook([raw] {
        if (raw->open && raw->source->closeWaiting())
            fnd::EndRequest::request();
    });
    Pasteboard::general().setBacking(Pasteboard::Backing{clipboardText, setClipboardText});
    Layer::setSnapshotProvider([raw](const View& view) { return raw->snapshot(view); });
    dev::Screen::main().setNeedsDisplay();
    return std::unique_ptr<Display>(new Display(std::move(impl)));
}

Display::Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Display::~Display() = default;

const DisplayOptions& Display::options() const {
    return impl_->options;
}

void Display::raise() {
    if (!impl_->open)
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    // (Restoring waits for the window to show: not once it is gone.)
    if (!windowSystemAnswers())
        return;
#endif
    SDL_Window* window = impl_->window;
    callDisplay([window] {
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)
            SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
    });
}

bool Display::isMinimized() const {
    return impl_->minimized;
}

bool Display::isOpen() const {
    return impl_->open;
}

void Display::close() {
    impl_->close();
}

const std::string& Display::lostDisplay() const {
    return impl_->lostDisplay;
}

void Display::setCloseHandler(std::function<void()> handler) {
    impl_->closeHandler = std::move(handler);
}

void Display::displayIfNeeded() {
    impl_->displayIfNeeded();
}

double Display::lastFrameTime() const {
    return impl_->lastFrameTime;
}

std::uint64_t Display::frameCount() const {
    return impl_->frames;
}

int Display::pixelWidth() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return w;
}

int Display::pixelHeight() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return h;
}

std::uint64_t Display::nativeWindowId() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(impl_->window, &info)) {
        return 0;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        return static_cast<std::uint64_t>(info.info.x11.window);
    }
#endif
    return 0;
}

gfx::ImagePtr Display::lastFrame() const {
    SDL_Surface* surface = impl_->windowSurface();
    if (!surface) {
        return nullptr;
    }
    std::vector<uint32_t> pixels(static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h));
    SDL_LockSurface(surface);
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                      SDL_PIXELFORMAT_ARGB8888, pixels.data(), surface->w * 4);
    SDL_UnlockSurface(surface);
    for (auto& p : pixels) {
        p |= 0xFF000000u; // the window is opaque
    }
    return gfx::Image::create(surface->w, surface->h, std::move(pixels), impl_->options.scale,
                              gfx::Image::Orientation::Up, false);
}

void Display::Impl::displayIfNeeded() {
    if (!open) {
        return;
    }
    updateCaretBlink();
    updateFrameTimer(fnd::RunLoop::main().time());
    if (!minuteTick) {
        // The status bar's clock changes with the minute.
        const double seconds = fnd::now().timeIntervalSinceReferenceDate();
        const double untilNext = 60 - std::fmod(seconds, 60) + 0.05;
        minuteTick = fnd::RunLoop::main().performAfter(untilNext, [this] {
            minuteTick = 0;
            dev::Screen::main().setNeedsDisplay();
        });
    }
    if (dev::Screen::main().needsDisplay()) {
        render();
    }
}

void Display::Impl::updateFrameTimer(double now) {
    const bool animating = now < Animations::runningUntil();
    if (animating && !frameTimer) {
        frameTimer = fnd::RunLoop::main().scheduleTimer(
            kFrameInterval, true, [](fnd::Timer&) { dev::Screen::main().setNeedsDisplay(); });
    } else if (!animating && frameTimer) {
        frameTimer->invalidate();
        frameTimer.reset();
        dev::Screen::main().setNeedsDisplay(); // the last frame shows where everything came to rest
    }
}

gfx::ImagePtr Display::Impl::snapshot(const View& view) {
    if (!frames) {
        return nullptr;
    }
    SDL_Surface* surface = windowSurface();
    if (!surface) {
        return nullptr;
    }
    const Rect r = view.transformToRootParent().apply(view.bounds());
    const double s = options.scale;
    const int x0 = std::max(0, int(std::floor(r.minX() * s))),
              y0 = std::max(0, int(std::floor(r.minY() * s)));
    const int x1 = std::min(surface->w, int(std::ceil(r.maxX() * s)));
    const int y1 = std::min(surface->h, int(std::ceil(r.maxY() * s)));
    if (x1 <= x0 || y1 <= y0) {
        return nullptr;
    }
    std::vector<uint32_t> pixels(std::size_t(x1 - x0) * std::size_t(y1 - y0));
    SDL_LockSurface(surface);
    const auto* base = static_cast<const uint8_t*>(surface->pixels) + y0 * surface->pitch +
                       x0 * surface->format->BytesPerPixel;
    SDL_ConvertPixels(x1 - x0, y1 - y0, surface->format->format, base, surface->pitch,
                      SDL_PIXELFORMAT_ARGB8888, pixels.data(), (x1 - x0) * 4);
    SDL_UnlockSurface(surface);
    for (auto& p : pixels) {
        p |= 0xFF000000u;
    }
    return gfx::Image::create(x1 - x0, y1 - y0, std::move(pixels), s, gfx::Image::Orientation::Up, false);
}

namespace {

// The rows of device pixels a frame draws for the changed parts of the
// screen (points): whole rows, so that whatever is drawn in them is drawn
// from the same first pixel of each row as in a whole frame.
std::vector<SDL_Rect> changedRows(const std::vector<Rect>& parts, int width, int height, double scale) {
    std::vector<std::pair<int, int>> spans;
    for (const Rect& part : parts) {
        const int y0 = std::max(0, static_cast<int>(std::floor(part.minY() * scale)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(part.maxY() * scale)));
        if (y1 > y0) {
            spans.emplace_back(y0, y1);
        }
    }
    std::sort(spans.begin(), spans.end());
    std::vector<SDL_Rect> rows;
    for (const auto& [y0, y1] : spans) {
        if (!rows.empty() && y0 <= rows.back().y + rows.back().h) {
            rows.back().h = std::max(rows.back().h, y1 - rows.back().y);
        } else {
            rows.push_back(SDL_Rect{0, y0, width, y1 - y0});
        }
    }
    return rows;
}

} // namespace

void Display::Impl::render() {
    // Layout first: what it changes is part of this frame.
    for (auto& w : Window::windows()) {
        w->layoutIfNeeded();
    }
    auto& screen = dev::Screen::main();
    SDL_Surface* surface = windowSurface();
    if (!surface) {
        screen.clearNeedsDisplay();
        return;
    }
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    const double now = fnd::RunLoop::main().time();
    // Only where the screen changed, into the buffer that holds the last
    // frame, while nothing moves with the clock.
    const bool whole = screen.wholeScreenChanged() || !direct || surface != drawnSurface ||
                       surface->w != drawnWidth || surface->h != drawnHeight ||
                       now < Animations::runningUntil();
    std::vector<SDL_Rect> rows;
    if (!whole) {
        rows = changedRows(screen.changedParts(), surface->w, surface->h, options.scale);
    }
    screen.clearNeedsDisplay();
    if (!whole && rows.empty()) {
        return; // nothing shown changed
    }
    SDL_LockSurface(surface);
    fnd::ignoreResult(Animations::takeRedrawAt(), "asked for by this frame's drawing only");
    lastFrameTime = now;
    if (direct) {
        // Drawn straight into the window's buffer.
        gfx::CairoContext ctx(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch,
                              options.scale);
        if (!whole) {
            std::vector<Rect> limit;
            for (const SDL_Rect& r : rows) {
                limit.emplace_back(r.x, r.y, r.w, r.h);
            }
            ctx.limitToPixels(limit);
        }
        Animations::setPresentationTime(lastFrameTime);
        drawScreen(ctx);
        Animations::setPresentationTime(std::nullopt);
    } else {
        gfx::CairoContext ctx(Size(surface->w / options.scale, surface->h / options.scale), options.scale);
        Animations::setPresentationTime(lastFrameTime);
        drawScreen(ctx);
        Animations::setPresentationTime(std::nullopt);
        auto image = ctx.makeImage();
        SDL_ConvertPixels(image->pixelWidth(), image->pixelHeight(), SDL_PIXELFORMAT_ARGB8888,
                          image->pixels(), image->pixelWidth() * 4, format, surface->pixels, surface->pitch);
    }
    if (!whole && checksKeptDrawing()) {
        checkPartialFrame(surface);
    }
    SDL_UnlockSurface(surface);
    const SDL_Rect* changed = rows.data();
    const int changedCount = static_cast<int>(rows.size());
    SDL_Window* shown = window;
    callDisplay([whole, shown, changed, changedCount] {
        if (whole)
            SDL_UpdateWindowSurface(shown);
        else
            SDL_UpdateWindowSurfaceRects(shown, changed, changedCount);
    });
    drawnSurface = surface;
    drawnWidth = surface->w;
    drawnHeight = surface->h;
    // What drawing itself touched does not call for another frame.
    screen.clearFrameRequest();
    ++frames;
    if (const auto at = Animations::takeRedrawAt()) {
        scheduleRedraw(*at);
    }
}

// Compares the frame just drawn where the screen changed with the whole
// frame drawn anew (checks for tests).
void Display::Impl::checkPartialFrame(SDL_Surface* surface) {
    gfx::CairoContext whole(Size(surface->w / options.scale, surface->h / options.scale), options.scale);
    Animations::setPresentationTime(lastFrameTime);
    drawScreen(whole);
    Animations::setPresentationTime(std::nullopt);
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            std::size_t(y) * std::size_t(surface->pitch));
        for (int x = 0; x < surface->w; ++x) {
            if ((row[x] & 0xFFFFFFu) != (whole.pixel(x, y) & 0xFFFFFFu)) {
                noteKeptDrawingMismatch("the window's frame drawn where the screen changed differs from the "
                                        "whole frame at pixel (" +
                                        std::to_string(x) + ", " + std::to_string(y) + ")");
                return;
            }
        }
    }
}

void Display::Impl::scheduleRedraw(double at) {
    auto& loop = fnd::RunLoop::main();
    if (redrawTick) {
        if (redrawTickAt <= at) {
            return;
        }
        loop.cancelPerform(redrawTick);
    }
    redrawTickAt = at;
    redrawTick = loop.performAfter(std::max(0.0, at - loop.time()), [this] {
        redrawTick = 0;
        dev::Screen::main().setNeedsDisplay();
    });
}

void Display::Impl::updateCaretBlink() {
    const bool editing = options.caretBlinks && HardwareKeyboard::editingInput() != nullptr;
    if (editing && !blinkTimer) {
        KeyInput::setCaretVisible(true);
        blinkTimer = fnd::RunLoop::main().scheduleTimer(kCaretBlinkInterval, true, [](fnd::Timer&) {
            KeyInput::setCaretVisible(!KeyInput::caretVisible());
        });
    } else if (!editing && blinkTimer) {
        blinkTimer->invalidate();
        blinkTimer.reset();
        KeyInput::setCaretVisible(true);
    }
}

bool Display::Impl::closeWhenGone() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!open || (!gX.lost && !gX.windowGone)) {
        return false;
    }
    // Nothing of the window is read, drawn or shown again: the loop waits
    // without it, the clipboard and the views' snapshots let go of it.
    auto& loop = fnd::RunLoop::main();
    if (loop.source() == source) {
        loop.setSource(nullptr);
    }
    Pasteboard::general().setBacking({});
    Layer::setSnapshotProvider(nullptr);
    if (gX.lost) {
        lostDisplay = XDisplayString(gX.connection);
    }
    close();
    return true;
#else
    return false;
#endif
}

void Display::Impl::close() {
    if (!open) {
        return;
    }
    open = false;
    cancelTouch();
#if defined(SDL_VIDEO_DRIVER_X11)
    // (SDL would wait for a gone window to hide.)
    if (windowSystemAnswers())
#endif
    {
        SDL_Window* shown = window;
        callDisplay([shown] { SDL_HideWindow(shown); });
    }
    if (closeHandler) {
        auto handler = closeHandler;
        handler();
        return;
    }
    Application::shared().terminate();
    fnd::RunLoop::main().stop();
}

std::shared_ptr<Window> Display::Impl::windowAt(Point screen, Point* inWindow) const {
    auto windows = Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const Point p = (*it)->transformToRootParent().inverted().apply(screen);
        if ((*it)->hitTest(p)) {
            *inWindow = p;
            return *it;
        }
    }
    return nullptr;
}

void Display::Impl::mouseDown(const SDL_MouseButtonEvent& b) {
    if (b.button != SDL_BUTTON_LEFT) {
        return;
    }
    cancelTouch();
    for (auto& w : Window::windows()) {
        w->layoutIfNeeded();
    }
    Point p;
    auto window = windowAt(screenPoint(b.x, b.y), &p);
    if (!window) {
        return;
    }
    touchWindow = window;
    touch.assign(1, Touch{});
    touch[0].windowLocation = touch[0].previousWindowLocation = p;
    touch[0].tapCount = std::max(1, int(b.clicks));
    touch[0].timestamp = eventTime(b.timestamp);
    window->sendTouches(TouchPhase::Began, touch);
}

void Display::Impl::mouseMoved(const SDL_MouseMotionEvent& m) {
    if (!touchWindow || !(m.state & SDL_BUTTON_LMASK)) {
        return;
    }
    auto window = touchWindow;
    const Point p = window->transformToRootParent().inverted().apply(screenPoint(m.x, m.y));
    touch[0].previousWindowLocation = touch[0].windowLocation;
    touch[0].windowLocation = p;
    touch[0].timestamp = eventTime(m.timestamp);
    window->sendTouches(TouchPhase::Moved, touch);
}

void Display::Impl::mouseUp(const SDL_MouseButtonEvent& b) {
    if (b.button != SDL_BUTTON_LEFT || !touchWindow) {
        return;
    }
    auto window = std::move(touchWindow);
    const Point p = window->transformToRootParent().inverted().apply(screenPoint(b.x, b.y));
    touch[0].previousWindowLocation = touch[0].windowLocation;
    touch[0].windowLocation = p;
    touch[0].timestamp = eventTime(b.timestamp);
    window->sendTouches(TouchPhase::Ended, touch);
}

void Display::Impl::cancelTouch() {
    if (auto window = std::move(touchWindow)) {
        touch[0].timestamp = fnd::RunLoop::main().time();
        window->sendTouches(TouchPhase::Cancelled, touch);
    }
}

void Display::Impl::wheel(const SDL_MouseWheelEvent& w) {
    double dx = w.preciseX, dy = w.preciseY;
    if (w.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
    }
    // Turning the wheel away moves the content down (towards its start).
    const Point delta(dx * kWheelStep, -dy * kWheelStep);
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    for (auto& win : Window::windows()) {
        win->layoutIfNeeded();
    }
    Point p;
    auto window = windowAt(screenPoint(x, y), &p);
    if (!window) {
        return;
    }
    auto hit = window->hitTest(p);
    for (View* v = hit.get(); v; v = v->superviewPointer()) {
        if (v->scrollWheel(delta, v->convertPointFromView(p, window.get()))) {
            return;
        }
    }
}

void Display::Impl::keyDown(const SDL_KeyboardEvent& k) {
    const bool ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    const KeyModifiers mods{(k.keysym.mod & KMOD_SHIFT) != 0, ctrl};
    auto press = [&](Key key) { HardwareKeyboard::pressKey(key, mods); };
    switch (k.keysym.sym) {
    case SDLK_BACKSPACE:
        return press(Key::Backspace);
    case SDLK_DELETE:
        return press(Key::Delete);
    case SDLK_LEFT:
        return press(Key::Left);
    case SDLK_RIGHT:
        return press(Key::Right);
    case SDLK_UP:
        return press(Key::Up);
    case SDLK_DOWN:
        return press(Key::Down);
    case SDLK_HOME:
        return press(Key::Home);
    case SDLK_END:
        return press(Key::End);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return press(Key::Return);
    case SDLK_ESCAPE:
        return press(Key::Escape);
    case SDLK_a:
        return ctrl ? press(Key::SelectAll) : void();
    case SDLK_c:
        return ctrl ? press(Key::Copy) : void();
    case SDLK_x:
        return ctrl ? press(Key::Cut) : void();
    case SDLK_v:
        return ctrl ? press(Key::Paste) : void();
    default:
        return;
    }
}

void Display::Impl::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        close();
        break;
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWMEVENT:
        // Another program destroyed the window: a close.
        if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            e.syswm.msg->msg.x11.event.type == DestroyNotify &&
            e.syswm.msg->msg.x11.event.xdestroywindow.window == gX.window) {
            gX.windowGone = true;
        }
        break;
#endif
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // Minimising the window is the phone's going to the home screen.
            if (!minimized) {
                minimized = true;
                cancelTouch();
                Application::shared().enterBackground();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (minimized) {
                minimized = false;
                Application::shared().enterForeground();
            }
            dev::Screen::main().setNeedsDisplay();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            dev::Screen::main().setNeedsDisplay();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            cancelTouch();
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        mouseDown(e.button);
        break;
    case SDL_MOUSEMOTION:
        mouseMoved(e.motion);
        break;
    case SDL_MOUSEBUTTONUP:
        mouseUp(e.button);
        break;
    case SDL_MOUSEWHEEL:
        wheel(e.wheel);
        break;
    case SDL_KEYDOWN:
        keyDown(e.key);
        break;
    case SDL_TEXTINPUT:
        HardwareKeyboard::typeText(e.text.text);
        break;
    default:
        break;
    }
}

} // namespace ui
