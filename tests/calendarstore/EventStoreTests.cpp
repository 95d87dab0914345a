#include "platform/calendarstore/EventStore.h"
#include "platform/calendarstore/ICalendar.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace calstore;
using testsupport::failureOf;
using testsupport::readFile;
using testsupport::succeeded;
using testsupport::writeFile;

namespace {

// Midnight of a day in the test zone (Europe/Prague).
fnd::Date day(int year, int month, int dayOfMonth, int hour = 0, int minute = 0) {
    return fnd::Calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::current())
        .date(year, month, dayOfMonth, hour, minute);
}

fnd::Date utc(int year, int month, int dayOfMonth, int hour, int minute = 0) {
    return fnd::Calendar(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::utc())
        .date(year, month, dayOfMonth, hour, minute);
}

std::vector<std::string> titles(const std::vector<std::shared_ptr<Event>>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e->title());
    return out;
}

class EventStoreTest : public testing::Test {
protected:
    void SetUp() override {
        EventStore::setAuthorizationStatus(EntityType::Event, AuthorizationStatus::Authorized);
        EventStore::setAccessRequestAnswer(true);
        store = std::make_unique<EventStore>(folder());
        home = Calendar::calendarForEntityType(EntityType::Event, *store);
        home->setTitle("Home");
        home->setColor(Color{1, 0, 0, 1});
        ASSERT_TRUE(store->saveCalendar(home, true));
    }
    void TearDown() override {
        EventStore::setAuthorizationStatus(EntityType::Event, AuthorizationStatus::NotDetermined);
    }

    std::filesystem::path folder() const { return dir.path() / "Calendars"; }
    // A calendar's folder, and the file of one of its events.
    std::filesystem::path folderOf(const std::shared_ptr<Calendar>& calendar) const {
        return folder() / calendar->calendarIdentifier();
    }
    std::filesystem::path fileOf(const std::shared_ptr<Calendar>& calendar,
                                 const std::shared_ptr<Event>& event) const {
        return folderOf(calendar) / (event->eventIdentifier() + ".ics");
    }
    // Every file below the store's folder with its contents (the lock left out).
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder()))
            if (entry.is_regular_file() && entry.path().filename() != ".lock")
                out[std::filesystem::relative(entry.path(), folder()).string()] = readFile(entry.path());
        return out;
    }

    // An all-day event from `first` to `last` (days, inclusive).
    std::shared_ptr<Event> allDay(const std::string& title, fnd::Date first, fnd::Date last,
                                  const std::shared_ptr<Calendar>& calendar, std::string notes = {}) {
        auto event = Event::eventWithEventStore(*store);
        event->setCalendar(calendar);
        event->setTitle(title);
        event->setAllDay(true);
        event->setStartDate(first);
        event->setEndDate(last);
        event->setAvailability(Availability::Free);
        event->setNotes(std::move(notes));
        return event;
    }

    std::vector<std::shared_ptr<Event>> query(EventStore& s, fnd::Date from, fnd::Date to,
                                              std::optional<std::vector<std::shared_ptr<Calendar>>> in = {}) {
        return s.eventsMatchingPredicate(s.predicateForEventsWithStartDate(from, to, std::move(in)));
    }

    testsupport::TempDir dir;
    std::unique_ptr<EventStore> store;
    std::shared_ptr<Calendar> home;
};

TEST_F(EventStoreTest, SavedEventsReadBackFromANewStore) {
    auto event = allDay("Jana's birthday", day(2026, 3, 20), day(2026, 3, 20), home, "Morvaines+:E1-1");
    ASSERT_TRUE(succeeded(store->saveEvent(event, Span::ThisEvent, true)));
    ASSERT_FALSE(event->eventIdentifier().empty());

    // The calendar as calendar tools keep it: a folder with its name and
    // colour, the event in a file of its own named by its UID.
    EXPECT_EQ(readFile(folderOf(home) / "displayname"), "Home\n");
    EXPECT_EQ(readFile(folderOf(home) / "color"), "#FF0000\n");
    std::string text = readFile(fileOf(home, event));
    EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("UID:" + event->eventIdentifier() + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20260320\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DTEND;VALUE=DATE:20260321\r\n"), std::string::npos);
    EXPECT_NE(text.find("TRANSP:TRANSPARENT\r\n"), std::string::npos);
    EXPECT_NE(text.find("DTSTAMP:20260315T120000Z\r\n"), std::string::npos);

    EventStore reopened(folder());
    auto found = query(reopened, day(2026, 3, 1), day(2026, 4, 1));
    ASSERT_EQ(found.size(), 1u);
    const Event& back = *found[0];
    EXPECT_EQ(back.eventIdentifier(), event->eventIdentifier());
    EXPECT_EQ(back.title(), "Jana's birthday");
    EXPECT_EQ(back.notes(), "Morvaines+:E1-1");
    EXPECT_TRUE(back.isAllDay());
    EXPECT_EQ(back.startDate(), day(2026, 3, 20));
    EXPECT_EQ(back.endDate(), day(2026, 3, 21).addingTimeInterval(-1));
    EXPECT_EQ(back.availability(), Availability::Free);
    EXPECT_EQ(back.calendar()->title(), "Home");
    EXPECT_EQ(back.calendar()->calendarIdentifier(), home->calendarIdentifier());
    EXPECT_EQ(back.calendar()->color(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(reopened.eventWithIdentifier(event->eventIdentifier())->title(), "Jana's birthday");

    // Changing a read event keeps its identifier, its file and its single copy.
    auto again = found[0];
    again->setStartDate(day(2026, 3, 22));
    again->setEndDate(day(2026, 3, 22));
    ASSERT_TRUE(reopened.saveEvent(again, Span::ThisEvent, true));
    auto moved = query(*store, day(2026, 3, 1), day(2026, 4, 1));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]->eventIdentifier(), event->eventIdentifier());
    EXPECT_EQ(moved[0]->startDate(), day(2026, 3, 22));
    EXPECT_EQ(files().size(), 3u) << "displayname, color and the one event's file";
}

TEST_F(EventStoreTest, RangeQueriesFindOverlappingEventsOfTheChosenCalendars) {
    auto work = Calendar::calendarForEntityType(EntityType::Event, *store);
    work->setTitle("Work");
    ASSERT_TRUE(store->saveCalendar(work, true));
    ASSERT_TRUE(store->saveEvent(allDay("one day", day(2026, 3, 20), day(2026, 3, 20), home), Span::ThisEvent,
                                 false));
    ASSERT_TRUE(store->saveEvent(allDay("three days", day(2026, 3, 30), day(2026, 4, 1), home),
                                 Span::ThisEvent, false));
    ASSERT_TRUE(store->saveEvent(allDay("work day", day(2026, 3, 20), day(2026, 3, 20), work),
                                 Span::ThisEvent, false));
    auto timed = Event::eventWithEventStore(*store);
    timed->setCalendar(work);
    timed->setTitle("meeting");
    timed->setStartDate(utc(2026, 3, 25, 9));
    timed->setEndDate(utc(2026, 3, 25, 10));
    ASSERT_TRUE(store->saveEvent(timed, Span::ThisEvent, false));
    ASSERT_TRUE(store->commit());

    struct Case {
        fnd::Date from, to;
        std::optional<std::vector<std::shared_ptr<Calendar>>> calendars;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {day(2026, 3, 1), day(2026, 5, 1), {}, {"one day", "work day", "meeting", "three days"}},
        {day(2026, 3, 1), day(2026, 5, 1), std::vector{home}, {"one day", "three days"}},
        {day(2026, 3, 1), day(2026, 5, 1), std::vector{work}, {"work day", "meeting"}},
        // Ends exactly where the day starts / starts where it ends: outside.
        {day(2026, 3, 1), day(2026, 3, 20), {}, {}},
        {day(2026, 3, 21), day(2026, 3, 25), {}, {}},
        {day(2026, 3, 20, 23, 59), day(2026, 3, 21), {}, {"one day", "work day"}},
        // The middle and the last day of a three-day event.
        {day(2026, 3, 31, 12), day(2026, 3, 31, 13), {}, {"three days"}},
        {day(2026, 4, 1, 23), day(2026, 4, 3), {}, {"three days"}},
        {utc(2026, 3, 25, 10), utc(2026, 3, 25, 11), {}, {}},
        {utc(2026, 3, 25, 9, 59), utc(2026, 3, 25, 11), {}, {"meeting"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Events starting together come in calendar order, which is not fixed here.
        auto found = titles(query(*store, cases[i].from, cases[i].to, cases[i].calendars));
        auto expected = cases[i].expected;
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
}

TEST_F(EventStoreTest, StagedChangesAppearTogetherAtCommitAndAbandonedOnesNever) {
    int notifications = 0;
    const void* sender = nullptr;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(kEventStoreChangedNotification, nullptr,
                                                                      [&](const fnd::Notification& n) {
                                                                          ++notifications;
                                                                          sender = n.object;
                                                                      });
    auto a = allDay("a", day(2026, 3, 20), day(2026, 3, 20), home);
    auto b = allDay("b", day(2026, 3, 21), day(2026, 3, 21), home);
    ASSERT_TRUE(store->saveEvent(a, Span::ThisEvent, false));
    ASSERT_TRUE(store->saveEvent(b, Span::ThisEvent, false));
    EventStore other(folder());
    EXPECT_TRUE(query(*store, day(2026, 3, 1), day(2026, 4, 1)).empty());
    EXPECT_TRUE(query(other, day(2026, 3, 1), day(2026, 4, 1)).empty());
    EXPECT_EQ(notifications, 0);

    ASSERT_TRUE(store->commit());
    EXPECT_EQ(titles(query(other, day(2026, 3, 1), day(2026, 4, 1))), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(sender, store.get());

    // A batch that is reset, or whose store goes away, changes nothing.
    const auto before = files();
    ASSERT_TRUE(store->removeEvent(a, Span::ThisEvent, false));
    ASSERT_TRUE(
        store->saveEvent(allDay("c", day(2026, 3, 22), day(2026, 3, 22), home), Span::ThisEvent, false));
    store->reset();
    EXPECT_TRUE(store->commit());
    {
        EventStore abandoned(folder());
        auto stale = query(abandoned, day(2026, 3, 1), day(2026, 4, 1));
        ASSERT_TRUE(abandoned.removeEvent(stale[0], Span::ThisEvent, false));
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(notifications, 1);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(EventStoreTest, RemoveAndMoveKeepOtherEventsAndIdentifiers) {
    auto keep = allDay("keep", day(2026, 3, 20), day(2026, 3, 20), home);
    auto gone = allDay("gone", day(2026, 3, 21), day(2026, 3, 21), home);
    auto move = allDay("move", day(2026, 3, 22), day(2026, 3, 22), home);
    for (const auto& e : {keep, gone, move})
        ASSERT_TRUE(store->saveEvent(e, Span::ThisEvent, false));
    ASSERT_TRUE(store->commit());

    auto other = Calendar::calendarForEntityType(EntityType::Event, *store);
    other->setTitle("Other");
    ASSERT_TRUE(store->saveCalendar(other, false));
    move->setCalendar(other);
    ASSERT_TRUE(store->saveEvent(move, Span::ThisEvent, false));
    ASSERT_TRUE(store->removeEvent(gone, Span::ThisEvent, false));
    ASSERT_TRUE(store->commit());

    EventStore reopened(folder());
    auto inHome = query(reopened, day(2026, 3, 1), day(2026, 4, 1),
                        std::vector{reopened.calendarWithIdentifier(home->calendarIdentifier())});
    EXPECT_EQ(titles(inHome), (std::vector<std::string>{"keep"}));
    auto moved = reopened.eventWithIdentifier(move->eventIdentifier());
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->calendar()->title(), "Other");
    EXPECT_FALSE(reopened.eventWithIdentifier(gone->eventIdentifier()));
    // The moved event's file went to the other calendar; the removed one's is gone.
    EXPECT_TRUE(std::filesystem::exists(fileOf(other, move)));
    EXPECT_FALSE(std::filesystem::exists(fileOf(home, move)));
    EXPECT_FALSE(std::filesystem::exists(fileOf(home, gone)));
    EXPECT_TRUE(std::filesystem::exists(fileOf(home, keep)));
}

TEST_F(EventStoreTest, LongUnicodeNotesSurviveFoldingAndEscaping) {
    std::string notes = "Morvaines+:ABC-0\nŽluťoučký kůň; úpěl, ďábelské ódy\\ 🎂🎉 誕生日おめでとう\r\n";
    for (int i = 0; i < 6; ++i)
        notes += "Příliš žluťoučký kůň úpěl ďábelské ódy 🎁; ";
    auto event = allDay(std::string(40, 'T') + " 🎂 Narozeniny, Jana; \"Janička\"", day(2026, 3, 20),
                        day(2026, 3, 20), home, notes);
    ASSERT_TRUE(store->saveEvent(event, Span::ThisEvent, true));
    std::string text = readFile(fileOf(home, event));
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - pos, 75u);
        EXPECT_NE(static_cast<unsigned char>(text[pos + (text[pos] == ' ' ? 1 : 0)]) & 0xC0, 0x80u)
            << "a piece starts inside a character";
        pos = end + 2;
    }
    EventStore reopened(folder());
    auto back = reopened.eventWithIdentifier(event->eventIdentifier());
    ASSERT_TRUE(back);
    std::string expected = notes;
    expected.replace(expected.find("\r\n"), 2, "\n");
    EXPECT_EQ(back->notes(), expected);
    EXPECT_EQ(back->title(), event->title());
}

// A file another program wrote: several events in one file (which the
// layout tolerates), with what this store does not know.
constexpr const char* kForeign = "BEGIN:VCALENDAR\r\n"
                                 "VERSION:2.0\r\n"
                                 "PRODID:-//Someone Else//Their App//EN\r\n"
                                 "X-SOMETHING-ELSE:keep me\r\n"
                                 "BEGIN:VTIMEZONE\r\n"
                                 "TZID:America/New_York\r\n"
                                 "END:VTIMEZONE\r\n"
                                 "BEGIN:VTODO\r\n"
                                 "UID:todo-1\r\n"
                                 "SUMMARY:Buy a present\r\n"
                                 "END:VTODO\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:timed-ny\r\n"
                                 "DTSTAMP:20260101T000000Z\r\n"
                                 "DTSTART;TZID=America/New_York:20260320T090000\r\n"
                                 "DURATION:PT1H30M\r\n"
                                 "SUMMARY:Call\\, New York\r\n"
                                 "ATTENDEE;CN=\"Doe, J\":mailto:j@example.org\r\n"
                                 "BEGIN:VALARM\r\n"
                                 "ACTION:DISPLAY\r\n"
                                 "TRIGGER:-PT15M\r\n"
                                 "END:VALARM\r\n"
                                 "END:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:timed-utc\r\n"
                                 "DTSTAMP:20260101T000000Z\r\n"
                                 "DTSTART:20260321T080000Z\r\n"
                                 "DTEND:20260321T083000Z\r\n"
                                 "SUMMARY:UTC breakfast\r\n"
                                 "END:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:outlook\r\n"
                                 "DTSTART;TZID=\"W. Europe Standard Time\":20260321T100000\r\n"
                                 "DTEND;TZID=\"W. Europe Standard Time\":20260321T110000\r\n"
                                 "SUMMARY:Windows zone\r\n"
                                 "END:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\n"
                                 "UID:mine\r\n"
                                 "DTSTAMP:20260101T000000Z\r\n"
                                 "DTSTART;VALUE=DATE:20260322\r\n"
                                 "DTEND;VALUE=DATE:20260323\r\n"
                                 "SUMMARY:Name day\r\n"
                                 "X-PRIVATE-FIELD:also keep me\r\n"
                                 "END:VEVENT\r\n"
                                 "END:VCALENDAR\r\n";

// A calendar folder as a sync tool leaves it: its name and colour, the
// events, and files of its own beside them.
void writeFamily(const std::filesystem::path& folder) {
    writeFile(folder / "family" / "displayname", "Family");
    writeFile(folder / "family" / "color", "#00aa00");
    writeFile(folder / "family" / "several.ics", kForeign);
    writeFile(folder / "family" / ".vdirsyncer-status", "not ours");
}

TEST_F(EventStoreTest, ForeignFilesAreReadAndKeptIntactOnRewrite) {
    writeFamily(folder());
    ::chmod((folder() / "family" / "several.ics").c_str(), 0640);
    auto family = store->calendarWithIdentifier("family");
    ASSERT_TRUE(family);
    EXPECT_EQ(family->title(), "Family");
    ASSERT_TRUE(family->color());
    EXPECT_NEAR(family->color()->green, 0xaa / 255.0, 0.001);

    auto events = query(*store, day(2026, 3, 20), day(2026, 3, 23), std::vector{family});
    ASSERT_EQ(titles(events),
              (std::vector<std::string>{"Call, New York", "UTC breakfast", "Windows zone", "Name day"}));
    EXPECT_FALSE(events[0]->isAllDay());
    EXPECT_EQ(events[0]->startDate(), utc(2026, 3, 20, 13)); // 09:00 EDT
    EXPECT_EQ(events[0]->endDate(), utc(2026, 3, 20, 14, 30));
    EXPECT_EQ(events[1]->startDate(), utc(2026, 3, 21, 8));
    EXPECT_EQ(events[1]->endDate(), utc(2026, 3, 21, 8, 30));
    EXPECT_EQ(events[2]->startDate(), utc(2026, 3, 21, 9)); // 10:00 CET
    EXPECT_EQ(events[3]->eventIdentifier(), "mine");

    // Change the all-day event where it is, add one beside it.
    events[3]->setTitle("Name day (Josef)");
    ASSERT_TRUE(store->saveEvent(events[3], Span::ThisEvent, true));
    auto added = allDay("new", day(2026, 3, 24), day(2026, 3, 24), family);
    ASSERT_TRUE(store->saveEvent(added, Span::ThisEvent, true));

    const std::string text = readFile(folder() / "family" / "several.ics");
    for (const char* kept : {"BEGIN:VTODO\r\nUID:todo-1\r\nSUMMARY:Buy a present\r\nEND:VTODO\r\n",
                             "PRODID:-//Someone Else//Their App//EN\r\n", "X-SOMETHING-ELSE:keep me\r\n",
                             "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nEND:VTIMEZONE\r\n",
                             "DTSTART;TZID=America/New_York:20260320T090000\r\nDURATION:PT1H30M\r\n",
                             "ATTENDEE;CN=\"Doe, J\":mailto:j@example.org\r\n",
                             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n",
                             "DTSTART:20260321T080000Z\r\nDTEND:20260321T083000Z\r\n",
                             "X-PRIVATE-FIELD:also keep me\r\n", "SUMMARY:Name day (Josef)\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n---\n" << text;
    EXPECT_EQ(text.find("SUMMARY:new"), std::string::npos) << "a new event has a file of its own";
    EXPECT_TRUE(std::filesystem::exists(folder() / "family" / (added->eventIdentifier() + ".ics")));
    EXPECT_EQ(readFile(folder() / "family" / ".vdirsyncer-status"), "not ours");
    EXPECT_EQ(readFile(folder() / "family" / "displayname"), "Family");
    struct stat st {};
    ASSERT_EQ(::stat((folder() / "family" / "several.ics").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
    for (const auto& entry : std::filesystem::directory_iterator(folder() / "family"))
        EXPECT_EQ(entry.path().filename().string().find(".several.ics."), std::string::npos)
            << "temporary file left";
    EventStore reopened(folder());
    EXPECT_EQ(titles(query(reopened, day(2026, 3, 20), day(2026, 3, 25))),
              (std::vector<std::string>{"Call, New York", "UTC breakfast", "Windows zone", "Name day (Josef)",
                                        "new"}));

    // Moving the event out of the shared file takes only it along, with the
    // time zones of its file.
    auto ny = reopened.eventWithIdentifier("timed-ny");
    ASSERT_TRUE(ny);
    EXPECT_FALSE(ny->hasRecurrenceRules());
    ny->setCalendar(reopened.calendarWithIdentifier(home->calendarIdentifier()));
    ASSERT_TRUE(reopened.saveEvent(ny, Span::ThisEvent, true));
    const std::string movedText = readFile(folderOf(home) / "timed-ny.ics");
    EXPECT_NE(movedText.find("TZID:America/New_York\r\nEND:VTIMEZONE"), std::string::npos) << movedText;
    EXPECT_EQ(readFile(folder() / "family" / "several.ics").find("UID:timed-ny"), std::string::npos);
    EXPECT_EQ(reopened.eventWithIdentifier("timed-ny")->startDate(), utc(2026, 3, 20, 13));
}

// An application's own properties ("X-" names) beside what a person reads:
// written, read back, changed and removed one by one, and another
// program's left as they are.
TEST_F(EventStoreTest, ExtendedPropertiesAreKeptApartFromTheNotes) {
    auto event = allDay("Jana's birthday", day(2026, 3, 20), day(2026, 3, 20), home);
    event->setExtendedProperty("X-MORVAINES-EVENT", "E1-1");
    event->setExtendedProperty("x-morvaines-note", "a, b; c\nd");
    event->setExtendedProperty("SUMMARY", "not an extended property");
    ASSERT_TRUE(succeeded(store->saveEvent(event, Span::ThisEvent, true)));
    std::string text = readFile(fileOf(home, event));
    EXPECT_NE(text.find("X-MORVAINES-EVENT:E1-1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X-MORVAINES-NOTE:a\\, b\\; c\\nd\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("DESCRIPTION"), std::string::npos) << text;
    EXPECT_NE(text.find("SUMMARY:Jana's birthday\r\n"), std::string::npos) << text;

    EventStore reopened(folder());
    auto back = reopened.eventWithIdentifier(event->eventIdentifier());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->extendedProperty("X-MORVAINES-EVENT"), "E1-1");
    EXPECT_EQ(back->extendedProperty("x-morvaines-event"), "E1-1");
    EXPECT_EQ(back->extendedProperty("X-MORVAINES-NOTE"), "a, b; c\nd");
    EXPECT_EQ(back->extendedProperty("X-NONE"), std::nullopt);
    EXPECT_EQ(back->notes(), "");

    // One removed, one changed: only those lines change.
    back->setExtendedProperty("X-MORVAINES-NOTE", std::nullopt);
    back->setExtendedProperty("X-MORVAINES-EVENT", "E1-2");
    ASSERT_TRUE(succeeded(reopened.saveEvent(back, Span::ThisEvent, true)));
    text = readFile(fileOf(home, event));
    EXPECT_NE(text.find("X-MORVAINES-EVENT:E1-2\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("X-MORVAINES-NOTE"), std::string::npos) << text;

    // Another program's property is read, and kept when ours is added.
    writeFamily(folder());
    auto theirs = store->eventWithIdentifier("mine");
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->extendedProperty("X-PRIVATE-FIELD"), "also keep me");
    theirs->setExtendedProperty("X-MORVAINES-EVENT", "E2-0");
    ASSERT_TRUE(succeeded(store->saveEvent(theirs, Span::ThisEvent, true)));
    text = readFile(folder() / "family" / "several.ics");
    EXPECT_NE(text.find("X-PRIVATE-FIELD:also keep me\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X-MORVAINES-EVENT:E2-0\r\n"), std::string::npos) << text;
}

TEST_F(EventStoreTest, RecurringForeignEventsAreListedPerOccurrenceAndNotChanged) {
    writeFile(folder() / "birthdays" / "displayname", "Birthdays");
    writeFile(
        folder() / "birthdays" / "leap.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:leap\r\nDTSTART;VALUE=DATE:20200229\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Leap\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    writeFile(
        folder() / "birthdays" / "weekly.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTART:20260302T070000Z\r\nDTEND:20260302T080000Z\r\n"
        "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=3\r\nEXDATE:20260316T070000Z\r\nSUMMARY:Gym\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n");
    writeFile(folder() / "birthdays" / "daily.ics",
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
              "BEGIN:VEVENT\r\nUID:daily\r\nDTSTART;VALUE=DATE:20200101\r\nRRULE:FREQ=DAILY;INTERVAL=3\r\n"
              "SUMMARY:Water plants\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    auto leaps = query(*store, day(2026, 1, 1), day(2029, 1, 1));
    std::vector<fnd::Date> starts;
    for (const auto& e : leaps)
        if (e->title() == "Leap")
            starts.push_back(*e->startDate());
    EXPECT_EQ(starts, (std::vector<fnd::Date>{day(2028, 2, 29)}));
    auto gym = query(*store, day(2026, 3, 1), day(2026, 5, 1));
    std::vector<fnd::Date> gymStarts;
    for (const auto& e : gym)
        if (e->title() == "Gym")
            gymStarts.push_back(*e->startDate());
    EXPECT_EQ(gymStarts, (std::vector<fnd::Date>{utc(2026, 3, 2, 7), utc(2026, 3, 30, 7)}));
    std::vector<fnd::Date> waterings;
    for (const auto& e : query(*store, day(2026, 3, 1), day(2026, 3, 10)))
        if (e->title() == "Water plants")
            waterings.push_back(*e->startDate());
    EXPECT_EQ(waterings, (std::vector<fnd::Date>{day(2026, 3, 3), day(2026, 3, 6), day(2026, 3, 9)}));
    EXPECT_EQ(failureOf(store->removeEvent(gym[0], Span::ThisEvent, true)).code, kErrorEventNotMutable);
}

TEST_F(EventStoreTest, MalformedFilesAndLinksAreReadButNeverWritten) {
    const std::string broken = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n"
                               "UID:b1\r\nSUMMARY no colon here\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    writeFamily(folder());
    writeFile(folder() / "family" / "broken.ics", broken);
    auto calendars = store->calendarsForEntityType(EntityType::Event);
    ASSERT_EQ(calendars.size(), 2u);
    auto problems = store->unreadableFiles();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].userInfo[fnd::kFilePathErrorKey].asString(),
              (folder() / "family" / "broken.ics").string());
    EXPECT_EQ(query(*store, day(2026, 3, 20), day(2026, 3, 23)).size(), 4u) << "the other file's events";

    // An event whose file breaks after it was read can't be changed or removed.
    auto call = store->eventWithIdentifier("timed-utc");
    ASSERT_TRUE(call);
    writeFile(folder() / "family" / "several.ics", broken);
    EXPECT_FALSE(store->removeEvent(call, Span::ThisEvent, true));
    store->reset();
    ASSERT_TRUE(
        store->saveEvent(allDay("ok", day(2026, 3, 20), day(2026, 3, 20), home), Span::ThisEvent, true));

    // A calendar folder that is a link, and an event file that is a link,
    // are listed but never written through.
    writeFamily(dir.path() / "elsewhere");
    std::filesystem::create_symlink(dir.path() / "elsewhere" / "family", folder() / "linked");
    std::filesystem::create_symlink(dir.path() / "elsewhere" / "family" / "several.ics",
                                    folderOf(home) / "linked-file.ics");
    auto linked = store->calendarWithIdentifier("linked");
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->allowsContentModifications());
    EXPECT_EQ(failureOf(store->saveEvent(allDay("x", day(2026, 3, 20), day(2026, 3, 20), linked),
                                         Span::ThisEvent, true))
                  .code,
              kErrorCalendarReadOnly);
    store->reset();
    for (const auto& event : query(*store, day(2026, 3, 22), day(2026, 3, 23))) {
        SCOPED_TRACE(event->calendar()->calendarIdentifier());
        event->setTitle("changed");
        EXPECT_EQ(failureOf(store->saveEvent(event, Span::ThisEvent, true)).code, kErrorCalendarReadOnly);
        store->reset();
    }
    EXPECT_EQ(readFile(folder() / "family" / "broken.ics"), broken);
    EXPECT_EQ(readFile(folder() / "family" / "several.ics"), broken);
    EXPECT_EQ(readFile(dir.path() / "elsewhere" / "family" / "several.ics"), kForeign);
    EXPECT_EQ(
        titles(query(*store, day(2026, 3, 1), day(2026, 4, 1), std::vector{home})),
        (std::vector<std::string>{"ok", "Call, New York", "UTC breakfast", "Windows zone", "Name day"}));
}

TEST_F(EventStoreTest, CommitsOfTwoStoresBothSurvive) {
    EventStore second(folder());
    auto secondHome = second.calendarWithIdentifier(home->calendarIdentifier());
    ASSERT_TRUE(
        store->saveEvent(allDay("first", day(2026, 3, 20), day(2026, 3, 20), home), Span::ThisEvent, false));
    auto fromSecond = Event::eventWithEventStore(second);
    fromSecond->setCalendar(secondHome);
    fromSecond->setTitle("second");
    fromSecond->setAllDay(true);
    fromSecond->setStartDate(day(2026, 3, 21));
    fromSecond->setEndDate(day(2026, 3, 21));
    ASSERT_TRUE(second.saveEvent(fromSecond, Span::ThisEvent, true));
    ASSERT_TRUE(store->commit());
    EXPECT_EQ(titles(query(second, day(2026, 3, 1), day(2026, 4, 1))),
              (std::vector<std::string>{"first", "second"}));

    // An event of one store can't be saved through another.
    EXPECT_EQ(failureOf(store->saveEvent(fromSecond, Span::ThisEvent, true)).code,
              kErrorObjectBelongsToDifferentStore);

    // The calendar turns read-only between staging and commit (its folder
    // becomes a link): nothing is written.
    ASSERT_TRUE(
        store->saveEvent(allDay("late", day(2026, 3, 22), day(2026, 3, 22), home), Span::ThisEvent, false));
    std::filesystem::rename(folderOf(home), dir.path() / "moved");
    std::filesystem::create_symlink(dir.path() / "moved", folderOf(home));
    const auto before = files();
    EXPECT_EQ(failureOf(store->commit()).code, kErrorCalendarReadOnly);
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(store->hasChanges());
}

TEST_F(EventStoreTest, InvalidEventsAreRefused) {
    struct Case {
        std::function<void(Event&)> spoil;
        std::int64_t code;
    };
    const std::vector<Case> cases = {
        {[](Event& e) { e.setCalendar(nullptr); }, kErrorNoCalendar},
        {[](Event& e) { e.setEndDate(day(2026, 3, 19)); }, kErrorDatesInverted},
    };
    for (const Case& c : cases) {
        auto event = allDay("x", day(2026, 3, 20), day(2026, 3, 20), home);
        c.spoil(*event);
        EXPECT_EQ(failureOf(store->saveEvent(event, Span::ThisEvent, true)).code, c.code);
    }
    auto noStart = Event::eventWithEventStore(*store);
    noStart->setCalendar(home);
    EXPECT_EQ(failureOf(store->saveEvent(noStart, Span::ThisEvent, true)).code, kErrorNoStartDate);
    EXPECT_FALSE(store->hasChanges());
}

TEST_F(EventStoreTest, CalendarsAreFoldersWithTheirNameColourAndDefault) {
    auto shared = Calendar::calendarForEntityType(EntityType::Event, *store);
    shared->setTitle("Shared; team, \"A\" ✓");
    shared->setColor(Color{0, 0.5, 1, 0.5});
    ASSERT_TRUE(store->saveCalendar(shared, true));
    // A folder without a name of its own is named by the folder.
    std::filesystem::create_directories(folder() / "work");

    EventStore reopened(folder());
    auto back = reopened.calendarWithIdentifier(shared->calendarIdentifier());
    ASSERT_TRUE(back);
    EXPECT_EQ(readFile(folderOf(shared) / "displayname"), "Shared; team, \"A\" ✓\n");
    EXPECT_EQ(readFile(folderOf(shared) / "color"), "#0080FF80\n");
    EXPECT_EQ(back->title(), "Shared; team, \"A\" ✓");
    EXPECT_EQ(back->type(), CalendarType::Local);
    EXPECT_EQ(back->source(), (Source{folder().string(), "Calendars", SourceType::Local}));
    ASSERT_TRUE(back->color());
    EXPECT_NEAR(back->color()->blue, 1, 0.01);
    EXPECT_NEAR(back->color()->alpha, 0.5, 0.01);
    EXPECT_EQ(back, reopened.calendarWithIdentifier(shared->calendarIdentifier()))
        << "one object per calendar";
    EXPECT_EQ(reopened.calendarWithIdentifier("work")->title(), "work");
    EXPECT_EQ(reopened.calendarsForEntityType(EntityType::Event).size(), 3u);
    EXPECT_TRUE(reopened.calendarsForEntityType(EntityType::Reminder).empty());

    // The colour goes with its file; a new title replaces the old.
    back->setColor(std::nullopt);
    back->setTitle("Team");
    ASSERT_TRUE(reopened.saveCalendar(back, true));
    EXPECT_FALSE(std::filesystem::exists(folderOf(shared) / "color"));
    EXPECT_EQ(EventStore(folder()).calendarWithIdentifier(shared->calendarIdentifier())->title(), "Team");

    // Default: the first writable calendar, until one is chosen.
    const auto firstWritable = reopened.calendarsForEntityType(EntityType::Event).front();
    EXPECT_EQ(reopened.defaultCalendarForNewEvents(), firstWritable);
    ASSERT_TRUE(reopened.setDefaultCalendarForNewEvents(back));
    EXPECT_EQ(EventStore(folder()).defaultCalendarForNewEvents()->calendarIdentifier(),
              shared->calendarIdentifier());

    // Removing a calendar takes its folder with its events.
    auto team = store->calendarWithIdentifier(shared->calendarIdentifier());
    ASSERT_TRUE(
        store->saveEvent(allDay("x", day(2026, 3, 20), day(2026, 3, 20), team), Span::ThisEvent, true));
    ASSERT_TRUE(store->removeCalendar(team, true));
    EXPECT_FALSE(store->calendarWithIdentifier(shared->calendarIdentifier()));
    EXPECT_FALSE(std::filesystem::exists(folderOf(shared)));
    EXPECT_NE(EventStore(folder()).defaultCalendarForNewEvents()->calendarIdentifier(),
              shared->calendarIdentifier());
    EXPECT_TRUE(query(*store, day(2026, 3, 1), day(2026, 4, 1)).empty());
}

TEST_F(EventStoreTest, AccessNeedsAuthorisationAndTheAnswerIsKept) {
    ASSERT_TRUE(
        store->saveEvent(allDay("x", day(2026, 3, 20), day(2026, 3, 20), home), Span::ThisEvent, true));
    EventStore::setAuthorizationStatus(EntityType::Event, AuthorizationStatus::NotDetermined);
    EXPECT_TRUE(store->calendarsForEntityType(EntityType::Event).empty());
    EXPECT_TRUE(query(*store, day(2026, 3, 1), day(2026, 4, 1)).empty());
    EXPECT_FALSE(store->defaultCalendarForNewEvents());
    EXPECT_EQ(failureOf(store->saveEvent(allDay("y", day(2026, 3, 21), day(2026, 3, 21), home),
                                         Span::ThisEvent, true))
                  .code,
              kErrorEventStoreNotAuthorized);

    // The answers go to the file, and a later run (here: the file read
    // again) starts with them.
    const std::filesystem::path kept = dir.path() / "CalendarAccess.plist";
    EventStore::setAuthorizationFile(kept);
    struct Case {
        bool answer;
        AuthorizationStatus status;
    };
    for (Case c : {Case{false, AuthorizationStatus::Denied}, Case{true, AuthorizationStatus::Authorized}}) {
        EventStore::setAuthorizationStatus(EntityType::Event, AuthorizationStatus::NotDetermined);
        EventStore::setAccessRequestAnswer(c.answer);
        std::promise<bool> answered;
        {
            EventStore asking(folder()); // gone before the answer arrives
            asking.requestAccessToEntityType(EntityType::Event, [&](bool granted, std::optional<fnd::Error>) {
                answered.set_value(granted);
            });
        }
        EXPECT_EQ(answered.get_future().get(), c.answer);
        EXPECT_EQ(EventStore::authorizationStatusForEntityType(EntityType::Event), c.status);
        EventStore::setAuthorizationFile({});
        EventStore::setAuthorizationStatus(EntityType::Event, AuthorizationStatus::NotDetermined);
        EventStore::setAuthorizationFile(kept);
        EXPECT_EQ(EventStore::authorizationStatusForEntityType(EntityType::Event), c.status) << "read back";
    }
    EventStore::setAuthorizationFile({});
    // Once decided, asking again does not change the answer.
    EventStore::setAccessRequestAnswer(false);
    std::promise<bool> again;
    store->requestAccessToEntityType(
        EntityType::Event, [&](bool granted, std::optional<fnd::Error>) { again.set_value(granted); });
    EXPECT_TRUE(again.get_future().get());
    EXPECT_EQ(titles(query(*store, day(2026, 3, 1), day(2026, 4, 1))), (std::vector<std::string>{"x"}));

    // A file that is no list of answers is left as it is, and access is asked again.
    writeFile(kept, "not a property list");
    EventStore::setAuthorizationStatus(EntityType::Event, AuthorizationStatus::NotDetermined);
    EventStore::setAuthorizationFile(kept);
    EXPECT_EQ(EventStore::authorizationStatusForEntityType(EntityType::Event),
              AuthorizationStatus::NotDetermined);
    EventStore::setAuthorizationFile({});
}

// The written files are read by an independent iCalendar implementation.
TEST_F(EventStoreTest, WrittenFileParsesInPythonIcalendar) {
    const char* check = "import icalendar,sys\n"
                        "cal = icalendar.Calendar.from_ical(open(sys.argv[1],'rb').read())\n"
                        "out = open(sys.argv[2],'w',encoding='utf-8')\n"
                        "for e in cal.walk('VEVENT'):\n"
                        "    out.write('%s|%s|%s|%s\\n' % (e['SUMMARY'], e.decoded('DTSTART').isoformat(),"
                        " e.decoded('DTEND').isoformat(), str(e['DESCRIPTION']).replace('\\n','/')))\n";
    const std::string interpreter = testsupport::pythonWithModule("icalendar");
    if (interpreter.empty())
        GTEST_SKIP() << "python3 with the icalendar module is not installed";

    std::string notes = "Morvaines+:E7-2\nŽluťoučký kůň; úpěl, ódy\\ 🎂 " + std::string(120, 'n');
    auto event = allDay("Narozeniny, Jana", day(2026, 12, 31), day(2026, 12, 31), home, notes);
    ASSERT_TRUE(store->saveEvent(event, Span::ThisEvent, true));
    writeFile(dir.path() / "check.py", check);
    auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    std::string command = interpreter + " " + quoted(dir.path() / "check.py") + " " +
                          quoted(fileOf(home, event)) + " " + quoted(dir.path() / "out.txt");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string expectedNotes = notes;
    std::replace(expectedNotes.begin(), expectedNotes.end(), '\n', '/');
    EXPECT_EQ(readFile(dir.path() / "out.txt"),
              "Narozeniny, Jana|2026-12-31|2027-01-01|" + expectedNotes + "\n");
}

} // namespace
