#pragma once

// One calendar month as the tablet's calendar screen shows it, one per table
// row: a header with the month's name and the weekday names over a grid of
// day cells, bullets on the days with occurrences, today shaded and the
// selected day filled. A tap on a day with occurrences tells the delegate.
// Everything is drawn in drawRect; the view has no subviews. The marks are
// asked of the delegate once per month set and kept for every later redraw.

#include "model/MorvainesDate.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace fnd {
class Calendar;
}

namespace morvaines {

class CalendarView;

// Both are asked whether implemented or not: the defaults give no marks and ignore taps.
class CalendarViewDelegate {
public:
    virtual ~CalendarViewDelegate() = default;
    // One count per day of the month from `first` to `last` (its first and last day), in day order.
    virtual std::vector<int> calendarViewMarksFromDateToDate(CalendarView&, fnd::Date /*first*/,
                                                             fnd::Date /*last*/) {
        return {};
    }
    // A day with occurrences was tapped; `cell` is its cell in the view's coordinates.
    virtual void calendarViewSelectDateChanged(CalendarView&, const MorvainesDate& /*day*/,
                                               const gfx::Rect& /*cell*/) {}
};

class CalendarView : public ui::View {
public:
    static const gfx::Color kTitleColor;
    static const gfx::Color kWeekdayColor;
    static const gfx::Color kGridColor;
    static const gfx::Color kTodayColor;
    static const gfx::Color kSelectedColor;
    static const gfx::Color kBulletColor;

    explicit CalendarView(const gfx::Rect& frame = {});

    // The platform's current calendar of this thread (the one the store's
    // dates use): its first weekday decides where weeks start.
    static fnd::Calendar& cachedCalendar();
    static int daysInMonthForDate(const MorvainesDate& date);
    // 1 Sunday ... 7 Saturday.
    static int getWeekdayForFirstDayOfMonth(const MorvainesDate& date);
    // The month's days plus the blank cells before day 1, up to whole weeks
    // (`month` is the first day of the month).
    static int daysInMonthGrid(const MorvainesDate& month, bool startOnSunday);
    // The header and the month's week rows, weeks starting as the calendar's do.
    static double heightForMonth(const MorvainesDate& month, double itemHeight, double headerHeight);

    // The month shown, as its first day. Setting it always drops the marks.
    const MorvainesDate& monthDate() const { return monthDate_; }
    void setMonthDate(const MorvainesDate& month);
    // The selected day of this month; empty when none.
    const std::optional<MorvainesDate>& currentDate() const { return currentDate_; }
    void setCurrentDate(std::optional<MorvainesDate> date);
    // Occurrence counts per day (index day - 1); empty until asked.
    const std::optional<std::vector<int>>& marks() const { return marks_; }

    double itemHeight() const { return itemHeight_; }
    void setItemHeight(double h) { itemHeight_ = h; }
    double itemFontSize() const { return itemFontSize_; }
    void setItemFontSize(double s) { itemFontSize_ = s; }
    double headerHeight() const { return headerHeight_; }
    void setHeaderHeight(double h) { headerHeight_ = h; }
    bool startsOnSunday() const { return startsOnSunday_; }
    void setStartsOnSunday(bool v) { startsOnSunday_ = v; }
    void setCalendarViewDelegate(std::weak_ptr<CalendarViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<CalendarViewDelegate> calendarViewDelegate() const { return delegate_.lock(); }

    // The blank cells before day 1, the month's days and its week rows.
    int blankCells() const;
    int days() const { return daysInMonthForDate(monthDate_); }
    int rows() const;
    // A day's cell in the view's coordinates.
    gfx::Rect cellRect(int day) const;

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    void touchesEnded(const ui::TouchSet& touches) override;
    // A tap at a point below the header.
    void touchAtDate(gfx::Point point);

    std::string className() const override { return "CalendarView"; }

private:
    void drawCalendarHeader(gfx::Context& ctx);
    void drawGridLines(gfx::Context& ctx);
    void drawDates(gfx::Context& ctx);
    int marksForDay(int day) const;

    MorvainesDate monthDate_;
    std::optional<MorvainesDate> currentDate_;
    std::optional<std::vector<int>> marks_;
    double itemHeight_ = 50;
    double itemFontSize_ = 14;
    double headerHeight_ = 52;
    bool startsOnSunday_ = true;
    std::weak_ptr<CalendarViewDelegate> delegate_;
};

} // namespace morvaines
