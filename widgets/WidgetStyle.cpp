#include "widgets/WidgetStyle.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/ui/Layer.h"

namespace morvaines {

void drawSheen(gfx::Context& ctx, double y0, double y1, double topWhite, double bottomBlack) {
    gfx::Gradient sheen{{{0, gfx::Color::white(1, topWhite)},
                         {0.5, gfx::Color::white(1, 0)},
                         {0.5, gfx::Color::black(0)},
                         {1, gfx::Color::black(bottomBlack)}}};
    ctx.drawLinearGradient(sheen, {0, y0}, {0, y1}, gfx::GradientNoExtend);
}

void addBadgeFadeTransition(ui::View& view) {
    ui::addFadeTransition(*view.layer(), kBadgeFadeDuration, kBadgeFadeTransition);
}

void changeBadgeCount(int& badgeCount, int count, ui::View* badgeView) {
    if (count == badgeCount)
        return;
    if (badgeCount < 0 && count >= 0 && badgeView)
        addBadgeFadeTransition(*badgeView);
    badgeCount = count;
    if (badgeView)
        badgeView->setNeedsDisplay();
}

std::string countText(int n) {
    return fnd::localizedNumber(n);
}

} // namespace morvaines
