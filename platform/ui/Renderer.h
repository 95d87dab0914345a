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
#include <string>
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

// Drawing only what changed. Drawn into pixels (gfx::CairoContext), a view
// whose drawing has not changed since it was last drawn at the same place
// (View::drawingStamp) is left out where its drawing cannot reach the pixels
// being drawn (a display's frame drawn only where the screen changed), and
// a view that rasterizes is shown from its picture.
//
// Checks for tests, at a cost: each picture shown is compared with the
// view's subtree drawn anew (and a display compares each frame drawn only
// where the screen changed with the whole frame drawn anew); each
// difference is kept as a line that names what differs. Without keeping,
// every view is drawn anew (what keeping must not change).
void setKeepsDrawing(bool keep);
void setChecksKeptDrawing(bool check);
bool checksKeptDrawing();
void noteKeptDrawingMismatch(std::string what);
std::vector<std::string> takeKeptDrawingMismatches();

} // namespace ui
