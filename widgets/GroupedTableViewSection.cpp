#include "widgets/GroupedTableViewSection.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

namespace morvaines {

using gfx::Color;
using gfx::Rect;

namespace {

void setTextLook(gfx::Context& ctx) {
    ctx.setFillColor(kGroupedTableTextColor);
    ctx.setShadow(gfx::Size(0, 1), 0, Color::white(1, 0.5));
}

} // namespace

GroupedTableViewSectionHeader::GroupedTableViewSectionHeader(const Rect& frame) : View(frame) {
    setContentMode(ui::ContentMode::Redraw);
    setBackgroundColor(Color::clear());
}

const gfx::Font& GroupedTableViewSectionHeader::font() {
    static const gfx::Font font("PTSans-Bold", 18);
    return font;
}

void GroupedTableViewSectionHeader::drawRect(gfx::Context& ctx, const Rect& rect) {
    ctx.saveGState();
    setTextLook(ctx);
    double x = rect.width() > 700 ? 51 : rect.width() > 320 ? 38 : 20;
    double height = gfx::measureText(title_, font()).height;
    ctx.drawText(title_, gfx::Point(x, rect.height() - height - 6), font());
    ctx.restoreGState();
}

GroupedTableViewSectionFooter::GroupedTableViewSectionFooter(const Rect& frame) : View(frame) {
    setContentMode(ui::ContentMode::Redraw);
    setBackgroundColor(Color::clear());
}

gfx::Font GroupedTableViewSectionFooter::font(bool italics) {
    return italics ? gfx::Font("PTSans-Italic", 15) : gfx::Font("PTSans-Regular", 15);
}

void GroupedTableViewSectionFooter::drawRect(gfx::Context& ctx, const Rect& rect) {
    ctx.saveGState();
    setTextLook(ctx);
    double m = rect.width() > 700 ? 51 : rect.width() > 320 ? 38 : 17;
    ctx.drawText(text_, Rect(m, 5, rect.width() - 2 * m, rect.height() - 5), font(italics_),
                 gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Center);
    ctx.restoreGState();
}

} // namespace morvaines
