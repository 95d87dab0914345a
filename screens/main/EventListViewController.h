#pragma once

// The event list: the application's main screen. A plain table of the rows
// (EventView) of all events or of one kind, an "Alerts" section on top for
// rows whose alert is due and then one section per month of the next
// occurrence, sorted by date and then by name in the user's name order.
// Rows show a picture (loaded in the background), the name, details, the
// date and an alert button; a search bar above the table narrows the list
// word by word. The list follows the store: background saves merged into
// the main context move its rows with animations; a big change (restore,
// import) and the start-up update are followed by one refetch instead.
//
// A tap on an alert button changes the row's alert state at once but the
// list is re-sorted only 1.75 s after the last tap (scrolling pushes that
// back), so a row does not jump away from under the finger.

#include "model/ModelTypes.h"
#include "platform/data/FetchedResultsController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/event/EventScreens.h"
#include "screens/main/ChangesDetectedButton.h"
#include "screens/main/EventListFilter.h"
#include "screens/main/MainEventScreens.h"
#include "screens/settings/SettingsDelegates.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Button;
class Label;
} // namespace ui

namespace morvaines {

class Event;
class EventListTableViewCell;
class EventView;
class ListLoadImageOperation;
class ZoveVize;

class EventListViewController : public ui::ViewController,
                                public ui::TableViewDelegate,
                                public ui::TableViewDataSource,
                                public data::FetchedResultsControllerDelegate,
                                public ui::SearchDisplayDelegate,
                                public ui::SearchBarDelegate,
                                public ui::PopoverControllerDelegate,
                                public EventViewControllerInfoDelegate,
                                public AddEventViewControllerDelegate,
                                public SettingsHolidaysViewControllerDelegate {
public:
    static constexpr double kAlertSettleDelay = 1.75;
    static constexpr long kSearchTopLineTag = 101;
    // What the holidays list's add button opens: the holiday choice of the
    // settings, which tells its delegate when it is done. By default the
    // settings' holiday groups (makeHolidaySettings).
    using HolidaySettingsMaker =
        std::function<std::shared_ptr<ui::ViewController>(std::weak_ptr<SettingsHolidaysViewControllerDelegate>)>;
    static std::shared_ptr<ui::ViewController>
    makeHolidaySettings(std::weak_ptr<SettingsHolidaysViewControllerDelegate> delegate);

    EventListViewController(int filter, std::shared_ptr<ZoveVize> book,
                            EventScreens screens = mainEventScreens(),
                            HolidaySettingsMaker holidaySettings = {});
    // The list over the process's book.
    explicit EventListViewController(int filter);
    ~EventListViewController() override;

    int filter() const { return filter_; }
    const std::shared_ptr<data::FetchedResultsController>& resultsController() const { return resultsController_; }
    const std::shared_ptr<data::FetchedResultsController>& searchResultsController() const {
        return searchResultsController_;
    }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::SearchDisplayController>& searchController() const { return searchController_; }
    const std::shared_ptr<ui::View>& noResultsView() const { return noResultsView_; }
    const std::shared_ptr<ui::Label>& noResultsLabel() const { return noResultsLabel_; }
    const std::shared_ptr<ui::View>& noSearchResultsView() const { return noSearchResultsView_; }
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }
    fnd::OperationQueue& imageQueue() { return imageQueue_; }
    bool alertSettlePending() const { return alertButtonTimer_ && alertButtonTimer_->isValid(); }
    bool startupProcessing() const { return tracking_->startupProcessing; }
    bool suspendAutomaticTrackingOfChangesInManagedObjectContext() const { return tracking_->suspended; }
    void setSuspendAutomaticTrackingOfChangesInManagedObjectContext(bool suspend);

    // --- rows ----------------------------------------------------------------------
    void setupFetchedResultsController();
    void performFetchForController(const std::shared_ptr<data::FetchedResultsController>& controller);
    void updateEventTableViewCell(EventListTableViewCell& cell, EventView& row);
    void processImageButton(ui::Button& button, Event& event);
    void cancelProcessingImagesForAllEvents();
    void updateVisibleCellsForTableView(ui::TableView& table);
    // The "No Events" overlay over an empty list (the search bar goes with it).
    void displayOrRemoveNoEventsAsNeeded(bool animated);
    void displayOrRemoveNoResultsAsNeeded();
    // The section's title: "Alerts", or the month and year.
    std::string titleForSection(data::FetchedResultsController& controller, int section) const;

    // --- alert buttons -------------------------------------------------------------
    void alertButtonTapped(ui::Button& button);
    void alertButtonTimerFired();
    void processAlertChangesInProgress();
    void updateAlertButtonStatesInCell(EventListTableViewCell& cell, Event& event);
    std::optional<std::string> helpTextForEventView(EventView& row);

    // --- actions -------------------------------------------------------------------
    void addEvent();
    void showMenu();
    // Opens `event`'s row: selected, scrolled to the top, deselected 1 s later.
    void selectNewEvent(const std::shared_ptr<Event>& event);

    // --- life-cycle ----------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The view let go while off screen: the next viewDidLoad builds it
    // again and brings back the search kept when it disappeared.
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "EventListViewController"; }
    // The new-events button beside the title (made by viewDidLoad).
    const std::shared_ptr<ChangesDetectedButton>& changesDetected() const { return changesDetected_; }

    // --- tables --------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView& table) override;
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    std::optional<double> heightForHeaderInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    // --- results ---------------------------------------------------------------------
    void controllerWillChangeContent(data::FetchedResultsController& controller) override;
    void controllerDidChangeSection(data::FetchedResultsController& controller, const data::SectionInfo& info,
                                    std::size_t index, data::ResultsChangeType type) override;
    void controllerDidChangeObject(data::FetchedResultsController& controller,
                                   const std::shared_ptr<data::ManagedObject>& object,
                                   std::optional<data::IndexPath> indexPath, data::ResultsChangeType type,
                                   std::optional<data::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(data::FetchedResultsController& controller) override;

    // --- search --------------------------------------------------------------------
    bool shouldReloadTableForSearchString(ui::SearchDisplayController& controller,
                                          const std::string& text) override;
    void willEndSearch(ui::SearchDisplayController& controller) override;
    void didEndSearch(ui::SearchDisplayController& controller) override;
    bool shouldChangeTextInRange(ui::SearchBar& bar, ui::TextRange range, const std::string& text) override;
    // Restyles the bar's Cancel button as the bar buttons are.
    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;

    // --- screens it opened -----------------------------------------------------------
    void eventViewControllerDidFinish(ui::ViewController& controller) override;
    void addEventViewControllerDidFinish(ui::ViewController& controller, std::shared_ptr<Event> event) override;
    void addEventViewControllerDidCancel(ui::ViewController& controller) override;
    void settingsHolidaysViewControllerDidFinish(ui::ViewController& controller) override;
    void settingsHolidaysViewControllerDidCancel(ui::ViewController& controller) override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController& popover) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

private:
    // Store notifications come on any thread: observers touch only this
    // state and hand the rest to the main queue.
    struct Tracking {
        std::atomic<bool> suspended{false};
        std::atomic<bool> startupProcessing{false};
    };
    void observeNotifications();
    void contextChanged(std::vector<std::shared_ptr<data::ManagedObject>> changed);
    void processChangedObjects(const std::vector<std::shared_ptr<data::ManagedObject>>& changed,
                               ui::TableView& table);
    void refetchAfterBigChange(bool fadeIn);
    void settleAlerts();
    void scheduleAlertSettle();
    void dismissModal(bool resign);
    std::shared_ptr<data::FetchedResultsController> controllerForTable(const ui::TableView& table) const;
    std::shared_ptr<ui::TableView> tableForController(const data::FetchedResultsController& controller) const;
    std::shared_ptr<ui::TableView> searchTable() const;
    std::shared_ptr<EventView> rowAt(const ui::TableView& table, const ui::IndexPath& ip) const;
    void styleResultsTable(ui::TableView& table);

    int filter_;
    std::shared_ptr<ZoveVize> book_;
    std::shared_ptr<ChangesDetectedButton> changesDetected_;
    EventScreens screens_;
    HolidaySettingsMaker holidaySettings_;
    bool tablet_;

    std::shared_ptr<data::FetchedResultsController> resultsController_;
    std::shared_ptr<data::FetchedResultsController> searchResultsController_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::SearchDisplayController> searchController_;
    std::optional<std::string> savedSearchTerm_;
    bool searchWasActive_ = false;
    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::View> noResultsView_;
    std::shared_ptr<ui::Label> noResultsLabel_;
    std::shared_ptr<ui::View> noSearchResultsView_;
    std::shared_ptr<fnd::Timer> alertButtonTimer_;
    // A bell was clicked since the bells' changes were last processed.
    bool alertChangesInProgress_ = false;
    fnd::OperationQueue imageQueue_;
    gfx::ImagePtr loadingImage_, blankImage_, blankEvent_;
    bool beganUpdates_ = false;
    bool beganSearchUpdates_ = false;
    // A change the table refused: the table is reloaded when the changes end.
    bool reloadAfterChanges_ = false;
    // The picture loads this list queued (cancelled when it disappears).
    std::vector<std::weak_ptr<ListLoadImageOperation>> pendingLoads_;
    std::shared_ptr<Tracking> tracking_ = std::make_shared<Tracking>();
    std::vector<fnd::ScopedObservation> observers_;

    friend class EventListViewControllerTestApi; // tests hold the first read busy
    // What runs once, as the first list's first read of its rows begins,
    // given what that read looks at to stop: nothing unless a test holds it.
    using FirstReadHold = std::function<void(const std::function<bool()>& stopRequested)>;
    static void setFirstReadHold(FirstReadHold hold);
};

} // namespace morvaines
