// The event list over a seeded store: sections and order, filters, the empty
// overlay, row texts, alert buttons, search and the following of changes.

#include "CalendarTestSupport.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/main/EventListAlertButtons.h"
#include "screens/main/EventListFilter.h"
#include "screens/main/EventListTableViewCell.h"
#include "screens/main/EventListViewController.h"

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
        fnd::Error error;
        const std::filesystem::path book = dir_ / ("Contacts" + std::string(expectedFirst));
        std::filesystem::create_directories(book);
        auto db =
            contacts::ContactsDatabase::open(book, dir_ / ("State" + std::string(expectedFirst)), &error);
        ASSERT_TRUE(db);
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
    EXPECT_EQ(list_->fetchCount(), 1); // followed row by row, never refetched
    driver_.advance(0.5); // the overlay's fade
    EXPECT_EQ(list_->noResultsView()->superview(), nullptr);
    EXPECT_EQ(list_->tableView()->tableHeaderView(), list_->searchBar());
}

TEST_F(EventListTest, BigChangeIsFollowedByOneRefetchWithoutRowUpdates) {
    seed();
    showList(morvaines::EventListFilterAll);
    const int before = list_->fetchCount();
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
    EXPECT_EQ(list_->fetchCount(), before + 1);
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

TEST(EventListAlertRules, ButtonPicturesAndTapStates) {
    using namespace morvaines;
    struct Case {
        int display;
        bool alert2, alert3;
        const char* image;
        std::optional<AlertState> after;
    };
    const std::vector<Case> cases{
        {DisplayAlertStateOff, true, true, "AlertButton_Off.png", std::nullopt},
        {DisplayAlertStateDone, true, true, "AlertButton_Done.png", AlertStateDue},
        {DisplayAlertStateSnoozed, true, true, "AlertButton_Snoozed.png", AlertStateDue},
        {DisplayAlertStateDayOf, true, true, "AlertButton_DayOf.png", AlertStateCleared},
        {DisplayAlertStateUpcoming, true, true, "AlertButton_Upcoming.png", AlertStateSnoozedUntilDayOf},
        {DisplayAlertStateUpcoming, true, false, "AlertButton_Upcoming.png", AlertStateCleared},
        {DisplayAlertStateEarly, true, false, "AlertButton_Upcoming.png", AlertStateSnoozedUntilUpcoming},
        {DisplayAlertStateEarly, false, true, "AlertButton_Upcoming.png", AlertStateSnoozedUntilUpcoming},
        {DisplayAlertStateEarly, false, false, "AlertButton_Upcoming.png", AlertStateCleared},
        {DisplayAlertStateNone, true, true, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(alertButtonImageName(c.display), c.image);
        EXPECT_EQ(alertStateAfterTap(c.display, c.alert2, c.alert3), c.after);
    }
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
