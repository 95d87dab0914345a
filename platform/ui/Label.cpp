/*
 * Implements a label that takes no touches and is not opaque. Each setter stores its property and
 * asks for a redraw. Drawing, displayedText and textRectForBounds each rebuild a box text layout
 * from the text, the effective font, the bounds and the line limit, so all three agree on where
 * the text lands and what is cut. sizeThatFits measures with the set font instead and never
 * shrinks it.
 */
#include "platform/ui/Label.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace ui {

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string text) {
    // Only a changed string redraws; setting the same text again does nothing.
    if (text_ != text) {
        text_ = std::move(text);
        setNeedsDisplay();
    }
}

void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void Label::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> c) {
    highlightedTextColor_ = c;
    setNeedsDisplay();
}

void Label::setHighlighted(bool h) {
    if (highlighted_ != h) {
        highlighted_ = h;
        setNeedsDisplay();
    }
}

void Label::setEnabled(bool e) {
    enabled_ = e;
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<Color> c) {
    shadowColor_ = c;
    setNeedsDisplay();
}

void Label::setShadowOffset(const Size& s) {
    shadowOffset_ = s;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
    lineBreakMode_ = m;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    // Negative counts clamp to 0, the no-limit value: -3 becomes 0.
    numberOfLines_ = std::max(0, n);
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool v) {
    adjustsFontSizeToFitWidth_ = v;
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double s) {
    minimumFontSize_ = s;
    setNeedsDisplay();
}

Font Label::effectiveFont() const {
    // Shrinking needs all four: adjusting on, exactly one line, some text and a positive width; in
    // every other case the set font is returned unchanged.
    if (adjustsFontSizeToFitWidth_ && numberOfLines_ == 1 && !text_.empty() && bounds().width() > 0) {
        // The floor never exceeds the set size. With a 17-point font and no minimum it is 11; with
        // a minimum of 20 it is 17, so fitting never grows the font.
        const double minimum =
            std::min(font_.pointSize, minimumFontSize_ > 0 ? minimumFontSize_ : kSmallestFittingFontSize);
        return font_.withSize(gfx::fittingPointSize(text_, font_, bounds().width(), minimum));
    }
    return font_;
}

// The box height the lines may take: the bounds, limited to `lines` lines.
static double boxHeight(const Font& font, double height, int lines) {
    // Zero lines means no limit, so the whole bounds height is usable.
    if (lines <= 0) {
        return height;
    }
    // At most `lines` line heights, but never less than one line. With line height 20 and 3 lines,
    // bounds 50 tall give 50 and bounds 10 tall give 20.
    return std::max(font.lineHeight(), std::min(height, font.lineHeight() * lines));
}

static gfx::TextLayout layoutFor(const std::string& text, const Font& font, const Rect& bounds, int lines,
                                 LineBreakMode mode, TextAlignment alignment) {
    // A negative bounds width is clamped to zero before laying out.
    return gfx::TextLayout::box(text, font,
                                Size(std::max(0.0, bounds.width()), boxHeight(font, bounds.height(), lines)),
                                mode, alignment);
}

Rect Label::textRectForBounds(const Rect& b, int lines) const {
    // Empty text gives a zero-size rect at the bounds' origin, without building a layout.
    if (text_.empty()) {
        return Rect(b.origin, Size());
    }
    const Font f = effectiveFont();
    auto layout = layoutFor(text_, f, b, lines, lineBreakMode_, alignment_);
    const Size s = layout.size();
    // Width is the laid-out width capped at the bounds width; height is the layout's own, which
    // may exceed the bounds.
    Rect r(b.x(), b.y(), std::min(s.width, b.width()), s.height);
    switch (alignment_) {
    case TextAlignment::Left:
        break;
    case TextAlignment::Center:
        // Bounds at x 0, 100 wide, with text 60 wide give x 20.
        r.origin.x = b.x() + (b.width() - r.width()) / 2;
        break;
    case TextAlignment::Right:
        r.origin.x = b.maxX() - r.width();
        break;
    }
    // Text is centred vertically in the label.
    r.origin.y = b.y() + std::floor((b.height() - s.height) / 2);
    return r;
}

std::string Label::displayedText() const {
    if (text_.empty()) {
        return {};
    }
    return layoutFor(text_, effectiveFont(), bounds(), numberOfLines_, lineBreakMode_, alignment_)
        .displayedText();
}

void Label::drawTextInRect(gfx::Context& ctx, const Rect& rect) {
    if (text_.empty()) {
        return;
    }
    const Font f = effectiveFont();
    auto layout = layoutFor(text_, f, rect, numberOfLines_, lineBreakMode_, alignment_);
    // Same floored vertical centring as textRectForBounds; a layout taller than the rect starts
    // above its top.
    const double y = rect.y() + std::floor((rect.height() - layout.size().height) / 2);
    // The highlighted colour is used only while highlighted and when one is set.
    Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    if (!enabled_) {
        // Disabled text keeps its colour at 44% of its alpha: alpha 1 becomes 0.44.
        color = color.withAlpha(color.alpha * 0.44);
    }
    // The saved state keeps the fill colour and shadow from reaching later drawing in the same
    // context.
    ctx.saveGState();
    ctx.setFillColor(color);
    if (shadowColor_) {
        ctx.setShadow(shadowOffset_, 0, *shadowColor_);
    }
    ctx.drawTextLayout(layout, Point(rect.x(), y));
    ctx.restoreGState();
}

Size Label::sizeThatFits(const Size& size) const {
    if (text_.empty()) {
        return Size();
    }
    // One line: the whole text measured with the set font, ignoring the offered size and any
    // shrinking.
    if (numberOfLines_ == 1) {
        return gfx::measureText(text_, font_);
    }
    // A zero or negative width counts as unbounded; height is the line limit times the line
    // height, or unbounded for 0 lines.
    const double width = size.width > 0 ? size.width : gfx::kUnbounded;
    const double height = numberOfLines_ > 0 ? font_.lineHeight() * numberOfLines_ : gfx::kUnbounded;
    return gfx::measureText(text_, font_, Size(width, height), lineBreakMode_);
}

void Label::drawRect(gfx::Context& ctx, const Rect&) {
    // The dirty rect is ignored; the whole bounds go to drawTextInRect, which subclasses may
    // override.
    drawTextInRect(ctx, bounds());
}

} // namespace ui
