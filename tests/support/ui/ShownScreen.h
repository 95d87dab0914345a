#pragma once

#include "platform/graphics/Image.h"

#include <cstddef>

namespace ui {

// Stands in for a desktop display in pictures of transitions: it keeps the
// screen as last shown, hands a transition the part of it under its view as
// what the view showed before (as a display does), and draws the frames a
// display would draw while the transition runs. One at a time; it takes the
// snapshot provider back when it goes. (Test support: the program never
// links it.)
class ShownScreen {
public:
    explicit ShownScreen(double scale);
    ~ShownScreen();
    ShownScreen(const ShownScreen&) = delete;
    ShownScreen& operator=(const ShownScreen&) = delete;

    // Draws the screen as it is now: what transitions started after this
    // call fade or slide away from.
    void show();
    // The screen as a display draws it `seconds` after now on the run loop's clock.
    gfx::ImagePtr frameAfter(double seconds) const;

    // Of the pixels where `before` and `after` (of one size) differ by more
    // than a quarter in some channel: how many there are, and how many of
    // them `frame` shows halfway between the two (within a tenth).
    struct Blend {
        std::size_t differing = 0;
        std::size_t halfway = 0;
    };
    static Blend blendBetween(const gfx::Image& before, const gfx::Image& frame, const gfx::Image& after);

private:
    double scale_;
    gfx::ImagePtr shown_;
};

} // namespace ui
