#include "calendarlib/CWCalendarDayEventView.h"

#include "platform/graphics/Context.h"
#include "platform/ui/Layer.h"

#include <algorithm>

namespace cw {

namespace {

const gfx::Color kPurple(0.5, 0, 0.5);

gfx::Color darkenedByAQuarter(const gfx::Color& c) {
    return {std::max(0.0, c.red - 0.25), std::max(0.0, c.green - 0.25), std::max(0.0, c.blue - 0.25),
            c.alpha};
}

} // namespace

CWCalendarDayEventView::CWCalendarDayEventView(const gfx::Rect& frame)
    : TapDetectingView(frame), balloonColorTop_(kPurple) {
    setTwoFingerTapIsPossible(false);
    setAlpha(0.8);
    setOpaque(false);
    setClipsToBounds(true);
    auto l = layer();
    l->setCornerRadius(5);
    l->setBorderWidth(0.5);
    l->setBorderColor(gfx::Color::white(2.0 / 3));
}

std::shared_ptr<CWCalendarDayEventView> CWCalendarDayEventView::eventViewWithFrame(
    const gfx::Rect& frame, std::optional<std::int64_t> id, std::optional<fnd::Date> startDate,
    std::optional<fnd::Date> endDate, std::string title, std::string location) {
    auto view = std::make_shared<CWCalendarDayEventView>(frame);
    view->setId(id);
    view->setStartDate(startDate);
    view->setEndDate(endDate);
    view->setTitle(std::move(title));
    view->setLocation(std::move(location));
    return view;
}

void CWCalendarDayEventView::setTitle(std::string title) {
    title_ = std::move(title);
    setNeedsDisplay();
}

void CWCalendarDayEventView::setLocation(std::string location) {
    location_ = std::move(location);
    setNeedsDisplay();
}

void CWCalendarDayEventView::setBalloonColorTop(std::optional<gfx::Color> color) {
    balloonColorTop_ = color;
    setNeedsDisplay();
}

void CWCalendarDayEventView::setBalloonColorBottom(std::optional<gfx::Color> color) {
    balloonColorBottom_ = color;
    setNeedsDisplay();
}

void CWCalendarDayEventView::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void CWCalendarDayEventView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds();
    if (balloonColorTop_ == balloonColorBottom_) {
        if (balloonColorTop_) {
            ctx.setFillColor(*balloonColorTop_);
            ctx.fillRect(b);
        }
    } else {
        const gfx::Color top = balloonColorTop_.value_or(gfx::Color::clear());
        const gfx::Color bottom = balloonColorBottom_.value_or(darkenedByAQuarter(top));
        ctx.saveGState();
        ctx.clipToRect(b);
        ctx.drawLinearGradient(gfx::Gradient::make({top, bottom}), {b.x(), b.y()},
                               {b.x(), b.y() + b.height()}, gfx::GradientNoExtend);
        ctx.restoreGState();
    }

    ctx.saveGState();
    ctx.setShadow(gfx::Size(0, 1), 0.7, gfx::Color::black());
    ctx.setFillColor(textColor_);
    const double textHeight = b.height() - 10;
    const gfx::Rect titleRect = gfx::Rect(b.x() + 4, b.y() + 5, b.width() - 8, textHeight).integral();
    const gfx::LineBreakMode titleMode =
        textHeight < 50 ? gfx::LineBreakMode::TailTruncation : gfx::LineBreakMode::WordWrap;
    const gfx::Size title = ctx.drawText(title_, titleRect, gfx::Font::boldSystem(12), titleMode);
    if (!location_.empty() && title.height + 12 < textHeight) {
        const double locationHeight = textHeight - title.height;
        const gfx::LineBreakMode locationMode =
            locationHeight < 17 ? gfx::LineBreakMode::TailTruncation : gfx::LineBreakMode::WordWrap;
        ctx.drawText(location_,
                     gfx::Rect(b.x() + 4, b.y() + 5 + title.height, b.width() - 8, locationHeight).integral(),
                     gfx::Font::system(12), locationMode);
    }
    ctx.restoreGState();
}

} // namespace cw
