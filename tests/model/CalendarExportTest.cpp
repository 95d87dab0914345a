/*
 * Tests the export that copies the book's events into a calendar store as all-day, free events,
 * one per event and year index, each keyed "id-index". The key functions build a key, parse it
 * back, and read it from an event's property or from notes in the earlier form. The fixture builds
 * a folder store with two calendars, settings aimed at the "Morvaines" calendar and a fixed set of
 * events. Each run() builds a new CalendarExport over the current settings_, and copies() reads
 * the result back through a second store over the same folder. The file named by copiesFile lists
 * the identifiers the export made, and only those events count as its own.
 */
#include "model/CalendarExport.h"

#include "model/AlertStates.h"
#include "platform/calendarstore/EventStore.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

using namespace morvaines;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

TEST(CalendarCopyKeyTest, OnlyTheApplicationsOwnFormIsRecognised) {
    EXPECT_EQ(calendarCopyKey("ABC", 2), "ABC-2");
    // The id is everything before the last hyphen, so "4F1C-77-AA-1" keeps its inner hyphens.
    // Indices 0 to 2 are accepted and 3 is not. An empty id, a key with no hyphen, trailing text,
    // a line break and the empty key all give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"ABC-0", "ABC"},
        {"4F1C-77-AA-1", "4F1C-77-AA"},
        {"christmasDay-2", "christmasDay"},
        {"ABC-3", std::nullopt},
        {"-1", std::nullopt},
        {"ABC", std::nullopt},
        {"ABC-1 see you", std::nullopt},
        {"AB\nC-1", std::nullopt},
        {"", std::nullopt},
    };
    // The key is streamed so a failing case names itself.
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(eventIDFromCalendarCopyKey(key), expected) << key;
}

// A copy is known by its property; one an earlier version wrote, by its
// notes of exactly that version's form.
TEST(CalendarCopyKeyTest, ACopyCarriesItsKeyInItsPropertyOrInNotesOfTheEarlierForm) {
    // The store only creates the events. Nothing in this test is saved.
    testsupport::TempDir dir;
    calstore::EventStore store(dir.path());
    // A nullopt property models an event with no copy property.
    struct Case {
        std::optional<std::string> property;
        std::string notes;
        std::optional<std::string> key;
    } cases[] = {
        {"ABC-1", "", "ABC-1"},
        {"ABC-1", "Bring flowers", "ABC-1"},
        {"ABC-7", "Morvaines+:ABC-1", std::nullopt}, // the property decides
        {std::nullopt, "Morvaines+:ABC-1", "ABC-1"},
        {std::nullopt, "Morvaines+:4F1C-77-AA-2", "4F1C-77-AA-2"},
        {std::nullopt, "morvaines+:ABC-1", std::nullopt},
        {std::nullopt, "Call about Morvaines+:ABC-1", std::nullopt},
        {std::nullopt, "Morvaines+:ABC-1 see you", std::nullopt},
        {std::nullopt, "Morvaines+:AB\nC-1", std::nullopt},
        {std::nullopt, "Our Morvaines+: party notes", std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    // Each case gets a fresh event, so no property or notes carry over. The "ABC-7" case shows
    // that a present property is the only thing read: its index is out of range, so the result is
    // nullopt even though the notes hold a valid key.
    for (const Case& c : cases) {
        auto event = calstore::Event::eventWithEventStore(store);
        event->setExtendedProperty(kCalendarCopyProperty, c.property);
        event->setNotes(c.notes);
        // An absent property prints as "-" in the failure message.
        EXPECT_EQ(calendarCopyKeyOf(*event), c.key) << c.property.value_or("-") << " " << c.notes;
    }
}

// Today is 2026-03-15 (Europe/Prague): copies are kept from 2026-03-08 to 2027-12-31.
class CalendarExportTest : public modeltest::StoreFixture {
protected:
    // StoreFixture::SetUp must run first because it provides context_ and dir_. Events are then
    // authorised so the export goes ahead, and settings_ aims at the "Morvaines" calendar by
    // identifier. Of the events, ann_ is manual, bob_ comes from the address book and kim_ from
    // Kinlink. once_ happens one time, yearly_ repeats, and the hidden "Secret" must never get a
    // copy.
    void SetUp() override {
        StoreFixture::SetUp();
        MorvainesDate::updateNowTrimmed();
        // The authorisation status is set on the EventStore class rather than on one store, so
        // TearDown puts it back to NotDetermined to keep it from leaking into other tests.
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::Authorized);
        store_ = std::make_unique<calstore::EventStore>(dir_ / "Calendars");
        mine_ = calendar("Morvaines");
        // "Work" is later chosen by name and type, and it also holds most of the foreign events.
        other_ = calendar("Work");
        settings_.calendarSync = true;
        settings_.calendarID = mine_->calendarIdentifier();
        // Tests delete this file or add lines to it to change which events the export counts as
        // its own.
        settings_.copiesFile = dir_ / "CalendarCopies.txt";

        ann_ = contactEvent(ContactSourceManual, "Ann", "Own", EventTypeBirthday, 19800612, "A");
        // bob_ is only copied while settings_.birthdays is on, and kim_ only while
        // settings_.kinlink is on. Both are off at first, so only ann_'s birthday is copied.
        bob_ = contactEvent(ContactSourceAddressBook, "Bob", "Book", EventTypeBirthday, 19900401, "B");
        kim_ = contactEvent(ContactSourceKinlink, "Kim", "Kin", EventTypeBirthday, 19850701, "K");
        once_ = ownEvent("Concert", "O", 20260501, false);
        yearly_ = ownEvent("Cleaning day", "Y", 20200310, true);
        // Hidden through its view, so no "H-" key may ever appear.
        ownEvent("Secret", "H", 20260401, false)->view()->setHidden(true);
        save();
    }
    void TearDown() override {
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::NotDetermined);
        StoreFixture::TearDown();
    }

    // The calendar is saved in store_ and returned, so its identifier can go into the settings and
    // name its folder.
    std::shared_ptr<calstore::Calendar> calendar(const std::string& title) {
        auto c = calstore::Calendar::calendarForEntityType(calstore::EntityType::Event, *store_);
        c->setTitle(title);
        EXPECT_TRUE(store_->saveCalendar(c, true));
        return c;
    }

    // The event hangs on a new contact of the given source. Its sort date is computed with default
    // alert settings before the export sees it.
    std::shared_ptr<Event> contactEvent(int source, const std::string& first, const std::string& last,
                                        int type, int date, const std::string& id) {
        auto event = makeEvent(type, date, 0);
        event->setEventID(id);
        makeContact(source, first, last)->addEventsObject(event);
        AlertStates(*context_, AlertSettings{}).updateSortDateForEvent(*event);
        return event;
    }

    // The date doubles as the yearly rule. For 20200310 the repeat month is 20200310 / 100 % 100 =
    // 3, the ordinal is 20200310 % 100 = 10 and the repeat day is 0, so the event repeats on 10
    // March.
    std::shared_ptr<Event> ownEvent(const std::string& name, const std::string& id, int date, bool repeats) {
        auto event = makeEvent(EventTypeCustom, date, date, name);
        event->setEventID(id);
        event->setRepeat(repeats ? 1 : 0);
        event->setRepeatMonth(date / 100 % 100);
        event->setRepeatDay(0);
        event->setRepeatOrdinal(date % 100);
        AlertStates(*context_, AlertSettings{}).updateSortDateForEvent(*event);
        return event;
    }

    void save() {
        fnd::Error error;
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
    }

    // A new CalendarExport is built on every call, so changes to settings_ between runs take
    // effect. An empty cancel means the run is never cancelled.
    void run(bool remove = false, CalendarExport::CancellationCheck cancel = {}) {
        CalendarExport(*context_, *store_, settings_).updateCalendarInOperation(cancel, remove);
    }

    // The defaulted == lets whole maps be compared, identifiers included, which proves a later run
    // updated the events in place instead of making new ones.
    struct Copy {
        std::string title;
        int day; // YYYYMMDD
        std::string calendar;
        std::string identifier;
        std::string notes;
        bool operator==(const Copy&) const = default;
    };
    // Every event of the folder in the search window, by its key.
    std::map<std::string, Copy> copies() {
        // A second store over the folder reads what was written to disk, not what store_ holds in
        // memory.
        calstore::EventStore reader(dir_ / "Calendars");
        std::map<std::string, Copy> out;
        // The window is wider than the kept range, so copies that should have been dropped would
        // still show up.
        const auto events = reader.eventsMatchingPredicate(reader.predicateForEventsWithStartDate(
            MorvainesDate(2025, 12, 1).date(), MorvainesDate(2028, 7, 1).date(), std::nullopt));
        for (const auto& e : events) {
            // An event with no key lands under "". If two events share a key, only one of them
            // survives in the map, which is why the duplicate and foreign tests count events
            // themselves.
            const std::string key = calendarCopyKeyOf(*e).value_or("");
            EXPECT_TRUE(e->isAllDay()) << key;
            EXPECT_EQ(e->availability(), calstore::Availability::Free) << key;
            out[key] = Copy{e->title(), MorvainesDate::morvainesDataWithDate(*e->startDate()).integerValue(),
                            e->calendar()->title(), e->eventIdentifier(), e->notes()};
        }
        return out;
    }
    // Map order makes the returned keys sorted.
    std::vector<std::string> keysOf(const std::map<std::string, Copy>& c) {
        std::vector<std::string> out;
        for (const auto& [key, copy] : c)
            out.push_back(key);
        return out;
    }

    // A "Foreign" event is one the export did not make: its identifier is never in the copies
    // file. The optional key is set as the property, exactly as the export would write it.
    void addForeign(const std::shared_ptr<calstore::Calendar>& calendar, const std::string& notes, int day,
                    std::optional<std::string> key = std::nullopt) {
        auto e = calstore::Event::eventWithEventStore(*store_);
        e->setCalendar(calendar);
        e->setTitle("Foreign");
        e->setAllDay(true);
        const fnd::Date d = MorvainesDate::morvainesDataWithInteger(day).date();
        e->setStartDate(d);
        e->setEndDate(d);
        e->setNotes(notes);
        e->setExtendedProperty(kCalendarCopyProperty, std::move(key));
        e->setAvailability(calstore::Availability::Free);
        ASSERT_TRUE(store_->saveEvent(e, calstore::Span::ThisEvent, true));
    }

    std::unique_ptr<calstore::EventStore> store_;
    std::shared_ptr<calstore::Calendar> mine_, other_;
    CalendarExportSettings settings_;
    std::shared_ptr<Event> ann_, bob_, kim_, once_, yearly_;
};

TEST_F(CalendarExportTest, WritesTheVisibleSelectedEventsForThreeYears) {
    // An id its key could not give back gets no copy (it would be added again on every run).
    ownEvent("Odd", "two\nlines", 20260601, true);
    run();
    const auto c = copies();
    // Last year's dates are all more than 7 days past; the one-time event has index 0 only.
    EXPECT_EQ(keysOf(c), (std::vector<std::string>{"A-1", "A-2", "O-0", "Y-1", "Y-2"}));
    EXPECT_EQ(c.at("A-1").title, "Ann Own's 46th Birthday");
    EXPECT_EQ(c.at("A-1").day, 20260612);
    EXPECT_EQ(c.at("A-2").title, "Ann Own's 47th Birthday");
    EXPECT_EQ(c.at("A-2").day, 20270612);
    EXPECT_EQ(c.at("O-0").title, "Concert");
    EXPECT_EQ(c.at("O-0").day, 20260501);
    // 2026-03-10 is five days before the fixed today of 2026-03-15, inside the seven days that are
    // kept.
    EXPECT_EQ(c.at("Y-1").day, 20260310) << "within the 7 days kept";
    EXPECT_EQ(c.at("Y-2").day, 20270310);
    for (const auto& [key, copy] : c) {
        EXPECT_EQ(copy.calendar, "Morvaines") << key;
        EXPECT_EQ(copy.notes, "") << key << ": the notes are a person's to read";
    }

    // A second run changes nothing.
    run();
    // Equal maps, identifiers included, mean nothing was recreated.
    EXPECT_EQ(copies(), c);
}

TEST_F(CalendarExportTest, FollowsChangesOfTheEventsAndSettings) {
    run();
    const auto before = copies();

    // A moved date updates the copies in place.
    ann_->setDate(19800620);
    run();
    auto c = copies();
    // Moving 19800612 to 19800620 moves both copies to the 20th while A-1 keeps its identifier.
    EXPECT_EQ(c.at("A-1").day, 20260620);
    EXPECT_EQ(c.at("A-1").identifier, before.at("A-1").identifier);
    EXPECT_EQ(c.at("A-2").day, 20270620);

    // Birthdays of Contacts people and Kinlink friends follow their switches.
    settings_.birthdays = true;
    settings_.kinlink = true;
    run();
    c = copies();
    EXPECT_TRUE(c.count("B-1") && c.count("B-2"));
    EXPECT_TRUE(c.count("K-1") && c.count("K-2"));
    settings_.birthdays = false;
    run();
    c = copies();
    // Turning birthdays back off removes Bob's copies but leaves Kim's, so each switch affects
    // only its own source.
    EXPECT_FALSE(c.count("B-1") || c.count("B-2"));
    EXPECT_TRUE(c.count("K-1"));

    // Hidden and deleted events lose their copies.
    ann_->contact()->setHidden(true);
    yearly_->view()->setHidden(true);
    context_->deleteObject(once_);
    save();
    run();
    EXPECT_EQ(keysOf(copies()), (std::vector<std::string>{"K-1", "K-2"}));

    // Another calendar chosen: the copies move to it.
    settings_.calendarID.reset();
    settings_.calendarName = "Work";
    settings_.calendarType = static_cast<int>(calstore::CalendarType::Local);
    run();
    for (const auto& [key, copy] : copies())
        EXPECT_EQ(copy.calendar, "Work") << key;
}

// Only the events the export made are its copies: an event of someone
// else's is never changed or removed, whatever its key or notes say, also
// when they are exactly of the export's form (a calendar shared with
// others, an earlier version's notes).
TEST_F(CalendarExportTest, OnlyItsOwnCopiesAreChangedOrRemoved) {
    // Three of these notes have exactly the earlier form: "GONE-1" names no event in the book,
    // "A-1" matches a real copy, and "Y-0" is an index that is not kept. The other three differ in
    // case, have surrounding text or have a malformed id.
    const std::vector<std::string> foreign = {"Ask about Morvaines+:A-1 tomorrow",
                                              "morvaines+:zzz-1",
                                              "Morvaines+:" + std::string(20, 'x'),
                                              "Morvaines+:GONE-1",
                                              "Morvaines+:A-1",
                                              "Morvaines+:Y-0"};
    int day = 20260620;
    for (const std::string& notes : foreign)
        addForeign(notes == "Morvaines+:A-1" ? mine_ : other_, notes, day++);
    // This event has A-2's exact property but is not remembered. The export still makes its own
    // A-2 beside it.
    addForeign(mine_, "", day++, "A-2"); // someone else's with the property
    run();
    // Every event: its key, notes and title.
    struct Seen {
        std::string key, notes, title;
    };
    // Unlike copies(), this keeps every event, including duplicate keys and foreign events.
    auto seen = [&] {
        std::vector<Seen> out;
        calstore::EventStore reader(dir_ / "Calendars");
        for (const auto& e : reader.eventsMatchingPredicate(reader.predicateForEventsWithStartDate(
                 MorvainesDate(2025, 12, 1).date(), MorvainesDate(2028, 7, 1).date(), std::nullopt)))
            out.push_back({calendarCopyKeyOf(*e).value_or(""), e->notes(), e->title()});
        return out;
    };
    auto count = [](const std::vector<Seen>& all, auto matches) {
        return std::count_if(all.begin(), all.end(), matches);
    };
    auto foreignWith = [](const std::string& notes) {
        return [notes](const Seen& e) { return e.title == "Foreign" && e.notes == notes; };
    };
    auto ownWith = [](const std::string& key) {
        // An event counts as the export's own copy only if it is not titled "Foreign", has the key
        // and has no notes.
        return [key](const Seen& e) { return e.title != "Foreign" && e.key == key && e.notes.empty(); };
    };
    auto all = seen();
    for (const std::string& notes : foreign)
        EXPECT_EQ(count(all, foreignWith(notes)), 1) << notes;
    EXPECT_EQ(count(all, [](const Seen& e) { return e.title == "Foreign" && e.key == "A-2"; }), 1);
    for (const char* own : {"A-1", "A-2", "O-0", "Y-1", "Y-2"})
        EXPECT_EQ(count(all, ownWith(own)), 1) << own;
    // 6 foreign events + 1 keyed foreign event + 5 copies = 12.
    EXPECT_EQ(all.size(), foreign.size() + 1 + 5);

    // The removal takes the export's copies and nothing else.
    run(true);
    all = seen();
    // The removal leaves exactly the 7 foreign events.
    EXPECT_EQ(all.size(), foreign.size() + 1);
    for (const Seen& e : all)
        EXPECT_EQ(e.title, "Foreign") << e.notes;

    // A copy made and then removed by hand, the file of remembered copies
    // gone: the next run makes the copies anew and remembers them.
    run();
    ASSERT_TRUE(std::filesystem::remove(dir_ / "CalendarCopies.txt"));
    run();
    // The forgotten A-2 now counts as someone else's, so a second one is made.
    EXPECT_EQ(count(seen(), ownWith("A-2")), 2) << "the old copy is no longer known as one";
    run(true);
    // The removal takes only the remembered copy. The forgotten one stays, like any foreign event.
    EXPECT_EQ(count(seen(), ownWith("A-2")), 1);
}

// Copies an earlier version wrote, with the key in their notes: known as
// the export's own by their identifiers and those notes, so they are
// neither made again nor left behind; the next run moves the key into the
// property and clears the notes, and a removal takes them.
TEST_F(CalendarExportTest, CopiesOfAnEarlierVersionAreTakenOverWithoutDuplicates) {
    run();
    const auto made = copies();
    ASSERT_EQ(made.size(), 5u);
    {
        // The copies are turned back into the earlier form: the property is removed and the key is
        // put in the notes. Each save is left uncommitted and all are committed once at the end.
        calstore::EventStore writer(dir_ / "Calendars");
        for (const auto& [key, copy] : made) {
            auto event = writer.eventWithIdentifier(copy.identifier);
            ASSERT_TRUE(event);
            event->setExtendedProperty(kCalendarCopyProperty, std::nullopt);
            event->setNotes(kCalendarNotesPrefix + key);
            ASSERT_TRUE(writer.saveEvent(event, calstore::Span::ThisEvent, false));
        }
        ASSERT_TRUE(writer.commit());
    }
    const auto folder = dir_ / "Calendars" / mine_->calendarIdentifier();
    const std::string earlier = readFile(folder / (made.at("A-1").identifier + ".ics"));
    // The notes are written as the file's DESCRIPTION line, and before this run the file has no
    // property line.
    ASSERT_NE(earlier.find("DESCRIPTION:Morvaines+:A-1\r\n"), std::string::npos) << earlier;
    ASSERT_EQ(earlier.find(kCalendarCopyProperty), std::string::npos) << earlier;

    run();
    // Equal maps, identifiers included, mean the earlier copies were taken over rather than made
    // again.
    EXPECT_EQ(copies(), made) << "the same events, keyed and without notes";
    const std::string now = readFile(folder / (made.at("A-1").identifier + ".ics"));
    EXPECT_EQ(now.find("DESCRIPTION"), std::string::npos) << now;
    // After the take-over, the key sits on its own property line and no DESCRIPTION is left.
    EXPECT_NE(now.find("X-MORVAINES-EVENT:A-1\r\n"), std::string::npos) << now;

    // Copies still of the earlier form go with the removal.
    {
        // O-0 alone is put back into the notes form, so the removal must recognise that form too.
        calstore::EventStore writer(dir_ / "Calendars");
        auto event = writer.eventWithIdentifier(made.at("O-0").identifier);
        event->setExtendedProperty(kCalendarCopyProperty, std::nullopt);
        event->setNotes("Morvaines+:O-0");
        ASSERT_TRUE(writer.saveEvent(event, calstore::Span::ThisEvent, true));
    }
    run(true);
    EXPECT_TRUE(copies().empty());
}

// Two copies of the same key, both made by the export (a file synced
// back twice): the later one goes.
TEST_F(CalendarExportTest, ADuplicateOfItsOwnCopyIsRemoved) {
    // The copied file gets a different UID, and its identifier is added to the copies file, so the
    // export counts both events as its own.
    run();
    const auto c = copies();
    calstore::EventStore reader(dir_ / "Calendars");
    auto original = reader.eventWithIdentifier(c.at("A-2").identifier);
    ASSERT_TRUE(original);
    // The same event again under another UID, remembered as one of the export's.
    const auto folder = dir_ / "Calendars" / mine_->calendarIdentifier();
    std::string text = readFile(folder / (original->eventIdentifier() + ".ics"));
    const std::string uid = original->eventIdentifier();
    // Only the first occurrence of the identifier in the file text is replaced.
    text.replace(text.find(uid), uid.size(), "DUPLICATE-OF-A2");
    writeFile(folder / "DUPLICATE-OF-A2.ics", text);
    std::string remembered = readFile(dir_ / "CalendarCopies.txt");
    writeFile(dir_ / "CalendarCopies.txt", remembered + "DUPLICATE-OF-A2\n");
    run();
    int count = 0;
    // The 2027 window holds only A-2's year. Counting here, not through copies(), keeps the two
    // copies from collapsing into one map entry.
    for (const auto& e :
         calstore::EventStore(dir_ / "Calendars")
             .eventsMatchingPredicate(reader.predicateForEventsWithStartDate(
                 MorvainesDate(2027, 1, 1).date(), MorvainesDate(2028, 1, 1).date(), std::nullopt)))
        count += calendarCopyKeyOf(*e) == "A-2";
    EXPECT_EQ(count, 1);
}

TEST_F(CalendarExportTest, NothingHappensWhenOffUnauthorisedOrCancelled) {
    struct Case {
        const char* name;
        bool sync;
        calstore::AuthorizationStatus status;
        // The number of checks answered "not cancelled" before the first "cancelled".
        int cancelAfterChecks; // -1: never
    };
    for (const Case& k :
         {Case{"export off", false, calstore::AuthorizationStatus::Authorized, -1},
          Case{"no access", true, calstore::AuthorizationStatus::Denied, -1},
          Case{"cancelled at once", true, calstore::AuthorizationStatus::Authorized, 0},
          Case{"cancelled among the rows", true, calstore::AuthorizationStatus::Authorized, 3}}) {
        settings_.calendarSync = k.sync;
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event, k.status);
        int checks = 0;
        CalendarExport::CancellationCheck cancel;
        if (k.cancelAfterChecks >= 0)
            cancel = [&] { return checks++ >= k.cancelAfterChecks; };
        run(false, cancel);
        // The status is restored before the next case, so each case differs in one condition only.
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                     calstore::AuthorizationStatus::Authorized);
        EXPECT_TRUE(copies().empty()) << k.name;
        // A run stopped for any of these reasons leaves no unsaved changes in store_.
        EXPECT_FALSE(store_->hasChanges()) << k.name;
    }

    // Removal while the export is off removes nothing.
    settings_.calendarSync = true;
    run();
    settings_.calendarSync = false;
    // With the export off, removal is refused just like writing, so all 5 copies stay.
    run(true);
    EXPECT_EQ(copies().size(), 5u);
}

// The calendar file is read by an independent iCalendar implementation.
TEST_F(CalendarExportTest, WrittenCalendarParsesInPythonIcalendar) {
    const std::string interpreter = testsupport::pythonWithModule("icalendar");
    // An empty result means no interpreter with the module was found, and the test is skipped
    // rather than failed.
    if (interpreter.empty())
        GTEST_SKIP() << "python3 with the icalendar module is not installed";

    run();
    // For each VEVENT the script writes one line: key property, DESCRIPTION (or None), SUMMARY,
    // decoded start and end, and TRANSP.
    const char* check = "import icalendar,sys\n"
                        "cal = icalendar.Calendar.from_ical(open(sys.argv[1],'rb').read())\n"
                        "rows = sorted('%s|%s|%s|%s|%s|%s' % (e['X-MORVAINES-EVENT'], e.get('DESCRIPTION'),"
                        " e['SUMMARY'],"
                        " e.decoded('DTSTART').isoformat(), e.decoded('DTEND').isoformat(), e.get('TRANSP'))"
                        " for e in cal.walk('VEVENT'))\n"
                        "open(sys.argv[2],'w',encoding='utf-8').write('\\n'.join(rows) + '\\n')\n";
    writeFile(dir_ / "check.py", check);
    // Each event in its file, the files read one after the other.
    auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    std::string all;
    // Each copy is its own .ics file in the calendar's folder. Any other file is skipped.
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_ / "Calendars" / mine_->calendarIdentifier())) {
        if (entry.path().extension() != ".ics")
            continue;
        const std::string command = interpreter + " " + quoted(dir_ / "check.py") + " " +
                                    quoted(entry.path()) + " " + quoted(dir_ / "out.txt");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // out.txt is overwritten by each run of the script, so it is read after each file.
        all += readFile(dir_ / "out.txt");
    }
    std::vector<std::string> lines;
    // Lines keep their newline. Sorting across files makes the result independent of directory
    // order.
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(all.substr(at, end - at + 1));
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& line : lines)
        sorted += line;
    // The key out of sight, no description.
    EXPECT_EQ(sorted, "A-1|None|Ann Own's 46th Birthday|2026-06-12|2026-06-13|TRANSPARENT\n"
                      "A-2|None|Ann Own's 47th Birthday|2027-06-12|2027-06-13|TRANSPARENT\n"
                      "O-0|None|Concert|2026-05-01|2026-05-02|TRANSPARENT\n"
                      "Y-1|None|Cleaning day|2026-03-10|2026-03-11|TRANSPARENT\n"
                      "Y-2|None|Cleaning day|2027-03-10|2027-03-11|TRANSPARENT\n");
}

} // namespace
