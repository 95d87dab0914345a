#pragma once

// What the renderer keeps of a view's last drawing, so that a frame draws
// only what changed (see Renderer.h): where the subtree's drawing reached,
// and for a view that rasterizes, the picture of its subtree. Both hold while
// the view's drawing stamp is the one they were made at.

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <optional>

namespace ui {

struct RenderCache {
    // The device pixels the subtree's drawing may have touched, drawn at
    // `stamp` under the device transform `device` inside the clip box `clip`
    // (CairoContext::clipBox); moved by whole pixels with the transform, it
    // holds for the same drawing there. Drawing that depended on the clock
    // (something moving) is not kept.
    struct Reach {
        std::uint64_t stamp = 0;
        gfx::AffineTransform device;
        gfx::Rect clip;
        gfx::Rect ink;
    };
    std::optional<Reach> reach;

    // The subtree drawn at `pictureStamp` (none: drawing that moved with the
    // clock, shown once) into the device pixels its bounds touch, at
    // `pictureScale`, its bounds `picturePhase` (device pixels) past the
    // pixel grid; opaque in the pixels its bounds cover whole.
    gfx::ImagePtr picture;
    std::optional<std::uint64_t> pictureStamp;
    double pictureScale = 0;
    gfx::Point picturePhase;
    // Where on the pixel grid the view was drawn last.
    std::optional<gfx::Point> lastPhase;
    // The stamp at which the subtree could not become a picture (not opaque,
    // or drawing beyond its bounds): it is not tried again until it changes.
    std::optional<std::uint64_t> refusedStamp;
};

} // namespace ui
