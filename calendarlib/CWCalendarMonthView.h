#pragma once

// The month calendar: a 320-point-wide view with a title bar (month and year
// between a previous and a next arrow, over a row of weekday names) and the
// grid of the shown month below it. It asks its data source for the marks of
// every day the grid shows, reports touched days to its delegate, and changes
// month by the arrows, by a touched gray day of a neighbouring month, by
// selectDate() and by a tap on the title (back to today), asking the delegate
// before and telling it after. Arrow and gray-day changes slide the new grid
// in on the run loop's clock; meanwhile the view takes no touches.

#include "calendarlib/CWCalendarMonthTiles.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace cw {

class CWCalendarMonthView;

inline constexpr const char* kCWMonthGridTopBarImage = "Month Grid Top Bar.png";
inline constexpr const char* kCWMonthCalendarShadowImage = "Month Calendar Shadow.png";
inline constexpr const char* kCWLeftArrowImageName =
    "CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Left Arrow";
inline constexpr const char* kCWRightArrowImageName =
    "CalendarWidgetLibrary.bundle/Images/calendar/Month Calendar Right Arrow";
inline constexpr long kCWTodayButtonTag = 923847;
// The key of the fade transition (0.125 s, ease in and out) that a tap on the
// title starts on the view's layer.
inline constexpr const char* kCWMonthViewFadeAnimation = "CWCalendarMonthViewFade";
inline constexpr double kCWMonthViewFadeDuration = 0.125;

class CWCalendarMonthViewDataSource {
public:
    virtual ~CWCalendarMonthViewDataSource() = default;
    // The marks for the grid dates from `from` to `to`: empty for none, else
    // one entry per grid day in grid order (index = column + row * 7); an
    // entry's integer value is its number of dots (at most five drawn), its
    // boolean value whether the day has anything.
    virtual fnd::Array calendarMonthViewMarksFromDateToDate(CWCalendarMonthView& view, fnd::Date from,
                                                            fnd::Date to) = 0;
};

class CWCalendarMonthViewDelegate {
public:
    virtual ~CWCalendarMonthViewDelegate() = default;
    virtual void calendarMonthViewDidSelectDate(CWCalendarMonthView&, fnd::Date) {}
    // False stops the change.
    virtual bool calendarMonthViewMonthShouldChange(CWCalendarMonthView&, fnd::Date, bool /*animated*/) {
        return true;
    }
    virtual void calendarMonthViewMonthWillChange(CWCalendarMonthView&, fnd::Date, bool /*animated*/) {}
    virtual void calendarMonthViewMonthDidChange(CWCalendarMonthView&, fnd::Date, bool /*animated*/) {}
};

class CWCalendarMonthView : public ui::View {
public:
    // A view on the current month; weeks start on Sunday unless told otherwise.
    static std::shared_ptr<CWCalendarMonthView> create(bool sundayAsFirst = true);

    // Only create() can make the key: the view needs a shared owner before
    // its controls' actions are set up.
    class CreationKey {
        friend class CWCalendarMonthView;
        CreationKey() = default;
    };
    CWCalendarMonthView(CreationKey, bool sundayAsFirst);

    void setDelegate(std::weak_ptr<CWCalendarMonthViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setDataSource(std::weak_ptr<CWCalendarMonthViewDataSource> dataSource) {
        dataSource_ = std::move(dataSource);
    }
    std::shared_ptr<CWCalendarMonthViewDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<CWCalendarMonthViewDataSource> dataSource() const { return dataSource_.lock(); }

    // Asks the data source again and redraws the shown month (the selection is dropped).
    void reload();
    // Shows the date's month and selects its day.
    void selectDate(fnd::Date date);
    std::optional<fnd::Date> dateSelected() const;
    // The first day of the shown month.
    fnd::Date monthDate() const;
    bool sunday() const { return sunday_; }

    // Button actions and their helpers.
    void goToToday(ui::Button& sender);
    void changeMonth(ui::Button& sender);
    // The first day of the month before (tag other than 1) or after (tag 1) the shown one.
    fnd::Date dateForMonthChange(const ui::Button& sender) const;
    void changeMonthAnimation(const ui::Button& sender);
    void animationEnded();
    // The grid's touch action.
    void tile(const std::vector<int>& touched);

    const std::shared_ptr<CWCalendarMonthTiles>& currentTile() const { return currentTile_; }
    const std::shared_ptr<CWCalendarMonthTiles>& oldTile() const { return oldTile_; }
    const std::shared_ptr<ui::Button>& rightArrow();
    const std::shared_ptr<ui::Button>& leftArrow();
    const std::shared_ptr<ui::ImageView>& shadow();
    const std::shared_ptr<ui::Button>& todayButton();
    const std::shared_ptr<ui::View>& tileBox();
    const std::shared_ptr<ui::Label>& monthYear();
    const std::shared_ptr<ui::ImageView>& topBackground();
    const std::vector<std::shared_ptr<ui::Label>>& weekdayLabels() const { return weekdayLabels_; }

    std::string className() const override { return "CWCalendarMonthView"; }

private:
    void build();
    std::shared_ptr<CWCalendarMonthTiles> makeTile(fnd::Date month);
    fnd::Array marksFor(fnd::Date month);
    void placeShadow();
    void setHeight(double height);

    std::shared_ptr<CWCalendarMonthTiles> currentTile_;
    std::shared_ptr<CWCalendarMonthTiles> oldTile_;
    bool sunday_ = true;
    std::shared_ptr<ui::Button> rightArrow_;
    std::shared_ptr<ui::Button> leftArrow_;
    std::shared_ptr<ui::ImageView> shadow_;
    std::shared_ptr<ui::Button> todayButton_;
    std::weak_ptr<CWCalendarMonthViewDelegate> delegate_;
    std::weak_ptr<CWCalendarMonthViewDataSource> dataSource_;
    std::shared_ptr<ui::View> tileBox_;
    std::shared_ptr<ui::Label> monthYear_;
    std::shared_ptr<ui::ImageView> topBackground_;
    std::vector<std::shared_ptr<ui::Label>> weekdayLabels_;
};

} // namespace cw
