// The calendar screen on a phone: the occurrences of three years, the marks
// of the month grid, the day list and its rows, and the rebuilds after
// changes of the store.

#include "CalendarTestSupport.h"
#include "calendarlib/CWDateCategory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "screens/event/AddEventViewController.h"
#include "screens/event/EventViewController.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

using namespace calendartest;
using morvaines::CalendarEvent;
using morvaines::MorvainesDate;

namespace {

// The occurrences as "name YYYYMMDD" lines, in order.
std::vector<std::string> occurrences(const std::vector<CalendarEvent>& events) {
    std::vector<std::string> lines;
    for (const CalendarEvent& e : events) {
        auto contact = e.event()->contact();
        std::string name = contact ? contact->displayName() : e.event()->displayName();
        lines.push_back(name + " " + std::to_string(e.date().integerValue()));
    }
    return lines;
}

// The marked cells of a grid as "index:count".
std::vector<std::string> markedCells(const std::vector<int>& marks) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] != 0) {
            cells.push_back(std::to_string(i) + ":" + std::to_string(marks[i]));
        }
    }
    return cells;
}

} // namespace

class CalendarScreenTest : public CalendarFixture {
protected:
    // A few people and own events around today (Sunday 15 March 2026).
    void addUsualEvents() {
        addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900320);
        addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19850320);
        addPersonDate(morvaines::EventTypeAnniversary, "Petr", "Dvorak", 16040325);
        addOwnEvent("Team lunch", 20200402, true);
        addOwnEvent("Trip", 20280510, false);
        save();
    }
    // A finger on a day of the shown month's grid.
    void tapDay(int day) {
        auto tile = screen_->monthView()->currentTile();
        const int index = tile->leadingCells() + day - 1;
        const gfx::Rect frame = testsupport::TestDriver::screenFrame(*tile);
        driver_.tapAt({frame.x() + (index % 7) * 46.0 + 23, frame.y() + (index / 7) * 44.0 + 22});
    }
    // The day list's rows as "title | detail | second detail".
    std::vector<std::string> rows() {
        driver_.layout();
        std::vector<std::string> lines;
        for (const auto& cell : screen_->tableView()->visibleCells()) {
            auto row = std::dynamic_pointer_cast<morvaines::GroupedTableViewCell>(cell);
            lines.push_back(row->textLabel()->text() + " | " + row->detailTextLabel()->text() + " | " +
                            row->detailTextLabel2()->text());
        }
        return lines;
    }
    static void post(const char* name) { fnd::NotificationCenter::defaultCenter().post(name); }
};

TEST_F(CalendarScreenTest, OccurrencesOfThreeYearsAndOneTimeEventsOnce) {
    addUsualEvents();
    auto hidden = addPersonDate(morvaines::EventTypeBirthday, "Olga", "Hidden", 19700101);
    hidden->view()->setHidden(true);
    save();
    auto screen = show();
    EXPECT_EQ(occurrences(screen->events()),
              (std::vector<std::string>{
                  // One day: by last name, as the device's Contacts sort by default.
                  "Eva Kral 20250320",
                  "Eva Kral 20260320",
                  "Eva Kral 20270320",
                  "Anna Novak 20250320",
                  "Anna Novak 20260320",
                  "Anna Novak 20270320",
                  "Petr Dvorak 20250325",
                  "Petr Dvorak 20260325",
                  "Petr Dvorak 20270325",
                  "Team lunch 20250402",
                  "Team lunch 20260402",
                  "Team lunch 20270402",
                  // Two years ahead, outside the three years, but on its own date.
                  "Trip 20280510",
              }));
    EXPECT_EQ(screen->eventsOnDay(MorvainesDate(2026, 3, 20)).size(), 2u);
    EXPECT_TRUE(screen->eventsOnDay(MorvainesDate(2028, 3, 20)).empty());
}

TEST_F(CalendarScreenTest, MarksEveryGridDayIncludingTheNeighbouringMonths) {
    addUsualEvents();
    addOwnEvent("Recital", 20260330, false); // in April's leading week too
    save();
    auto screen = show();
    auto month = screen->monthView();
    ASSERT_TRUE(month);
    EXPECT_TRUE(month->sunday());
    // March 2026 from Sunday 1 March to Saturday 4 April: 35 cells.
    EXPECT_EQ(screen->dataArray().size(), 35u);
    EXPECT_EQ(markedCells(screen->dataArray()), (std::vector<std::string>{"19:2", "24:1", "29:1", "32:1"}));
    ASSERT_EQ(month->currentTile()->marks().size(), 35u);
    EXPECT_EQ(month->currentTile()->marks()[19].asInteger(), 2);
    EXPECT_EQ(month->dateSelected(), cw::dateFromDateInformation({15, 3, 2026, 0, 0, 0, 0})) << "today";

    // April: 29-31 March lead in, 2 May ends the last week.
    ASSERT_TRUE(driver_.tap(month->rightArrow()));
    EXPECT_EQ(markedCells(screen->dataArray()), (std::vector<std::string>{"1:1", "4:1"}));
    advance(0.6);

    // Two years ahead only the one-time trip is marked.
    month->selectDate(cw::dateFromDateInformation({20, 3, 2028, 0, 0, 0, 0}));
    EXPECT_TRUE(markedCells(screen->dataArray()).empty());
    month->selectDate(cw::dateFromDateInformation({10, 5, 2028, 0, 0, 0, 0}));
    EXPECT_EQ(markedCells(screen->dataArray()), (std::vector<std::string>{"10:1"}));
}

TEST_F(CalendarScreenTest, DayListRowsAndTextsInEnglishAndCzech) {
    struct Case {
        const char* locale;
        const char* language;
        std::vector<std::string> march20;
        std::vector<std::string> march25;
    };
    const std::vector<Case> cases = {
        {"en_US",
         "en",
         {"Eva Kral | 41st Birthday |  ", "Anna Novak | 36th Birthday |  "},
         {"Petr Dvorak | Anniversary |  "}},
        {"cs_CZ",
         "cs",
         {"Eva Kral | 41. narozeniny |  ", "Anna Novak | 36. narozeniny |  "},
         {"Petr Dvorak | Výročí |  "}},
    };
    addUsualEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        fnd::Environment env = testsupport::fixedEnvironment();
        env.locale = c.locale;
        env.languages = {c.language};
        setEnvironment(env);
        show();
        // Today (15 March) has nothing; a tap on a day lists its occurrences.
        EXPECT_TRUE(rows().empty());
        tapDay(20);
        EXPECT_EQ(rows(), c.march20);
        tapDay(25);
        EXPECT_EQ(rows(), c.march25);
        // An own event shows only its name.
        tapDay(31);
        EXPECT_TRUE(rows().empty());
        ASSERT_TRUE(driver_.tap(screen_->monthView()->rightArrow()));
        advance(0.6);
        tapDay(2);
        EXPECT_EQ(rows(), (std::vector<std::string>{"Team lunch |  | "}));
    }
    // Rows are 48 high with the blank picture of 35 points (no picture stored).
    auto cell =
        std::dynamic_pointer_cast<morvaines::GroupedTableViewCell>(screen_->tableView()->visibleCells()[0]);
    EXPECT_EQ(cell->frame().height(), 48);
    ASSERT_TRUE(cell->imageView()->image());
    EXPECT_EQ(cell->imageView()->image()->name(), "BlankImage_Contact_035.png");
    EXPECT_TRUE(cell->accessoryView()) << "the disclosure picture";
}

TEST_F(CalendarScreenTest, WeeksStartOnMondayUnlessTheCalendarStartsThemOnSunday) {
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = "cs_CZ";
    setEnvironment(env);
    addUsualEvents();
    auto screen = show();
    EXPECT_FALSE(screen->sundayFirst());
    EXPECT_FALSE(screen->monthView()->sunday());
    // From Monday 23 February: six days of February lead in, so 20 March is cell 25.
    EXPECT_EQ(screen->dataArray().size(), 42u);
    EXPECT_EQ(markedCells(screen->dataArray()), (std::vector<std::string>{"25:2", "30:1", "38:1"}));
}

TEST_F(CalendarScreenTest, RebuildsOnStoreChangesButNotDuringABigChange) {
    addUsualEvents();
    auto screen = show();
    const std::size_t before = screen->events().size();

    addOwnEvent("Concert", 20260318, false);
    save();
    EXPECT_TRUE(screen->rebuildPending()) << "the change and the save make one rebuild on the next turn";
    runUntilIdle();
    EXPECT_FALSE(screen->rebuildPending());
    EXPECT_EQ(screen->events().size(), before + 1);
    EXPECT_EQ(markedCells(screen->dataArray()), (std::vector<std::string>{"17:1", "19:2", "24:1", "32:1"}));

    // A restore: nothing is rebuilt until it ends, then once, with a fade.
    post("MorvainesBigChangeWillBeginNotification");
    EXPECT_TRUE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    addOwnEvent("Dentist", 20260319, false);
    save();
    runUntilIdle();
    EXPECT_EQ(screen->events().size(), before + 1);
    post("MorvainesBigChangeDidEndNotification");
    EXPECT_FALSE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());
    EXPECT_EQ(screen->events().size(), before + 1) << "the rebuild waits for the main queue";
    runUntilIdle();
    EXPECT_EQ(screen->events().size(), before + 2);
    const ui::Transition* fade = screen->view()->layer()->animationForKey("fade");
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->duration, 0.35);

    // "MOCReset" rebuilds too.
    context().deleteObject(screen->eventsOnDay(MorvainesDate(2026, 3, 19)).front().event());
    ASSERT_TRUE(context().save().ok());
    runUntilIdle();
    fnd::NotificationCenter::defaultCenter().post("MOCReset");
    runUntilIdle();
    EXPECT_TRUE(screen->eventsOnDay(MorvainesDate(2026, 3, 19)).empty());
}

TEST_F(CalendarScreenTest, SelectedRowStaysOnlyWhileTheDayStillHasIt) {
    addUsualEvents();
    auto screen = show();
    tapDay(20);
    auto table = screen->tableView();
    table->selectRowAtIndexPath(ui::IndexPath(0, 1), false, ui::TableViewScrollPosition::None);

    // A change elsewhere: the day and its second row stay selected.
    addOwnEvent("Concert", 20260318, false);
    save();
    runUntilIdle();
    EXPECT_EQ(screen->monthView()->dateSelected(), cw::dateFromDateInformation({20, 3, 2026, 0, 0, 0, 0}));
    EXPECT_EQ(table->indexPathForSelectedRow(), ui::IndexPath(0, 1));

    // Eva's birthday goes: one row is left and the selection goes with the second.
    context().deleteObject(screen->eventsOnDay(MorvainesDate(2026, 3, 20)).front().event());
    save();
    runUntilIdle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Anna Novak | 36th Birthday |  "}));
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(CalendarScreenTest, ARowOpensTheEventScreenAndItsDoneComesBack) {
    addUsualEvents();
    auto screen = show();
    tapDay(25);
    ASSERT_TRUE(driver_.tapRow(screen->tableView(), ui::IndexPath(0, 0)));
    auto eventScreen = std::dynamic_pointer_cast<morvaines::EventViewController>(
        navigation_->topViewController());
    ASSERT_TRUE(eventScreen);
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Petr Dvorak");
    advance(1);
    // Its back button is titled with the calendar's title.
    ASSERT_TRUE(driver_.tapTitle(screen->title()));
    advance(1);
    EXPECT_EQ(navigation_->topViewController(), screen);
}

TEST_F(CalendarScreenTest, TheDayListFollowsTheGridWhenTheMonthChanges) {
    addUsualEvents();
    auto screen = show();
    auto table = screen->tableView();
    const double viewHeight = screen->view()->bounds().height();
    EXPECT_EQ(table->frame(), gfx::Rect(0, 265, 320, viewHeight - 265));
    EXPECT_EQ(screen->view()->subviews().front(), table);

    // May 2026 has six rows: the list starts 44 lower, moved with the grid's slide.
    screen->monthView()->selectDate(cw::dateFromDateInformation({20, 4, 2026, 0, 0, 0, 0}));
    EXPECT_EQ(table->frame().y(), 265);
    ui::AnimationsTestApi::clearLog();
    ASSERT_TRUE(driver_.tap(screen->monthView()->rightArrow()));
    EXPECT_EQ(table->frame(), gfx::Rect(0, 309, 320, viewHeight - 309));
    bool moved = false;
    for (const auto& record : ui::AnimationsTestApi::log()) {
        moved = moved || (record.name.empty() && record.delay == 0.1 && record.duration == 0.4);
    }
    EXPECT_TRUE(moved);
    // A new month has no selected day: no rows until one is tapped.
    EXPECT_TRUE(rows().empty());
    advance(0.6);
    ASSERT_TRUE(driver_.tap(screen->monthView()->leftArrow()));
    advance(0.6);
    tapDay(2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Team lunch |  | "}));
}

// Coming back to today's month by the arrows selects today and lists its
// events, as the first show does; a grey day tapped into it stays the one chosen.
TEST_F(CalendarScreenTest, PagingBackToTodaysMonthSelectsTodayAgain) {
    addPersonDate(morvaines::EventTypeBirthday, "Tobiah", "Brannick", 19900315);
    addUsualEvents();
    auto screen = show();
    auto month = screen->monthView();
    const std::vector<std::string> today{"Tobiah Brannick | 36th Birthday |  "};
    EXPECT_EQ(rows(), today);
    for (const auto& [away, back] : {std::pair{month->rightArrow(), month->leftArrow()},
                                     std::pair{month->leftArrow(), month->rightArrow()}}) {
        ASSERT_TRUE(driver_.tap(away));
        advance(0.6);
        EXPECT_FALSE(month->dateSelected());
        EXPECT_TRUE(rows().empty());
        tapDay(20);
        ASSERT_TRUE(driver_.tap(back));
        advance(0.6);
        ASSERT_TRUE(month->dateSelected());
        EXPECT_TRUE(cw::isSameDay(*month->dateSelected(), fnd::now()));
        EXPECT_EQ(rows(), today);
    }
    // April's first row starts with the grey 29 to 31 March: a tap on the
    // 31st goes back to March with the 31st chosen.
    ASSERT_TRUE(driver_.tap(month->rightArrow()));
    advance(0.6);
    const gfx::Rect grid = testsupport::TestDriver::screenFrame(*month->currentTile());
    driver_.tapAt({grid.x() + 2 * 46.0 + 23, grid.y() + 22});
    advance(0.6);
    ASSERT_TRUE(month->dateSelected());
    EXPECT_TRUE(
        cw::isSameDay(*month->dateSelected(), cw::dateFromDateInformation({31, 3, 2026, 0, 0, 0, 0})));
}

TEST_F(CalendarScreenTest, TheAddButtonOpensTheAddScreenAndItsCancelCloses) {
    auto screen = show();
    auto add = driver_.findByAccessibilityLabel("Add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(driver_.tap(add));
    advance(1);
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(navigation_->presentedViewController());
    ASSERT_TRUE(presented);
    auto addScreen =
        std::dynamic_pointer_cast<morvaines::AddEventViewController>(presented->topViewController());
    ASSERT_TRUE(addScreen);
    EXPECT_EQ(addScreen->filter(), 0);
    addScreen->cancelPressed();
    advance(1);
    EXPECT_EQ(navigation_->presentedViewController(), nullptr);
}
