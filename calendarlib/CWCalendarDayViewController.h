#pragma once

// A ready-made screen holding one day timeline, with two sample events: a
// starting point for users of the library who want a day agenda.

#include "calendarlib/CWCalendarDayTimelineView.h"
#include "platform/ui/ViewController.h"

namespace cw {

class CWCalendarDayViewController : public ui::ViewController, public CWCalendarDayTimelineViewDelegate {
public:
    // Made on first use over the view's bounds, with this controller as its delegate.
    const std::shared_ptr<CWCalendarDayTimelineView>& calendarDayTimelineView();

    void viewDidLoad() override;

    std::vector<std::shared_ptr<CWCalendarDayEventView>>
    calendarDayTimelineViewEventsForDate(CWCalendarDayTimelineView& view, fnd::Date day) override;
    void calendarDayTimelineViewEventViewWasSelected(CWCalendarDayTimelineView& view,
                                                     CWCalendarDayEventView& event) override;

    std::string className() const override { return "CWCalendarDayViewController"; }

private:
    std::shared_ptr<CWCalendarDayTimelineView> calendarDayTimelineView_;
};

} // namespace cw
