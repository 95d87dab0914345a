/*
 * One screen per process, made on first use, keeps a record of what changed so a display redraws
 * only that: configure marks the whole screen, and setNeedsDisplayInRect adds parts in points.
 */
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
    setNeedsDisplay();
}

void Screen::setNeedsDisplayInRect(const gfx::Rect& r) {
    needsDisplay_ = true;
    // Once the whole screen has changed, parts add nothing until clearNeedsDisplay.
    if (wholeChanged_) {
        return;
    }
    const gfx::Rect part = r.standardized().intersection(bounds());
    if (part.isEmpty()) {
        return;
    }
    // A part already inside a kept one is dropped; a part covering kept ones replaces only the
    // first of them.
    for (auto& kept : changedParts_) {
        if (kept.contains(part)) {
            return;
        }
        if (part.contains(kept)) {
            kept = part;
            return;
        }
    }
    // Beyond a few parts, one box holding them all.
    constexpr std::size_t kMostParts = 8;
    if (changedParts_.size() == kMostParts) {
        gfx::Rect all = part;
        for (const auto& kept : changedParts_) {
            all = all.unionWith(kept);
        }
        changedParts_.assign(1, all);
        return;
    }
    changedParts_.push_back(part);
}

} // namespace dev
