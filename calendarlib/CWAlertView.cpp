#include "calendarlib/CWAlertView.h"

#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

#include <cmath>

namespace cw {

const gfx::Font& CWAlertView::messageFont() {
    static const gfx::Font font = gfx::Font::boldSystem(14);
    return font;
}

CWAlertView::CWAlertView() : ui::View(gfx::Rect(0, 0, 100, 100)) {
    setBackgroundColor(gfx::Color::clear());
    messageRect_ = bounds().insetBy(10, 10);
}

void CWAlertView::setMessageText(std::string text) {
    text_ = std::move(text);
    adjust();
}

void CWAlertView::setImage(gfx::ImagePtr image) {
    image_ = std::move(image);
    adjust();
}

void CWAlertView::adjust() {
    const gfx::Size text = text_.empty() ? gfx::Size()
                                         : gfx::measureText(text_, messageFont(), gfx::Size(160, 200),
                                                            gfx::LineBreakMode::WordWrap);
    const double imageAllowance = image_ ? image_->size().height + 7 : 0;
    setBounds(gfx::Rect(0, 0, text.width + 40, imageAllowance + text.height + 30));
    messageRect_ = gfx::Rect(20, imageAllowance + 15, text.width, text.height + 5);
    setNeedsLayout();
    setNeedsDisplay();
}

void CWAlertView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    ctx.setFillColor(gfx::Color::black(0.8));
    ctx.beginPath();
    ctx.addRoundedRect(rect, 10);
    ctx.fillPath();
    ctx.setFillColor(gfx::Color::white());
    ctx.drawText(text_, messageRect_, messageFont(), gfx::LineBreakMode::WordWrap,
                 gfx::TextAlignment::Center);
    if (image_) {
        const gfx::Size size = image_->size();
        ctx.drawImage(image_,
                      gfx::Rect(std::trunc((rect.width() - size.width) / 2), 15, size.width, size.height));
    }
}

} // namespace cw
