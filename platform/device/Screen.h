#pragma once

// The device's screen: its size in points and its scale. Process-wide and
// configurable, so a test or a render can run as a small phone, a tall phone
// or a tablet (see Device::configurePhone and configureTablet).

#include "platform/graphics/Geometry.h"

#include <vector>

namespace dev {

class Screen {
public:
    static Screen& main();

    gfx::Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    // The bounds less the status bar (when it is shown).
    gfx::Rect applicationFrame() const;

    // Set by the application when the status bar is shown or hidden.
    void setStatusBarHidden(bool hidden) {
        statusBarHidden_ = hidden;
        setNeedsDisplay();
    }
    static constexpr double kStatusBarHeight = 20;

    // The orientation the interface is drawn in (ui::InterfaceOrientation's
    // values; portrait at start), set by the application when it turns.
    int interfaceOrientation() const { return interfaceOrientation_; }
    void setInterfaceOrientation(int orientation) { interfaceOrientation_ = orientation; }

    // Size in points (320x480, 320x568, 768x1024 ...) and pixels per point (1 or 2).
    void configure(gfx::Size size, double scale);

    // What the screen shows changed (views, layers, windows and the status bar
    // say so); a display showing the screen draws it again before the run
    // loop sleeps, and draws nothing while nothing changed. setNeedsDisplay
    // says the whole screen may show something else, setNeedsDisplayInRect
    // a part of it (points); setNeedsLayout asks for a frame in which views
    // are laid out, to draw what the layout changes.
    void setNeedsDisplay() {
        needsDisplay_ = true;
        wholeChanged_ = true;
    }
    void setNeedsDisplayInRect(const gfx::Rect& r);
    void setNeedsLayout() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    // What changed since the last clearNeedsDisplay: the whole screen, or
    // the parts in changedParts() (none: nothing drawn changed).
    bool wholeScreenChanged() const { return wholeChanged_; }
    const std::vector<gfx::Rect>& changedParts() const { return changedParts_; }
    void clearNeedsDisplay() {
        needsDisplay_ = false;
        wholeChanged_ = false;
        changedParts_.clear();
    }
    // No frame is asked for, but what changed stays for the next frame (what
    // drawing itself changed).
    void clearFrameRequest() { needsDisplay_ = false; }

private:
    gfx::Size size_{320, 480};
    double scale_ = 1;
    bool statusBarHidden_ = false;
    bool needsDisplay_ = true;
    bool wholeChanged_ = true;
    std::vector<gfx::Rect> changedParts_;
    int interfaceOrientation_ = 1;
};

} // namespace dev
