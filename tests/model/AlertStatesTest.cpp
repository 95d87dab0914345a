/*
 * Exercises AlertStates, the passes that keep each event's view row (sort date, section, alert
 * state, hidden and transitioning flags) in step with today and the alert settings. The fixture
 * stores events and holidays, pins today through the environment clock, and runUpdate runs the
 * passes in the order a database update uses, either over rows loaded once or fetching per pass.
 * Tests check single steps (next occurrence, alert-state windows, button-tap transitions, dates
 * per year) and whole updates across day changes. They also cover stop requests in mid-pass, and
 * check that the loaded-once and fetched paths give identical rows and the same change order.
 */
#include "model/AlertStates.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <any>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace morvaines;

namespace {

// Today is 2026-03-15 (Europe/Prague); the windows open 14, 7 and 0 days
// before the occurrence.
class AlertStatesTest : public modeltest::StoreFixture {
protected:
    // Re-reads the clock after the base fixture is set up, so each test starts from the fixture's
    // fixed day rather than whatever a previous setToday left in MorvainesDate's trimmed now.
    void SetUp() override {
        StoreFixture::SetUp();
        MorvainesDate::updateNowTrimmed();
    }
    // Refreshed again after the base teardown, so code running after this test sees the clock the
    // base fixture leaves rather than a day pinned by setToday.
    void TearDown() override {
        StoreFixture::TearDown();
        MorvainesDate::updateNowTrimmed();
    }

    // An event whose three alert switches are set explicitly; a sort date
    // of 0 means none yet.
    std::shared_ptr<Event> event(int type, int date, int sortDate, int state,
                                 std::array<int, 3> alerts = {1, 1, 1}) {
        // makeEvent is handed the 0 like any other date; the next step clears it, so the passes
        // see a row with no sort date instead of a date of 0.
        auto e = makeEvent(type, date, sortDate, "Own");
        if (sortDate == 0)
            e->view()->setSortDate(std::nullopt);
        // The state goes on the view row and the three switches go on the event: 1 on, 0 off, and
        // -1 to follow the defaults for the contact's kind, as the reset and contact-kind tests
        // below rely on.
        e->view()->setAlertState(state);
        e->setAlert1Setting(alerts[0]);
        e->setAlert2Setting(alerts[1]);
        e->setAlert3Setting(alerts[2]);
        return e;
    }

    std::shared_ptr<Holiday> holiday(const std::string& key, int dateType, int dateRegular,
                                     std::optional<std::string> list = std::nullopt) {
        // For a fixed holiday, dateRegular is month and day as MMDD (101 is 1 January, 320 is 20
        // March). A list holiday leaves it 0 and carries ISO dates in the list. An event reaches a
        // holiday only through its key, so a key with no holiday stored is the undefined case.
        auto h = context_->insertNewObject<Holiday>(kHolidayEntity).value();
        h->setKey(key);
        h->setDateType(dateType);
        h->setDateRegular(dateRegular);
        h->setDateList(std::move(list));
        return h;
    }

    // Saves the fixture's context and fails the test if the save reports failure; several tests
    // call it last to check that the rows the passes leave can be stored.
    void save() { ASSERT_TRUE(testsupport::succeeded(context_->save())); }

    // The passes of a database update, in its order, over the rows read
    // once (as the update pipeline runs them) or fetched pass by pass.
    void runUpdate(data::ManagedObjectContext& context, bool readOnce) {
        AlertStates states(context, settings_);
        // In loaded-once mode every row is read up front and each pass walks that set; otherwise
        // each pass makes its own fetch. The equivalence test runs both ways and compares them.
        if (readOnce) {
            ASSERT_TRUE(states.loadAllRows());
        }
        // The order matters. Transitioning flags are cleared first, so settled rows take part in
        // every later pass. Passed occurrences move on before sort dates are filled in, and alert
        // states are computed from those dates. Sections come last because they depend on both the
        // state (due rows get -1) and the sort date (other rows get the first of its month).
        states.clearTransitioningStateForAllEvents();
        states.updatePassedCompletedAlertsAndSortDates();
        states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
        states.updateAlertStates();
        states.updateSortGroupForAlertStates();
    }
    // The default form uses the fixture's own context in loaded-once mode, which is how the update
    // pipeline runs.
    void runUpdate() { runUpdate(*context_, true); }

    void setToday(int year, int month, int day) {
        fnd::Environment env = testsupport::fixedEnvironment();
        // Pinned to noon of the given day; updateNowTrimmed must follow setEnvironment so that the
        // passes' notion of today moves with the new clock.
        const fnd::Date at = MorvainesDate(year, month, day, 12).date();
        env.clock = [at] { return at; };
        fnd::setEnvironment(env);
        MorvainesDate::updateNowTrimmed();
    }

    // Default-constructed, giving the 14/7/0 day windows named above; tests that want other
    // windows build their own AlertSettings.
    AlertSettings settings_;
};

// Expected row values: dates as YYYYMMDD, and a section of -1 for the due group or else the first
// of the sort date's month (20260329 goes to 20260301); nullopt where a row has none.
struct RowExpectation {
    std::optional<int> sortDate;
    std::optional<int> section;
    int alertState;
    bool hidden = false;
};

// A row with no hidden value counts as not hidden, so an expectation needs to set hidden only
// where the row is actually hidden.
void expectRow(EventView& row, const RowExpectation& want, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(row.sortDate(), want.sortDate);
    EXPECT_EQ(row.section(), want.section);
    EXPECT_EQ(row.alertState(), want.alertState);
    EXPECT_EQ(row.hidden().value_or(false), want.hidden);
}

// Every kind of row at the edges, brought up to date by one database update.
TEST_F(AlertStatesTest, UpdateSetsSortDateSectionAndStateForEachKind) {
    holiday("newYear", HolidayDateTypeFixed, 101);         // next: 1 January 2027
    holiday("midMarch", HolidayDateTypeFixed, 320);        // in five days
    holiday("gone", HolidayDateTypeList, 0, "2025-12-24"); // no further date
    // Saved first, so the events can refer to these holidays by key.
    save();

    // holidayKey is used only for holiday-type cases; the others leave it empty.
    struct Case {
        std::string name;
        int type;
        int date;
        int sortDate;
        int state;
        std::array<int, 3> alerts;
        RowExpectation want;
        std::string holidayKey = {};
    };
    // With today 15 March 2026 and windows 14/7/0: 29 March is 14 days away, so it is due with
    // early on but idle with early off, because the 7-day window is not reached. 30 March is 15
    // days away and idle. 20 March with only day-of on is idle. A year of 1604 is the no-year
    // case: 29 February then falls on 28 February 2027, since 2026 has no leap day and its
    // February has passed. A passed, cleared occurrence moves on to 2027 and turns idle.
    const std::vector<Case> cases = {
        {"due today",
         EventTypeBirthday,
         19900315,
         0,
         AlertStateUninitialized,
         {1, 1, 1},
         {20260315, -1, AlertStateDue}},
        {"early window",
         EventTypeBirthday,
         19900329,
         0,
         AlertStateIdle,
         {1, 1, 1},
         {20260329, -1, AlertStateDue}},
        {"early edge, early off",
         EventTypeAnniversary,
         19900329,
         0,
         AlertStateIdle,
         {0, 1, 1},
         {20260329, 20260301, AlertStateIdle}},
        {"one day before the early window",
         EventTypeBirthday,
         19900330,
         0,
         AlertStateIdle,
         {1, 1, 1},
         {20260330, 20260301, AlertStateIdle}},
        {"upcoming window",
         EventTypeContactDate,
         20000322,
         0,
         AlertStateIdle,
         {0, 1, 0},
         {20260322, -1, AlertStateDue}},
        {"upcoming passed over, day-of only",
         EventTypeBirthday,
         19900320,
         0,
         AlertStateIdle,
         {0, 0, 1},
         {20260320, 20260301, AlertStateIdle}},
        {"passed yesterday, idle, alerts off",
         EventTypeBirthday,
         19900314,
         20260314,
         AlertStateIdle,
         {0, 0, 0},
         {20270314, 20270301, AlertStateIdle}},
        // A missed occurrence (the alert state is computed before the sort
        // date moves on) shows as due.
        {"passed yesterday, idle, missed",
         EventTypeBirthday,
         19900314,
         20260314,
         AlertStateIdle,
         {0, 1, 1},
         {20260314, -1, AlertStateDue}},
        {"passed yesterday, due",
         EventTypeBirthday,
         19900314,
         20260314,
         AlertStateDue,
         {1, 1, 1},
         {20260314, -1, AlertStateDue}},
        {"passed and cleared",
         EventTypeBirthday,
         19900301,
         20260301,
         AlertStateCleared,
         {1, 1, 1},
         {20270301, 20270301, AlertStateIdle}},
        {"29 February without year",
         EventTypeBirthday,
         16040229,
         0,
         AlertStateUninitialized,
         {0, 0, 1},
         {20270228, 20270201, AlertStateIdle}},
        {"no year",
         EventTypeBirthday,
         16040325,
         0,
         AlertStateUninitialized,
         {1, 0, 0},
         {20260325, -1, AlertStateDue}},
        {"all alerts off, cleared",
         EventTypeBirthday,
         19900315,
         20260315,
         AlertStateCleared,
         {0, 0, 0},
         {20260315, 20260301, AlertStateIdle}},
        {"holiday next year",
         EventTypeHoliday,
         0,
         0,
         AlertStateUninitialized,
         {1, 1, 1},
         {20270101, 20270101, AlertStateIdle},
         "newYear"},
        {"holiday in the upcoming window",
         EventTypeHoliday,
         0,
         0,
         AlertStateIdle,
         {0, 1, 0},
         {20260320, -1, AlertStateDue},
         "midMarch"},
        {"holiday without further date",
         EventTypeHoliday,
         0,
         20251224,
         AlertStateIdle,
         {1, 1, 1},
         {20251224, 20251201, AlertStateCleared, true},
         "gone"},
        {"holiday without definition",
         EventTypeHoliday,
         0,
         20260101,
         AlertStateIdle,
         {1, 1, 1},
         {20260101, 20260101, AlertStateCleared, true},
         "unknownKey"},
        {"own one-off in the past",
         EventTypeCustom,
         0,
         20260301,
         AlertStateIdle,
         {1, 1, 1},
         {20260301, 20260301, AlertStateCleared, true}},
        {"own one-off ahead",
         EventTypeCustom,
         0,
         20260318,
         AlertStateUninitialized,
         {0, 1, 1},
         {20260318, -1, AlertStateDue}},
    };
    std::vector<std::shared_ptr<Event>> events;
    for (const Case& c : cases) {
        auto e = event(c.type, c.date, c.sortDate, c.state, c.alerts);
        // Only holiday events get a key. A holiday with no further date, one whose key has no
        // definition, and a passed one-off all keep their old sort date and turn cleared and
        // hidden instead of moving on.
        if (c.type == EventTypeHoliday)
            e->setHolidayKey(c.holidayKey);
        events.push_back(e);
    }
    // An own event on 29 February every year.
    auto leapDay = event(EventTypeCustom, 0, 20240229, AlertStateIdle, {0, 0, 1});
    // These repeat fields make the own event recur on 29 February each year. Because 2026 has no
    // leap day and its February has passed, it lands on 28 February 2027, as expected below.
    leapDay->setRepeat(1);
    leapDay->setRepeatMonth(2);
    leapDay->setRepeatOrdinal(29);
    leapDay->setRepeatDay(0);
    save();

    // A single update over everything; each row must be right after that one run.
    runUpdate();
    // cases and events share indices, because the events were pushed in case order.
    for (std::size_t i = 0; i < cases.size(); ++i)
        expectRow(*events[i]->view(), cases[i].want, cases[i].name);
    expectRow(*leapDay->view(), {20270228, 20270201, AlertStateIdle}, "own event on 29 February");
    // The updated rows must also save.
    save();
}

// The next-occurrence rule on its own, for states the update passes do not
// move: due and cleared rows keep a passed date for 31 days.
TEST_F(AlertStatesTest, SortDateKeepsAPassedOccurrenceFor31DaysUnlessIdle) {
    struct Case {
        int date;
        int state;
        int want;
    };
    // Counted back from 15 March 2026: 12 February is 31 days ago, so a due row keeps it; 11
    // February is 32 days ago and moves to 2027. A row snoozed until day-of does not keep a passed
    // date, while a cleared one does (1 March, 14 days ago). Uninitialised and idle rows move on
    // the day after the occurrence.
    const std::vector<Case> cases = {
        {19900212, AlertStateDue, 20260212}, // 31 days ago
        {19900211, AlertStateDue, 20270211}, // 32 days ago
        {19900211, AlertStateSnoozedUntilDayOf, 20270211},
        {19900301, AlertStateCleared, 20260301},
        {19900314, AlertStateUninitialized, 20270314},
        {19900314, AlertStateIdle, 20270314},
        {19900315, AlertStateIdle, 20260315}, // today is not passed
    };
    // One AlertStates serves every case, because updateSortDateForEvent works on the given event
    // alone, not through a pass over the store.
    AlertStates states(*context_, settings_);
    for (const Case& c : cases) {
        auto e = event(EventTypeBirthday, c.date, 0, c.state);
        states.updateSortDateForEvent(*e);
        EXPECT_EQ(e->view()->sortDate(), c.want) << c.date << " state " << c.state;
    }

    // 29 February in a leap year stays 29 February.
    AlertStates leap(*context_, settings_, MorvainesDate(2028, 1, 10));
    auto e = event(EventTypeBirthday, 16040229, 0, AlertStateIdle);
    leap.updateSortDateForEvent(*e);
    EXPECT_EQ(e->view()->sortDate(), 20280229);
}

// The alert-state computation: n days until the sort date, windows 14/7/0.
TEST_F(AlertStatesTest, AlertStateComputation) {
    struct Case {
        const char* name;
        int state;
        std::array<int, 3> alerts;
        int n;
        int want;
    };
    // In each case n is the number of days from today to the sort date. "due by upcoming only" has
    // early off, so at 8 days it is outside the 7-day window and falls to idle. A row snoozed
    // until day-of goes idle at 8 days, outside the upcoming window, but with early on and
    // upcoming off it still waits at 10. Uninitialised rows are left to the sort-date pass, and a
    // due row stays due after its date passes.
    const std::vector<Case> cases = {
        {"all off clears cleared", AlertStateCleared, {0, 0, 0}, 0, AlertStateIdle},
        {"all off clears due", AlertStateDue, {0, 0, 0}, 0, AlertStateIdle},
        {"all off clears snoozed", AlertStateSnoozedUntilUpcoming, {0, 0, 0}, 3, AlertStateIdle},
        {"all off clears snoozed day-of", AlertStateSnoozedUntilDayOf, {0, 0, 0}, 3, AlertStateIdle},
        {"early edge", AlertStateIdle, {1, 0, 0}, 14, AlertStateDue},
        {"before early edge", AlertStateIdle, {1, 0, 0}, 15, AlertStateIdle},
        {"snoozed until upcoming reaches upcoming",
         AlertStateSnoozedUntilUpcoming,
         {1, 1, 1},
         7,
         AlertStateDue},
        {"snoozed until upcoming waits",
         AlertStateSnoozedUntilUpcoming,
         {1, 1, 1},
         10,
         AlertStateSnoozedUntilUpcoming},
        {"snoozed until day-of waits with early on, upcoming off",
         AlertStateSnoozedUntilDayOf,
         {1, 0, 1},
         10,
         AlertStateSnoozedUntilDayOf},
        {"snoozed until day-of reaches day-of", AlertStateSnoozedUntilDayOf, {1, 1, 1}, 0, AlertStateDue},
        {"snoozed until day-of out of the upcoming window",
         AlertStateSnoozedUntilDayOf,
         {1, 1, 1},
         8,
         AlertStateIdle},
        {"due falls back when the window closes", AlertStateDue, {1, 1, 1}, 20, AlertStateIdle},
        {"due by upcoming only", AlertStateDue, {0, 1, 1}, 8, AlertStateIdle},
        {"cleared stays cleared", AlertStateCleared, {1, 1, 1}, 0, AlertStateCleared},
        {"uninitialised is not touched", AlertStateUninitialized, {1, 1, 1}, 0, AlertStateUninitialized},
        {"passed and due stays due", AlertStateDue, {1, 1, 1}, -5, AlertStateDue},
    };
    AlertStates states(*context_, settings_);
    for (const Case& c : cases) {
        // Today plus n days as YYYYMMDD; for example, n = 20 gives 20260404.
        const int sortDate = MorvainesDate(2026, 3, 15).dateWithDaysAfter(c.n).integerValue();
        auto e = event(EventTypeBirthday, 19900101, sortDate, c.state, c.alerts);
        states.updateAlertStateForEvent(*e);
        EXPECT_EQ(e->view()->alertState(), c.want) << c.name;
        const int section = e->view()->section().value_or(0);
        // updateAlertStateForEvent also sets the section: -1 when the row is due, otherwise the
        // first of the sort date's month. For n = 20 that is 20260404 / 100 * 100 + 1 = 20260401.
        EXPECT_EQ(section, c.want == AlertStateDue ? -1 : sortDate / 100 * 100 + 1) << c.name;
    }

    // Wider windows from the settings.
    AlertSettings wide;
    // An early window of 40 days: the event 35 days out is due under these settings and idle again
    // under the default 14, so the configuration update recomputes states from whichever settings
    // it is given.
    wide.days = {40, 7, 0};
    auto far = event(EventTypeBirthday, 19900101,
                     MorvainesDate(2026, 3, 15).dateWithDaysAfter(35).integerValue(), AlertStateIdle);
    save();
    ASSERT_TRUE(testsupport::succeeded(updateAlertStatesAfterAlertConfigurationChanges(*context_, wide)));
    EXPECT_EQ(far->view()->alertState(), AlertStateDue);
    ASSERT_TRUE(
        testsupport::succeeded(updateAlertStatesAfterAlertConfigurationChanges(*context_, settings_)));
    EXPECT_EQ(far->view()->alertState(), AlertStateIdle);
}

TEST_F(AlertStatesTest, AlertButtonTransitions) {
    struct Case {
        DisplayAlertState display;
        bool a2, a3;
        int want;
    };
    const int current = AlertStateDue;
    // By display state: done and snoozed go back to due, and day-of clears. Upcoming snoozes until
    // day-of when the day-of alert (a3) is on, else clears. Early snoozes until upcoming when
    // either later alert is on, else clears. Off and none return the current state unchanged.
    const std::vector<Case> cases = {
        {DisplayAlertStateDone, true, true, AlertStateDue},
        {DisplayAlertStateSnoozed, false, false, AlertStateDue},
        {DisplayAlertStateDayOf, true, true, AlertStateCleared},
        {DisplayAlertStateUpcoming, true, true, AlertStateSnoozedUntilDayOf},
        {DisplayAlertStateUpcoming, true, false, AlertStateCleared},
        {DisplayAlertStateEarly, true, false, AlertStateSnoozedUntilUpcoming},
        {DisplayAlertStateEarly, false, true, AlertStateSnoozedUntilUpcoming},
        {DisplayAlertStateEarly, false, false, AlertStateCleared},
        {DisplayAlertStateOff, true, true, current},
        {DisplayAlertStateNone, true, true, current},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextAlertStateForButtonTap(c.display, c.a2, c.a3, current), c.want)
            << "display " << c.display << " a2 " << c.a2 << " a3 " << c.a3;
}

// Taps on the alert button as the list makes them, settled by the transition
// update, then a day change.
TEST_F(AlertStatesTest, ButtonTapsSettleAndDayChangeMovesRows) {
    // All four start uninitialised. After one update the first three are due: today, 10 days ahead
    // with early on, and 5 days ahead with only upcoming and day-of on. The 16 April event, 32
    // days out, is idle in April's section.
    auto dayOf = event(EventTypeBirthday, 19900315, 0, AlertStateUninitialized);
    auto early = event(EventTypeBirthday, 19900325, 0, AlertStateUninitialized);
    auto upcoming = event(EventTypeBirthday, 19900320, 0, AlertStateUninitialized, {0, 1, 1});
    auto idle = event(EventTypeBirthday, 19900416, 0, AlertStateUninitialized);
    save();
    runUpdate();
    for (auto* e : {&dayOf, &early, &upcoming})
        ASSERT_EQ((*e)->view()->alertState(), AlertStateDue);
    ASSERT_EQ(idle->view()->section(), 20260401);

    // Mirrors a tap in the list: the row is marked as transitioning first, then given the state
    // that nextAlertStateForButtonTap picks from its display state, the event's second and third
    // switches, and the current state (0 when it has none).
    auto tap = [&](Event& e) {
        auto row = e.view();
        row->setTransitioning(true);
        row->setAlertState(nextAlertStateForButtonTap(e.displayAlertState(), e.alert2(), e.alert3(),
                                                      row->alertState().value_or(0)));
    };
    ASSERT_EQ(dayOf->displayAlertState(), DisplayAlertStateDayOf);
    ASSERT_EQ(early->displayAlertState(), DisplayAlertStateEarly);
    ASSERT_EQ(upcoming->displayAlertState(), DisplayAlertStateUpcoming);
    tap(*dayOf);
    tap(*early);
    tap(*upcoming);
    EXPECT_EQ(dayOf->view()->alertState(), AlertStateCleared);
    EXPECT_EQ(early->view()->alertState(), AlertStateSnoozedUntilUpcoming);
    EXPECT_EQ(upcoming->view()->alertState(), AlertStateSnoozedUntilDayOf);

    // While the animation runs the rows keep their section.
    AlertStates(*context_, settings_).updateSectionForEvent(*dayOf);
    EXPECT_EQ(dayOf->view()->section(), -1);

    // Settles every transitioning row; having no pending changes afterwards shows the function
    // saved its work.
    ASSERT_TRUE(testsupport::succeeded(updateAlertStatesAfterTranstionStateChanges(*context_, settings_)));
    EXPECT_FALSE(context_->hasChanges());
    for (auto* e : {&dayOf, &early, &upcoming})
        EXPECT_FALSE((*e)->view()->transitioning().value_or(true));
    // Once settled, the cleared and snoozed rows leave the due group for March's section.
    expectRow(*dayOf->view(), {20260315, 20260301, AlertStateCleared}, "day of, cleared");
    expectRow(*early->view(), {20260325, 20260301, AlertStateSnoozedUntilUpcoming}, "early, snoozed");
    expectRow(*upcoming->view(), {20260320, 20260301, AlertStateSnoozedUntilDayOf}, "upcoming, snoozed");

    // The cleared row shows done; a tap makes it due again.
    ASSERT_EQ(dayOf->displayAlertState(), DisplayAlertStateDone);
    tap(*dayOf);
    ASSERT_TRUE(testsupport::succeeded(updateAlertStatesAfterTranstionStateChanges(*context_, settings_)));
    expectRow(*dayOf->view(), {20260315, -1, AlertStateDue}, "day of, due again");
    tap(*dayOf);
    // clearTransitioningStateForAllObjects settles the second tap the same way the transition
    // update settled the first.
    ASSERT_TRUE(testsupport::succeeded(clearTransitioningStateForAllObjects(*context_, settings_)));
    expectRow(*dayOf->view(), {20260315, 20260301, AlertStateCleared}, "day of, cleared again");

    // Five days on: the cleared occurrence has passed and moves to next
    // year; the snoozed rows reach their windows; the idle row's early
    // window is not open yet.
    setToday(2026, 3, 20);
    runUpdate();
    expectRow(*dayOf->view(), {20270315, 20270301, AlertStateIdle}, "day of, next year");
    expectRow(*early->view(), {20260325, -1, AlertStateDue}, "early, upcoming window");
    expectRow(*upcoming->view(), {20260320, -1, AlertStateDue}, "upcoming, day of");
    expectRow(*idle->view(), {20260416, 20260401, AlertStateIdle}, "idle");
    // 2 April is 14 days before 16 April, so the idle row's early window opens.
    setToday(2026, 4, 2);
    runUpdate();
    expectRow(*idle->view(), {20260416, -1, AlertStateDue}, "idle, early window");
    save();
}

// Updates on days far apart: a dated event's row left due or cleared at one
// run moves on at the next to the occurrence it missed last when that
// passed 31 days ago or fewer, due, not past it; else to the next one.
TEST_F(AlertStatesTest, ARowMovesOnToTheOccurrenceItMissedLast) {
    struct Case {
        const char* name;
        int date;
        bool clearedAfterFirstRun;
        std::vector<int> runs;
        RowExpectation want;
    };
    // Traces: the first case runs on 10 February 2027 (due, 2 days ahead), then on 5 March 2027
    // (21 days passed, so the date is kept), then on 29 February 2028. By then the occurrence it
    // missed last, 12 February 2028, is 17 days back, so the row lands there, due. In the last
    // case the second run, 15 March 2028, is 32 days after 12 February 2028 in a leap February, so
    // the row goes to 2029, idle. Across the new year, 20 December 2026 is 16 days before 5
    // January 2027.
    const std::vector<Case> cases = {
        {"due, then away over a year",
         19630212,
         false,
         {20270210, 20270305, 20280229},
         {20280212, -1, AlertStateDue}},
        {"cleared, then away over a year",
         19630212,
         true,
         {20270212, 20280229},
         {20280212, -1, AlertStateDue}},
        {"due in December, away across two new years",
         19701220,
         false,
         {20251222, 20270105},
         {20261220, -1, AlertStateDue}},
        {"29 February, missed in a leap year",
         16040229,
         false,
         {20270226, 20280310},
         {20280229, -1, AlertStateDue}},
        {"missed 32 days ago", 19630212, false, {20270210, 20280315}, {20290212, 20290201, AlertStateIdle}},
    };
    for (const Case& c : cases) {
        auto e = event(EventTypeBirthday, c.date, 0, AlertStateUninitialized);
        for (std::size_t run = 0; run < c.runs.size(); ++run) {
            // Splits the YYYYMMDD value: 20270210 gives 2027, 2 and 10.
            setToday(c.runs[run] / 10000, c.runs[run] / 100 % 100, c.runs[run] % 100);
            runUpdate();
            // Stands for the user clearing the alert between the first and second runs.
            if (run == 0 && c.clearedAfterFirstRun)
                e->view()->setAlertState(AlertStateCleared);
        }
        expectRow(*e->view(), c.want, c.name);
        // Deleted so that this case's event takes no part in later cases' updates.
        context_->deleteObject(e);
    }

    // A due row's sort date recomputed (after an edit) early in January
    // keeps the December occurrence it is due for.
    setToday(2027, 1, 5);
    auto december = event(EventTypeBirthday, 19701220, 20261220, AlertStateDue);
    // updateMetadataForEvent recomputes the row as an edit would; 20 December 2026 is 16 days
    // back, within 31, so the due row keeps it.
    AlertStates(*context_, settings_).updateMetadataForEvent(*december);
    expectRow(*december->view(), {20261220, -1, AlertStateDue}, "due in December, edited in January");
}

TEST_F(AlertStatesTest, SortGroupPassIgnoresTransitioningAndHiddenDueRowsReturn) {
    // No section and in mid-transition: the sort-group pass must still put this due row in the due
    // group.
    auto due = event(EventTypeBirthday, 19900315, 20260315, AlertStateDue);
    due->view()->setSection(std::nullopt);
    due->view()->setTransitioning(true);
    // An idle row left in the due group is moved to April's section.
    auto wasDue = event(EventTypeBirthday, 19900420, 20260420, AlertStateIdle);
    wasDue->view()->setSection(-1);
    // Hidden and transitioning: clearing transitions makes it visible again and puts it back in
    // the due group.
    auto hiddenDue = event(EventTypeBirthday, 19900316, 20260316, AlertStateDue);
    hiddenDue->view()->setHidden(true);
    hiddenDue->view()->setTransitioning(true);
    save();

    AlertStates states(*context_, settings_);
    states.updateSortGroupForAlertStates();
    EXPECT_EQ(due->view()->section(), -1);
    EXPECT_EQ(wasDue->view()->section(), 20260401);

    states.clearTransitioningStateForAllEvents();
    EXPECT_FALSE(hiddenDue->view()->hidden().value_or(true));
    EXPECT_FALSE(hiddenDue->view()->transitioning().value_or(true));
    EXPECT_EQ(hiddenDue->view()->section(), -1);
}

// The passes over the rows read once pick the same rows as their fetches:
// rows in every state, with and without sort dates and sections, moving,
// hidden, due soon and long passed, their alerts set or following the
// defaults of their contact's kind, give the same values either way, and
// the rows change in the same order (the objects-did-change report).
TEST_F(AlertStatesTest, PassesOverRowsReadOnceMatchTheFetchedOnes) {
    // A fixed seed makes the 300 rows the same on every run, so a mismatch can be reproduced. next
    // keeps the upper bits of each linear congruential step, so next(2) picks 0 or 1.
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Each alert's default for each of four contact kinds is randomly on or off, so rows that
    // follow the defaults (-1) resolve differently by kind.
    for (int alert = 1; alert <= 3; ++alert)
        for (int kind = 0; kind < 4; ++kind)
            setSetting("Alert" + std::to_string(alert) + "_" + std::to_string(kind) + "_EventEnabled",
                       next(2) == 0);
    std::vector<std::shared_ptr<Contact>> contacts;
    for (int i = 0; i < 40; ++i)
        contacts.push_back(makeContact(static_cast<int>(next(3)), "P" + std::to_string(i), "Lee"));
    const int sortDates[] = {0, 20260201, 20260310, 20260315, 20260320, 20260401, 20261231};
    for (int i = 0; i < 300; ++i) {
        // Days stop at 28, so every month and day pair is a valid date.
        const int month = 1 + static_cast<int>(next(12)), day = 1 + static_cast<int>(next(28));
        auto alert = [&] { return static_cast<int>(next(3)) - 1; };
        // States are drawn from 0 to 5 and switches from -1 to 1. Sort dates include none (0) and
        // days both before and after today.
        auto e = event(next(2) ? EventTypeBirthday : EventTypeAnniversary, 19800000 + month * 100 + day,
                       sortDates[next(7)], static_cast<int>(next(6)), {alert(), alert(), alert()});
        e->setEventID("row" + std::to_string(i));
        // About two rows in three get one of the 40 contacts; the rest follow the contact-less
        // defaults.
        if (next(3) != 0)
            e->setContact(contacts[next(40)]);
        auto row = e->view();
        if (next(3) == 0)
            row->setSection(next(2) ? -1 : 20260301);
        row->setTransitioning(next(8) == 0);
        row->setHidden(next(10) == 0);
    }
    save();
    using Values = std::tuple<std::optional<int>, std::optional<int>, std::optional<int>, bool, bool>;
    struct Outcome {
        std::map<std::string, Values> values;
        std::vector<std::string> changeOrder;
    };
    // Each run uses a fresh context on the same saved store and never saves, so both runs start
    // from identical rows.
    auto outcomeOf = [&](bool readOnce) {
        auto context = makeContext(coordinator_);
        Outcome out;
        // Records, in order, the event IDs of the EventView rows that each objects-did-change
        // notification on this context reports as updated.
        fnd::ScopedObservation changes(
            fnd::NotificationCenter::defaultCenter(), data::kContextObjectsDidChangeNotification,
            context.get(), [&](const fnd::Notification& n) {
                for (const auto& o :
                     std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(n.payload)->updated)
                    if (auto row = std::dynamic_pointer_cast<EventView>(o))
                        out.changeOrder.push_back(row->event()->eventID().value_or(""));
            });
        context->performAndWait([&] {
            runUpdate(*context, readOnce);
            // Flushes the pending changes so the change notification is posted before the values
            // are read.
            context->processPendingChanges();
            // Values are read through the events and keyed by event ID, so the two runs can be
            // compared row by row.
            for (const auto& o : context->executeFetchRequest(data::FetchRequest(kEventEntity)).value()) {
                auto e = std::dynamic_pointer_cast<Event>(o);
                auto row = e->view();
                out.values[e->eventID().value_or("")] = {row->alertState(), row->sortDate(), row->section(),
                                                         row->hidden().value_or(false),
                                                         row->transitioning().value_or(false)};
            }
        });
        return out;
    };
    const Outcome fetched = outcomeOf(false);
    const Outcome readOnce = outcomeOf(true);
    ASSERT_EQ(fetched.values.size(), 300u);
    for (const auto& [id, values] : fetched.values)
        EXPECT_EQ(readOnce.values.at(id), values) << id;
    // Requiring more than 100 changed rows keeps two runs that change nothing from matching
    // trivially.
    EXPECT_GT(fetched.changeOrder.size(), 100u);
    EXPECT_EQ(readOnce.changeOrder, fetched.changeOrder);
}

// A pass over the rows read once that is told to stop (the start's update
// yielding to the end) stops between two rows: the rows after the one it
// stopped at are left as they were.
TEST_F(AlertStatesTest, APassOverTheRowsReadOnceStopsBetweenRows) {
    // Twenty undated idle rows; the sort-date pass would give each one a date.
    for (int i = 0; i < 20; ++i)
        event(EventTypeBirthday, 19800401 + i, 0, AlertStateIdle)->setEventID("row" + std::to_string(i));
    save();
    auto context = makeContext(coordinator_);
    context->performAndWait([&] {
        AlertStates states(*context, settings_);
        ASSERT_TRUE(states.loadAllRows());
        // Stops at the first look after a row changed.
        states.setStopRequest([&] { return context->hasChanges(); });
        // The stop check reports true once anything has changed, so the pass dates the first row,
        // looks again before the second and stops.
        states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
        EXPECT_TRUE(states.stopped());
        int dated = 0;
        for (const auto& o : context->executeFetchRequest(data::FetchRequest(kEventViewEntity)).value())
            dated += std::static_pointer_cast<EventView>(o)->sortDate().has_value() ? 1 : 0;
        EXPECT_EQ(dated, 1) << "one row worked on, then it stopped";
    });
}

// Told to stop while it reads every row (the end's grace over as the
// statement steps), the read stops inside its statement: nothing of it is
// left in the context, and a read that stopped is no failure said.
TEST_F(AlertStatesTest, AReadOfEveryRowStopsInsideItsStatementWhenToldTo) {
    // 400 rows, so the read runs long enough for a second look to come inside its statement.
    for (int i = 0; i < 400; ++i)
        event(EventTypeBirthday, 19800401 + i % 28, 0, AlertStateIdle)->setEventID("row" + std::to_string(i));
    save();
    auto context = makeContext(coordinator_);
    fnd::ScopedLogCapture log;
    context->performAndWait([&] {
        AlertStates states(*context, settings_);
        int looks = 0;
        // The first look is before the read, the next inside its statement.
        states.setStopRequest([&] { return ++looks > 1; });
        // loadAllRows returns false when stopped, and stopped() tells this apart from a failure.
        // The empty registered objects show nothing half-read was kept, and the empty log shows
        // nothing was reported as an error.
        EXPECT_FALSE(states.loadAllRows());
        EXPECT_TRUE(states.stopped());
        EXPECT_EQ(looks, 2);
        EXPECT_TRUE(context->registeredObjects().empty()) << "stopped inside the read";
    });
    EXPECT_TRUE(log.entries().empty());
}

// The processing of the bells' clicks stops between rows once told to (the
// end's grace over as it runs): what it did is saved, the rest is left in
// its transition for the next update.
TEST_F(AlertStatesTest, TheProcessingOfTheBellsClicksStopsBetweenRowsWhenToldTo) {
    // Twenty rows, all in mid-transition, dated 1 to 20 April.
    for (int i = 0; i < 20; ++i) {
        auto e = event(EventTypeBirthday, 19800401 + i, 20260401 + i, AlertStateIdle);
        e->setEventID("row" + std::to_string(i));
        e->view()->setTransitioning(true);
    }
    save();
    auto context = makeContext(coordinator_);
    // Runs on a fresh context with a stop check that fires once anything has changed; the call
    // still reports success.
    EXPECT_TRUE(testsupport::succeeded(updateAlertStatesAfterTranstionStateChanges(
        *context, settings_, [&] { return context->hasChanges(); })));
    // A separate context reads the store, so only what was saved is counted.
    auto reader = makeContext(coordinator_);
    int transitioning = 0;
    reader->performAndWait([&] {
        for (const auto& o : reader->executeFetchRequest(data::FetchRequest(kEventViewEntity)).value())
            transitioning += std::static_pointer_cast<EventView>(o)->transitioning().value_or(false) ? 1 : 0;
    });
    EXPECT_EQ(transitioning, 19) << "one row done and saved, then it stopped";
}

// An update's passes over the rows read once follow a contact's kind as it
// is when each pass runs.
TEST_F(AlertStatesTest, PassesFollowAContactWhoseKindChangedBetweenThem) {
    // Every default is off except the day-of alert for kind 0, which the comment below ties to
    // Contacts people (source ContactSourceAddressBook).
    for (int alert = 1; alert <= 3; ++alert)
        for (int kind = 0; kind < 4; ++kind)
            setSetting("Alert" + std::to_string(alert) + "_" + std::to_string(kind) + "_EventEnabled", false);
    setSetting("Alert3_0_EventEnabled", true); // day-of, for Contacts people alone
    auto person = makeContact(ContactSourceAddressBook, "Ann", "Lee");
    // Both events fall on today and follow the defaults (-1), so whether they are due depends only
    // on the contact's kind.
    auto birthday = event(EventTypeBirthday, 19900315, 20260315, AlertStateIdle, {-1, -1, -1});
    auto anniversary = event(EventTypeAnniversary, 20100315, 20260315, AlertStateIdle, {-1, -1, -1});
    birthday->setContact(person);
    anniversary->setContact(person);
    save();

    AlertStates states(*context_, settings_);
    ASSERT_TRUE(states.loadAllRows());
    states.updateAlertStates();
    EXPECT_EQ(birthday->view()->alertState(), AlertStateDue);
    EXPECT_EQ(anniversary->view()->alertState(), AlertStateDue);
    // The source changes to another kind after the rows were loaded. The next pass reads the
    // contact as it is now, finds every default off and turns the due rows idle again.
    person->setSource(ContactSourceKinlink);
    states.updateAlertStates();
    EXPECT_EQ(birthday->view()->alertState(), AlertStateIdle);
    EXPECT_EQ(anniversary->view()->alertState(), AlertStateIdle);
}

// The passes over the rows read once reach each row's event as it is when
// they run: a row given another event since (one read with the rows, or
// one made after) takes that event's date.
TEST_F(AlertStatesTest, PassesFollowARowToTheEventItHasNow) {
    auto april = event(EventTypeBirthday, 19900401, 0, AlertStateUninitialized);
    auto may = event(EventTypeBirthday, 19900501, 0, AlertStateUninitialized);
    save();
    auto aprilRow = april->view();
    auto mayRow = may->view();

    AlertStates states(*context_, settings_);
    ASSERT_TRUE(states.loadAllRows());
    // june is created after the load, so it is not among the loaded rows; aprilRow now points to
    // it, and mayRow to april.
    auto june = event(EventTypeBirthday, 19900601, 0, AlertStateUninitialized);
    aprilRow->setEvent(june);
    mayRow->setEvent(april);
    // Each row takes its date from its current event: 1 June and 1 April 2026.
    states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
    EXPECT_EQ(aprilRow->sortDate(), 20260601);
    EXPECT_EQ(mayRow->sortDate(), 20260401);
}

// The rows of pending changes: every row whose event or contact the
// changes touch, new objects' links included (a saved event taken by a new
// contact, a saved row given to a new event), and no untouched row.
TEST_F(AlertStatesTest, RowsOfPendingChangesAreTheTouchedOnes) {
    struct Case {
        const char* what;
        // Changes the saved event `e` (of contact `c`) so that its row is due
        // for the passes.
        std::function<void(data::ManagedObjectContext&, Event& e, Contact& c)> change;
    };
    // Each change touches the saved event or its contact in a way the passes must notice,
    // including links made with brand-new objects.
    const Case cases[] = {
        {"a new contact takes the event",
         [](data::ManagedObjectContext& context, Event& e, Contact&) {
             auto other = Contact::createContactWithSource(ContactSourceAddressBook, context).value();
             other->addEventsObject(std::static_pointer_cast<Event>(e.shared_from_this()));
         }},
        {"a new event takes the row",
         [](data::ManagedObjectContext& context, Event& e, Contact&) {
             auto row = e.view();
             auto other = context.insertNewObject<Event>(kEventEntity).value();
             other->setDate(e.date());
             other->setView(row);
         }},
        {"the event's date changes", [](data::ManagedObjectContext&, Event& e, Contact&) { e.setDate(19800318); }},
        {"the contact changes", [](data::ManagedObjectContext&, Event&, Contact& c) { c.setNotes("note"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh contact and fresh touched and untouched events for each case; the untouched
        // event is never changed.
        auto contact = makeContact(ContactSourceAddressBook, "Ada", "Lovelace");
        auto touched = event(EventTypeBirthday, 19800317, 0, AlertStateUninitialized);
        contact->addEventsObject(touched);
        auto untouched = event(EventTypeBirthday, 19800318, 0, AlertStateUninitialized);
        save();

        // A second context holds the change as pending while the saved store stays as it was.
        auto context = makeContext(coordinator_);
        context->performAndWait([&] {
            auto fetch = [&](const std::shared_ptr<Event>& e) {
                return std::dynamic_pointer_cast<Event>(context->existingObjectWithID(e->objectID()).value());
            };
            auto event = fetch(touched);
            auto row = event->view();
            c.change(*context, *event, *event->contact());
            AlertStates states(*context, settings_);
            // useRowsOfPendingChanges picks the rows the pending changes reach and returns how
            // many it found; the passes that follow work only on those rows.
            EXPECT_GE(states.useRowsOfPendingChanges(), 1u);
            states.updatePassedCompletedAlertsAndSortDates();
            states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
            states.updateAlertStates();
            states.updateSortGroupForAlertStates();
            // A sort date that is set and a state moved off uninitialised show the touched row
            // went through the passes; the untouched row gets neither.
            EXPECT_TRUE(row->sortDate().has_value()) << "the touched row was passed over";
            EXPECT_NE(row->alertState(), AlertStateUninitialized);
            auto other = fetch(untouched)->view();
            EXPECT_FALSE(other->sortDate().has_value()) << "an untouched row was passed over";
            EXPECT_EQ(other->alertState(), AlertStateUninitialized);
        });
    }
}

TEST_F(AlertStatesTest, DatesForAYear) {
    holiday("xmas2026", HolidayDateTypeList, 0, "2026-12-25");
    holiday("newYear", HolidayDateTypeFixed, 101);
    auto birthday = event(EventTypeBirthday, 19880229, 20270228, AlertStateIdle);
    auto oneOff = event(EventTypeCustom, 0, 20260601, AlertStateIdle);
    auto list = event(EventTypeHoliday, 0, 20261225, AlertStateIdle);
    list->setHolidayKey("xmas2026");
    auto fixed = event(EventTypeHoliday, 0, 20270101, AlertStateIdle);
    fixed->setHolidayKey("newYear");
    save();

    AlertStates states(*context_, settings_);
    auto integer = [](const std::optional<MorvainesDate>& d) { return d ? d->integerValue() : 0; };
    // A 29 February birthday falls on 28 February in a common year. A one-off returns its sort
    // date for any year. A list holiday has a date only in years its list names, and a fixed
    // holiday has one every year. nextOccurrenceDateForHolidayEvent counts from today, 15 March
    // 2026, so the next 1 January is in 2027.
    EXPECT_EQ(integer(states.dateForEvent(*birthday, 2028)), 20280229);
    EXPECT_EQ(integer(states.dateForEvent(*birthday, 2027)), 20270228);
    EXPECT_EQ(integer(states.dateForEvent(*oneOff, 2027)), 20260601); // its sort date
    EXPECT_EQ(integer(states.dateForEvent(*oneOff, 2026)), 20260601);
    EXPECT_EQ(integer(states.dateForEvent(*list, 2026)), 20261225);
    EXPECT_FALSE(states.dateForEvent(*list, 2027)); // no date that year
    EXPECT_EQ(integer(states.dateForEvent(*fixed, 2025)), 20250101);
    EXPECT_EQ(integer(states.nextOccurrenceDateForHolidayEvent(*fixed)), 20270101);
}

TEST_F(AlertStatesTest, ResetAlertsFollowsDefaultsAgain) {
    // Contact-less birthdays follow the "other" kind: early off, upcoming and day-of on.
    auto off = event(EventTypeBirthday, 19900320, 20260320, AlertStateCleared, {0, 0, 0});
    auto snoozed = event(EventTypeBirthday, 19900318, 20260318, AlertStateSnoozedUntilDayOf, {1, 1, 1});
    save();
    // resetAlerts sets every switch back to -1 and recomputes the states. 20 and 18 March are 5
    // and 3 days away, inside the upcoming window the defaults turn on, so both rows become due
    // whatever state they had. Having no pending changes afterwards shows it saved.
    ASSERT_TRUE(testsupport::succeeded(resetAlerts(*context_, settings_)));
    for (auto* e : {&off, &snoozed}) {
        EXPECT_EQ((*e)->alert1Setting(), -1);
        EXPECT_EQ((*e)->alert3Setting(), -1);
        EXPECT_EQ((*e)->view()->alertState(), AlertStateDue);
        EXPECT_EQ((*e)->view()->section(), -1);
    }
    EXPECT_FALSE(context_->hasChanges());
}

TEST_F(AlertStatesTest, SettingsReadFromTheSettingsDictionary) {
    // Missing keys keep their defaults, and a value that is not a number ("x" for Alert2Days)
    // leaves the default too. So only Alert1Days, Alert2Hour and Alert3Minute change anything:
    // days 21/7/0, hours 18/9/10, minutes 0/0/30.
    AlertSettings s = AlertSettings::fromSettings(
        fnd::Dictionary{{"Alert1Days", 21}, {"Alert2Hour", 9}, {"Alert3Minute", 30}, {"Alert2Days", "x"}});
    EXPECT_EQ(s.days, (std::array<int, 3>{21, 7, 0}));
    EXPECT_EQ(s.hour, (std::array<int, 3>{18, 9, 10}));
    EXPECT_EQ(s.minute, (std::array<int, 3>{0, 0, 30}));
}

} // namespace
