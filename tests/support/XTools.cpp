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

bool requestClose(std::uint64_t window) {
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, Window(window), False, NoEventMask, &e) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

} // namespace testsupport
