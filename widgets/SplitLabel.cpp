#include "widgets/SplitLabel.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

#include <cmath>

namespace morvaines {

using gfx::Rect;
using gfx::Size;

namespace {

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

// Measured without rounding, so that steps of 0.1 point show.
Size textSize(const std::string& text, const gfx::Font& font) {
    return gfx::TextLayout::singleLine(text, font).logicalRect().size;
}

} // namespace

SplitLabel::SplitLabel(const Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setContentMode(ui::ContentMode::Redraw);
}

void SplitLabel::setLeftText(std::optional<std::string> text) {
    if (sameText(leftText_, text))
        return;
    leftText_ = std::move(text);
    setNeedsDisplay();
}

void SplitLabel::setRightText(std::optional<std::string> text) {
    if (sameText(rightText_, text))
        return;
    rightText_ = std::move(text);
    setNeedsDisplay();
}

void SplitLabel::drawRect(gfx::Context& ctx, const Rect& rect) {
    bool leftEmpty = !leftText_ || leftText_->empty();
    bool rightEmpty = !rightText_ || rightText_->empty();
    if (leftEmpty && rightEmpty)
        return;
    ctx.saveGState();
    if (shadowColor_)
        ctx.setShadow(Size(0, 1), 0, *shadowColor_);
    gfx::Font left = leftFont_.value_or(gfx::Font::system(17));
    gfx::Font right = rightFont_.value_or(gfx::Font::system(17));

    Size l, r, g;
    auto measure = [&] {
        l = leftText_ ? textSize(*leftText_, left) : Size();
        r = rightText_ ? textSize(*rightText_, right) : Size();
        g = textSize("", left);
    };
    measure();
    auto total = [&] { return std::trunc(l.width + r.width + g.width); };
    if (shrinkToFit_ && total() >= rect.width()) {
        // Each step takes 0.1 point off both fonts; a pair that can never
        // fit stops at the smallest size instead of shrinking forever.
        while (left.pointSize > kMinimumShrinkPointSize || right.pointSize > kMinimumShrinkPointSize) {
            left.pointSize = std::max(kMinimumShrinkPointSize, left.pointSize - 0.1);
            right.pointSize = std::max(kMinimumShrinkPointSize, right.pointSize - 0.1);
            measure();
            if (total() < rect.width())
                break;
        }
    }

    double offset, T, height;
    if (!rightEmpty) {
        offset = std::trunc(g.width) + std::trunc(l.width);
        T = std::trunc(offset) + r.width;
        height = r.height;
    } else {
        offset = T = std::trunc(l.width);
        height = l.height;
    }
    double x = textAlignment_ == 1 ? std::trunc((bounds().width() - T) / 2) : 0;
    double y = std::trunc((bounds().height() - height) / 2);
    if (leftText_) {
        if (leftTextColor_)
            ctx.setFillColor(*leftTextColor_);
        ctx.drawText(*leftText_, gfx::Point(x, y), left);
    }
    if (rightText_) {
        if (rightTextColor_)
            ctx.setFillColor(*rightTextColor_);
        ctx.drawText(*rightText_, gfx::Point(x + offset, y), right);
    }
    ctx.restoreGState();
}

} // namespace morvaines
