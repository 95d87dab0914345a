#pragma once

// The library's one-day agenda: a title bar with the day's date between
// previous-day and next-day arrows over a vertically scrolling 24-hour grid,
// on which the day's events, supplied by a delegate as balloons, stand by
// their start and end times, side by side where they start close together
// and indented where one starts inside another. A single tap on a balloon
// reports the event; a double tap reports the time of day under the finger.

#include "calendarlib/CWCalendarDayEventView.h"
#include "calendarlib/CWTimelineView.h"
#include "calendarlib/TapDetectingView.h"
#include "platform/foundation/Date.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

#include <memory>
#include <optional>
#include <vector>

namespace cw {

class CWCalendarDayTimelineView;

class CWCalendarDayTimelineViewDelegate {
public:
    virtual ~CWCalendarDayTimelineViewDelegate() = default;
    // The event balloons of a day, in order of start.
    virtual std::vector<std::shared_ptr<CWCalendarDayEventView>>
    calendarDayTimelineViewEventsForDate(CWCalendarDayTimelineView& view, fnd::Date day) = 0;
    virtual void calendarDayTimelineViewEventViewWasSelected(CWCalendarDayTimelineView&,
                                                             CWCalendarDayEventView&) {}
    virtual void calendarDayTimelineViewEventDateWasSelected(CWCalendarDayTimelineView&, fnd::Date) {}
};

class CWCalendarDayTimelineView : public ui::View, public TapDetectingViewDelegate {
public:
    static constexpr double kTitleBarHeight = 45;
    // The narrowest balloon, however short its event.
    static constexpr double kMinimumEventHeight = 25;
    // Balloons starting at most this far below the group's previous one stand beside it.
    static constexpr double kGroupDistance = 25;
    // How far each level of balloons starting inside an earlier one is indented.
    static constexpr double kIndentStep = 3;

    static std::shared_ptr<CWCalendarDayTimelineView> create(const gfx::Rect& frame);

    // Only create() can make the key: the view needs a shared owner before
    // its buttons and grid get their targets.
    class CreationKey {
        friend class CWCalendarDayTimelineView;
        CreationKey() = default;
    };
    CWCalendarDayTimelineView(CreationKey, const gfx::Rect& frame);

    // The delegate is not owned (a controller that owns this view is usually its delegate).
    void setDelegate(std::weak_ptr<CWCalendarDayTimelineViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<CWCalendarDayTimelineViewDelegate> delegate() const { return delegate_.lock(); }

    // The shown day; every change shows that day again (empty: today).
    const std::optional<fnd::Date>& currentDay() const { return currentDay_; }
    void setCurrentDay(std::optional<fnd::Date> day);
    // The balloons the delegate gave for the shown day.
    const std::vector<std::shared_ptr<CWCalendarDayEventView>>& events() const { return events_; }

    const std::optional<gfx::Color>& timelineColor() const { return timelineColor_; }
    // Also the hour grid's background.
    void setTimelineColor(std::optional<gfx::Color> color);
    // Kept for callers; the grid's texts follow the grid's own hour colour.
    const std::optional<gfx::Color>& hourColor() const { return hourColor_; }
    void setHourColor(std::optional<gfx::Color> color) { hourColor_ = color; }
    bool is24hClock() const { return is24hClock_; }
    void setIs24hClock(bool is24hClock);

    const std::shared_ptr<ui::ScrollView>& scrollView();
    const std::shared_ptr<CWTimelineView>& timelineView();
    const std::shared_ptr<ui::Button>& leftArrow();
    const std::shared_ptr<ui::Button>& rightArrow();
    const std::shared_ptr<ui::ImageView>& topBackground();
    const std::shared_ptr<ui::ImageView>& shadow();
    const std::shared_ptr<ui::Label>& monthYear();

    void nextDay();
    void previousDay();
    // The shown day at the hour under `y` (grid coordinates), on the hour or
    // at half past. Built from calendar fields: a time the clocks skip moves
    // forward by the change instead of failing.
    fnd::Date getTimeFromOffset(double y) const;
    // Asks the delegate for the shown day's events and lays them out.
    void reloadDay();

    void didMoveToWindow() override;
    void tapDetectingViewGotSingleTapAtPoint(TapDetectingView& view, gfx::Point point) override;
    void tapDetectingViewGotDoubleTapAtPoint(TapDetectingView& view, gfx::Point point) override;

    std::string className() const override { return "CWCalendarDayTimelineView"; }

private:
    void setup();
    std::shared_ptr<ui::Button> makeArrow(long tag, const char* imageName, const gfx::Rect& frame,
                                          void (CWCalendarDayTimelineView::*step)());
    void layOutEvents();

    std::optional<fnd::Date> currentDay_;
    std::vector<std::shared_ptr<CWCalendarDayEventView>> events_;
    std::weak_ptr<CWCalendarDayTimelineViewDelegate> delegate_;
    std::optional<gfx::Color> timelineColor_;
    std::optional<gfx::Color> hourColor_;
    bool is24hClock_ = false;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<CWTimelineView> timelineView_;
    std::shared_ptr<ui::Button> leftArrow_;
    std::shared_ptr<ui::Button> rightArrow_;
    std::shared_ptr<ui::ImageView> topBackground_;
    std::shared_ptr<ui::ImageView> shadow_;
    std::shared_ptr<ui::Label> monthYear_;
};

} // namespace cw
