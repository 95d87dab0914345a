#include "platform/ui/PageControl.h"

#include "platform/graphics/Context.h"

#include <algorithm>

namespace ui {

PageControl::PageControl(const Rect& frame) : Control(frame) {
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

void PageControl::setNumberOfPages(int n) {
    numberOfPages_ = std::max(0, n);
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, numberOfPages_ - 1));
    setHidden(hidesForSinglePage_ && numberOfPages_ <= 1);
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    const int clamped = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    if (clamped == currentPage_)
        return;
    currentPage_ = clamped;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    setHidden(hidesForSinglePage_ && numberOfPages_ <= 1);
}

Size PageControl::sizeForNumberOfPages(int pages) {
    if (pages <= 0)
        return Size(0, kDotDiameter);
    return Size(pages * kDotDiameter + (pages - 1) * kDotSpacing, kDotDiameter);
}

double PageControl::firstDotX() const {
    return (bounds().width() - sizeForNumberOfPages(numberOfPages_).width) / 2;
}

void PageControl::drawRect(gfx::Context& ctx, const Rect&) {
    const double y = (bounds().height() - kDotDiameter) / 2;
    double x = firstDotX();
    for (int page = 0; page < numberOfPages_; ++page) {
        ctx.setFillColor(page == currentPage_ ? Color::white() : Color::white(1, 0.3));
        ctx.beginPath();
        ctx.addEllipseInRect(Rect(x, y, kDotDiameter, kDotDiameter));
        ctx.fillPath();
        x += kDotDiameter + kDotSpacing;
    }
}

void PageControl::endTracking(const Touch& touch) {
    if (numberOfPages_ <= 1 || !bounds().contains(touch.locationInView(this)))
        return;
    const double current = firstDotX() + currentPage_ * (kDotDiameter + kDotSpacing) + kDotDiameter / 2;
    const int before = currentPage_;
    setCurrentPage(currentPage_ + (touch.locationInView(this).x < current ? -1 : 1));
    if (currentPage_ != before)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
}

} // namespace ui
