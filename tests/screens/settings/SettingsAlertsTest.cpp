// The Notifications page and the editor of one alert: the lines of the
// three alerts by locale and language, the reset and its timing, the page
// following the settings and the book's reloads; the editor's wheels by the
// locale's clock, the day wheel keeping the alerts in order, the wheels'
// positions turned into the stored alert, and the one store on leaving.

#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "platform/device/Device.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsNotificationsAlertSetViewController.h"
#include "screens/settings/SettingsNotificationsViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/StoreSchema.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/GroupedTableView.h"

namespace settingstest {

using morvaines::SettingsNotificationsAlertSetViewController;
using morvaines::SettingsNotificationsViewController;
using Editor = SettingsNotificationsAlertSetViewController;

// Fixture for the Notifications page and the single-alert editor; each helper builds a fresh
// screen through the fixture's showPage, so every call stacks a new controller.
class SettingsAlertsTest : public SettingsFixture {
protected:
    std::shared_ptr<SettingsNotificationsViewController> showNotifications() {
        auto page = std::make_shared<SettingsNotificationsViewController>();
        showPage(page);
        return page;
    }
    // The first argument is null and the second picks which of the three alerts (1, 2 or 3) the
    // editor edits.
    std::shared_ptr<Editor> showEditor(int alert) {
        auto editor = std::make_shared<Editor>(nullptr, alert);
        showPage(editor);
        return editor;
    }
    // Reads a stored setting and narrows it to int, so the tests can compare it with literal day,
    // hour and minute counts.
    static int integer(const char* key) {
        return static_cast<int>(morvaines::settingInteger(settings(), key));
    }
    // The alert state of the event's row as the main context has it now.
    static int stateOf(morvaines::Event& event) { return event.view()->alertState().value_or(-1); }
};

// Each case shows a new page after switching locale and language. Only the upcoming alert's days
// vary, so the middle line shows whether the day count (1, 3 or 7) is put into the right singular
// or plural form.
TEST_F(SettingsAlertsTest, AlertLinesFollowTheLocaleAndTheLanguage) {
    struct Case {
        const char* locale;
        const char* language;
        int upcomingDays;
        std::vector<std::string> lines;
    } cases[] = {
        {"en_US",
         "en",
         7,
         {"14 days before @ 6:00\u202fPM", "7 days before @ 6:00\u202fPM", "Day of @ 10:00\u202fAM"}},
        {"en_GB", "en", 1, {"14 days before @ 18:00", "1 day before @ 18:00", "Day of @ 10:00"}},
        {"cs_CZ", "cs", 3, {"14 dnů předem v 18:00", "3 dny předem v 18:00", "V den události v 10:00"}},
        // No French texts: the English ones, with the locale's own clock.
        {"fr_CA", "fr", 7, {"14 days before @ 18 h 00", "7 days before @ 18 h 00", "Day of @ 10 h 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale decides the clock (6:00 PM, 18:00 or 18 h 00); the language decides the words
        // around it.
        useLocale(c.locale, c.language);
        set(morvaines::kSettingAlert2Days, fnd::Value(c.upcomingDays));
        auto page = showNotifications();
        auto& table = *page->tableView();
        // Exactly three rows, one per alert, before any line is read, so the loop never reads past
        // the table.
        ASSERT_EQ(table.numberOfRowsInSection(0), 3);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(detail(table, 0, row), c.lines[static_cast<std::size_t>(row)]);
        // The middle row's title must be the editor's own name for alert 2, so the page and the
        // editor share one source for it.
        EXPECT_EQ(text(table, 0, 1), Editor::alertName(2));
        // Hides the window so the next case's page is shown on its own.
        window_->setHidden(true);
    }
}

// Timeline after confirming, with the times added up. At 0.9 s nothing is reset yet. By 1.1 s both
// alerts are back to -1. At 1.95 s the wait alert still shows. After 2.15 s plus one transition it
// is gone.
TEST_F(SettingsAlertsTest, ResetPutsEveryEventBackOnTheDefaultsBehindAnAlertOfAboutTwoSeconds) {
    auto event =
        calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900420);
    // Values other than -1 on two alerts, so the reset is visible on each of them.
    event->setAlert1Setting(1);
    event->setAlert3Setting(0);
    calendartest::CalendarBookHome::save();
    auto page = showNotifications();

    // Cancelled: nothing happens.
    ASSERT_TRUE(driver_.tapTitle("Reset Alerts"));
    ASSERT_TRUE(driver_.topActionSheet());
    EXPECT_EQ(driver_.topActionSheet()->buttonTitleAtIndex(0), "Reset Alerts");
    ASSERT_TRUE(driver_.answerAlert("Cancel"));
    // Three seconds is longer than the whole reset sequence, so a cancelled reset that still ran
    // would show here.
    advance(3);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(event->alert1Setting(), 1);
    // Cancelling must also leave no row selected on the page.
    EXPECT_FALSE(page->tableView()->indexPathForSelectedRow());

    ASSERT_TRUE(driver_.tapTitle("Reset Alerts"));
    ASSERT_TRUE(driver_.answerAlert("Reset Alerts"));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), "Please wait...");
    advance(0.9);
    EXPECT_EQ(event->alert1Setting(), 1) << "the alert shows a second before the reset";
    advance(0.2);
    EXPECT_EQ(event->alert1Setting(), -1);
    EXPECT_EQ(event->alert3Setting(), -1);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    advance(0.85);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    advance(0.2 + ui::kTransitionDuration);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "gone a second after the reset";
}

// The page redraws a changed setting only after a delay. At 1.4 s it still shows 14 days, and by
// 1.6 s it shows 20.
TEST_F(SettingsAlertsTest, LinesFollowASettingsChangeAfterAMomentAndAReloadReturnsToTheRoot) {
    auto page = showNotifications();
    set(morvaines::kSettingAlert1Days, fnd::Value(20));
    advance(1.4);
    EXPECT_EQ(detail(*page->tableView(), 0, 0), "14 days before @ 6:00\u202fPM");
    advance(0.2);
    EXPECT_EQ(detail(*page->tableView(), 0, 0), "20 days before @ 6:00\u202fPM");

    // The stores were loaded again: the settings go back to their root.
    ASSERT_TRUE(driver_.tapRow(page->tableView(), {0, 0}));
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<Editor>(top()));
    // Posting the book-loaded notification with the open editor on top must pop the stack back to
    // the single root page.
    fnd::NotificationCenter::defaultCenter().post(morvaines::kDatabookLoadedNotification, &book());
    settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// Worked ranges with early 14 and upcoming 7. Alert 1 gets 8..31 (one above upcoming). Alert 2
// gets 1..13 (one below early). Alert 3 is pinned at 0. Upcoming 40 clamps alert 1 to 31..31.
// Early 0 would give alert 2 the range 1..-1, yet it still gets 1..1.
TEST_F(SettingsAlertsTest, TheDayWheelKeepsTheAlertsInTheirOrder) {
    struct Case {
        int alert;
        int earlyDays, upcomingDays;
        int lowest, highest;
    } cases[] = {
        {1, 14, 7, 8, 31},
        {2, 14, 7, 1, 13},
        {3, 14, 7, 0, 0},
        {1, 14, 20, 21, 31},
        {2, 9, 7, 1, 8},
        // Settings out of order (written by hand) still give one day at least.
        {2, 0, 7, 1, 1},
        {1, 14, 40, 31, 31},
    };
    for (const Case& c : cases) {
        set(morvaines::kSettingAlert1Days, fnd::Value(c.earlyDays));
        set(morvaines::kSettingAlert2Days, fnd::Value(c.upcomingDays));
        // Built directly, not shown, because only its day bounds are read.
        Editor editor(nullptr, c.alert);
        EXPECT_EQ(editor.lowestDay(), c.lowest) << c.alert << " " << c.earlyDays << " " << c.upcomingDays;
        EXPECT_EQ(editor.highestDay(), c.highest) << c.alert << " " << c.earlyDays << " " << c.upcomingDays;
        // The editor's current day value must also fall inside the range it reports.
        EXPECT_GE(editor.daysBefore(), c.lowest);
        EXPECT_LE(editor.daysBefore(), c.highest);
    }
}

// A 12-hour clock adds a fourth, AM/PM wheel, and the day wheel is narrower (168 instead of 204)
// to make room for it.
TEST_F(SettingsAlertsTest, TheWheelsFollowTheLocalesClock) {
    struct Case {
        const char* locale;
        int components;
        std::vector<std::string> hours; // the hour wheel's titles at 0, 12 and 18
    } cases[] = {
        {"en_US", 4, {"12", "12", "6"}},
        {"en_GB", 3, {"0", "12", "18"}},
        {"cs_CZ", 3, {"0", "12", "18"}},
        {"fr_CA", 3, {"0", "12", "18"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale, "en");
        auto editor = showEditor(2);
        ui::PickerView& wheels = *editor->pickerView();
        EXPECT_EQ(wheels.numberOfComponents(), c.components);
        EXPECT_EQ(wheels.widthForComponent(Editor::kDaysComponent), c.components == 3 ? 204 : 168);
        // 720 hour rows and 360 minute rows. The selection starts near the middle (row 360 plus
        // the hour, row 180 for minute 0), so the wheel can turn far either way.
        EXPECT_EQ(wheels.numberOfRowsInComponent(Editor::kHoursComponent), 720);
        EXPECT_EQ(wheels.numberOfRowsInComponent(Editor::kMinutesComponent), 360);
        // The stored 18:00 in the middle round of the wheels.
        EXPECT_EQ(wheels.selectedRowInComponent(Editor::kHoursComponent), 360 + 18);
        EXPECT_EQ(wheels.selectedRowInComponent(Editor::kMinutesComponent), 180);
        // Rows 360, 372 and 378 stand for hours 0, 12 and 18. A 12-hour clock titles them 12, 12
        // and 6.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(wheels.titleForRow(360 + std::vector<int>{0, 12, 18}[static_cast<std::size_t>(i)],
                                         Editor::kHoursComponent),
                      c.hours[static_cast<std::size_t>(i)]);
        if (c.components == 4) {
            // 18:00 is afternoon, so the period wheel sits on row 1, which is titled with the
            // editor's PM text.
            EXPECT_EQ(wheels.selectedRowInComponent(Editor::kPeriodComponent), 1);
            EXPECT_EQ(wheels.titleForRow(1, Editor::kPeriodComponent), editor->pmString());
        }
        tapBackButton();
    }
}

// Each case stores an hour and minute, turns wheels, and reads back what tapping Back stored.
// Worked examples: stored 0, hour row 359 gives 23 and PM. Stored 18, then AM, then row 367 gives
// 7 AM. Minute row 183 gives 15, so the wheel steps by 5. An untouched minute 7 stays 7.
TEST_F(SettingsAlertsTest, TurnedWheelsAreStoredWhenTheEditorGoes) {
    using Pick = std::pair<int, int>; // component, row
    struct Case {
        const char* what;
        int storedHour, storedMinute;
        std::vector<Pick> picks;
        int days, hour, minute, period; // period: the AM/PM wheel after the picks
    } cases[] = {
        {"nothing turned: a minute off the wheel stays", 18, 7, {}, 7, 18, 7, 1},
        {"a day", 18, 0, {{Editor::kDaysComponent, 2}}, 3, 18, 0, 1},
        {"11 to 12 turns AM to PM", 11, 0, {{Editor::kHoursComponent, 360 + 12}}, 7, 12, 0, 1},
        {"12 to 11 turns PM to AM", 12, 0, {{Editor::kHoursComponent, 360 + 11}}, 7, 11, 0, 0},
        {"midnight back to 11 PM", 0, 0, {{Editor::kHoursComponent, 360 - 1}}, 7, 23, 0, 1},
        {"PM takes 9 AM to 9 PM", 9, 0, {{Editor::kPeriodComponent, 1}}, 7, 21, 0, 1},
        {"AM takes 6 PM to 6 AM", 18, 0, {{Editor::kPeriodComponent, 0}}, 7, 6, 0, 0},
        {"then an hour on stays in its half",
         18,
         0,
         {{Editor::kPeriodComponent, 0}, {Editor::kHoursComponent, 360 + 7}},
         7,
         7,
         0,
         0},
        {"a minute in steps of 5", 18, 7, {{Editor::kMinutesComponent, 180 + 3}}, 7, 18, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(morvaines::kSettingAlert2Hour, fnd::Value(c.storedHour));
        set(morvaines::kSettingAlert2Minute, fnd::Value(c.storedMinute));
        auto editor = showEditor(2);
        for (const auto& [component, row] : c.picks)
            ASSERT_TRUE(driver_.pick(editor->pickerView(), component, row));
        // Lets the wheels settle before the period wheel is read, since an hour crossing 11/12
        // turns the period wheel on its own.
        advance(0.5);
        EXPECT_EQ(editor->pickerView()->selectedRowInComponent(Editor::kPeriodComponent), c.period);
        // Leaving the editor is what stores the alert; the reads below depend on it.
        tapBackButton();
        EXPECT_EQ(integer(morvaines::kSettingAlert2Days), c.days);
        EXPECT_EQ(integer(morvaines::kSettingAlert2Hour), c.hour);
        EXPECT_EQ(integer(morvaines::kSettingAlert2Minute), c.minute);
        set(morvaines::kSettingAlert2Days, fnd::Value(7));
    }
}

// A reset the store refuses is said, not shown as done: the events keep
// their alerts and the user learns that they do.
TEST_F(SettingsAlertsTest, AResetTheStoreRefusesIsSaid) {
    auto event =
        calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900420);
    event->setAlert1Setting(1);
    calendartest::CalendarBookHome::save();
    showNotifications();
    // The refusal lives until the end of the test, so every event update of the reset fails.
    const testsupport::StoreRefusal refusal(book().localStore()->path(), "ZEVENT", "UPDATE");
    ASSERT_TRUE(driver_.tapTitle("Reset Alerts"));
    ASSERT_TRUE(driver_.answerAlert("Reset Alerts"));
    // 2.2 s plus a transition covers the whole reset timeline of the earlier test.
    advance(2.2 + ui::kTransitionDuration);
    runUntilIdle();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    const auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Error");
    // rfind with position 0 only matches at the start, so this checks the message begins with the
    // text, whatever cause follows.
    EXPECT_EQ(alert->message().rfind("The alerts could not be reset.", 0), 0u) << alert->message();
    EXPECT_EQ(event->alert1Setting(), 1);
}

// The editor's alert is stored; when the events' alert states can't be
// brought up to date after it, the user is told so, once.
TEST_F(SettingsAlertsTest, AnUpdateOfTheAlertStatesTheStoreRefusesIsSaidOnce) {
    auto soon =
        calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900320);
    calendartest::CalendarBookHome::save();
    auto editor = showEditor(2);
    // Day row 2 is 3 days before.
    ASSERT_TRUE(driver_.pick(editor->pickerView(), Editor::kDaysComponent, 2));
    runUntilIdle();
    // Made after the pick, so only the alert-state update done on leaving is refused.
    const testsupport::StoreRefusal refusal(book().localStore()->path(), "ZEVENTVIEW", "UPDATE");
    tapBackButton();
    runUntilIdle();
    EXPECT_EQ(integer(morvaines::kSettingAlert2Days), 3) << "the alert itself is kept";
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    const auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message().rfind("The alert is changed, but the events' alerts could not be brought up "
                                     "to date.",
                                     0),
              0u)
        << alert->message();
    // The birthday stays Due, because the refused update never recomputed it for 3 days.
    EXPECT_EQ(stateOf(*soon), morvaines::AlertStateDue);
}

// The editor's switches and the help under them are never under its
// wheels: on a tall phone the wheels are made shorter to show them whole,
// on the small one they scroll above the wheels; in a tablet's popover the
// popover grows to show them whole while the editor shows, and has its
// size back when it goes.
TEST_F(SettingsAlertsTest, TheSwitchesAndTheirHelpShowAboveTheWheels) {
    using testsupport::TestDriver;
    // The same editor is checked on both phone sizes. The table ends exactly where the wheels
    // begin, and the wheels end at the view's bottom.
    for (const bool tall : {true, false}) {
        SCOPED_TRACE(tall ? "tall phone" : "small phone");
        dev::Device::configurePhone(tall);
        auto editor = showEditor(3);
        const auto& table = *editor->table();
        EXPECT_EQ(TestDriver::screenFrame(table).maxY(),
                  TestDriver::screenFrame(*editor->pickerView()).minY());
        EXPECT_EQ(TestDriver::screenFrame(*editor->pickerView()).maxY(),
                  TestDriver::screenFrame(*editor->view()).maxY());
        // Only the tall phone fits the table's content without scrolling.
        EXPECT_EQ(table.contentSize().height <= table.bounds().height(), tall);
    }

    dev::Device::configureTablet(1);
    show(std::make_shared<ui::ViewController>());
    auto notifications = std::make_shared<ui::ViewController>();
    notifications->setTitle("Notifications");
    auto navigation = ui::NavigationController::withRoot(notifications);
    // The popover starts at 320 wide and 416 high plus one navigation bar, and must return to
    // exactly this size when the editor is popped.
    const gfx::Size size(320, 416 + ui::NavigationBar::kHeight);
    navigation->setContentSizeForViewInPopover(size);
    auto popover = std::make_shared<ui::PopoverController>(navigation);
    popover->presentFromRect(gfx::Rect(100, 980, 40, 20), nav_->view(), ui::PopoverArrowDirection::Down,
                             false);
    settle();
    auto editor = std::make_shared<Editor>(nullptr, 3);
    navigation->pushViewController(editor, false);
    settle();
    const auto& table = *editor->table();
    // While the editor shows, the popover is taller than the size it was given.
    EXPECT_GT(popover->popoverContentSize().height, size.height);
    EXPECT_LE(table.contentSize().height, table.bounds().height()) << "the switches and the help whole";
    EXPECT_EQ(TestDriver::screenFrame(table).maxY(), TestDriver::screenFrame(*editor->pickerView()).minY());
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(popover->popoverContentSize(), size);
    popover->dismiss(false);
}

// Every switch of the editor is in the settings' colour.
TEST_F(SettingsAlertsTest, TheEditorsSwitchesHaveTheSettingsColour) {
    auto editor = showEditor(1);
    // Rows 0 to 3 each carry a Switch as their accessory, and the cast fails on any other view.
    for (int row = 0; row < 4; ++row) {
        auto toggle = std::dynamic_pointer_cast<ui::Switch>(cell(*editor->table(), 0, row)->accessoryView());
        ASSERT_TRUE(toggle) << row;
        EXPECT_EQ(toggle->onTintColor(), morvaines::SettingsGeneralViewController::kSwitchTint) << row;
    }
}

TEST_F(SettingsAlertsTest, LeavingStoresTheAlertOnceAndComputesTheAlertStatesAgain) {
    // Five days away: due under the upcoming alert of 7 days, not under one of 3.
    auto soon =
        calendartest::CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Ann", "Lee", 19900320);
    calendartest::CalendarBookHome::save();
    // Five days away is within the upcoming alert's 7 days, so the state starts as Due.
    ASSERT_EQ(stateOf(*soon), morvaines::AlertStateDue);
    auto editor = showEditor(2);
    EXPECT_EQ(editor->navigationItem().title(), "Upcoming Alert");
    // The section header echoes the alert being edited, so it shows the editor's unsaved choices.
    auto header = [&] { return editor->titleForHeaderInSection(*editor->table(), 0).value_or(""); };
    EXPECT_EQ(header(), "7 days before @ 6:00\u202fPM");

    // Switches and wheels change the editor only, while it shows.
    auto switches = driver_.findAll<ui::Switch>();
    ASSERT_EQ(switches.size(), 4u);
    ASSERT_TRUE(driver_.setSwitch(switches[2], true)); // holidays
    // Days row 2, then AM, then hour row 369: 3 days before at 9 AM.
    ASSERT_TRUE(driver_.pick(editor->pickerView(), Editor::kDaysComponent, 2));
    ASSERT_TRUE(driver_.pick(editor->pickerView(), Editor::kPeriodComponent, 0));
    ASSERT_TRUE(driver_.pick(editor->pickerView(), Editor::kHoursComponent, 360 + 9));
    runUntilIdle();
    EXPECT_EQ(header(), "3 days before @ 9:00\u202fAM");
    // Nothing has been stored yet: the settings still hold 7 days, and the state is still Due.
    EXPECT_EQ(settingsChanges, 0);
    EXPECT_EQ(integer(morvaines::kSettingAlert2Days), 7);
    EXPECT_EQ(stateOf(*soon), morvaines::AlertStateDue);

    tapBackButton();
    // A single store on leaving, carrying days, hour and the switches together.
    EXPECT_EQ(settingsChanges, 1);
    EXPECT_EQ(integer(morvaines::kSettingAlert2Days), 3);
    EXPECT_EQ(integer(morvaines::kSettingAlert2Hour), 9);
    EXPECT_TRUE(morvaines::settingBool(settings(), "Alert2_2_EventEnabled"));
    EXPECT_TRUE(morvaines::settingBool(settings(), "Alert2_0_EventEnabled"));
    EXPECT_FALSE(morvaines::settingBool(settings(), "Alert2_1_EventEnabled"));
    // At 3 days, a birthday five days away is no longer due, so it is Idle already when the back
    // tap returns.
    EXPECT_EQ(stateOf(*soon), morvaines::AlertStateIdle) << "computed again before the editor went";

    // Leaving untouched stores again; so does the application resigning
    // active, but only for the editor that shows (not the one that went).
    auto again = showEditor(3);
    ui::Application::shared().becomeActive();
    runUntilIdle();
    // The counter is reset after becoming active, so only the resign is counted. Its single store
    // shows that the editor popped earlier no longer answers.
    settingsChanges = 0;
    ui::Application::shared().resignActive();
    runUntilIdle();
    EXPECT_EQ(settingsChanges, 1);
    tapBackButton();
    // Leaving the untouched editor stores once more, bringing the count to 2.
    EXPECT_EQ(settingsChanges, 2);
}

} // namespace settingstest
