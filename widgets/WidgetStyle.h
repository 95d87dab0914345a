#pragma once

// Small drawing pieces shared by the drawn widgets.

#include "platform/graphics/Context.h"
#include "platform/ui/View.h"

#include <string>

namespace morvaines {

// The four-stop sheen the drawn bars use: light above the middle, a hard
// step at the middle and a faint shade below, from y0 to y1.
void drawSheen(gfx::Context& ctx, double y0, double y1, double topWhite, double bottomBlack);

// Starts the fade with which a hidden badge comes back: a fade transition of
// the view's layer (0.15 s, ease in and out) under this key, from what the
// view showed before to what it draws next.
inline constexpr const char* kBadgeFadeTransition = "BadgeFadeTransition";
inline constexpr double kBadgeFadeDuration = 0.15;
void addBadgeFadeTransition(ui::View& view);
// A cell's badge count changing to `count`: a badge coming back from hidden
// (below 0) fades in, and the badge view (when there is one) redraws.
void changeBadgeCount(int& badgeCount, int count, ui::View* badgeView);

// A badge's count as the user's locale writes it ("1,234"; "1 234" in Czech).
std::string countText(int n);

} // namespace morvaines
