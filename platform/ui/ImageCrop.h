#pragma once

// The square a picture is cut to when a person moves and scales it under a
// square window. It is kept as the square of the picture (in its upright
// pixels) that the window shows, so that whatever the fingers do the picture
// covers the window: at the smallest scale the picture's shorter side fills
// it, and the largest scale stops where the square would cover a fifth of
// that side or 32 pixels, whichever is more.

#include "platform/graphics/Image.h"

namespace ui {

class ImageCrop {
public:
    // How far the picture may be enlarged past filling the window.
    static constexpr double kMaximumEnlargement = 5;
    // The fewest pixels across the square may show.
    static constexpr double kMinimumSide = 32;
    // The largest side of the cut-out picture handed over, in pixels.
    static constexpr int kMaximumOutputSide = 640;

    // A picture of `pictureSize` upright pixels under a window `windowSide`
    // points across, showing the middle square at the smallest scale.
    ImageCrop(gfx::Size pictureSize, double windowSide);

    gfx::Size pictureSize() const { return picture_; }
    double windowSide() const { return window_; }

    // The square of the picture the window shows, in upright pixels.
    const gfx::Rect& rect() const { return rect_; }
    // Shows the square with the rect's centre and its shorter side, moved
    // and resized as little as needed to stay within the limits.
    void setRect(const gfx::Rect& rect);

    // Points of the window per pixel of the picture, and its limits.
    double scale() const { return window_ / rect_.width(); }
    double minimumScale() const { return window_ / maximumSide(); }
    double maximumScale() const { return window_ / minimumSide(); }

    // The picture follows a finger that moved by `delta` points.
    void moveBy(gfx::Point delta);
    // The picture grows by `factor` (shrinks below 1) about `focus`, a point
    // of the window in points from its top-left corner, which keeps showing
    // the same spot of the picture unless a limit is reached.
    void scaleBy(double factor, gfx::Point focus);

    // Where the whole picture stands, in points, for the window at `window`.
    gfx::Rect pictureFrame(const gfx::Rect& window) const;

    // The side of the cut-out picture: the square's own pixels, at most
    // kMaximumOutputSide.
    int outputSide() const;
    // Cuts the square out of `picture` (drawn upright) at outputSide().
    gfx::ImagePtr crop(const gfx::ImagePtr& picture) const;

private:
    double maximumSide() const;
    double minimumSide() const;
    void place(gfx::Point center, double side);

    gfx::Size picture_;
    double window_;
    gfx::Rect rect_;
};

} // namespace ui
