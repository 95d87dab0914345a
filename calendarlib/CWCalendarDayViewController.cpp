#include "calendarlib/CWCalendarDayViewController.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"

namespace cw {

const std::shared_ptr<CWCalendarDayTimelineView>& CWCalendarDayViewController::calendarDayTimelineView() {
    if (!calendarDayTimelineView_) {
        calendarDayTimelineView_ = CWCalendarDayTimelineView::create(view()->bounds());
        calendarDayTimelineView_->setDelegate(
            std::static_pointer_cast<CWCalendarDayViewController>(shared_from_this()));
    }
    return calendarDayTimelineView_;
}

void CWCalendarDayViewController::viewDidLoad() {
    view()->addSubview(calendarDayTimelineView());
}

std::vector<std::shared_ptr<CWCalendarDayEventView>>
CWCalendarDayViewController::calendarDayTimelineViewEventsForDate(CWCalendarDayTimelineView&, fnd::Date) {
    const fnd::Date now = fnd::now();
    return {
        CWCalendarDayEventView::eventViewWithFrame({}, 1, now.addingTimeInterval(7200),
                                                   now.addingTimeInterval(86400), "First", "Test Location"),
        CWCalendarDayEventView::eventViewWithFrame(
            {}, 2, now, now, "Second ultra mega hypra long text to test again with more", ""),
    };
}

void CWCalendarDayViewController::calendarDayTimelineViewEventViewWasSelected(CWCalendarDayTimelineView&,
                                                                              CWCalendarDayEventView&) {
    fnd::log(fnd::LogLevel::Info, "CalendarDayTimelineView: EventViewWasSelected");
}

} // namespace cw
