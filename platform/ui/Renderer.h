#pragma once

// Draws view trees through the graphics layer: for each shown view its
// background colour, then its drawRect, then its subviews in order, under the
// view's transform, alpha (multiplied down the tree) and clip. Hidden views
// and views with alpha below 0.01 are skipped with their subviews. Layout
// runs first, as it does before the screen is drawn.

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace gfx {
class Context;
}

namespace ui {

class View;

// Draws `view` with its bounds' top left at the context's current origin
// (the view's own frame and transform are not applied).
void renderView(View& view, gfx::Context& ctx);
// Draws the subtree as seen from its superview (the view's transform and
// centre applied), the way the renderer draws each subview.
void renderSubtree(View& view, gfx::Context& ctx, double inheritedAlpha = 1);

// The view as an image of its bounds at a scale (0: the main screen's).
gfx::ImagePtr renderImage(View& view, double scale = 0);
std::vector<uint8_t> renderPNG(View& view, double scale = 0);
fnd::Status writePNG(View& view, const std::filesystem::path& path, double scale = 0);

// Every visible window, by level, over black: what the screen shows, drawn
// into a context of the screen's size.
void drawScreen(gfx::Context& ctx);
// The same as an image at a scale (0: the screen's).
gfx::ImagePtr renderScreen(double scale = 0);
// The screen as a display shows it at `time` on the run loop's clock: things
// that move or turn are drawn where they stand then (see Display::lastFrameTime).
gfx::ImagePtr renderScreenAt(double time, double scale = 0);
fnd::Status writeScreenPNG(const std::filesystem::path& path, double scale = 0);

} // namespace ui
