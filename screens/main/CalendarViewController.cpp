#include "screens/main/CalendarViewController.h"

#include "analytics/Tallyo.h"
#include "calendarlib/CWDateCategory.h"
#include "model/AlertStates.h"
#include "model/Backups.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/CalendarRows.h"
#include "screens/main/SlidingViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/PlaceholderTextView.h"

#include <atomic>

namespace morvaines {

namespace {

constexpr const char* kClassName = "CalendarViewController";
constexpr const char* kCalendarCellIdentifier = "CalendarCell";

const std::vector<CalendarEvent>& noEvents() {
    static const std::vector<CalendarEvent> none;
    return none;
}

// A screen opened from the calendar inside a navigation controller, which
// asks a popover for the room the screen asks for.
std::shared_ptr<ui::NavigationController> inNavigation(const std::shared_ptr<ui::ViewController>& screen) {
    auto navigation = ui::NavigationController::withRoot(screen);
    navigation->setContentSizeForViewInPopover(screen->contentSizeForViewInPopover());
    return navigation;
}

bool isTabletDevice() {
    return dev::isPad();
}

} // namespace

const gfx::Color CalendarViewController::kBackgroundColor = gfx::Color::fromRGBA255(237, 242, 244);

CalendarViewController::CalendarViewController() : CalendarViewController(ZoveVize::sharedBookPointer()) {}

CalendarViewController::CalendarViewController(std::shared_ptr<ZoveVize> book, EventScreens screens)
    : book_(std::move(book)), screens_(std::move(screens)), tablet_(isTabletDevice()),
      sundayFirst_(CalendarView::cachedCalendar().firstWeekday() == 1),
      imageQueue_("CalendarViewController images") {
    createCalendarEvents();
    imageQueue_.setMaxConcurrentOperationCount(1);
}

CalendarViewController::~CalendarViewController() {
    imageQueue_.cancelAllOperations();
}

// --- Occurrences --------------------------------------------------------------------

void CalendarViewController::createCalendarEvents() {
    events_.clear();
    eventsByDay_.clear();
    auto context = book_->mainThreadContext();
    if (!context) {
        return;
    }
    context->performAndWait([&] {
        std::vector<data::SortDescriptor> sort{data::SortDescriptor("sortDate")};
        if (ZoveVize::sortLastNameFirst()) {
            sort.emplace_back("canonicalLastName");
            sort.emplace_back("canonicalFirstName");
        } else {
            sort.emplace_back("canonicalFirstName");
            sort.emplace_back("canonicalLastName");
        }
        data::FetchRequest request(kEventViewEntity, data::Predicate::parse("hidden == NO").value(),
                                   std::move(sort));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            logCoreDataError(kClassName, fetched, "createCalendarEvents");
            return;
        }
        std::vector<std::shared_ptr<EventView>> rows;
        rows.reserve(fetched->size());
        std::size_t holidays = 0;
        for (auto& object : *fetched) {
            if (auto row = std::dynamic_pointer_cast<EventView>(object)) {
                holidays += row->eventType() == EventTypeHoliday;
                rows.push_back(std::move(row));
            }
        }
        // The rows' events and people in one fetch each, unless the last
        // build left them loaded in the context (a refetch would cost more
        // than it saves).
        if (!rows.empty()) {
            auto first = rows.front()->event();
            if (!first || first->isFault()) {
                preloadEventsAndContacts(*context, rows.size(), nullptr);
            }
        }
        AlertStates dates(*context, AlertSettings::fromSettings(book_->settings()));
        if (holidays > 1) {
            dates.loadAllHolidays();
        }

        const int thisYear = static_cast<int>(MorvainesDate::nowTrimmedAsMorvainesDate().year());
        events_.reserve(rows.size() * 3);
        for (const auto& row : rows) {
            std::shared_ptr<Event> event = row->event();
            if (!event) {
                continue;
            }
            const bool oneTime = row->eventType() == EventTypeCustom && !event->repeat().value_or(0);
            for (int i = 0; i < 3; ++i) {
                if (i > 0 && oneTime) {
                    break;
                }
                int year = thisYear - 1 + i;
                if (oneTime) {
                    year = static_cast<int>(
                        MorvainesDate::morvainesDataWithInteger(row->sortDate().value_or(0)).year());
                }
                std::optional<MorvainesDate> date = dates.dateForEvent(*event, year);
                if (date && static_cast<int>(date->year()) == year) {
                    events_.emplace_back(event, *date);
                }
            }
        }
    });
    for (const CalendarEvent& occurrence : events_) {
        const MorvainesDate& d = occurrence.date();
        // Days are asked for at 00:00; an occurrence with a time is on none of them.
        if (d.hour() == 0 && d.minute() == 0 && d.seconds() == 0) {
            eventsByDay_[d.integerValue()].push_back(occurrence);
        }
    }
}

const std::vector<CalendarEvent>& CalendarViewController::eventsOnDay(const MorvainesDate& day) const {
    if (day.hour() != 0 || day.minute() != 0 || day.seconds() != 0) {
        return noEvents();
    }
    auto it = eventsByDay_.find(day.integerValue());
    return it == eventsByDay_.end() ? noEvents() : it->second;
}

const std::vector<CalendarEvent>& CalendarViewController::selectedDayEvents() const {
    if (!monthView_) {
        return noEvents();
    }
    std::optional<fnd::Date> selected = monthView_->dateSelected();
    return selected ? eventsOnDay(MorvainesDate::morvainesDataWithDate(*selected)) : noEvents();
}

void CalendarViewController::recreateAndReload() {
    if (tracking_->suspended) {
        return;
    }
    createCalendarEvents();
    if (!isViewLoaded() || !tableView_) {
        return;
    }
    if (tablet_) {
        tableView_->reloadData();
        return;
    }
    std::optional<ui::IndexPath> selectedRow = tableView_->indexPathForSelectedRow();
    std::optional<fnd::Date> selectedDate = monthView_->dateSelected();
    monthView_->reload();
    if (selectedDate) {
        monthView_->selectDate(*selectedDate);
    }
    tableView_->reloadData();
    if (selectedRow && selectedRow->row < tableView_->numberOfRowsInSection(0)) {
        tableView_->selectRowAtIndexPath(selectedRow, false, ui::TableViewScrollPosition::None);
    }
}

void CalendarViewController::observeNotifications() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::shared_ptr<Tracking> tracking = tracking_;
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    auto scheduleRebuild = [tracking, weakSelf](const fnd::Notification&) {
        if (tracking->rebuildPending.exchange(true)) {
            return;
        }
        fnd::DispatchQueue::main()->async([tracking, weakSelf] {
            tracking->rebuildPending = false;
            if (auto self = std::static_pointer_cast<CalendarViewController>(weakSelf.lock())) {
                self->recreateAndReload();
            }
        });
    };
    observers_.push_back(
        fnd::ScopedObservation(center, kMorvainesBigChangeWillBeginNotification, nullptr,
                               [tracking](const fnd::Notification&) { tracking->suspended = true; }));
    observers_.push_back(fnd::ScopedObservation(
        center, kMorvainesBigChangeDidEndNotification, nullptr,
        [tracking, weakSelf](const fnd::Notification&) {
            tracking->suspended = false;
            fnd::DispatchQueue::main()->async([weakSelf] {
                if (auto self = std::static_pointer_cast<CalendarViewController>(weakSelf.lock())) {
                    self->recreateAndReload();
                    ui::addFadeTransition(*self->view()->layer(), 0.35);
                }
            });
        }));
    observers_.push_back(fnd::ScopedObservation(center, kMOCResetNotification, nullptr, scheduleRebuild));
    const void* context = book_->mainThreadContext().get();
    observers_.push_back(
        fnd::ScopedObservation(center, data::kContextObjectsDidChangeNotification, context, scheduleRebuild));
    observers_.push_back(
        fnd::ScopedObservation(center, data::kContextDidSaveNotification, context, scheduleRebuild));
}

// --- The phone's month grid ---------------------------------------------------------------

fnd::Array CalendarViewController::calendarMonthViewMarksFromDateToDate(cw::CWCalendarMonthView&,
                                                                        fnd::Date from, fnd::Date to) {
    dataArray_.clear();
    fnd::Array marks;
    const fnd::TimeZone zone = cw::systemTimeZone();
    // A grid has at most six weeks; the bound only guards against a range that never ends.
    constexpr int kMostDays = 7 * 7;
    fnd::Date day = from;
    for (int n = 0; day <= to && n < kMostDays; ++n) {
        const int count = static_cast<int>(eventsOnDay(MorvainesDate::morvainesDataWithDate(day)).size());
        dataArray_.push_back(count);
        marks.push_back(fnd::Value(static_cast<std::int64_t>(count)));
        cw::CWDateInformation info = cw::dateInformation(day, zone);
        info.day += 1;
        day = cw::dateFromDateInformation(info, zone);
    }
    return marks;
}

void CalendarViewController::calendarMonthViewDidSelectDate(cw::CWCalendarMonthView&, fnd::Date) {
    if (!tablet_ && tableView_) {
        tableView_->reloadData();
    }
}

void CalendarViewController::calendarMonthViewMonthDidChange(cw::CWCalendarMonthView& monthView, fnd::Date,
                                                             bool animated) {
    if (tablet_ || !tableView_) {
        return;
    }
    // Back on today's month with no day chosen (the arrows choose none):
    // today is, as when the screen first shows.
    const fnd::Date now = fnd::now();
    if (!monthView.dateSelected() && monthView.monthDate() == cw::firstOfMonth(now)) {
        monthView.selectDate(now);
    }
    updateTableOffset(animated);
    tableView_->reloadData();
}

void CalendarViewController::updateTableOffset(bool animated) {
    if (!monthView_ || !tableView_) {
        return;
    }
    const gfx::Rect month = monthView_->frame();
    const double top = month.y() + month.height();
    const gfx::Rect current = tableView_->frame();
    const gfx::Rect frame(current.x(), top, current.width(), view()->bounds().height() - top);
    auto table = tableView_;
    if (animated) {
        ui::animate(0.4, 0.1, ui::AnimationOptions::None, [table, frame] { table->setFrame(frame); });
    } else {
        table->setFrame(frame);
    }
}

void CalendarViewController::processImageView(ui::ImageView& view, Event& event) {
    processRowImage(view, event, book_, imageQueue_, kCalendarRowPictureSize, loadingImage_, blankImage_);
}

// --- The tablet's months ----------------------------------------------------------------

MorvainesDate CalendarViewController::monthForSection(int section) {
    MorvainesDate month = MorvainesDate::nowTrimmedAsMorvainesDate();
    month.setDay(1);
    return month.dateWithMonthsBefore(kCurrentMonthSection - section);
}

CalendarViewController::MonthSizes CalendarViewController::monthSizes() const {
    const auto orientation =
        static_cast<ui::InterfaceOrientation>(ui::Application::shared().statusBarOrientation());
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    return portrait ? MonthSizes{50, 14, 52} : MonthSizes{70, 18, 75};
}

std::vector<int> CalendarViewController::calendarViewMarksFromDateToDate(CalendarView&, fnd::Date first,
                                                                         fnd::Date last) {
    dataArray_.clear();
    const MorvainesDate end = MorvainesDate::morvainesDataWithDate(last);
    MorvainesDate day = MorvainesDate::morvainesDataWithDate(first);
    for (int n = 0; day.compare(end) <= 0 && n < 31; ++n) {
        dataArray_.push_back(static_cast<int>(eventsOnDay(day).size()));
        day = day.dateWithDaysAfter(1);
    }
    return dataArray_;
}

void CalendarViewController::calendarViewSelectDateChanged(CalendarView& view, const MorvainesDate& day,
                                                           const gfx::Rect& cell) {
    if (popover_) {
        return;
    }
    const std::vector<CalendarEvent>& onDay = eventsOnDay(day);
    if (onDay.empty()) {
        return;
    }
    auto tapped = std::static_pointer_cast<CalendarView>(view.shared_from_this());
    if (tapped != selectedCalendarView_) {
        clearSelectedCalendarView();
        selectedCalendarView_ = tapped;
    }
    const gfx::Rect rect = view.convertRectToView(cell, this->view().get());
    auto self = std::static_pointer_cast<CalendarViewController>(shared_from_this());
    if (onDay.size() == 1) {
        auto screen = screens_.makeEventScreen(onDay.front().event(), self);
        presentPopover(inNavigation(screen), rect);
        return;
    }
    view.setCurrentDate(day);
    view.setNeedsDisplay();
    std::vector<std::shared_ptr<Event>> events;
    events.reserve(onDay.size());
    for (const CalendarEvent& occurrence : onDay) {
        events.push_back(occurrence.event());
    }
    auto list = std::make_shared<MultipleEventsOnDayViewController>(std::move(events), day, book_);
    list->setDelegate(self);
    presentPopover(list, rect);
}

void CalendarViewController::multipleEventsOnDayViewControllerFinishedWithEvent(
    MultipleEventsOnDayViewController&, const std::shared_ptr<Event>& event) {
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    fnd::DispatchQueue::main()->async([weakSelf, event] {
        auto self = std::static_pointer_cast<CalendarViewController>(weakSelf.lock());
        if (!self || !self->popover_) {
            return;
        }
        auto screen = self->screens_.makeEventScreen(event, self);
        auto navigation = inNavigation(screen);
        self->popover_->setPopoverContentSize(screen->contentSizeForViewInPopover(), true);
        self->popover_->setContentViewController(navigation, false);
    });
}

void CalendarViewController::presentPopover(const std::shared_ptr<ui::ViewController>& content,
                                            const gfx::Rect& rectInView) {
    popover_ = std::make_shared<ui::PopoverController>(content);
    popover_->setDelegate(std::static_pointer_cast<CalendarViewController>(shared_from_this()));
    popover_->presentFromRect(rectInView, view(),
                              ui::PopoverArrowDirection::Left | ui::PopoverArrowDirection::Right, true);
}

void CalendarViewController::clearSelectedCalendarView() {
    if (!selectedCalendarView_) {
        return;
    }
    selectedCalendarView_->setCurrentDate(std::nullopt);
    selectedCalendarView_->setNeedsDisplay();
    ui::addFadeTransition(*selectedCalendarView_->layer(), 0.2);
}

void CalendarViewController::dismissPopover(bool animated) {
    if (auto popover = std::move(popover_)) {
        popover->dismiss(animated);
    }
}

// --- Screens it opened ----------------------------------------------------------------------

void CalendarViewController::eventViewControllerDidFinish(ui::ViewController&) {
    auto keepAlive = shared_from_this();
    if (tablet_) {
        clearSelectedCalendarView();
        dismissPopover(true);
        return;
    }
    if (auto navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

void CalendarViewController::addEventViewControllerDidFinish(ui::ViewController&, std::shared_ptr<Event>) {
    auto keepAlive = shared_from_this();
    if (tablet_) {
        findAndResignFirstResponder(*view());
        if (tableView_) {
            ui::addFadeTransition(*tableView_->layer(), 0.25);
        }
        dismissPopover(true);
        return;
    }
    dismissViewController(true);
}

void CalendarViewController::addEventViewControllerDidCancel(ui::ViewController&) {
    auto keepAlive = shared_from_this();
    if (tableView_) {
        tableView_->reloadData();
    }
    if (tablet_) {
        findAndResignFirstResponder(*view());
        dismissPopover(true);
        return;
    }
    dismissViewController(true);
}

bool CalendarViewController::popoverControllerShouldDismissPopover(ui::PopoverController&) {
    clearSelectedCalendarView();
    return true;
}

void CalendarViewController::popoverControllerDidDismissPopover(ui::PopoverController&) {
    popover_.reset();
}

// --- Actions --------------------------------------------------------------------------------

void CalendarViewController::addEvent() {
    if (popover_ || !screens_.makeAddEventScreen) {
        return;
    }
    auto screen =
        screens_.makeAddEventScreen(0, std::static_pointer_cast<CalendarViewController>(shared_from_this()));
    auto navigation = inNavigation(screen);
    if (tablet_) {
        popover_ = std::make_shared<ui::PopoverController>(navigation);
        popover_->setDelegate(std::static_pointer_cast<CalendarViewController>(shared_from_this()));
        popover_->setPassthroughViews({});
        popover_->presentFromBarButtonItem(navigationItem().rightBarButtonItem(),
                                           ui::PopoverArrowDirection::Up, true);
        return;
    }
    presentViewController(navigation, true);
}

// --- Life-cycle ----------------------------------------------------------------------------

void CalendarViewController::viewDidLoad() {
    analytics::Tallyo::logEvent("CalendarViewController_Load");
    loadingImage_ = rowLoadingImage(kCalendarRowPictureSize);
    blankImage_ = rowBlankImage(kCalendarRowPictureSize);
    auto self = std::static_pointer_cast<CalendarViewController>(shared_from_this());

    if (auto navigation = navigationController()) {
        if (gfx::ImagePtr bar =
                mainScreenImage(tablet_ ? "NavigationBar_iPad.png" : "NavigationBar_iPhone.png")) {
            navigation->navigationBar()->setBackgroundImage(bar->stretchable(tablet_ ? 376 : 9, 0));
        }
    }

    const gfx::Rect bounds = view()->bounds();
    if (tablet_) {
        tableView_ = std::make_shared<GroupedTableView>(bounds, ui::TableViewStyle::Grouped);
        tableView_->setSeparatorColor(CalendarView::kGridColor);
        tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        view()->addSubview(tableView_);
    } else {
        monthView_ = cw::CWCalendarMonthView::create(sundayFirst_);
        monthView_->setDelegate(std::static_pointer_cast<cw::CWCalendarMonthViewDelegate>(self));
        monthView_->setDataSource(std::static_pointer_cast<cw::CWCalendarMonthViewDataSource>(self));
        view()->addSubview(monthView_);
        monthView_->reload();
        const double top = monthView_->frame().y() + monthView_->frame().height();
        tableView_ = std::make_shared<GroupedTableView>(
            gfx::Rect(0, top, bounds.width(), bounds.height() - top), ui::TableViewStyle::Plain);
        tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        tableView_->setRowHeight(kCalendarRowHeight);
        view()->addSubview(tableView_);
        view()->sendSubviewToBack(tableView_);
        monthView_->selectDate(fnd::now());
        tableView_->setBackgroundColor(kBackgroundColor);
        view()->setBackgroundColor(kBackgroundColor);
    }

    const std::string title = fnd::localizedString("Calendar_ScreenTitle", "Calendar");
    setTitle(title);
    auto titleView = std::make_shared<NavigationBarTitle>();
    titleView->setTitle(title);
    titleView->setImage(mainScreenImage("NavigationIcon_Package.png"));
    titleView->sizeToFit();
    navigationItem().setTitleView(titleView);
    changesDetected_ =
        ChangesDetectedButton::create(self, book_, ChangesDetectedButton::standardSyncScreens(book_));

    std::weak_ptr<CalendarViewController> weakSelf = self;
    auto barButton = [&](const char* image, const std::string& label,
                         void (CalendarViewController::*action)()) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        button->setImage(mainScreenImage(image));
        setMorvainesButtonStyle(*button, ButtonStyleButtonItem);
        sizeToFitForMorvaines(*button);
        button->setAccessibilityLabel(label);
        button->addAction(
            [weakSelf, action](ui::Control&) {
                if (auto me = weakSelf.lock()) {
                    ((*me).*action)();
                }
            },
            ui::ControlEvent::TouchUpInside);
        return ui::BarButtonItem::withCustomView(button);
    };
    if (!tablet_) {
        navigationItem().setLeftBarButtonItem(
            barButton("BarButton_Icon_Menu.png", menuButtonName(), &CalendarViewController::showMenu));
    }
    if (tablet_) {
        tableView_->reloadData();
        tableView_->scrollToRowAtIndexPath(ui::IndexPath(kCurrentMonthSection, 0),
                                           ui::TableViewScrollPosition::Top, false);
    }
    navigationItem().setRightBarButtonItem(
        barButton("BarButton_Icon_Add.png", addButtonName(), &CalendarViewController::addEvent));

    observeNotifications();
}

void CalendarViewController::viewWillAppear(bool animated) {
    std::optional<ui::IndexPath> selected = tableView_ ? tableView_->indexPathForSelectedRow() : std::nullopt;
    ui::ViewController::viewWillAppear(animated);
    addSlidingPanGesture(*this);
    if (changesDetected_) {
        changesDetected_->updateEventChangedDetected(false);
    }
    if (selected && tableView_) {
        tableView_->reloadData();
        tableView_->selectRowAtIndexPath(selected, false, ui::TableViewScrollPosition::None);
        tableView_->deselectRowAtIndexPath(*selected, true);
    }
}

void CalendarViewController::viewWillDisappear(bool animated) {
    removeSlidingPanGesture(*this);
    ui::ViewController::viewWillDisappear(animated);
}

bool CalendarViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return tablet_ || o == ui::InterfaceOrientation::Portrait;
}

void CalendarViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) {
    if (!tablet_ || !tableView_) {
        return;
    }
    tableView_->reloadData();
    dismissPopover(true);
    if (selectedCalendarView_) {
        selectedCalendarView_->setCurrentDate(std::nullopt);
        selectedCalendarView_->setNeedsDisplay();
    }
    tableView_->scrollToRowAtIndexPath(ui::IndexPath(kCurrentMonthSection, 0),
                                       ui::TableViewScrollPosition::Top, false);
}

void CalendarViewController::showMenu() {
    showSlidingMenu(*this);
}

// --- Tables ---------------------------------------------------------------------------------

int CalendarViewController::numberOfSectionsInTableView(ui::TableView&) {
    return tablet_ ? kMonthSections : 1;
}

int CalendarViewController::numberOfRowsInSection(ui::TableView&, int) {
    return tablet_ ? 1 : static_cast<int>(selectedDayEvents().size());
}

std::shared_ptr<ui::TableViewCell> CalendarViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& ip) {
    if (tablet_) {
        auto cell = table.dequeueReusableCell(kCalendarCellIdentifier);
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                       kCalendarCellIdentifier);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            cell->setBackgroundColor(kBackgroundColor);
            auto month = std::make_shared<CalendarView>(cell->contentView()->bounds());
            month->setContentMode(ui::ContentMode::Redraw);
            month->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
            month->setBackgroundColor(gfx::Color::clear());
            month->setOpaque(false);
            month->setTag(kCalendarViewTag);
            cell->contentView()->addSubview(month);
        }
        if (auto month =
                std::dynamic_pointer_cast<CalendarView>(cell->contentView()->viewWithTag(kCalendarViewTag))) {
            const MonthSizes sizes = monthSizes();
            month->setCalendarViewDelegate(
                std::static_pointer_cast<CalendarViewController>(shared_from_this()));
            month->setMonthDate(monthForSection(ip.section));
            month->setItemHeight(sizes.itemHeight);
            month->setItemFontSize(sizes.itemFontSize);
            month->setHeaderHeight(sizes.headerHeight);
            month->setNeedsDisplay();
        }
        return cell;
    }

    std::shared_ptr<GroupedTableViewCell> cell =
        std::dynamic_pointer_cast<GroupedTableViewCell>(table.dequeueReusableCell(kCalendarCellIdentifier));
    if (!cell) {
        cell = makeCalendarRowCell(kCalendarCellIdentifier);
    }
    const std::vector<CalendarEvent>& onDay = selectedDayEvents();
    if (ip.row >= 0 && ip.row < static_cast<int>(onDay.size())) {
        const CalendarEvent& occurrence = onDay[static_cast<std::size_t>(ip.row)];
        processImageView(*cell->imageView(), *occurrence.event());
        fillCalendarRow(*cell, *occurrence.event(), occurrence.date());
    }
    return cell;
}

std::optional<double> CalendarViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                      const ui::IndexPath& ip) {
    if (!tablet_) {
        return kCalendarRowHeight;
    }
    const MonthSizes sizes = monthSizes();
    return CalendarView::heightForMonth(monthForSection(ip.section), sizes.itemHeight, sizes.headerHeight);
}

std::optional<double> CalendarViewController::heightForHeaderInSection(ui::TableView&, int section) {
    return tablet_ ? tableView_->sectionHeaderHeight(section) : 0;
}

std::shared_ptr<ui::View> CalendarViewController::viewForHeaderInSection(ui::TableView&, int section) {
    return tablet_ ? std::shared_ptr<ui::View>(tableView_->sectionHeader(section)) : nullptr;
}

std::optional<double> CalendarViewController::heightForFooterInSection(ui::TableView&, int section) {
    return tablet_ ? tableView_->sectionFooterHeight(section) : 0;
}

std::shared_ptr<ui::View> CalendarViewController::viewForFooterInSection(ui::TableView&, int section) {
    return tablet_ ? std::shared_ptr<ui::View>(tableView_->sectionFooter(section)) : nullptr;
}

void CalendarViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (tablet_ || popover_) {
        return;
    }
    const std::vector<CalendarEvent>& onDay = selectedDayEvents();
    if (ip.row < 0 || ip.row >= static_cast<int>(onDay.size()) || !screens_.makeEventScreen) {
        return;
    }
    auto screen =
        screens_.makeEventScreen(onDay[static_cast<std::size_t>(ip.row)].event(),
                                 std::static_pointer_cast<CalendarViewController>(shared_from_this()));
    if (auto navigation = navigationController()) {
        navigation->pushViewController(screen, true);
    }
}

} // namespace morvaines
