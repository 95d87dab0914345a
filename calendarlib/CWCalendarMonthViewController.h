#pragma once

// A ready-made screen around the month calendar: the month view at the top of
// the controller's view, with the controller as its delegate and data source.
// Meant to be subclassed: it answers no marks and ignores every report.

#include "calendarlib/CWCalendarMonthView.h"
#include "platform/ui/ViewController.h"

#include <memory>

namespace cw {

class CWCalendarMonthViewController : public ui::ViewController,
                                      public CWCalendarMonthViewDelegate,
                                      public CWCalendarMonthViewDataSource {
public:
    // Weeks start on Sunday unless told otherwise.
    explicit CWCalendarMonthViewController(bool sunday = true);

    bool sundayFirst() const { return sundayFirst_; }
    // Null until the view is loaded (and again after it was unloaded).
    const std::shared_ptr<CWCalendarMonthView>& monthView() const { return monthView_; }

    void loadView() override;
    void viewDidUnload() override;
    // The calendar is laid out for a phone held upright and never turns.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return false; }

    fnd::Array calendarMonthViewMarksFromDateToDate(CWCalendarMonthView& view, fnd::Date from,
                                                    fnd::Date to) override;

    std::string className() const override { return "CWCalendarMonthViewController"; }

private:
    bool sundayFirst_;
    std::shared_ptr<CWCalendarMonthView> monthView_;
};

} // namespace cw
