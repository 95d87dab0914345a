#include "widgets/TopAlignedLabel.h"

#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace morvaines {

void TopAlignedLabel::drawTextInRect(gfx::Context& ctx, const gfx::Rect& rect) {
    double height = text().empty() ? 0 : gfx::measureText(text(), font(), rect.size, lineBreakMode()).height;
    if (numberOfLines() != 0)
        // Whole points, as the label measures its lines.
        height = std::min(height, std::ceil(numberOfLines() * font().lineHeight()));
    ui::Label::drawTextInRect(ctx, gfx::Rect(rect.x(), rect.y(), rect.width(), height));
}

} // namespace morvaines
