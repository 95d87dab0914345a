#pragma once

// The device's screen and the device itself. Both are process-wide and
// configurable, so a test can run as a small phone, a tall phone or a tablet.

#include "platform/graphics/Geometry.h"

#include <string>

namespace ui {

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
        needsDisplay_ = true;
    }
    static constexpr double kStatusBarHeight = 20;

    // Size in points (320x480, 320x568, 768x1024 ...) and pixels per point (1 or 2).
    void configure(gfx::Size size, double scale);

    // What the screen shows changed (views, layers, windows and the status bar
    // say so); a display showing the screen draws it again before the run
    // loop sleeps, and draws nothing while nothing changed.
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    // 320x480 at scale 1.
    void reset();

private:
    gfx::Size size_{320, 480};
    double scale_ = 1;
    bool statusBarHidden_ = false;
    bool needsDisplay_ = true;
};

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

class Device {
public:
    static Device& current();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }
    const std::string& systemName() const { return systemName_; }
    // "iPhone" or "iPad" by idiom unless set.
    std::string model() const;
    void setModel(std::string m) { model_ = std::move(m); }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    // Compares dotted version numbers: systemVersion() >= v.
    bool systemVersionAtLeast(const std::string& v) const;

    // Phone, "6.1".
    void reset();

    // Shortcuts that set screen and device together.
    static void configurePhone(bool tall = false, double scale = 2);
    static void configureTablet(double scale = 1);

private:
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    std::string systemVersion_ = "6.1";
    std::string systemName_ = "iPhone OS";
    std::string model_;
    std::string name_ = "Test Device";
};

} // namespace ui
