#pragma once

// The screen shown in a desktop window (SDL2): the visible windows, by level,
// drawn through the renderer at the device's size and scale, and drawn again
// only when something on screen changed. The run loop waits on the window's
// events together with its tasks and timers, so an idle window costs nothing.
// Mouse presses, drags and releases become touches (through hit testing, the
// gesture recognisers and the controls, as a finger would); the wheel scrolls
// the scroll view under the pointer; the keyboard types into the first
// responder and Escape answers the front alert's cancel button; the desktop
// clipboard is the general pasteboard. Minimising the window sends the
// application to the background, restoring it brings it back. Closing the
// window ends the application through its will-terminate path and stops the
// run loop; so does the window's being destroyed by another program, and
// the display's going away (its X server ended, the connection to it
// broke): nothing more is asked of the display then, and the program goes
// on to its end instead of X's library ending it on the spot (or its call
// going round for good on the dead connection). From the video's first
// connection on: a display that goes away before the window is open fails
// the opening.

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class DeviceKind { Phone, TallPhone, Tablet };
enum class DisplayOrientation { Portrait, Landscape };

struct DisplayOptions {
    // Phone 320x480, tall phone 320x568, tablet 768x1024 points (turned for landscape).
    DeviceKind device = DeviceKind::TallPhone;
    DisplayOrientation orientation = DisplayOrientation::Portrait;
    // Pixels per point: 1 or 2; 0: the larger of them at which the window
    // fits the display's usable area (see fittingScale).
    double scale = 2;
    std::string title = "Morvaines+";
    // The window's class (X11's WM_CLASS, Wayland's application id), by which
    // the desktop ties the window to its menu entry (the entry's
    // StartupWMClass); empty: the program's file name.
    std::string windowClass;
    // Draws the picture the desktop shows for the window (its dock, its
    // switcher; null: none). Called once the window is made and before it is
    // shown, so the window is never seen without it, while what the picture
    // needs may still be loading as the display opens.
    std::function<gfx::ImagePtr()> icon;
    // The editing caret blinks (off for pictures that must not depend on the moment).
    bool caretBlinks = true;
};

// The option names of a command line ("phone", "tall", "tablet"; "portrait",
// "landscape"; "1", "2"), false for a name that is none of them.
bool parseDeviceKind(const std::string& name, DeviceKind& out);
bool parseDisplayOrientation(const std::string& name, DisplayOrientation& out);

// The window's size in points for the device and orientation of the options.
gfx::Size windowPoints(const DisplayOptions& options);
// Room the window system takes around a window (its title bar and frame), in pixels.
inline constexpr int kWindowFrameAllowance = 48;
// The pixels per point at which a window of `points` fits, with its frame,
// a display's usable area of `usableWidth` x `usableHeight` pixels (the
// screen without its panels): 2 when it fits at 2, else 1.
int fittingScale(gfx::Size points, int usableWidth, int usableHeight);

// The errors of opening a display (their domain is kDisplayErrorDomain).
inline constexpr const char* kDisplayErrorDomain = "ui.Display";
enum DisplayError : int {
    kDisplayErrorOpenAlready = 1,
    kDisplayErrorNotMainThread = 2,
    // None of the displays the environment names answered (or the video
    // driver the user named did not start).
    kDisplayErrorUnreachable = 3,
    kDisplayErrorNoWindow = 4,
    // The environment names no display and no video driver.
    kDisplayErrorNoneNamed = 5,
};

// A variable of the environment that says where the window opens, with its value.
struct DisplaySetting {
    std::string variable;
    std::string value;
};
// The variables the video starts from, those set and not empty: the video
// driver the user names (SDL_VIDEODRIVER), then the window systems'
// displays (DISPLAY for X11, WAYLAND_DISPLAY for Wayland).
std::vector<DisplaySetting> displaySettings();
// The variable that names the video driver; set, the video is that
// driver's and no window system's of the environment.
inline constexpr const char* kVideoDriverVariable = "SDL_VIDEODRIVER";

class Display {
public:
    // Sets the screen and the device to the options and opens the window on
    // the main thread. Fails with a one-line reason when no display can be
    // reached (kDisplayErrorUnreachable, also when it goes away while the
    // window opens) or another display is open.
    static fnd::Result<std::unique_ptr<Display>> open(const DisplayOptions& options);
    // Starts SDL's video for a display about to be opened with `options`,
    // while the process has one thread: the X input method reads the
    // desktop's compose table a character at a time, and in a process that
    // has started a thread each character costs a lock. The next open()
    // takes it over. The video is that of the driver the user names in
    // SDL_VIDEODRIVER, else of a window system the environment names
    // (DISPLAY, WAYLAND_DISPLAY) and of no other: SDL left to itself goes on
    // to drivers that show nothing. An X server that is there but turns the
    // video away (one resetting as its last client left) is tried again for
    // a short while. kDisplayErrorNoneNamed when the environment names none,
    // kDisplayErrorUnreachable when none answered (SDL's words are the
    // error's reason, for the log).
    static fnd::Status prepareVideo(const DisplayOptions& options);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const DisplayOptions& options() const;
    // Whether the window is still open (a person may have closed it).
    bool isOpen() const;
    // Restores the window when it is minimised and brings it to the front.
    void raise();
    // Whether the window is minimised: the application is in the background
    // from minimising until the window is restored (and comes back to the
    // foreground then).
    bool isMinimized() const;
    // What closing the window does; by default the application terminates
    // (will-terminate) and the main run loop stops.
    void setCloseHandler(std::function<void()> handler);
    // Closes the window as a person closing it does (nothing once it is
    // closed). Main thread.
    void close();
    // The display's name (":47") once it went away while the window was
    // open, from before the close handler runs; empty while it is there.
    const std::string& lostDisplay() const;

    // Draws now when something on screen changed (the run loop does this
    // each time before it sleeps).
    void displayIfNeeded();
    // How many frames were drawn.
    std::uint64_t frameCount() const;
    // The window's size in pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    // The window system's id of the window (an X11 window), for tools that drive it.
    std::uint64_t nativeWindowId() const;
    // The pixels of the frame drawn last.
    gfx::ImagePtr lastFrame() const;
    // The run loop's time that frame was drawn at (what moving and turning
    // things showed then); 0 before the first.
    double lastFrameTime() const;

private:
    struct Impl;
    explicit Display(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ui
