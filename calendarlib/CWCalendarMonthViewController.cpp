#include "calendarlib/CWCalendarMonthViewController.h"

namespace cw {

CWCalendarMonthViewController::CWCalendarMonthViewController(bool sunday) : sundayFirst_(sunday) {}

void CWCalendarMonthViewController::loadView() {
    ui::ViewController::loadView();
    monthView_ = CWCalendarMonthView::create(sundayFirst_);
    auto self = std::static_pointer_cast<CWCalendarMonthViewController>(shared_from_this());
    monthView_->setDelegate(std::static_pointer_cast<CWCalendarMonthViewDelegate>(self));
    monthView_->setDataSource(std::static_pointer_cast<CWCalendarMonthViewDataSource>(self));
    view()->addSubview(monthView_);
    monthView_->reload();
}

void CWCalendarMonthViewController::viewDidUnload() {
    monthView_.reset();
}

fnd::Array CWCalendarMonthViewController::calendarMonthViewMarksFromDateToDate(CWCalendarMonthView&,
                                                                               fnd::Date, fnd::Date) {
    return {};
}

} // namespace cw
