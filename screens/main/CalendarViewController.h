#pragma once

// The calendar screen: the user's events on a month calendar, one of the top
// screens the left menu opens. On a phone the month grid of the calendar
// library sits at the top, marked on every day with an occurrence, above the
// list of the selected day's occurrences; a row opens the event screen. On a
// tablet a table of 18 months (the current one in section 6) shows one drawn
// month per row; a tap on a marked day opens a popover there with the event
// screen (one occurrence) or the day popover (several).
//
// Both read one list of occurrences built from the store: every shown list
// row yields its event's dates in the previous, the current and the next
// year (a one-time own event once, in its own year). The list is rebuilt on
// every change and save of the book's main context, except between the
// big-change notifications, after which it is rebuilt once with a fade.

#include "calendarlib/CWCalendarMonthView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/event/EventScreens.h"
#include "screens/main/CalendarEvent.h"
#include "screens/main/CalendarView.h"
#include "screens/main/ChangesDetectedButton.h"
#include "screens/main/MainEventScreens.h"
#include "screens/main/MultipleEventsOnDayViewController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace morvaines {

class GroupedTableView;
class ZoveVize;

class CalendarViewController : public ui::ViewController,
                               public cw::CWCalendarMonthViewDelegate,
                               public cw::CWCalendarMonthViewDataSource,
                               public CalendarViewDelegate,
                               public MultipleEventsOnDayViewControllerDelegate,
                               public EventViewControllerInfoDelegate,
                               public AddEventViewControllerDelegate,
                               public ui::PopoverControllerDelegate,
                               public ui::TableViewDelegate,
                               public ui::TableViewDataSource {
public:
    static constexpr int kMonthSections = 18;
    static constexpr int kCurrentMonthSection = 6;
    static constexpr long kCalendarViewTag = 101;
    // The background of the phone's day list and the tablet's month cells.
    static const gfx::Color kBackgroundColor;

    // The screen over the book's main context; the screens it opens come from `screens`.
    explicit CalendarViewController(std::shared_ptr<ZoveVize> book,
                                    EventScreens screens = mainEventScreens());
    // The same over the process's book.
    CalendarViewController();
    ~CalendarViewController() override;

    // --- occurrences -----------------------------------------------------------
    // Rebuilds the occurrences from the store.
    void createCalendarEvents();
    // Rebuilds and redraws, unless the store is in a big change.
    void recreateAndReload();
    // Every occurrence: fetch order (by sort date, then names), then by year.
    const std::vector<CalendarEvent>& events() const { return events_; }
    // The occurrences on a day, in that order (empty for none).
    const std::vector<CalendarEvent>& eventsOnDay(const MorvainesDate& day) const;
    // The marks last handed to a calendar: one occurrence count per day.
    const std::vector<int>& dataArray() const { return dataArray_; }
    bool sundayFirst() const { return sundayFirst_; }
    bool suspendAutomaticTrackingOfChangesInManagedObjectContext() const { return tracking_->suspended; }
    // Changes to rebuild for are waiting for the main queue.
    bool rebuildPending() const { return tracking_->rebuildPending; }

    // --- views -----------------------------------------------------------------
    bool isTablet() const { return tablet_; }
    const std::shared_ptr<cw::CWCalendarMonthView>& monthView() const { return monthView_; }
    const std::shared_ptr<GroupedTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<CalendarView>& selectedCalendarView() const { return selectedCalendarView_; }
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    fnd::OperationQueue& imageQueue() { return imageQueue_; }
    // The first month a tablet section shows (section 6: the current month).
    static MorvainesDate monthForSection(int section);

    // The day list right under the month grid, down to the bottom of the view
    // (animated with the grid's slide: 0.4 s after 0.1 s).
    void updateTableOffset(bool animated);
    void processImageView(ui::ImageView& view, Event& event);

    // --- actions ---------------------------------------------------------------
    void addEvent();
    void showMenu();

    // --- life-cycle ------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    // A tablet turning: the popover goes, the highlight goes and the table
    // scrolls back to the current month.
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;

    // --- the phone's month grid ---------------------------------------------------
    fnd::Array calendarMonthViewMarksFromDateToDate(cw::CWCalendarMonthView& view, fnd::Date from,
                                                    fnd::Date to) override;
    void calendarMonthViewDidSelectDate(cw::CWCalendarMonthView& view, fnd::Date date) override;
    void calendarMonthViewMonthDidChange(cw::CWCalendarMonthView& view, fnd::Date month,
                                         bool animated) override;

    // --- the tablet's months ---------------------------------------------------
    std::vector<int> calendarViewMarksFromDateToDate(CalendarView& view, fnd::Date first,
                                                     fnd::Date last) override;
    void calendarViewSelectDateChanged(CalendarView& view, const MorvainesDate& day,
                                       const gfx::Rect& cell) override;
    void multipleEventsOnDayViewControllerFinishedWithEvent(MultipleEventsOnDayViewController& controller,
                                                            const std::shared_ptr<Event>& event) override;

    // --- screens it opened ---------------------------------------------------------
    void eventViewControllerDidFinish(ui::ViewController& controller) override;
    void addEventViewControllerDidFinish(ui::ViewController& controller,
                                         std::shared_ptr<Event> event) override;
    void addEventViewControllerDidCancel(ui::ViewController& controller) override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController& popover) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

    // --- tables ------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

    std::string className() const override { return "CalendarViewController"; }
    // The new-events button beside the title (made by viewDidLoad).
    const std::shared_ptr<ChangesDetectedButton>& changesDetected() const { return changesDetected_; }

private:
    // Store notifications come on the thread that saved or merged: the
    // observers touch only this state and leave the rebuilding to the main
    // queue (one rebuild on its next turn, however many changes came).
    struct Tracking {
        std::atomic<bool> suspended{false};
        std::atomic<bool> rebuildPending{false};
    };
    void observeNotifications();
    // The occurrences of the day the phone's grid has selected.
    const std::vector<CalendarEvent>& selectedDayEvents() const;
    // The tablet: drops the tapped month's highlight (with a short fade).
    void clearSelectedCalendarView();
    void dismissPopover(bool animated);
    void presentPopover(const std::shared_ptr<ui::ViewController>& content, const gfx::Rect& rectInView);
    // The sizes of the tablet's month views for the current orientation.
    struct MonthSizes {
        double itemHeight, itemFontSize, headerHeight;
    };
    MonthSizes monthSizes() const;

    std::shared_ptr<ZoveVize> book_;
    std::shared_ptr<ChangesDetectedButton> changesDetected_;
    EventScreens screens_;
    bool tablet_;
    bool sundayFirst_;

    std::vector<CalendarEvent> events_;
    // The occurrences by day (YYYYMMDD), each list in events_ order.
    std::unordered_map<std::int32_t, std::vector<CalendarEvent>> eventsByDay_;
    std::vector<int> dataArray_;

    std::shared_ptr<cw::CWCalendarMonthView> monthView_;
    std::shared_ptr<GroupedTableView> tableView_;
    std::shared_ptr<CalendarView> selectedCalendarView_;
    std::shared_ptr<ui::PopoverController> popover_;
    fnd::OperationQueue imageQueue_;
    gfx::ImagePtr loadingImage_;
    gfx::ImagePtr blankImage_;

    std::shared_ptr<Tracking> tracking_ = std::make_shared<Tracking>();
    std::vector<fnd::ScopedObservation> observers_;
};

} // namespace morvaines
