// The Calendar Sync page over the real book and a folder of calendars: which
// calendar is ticked (by identifier, else by title and type, else the
// default one stored on a first visit), the application's own calendar
// made, the copy switched on (the events reach the calendar's files, read
// by an outside iCalendar reader) and off (only the copies go), and the
// page without access.

#include "model/CalendarExport.h"
#include "model/MorvainesDate.h"
#include "model/UpdatePipeline.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsCalendarSyncViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>

namespace settingstest {

namespace fs = std::filesystem;
using morvaines::SettingsCalendarSyncViewController;

namespace {

// Every settings key the Calendar Sync page reads or writes. The first test clears them before
// each case and TearDown clears them after every test, so no stored calendar or switch carries
// over into the next run.
const char* const kCalendarKeys[] = {morvaines::kCalendarSyncKey,
                                     morvaines::kCalendarSyncBirthdaysKey,
                                     morvaines::kCalendarSyncKinlinkKey,
                                     morvaines::kCalendarSyncCalendarIDKey,
                                     morvaines::kCalendarSyncCalendarNameKey,
                                     morvaines::kCalendarSyncCalendarTypeKey};

} // namespace

class SettingsCalendarSyncTest : public SettingsFixture {
protected:
    // Event access is granted before the store is made, so both the store and the page see
    // authorized access. The last test overrides this with Denied before showing its page.
    void SetUp() override {
        SettingsFixture::SetUp();
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::Authorized);
        store_ = std::make_unique<calstore::EventStore>();
    }
    // Waits for background calendar updates before the page and store are released, so an export
    // that a test started does not outlive them. Access then returns to NotDetermined for the next
    // test.
    void TearDown() override {
        calendartest::CalendarBookHome::waitForUpdates();
        page_.reset();
        store_.reset();
        for (const char* key : kCalendarKeys)
            fnd::UserDefaults::standard().removeObject(key);
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::NotDetermined);
        SettingsFixture::TearDown();
    }

    // Makes an event calendar in the test's own store and saves it with the second argument true.
    // EXPECT_TRUE reports a failed save, but the calendar is returned either way.
    std::shared_ptr<calstore::Calendar> addCalendar(const std::string& title) {
        auto c = calstore::Calendar::calendarForEntityType(calstore::EntityType::Event, *store_);
        c->setTitle(title);
        c->setColor(calstore::Color{0.2, 0.6, 0.3, 1});
        EXPECT_TRUE(store_->saveCalendar(c, true));
        return c;
    }
    // Builds a fresh page with new services on each call, so it reads the settings as they stand
    // at that moment; any earlier page held in page_ is replaced.
    void showCalendarPage() {
        page_ = std::make_shared<SettingsCalendarSyncViewController>(
            std::make_shared<morvaines::SettingsServices>());
        showPage(page_);
    }
    // Returns the title of the calendar at the selected row, or nullopt when no row is selected.
    // It indexes calendars() by the row number, relying on the rows of section 1 following that
    // order.
    std::optional<std::string> ticked() {
        if (!page_->selectedRow())
            return std::nullopt;
        return page_->calendars()[static_cast<std::size_t>(*page_->selectedRow())]->title();
    }
    static std::optional<std::string> stored(const char* key) {
        return fnd::UserDefaults::standard().stringForKey(key);
    }
    // The copy switch is the accessory of row 0 in section 0. The cast yields null when that
    // accessory is not a Switch, and the turnCopy assertion catches that.
    std::shared_ptr<ui::Switch> showInCalendarSwitch() {
        return std::dynamic_pointer_cast<ui::Switch>(cell(*page_->tableView(), 0, 0)->accessoryView());
    }
    // The switch turned, then the page's steps and the export they start.
    void turnCopy(bool on) {
        // While the page works, an alert is shown and the switch is locked. The steps are one
        // kSwitchDelay, then waiting for the export, then a second delay and settle; after them
        // the switch must be usable again with no alert left. The ASSERTs leave only this helper,
        // not the test.
        auto toggle = showInCalendarSwitch();
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(driver_.setSwitch(toggle, on));
        EXPECT_EQ(driver_.alertTitles(),
                  std::vector<std::string>{on ? "Enabling Calendar" : "Disabling Calendar"});
        EXPECT_FALSE(toggle->isUserInteractionEnabled());
        advance(SettingsCalendarSyncViewController::kSwitchDelay);
        calendartest::CalendarBookHome::waitForUpdates();
        advance(SettingsCalendarSyncViewController::kSwitchDelay);
        settle();
        EXPECT_TRUE(toggle->isUserInteractionEnabled());
        EXPECT_TRUE(driver_.alertTitles().empty());
    }
    // The titles and (notes) of the events in the calendar's files.
    std::vector<std::string> eventsIn(const std::string& calendarID) {
        // A separate store reads the calendar back, rather than the test's store_. The result is
        // empty when no calendar has that identifier.
        calstore::EventStore reader;
        std::vector<std::string> out;
        auto calendar = reader.calendarWithIdentifier(calendarID);
        if (!calendar)
            return out;
        // The window from 2025-01-01 to 2028-12-31 takes in every date the tests use. An event
        // with empty notes comes out as "Title ()".
        for (const auto& e : reader.eventsMatchingPredicate(reader.predicateForEventsWithStartDate(
                 morvaines::MorvainesDate(2025, 1, 1).date(), morvaines::MorvainesDate(2028, 12, 31).date(),
                 std::vector<std::shared_ptr<calstore::Calendar>>{calendar})))
            out.push_back(e->title() + " (" + e->notes() + ")");
        return out;
    }

    // The test's own store, made in SetUp after access is granted.
    std::unique_ptr<calstore::EventStore> store_;
    std::shared_ptr<SettingsCalendarSyncViewController> page_;
};

TEST_F(SettingsCalendarSyncTest, TheStoredCalendarIsTickedByIdentifierElseByTitleAndTypeElseNone) {
    auto home = addCalendar("Home");
    auto work = addCalendar("Work");
    // id and title are stored before the page is shown, and nullopt leaves that key unset. Each
    // title is stored with type 0. expected is the title that should be ticked.
    struct Case {
        const char* name;
        std::optional<std::string> id, title;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"first visit: the default calendar is stored and ticked", std::nullopt, std::nullopt,
         store_->defaultCalendarForNewEvents()->title()},
        {"renamed since: found by its identifier", work->calendarIdentifier(), "Old work", "Work"},
        {"identifier gone: found by title and type", "gone", "Home", "Home"},
        {"neither: nothing ticked, nothing changed", "gone", "Gone", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All keys are cleared per case so that one case's stored calendar cannot decide the next.
        for (const char* key : kCalendarKeys)
            fnd::UserDefaults::standard().removeObject(key);
        if (c.id)
            fnd::UserDefaults::standard().set(morvaines::kCalendarSyncCalendarIDKey, fnd::Value(*c.id));
        if (c.title) {
            fnd::UserDefaults::standard().set(morvaines::kCalendarSyncCalendarNameKey, fnd::Value(*c.title));
            fnd::UserDefaults::standard().set(morvaines::kCalendarSyncCalendarTypeKey, fnd::Value(0));
        }
        // With the copy on, the page shows all three sections; with it off it shows only one, as
        // the copy test checks.
        fnd::UserDefaults::standard().set(morvaines::kCalendarSyncKey, fnd::Value(true));
        showCalendarPage();
        EXPECT_TRUE(page_->initialized());
        EXPECT_EQ(ticked(), c.expected);
        // On a first visit the page stores the default calendar's identifier. Otherwise the stored
        // title is left as it was: "Old work" stays even though the calendar was found under the
        // title Work, and "Gone" stays when nothing matches.
        if (!c.title)
            EXPECT_EQ(stored(morvaines::kCalendarSyncCalendarIDKey),
                      store_->defaultCalendarForNewEvents()->calendarIdentifier());
        else
            EXPECT_EQ(stored(morvaines::kCalendarSyncCalendarNameKey), c.title);
        // Section 0 holds the copy switch, section 1 the calendars plus "New Calendar", and
        // section 2 the two birthday switches.
        auto& table = *page_->tableView();
        ASSERT_EQ(table.numberOfSections(), 3);
        // The two calendars, then the application's own to be made.
        EXPECT_EQ(table.numberOfRowsInSection(1), 3);
        EXPECT_EQ(text(table, 1, 2), "New Calendar");
        EXPECT_EQ(text(table, 2, 0), "Contact Birthdays");
        EXPECT_EQ(text(table, 2, 1), "Kinlink Birthdays");
    }

    // Tapping the ticked calendar writes nothing; tapping the other one picks it.
    const int workRow = page_->calendars()[0]->title() == "Work" ? 0 : 1;
    // Only the identifier is set, so the page finds Work by it; the name key still holds "Gone"
    // from the last case.
    fnd::UserDefaults::standard().set(morvaines::kCalendarSyncCalendarIDKey,
                                      fnd::Value(work->calendarIdentifier()));
    showCalendarPage();
    ASSERT_EQ(page_->selectedRow(), workRow);
    fnd::UserDefaults::standard().set(morvaines::kCalendarSyncCalendarNameKey, fnd::Value("marker"));
    // (A tapped row lets go of its selection at once.)
    driver_.tapRow(page_->tableView(), {1, workRow});
    EXPECT_EQ(stored(morvaines::kCalendarSyncCalendarNameKey), "marker");
    // With two calendars, 1 - workRow is Home's row. For example, workRow 0 gives row 1.
    driver_.tapRow(page_->tableView(), {1, 1 - workRow});
    EXPECT_EQ(stored(morvaines::kCalendarSyncCalendarIDKey), home->calendarIdentifier());
    EXPECT_EQ(stored(morvaines::kCalendarSyncCalendarNameKey), "Home");
    // The check mark (the row's one accessory) moved.
    EXPECT_TRUE(page_->tableView()->cellForRowAtIndexPath({1, 1 - workRow})->accessoryView());
    EXPECT_FALSE(page_->tableView()->cellForRowAtIndexPath({1, workRow})->accessoryView());
}

// With no calendar in the store, nothing is ticked and nothing is stored. The only row in section
// 1 offers to make the application's own calendar, and its detail names it.
TEST_F(SettingsCalendarSyncTest, WithoutCalendarsTheApplicationsOwnIsMadeAndPicked) {
    fnd::UserDefaults::standard().set(morvaines::kCalendarSyncKey, fnd::Value(true));
    showCalendarPage();
    auto& table = *page_->tableView();
    EXPECT_FALSE(page_->selectedRow());
    EXPECT_FALSE(stored(morvaines::kCalendarSyncCalendarNameKey)) << "nothing to store";
    ASSERT_EQ(table.numberOfRowsInSection(1), 1);
    EXPECT_EQ(detail(table, 1, 0), "Morvaines+");
    // The tap makes the calendar, which then replaces the offer, is ticked, and has its identifier
    // stored.
    driver_.tapRow(page_->tableView(), {1, 0});
    ASSERT_EQ(table.numberOfRowsInSection(1), 1) << "made: no offer to make it again";
    EXPECT_EQ(text(table, 1, 0), "Morvaines+");
    EXPECT_EQ(page_->selectedRow(), 0);
    const std::string id = page_->calendars().front()->calendarIdentifier();
    EXPECT_EQ(stored(morvaines::kCalendarSyncCalendarIDKey), id);
    // The folder as calendar tools keep it.
    const fs::path folder = calstore::EventStore::defaultDirectory() / id;
    EXPECT_EQ(testsupport::readFile(folder / "displayname"), "Morvaines+\n");
    EXPECT_TRUE(fs::exists(folder / "color"));
}

TEST_F(SettingsCalendarSyncTest, TheCopyReachesTheCalendarWhenOnAndOnlyItsCopiesGoWhenOff) {
    auto shared = addCalendar("Shared");
    // Someone else's event with notes of the copies' form, in the same calendar.
    auto foreign = calstore::Event::eventWithEventStore(*store_);
    // This event's notes have the same form as the copies' notes. Turning the copy off must still
    // leave it in place.
    foreign->setCalendar(shared);
    foreign->setTitle("Lookalike");
    foreign->setAllDay(true);
    const fnd::Date day = morvaines::MorvainesDate(2026, 4, 2).date();
    foreign->setStartDate(day);
    foreign->setEndDate(day);
    foreign->setNotes("Morvaines+:someone-1");
    ASSERT_TRUE(store_->saveEvent(foreign, calstore::Span::ThisEvent, true));
    // The book's own event, saved before the page is shown, is what the copy should bring into the
    // calendar.
    calendartest::CalendarBookHome::addOwnEvent("Concert", 20260501, false);
    calendartest::CalendarBookHome::save();

    showCalendarPage();
    auto& table = *page_->tableView();
    // The copy setting was cleared by the last TearDown, so only the switch section shows.
    EXPECT_EQ(table.numberOfSections(), 1);
    turnCopy(true);
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(morvaines::kCalendarSyncKey));
    EXPECT_EQ(table.numberOfSections(), 3);
    // Shared, the only calendar in the store, is ticked once the copy is on.
    EXPECT_EQ(ticked(), "Shared");
    // The export runs in the background, so this polls until the calendar reads back two events,
    // with a limit of 30.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil(
        [&] { return eventsIn(shared->calendarIdentifier()).size() == 2; }, 30));
    std::vector<std::string> events = eventsIn(shared->calendarIdentifier());
    // Sorting makes the check independent of the reader's order: "Concert ()" comes before
    // "Lookalike (...)".
    std::sort(events.begin(), events.end());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "Lookalike (Morvaines+:someone-1)");
    EXPECT_EQ(events[0], "Concert ()") << "what ties it to its event is out of the notes";

    // An outside iCalendar reader finds the copy on its day.
    const std::string python = testsupport::pythonWithModule("icalendar");
    // An empty result means no Python with the icalendar module was found, and the outside check
    // is skipped.
    if (!python.empty()) {
        std::string found;
        for (const auto& entry : fs::directory_iterator(calstore::EventStore::defaultDirectory() /
                                                        shared->calendarIdentifier())) {
            if (entry.path().extension() != ".ics")
                continue;
            // The output goes two levels up, into the store's directory, so it does not land in
            // the folder being iterated.
            const fs::path out = entry.path().parent_path().parent_path() / "read.txt";
            // The script prints each VEVENT's SUMMARY and its decoded DTSTART in ISO form. Both
            // paths are shell-quoted. The find checks below match the date at the start of that
            // ISO text.
            const std::string command =
                python +
                " -c 'import icalendar,sys\nfor e in icalendar.Calendar.from_ical(open(sys.argv[1],\"rb\")"
                ".read()).walk(\"VEVENT\"): print(e[\"SUMMARY\"], e.decoded(\"DTSTART\").isoformat())' " +
                testsupport::shellQuoted(entry.path().string()) + " > " +
                testsupport::shellQuoted(out.string());
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            found += testsupport::readFile(out);
            fs::remove(out);
        }
        EXPECT_NE(found.find("Concert 2026-05-01"), std::string::npos) << found;
        EXPECT_NE(found.find("Lookalike 2026-04-02"), std::string::npos) << found;
    }

    // Turning the copy off removes Concert but leaves Lookalike, whose notes only look like a
    // copy's.
    turnCopy(false);
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey(morvaines::kCalendarSyncKey));
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(eventsIn(shared->calendarIdentifier()),
              std::vector<std::string>{"Lookalike (Morvaines+:someone-1)"});
}

// The two birthday switches change the copy at once: each person's
// birthdays of this year and the next come or go with the switch (one file
// each in the calendar's folder), beside the own event always copied.
TEST_F(SettingsCalendarSyncTest, TheBirthdaySwitchesChangeTheCopyAtOnce) {
    auto shared = addCalendar("Shared");
    using calendartest::CalendarBookHome;
    CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Anna", "Book", 19900320,
                                    morvaines::ContactSourceAddressBook);
    CalendarBookHome::addPersonDate(morvaines::EventTypeBirthday, "Kim", "Friend", 19850410,
                                    morvaines::ContactSourceKinlink);
    CalendarBookHome::addOwnEvent("Concert", 20260501, false);
    CalendarBookHome::save();
    fnd::UserDefaults::standard().set(morvaines::kCalendarSyncKey, fnd::Value(true));
    fnd::UserDefaults::standard().set(morvaines::kCalendarSyncCalendarIDKey,
                                      fnd::Value(shared->calendarIdentifier()));
    // Runs one export with the copy on and Shared stored, before the page exists, so the starting
    // count is known.
    morvaines::UpdatePipeline::startCalendarUpdateInBackground(CalendarBookHome::book());
    CalendarBookHome::waitForUpdates();
    const fs::path folder = calstore::EventStore::defaultDirectory() / shared->calendarIdentifier();
    // Counts only .ics files, one per copied event. Each bool adds 0 or 1.
    auto files = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.path().extension() == ".ics";
        return n;
    };
    // The birthday keys were cleared by the last TearDown, and then only the own event is copied.
    ASSERT_EQ(files(), 1u) << "the own event only";

    showCalendarPage();
    struct Case {
        int row; // 0 Contact Birthdays, 1 Kinlink Birthdays
        bool on;
        std::size_t files;
    } cases[] = {{0, true, 3}, {1, true, 5}, {0, false, 3}, {1, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << (c.on ? " on" : " off"));
        auto toggle =
            std::dynamic_pointer_cast<ui::Switch>(cell(*page_->tableView(), 2, c.row)->accessoryView());
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(driver_.setSwitch(toggle, c.on));
        // The switch writes its own key at once, before any export finishes.
        EXPECT_EQ(fnd::UserDefaults::standard().boolForKey(c.row == 0 ? morvaines::kCalendarSyncBirthdaysKey
                                                                      : morvaines::kCalendarSyncKinlinkKey),
                  c.on);
        // Waits for the export the switch started before counting files.
        CalendarBookHome::waitForUpdates();
        EXPECT_EQ(files(), c.files);
    }
}

TEST_F(SettingsCalendarSyncTest, WithoutAccessTheSwitchIsDisabledAndSaysHowToAllowIt) {
    // Access is Denied before the page is made. TearDown sets it back to NotDetermined.
    calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                 calstore::AuthorizationStatus::Denied);
    showCalendarPage();
    auto& table = *page_->tableView();
    auto row = cell(table, 0, 0);
    EXPECT_EQ(row->detailTextLabel()->text(), "Disabled");
    EXPECT_FALSE(row->accessoryView());
    EXPECT_FALSE(row->isUserInteractionEnabled());
    // The footer of the switch section tells the user where to allow access.
    EXPECT_NE(page_->titleForFooterInSection(table, 0).value_or("").find("Privacy > Calendar"),
              std::string::npos);
}

} // namespace settingstest
