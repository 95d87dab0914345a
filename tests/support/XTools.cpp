#include "tests/support/XTools.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <vector>

namespace testsupport {

gfx::ImagePtr grabWindow(std::uint64_t window) {
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return nullptr;
    }
    gfx::ImagePtr result;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, Window(window), &attributes)) {
        XImage* image = XGetImage(d, Window(window), 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            std::vector<uint32_t> pixels(std::size_t(attributes.width) * std::size_t(attributes.height));
            for (int y = 0; y < attributes.height; ++y) {
                for (int x = 0; x < attributes.width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    pixels[std::size_t(y) * std::size_t(attributes.width) + std::size_t(x)] =
                        0xFF000000u | uint32_t(p & 0xFFFFFFu);
                }
            }
            XDestroyImage(image);
            result = gfx::Image::create(attributes.width, attributes.height, std::move(pixels), 1,
                                        gfx::Image::Orientation::Up, false);
        }
    }
    XCloseDisplay(d);
    return result;
}

namespace {

// Xlib's own error handler ends the process; a window that is gone by the
// time a request reaches it is a failed request here.
bool gRequestFailed = false;
int noteFailedRequest(::Display*, XErrorEvent*) {
    gRequestFailed = true;
    return 0;
}

} // namespace

bool requestClose(std::uint64_t window) {
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    gRequestFailed = false;
    const auto previousHandler = XSetErrorHandler(noteFailedRequest);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, Window(window), False, NoEventMask, &e) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    XSetErrorHandler(previousHandler);
    return sent && !gRequestFailed;
}

} // namespace testsupport
