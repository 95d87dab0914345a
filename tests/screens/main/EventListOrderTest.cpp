// The event list's order wherever it shows: the list screen's rows, the
// listing's rows and the notifications that fire at one minute, under
// either of the Contacts' sort orders, in a fresh home and in a kept one
// that reached the same cards by another history.

#include "CalendarTestSupport.h"
#include "model/ListSections.h"
#include "model/NotificationSchedule.h"
#include "platform/contacts/ContactsDatabase.h"
#include "screens/main/EventListFilter.h"
#include "screens/main/EventListViewController.h"
#include "tests/support/contacts/ScopedContactsSortOrdering.h"

#include <map>

using namespace calendartest;
using namespace morvaines;

namespace {

constexpr int kDay = 20260420;    // every alert still to come
constexpr int kDueDay = 20260320; // the week's alert due (today is 2026-03-15)

// What the rows of the two days show, and what their day-of alerts say.
struct Orders {
    std::vector<std::string> screen;             // "name: kind", the list screen's rows
    std::vector<std::string> listing;            // the same of the listing's, read from the store
    std::vector<std::string> listingFromObjects; // and read from objects
    std::vector<std::string> screenAlerts;       // the day-of alert texts of the screen's rows, in its order
    std::vector<std::string> scheduled;          // the notifications at 10:00 of the two days
};

std::string line(const std::string& name, int type, int source) {
    return name + (type == EventTypeAnniversary ? ": anniversary" : ": birthday") +
           (source == ContactSourceKinlink ? " (Kinlink)" : "");
}

class EventListOrderTest : public CalendarFixture {
protected:
    void TearDown() override {
        list_.reset();
        contacts::ContactsDatabase::setShared(nullptr);
        CalendarFixture::TearDown();
    }

    static std::shared_ptr<Contact> person(const std::string& first, const std::string& last,
                                           int source = ContactSourceManual) {
        auto contact = Contact::createContactWithSource(source, context()).value();
        contact->setFirstName(first);
        contact->setLastName(last);
        return contact;
    }
    static std::shared_ptr<Event> addDate(const std::shared_ptr<Contact>& contact, int type, int date) {
        auto event = Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(type);
        event->view()->setName(
            std::string(type == EventTypeBirthday ? kBirthdayLabel : kABPersonAnniversaryLabel));
        event->setDate(date);
        contact->addEventsObject(event);
        return finish(event);
    }
    // The week's alert put off to the day itself, as the list's alert
    // button does: no longer due, the row leaves Alerts for its month.
    static void snoozeUntilTheDay(Event& event) {
        event.view()->setAlertState(AlertStateSnoozedUntilDayOf);
        AlertStates(context(), AlertSettings::fromSettings(book().settings())).updateSectionForEvent(event);
    }

    // People whose names differ in letter case and accents alone, or not at
    // all; one with a birthday and a wedding on the day.
    static void fillFresh() {
        addDate(person("Zuzana", "Zelená"), EventTypeBirthday, 19800320);
        snoozeUntilTheDay(*addDate(person("Bohdan", "Bílý"), EventTypeBirthday, 19800320));
        addDate(person("Čeněk", "Dvořák"), EventTypeBirthday, 19900420);
        addDate(person("cyril", "Beneš"), EventTypeBirthday, 19900420);
        addDate(person("Cyril", "Beneš"), EventTypeBirthday, 19900420);
        auto adam = person("Adam", "Čapek");
        addDate(adam, EventTypeBirthday, 19900420);
        addDate(adam, EventTypeAnniversary, 20100420);
        addDate(person("Adam", "Cibulka"), EventTypeBirthday, 19900420);
        addDate(person("Ema", "Adam"), EventTypeBirthday, 19900420);
        addDate(person("Ema", "Adam", ContactSourceKinlink), EventTypeBirthday, 19900420);
        save();
    }
    // The same cards by another history: the last made first, over several
    // saves; names and dates edited since; the wedding before the
    // birthday; a person removed and made again.
    static void fillKept() {
        addDate(person("Ema", "Adam", ContactSourceKinlink), EventTypeBirthday, 19900420);
        addDate(person("Ema", "Adam"), EventTypeBirthday, 19900420);
        auto cibulka = person("Adam", "Cibulka");
        auto removed = addDate(cibulka, EventTypeBirthday, 19900420);
        auto adam = person("Adam", "Čapek");
        addDate(adam, EventTypeAnniversary, 20100420);
        save();
        auto cyril = person("Cyrus", "Benn");
        auto cyrilsDay = addDate(cyril, EventTypeBirthday, 19900421);
        addDate(person("cyril", "Beneš"), EventTypeBirthday, 19900420);
        addDate(person("Čeněk", "Dvořák"), EventTypeBirthday, 19900420);
        addDate(adam, EventTypeBirthday, 19900420);
        snoozeUntilTheDay(*addDate(person("Bohdan", "Bílý"), EventTypeBirthday, 19800320));
        save();
        cyril->setFirstName("Cyril");
        cyril->setLastName("Beneš");
        cyrilsDay->setDate(19900420);
        finish(cyrilsDay);
        context().deleteObject(removed->view());
        context().deleteObject(removed);
        context().deleteObject(cibulka);
        save();
        addDate(person("Adam", "Cibulka"), EventTypeBirthday, 19900420);
        addDate(person("Zuzana", "Zelená"), EventTypeBirthday, 19800320);
        save();
    }

    // The orders the home gives under each of the Contacts' sort orders.
    std::map<contacts::SortOrdering, Orders> orders() {
        std::map<contacts::SortOrdering, Orders> out;
        for (const auto ordering :
             {contacts::SortOrdering::ByFirstName, contacts::SortOrdering::ByLastName}) {
            const contacts::ScopedContactsSortOrdering sorted(ordering,
                                                              dir_ / ("Contacts" + std::to_string(reads_++)));
            out[ordering] = read();
        }
        return out;
    }

    Orders read() {
        Orders o;
        list_ = std::make_shared<EventListViewController>(EventListFilterAll);
        showTopScreen(list_);
        for (const auto& section : list_->resultsController()->sections())
            for (const auto& object : section.objects) {
                auto view = std::static_pointer_cast<EventView>(object);
                const int day = view->sortDate().value_or(0);
                if (day != kDay && day != kDueDay)
                    continue;
                auto event = view->event();
                auto contact = event->contact();
                o.screen.push_back(line(contact->displayName(), view->eventType().value_or(-1),
                                        contact->source().value_or(-1)));
                o.screenAlerts.push_back(event->notificationDisplayString(0));
            }
        for (const std::size_t batchRows : {kListBatchRows, std::size_t(0)}) {
            EventList list;
            context().performAndWait([&] { list = readListSections(context(), batchRows); });
            for (const auto& section : list.sections)
                for (const auto& row : section.rows)
                    if (row.sortDate == kDay || row.sortDate == kDueDay)
                        (batchRows ? o.listing : o.listingFromObjects)
                            .push_back(line(std::string(row.name), row.eventType, row.source));
        }
        const fnd::Date dueDay = MorvainesDate(2026, 3, 20, 10, 0).date(),
                        day = MorvainesDate(2026, 4, 20, 10, 0).date();
        for (const auto& n :
             buildNotificationSchedule(context(), AlertSettings::fromSettings(book().settings()),
                                       MorvainesDate::nowTrimmedAsMorvainesDate(), testsupport::fixedNow()))
            if (n.fireDate == dueDay || n.fireDate == day)
                o.scheduled.push_back(n.alertBody);
        list_.reset();
        return o;
    }

    std::shared_ptr<EventListViewController> list_;
    int reads_ = 0;
};

TEST_F(EventListOrderTest,
       TheScreenTheListingAndTheNotificationsOfOneMinuteKeepTheListsOrderWhateverTheHistory) {
    fillFresh();
    const auto fresh = orders();
    home_.reset();
    home_.emplace();
    fillKept();
    const auto kept = orders();

    // The due row first, in Alerts, then its day's other row in its month;
    // then the names: by first name in the user's language (case and
    // accents second to the letters), or by last name as stored (the
    // canonical forms, accents after the plain letters); then the birthday
    // before the wedding, the names as written, the person of the
    // application before the Kinlink friend.
    const std::vector<std::string> due = {"Zuzana Zelená: birthday", "Bohdan Bílý: birthday"};
    const struct {
        contacts::SortOrdering ordering;
        std::vector<std::string> rows;
    } cases[] = {
        {contacts::SortOrdering::ByFirstName,
         {"Adam Čapek: birthday", "Adam Čapek: anniversary", "Adam Cibulka: birthday",
          "Čeněk Dvořák: birthday", "Cyril Beneš: birthday", "cyril Beneš: birthday", "Ema Adam: birthday",
          "Ema Adam: birthday (Kinlink)"}},
        {contacts::SortOrdering::ByLastName,
         {"Ema Adam: birthday", "Ema Adam: birthday (Kinlink)", "Cyril Beneš: birthday",
          "cyril Beneš: birthday", "Adam Cibulka: birthday", "Adam Čapek: birthday",
          "Adam Čapek: anniversary", "Čeněk Dvořák: birthday"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordering == contacts::SortOrdering::ByFirstName ? "by first name" : "by last name");
        std::vector<std::string> want = due;
        want.insert(want.end(), c.rows.begin(), c.rows.end());
        for (const auto& [home, got] :
             {std::pair{"fresh", fresh.at(c.ordering)}, {"kept", kept.at(c.ordering)}}) {
            SCOPED_TRACE(std::string(home) + " home");
            EXPECT_EQ(got.screen, want);
            EXPECT_EQ(got.listing, want);
            EXPECT_EQ(got.listingFromObjects, want);
            ASSERT_EQ(got.screenAlerts.size(), want.size());
            EXPECT_EQ(got.scheduled, got.screenAlerts);
        }
        EXPECT_EQ(kept.at(c.ordering).scheduled, fresh.at(c.ordering).scheduled);
    }
}

} // namespace
