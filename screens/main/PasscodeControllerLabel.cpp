#include "screens/main/PasscodeControllerLabel.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

namespace morvaines {

namespace {

constexpr double kTextInsetWidth = 30;
constexpr double kTextInsetHeight = 20;
constexpr double kBoxOutsetX = 15;
constexpr double kBoxOutsetY = 6;
constexpr double kBoxCornerRadius = 6; // a 12 by 12 corner ellipse
constexpr double kShadowAlpha = 0.35;

template <class T> bool replace(T& stored, T value) {
    if (stored == value)
        return false;
    stored = std::move(value);
    return true;
}

} // namespace

PasscodeControllerLabel::PasscodeControllerLabel(const gfx::Rect& frame) : ui::View(frame) {
    setContentMode(ui::ContentMode::Redraw);
}

void PasscodeControllerLabel::setText(std::string text) {
    if (replace(text_, std::move(text)))
        setNeedsDisplay();
}

void PasscodeControllerLabel::setFont(const gfx::Font& font) {
    if (replace(font_, font))
        setNeedsDisplay();
}

void PasscodeControllerLabel::setTextColor(const gfx::Color& color) {
    if (replace(textColor_, color))
        setNeedsDisplay();
}

void PasscodeControllerLabel::setShadowColor(std::optional<gfx::Color> color) {
    if (replace(shadowColor_, color))
        setNeedsDisplay();
}

void PasscodeControllerLabel::setAlertColor(std::optional<gfx::Color> color) {
    if (replace(alertColor_, color))
        setNeedsDisplay();
}

gfx::Rect PasscodeControllerLabel::textRect() const {
    const gfx::Rect b = bounds();
    const gfx::Size constraint(std::max(0.0, b.width() - kTextInsetWidth),
                               std::max(0.0, b.height() - kTextInsetHeight));
    const gfx::Size size = gfx::measureText(text_, font_, constraint, gfx::LineBreakMode::TailTruncation);
    return gfx::Rect(b.x() + (b.width() - size.width) / 2, b.y() + (b.height() - size.height) / 2, size.width,
                     size.height);
}

gfx::Rect PasscodeControllerLabel::alertRect() const {
    return textRect().insetBy(-kBoxOutsetX, -kBoxOutsetY);
}

void PasscodeControllerLabel::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (text_.empty())
        return;
    const gfx::Rect textArea = textRect();
    if (alertColor_) {
        const gfx::Rect box = alertRect();
        ctx.saveGState();
        ctx.beginPath();
        ctx.addRoundedRect(box, kBoxCornerRadius);
        ctx.setFillColor(*alertColor_);
        ctx.fillPath();
        ctx.beginPath();
        ctx.addRoundedRect(box, kBoxCornerRadius);
        ctx.clip();
        ctx.drawLinearGradient(gfx::Gradient::make({gfx::Color::black(0.2), gfx::Color::white(1, 0.2)}),
                               gfx::Point(box.x(), box.y()), gfx::Point(box.x(), box.maxY()), 0);
        ctx.restoreGState();
        ctx.beginPath();
        ctx.addRoundedRect(box, kBoxCornerRadius);
        ctx.setStrokeColor(gfx::Color::black(kShadowAlpha));
        ctx.setLineWidth(1);
        ctx.strokePath();
    }
    ctx.saveGState();
    ctx.setFillColor(textColor_);
    if (shadowColor_)
        ctx.setShadow(gfx::Size(0, 1), 0, shadowColor_->withAlpha(kShadowAlpha));
    ctx.drawText(text_, textArea, font_, gfx::LineBreakMode::TailTruncation, gfx::TextAlignment::Center);
    ctx.restoreGState();
}

} // namespace morvaines
