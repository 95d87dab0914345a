// The event list over a seeded store: sections and order, filters, the empty
// overlay, row texts, alert buttons, search and the following of changes.

#include "CalendarTestSupport.h"
#include "PictureLoadSupport.h"
#include "model/HolidayGroup.h"
#include "model/UpdatePipeline.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/device/ApplicationNotifications.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "screens/main/EventListAlertButtons.h"
#include "screens/main/EventListFilter.h"
#include "screens/main/EventListTableViewCell.h"
#include "screens/main/EventListViewController.h"
#include "screens/settings/SettingsHolidaysViewController.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/data/FaultyDisk.h"
#include "tests/support/ui/ViewCounters.h"

using namespace calendartest;
using morvaines::EventListTableViewCell;
using morvaines::EventListViewController;
using morvaines::EventView;

namespace {

class EventListTest : public CalendarFixture {
protected:
    void TearDown() override {
        list_.reset();
        contacts::ContactsDatabase::setShared(nullptr);
        CalendarFixture::TearDown();
    }
    std::shared_ptr<EventListViewController> showList(int filter) {
        list_ = std::make_shared<EventListViewController>(filter);
        navigation_ = ui::NavigationController::withRoot(list_);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        driver_.layout();
        return list_;
    }
    // The list as lines: "# title" for a section, then its rows' names.
    std::vector<std::string> lines(data::FetchedResultsController& controller) {
        std::vector<std::string> out;
        for (std::size_t s = 0; s < controller.sections().size(); ++s) {
            out.push_back("# " + list_->titleForSection(controller, static_cast<int>(s)));
            for (const auto& object : controller.sections()[s].objects) {
                auto event = std::static_pointer_cast<EventView>(object)->event();
                auto contact = event->contact();
                out.push_back(contact ? contact->displayName() : event->displayName());
            }
        }
        return out;
    }
    // The seeded store: today is Sunday 15 March 2026.
    void seed() {
        addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900420);
        addPersonDate(morvaines::EventTypeBirthday, "Zoe", "Abel", 19850420);
        addPersonDate(morvaines::EventTypeAnniversary, "Petr", "Dvorak", 16040325);
        addOwnEvent("Team lunch", 20200502, true);
        auto hidden = addOwnEvent("Secret plan", 20200610, true);
        hidden->view()->setHidden(true);
        save();
    }
    std::shared_ptr<EventListViewController> list_;
};

TEST_F(EventListTest, SectionsByMonthAndNamesInTheContactsOrder) {
    seed();
    for (auto [ordering, expectedFirst] :
         {std::pair{contacts::SortOrdering::ByFirstName, "Anna Zell"}, {contacts::SortOrdering::ByLastName, "Zoe Abel"}}) {
        SCOPED_TRACE(expectedFirst);
        const std::filesystem::path book = dir_ / ("Contacts" + std::string(expectedFirst));
        std::filesystem::create_directories(book);
        auto opened = contacts::ContactsDatabase::open(book, dir_ / ("State" + std::string(expectedFirst)));
        ASSERT_TRUE(opened);
        const auto db = *opened;
        db->setSortOrdering(ordering);
        contacts::ContactsDatabase::setShared(db);
        showList(morvaines::EventListFilterAll);
        const std::string other = std::string(expectedFirst) == "Anna Zell" ? "Zoe Abel" : "Anna Zell";
        EXPECT_EQ(lines(*list_->resultsController()),
                  (std::vector<std::string>{"# March 2026", "Petr Dvorak", "# April 2026", expectedFirst, other,
                                            "# May 2026", "Team lunch"}));
        EXPECT_EQ(list_->tableView()->numberOfSections(), 3);
        EXPECT_EQ(list_->noResultsView()->superview(), nullptr);
        EXPECT_EQ(list_->tableView()->tableHeaderView(), list_->searchBar());
    }
}

TEST_F(EventListTest, FiltersShowTheirKindOfRows) {
    seed();
    struct Case {
        int filter;
        const char* title;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        // Without Contacts settings the names sort last name first.
        {morvaines::EventListFilterAll, "All Events", {"Petr Dvorak", "Zoe Abel", "Anna Zell", "Team lunch"}},
        {morvaines::EventListFilterBirthdays, "Birthdays", {"Zoe Abel", "Anna Zell"}},
        {morvaines::EventListFilterAnniversaries, "Anniversaries", {"Petr Dvorak"}},
        {morvaines::EventListFilterOtherEvents, "Other Events", {"Team lunch"}},
        {morvaines::EventListFilterHolidays, "Holidays", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        showList(c.filter);
        EXPECT_EQ(list_->title(), c.title);
        std::vector<std::string> names;
        for (const std::string& line : lines(*list_->resultsController())) {
            if (line.rfind("# ", 0) != 0) {
                names.push_back(line);
            }
        }
        EXPECT_EQ(names, c.names);
        // An empty list shows the overlay instead of the search bar.
        EXPECT_EQ(list_->noResultsView()->superview() != nullptr, c.names.empty());
        EXPECT_EQ(list_->tableView()->tableHeaderView() == nullptr, c.names.empty());
    }
}

TEST_F(EventListTest, RowsShowNameDetailsDateAndPlaceholders) {
    seed();
    showList(morvaines::EventListFilterAll);
    std::vector<std::string> rows;
    for (const auto& visible : list_->tableView()->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(visible);
        ASSERT_TRUE(cell);
        auto picture = cell->imageButton()->imageForState(ui::ControlState::Normal);
        rows.push_back(cell->name() + " | " + cell->details() + " | " + cell->date() + " | " +
                       (picture ? picture->name() : "-"));
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "Petr Dvorak | Anniversary in 10 days | Wednesday, March 25 | BlankImage_Contact_056.png");
    EXPECT_EQ(rows[3], "Team lunch | " + rows[3].substr(13, rows[3].find(" | ", 13) - 13) +
                           " | Saturday, May 2 | BlankImage_Event_056.png");
}

TEST_F(EventListTest, AddingTheFirstEventRemovesTheOverlayAndMovesRowsWithAnimations) {
    showList(morvaines::EventListFilterAll);
    testsupport::ViewCounters counts(*list_->tableView()); // each fetch of the rows reloads the table
    EXPECT_NE(list_->noResultsView()->superview(), nullptr);
    EXPECT_EQ(list_->noResultsLabel()->text(), "No Events");
    EXPECT_EQ(list_->tableView()->tableHeaderView(), nullptr);

    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900420);
    save();
    fnd::RunLoop::main().runUntilIdle();
    driver_.layout();
    EXPECT_EQ(list_->tableView()->numberOfSections(), 1);
    EXPECT_EQ(list_->tableView()->numberOfRowsInSection(0), 1);

    addPersonDate(morvaines::EventTypeBirthday, "Zoe", "Abel", 19850320);
    addOwnEvent("Team lunch", 20200502, true);
    save();
    fnd::RunLoop::main().runUntilIdle();
    driver_.layout();
    EXPECT_EQ(list_->tableView()->numberOfSections(), 3);
    EXPECT_EQ(counts.reloadCount(), 0); // followed row by row, never refetched
    driver_.advance(0.5); // the overlay's fade
    EXPECT_EQ(list_->noResultsView()->superview(), nullptr);
    EXPECT_EQ(list_->tableView()->tableHeaderView(), list_->searchBar());
}

TEST_F(EventListTest, BigChangeIsFollowedByOneRefetchWithoutRowUpdates) {
    seed();
    showList(morvaines::EventListFilterAll);
    testsupport::ViewCounters counts(*list_->tableView()); // each fetch of the rows reloads the table
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post("MorvainesBigChangeWillBeginNotification");
    EXPECT_TRUE(list_->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19900501);
    save();
    addPersonDate(morvaines::EventTypeBirthday, "Olga", "Novak", 19900502);
    save();
    fnd::RunLoop::main().runUntilIdle();
    // Nothing followed while suspended: the table still shows the old rows.
    EXPECT_EQ(list_->tableView()->numberOfRowsInSection(2), 1);
    center.post("MorvainesBigChangeDidEndNotification");
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(list_->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    EXPECT_EQ(counts.reloadCount(), 1);
    EXPECT_EQ(list_->tableView()->numberOfRowsInSection(2), 3);
}

TEST_F(EventListTest, RowsTheStartUpUpdateBroughtRemoveTheOverlayWhenItEnds) {
    showList(morvaines::EventListFilterAll);
    ASSERT_NE(list_->noResultsView()->superview(), nullptr);
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post("StartupProcessingWillBegin");
    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900420);
    save();
    center.post("StartupProcessingDidEnd");
    fnd::RunLoop::main().runUntilIdle();
    driver_.layout();
    EXPECT_EQ(list_->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(list_->noResultsView()->superview(), nullptr) << "No Events stays over the new row";
    EXPECT_EQ(list_->tableView()->tableHeaderView(), list_->searchBar());
}

TEST_F(EventListTest, SearchMatchesWordsLiterally) {
    addPersonDate(morvaines::EventTypeBirthday, "Mary Jo", "Brown", 19900420);
    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Smith-Jones", 19900421);
    addPersonDate(morvaines::EventTypeBirthday, "Joe", "O'Brien", 19900422);
    addPersonDate(morvaines::EventTypeBirthday, "Ann", "Smithers", 19900423);
    addPersonDate(morvaines::EventTypeBirthday, "Dan", "100%_x", 19900424);
    addPersonDate(morvaines::EventTypeAnniversary, "Ann", "Smith", 16040425);
    save();
    struct Case {
        int filter;
        const char* text;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {morvaines::EventListFilterAll, "jo", {"Mary Jo Brown", "Anna Smith-Jones", "Joe O'Brien"}},
        {morvaines::EventListFilterAll, "ann smi", {"Anna Smith-Jones", "Ann Smithers", "Ann Smith"}},
        {morvaines::EventListFilterBirthdays, "ann smi", {"Anna Smith-Jones", "Ann Smithers"}},
        {morvaines::EventListFilterAll, "o'b", {"Joe O'Brien"}},
        {morvaines::EventListFilterAll, "ob", {}},
        {morvaines::EventListFilterAll, "100%", {"Dan 100%_x"}},
        {morvaines::EventListFilterAll, "10_", {}},
        {morvaines::EventListFilterAll, "%", {}},
        {morvaines::EventListFilterAll, "'", {}},
        {morvaines::EventListFilterAll, "\\", {}},
        {morvaines::EventListFilterAll, "  JO  ", {"Mary Jo Brown", "Anna Smith-Jones", "Joe O'Brien"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        data::FetchRequest request(morvaines::kEventViewEntity, morvaines::eventListSearchPredicate(c.filter, c.text),
                                   {data::SortDescriptor("sortDate")});
        auto found = context().executeFetchRequest(request);
        ASSERT_TRUE(found);
        std::vector<std::string> names;
        for (const auto& object : *found) {
            auto event = std::static_pointer_cast<EventView>(object)->event();
            names.push_back(event->contact()->displayName());
        }
        EXPECT_EQ(names, c.names);
    }
    EXPECT_FALSE(morvaines::eventListSearchAcceptsText("a%"));
    EXPECT_FALSE(morvaines::eventListSearchAcceptsText("a\\b"));
    EXPECT_TRUE(morvaines::eventListSearchAcceptsText("o'brien"));
}

TEST_F(EventListTest, SearchOfTheFullListFindsHiddenOwnEvents) {
    seed();
    showList(morvaines::EventListFilterAll);
    auto search = list_->searchController();
    search->setActive(true);
    list_->shouldReloadTableForSearchString(*search, "secret");
    ASSERT_TRUE(list_->searchResultsController());
    EXPECT_EQ(lines(*list_->searchResultsController()), (std::vector<std::string>{"# June 2026", "Secret plan"}));
    list_->shouldReloadTableForSearchString(*search, "nobody");
    EXPECT_TRUE(list_->searchResultsController()->fetchedObjects().empty());
}

// Rows scrolled out while their pictures wait behind a held picture queue:
// the cells that come in are reused ones, and when the loads run each cell
// shows its own row's picture, never the one its earlier row asked for.
TEST_F(EventListTest, AReusedRowShowsItsOwnPictureNotTheOneStillLoadingForItsEarlierRow) {
    withPicture(addOwnEvent("Red", 20260316, false), 0xffcc0000);
    for (int day = 17; day <= 28; ++day) {
        addOwnEvent("Plain " + std::to_string(day), 20260300 + day, false);
    }
    withPicture(addOwnEvent("Blue", 20260329, false), 0xff0000cc);
    save();

    list_ = std::make_shared<EventListViewController>(morvaines::EventListFilterAll);
    QueueGate gate;
    gate.hold(list_->imageQueue());
    navigation_ = ui::NavigationController::withRoot(list_);
    window_ = std::make_shared<ui::Window>();
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
    driver_.layout();
    auto table = list_->tableView();
    auto redCell = std::dynamic_pointer_cast<EventListTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(redCell);
    ASSERT_EQ(redCell->name(), "Red");
    EXPECT_EQ(redCell->imageButton()->imageForState(ui::ControlState::Normal)->name(), "BlankImage_Loading_056.png");

    // Down to the last row: Red's cell now shows another row; Blue's load queues behind Red's.
    const int last = table->numberOfSections() - 1;
    table->scrollToRowAtIndexPath({last, table->numberOfRowsInSection(last) - 1}, ui::TableViewScrollPosition::Bottom,
                                  false);
    driver_.layout();
    auto visible = table->visibleCells();
    ASSERT_NE(std::find(visible.begin(), visible.end(), redCell), visible.end()) << "Red's cell was reused";
    EXPECT_NE(redCell->name(), "Red");

    gate.open();
    list_->imageQueue().waitUntilAllOperationsAreFinished();
    runUntilIdle();
    int blueRows = 0;
    for (const auto& v : table->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(v);
        ASSERT_TRUE(cell);
        SCOPED_TRACE(cell->name());
        auto picture = cell->imageButton()->imageForState(ui::ControlState::Normal);
        if (cell->name() == "Blue") {
            ++blueRows;
            EXPECT_EQ(pictureColor(picture), "blue");
        } else {
            EXPECT_EQ(picture->name(), "BlankImage_Event_056.png");
        }
    }
    EXPECT_EQ(blueRows, 1);
}

// The bells' changes are processed (a pass over every row) only once a bell
// was clicked, and not once the end's grace is over (here hurried): the
// change then stays as the click left it, in its transition, for the next
// start's update to end.
TEST_F(EventListTest, ABellsChangeIsLeftInItsTransitionOncePastTheEndsGrace) {
    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900317); // in two days: due
    save();
    showList(morvaines::EventListFilterAll);
    auto row = std::static_pointer_cast<EventView>(list_->resultsController()->objectAtIndexPath({0, 0}));
    row->setTransitioning(true); // as an earlier run left it
    fnd::NotificationCenter::defaultCenter().post(dev::kApplicationWillResignActiveNotification, nullptr);
    runUntilIdle();
    EXPECT_TRUE(row->transitioning().value_or(false)) << "no bell clicked: nothing processed";

    auto cell =
        std::dynamic_pointer_cast<EventListTableViewCell>(list_->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver_.tap(cell->alertButton()));
    EXPECT_EQ(row->alertState(), morvaines::AlertStateSnoozedUntilDayOf);
    fnd::EndRequest::hurry();
    advance(2.0);
    runUntilIdle();
    EXPECT_TRUE(row->transitioning().value_or(false)) << "left for the next start";
    EXPECT_EQ(row->alertState(), morvaines::AlertStateSnoozedUntilDayOf) << "the click is kept";
    fnd::EndRequest::resetForTesting();
}

// A tap on an alert button changes the row at once; the list re-sorts 1.75 s
// after the last tap, and scrolling meanwhile pushes that back.
TEST_F(EventListTest, AnAlertTapSettlesOneAndThreeQuarterSecondsLaterPostponedByScrolling) {
    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900317); // in two days: due
    addPersonDate(morvaines::EventTypeAnniversary, "Petr", "Dvorak", 16040325);
    save();
    showList(morvaines::EventListFilterAll);
    auto table = list_->tableView();
    ASSERT_EQ(lines(*list_->resultsController()),
              (std::vector<std::string>{"# Alerts", "Anna Zell", "# March 2026", "Petr Dvorak"}));
    auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    auto row = std::static_pointer_cast<EventView>(list_->resultsController()->objectAtIndexPath({0, 0}));

    ASSERT_TRUE(driver_.tap(cell->alertButton()));
    EXPECT_EQ(row->alertState(), morvaines::AlertStateSnoozedUntilDayOf);
    EXPECT_EQ(cell->help(), "snoozed until day of event");
    EXPECT_EQ(cell->alertButton()->imageForState(ui::ControlState::Normal)->name(), "AlertButton_Snoozed.png");

    auto stillInAlerts = [&] {
        return list_->alertSettlePending() && table->numberOfSections() == 2 && cell->help().has_value() &&
               lines(*list_->resultsController()).front() == "# Alerts";
    };
    advance(1.0);
    EXPECT_TRUE(stillInAlerts()) << "1 s after the tap";
    driver_.drag(table, gfx::Point(0, 20)); // scrolling at 1 s starts the 1.75 s again
    advance(1.0);
    EXPECT_TRUE(stillInAlerts()) << "2 s after the tap, 1 s after the scroll";
    advance(0.8);
    runUntilIdle();
    EXPECT_FALSE(list_->alertSettlePending());
    EXPECT_FALSE(row->transitioning().value_or(false));
    EXPECT_EQ(lines(*list_->resultsController()),
              (std::vector<std::string>{"# March 2026", "Anna Zell", "Petr Dvorak"}));
    EXPECT_EQ(table->numberOfSections(), 1);
    auto moved = std::dynamic_pointer_cast<EventListTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->name(), "Anna Zell");
    EXPECT_FALSE(moved->help());
}

// The list on a store whose disk can be made full (the faults go in under
// SQLite, for the connections the store opens).
class EventListOnAFullDiskTest : public EventListTest {
protected:
    void SetUp() override {
        datatest::FaultyDisk::install();
        EventListTest::SetUp();
    }
};

// A tap whose change the full disk refuses when the list settles: the change
// is said not to be kept, and it is not: the row shows what the store holds
// again, and the next save, with room again, does not write it either. The
// refusal is the book's failure until a later tap, with room again, is
// saved: then nothing stands to be said as the application ends.
TEST_F(EventListOnAFullDiskTest, ATapTheDiskRefusesIsUndoneAndNeverSavedLater) {
    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900317); // in two days: due
    save();
    showList(morvaines::EventListFilterAll);
    auto table = list_->tableView();
    auto cell = std::dynamic_pointer_cast<EventListTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    auto row = std::static_pointer_cast<EventView>(list_->resultsController()->objectAtIndexPath({0, 0}));
    const auto stored = row->alertState();
    const std::string image = cell->alertButton()->imageForState(ui::ControlState::Normal)->name();
    int said = 0;
    fnd::ScopedObservation saveFailed(fnd::NotificationCenter::defaultCenter(),
                                      morvaines::kDatabookSaveFailedNotification, nullptr,
                                      [&](const fnd::Notification&) { ++said; });
    {
        datatest::ScopedDiskFault full(*datatest::parseDiskFault("write:full:ENOSPC::"));
        ASSERT_TRUE(driver_.tap(cell->alertButton()));
        ASSERT_NE(row->alertState(), stored);
        advance(2.0);
        runUntilIdle();
    }
    EXPECT_EQ(said, 1);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(row->alertState(), stored);
    auto shown = std::dynamic_pointer_cast<EventListTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->alertButton()->imageForState(ui::ControlState::Normal)->name(), image);
    EXPECT_TRUE(book().storeFailure());

    EXPECT_TRUE(testsupport::succeeded(book().saveBookAndWait()));
    auto reader = book().makeOwnContext(false);
    auto storedState = [&] {
        std::optional<int> state;
        reader->performAndWait([&] {
            reader->reset();
            if (auto read = std::dynamic_pointer_cast<EventView>(
                    reader->existingObjectWithID(row->objectID()).valueOr(nullptr)))
                state = read->alertState();
        });
        return state;
    };
    EXPECT_EQ(storedState(), stored);
    EXPECT_TRUE(book().storeFailure()) << "nothing was saved since";

    // Room again: the next tap is saved, and the refusal no longer stands.
    ASSERT_TRUE(driver_.tap(shown->alertButton()));
    advance(2.0);
    runUntilIdle();
    EXPECT_EQ(said, 1);
    EXPECT_NE(storedState(), stored);
    EXPECT_EQ(book().storeFailure(), std::nullopt);
}

// A contact renamed by a background save (as a sync does): the visible rows
// take the new name at once and the list moves the row to its new place.
TEST_F(EventListTest, ARenamedContactsRowsTakeTheNameAndMoveToTheirPlace) {
    addPersonDate(morvaines::EventTypeBirthday, "Anna", "Zell", 19900420);
    auto zoe = addPersonDate(morvaines::EventTypeBirthday, "Zoe", "Abel", 19850420)->contact();
    auto wedding = morvaines::Event::createEventInManagedObjectContext(context()).value();
    wedding->view()->setEventType(morvaines::EventTypeAnniversary);
    wedding->setDate(20100420);
    zoe->addEventsObject(wedding);
    finish(wedding);
    save();
    showList(morvaines::EventListFilterAll); // last name first without Contacts settings
    ASSERT_EQ(lines(*list_->resultsController()),
              (std::vector<std::string>{"# April 2026", "Zoe Abel", "Zoe Abel", "Anna Zell"}));
    testsupport::ViewCounters counts(*list_->tableView()); // each fetch of the rows reloads the table

    auto background = morvaines::UpdatePipeline::makeBackgroundContext(book());
    background->performAndWait([&] {
        auto found = background->executeFetchRequest(data::FetchRequest(
            morvaines::kContactEntity, data::Predicate::parse("lastName == 'Abel'").value()));
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        std::static_pointer_cast<morvaines::Contact>(found->front())->setLastName("Zuber");
        EXPECT_TRUE(background->save());
    });
    runUntilIdle();
    driver_.layout();

    EXPECT_EQ(lines(*list_->resultsController()),
              (std::vector<std::string>{"# April 2026", "Anna Zell", "Zoe Zuber", "Zoe Zuber"}));
    std::vector<std::string> shown;
    for (int r = 0; r < list_->tableView()->numberOfRowsInSection(0); ++r) {
        auto cell =
            std::dynamic_pointer_cast<EventListTableViewCell>(list_->tableView()->cellForRowAtIndexPath({0, r}));
        ASSERT_TRUE(cell);
        shown.push_back(cell->name());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Anna Zell", "Zoe Zuber", "Zoe Zuber"}));
    EXPECT_EQ(counts.reloadCount(), 0) << "followed row by row, not refetched";
}

// The add button opens the add-event screen, on the holidays list the
// holiday groups of the settings, which the list closes when they finish
// or are cancelled.
TEST_F(EventListTest, TheHolidaysListsAddButtonOpensTheHolidayChoice) {
    using morvaines::SettingsHolidaysViewController;
    auto presented = [&]() -> std::shared_ptr<ui::ViewController> {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(navigation_->presentedViewController());
        return navigation ? navigation->topViewController() : nullptr;
    };
    showList(morvaines::EventListFilterAll);
    ASSERT_TRUE(driver_.tapAccessibilityLabel("Add"));
    driver_.advance(1.0);
    ASSERT_TRUE(presented());
    EXPECT_FALSE(std::dynamic_pointer_cast<SettingsHolidaysViewController>(presented()));

    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "cancelled");
        showList(morvaines::EventListFilterHolidays);
        ASSERT_TRUE(driver_.tapAccessibilityLabel("Add"));
        driver_.advance(1.0);
        auto choice = std::dynamic_pointer_cast<SettingsHolidaysViewController>(presented());
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->delegate().lock().get(),
                  static_cast<morvaines::SettingsHolidaysViewControllerDelegate*>(list_.get()));
        finish ? choice->doneWithHolidaysPressed() : choice->cancelPressed();
        driver_.advance(1.0);
        EXPECT_FALSE(navigation_->presentedViewController());
    }
}

// The add-event screen's "Choose Holidays" pushes the holiday groups: a
// back button until the first save, then Done on a phone, which finishes the
// add-event screen, and the list closes it.
TEST_F(EventListTest, TheAddEventScreensChooseHolidaysPushesTheHolidayGroupsWhoseDoneFinishesIt) {
    showList(morvaines::EventListFilterAll);
    ASSERT_TRUE(driver_.tapAccessibilityLabel("Add"));
    driver_.advance(1.0);
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(navigation_->presentedViewController());
    ASSERT_TRUE(presented);
    ASSERT_TRUE(driver_.tapTitle("Choose Holidays"));
    driver_.advance(1.0);
    auto groups =
        std::dynamic_pointer_cast<morvaines::SettingsHolidaysViewController>(presented->topViewController());
    ASSERT_TRUE(groups);
    ASSERT_EQ(presented->viewControllers().size(), 2u);
    EXPECT_TRUE(groups->navigationItem().leftBarButtonItem()) << "the back button";
    EXPECT_FALSE(groups->navigationItem().rightBarButtonItem());

    // Czechia's holidays, all of them.
    std::optional<ui::IndexPath> czechia;
    for (int row = 0; !czechia && row < groups->tableView()->numberOfRowsInSection(0); ++row)
        if (groups->groupAtIndexPath({0, row})->key() == "CZ_holidays")
            czechia = ui::IndexPath{0, row};
    ASSERT_TRUE(czechia && driver_.tapRow(groups->tableView(), *czechia));
    driver_.advance(1.0);
    auto picker = std::dynamic_pointer_cast<morvaines::SettingsHolidayPickerViewController>(
        presented->topViewController());
    ASSERT_TRUE(picker);
    (void)driver_.tapTitle("Select All");
    picker->savePressed();
    driver_.advance(1.0);
    driver_.advance(1.0);
    ASSERT_EQ(presented->topViewController(), groups);
    ASSERT_TRUE(groups->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(driver_.tap(groups->navigationItem().rightBarButtonItem()->customView()));
    driver_.advance(1.0);
    EXPECT_FALSE(navigation_->presentedViewController());
    driver_.runUntilIdle();
    EXPECT_EQ(list_->resultsController()->fetchedObjects().size(), 14u)
        << "Czechia's 14 holidays in the list";
}

// A search running when the list left the screen comes back with the
// list's view when that view was let go meanwhile: the text, the active
// search and its results.
TEST_F(EventListTest, ASearchIsKeptWhileTheListIsAwayAndBackWithItsReloadedView) {
    seed();
    showList(morvaines::EventListFilterAll);
    ASSERT_EQ(driver_.type(list_->searchBar()->textField(), "zel"), 3u);
    ASSERT_TRUE(list_->searchController()->isActive());
    navigation_->pushViewController(std::make_shared<ui::ViewController>(), false);
    list_->viewDidUnload();
    list_->setView(nullptr);
    navigation_->popViewController(false);
    driver_.layout();
    runUntilIdle();

    ASSERT_TRUE(list_->isViewLoaded());
    EXPECT_EQ(list_->searchBar()->text(), "zel");
    EXPECT_TRUE(list_->searchController()->isActive());
    EXPECT_TRUE(list_->searchController()->isShowingResults());
    ASSERT_TRUE(list_->searchResultsController());
    EXPECT_EQ(lines(*list_->searchResultsController()), (std::vector<std::string>{"# April 2026", "Anna Zell"}));
    EXPECT_EQ(list_->searchController()->searchResultsTableView()->visibleCells().size(), 1u);
    // The reloaded screen follows the store's notifications once, not twice.
    testsupport::ViewCounters counts(*list_->tableView()); // each fetch of the rows reloads the table
    fnd::NotificationCenter::defaultCenter().post("MorvainesBigChangeWillBeginNotification");
    fnd::NotificationCenter::defaultCenter().post("MorvainesBigChangeDidEndNotification");
    runUntilIdle();
    EXPECT_EQ(counts.reloadCount(), 1);
}

// A newly saved event is selected and scrolled into view whole: its row
// stands below its month's header, which floats at the top of the list.
TEST_F(EventListTest, ANewlySavedEventShowsWholeBelowItsMonthsHeader) {
    // Months of rows before and after hers.
    for (int day = 1; day <= 28; ++day) {
        addPersonDate(morvaines::EventTypeBirthday, "April", "No" + std::to_string(day), 19800400 + day);
        addPersonDate(morvaines::EventTypeBirthday, "October", "No" + std::to_string(day), 19801000 + day);
    }
    save();
    showList(morvaines::EventListFilterAll);
    auto ann = addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900815);
    save();
    runUntilIdle();
    list_->addEventViewControllerDidFinish(*list_, ann);
    runUntilIdle();
    driver_.advance(0.5);
    driver_.layout();
    auto table = list_->tableView();
    auto selected = table->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    auto row = std::static_pointer_cast<EventView>(list_->resultsController()->objectAtIndexPath(
        {static_cast<std::size_t>(selected->section), static_cast<std::size_t>(selected->row)}));
    EXPECT_EQ(row->event()->contact()->displayName(), "Ann Lee");
    auto cell = table->cellForRowAtIndexPath(*selected);
    ASSERT_TRUE(cell);
    auto header = table->headerViewForSection(selected->section);
    ASSERT_TRUE(header);
    EXPECT_GE(cell->frame().minY(), header->frame().maxY()) << "the row is under its month's header";
    EXPECT_LE(cell->frame().maxY(), table->bounds().maxY());
}

// A new event sorted after others of its day keeps them in sight: the list
// shows its section from the top when the new row fits below them, so that
// the rows before it never pass under the floating header as if they had
// left the section.
TEST_F(EventListTest, ANewEventDueTodayKeepsTheRowsDueBeforeItInSight) {
    addPersonDate(morvaines::EventTypeBirthday, "Tobiah", "Brannick", 19900315);
    addPersonDate(morvaines::EventTypeBirthday, "Zora", "Manualova", 19800315);
    for (int day = 1; day <= 28; ++day)
        addPersonDate(morvaines::EventTypeBirthday, "October", "No" + std::to_string(day), 19801000 + day);
    save();
    showList(morvaines::EventListFilterAll);
    auto added = addPersonDate(morvaines::EventTypeBirthday, "Zyta", "Zwolska", 20260315);
    save();
    runUntilIdle();
    list_->addEventViewControllerDidFinish(*list_, added);
    runUntilIdle();
    driver_.advance(0.5);
    driver_.layout();

    auto table = list_->tableView();
    ASSERT_EQ(list_->titleForSection(*list_->resultsController(), 0), "Alerts");
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->indexPathForSelectedRow(), ui::IndexPath(0, 2)) << "the new row, last of its day";
    const double top = table->contentOffset().y + table->rectForHeaderInSection(0).height();
    const double bottom = table->contentOffset().y + table->bounds().height();
    for (int row = 0; row < 3; ++row) {
        const ui::Rect rect = table->rectForRowAtIndexPath(ui::IndexPath(0, row));
        EXPECT_GE(rect.minY(), top) << "row " << row << " is below the section's header";
        EXPECT_LE(rect.maxY(), bottom) << "row " << row << " is on the screen";
    }
}

// Deleting the only row a search found ends the search with its text: the
// whole list never shows under a bar that still holds a search.
TEST_F(EventListTest, DeletingTheOnlySearchResultEndsTheSearchWithItsText) {
    seed();
    showList(morvaines::EventListFilterAll);
    ASSERT_EQ(driver_.type(list_->searchBar()->textField(), "zel"), 3u);
    ASSERT_TRUE(list_->searchResultsController());
    ASSERT_EQ(list_->searchResultsController()->fetchedObjects().size(), 1u);
    auto row =
        std::static_pointer_cast<EventView>(list_->searchResultsController()->fetchedObjects().front());
    context().deleteObject(row->event());
    save();
    runUntilIdle();
    driver_.layout();
    EXPECT_FALSE(list_->searchController()->isActive());
    EXPECT_EQ(list_->searchBar()->text(), "");
    EXPECT_EQ(list_->searchBar()->textField()->text(), "");
    EXPECT_FALSE(list_->searchController()->isShowingResults());
}

TEST(EventListAlertRules, ButtonPictures) {
    using namespace morvaines;
    const std::vector<std::pair<int, const char*>> cases{
        {DisplayAlertStateOff, "AlertButton_Off.png"},         {DisplayAlertStateDone, "AlertButton_Done.png"},
        {DisplayAlertStateSnoozed, "AlertButton_Snoozed.png"}, {DisplayAlertStateDayOf, "AlertButton_DayOf.png"},
        {DisplayAlertStateUpcoming, "AlertButton_Upcoming.png"}, {DisplayAlertStateEarly, "AlertButton_Upcoming.png"},
        {DisplayAlertStateNone, ""},
    };
    for (const auto& [display, image] : cases)
        EXPECT_EQ(alertButtonImageName(display), image) << "display " << display;
}

TEST(EventListAlertRules, HelpTexts) {
    using namespace morvaines;
    struct Case {
        int state;
        bool alert2, alert3;
        int daysUntil, alert2Days;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {AlertStateSnoozedUntilUpcoming, false, false, 10, 7, "alert cleared"},
        {AlertStateSnoozedUntilUpcoming, true, true, 10, 7, "snoozed until 7 days before"},
        {AlertStateSnoozedUntilUpcoming, true, true, 8, 7, "snoozed until tomorrow"},
        {AlertStateSnoozedUntilUpcoming, false, true, 10, 7, "snoozed until day of event"},
        {AlertStateSnoozedUntilUpcoming, true, true, 10, 1, "snoozed until the day before"},
        {AlertStateSnoozedUntilDayOf, true, true, 5, 7, "snoozed until day of event"},
        {AlertStateSnoozedUntilDayOf, true, true, 1, 7, "snoozed until tomorrow"},
        {AlertStateSnoozedUntilDayOf, true, false, 5, 7, std::nullopt},
        {AlertStateCleared, false, false, 5, 7, "alert cleared"},
        {AlertStateDue, true, true, 5, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 1000 + c.daysUntil);
        EXPECT_EQ(alertHelpText(c.state, c.alert2, c.alert3, c.daysUntil, c.alert2Days), c.text);
    }
}

} // namespace
