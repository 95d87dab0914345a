#include "platform/device/Screen.h"

namespace dev {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

gfx::Rect Screen::applicationFrame() const {
    const double top = statusBarHidden_ ? 0 : kStatusBarHeight;
    return {0, top, size_.width, size_.height - top};
}

void Screen::configure(gfx::Size size, double scale) {
    size_ = size;
    scale_ = scale > 0 ? scale : 1;
    needsDisplay_ = true;
}

} // namespace dev
