#pragma once

// The month calendar screen with a plain table filling the rest of the view
// below the month view. The table follows the month view's height whenever
// the month changes (in step with the month view's slide). Subclasses answer
// the table's rows; this one has none.

#include "calendarlib/CWCalendarMonthViewController.h"
#include "platform/ui/TableView.h"

namespace cw {

class CWCalendarMonthTableViewController : public CWCalendarMonthViewController,
                                           public ui::TableViewDelegate,
                                           public ui::TableViewDataSource {
public:
    using CWCalendarMonthViewController::CWCalendarMonthViewController;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidUnload() override;

    // Places the table right below the month view, down to the bottom of the
    // view; animated, with the month view's slide timing (0.4 s after 0.1 s).
    void updateTableOffset(bool animated);

    int numberOfSectionsInTableView(ui::TableView&) override { return 0; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath&) override;

    void calendarMonthViewDidSelectDate(CWCalendarMonthView&, fnd::Date) override {}
    void calendarMonthViewMonthDidChange(CWCalendarMonthView&, fnd::Date, bool animated) override;

    std::string className() const override { return "CWCalendarMonthTableViewController"; }

private:
    // The table's frame below the month view, keeping its x and width.
    gfx::Rect tableFrameBelowMonthView(double x, double width);

    std::shared_ptr<ui::TableView> tableView_;
};

} // namespace cw
