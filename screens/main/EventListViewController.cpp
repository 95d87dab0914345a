/*
 * Shows the book's events as a sectioned table, grouped by the stored "section" attribute, with a
 * second sectioned result set for the search bar. A fetched-results controller on the book's
 * main-thread context feeds each table. Every table callback finds its rows through
 * controllerForTable and rowAt, and every change callback finds its table through
 * tableForController. The shared Tracking object (suspended, startupProcessing) is set by
 * notifications around big changes and startup processing, and it mutes table updates until the
 * lists are fetched again. Bell taps change each row's alert state at once and save only after a
 * settle timer, and row images load one at a time on imageQueue_.
 */
#include "screens/main/EventListViewController.h"

#include "analytics/Tallyo.h"
#include "model/AlertStates.h"
#include "model/Backups.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventListOrder.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/MorvainesDate.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "screens/main/CalendarRows.h"
#include "screens/main/EventListAlertButtons.h"
#include "screens/main/EventListTableViewCell.h"
#include "screens/main/SlidingViewController.h"
#include "screens/settings/ListLoadImageOperation.h"
#include "screens/settings/SettingsHolidaysViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/EventListSectionHeader.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/PlaceholderTextView.h"

#include <functional>
#include <set>
#include <typeinfo>
#include <utility>

namespace morvaines {

namespace {

// Cells are dequeued under this identifier and cast to EventListTableViewCell. The alert button's
// tap action is attached only when a new cell is made, so reused cells keep that action.
constexpr const char* kEventListCellIdentifier = "EventListTableViewCell";
// Used for the main table, the search table and both overlays, so they share one background.
const gfx::Color kBackground{0.929, 0.949, 0.957, 1};
const gfx::Color kLine{0.76, 0.76, 0.78, 1};
const gfx::Color kOverlayText{0.44, 0.47, 0.475, 1};

// Writes the dynamic type name and the message. Per-row loops call it in their catch blocks, so
// one failing row does not stop the rest.
void logException(const std::exception& e) {
    fnd::log(fnd::LogLevel::Error, std::string("Exception (") + typeid(e).name() + "): " + e.what());
}

// Turns the store's unsigned section and row into the table's int index path.
ui::IndexPath tablePath(const data::IndexPath& p) {
    return ui::IndexPath(static_cast<int>(p.section), static_cast<int>(p.row));
}

// Builds a view the size of bounds, with a 100-point-high centred label across its top, and sets
// both to stretch with their parent. The label is handed back through labelOut so the caller can
// change its text later; the no-events overlay does this through noResultsLabel_.
std::shared_ptr<ui::View> makeOverlay(const gfx::Rect& bounds, std::shared_ptr<ui::Label>& labelOut,
                                      const std::string& text) {
    auto overlay = std::make_shared<ui::View>(bounds);
    overlay->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    overlay->setBackgroundColor(kBackground);
    auto label = std::make_shared<ui::Label>(gfx::Rect(0, 0, bounds.width(), 100));
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    label->setFont(gfx::Font("PTSans-Regular", 16));
    label->setTextColor(kOverlayText);
    label->setShadowColor(gfx::Color::white(1, 0.5));
    label->setShadowOffset(gfx::Size(0, 1));
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setBackgroundColor(kBackground);
    label->setText(text);
    overlay->addSubview(label);
    labelOut = label;
    return overlay;
}

// The search bar's Cancel button in the style of the bar buttons.
void updateCancelButton(ui::SearchBar& bar) {
    setMorvainesButtonStyle(*bar.cancelButton(), ButtonStyleButtonItem);
}

// What the list's reads of every row look at to stop (see
// FetchRequest::stop): the process's end, asked for (a close waiting among
// the window's events is looked for first). The window will not show the
// list then; the next start reads it again. The list follows the store's
// changes no more from then on either.
bool listReadMustStop() {
    return fnd::EndRequest::lookForRequest();
}

// What a test holds the first read with (see setFirstReadHold).
std::function<void(const std::function<bool()>&)>& firstReadHold() {
    // A function-local static that every instance shares. setupFetchedResultsController takes it
    // out with std::exchange, so a hold applies to one first read only.
    static std::function<void(const std::function<bool()>&)> hold;
    return hold;
}

} // namespace

// Replaces any hold set earlier. An empty function means the next read is not held.
void EventListViewController::setFirstReadHold(FirstReadHold hold) {
    firstReadHold() = std::move(hold);
}

// The default maker: a new holiday settings page whose delegate is the given weak pointer.
std::shared_ptr<ui::ViewController>
EventListViewController::makeHolidaySettings(std::weak_ptr<SettingsHolidaysViewControllerDelegate> delegate) {
    auto page = std::make_shared<SettingsHolidaysViewController>();
    page->setDelegate(std::move(delegate));
    return page;
}

// Uses the shared book and the default screens and holiday maker.
EventListViewController::EventListViewController(int filter)
    : EventListViewController(filter, ZoveVize::sharedBookPointer()) {}

// An empty holidaySettings falls back to makeHolidaySettings, so holidaySettings_ is always
// callable. tablet_ is read once here and picks popovers or navigation for the object's whole
// life.
EventListViewController::EventListViewController(int filter, std::shared_ptr<ZoveVize> book,
                                                 EventScreens screens, HolidaySettingsMaker holidaySettings)
    : filter_(filter), book_(std::move(book)), screens_(std::move(screens)),
      holidaySettings_(holidaySettings ? std::move(holidaySettings)
                                       : HolidaySettingsMaker(&makeHolidaySettings)),
      tablet_(dev::isPad()), imageQueue_("EventListViewController images") {
    // With one operation at a time, row image loads run one after another in the order they were
    // queued.
    imageQueue_.setMaxConcurrentOperationCount(1);
}

// Stops the pending settle timer and drops queued image loads. The timer's closure holds only a
// weak pointer, so a fire after this point would do nothing anyway.
EventListViewController::~EventListViewController() {
    if (alertButtonTimer_) {
        alertButtonTimer_->invalidate();
    }
    imageQueue_.cancelAllOperations();
}

// --- Rows --------------------------------------------------------------------------------------

void EventListViewController::setupFetchedResultsController() {
    // A new request on each call, so the sort setting and the filter are read again every time the
    // list is rebuilt.
    data::FetchRequest request(kEventViewEntity);
    request.fetchBatchSize = 20;
    // sortLastNameFirst is read now. A changed setting shows only after the next rebuild, for
    // example from refetchAfterBigChange.
    request.sortDescriptors = eventListSortDescriptors(ZoveVize::sortLastNameFirst());
    request.predicate = eventListPredicate(filter_);
    // The same stop check is used by the search request in shouldReloadTableForSearchString.
    request.stop = listReadMustStop;
    // The replaced controller loses its delegate first, so it can no longer send change callbacks
    // into this list or its table.
    if (resultsController_) {
        resultsController_->setDelegate({});
    }
    // "section" is the key path that splits rows into sections; titleForSection reads the same
    // attribute from each section's first row.
    resultsController_ = std::make_shared<data::FetchedResultsController>(
        std::move(request), book_->mainThreadContext(), "section");
    // shared_from_this needs this controller to be owned by a shared_ptr, which is already so once
    // the view has loaded.
    resultsController_->setDelegate(std::static_pointer_cast<EventListViewController>(shared_from_this()));
    // The hold is emptied as it is taken, so later rebuilds after big changes are not held. It
    // receives the request's stop function to run while it holds.
    if (const auto hold = std::exchange(firstReadHold(), {})) {
        hold(resultsController_->fetchRequest().stop);
    }
    performFetchForController(resultsController_);
}

// Null controllers are ignored. The fetch's result is discarded; the table is reloaded either way,
// so a failed fetch shows whatever the controller now holds.
void EventListViewController::performFetchForController(
    const std::shared_ptr<data::FetchedResultsController>& controller) {
    if (!controller) {
        return;
    }
    (void)controller->performFetch();
    // The main controller reloads the main table. Any other controller reloads the search table,
    // when there is one.
    if (controller == resultsController_) {
        if (tableView_) {
            tableView_->reloadData();
        }
    } else if (auto table = searchTable()) {
        table->reloadData();
    }
}

// Non-null only while both the search display controller and a search results controller exist.
// After didEndSearch resets searchResultsController_, it returns null.
std::shared_ptr<ui::TableView> EventListViewController::searchTable() const {
    return searchController_ && searchResultsController_ ? searchController_->searchResultsTableView()
                                                         : nullptr;
}

std::shared_ptr<data::FetchedResultsController>
EventListViewController::controllerForTable(const ui::TableView& table) const {
    // Any table other than the main one maps to the search controller, which may be null. Callers
    // check for null.
    return &table == tableView_.get() ? resultsController_ : searchResultsController_;
}

std::shared_ptr<ui::TableView>
EventListViewController::tableForController(const data::FetchedResultsController& controller) const {
    // The reverse mapping. A controller that is neither current one gets null, so its callbacks
    // change no table.
    if (&controller == resultsController_.get()) {
        return tableView_;
    }
    return &controller == searchResultsController_.get() ? searchTable() : nullptr;
}

std::shared_ptr<EventView> EventListViewController::rowAt(const ui::TableView& table,
                                                          const ui::IndexPath& ip) const {
    // Each index is checked against the controller's current sections. For example, section 2 with
    // two sections, or row 5 in a section of 5 objects, yields null rather than a read past the
    // end.
    auto controller = controllerForTable(table);
    if (!controller || ip.section < 0 || ip.row < 0 ||
        static_cast<std::size_t>(ip.section) >= controller->sections().size() ||
        static_cast<std::size_t>(ip.row) >=
            controller->sections()[static_cast<std::size_t>(ip.section)].numberOfObjects()) {
        return nullptr;
    }
    // dynamic_pointer_cast yields null for an object that is not an EventView, and callers skip
    // null rows.
    return std::dynamic_pointer_cast<EventView>(controller->objectAtIndexPath(
        {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)}));
}

// Fills a cell from its row's event, and does nothing for a row without one. The contact's name
// comes before the event's own name.
void EventListViewController::updateEventTableViewCell(EventListTableViewCell& cell, EventView& row) {
    auto event = row.event();
    if (!event) {
        return;
    }
    auto contact = event->contact();
    cell.setName(contact ? contact->displayName() : event->displayName());
    // When the row is no longer transitioning but the cell still shows help, the help is cleared
    // under a 0.35 s fade. The help set below then appears through that fade.
    if (!row.transitioning().value_or(false) && cell.help()) {
        cell.setHelp(std::nullopt);
        ui::addFadeTransition(*cell.layer(), 0.35);
    }
    // A missing sort date is read as 0 before it is turned into a date.
    const MorvainesDate date = MorvainesDate::morvainesDataWithInteger(row.sortDate().value_or(0));
    cell.setDate(fnd::DateFormatter::localizedString(date.date(), kWeekdayDayMonthSkeleton));
    cell.setDetails(event->displayDetails());
    // A missing alert state counts as 0. The bell takes taps only when the state is not
    // AlertStateIdle.
    cell.alertButton()->setUserInteractionEnabled(row.alertState().value_or(0) != AlertStateIdle);
    cell.setHelp(helpTextForEventView(row), false);
    updateAlertButtonStatesInCell(cell, *event);
}

// blankEvent_ is the placeholder for events where isMorvainesEvent is true, and blankImage_ for
// all others.
void EventListViewController::processImageButton(ui::Button& button, Event& event) {
    auto operation = processRowImage(button, event, book_, imageQueue_, EventListTableViewCell::kPictureSize,
                                     loadingImage_, event.isMorvainesEvent() ? blankEvent_ : blankImage_);
    // Only returned operations are tracked. Entries whose loads have already been released are
    // pruned before each append, so pendingLoads_ holds roughly the live loads.
    if (operation) {
        std::erase_if(pendingLoads_, [](const auto& load) { return load.expired(); });
        pendingLoads_.push_back(operation);
    }
}

// Cancels only the loads that are still alive and whose allData() is true. Other loads keep
// running.
void EventListViewController::cancelProcessingImagesForAllEvents() {
    for (const auto& pending : pendingLoads_) {
        if (auto load = pending.lock(); load && load->allData()) {
            load->cancel();
        }
    }
}

// Cells that are not event cells, or whose path no longer maps to a row, are skipped. An exception
// is logged per cell, so the other cells still update.
void EventListViewController::updateVisibleCellsForTableView(ui::TableView& table) {
    for (const auto& visible : table.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(visible);
        if (!cell) {
            continue;
        }
        try {
            std::optional<ui::IndexPath> ip = table.indexPathForCell(*cell);
            if (auto row = ip ? rowAt(table, *ip) : nullptr) {
                updateEventTableViewCell(*cell, *row);
            }
        } catch (const std::exception& e) {
            logException(e);
        }
    }
}

// A section out of range gets an empty title.
std::string EventListViewController::titleForSection(data::FetchedResultsController& controller,
                                                     int section) const {
    if (section < 0 || static_cast<std::size_t>(section) >= controller.sections().size()) {
        return {};
    }
    const auto& info = controller.sections()[static_cast<std::size_t>(section)];
    // An empty section, or a first object that is not an EventView, gives the value 0 and so a
    // month title for that value.
    auto row = info.objects.empty() ? nullptr : std::dynamic_pointer_cast<EventView>(info.objects.front());
    const int value = row ? row->section().value_or(0) : 0;
    // -1 marks the alerts section. For example, a first row with section -1 gets "Alerts", and any
    // other value is read as a month and shown as month and year.
    if (value == -1) {
        return fnd::localizedString("EventList_AlertsSection", "Alerts");
    }
    const MorvainesDate month = MorvainesDate::morvainesDataWithInteger(value);
    return fnd::DateFormatter::localizedString(month.date(), kMonthYearSkeleton);
}

// Shows or hides the "No Events" overlay over the main table. It does nothing while tracking is
// suspended or before the table, overlay and main controller exist.
void EventListViewController::displayOrRemoveNoEventsAsNeeded(bool animated) {
    if (tracking_->suspended || !tableView_ || !noResultsView_ || !resultsController_) {
        return;
    }
    // A list let go for the end (see listReadMustStop) is not said to be empty.
    if (fnd::EndRequest::isRequested()) {
        return;
    }
    const bool empty = resultsController_->sections().empty();
    // The overlay covers the table with 2 points to spare on every side. For example, a table at
    // (0,0,320,460) gives (-2,-2,324,464).
    const gfx::Rect frame = tableView_->frame().insetBy(-2, -2);
    if (empty) {
        // The empty overlay starts 20 points higher and at alpha 0, so the animation slides it
        // down as it fades in.
        noResultsView_->setFrame(frame.offsetBy(0, -20));
        noResultsLabel_->setText(fnd::localizedString("NoEvents", "No Events"));
        if (!noResultsView_->superview()) {
            view()->insertSubviewAbove(noResultsView_, tableView_);
            noResultsView_->setAlpha(0);
        }
        // While the list is empty the search bar is taken out of the table; finished puts it back.
        tableView_->setTableHeaderView(nullptr);
    }
    // apply captures copies of the overlay and the frame, so it does not reach back into this
    // controller.
    auto overlay = noResultsView_;
    auto apply = [overlay, empty, frame] {
        if (empty) {
            overlay->setFrame(frame);
            overlay->setAlpha(1);
        } else {
            overlay->setAlpha(0);
        }
    };
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Emptiness is checked again when the animation ends. If rows vanished in the meantime, the
    // overlay stays and the search bar is not restored.
    auto finished = [weakSelf](bool) {
        auto self = std::static_pointer_cast<EventListViewController>(weakSelf.lock());
        if (!self || !self->resultsController_ || self->resultsController_->sections().empty()) {
            return;
        }
        self->noResultsView_->removeFromSuperview();
        if (!self->tableView_->tableHeaderView()) {
            // The search bar returns as header and is scrolled out of sight by its own height,
            // just as in viewDidLoad.
            self->tableView_->setTableHeaderView(self->searchBar_);
            self->tableView_->setContentOffset(gfx::Point(0, self->searchBar_->frame().height()));
        }
    };
    if (animated) {
        ui::animate(0.275, 0, ui::AnimationOptions::None, apply, finished);
    } else {
        // Without animation, both steps run at once and finished gets true.
        apply();
        finished(true);
    }
}

// The check runs on a later main turn, after the search table has reloaded. It uses a weak
// pointer, so nothing happens if the controller is gone.
void EventListViewController::displayOrRemoveNoResultsAsNeeded() {
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    fnd::DispatchQueue::main()->async([weakSelf] {
        auto self = std::static_pointer_cast<EventListViewController>(weakSelf.lock());
        if (!self || !self->noSearchResultsView_) {
            return;
        }
        auto table = self->searchTable();
        // No search table, or search results that are not empty, takes the overlay away. A search
        // table with no results controller counts as empty and shows it.
        if (!table ||
            (self->searchResultsController_ && !self->searchResultsController_->fetchedObjects().empty())) {
            self->noSearchResultsView_->removeFromSuperview();
            return;
        }
        self->noSearchResultsView_->setFrame(table->bounds());
        table->addSubview(self->noSearchResultsView_);
    });
}

// --- Alert buttons -----------------------------------------------------------------------------------

void EventListViewController::updateAlertButtonStatesInCell(EventListTableViewCell& cell, Event& event) {
    // The image is replaced only when its name differs from the current one, and an empty name
    // clears it. The button is redrawn either way.
    const std::string name = alertButtonImageName(event.displayAlertState());
    ui::Button& button = *cell.alertButton();
    gfx::ImagePtr current = button.imageForState(ui::ControlState::Normal);
    const std::string currentName = current ? current->name() : std::string();
    if (currentName != name) {
        button.setImage(name.empty() ? nullptr : mainScreenImage(name));
    }
    button.setNeedsDisplay();
}

std::optional<std::string> EventListViewController::helpTextForEventView(EventView& row) {
    // Passes the second entry of the alert settings' days, read from the book's current settings.
    return morvaines::helpTextForEventView(row, AlertSettings::fromSettings(book_->settings()).days[1]);
}

// Each tap cancels the pending settle, so a run of quick taps is saved once, after the last tap.
void EventListViewController::alertButtonTapped(ui::Button& button) {
    if (alertButtonTimer_) {
        alertButtonTimer_->invalidate();
    }
    // The bell jumps to 1.35 times its size and animates back over 0.185 s. The closure keeps the
    // button alive until the animation ends.
    button.layer()->setTransform(ui::Transform3D::identity().scaled(1.35, 1.35, 1));
    auto pressed = std::static_pointer_cast<ui::Button>(button.shared_from_this());
    ui::animate(0.185, 0, ui::AnimationOptions::None,
                [pressed] { pressed->layer()->setTransform(ui::Transform3D::identity()); });

    std::shared_ptr<ui::TableView> table;
    // Walks up the superviews to the first table, so the same handler serves both the main table
    // and the search table.
    for (auto v = button.superview(); v; v = v->superview()) {
        if (auto t = std::dynamic_pointer_cast<ui::TableView>(v)) {
            table = t;
            break;
        }
    }
    if (table) {
        const gfx::Rect inTable = button.convertRectToView(button.bounds(), table.get());
        // The button's centre in table coordinates finds its row, since the button itself does not
        // know its index path.
        const gfx::Point center(inTable.x() + inTable.width() / 2, inTable.y() + inTable.height() / 2);
        std::optional<ui::IndexPath> ip = table->indexPathForRowAtPoint(center);
        std::shared_ptr<EventView> row = ip ? rowAt(*table, *ip) : nullptr;
        std::shared_ptr<Event> event = row ? row->event() : nullptr;
        if (event) {
            // The row is marked transitioning and the flag is set, so
            // processAlertChangesInProgress saves at the next settle.
            row->setTransitioning(true);
            alertChangesInProgress_ = true;
            // A missing state counts as AlertStateUninitialized. The state is written only when
            // the next state differs.
            const int current = row->alertState().value_or(AlertStateUninitialized);
            const int next = nextAlertStateForButtonTap(event->displayAlertState(), event->alert2(),
                                                        event->alert3(), current);
            if (next != current) {
                row->setAlertState(next);
            }
            if (auto cell =
                    std::dynamic_pointer_cast<EventListTableViewCell>(table->cellForRowAtIndexPath(*ip))) {
                // The help changes with animation, unlike in updateEventTableViewCell.
                cell->setHelp(helpTextForEventView(*row), true);
                updateAlertButtonStatesInCell(*cell, *event);
            }
        }
    }
    // The settle is scheduled even when no table or row was found, which refreshes the visible
    // cells.
    scheduleAlertSettle();
}

// A one-shot timer after kAlertSettleDelay. It replaces alertButtonTimer_ and holds the controller
// only weakly.
void EventListViewController::scheduleAlertSettle() {
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    alertButtonTimer_ = fnd::RunLoop::main().scheduleTimer(kAlertSettleDelay, false, [weakSelf](fnd::Timer&) {
        if (auto self = std::static_pointer_cast<EventListViewController>(weakSelf.lock())) {
            self->alertButtonTimerFired();
        }
    });
}

// Clears the timer, saves the changes in progress and refreshes the visible cells of both tables,
// so the rows show the saved states. Resigning active calls it too.
void EventListViewController::alertButtonTimerFired() {
    if (alertButtonTimer_) {
        alertButtonTimer_->invalidate();
        alertButtonTimer_.reset();
    }
    processAlertChangesInProgress();
    if (tableView_) {
        updateVisibleCellsForTableView(*tableView_);
    }
    if (auto table = searchTable()) {
        updateVisibleCellsForTableView(*table);
    }
}

void EventListViewController::processAlertChangesInProgress() {
    auto context = book_->mainThreadContext();
    // It reads every row: only for the bells clicked since it last ran.
    if (!context || !alertChangesInProgress_) {
        return;
    }
    // On the way to the end it counts against the end's grace: it is left
    // out once that is over or the end hurried, and stops between rows when
    // that comes while it runs. The bells' changes are saved as they stand
    // all the same (on entering the background), and the next start's
    // update ends their transition.
    if (fnd::EndRequest::graceIsOver()) {
        return;
    }
    // The flag is cleared before the save. A save that fails is not retried until another tap sets
    // the flag again.
    alertChangesInProgress_ = false;
    // The bells' changes the store refused are undone (the rows show what
    // the store holds) and said.
    if (const fnd::Status saved = updateAlertStatesAfterTranstionStateChanges(
            *context, AlertSettings::fromSettings(book_->settings()),
            [] { return fnd::EndRequest::workMustStop(); });
        !saved)
        book_->noteMainContextSaveFailure(saved.error());
}

// Scrolling while a settle is pending starts the delay over, so the save and the cell refresh wait
// until scrolling stops. With no valid timer, scrolling does nothing here.
void EventListViewController::scrollViewDidScroll(ui::ScrollView&) {
    if (alertButtonTimer_ && alertButtonTimer_->isValid()) {
        alertButtonTimer_->invalidate();
        scheduleAlertSettle();
    }
}

// --- Actions ------------------------------------------------------------------------------------------

void EventListViewController::addEvent() {
    // Only one popover at a time; the add button does nothing while one is showing.
    if (popover_) {
        return;
    }
    auto self = std::static_pointer_cast<EventListViewController>(shared_from_this());
    std::shared_ptr<ui::ViewController> screen;
    // The holidays filter opens holiday settings with this controller as delegate. Other filters
    // use the injected add screen. With neither, nothing opens.
    if (filter_ == EventListFilterHolidays && holidaySettings_) {
        screen = holidaySettings_(self);
    } else if (screens_.makeAddEventScreen) {
        screen = screens_.makeAddEventScreen(filter_, self);
    }
    if (!screen) {
        return;
    }
    auto navigation = ui::NavigationController::withRoot(screen);
    // On tablets the screen appears in a popover hanging from the right bar button, with no
    // passthrough views, so the rest of the screen takes no taps while it shows.
    if (tablet_) {
        popover_ = std::make_shared<ui::PopoverController>(navigation);
        popover_->setDelegate(self);
        popover_->setPassthroughViews({});
        popover_->presentFromBarButtonItem(navigationItem().rightBarButtonItem(),
                                           ui::PopoverArrowDirection::Up, true);
        return;
    }
    presentViewController(navigation, true);
}

void EventListViewController::showMenu() {
    showSlidingMenu(*this);
}

// keepAlive holds a strong reference to this controller for the whole call, while the screen it
// shows is dismissed.
void EventListViewController::dismissModal(bool resign) {
    auto keepAlive = shared_from_this();
    if (tablet_) {
        if (resign) {
            findAndResignFirstResponder(*view());
        }
        // popover_ is moved out before dismiss, so it is already null when the popover's callbacks
        // run.
        if (auto popover = std::move(popover_)) {
            popover->dismiss(true);
        }
        return;
    }
    dismissViewController(true);
}

// On tablets the selection is cleared in whichever table is showing, the search table while search
// is active, and the popover is dismissed. On phones the event screen pushed by
// didSelectRowAtIndexPath is popped.
void EventListViewController::eventViewControllerDidFinish(ui::ViewController&) {
    auto keepAlive = shared_from_this();
    if (tablet_) {
        auto table = searchController_ && searchController_->isActive() ? searchTable() : tableView_;
        if (table) {
            if (auto selected = table->indexPathForSelectedRow()) {
                table->deselectRowAtIndexPath(*selected, true);
            }
        }
        if (auto popover = std::move(popover_)) {
            popover->dismiss(true);
        }
        return;
    }
    if (auto navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

// Cancelling an added event also takes the keyboard away; the holiday screens' replies below do
// not.
void EventListViewController::addEventViewControllerDidCancel(ui::ViewController&) {
    dismissModal(true);
}

void EventListViewController::settingsHolidaysViewControllerDidFinish(ui::ViewController&) {
    dismissModal(false);
}

void EventListViewController::settingsHolidaysViewControllerDidCancel(ui::ViewController&) {
    dismissModal(false);
}

// On tablets the table fades as the popover goes. A null event means there is nothing to select.
void EventListViewController::addEventViewControllerDidFinish(ui::ViewController&,
                                                              std::shared_ptr<Event> event) {
    if (tablet_ && tableView_) {
        findAndResignFirstResponder(*view());
        ui::addFadeTransition(*tableView_->layer(), 0.25);
    }
    dismissModal(false);
    if (!event) {
        return;
    }
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Selection waits for a later main turn, after the dismissal. It is skipped while search is
    // active, since the new row is looked for in the main table.
    fnd::DispatchQueue::main()->async([weakSelf, event] {
        auto self = std::static_pointer_cast<EventListViewController>(weakSelf.lock());
        if (self && !(self->searchController_ && self->searchController_->isActive())) {
            self->selectNewEvent(event);
        }
    });
}

// Needs an event, the main controller and the table. A failed lookup is logged and selects
// nothing.
void EventListViewController::selectNewEvent(const std::shared_ptr<Event>& event) {
    if (!event || !resultsController_ || !tableView_) {
        return;
    }
    std::optional<data::IndexPath> found;
    try {
        // The event may come from the add screen's own context: its row is
        // looked up by object ID among the main context's results.
        auto row = event->view();
        if (row) {
            found = resultsController_->indexPathForObject(*row);
        }
    } catch (const std::exception& e) {
        logException(e);
        return;
    }
    if (!found) {
        return;
    }
    const ui::IndexPath ip = tablePath(*found);
    tableView_->selectRowAtIndexPath(ip, false, ui::TableViewScrollPosition::None);
    // The row comes to the top with the rows of its section before it (the
    // same day's, sorted ahead of it) when it fits on the screen below them:
    // brought alone to the top, it would push them out of sight above the
    // section's floating header, and the list would seem to have lost them.
    const ui::IndexPath first(ip.section, 0);
    // The distance from the top of the section's header to the row's bottom. For example, a header
    // at y 1000 and a row ending at 1300 gives 300: with a table 460 high the section's first row
    // goes to the top, and at 600 the row itself would.
    const double fromSectionTop =
        tableView_->rectForRowAtIndexPath(ip).maxY() - tableView_->rectForHeaderInSection(ip.section).minY();
    tableView_->scrollToRowAtIndexPath(fromSectionTop <= tableView_->bounds().height() ? first : ip,
                                       ui::TableViewScrollPosition::Top, true);
    std::weak_ptr<ui::TableView> table = tableView_;
    // The selection is held for one second and then cleared. The weak pointer skips this if the
    // table is gone.
    fnd::RunLoop::main().performAfter(1.0, [table] {
        if (auto t = table.lock()) {
            if (auto selected = t->indexPathForSelectedRow()) {
                t->deselectRowAtIndexPath(*selected, true);
            }
        }
    });
}

bool EventListViewController::popoverControllerShouldDismissPopover(ui::PopoverController&) {
    // The search table is used while it is in a window, and the main table otherwise.
    auto table = searchTable() && searchTable()->window() ? searchTable() : tableView_;
    if (table) {
        if (auto selected = table->indexPathForSelectedRow()) {
            table->deselectRowAtIndexPath(*selected, true);
        }
    }
    // Always true: a tap outside dismisses the popover.
    return true;
}

// Clearing popover_ lets row taps and the add button open screens again.
void EventListViewController::popoverControllerDidDismissPopover(ui::PopoverController&) {
    popover_.reset();
}

// --- Life-cycle -----------------------------------------------------------------------------------------

void EventListViewController::viewDidLoad() {
    // Logs an analytics event carrying the filter before the view is set up.
    fnd::Dictionary parameters;
    parameters.set("Filter", fnd::Value(static_cast<std::int64_t>(filter_)));
    analytics::Tallyo::logEvent("EventListViewController_Load", parameters);
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<EventListViewController>(shared_from_this());

    if (auto navigation = navigationController()) {
        // A navigation bar background is set only when the image for this device loads.
        if (gfx::ImagePtr bar =
                mainScreenImage(tablet_ ? "NavigationBar_iPad.png" : "NavigationBar_iPhone.png")) {
            navigation->navigationBar()->setBackgroundImage(bar->stretchable(tablet_ ? 376 : 9, 0));
        }
    }
    // Placeholder images are made once per view load and shared by every row's image load.
    loadingImage_ = rowLoadingImage(EventListTableViewCell::kPictureSize);
    blankImage_ = rowBlankImage(EventListTableViewCell::kPictureSize);
    blankEvent_ = rowBlankEventImage(EventListTableViewCell::kPictureSize);

    const gfx::Rect bounds = view()->bounds();
    tableView_ = std::make_shared<ui::TableView>(bounds, ui::TableViewStyle::Plain);
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setRowHeight(EventListTableViewCell::kHeight);
    tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(kBackground);
    // A one-point line sits just above the table's content origin and scrolls with it.
    auto line = std::make_shared<ui::View>(gfx::Rect(0, -1, bounds.width(), 1));
    line->setBackgroundColor(kLine);
    line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    tableView_->addSubview(line);
    view()->addSubview(tableView_);

    std::weak_ptr<EventListViewController> weakSelf = self;
    // The helper itself is used only during this call. Each button's action holds only a weak
    // pointer and calls the given member function when the controller still exists.
    auto barButton = [&](const char* image, const std::string& label,
                         void (EventListViewController::*action)()) {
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
    // Phones get a menu button on the left; tablets get none.
    if (!tablet_) {
        navigationItem().setLeftBarButtonItem(
            barButton("BarButton_Icon_Menu.png", menuButtonName(), &EventListViewController::showMenu));
    }
    navigationItem().setRightBarButtonItem(
        barButton("BarButton_Icon_Add.png", addButtonName(), &EventListViewController::addEvent));

    // The search bar becomes the table's header. The content offset by its height starts it hidden
    // above the first row.
    searchBar_ = std::make_shared<ui::SearchBar>(gfx::Rect(0, 0, bounds.width(), ui::SearchBar::kHeight));
    searchBar_->setPlaceholder(fnd::localizedString("EventList_Search", "Search"));
    searchBar_->textField()->setFont(gfx::Font("PTSans-Regular", 16));
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    // This controller is also the data source and delegate of the search results table, so every
    // table method serves both tables through controllerForTable.
    searchController_ = std::make_shared<ui::SearchDisplayController>(searchBar_, self);
    searchController_->setDelegate(std::static_pointer_cast<ui::SearchDisplayDelegate>(self));
    searchController_->setSearchResultsDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    searchController_->setSearchResultsDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setTableHeaderView(searchBar_);
    tableView_->setContentOffset(gfx::Point(0, searchBar_->frame().height()));

    const std::string title = eventListTitle(filter_);
    setTitle(title);
    auto titleView = std::make_shared<NavigationBarTitle>();
    titleView->setImage(mainScreenImage("NavigationIcon_Package.png"));
    titleView->setTitle(title);
    titleView->sizeToFit();
    navigationItem().setTitleView(titleView);
    changesDetected_ =
        ChangesDetectedButton::create(self, book_, ChangesDetectedButton::standardSyncScreens(book_));

    if (savedSearchTerm_) {
        // The text first, so an active search shows its results for it.
        searchBar_->setText(*savedSearchTerm_);
        savedSearchTerm_.reset();
        // The offset of 0 shows the bar. Rerunning the search rebuilds searchResultsController_,
        // which viewDidDisappear did not keep.
        if (searchWasActive_) {
            tableView_->setContentOffset(gfx::Point(0, 0));
            searchController_->setActive(true);
            updateCancelButton(*searchBar_);
            if (!searchBar_->text().empty() &&
                shouldReloadTableForSearchString(*searchController_, searchBar_->text())) {
                searchController_->searchResultsTableView()->reloadData();
            }
        }
    }

    // The observers are added once per view load; viewDidUnload releases them, so a reload does
    // not observe twice.
    observeNotifications();
    setupFetchedResultsController();

    // The overlays are made after the first fetch. Until then displayOrRemoveNoEventsAsNeeded
    // returns early, so the first empty check happens in viewWillAppear.
    noResultsView_ = makeOverlay(view()->bounds(), noResultsLabel_, {});
    std::shared_ptr<ui::Label> searchLabel;
    // The search overlay's label is not kept, since its text never changes.
    noSearchResultsView_ =
        makeOverlay(view()->bounds(), searchLabel, fnd::localizedString("NoResults", "No Results"));
}

void EventListViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Asks the changes-detected button to refresh its state, passing false.
    addSlidingPanGesture(*this);
    if (changesDetected_) {
        changesDetected_->updateEventChangedDetected(false);
    }
    // Back from the event a row opened, as a table screen does: the row lets go of its selection.
    for (const auto& table : {tableView_, searchTable()}) {
        if (auto selected = table ? table->indexPathForSelectedRow() : std::nullopt) {
            table->deselectRowAtIndexPath(*selected, animated);
        }
    }
    // The empty check runs without animation on every appearance.
    displayOrRemoveNoEventsAsNeeded(false);
}

void EventListViewController::viewWillDisappear(bool animated) {
    // Pending bell changes are saved before leaving. The settle timer stays scheduled, but with
    // the flag now cleared it only refreshes cells when it fires.
    processAlertChangesInProgress();
    cancelProcessingImagesForAllEvents();
    removeSlidingPanGesture(*this);
    ui::ViewController::viewWillDisappear(animated);
}

// Keeps whether search was active and its text, so viewDidLoad can restore them after the view is
// rebuilt.
void EventListViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (searchController_) {
        searchWasActive_ = searchController_->isActive();
        savedSearchTerm_ = searchBar_->text();
    }
}

void EventListViewController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    observers_.clear();
}

bool EventListViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    // Phones turn only to portrait; tablets turn to any orientation.
    return tablet_ || o == ui::InterfaceOrientation::Portrait;
}

// --- Tables ------------------------------------------------------------------------------------------------

int EventListViewController::numberOfSectionsInTableView(ui::TableView& table) {
    // A table without a controller, such as the search table after a search ends, has no sections.
    auto controller = controllerForTable(table);
    return controller ? static_cast<int>(controller->sections().size()) : 0;
}

int EventListViewController::numberOfRowsInSection(ui::TableView& table, int section) {
    auto controller = controllerForTable(table);
    // Sections out of range have no rows.
    if (!controller || section < 0 || static_cast<std::size_t>(section) >= controller->sections().size()) {
        return 0;
    }
    return static_cast<int>(controller->sections()[static_cast<std::size_t>(section)].numberOfObjects());
}

std::shared_ptr<ui::TableViewCell> EventListViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& ip) {
    // Tries a reused cell first and makes a new one only when none is free.
    auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(
        table.dequeueReusableCell(kEventListCellIdentifier));
    if (!cell) {
        cell = EventListTableViewCell::make(kEventListCellIdentifier);
        std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
        // The tap action is added only to new cells, through a weak pointer, so a reused cell
        // never gets a second action.
        cell->alertButton()->addAction(
            [weakSelf](ui::Control& sender) {
                if (auto self = std::static_pointer_cast<EventListViewController>(weakSelf.lock())) {
                    self->alertButtonTapped(static_cast<ui::Button&>(sender));
                }
            },
            ui::ControlEvent::TouchUpInside);
    }
    // A path with no row returns the dequeued cell unchanged.
    if (auto row = rowAt(table, ip)) {
        updateEventTableViewCell(*cell, *row);
        if (auto event = row->event()) {
            processImageButton(*cell->imageButton(), *event);
        }
    }
    return cell;
}

// Every row has the same height.
std::optional<double> EventListViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return EventListTableViewCell::kHeight;
}

std::optional<double> EventListViewController::heightForHeaderInSection(ui::TableView&, int) {
    return 27;
}

// A new header view on each call, titled from the controller that belongs to the table being
// asked.
std::shared_ptr<ui::View> EventListViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    auto header = std::make_shared<EventListSectionHeader>(gfx::Rect(0, 0, view()->bounds().width(), 34));
    if (auto controller = controllerForTable(table)) {
        header->setTitle(titleForSection(*controller, section));
    }
    return header;
}

void EventListViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // While a popover is showing, a row tap only clears its selection.
    if (popover_) {
        table.deselectRowAtIndexPath(ip, true);
        return;
    }
    auto row = rowAt(table, ip);
    auto event = row ? row->event() : nullptr;
    if (!event || !screens_.makeEventScreen) {
        return;
    }
    auto self = std::static_pointer_cast<EventListViewController>(shared_from_this());
    auto screen = screens_.makeEventScreen(event, self);
    if (tablet_) {
        // The row's rect in this view becomes a square as tall as the row and shifted 44 points
        // right, with the arrow pointing left. For example, (0,120,320,64) becomes (44,120,64,64).
        gfx::Rect rect = table.convertRectToView(table.rectForRowAtIndexPath(ip), view().get());
        rect = gfx::Rect(rect.x() + 44, rect.y(), rect.height(), rect.height());
        popover_ = std::make_shared<ui::PopoverController>(ui::NavigationController::withRoot(screen));
        popover_->setDelegate(self);
        popover_->presentFromRect(rect, view(), ui::PopoverArrowDirection::Left, true);
        return;
    }
    if (auto navigation = navigationController()) {
        navigation->pushViewController(screen, true);
    }
}

// --- Results -----------------------------------------------------------------------------------------------

void EventListViewController::controllerWillChangeContent(data::FetchedResultsController& controller) {
    // While tracking is suspended no updates are begun, so the matching didChangeContent ends
    // none.
    if (tracking_->suspended) {
        return;
    }
    auto table = tableForController(controller);
    if (!table) {
        return;
    }
    table->beginUpdates();
    (&controller == resultsController_.get() ? beganUpdates_ : beganSearchUpdates_) = true;
}

void EventListViewController::controllerDidChangeSection(data::FetchedResultsController& controller,
                                                         const data::SectionInfo&, std::size_t index,
                                                         data::ResultsChangeType type) {
    auto table = tableForController(controller);
    if (tracking_->suspended || !table) {
        return;
    }
    // Only section inserts and deletes are passed to the table; other change types are ignored
    // here.
    const std::set<int> sections{static_cast<int>(index)};
    if (type == data::ResultsChangeType::Insert) {
        table->insertSections(sections, ui::TableViewRowAnimation::Fade);
    } else if (type == data::ResultsChangeType::Delete) {
        table->deleteSections(sections, ui::TableViewRowAnimation::Fade);
    }
}

// Row changes go to the controller's own table, and are ignored while suspended.
void EventListViewController::controllerDidChangeObject(data::FetchedResultsController& controller,
                                                        const std::shared_ptr<data::ManagedObject>&,
                                                        std::optional<data::IndexPath> indexPath,
                                                        data::ResultsChangeType type,
                                                        std::optional<data::IndexPath> newIndexPath) {
    auto table = tableForController(controller);
    if (tracking_->suspended || !table) {
        return;
    }
    using T = data::ResultsChangeType;
    switch (type) {
    case T::Insert:
        if (newIndexPath) {
            table->insertRows({tablePath(*newIndexPath)}, ui::TableViewRowAnimation::Fade);
        }
        break;
    case T::Delete:
        if (indexPath) {
            table->deleteRows({tablePath(*indexPath)}, ui::TableViewRowAnimation::Fade);
        }
        break;
    // A move is shown as a delete at the old path plus an insert at the new one.
    case T::Move:
        if (indexPath && newIndexPath) {
            table->deleteRows({tablePath(*indexPath)}, ui::TableViewRowAnimation::Fade);
            table->insertRows({tablePath(*newIndexPath)}, ui::TableViewRowAnimation::Fade);
        }
        break;
    // An update changes the visible cell in place, with the object at the new path when one is
    // given.
    case T::Update:
        if (indexPath) {
            auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(
                table->cellForRowAtIndexPath(tablePath(*indexPath)));
            auto row = std::dynamic_pointer_cast<EventView>(
                controller.objectAtIndexPath(newIndexPath ? *newIndexPath : *indexPath));
            if (cell && row) {
                updateEventTableViewCell(*cell, *row);
            }
        }
        break;
    }
}

// Ends the updates only when this controller began them, then the main list checks its empty
// overlay with animation.
void EventListViewController::controllerDidChangeContent(data::FetchedResultsController& controller) {
    if (tracking_->suspended) {
        return;
    }
    auto table = tableForController(controller);
    const bool main = &controller == resultsController_.get();
    bool& began = main ? beganUpdates_ : beganSearchUpdates_;
    if (table && began) {
        began = false;
        table->endUpdatesOrReload();
    }
    if (main) {
        displayOrRemoveNoEventsAsNeeded(true);
        return;
    }
    // An empty search result ends the search, and then the no-results overlay is checked.
    if (searchResultsController_ && searchResultsController_->fetchedObjects().empty() && searchController_) {
        // The search ends with its text, as Cancel ends it: the bar never
        // holds a search the list does not show.
        searchController_->searchBar()->setText(std::string());
        searchController_->setActive(false, true);
    }
    displayOrRemoveNoResultsAsNeeded();
}

// --- Change tracking ---------------------------------------------------------------------------------------

void EventListViewController::setSuspendAutomaticTrackingOfChangesInManagedObjectContext(bool suspend) {
    if (suspend) {
        tracking_->suspended = true;
        return;
    }
    std::shared_ptr<Tracking> tracking = tracking_;
    fnd::DispatchQueue::main()->async([tracking] { tracking->suspended = false; });
}

void EventListViewController::observeNotifications() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::shared_ptr<Tracking> tracking = tracking_;
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Runs work on a later main turn, and only when the controller still exists.
    auto onMain = [weakSelf](std::function<void(EventListViewController&)> work) {
        fnd::DispatchQueue::main()->async([weakSelf, work = std::move(work)] {
            if (auto self = std::static_pointer_cast<EventListViewController>(weakSelf.lock())) {
                work(*self);
            }
        });
    };
    // Suspension starts on the posting thread itself through the shared Tracking, so no change
    // slips in before the main turn.
    observers_.push_back(
        fnd::ScopedObservation(center, kMorvainesBigChangeWillBeginNotification, nullptr,
                               [tracking](const fnd::Notification&) { tracking->suspended = true; }));
    observers_.push_back(fnd::ScopedObservation(
        center, kMorvainesBigChangeDidEndNotification, nullptr, [onMain](const fnd::Notification&) {
            onMain([](EventListViewController& self) {
                self.setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
                // The suspension ends on a later turn: refetch after it.
                fnd::DispatchQueue::main()->async([weak = self.weak_from_this()] {
                    if (auto me = std::static_pointer_cast<EventListViewController>(weak.lock())) {
                        me->refetchAfterBigChange(true);
                    }
                });
            });
        }));
    // After a context reset the lists are fetched again without a fade, and search ends with no
    // animation.
    observers_.push_back(
        fnd::ScopedObservation(center, kMOCResetNotification, nullptr, [onMain](const fnd::Notification&) {
            onMain([](EventListViewController& self) { self.refetchAfterBigChange(false); });
        }));
    // Startup processing sets both flags. contextChanged and the change observer skip changes
    // while startupProcessing is set, even after the suspension ends.
    observers_.push_back(fnd::ScopedObservation(center, kStartupProcessingWillBeginNotification, nullptr,
                                                [tracking](const fnd::Notification&) {
                                                    tracking->suspended = true;
                                                    tracking->startupProcessing = true;
                                                }));
    observers_.push_back(fnd::ScopedObservation(
        center, kStartupProcessingDidEndNotification, nullptr, [onMain](const fnd::Notification&) {
            onMain([](EventListViewController& self) {
                // Both lists are fetched first and then tracking resumes. The fade is skipped
                // while the table is still scrolling from a flick.
                self.performFetchForController(self.resultsController_);
                self.performFetchForController(self.searchResultsController_);
                self.setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
                self.tracking_->startupProcessing = false;
                if (self.tableView_ && !self.tableView_->isDecelerating()) {
                    ui::addFadeTransition(*self.view()->layer(), 0.2);
                }
                // The suspension ends on a later turn: the overlay follows the
                // fetch after it (rows the update brought remove it).
                fnd::DispatchQueue::main()->async([weak = self.weak_from_this()] {
                    if (auto me = std::static_pointer_cast<EventListViewController>(weak.lock())) {
                        me->displayOrRemoveNoEventsAsNeeded(false);
                    }
                });
            });
        }));
    // Leaving active drops queued image loads and saves bell changes at once.
    observers_.push_back(fnd::ScopedObservation(center, dev::kApplicationWillResignActiveNotification,
                                                nullptr, [onMain](const fnd::Notification&) {
                                                    onMain([](EventListViewController& self) {
                                                        self.imageQueue_.cancelAllOperations();
                                                        // Processes the changes in progress.
                                                        self.alertButtonTimerFired();
                                                    });
                                                }));
    observers_.push_back(fnd::ScopedObservation(
        center, dev::kApplicationDidBecomeActiveNotification, nullptr, [onMain](const fnd::Notification&) {
            onMain([](EventListViewController& self) {
                // Coming back, the visible cells are refreshed unless startup processing is
                // running.
                if (self.tracking_->startupProcessing || !self.tableView_) {
                    return;
                }
                self.updateVisibleCellsForTableView(*self.tableView_);
                if (auto table = self.searchTable(); table && self.searchController_->isActive()) {
                    self.updateVisibleCellsForTableView(*table);
                }
            });
        }));
    // Only changes in the book's main-thread context are observed. Updated and refreshed objects
    // are gathered here; inserts and deletes reach the tables through the results controllers.
    observers_.push_back(fnd::ScopedObservation(
        center, data::kContextObjectsDidChangeNotification, book_->mainThreadContext().get(),
        [tracking, onMain](const fnd::Notification& n) {
            if (tracking->suspended || tracking->startupProcessing) {
                return;
            }
            // A payload of any other type, or a null info, is ignored.
            const auto* info = std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(&n.payload);
            if (!info || !*info) {
                return;
            }
            std::vector<std::shared_ptr<data::ManagedObject>> changed = (*info)->updated;
            changed.insert(changed.end(), (*info)->refreshed.begin(), (*info)->refreshed.end());
            if (changed.empty()) {
                return;
            }
            onMain([changed = std::move(changed)](EventListViewController& self) mutable {
                self.contextChanged(std::move(changed));
            });
        }));
}

// Ending search first means the search table no longer belongs to a results controller tied to the
// old data. Rebuilding also reads the sort setting again.
void EventListViewController::refetchAfterBigChange(bool fadeIn) {
    if (searchController_) {
        searchController_->setActive(false, fadeIn);
    }
    setupFetchedResultsController();
    if (fadeIn) {
        displayOrRemoveNoEventsAsNeeded(true);
        ui::addFadeTransition(*view()->layer(), 0.35);
    }
}

void EventListViewController::contextChanged(std::vector<std::shared_ptr<data::ManagedObject>> changed) {
    // Checked again, since the flags can change between the posting and this main turn.
    if (tracking_->suspended || tracking_->startupProcessing) {
        return;
    }
    if (tableView_) {
        processChangedObjects(changed, *tableView_);
    }
    if (auto table = searchTable()) {
        processChangedObjects(changed, *table);
    }
}

void EventListViewController::processChangedObjects(
    const std::vector<std::shared_ptr<data::ManagedObject>>& changed, ui::TableView& table) {
    std::vector<std::shared_ptr<EventListTableViewCell>> cells;
    std::vector<std::shared_ptr<EventView>> rows;
    // Visible cells and their rows are taken first into two parallel vectors. Cells whose rows
    // cannot be found are left out.
    for (const auto& visible : table.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(visible);
        std::optional<ui::IndexPath> ip = cell ? table.indexPathForCell(*cell) : std::nullopt;
        if (auto row = ip ? rowAt(table, *ip) : nullptr) {
            cells.push_back(cell);
            rows.push_back(row);
        }
    }
    // Marks the cell for layout, refills it and reloads its image. An exception is logged, so the
    // other cells still refresh.
    auto refresh = [&](std::size_t i) {
        try {
            cells[i]->setNeedsLayout();
            updateEventTableViewCell(*cells[i], *rows[i]);
            if (auto event = rows[i]->event()) {
                processImageButton(*cells[i]->imageButton(), *event);
            }
        } catch (const std::exception& e) {
            logException(e);
        }
    };
    for (const auto& object : changed) {
        const data::ManagedObjectID& id = object->objectID();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            auto event = rows[i]->event();
            if (!event) {
                continue;
            }
            // A contact change refreshes every visible row with that contact and does not stop at
            // the first. For example, two visible events of one contact both refresh.
            if (std::dynamic_pointer_cast<Contact>(object)) {
                auto contact = event->contact();
                if (contact && contact->objectID() == id) {
                    refresh(i);
                }
            } else if (std::dynamic_pointer_cast<Event>(object)) {
                if (event->objectID() == id) {
                    refresh(i);
                    break;
                }
            } else if (std::dynamic_pointer_cast<EventView>(object)) {
                if (rows[i]->objectID() == id) {
                    refresh(i);
                    break;
                }
            } else if (auto image = std::dynamic_pointer_cast<Image>(object)) {
                auto owner = image->event();
                if (owner && owner->objectID() == id) {
                    processImageButton(*cells[i]->imageButton(), *event);
                }
            }
        }
    }
}

// --- Search
// -------------------------------------------------------------------------------------------------

bool EventListViewController::shouldChangeTextInRange(ui::SearchBar&, ui::TextRange,
                                                      const std::string& text) {
    // eventListSearchAcceptsText decides whether an edit to the search text is allowed.
    return eventListSearchAcceptsText(text);
}

void EventListViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    // Styles Cancel when editing starts.
    updateCancelButton(bar);
}

// Gives the results table the main table's look.
void EventListViewController::styleResultsTable(ui::TableView& table) {
    table.setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table.setBackgroundColor(kBackground);
    table.setRowHeight(EventListTableViewCell::kHeight);
    // An existing tagged line is removed. A new one is added only when there was none and the
    // search has results.
    if (auto old = table.viewWithTag(kSearchTopLineTag)) {
        old->removeFromSuperview();
    } else if (searchResultsController_ && !searchResultsController_->fetchedObjects().empty()) {
        auto line = std::make_shared<ui::View>(gfx::Rect(0, -1, view()->bounds().width(), 1));
        line->setBackgroundColor(kLine);
        line->setTag(kSearchTopLineTag);
        table.addSubview(line);
    }
}

bool EventListViewController::shouldReloadTableForSearchString(ui::SearchDisplayController& controller,
                                                               const std::string& text) {
    // Every change of the search text drops the running image loads and builds a new results
    // controller.
    cancelProcessingImagesForAllEvents();
    data::FetchRequest request(kEventViewEntity);
    // Search results are sorted by section and then by sort date, not by the main list's
    // descriptors.
    request.sortDescriptors = {data::SortDescriptor("section"), data::SortDescriptor("sortDate")};
    request.predicate = eventListSearchPredicate(filter_, text);
    request.stop = listReadMustStop;
    if (searchResultsController_) {
        // The old search controller loses its delegate so it stops sending change callbacks.
        searchResultsController_->setDelegate({});
    }
    searchResultsController_ = std::make_shared<data::FetchedResultsController>(
        std::move(request), book_->mainThreadContext(), "section");
    searchResultsController_->setDelegate(
        std::static_pointer_cast<EventListViewController>(shared_from_this()));
    performFetchForController(searchResultsController_);
    styleResultsTable(*controller.searchResultsTableView());
    displayOrRemoveNoResultsAsNeeded();
    // Always true, so the search display reloads its table.
    return true;
}

void EventListViewController::willEndSearch(ui::SearchDisplayController&) {
    auto overlay = noSearchResultsView_;
    if (!overlay) {
        return;
    }
    // The overlay fades out over 0.225 s and is then removed, with its alpha set back to 1 for the
    // next time it shows.
    ui::animate(
        0.225, 0, ui::AnimationOptions::None, [overlay] { overlay->setAlpha(0); },
        [overlay](bool) {
            overlay->removeFromSuperview();
            overlay->setAlpha(1);
        });
}

// Without a search controller, searchTable() returns null and the search table's callbacks find no
// rows.
void EventListViewController::didEndSearch(ui::SearchDisplayController&) {
    if (searchResultsController_) {
        searchResultsController_->setDelegate({});
    }
    searchResultsController_.reset();
}

} // namespace morvaines
