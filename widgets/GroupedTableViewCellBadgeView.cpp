#include "widgets/GroupedTableViewCellBadgeView.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"
#include "widgets/GraphicsHelpers.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/WidgetStyle.h"

#include <cmath>

namespace morvaines {

using gfx::Color;
using gfx::Rect;

const Color GroupedTableViewCellBadgeView::kFillColor{0.213, 0.213, 0.218, 0.4};

const gfx::Font& GroupedTableViewCellBadgeView::font() {
    static const gfx::Font font("PTSans-Bold", 15);
    return font;
}

GroupedTableViewCellBadgeView::GroupedTableViewCellBadgeView(
    const Rect& frame, const std::shared_ptr<GroupedTableViewCell>& cell)
    : View(frame), cell_(cell) {
    setBackgroundColor(Color::clear());
    setClipsToBounds(true);
}

void GroupedTableViewCellBadgeView::drawRect(gfx::Context& ctx, const Rect& rect) {
    auto owner = cell_.lock();
    if (!owner || owner->badgeCount() <= 0)
        return;
    std::string text = countText(owner->badgeCount());
    double b = std::trunc(gfx::measureText(text, font()).width + 15 + 8);
    ctx.saveGState();
    if (owner->isHighlighted())
        ctx.setAlpha(0.65);
    Rect pill(rect.width() - b, 12, b - 8, 20);
    ctx.beginPath();
    GraphicsHelpers::addRoundedRectToPath(ctx, pill, 10, 10);
    ctx.closePath();
    ctx.setFillColor(kFillColor);
    ctx.fillPath();
    ctx.setStrokeColor(Color::white());
    ctx.setFillColor(Color::white());
    ctx.drawText(text, pill, font(), gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    ctx.restoreGState();
}

} // namespace morvaines
