#include "model/NotificationSchedule.h"

#include "analytics/Tallyo.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/contacts/ScopedContactsSortOrdering.h"
#include "tests/support/foundation/ScopedLogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace morvaines;

namespace {

// Today is 2026-03-15, now 13:00 in Prague; the alerts fire 14 days before
// at 18:00, 7 days before at 18:00 and on the day at 10:00.
class NotificationScheduleTest : public modeltest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        MorvainesDate::updateNowTrimmed();
        analytics::TallyoTestApi::startNewSession();
    }

    std::shared_ptr<Event> row(int sortDate, int state, std::array<int, 3> alerts,
                               int type = EventTypeBirthday) {
        auto e = makeEvent(type, 19900101, sortDate, "Own");
        e->view()->setAlertState(state);
        e->setAlert1Setting(alerts[0]);
        e->setAlert2Setting(alerts[1]);
        e->setAlert3Setting(alerts[2]);
        return e;
    }

    void save() {
        fnd::Error error;
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
    }

    std::vector<dev::LocalNotification> schedule() { return buildNotificationSchedule(*context_, settings_); }

    static fnd::Date at(int month, int day, int hour, int minute = 0) {
        return MorvainesDate(2026, month, day, hour, minute).date();
    }

    AlertSettings settings_;
};

TEST_F(NotificationScheduleTest, AlertsAndBadgesInFireDateOrder) {
    auto ann = makeContact(ContactSourceAddressBook, "Ann", "Lee");
    auto a = row(20260415, AlertStateIdle, {1, 1, 1}); // early 1.4., upcoming 8.4., day of 15.4.
    a->setContact(ann);
    // The same first alert day as a; without a person's name, listed first.
    auto a2 = row(20260415, AlertStateIdle, {1, 0, 0});
    auto b = row(20260325, AlertStateDue, {1, 1, 1});                  // due; early day passed: no badge day
    auto c = row(20260401, AlertStateSnoozedUntilUpcoming, {1, 1, 1}); // no early alert
    auto d = row(20260320, AlertStateCleared, {1, 1, 1});              // no alerts; early day passed
    auto f = row(20260405, AlertStateSnoozedUntilDayOf, {1, 1, 1});    // day of only
    auto hidden = row(20260316, AlertStateDue, {1, 1, 1});
    hidden->view()->setHidden(true);
    auto passed = row(20260314, AlertStateDue, {1, 1, 1}); // before today: not scheduled
    save();

    // Base badge: b and passed are due and shown. Badge days: 25.3. (c),
    // 1.4. (a, a2), 5.4. (f).
    const auto list = schedule();
    struct Want {
        fnd::Date fireDate;
        std::shared_ptr<Event> event; // null: badge-only
        int days;
        long badge;
    };
    const std::vector<Want> want = {
        {at(3, 18, 18), b, 7, 0},  {at(3, 25, 0), nullptr, 0, 3}, {at(3, 25, 10), b, 0, 3},
        {at(3, 25, 18), c, 7, 3},  {at(4, 1, 0), nullptr, 0, 5},  {at(4, 1, 10), c, 0, 5},
        {at(4, 1, 18), a2, 14, 5}, {at(4, 1, 18), a, 14, 5},      {at(4, 5, 0), nullptr, 0, 6},
        {at(4, 5, 10), f, 0, 6},   {at(4, 8, 18), a, 7, 6},       {at(4, 15, 10), a, 0, 6},
    };
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("notification " + std::to_string(i));
        const dev::LocalNotification& n = list[i];
        EXPECT_EQ(n.fireDate, want[i].fireDate);
        EXPECT_EQ(n.applicationIconBadgeNumber, want[i].badge);
        EXPECT_EQ(n.timeZone, "Europe/Prague");
        if (want[i].event) {
            EXPECT_EQ(n.alertBody, want[i].event->notificationDisplayString(want[i].days));
            EXPECT_EQ(n.soundName, kNotificationSoundName);
        } else {
            EXPECT_TRUE(n.alertBody.empty());
            EXPECT_TRUE(n.soundName.empty());
        }
    }
    EXPECT_NE(list[7].alertBody.find("Ann"), std::string::npos) << list[7].alertBody;
}

TEST_F(NotificationScheduleTest, MoreThan63KeepsTheEarliestAndAddsTheFinalReminder) {
    // Two rows already due (alerts since switched off), then 40 rows each
    // with three alerts ahead, whose early windows open on 40 days in a row.
    row(20260320, AlertStateDue, {0, 0, 0});
    row(20260321, AlertStateDue, {0, 0, 0});
    for (int i = 0; i < 40; ++i)
        row(MorvainesDate(2026, 4, 1).dateWithDaysAfter(i).integerValue(), AlertStateIdle, {1, 1, 1});
    save();

    auto list = schedule();
    ASSERT_EQ(list.size(), kMaxScheduledNotifications + 1);
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(compareForMorvaines(list[i - 1], list[i]), 0) << i;
    const auto reminder = std::find_if(list.begin(), list.end(), [](const dev::LocalNotification& n) {
        return n.alertBody == kLastNotificationText;
    });
    ASSERT_NE(reminder, list.end());
    const dev::LocalNotification last = *reminder;
    list.erase(reminder);
    long lastBadge = 0;
    long badgeOnly = 0;
    for (std::size_t i = 0; i < kMaxScheduledNotifications; ++i) {
        EXPECT_GE(list[i].applicationIconBadgeNumber, lastBadge) << i;
        lastBadge = list[i].applicationIconBadgeNumber;
        if (list[i].soundName.empty()) { // badge-only: one more row each day
            EXPECT_EQ(list[i].applicationIconBadgeNumber, 2 + ++badgeOnly) << i;
        }
    }
    EXPECT_GT(badgeOnly, 0);
    // The first row's early window opens first.
    EXPECT_EQ(list[0].fireDate, at(3, 18, 0));
    EXPECT_EQ(list[0].applicationIconBadgeNumber, 3);

    const MorvainesDate day63 = MorvainesDate::morvainesDataWithDate(list[62].fireDate);
    EXPECT_EQ(last.fireDate, MorvainesDate(day63.year(), day63.month(), day63.day(), 12).date());
    EXPECT_EQ(last.alertBody, kLastNotificationText);
    EXPECT_TRUE(last.soundName.empty());
    EXPECT_EQ(last.applicationIconBadgeNumber, 0);
}

// The final reminder fires at noon of the 63rd one's day: it stands in
// time order among the rest, before that day's evening alerts.
TEST_F(NotificationScheduleTest, TheFinalReminderStandsInTimeOrderBeforeTheDaysLaterAlerts) {
    // Two rows a day from 16.3. on, their day-of alerts at 18:00: a badge
    // at midnight and two alerts a day, so the 63rd is the second alert of
    // 5.4. at 18:00.
    settings_.hour[2] = 18;
    for (int i = 0; i < 60; ++i)
        row(MorvainesDate(2026, 3, 16).dateWithDaysAfter(i / 2).integerValue(), AlertStateIdle, {0, 0, 1});
    save();

    const auto list = schedule();
    ASSERT_EQ(list.size(), kMaxScheduledNotifications + 1);
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(compareForMorvaines(list[i - 1], list[i]), 0) << i;
    EXPECT_EQ(list[60].fireDate, at(4, 5, 0));
    EXPECT_EQ(list[61].fireDate, at(4, 5, 12));
    EXPECT_EQ(list[61].alertBody, kLastNotificationText);
    EXPECT_EQ(list[62].fireDate, at(4, 5, 18));
    EXPECT_EQ(list[63].fireDate, at(4, 5, 18));
    EXPECT_FALSE(list[63].alertBody.empty());
}

TEST_F(NotificationScheduleTest, ALaterRowWhoseEarlyAlertComesFirstIsKeptAmongManyRows) {
    // Ten rows a day from 16.3. on for 80 days, each with its day-of alert
    // (10:00): a badge-only notification and ten alerts a day. Far down the
    // list by sort date, a row on 20.4. whose early window opens 30 days
    // before, at 08:00 on 21.3.
    settings_.days[0] = 30;
    settings_.hour[0] = 8;
    for (int i = 0; i < 800; ++i)
        row(MorvainesDate(2026, 3, 16).dateWithDaysAfter(i / 10).integerValue(), AlertStateIdle, {0, 0, 1});
    auto late = row(20260420, AlertStateIdle, {1, 0, 0});
    save();

    const auto list = schedule();
    ASSERT_EQ(list.size(), kMaxScheduledNotifications + 1);
    // 16.3. to 20.3.: eleven a day.
    for (int day = 0; day < 5; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        const std::size_t i = static_cast<std::size_t>(day) * 11;
        EXPECT_EQ(list[i].fireDate, at(3, 16 + day, 0));
        EXPECT_EQ(list[i].applicationIconBadgeNumber, 10 * (day + 1));
        EXPECT_EQ(list[i + 10].fireDate, at(3, 16 + day, 10));
    }
    // 21.3.: the badge counts the late row too, its alert comes before the
    // day's own, and the cut falls among those.
    EXPECT_EQ(list[55].fireDate, at(3, 21, 0));
    EXPECT_EQ(list[55].applicationIconBadgeNumber, 61);
    EXPECT_EQ(list[56].fireDate, at(3, 21, 8));
    EXPECT_EQ(list[56].alertBody, late->notificationDisplayString(30));
    EXPECT_EQ(list[56].applicationIconBadgeNumber, 61);
    EXPECT_EQ(list[62].fireDate, at(3, 21, 10));
    EXPECT_EQ(list[63].fireDate, at(3, 21, 12));
    EXPECT_EQ(list[63].alertBody, kLastNotificationText);
}

TEST_F(NotificationScheduleTest, AlertsFollowTheDefaultsOfTheirKindReadAsValuesOrFromObjects) {
    // The early and day-of alerts follow the defaults of the event's kind:
    // early on for Contacts people and holidays, day-of on but for holidays.
    const char* const defaults[] = {"Alert1_0_EventEnabled", "Alert1_2_EventEnabled", "Alert3_0_EventEnabled",
                                    "Alert3_1_EventEnabled", "Alert3_3_EventEnabled"};
    for (const char* key : defaults)
        setSetting(key, true);
    auto person = [&](int source, int sortDate) {
        auto e = row(sortDate, AlertStateIdle, {-1, 0, -1});
        e->setContact(makeContact(source, "P" + std::to_string(source), "Lee"));
        return e;
    };
    auto contacts = person(ContactSourceAddressBook, 20260410);
    auto kinlink = person(ContactSourceKinlink, 20260411);
    auto manual = person(ContactSourceManual, 20260412);
    auto holiday = row(20260413, AlertStateIdle, {-1, 0, -1}, EventTypeHoliday);
    auto own = row(20260414, AlertStateIdle, {-1, 0, -1}, EventTypeCustom);
    save();
    const struct {
        fnd::Date fireDate;
        std::shared_ptr<Event> event;
        int days;
    } want[] = {
        {at(3, 27, 18), contacts, 14}, {at(3, 30, 18), holiday, 14}, {at(4, 10, 10), contacts, 0},
        {at(4, 11, 10), kinlink, 0},   {at(4, 12, 10), manual, 0},   {at(4, 14, 10), own, 0},
    };
    auto alerts = [&] {
        std::vector<std::pair<fnd::Date, std::string>> out;
        for (const auto& n : schedule())
            if (!n.alertBody.empty())
                out.emplace_back(n.fireDate, n.alertBody);
        return out;
    };
    const auto fromValues = alerts();
    // An unsaved change elsewhere: the rows are read from objects.
    makeContact(ContactSourceManual, "Zed", "");
    ASSERT_TRUE(context_->hasChanges());
    const auto fromObjects = alerts();
    for (const char* key : defaults)
        setSetting(key, false);
    ASSERT_EQ(fromValues.size(), std::size(want));
    for (std::size_t i = 0; i < fromValues.size(); ++i) {
        SCOPED_TRACE("alert " + std::to_string(i));
        EXPECT_EQ(fromValues[i].first, want[i].fireDate);
        EXPECT_EQ(fromValues[i].second, want[i].event->notificationDisplayString(want[i].days));
    }
    EXPECT_EQ(fromObjects, fromValues);
}

// People whose day-of alerts fire at one minute, more of them than the
// schedule keeps: a fresh home on their cards and a kept home that reached
// the same cards by another history (made in another order, over several
// saves, names and dates edited, a person removed and made again) schedule
// the same notifications in the same order, the list's (first name, then
// last name; one person's birthday before their anniversary), and keep the
// same ones at the cut; read as values or from objects.
TEST_F(NotificationScheduleTest, NotificationsOfOneMinuteFollowTheListsOrderWhateverTheHistory) {
    const contacts::ScopedContactsSortOrdering byFirstName(contacts::SortOrdering::ByFirstName,
                                                           dir_ / "sorted");
    const char* const firsts[] = {"Ysve", "Helan", "Isne", "Brod", "Alka", "Olmer", "Cenna", "Vidar", "Ruth"};
    const char* const lasts[] = {"Tarrow", "Brisk", "Quell", "Amberley", "Moss", "Nyl", "Drake", "Fenn"};
    struct Person {
        std::string first, last;
    };
    std::vector<Person> people; // 72, the cards' order
    for (const char* last : lasts)
        for (const char* first : firsts)
            people.push_back({first, last});
    const std::size_t married = 31; // Alka Amberley, first in the list: her anniversary falls on that day too
    const int day = 20260320;
    auto add = [&](const Person& p, int sortDate) {
        auto contact = makeContact(ContactSourceAddressBook, p.first, p.last);
        auto event = row(sortDate, AlertStateIdle, {0, 0, 1});
        contact->addEventsObject(event);
        return std::make_pair(contact, event);
    };
    auto marry = [&](const std::shared_ptr<Contact>& contact) {
        contact->addEventsObject(row(day, AlertStateIdle, {0, 0, 1}, EventTypeAnniversary));
    };
    auto scheduled = [&] {
        std::vector<std::string> out;
        for (const auto& n : schedule())
            out.push_back(fnd::DateFormatter("MM-dd HH:mm", "en_US_POSIX", fnd::TimeZone::current())
                              .string(n.fireDate) +
                          " " + std::to_string(n.applicationIconBadgeNumber) + " " + n.alertBody);
        return out;
    };

    std::shared_ptr<Contact> alka;
    for (std::size_t i = 0; i < people.size(); ++i) {
        auto made = add(people[i], day);
        if (i == married)
            alka = made.first;
    }
    marry(alka); // the anniversary added last
    save();
    const std::vector<std::string> fresh = scheduled();

    context_ = makeContext(makeCoordinator("kept.storedata"));
    // The last cards first, over three saves; some first made under
    // another name or date and edited since; the anniversary before the
    // birthday.
    std::vector<std::pair<std::shared_ptr<Contact>, std::shared_ptr<Event>>> made;
    for (std::size_t i = people.size(); i-- > 0;) {
        const bool renamed = i % 5 == 0, moved = i % 7 == 0;
        if (i == married) {
            made.push_back({makeContact(ContactSourceAddressBook, people[i].first, people[i].last), nullptr});
            marry(made.back().first);
            made.back().second = row(day, AlertStateIdle, {0, 0, 1});
            made.back().first->addEventsObject(made.back().second);
        } else {
            made.push_back(add(renamed ? Person{"Zora", "Earlier"} : people[i], moved ? day + 1 : day));
        }
        if (i % 24 == 0)
            save();
    }
    for (std::size_t j = 0; j < made.size(); ++j) {
        const Person& p = people[people.size() - 1 - j];
        made[j].first->setFirstName(p.first);
        made[j].first->setLastName(p.last);
        made[j].second->view()->setSortDate(day);
    }
    save();
    // One person removed and made again: a new key, last of all.
    context_->deleteObject(made[3].second->view());
    context_->deleteObject(made[3].second);
    context_->deleteObject(made[3].first);
    save();
    add(people[people.size() - 4], day);
    save();
    const std::vector<std::string> kept = scheduled();
    // With an unsaved change the rows are read from objects: the same.
    makeContact(ContactSourceManual, "Zed", "");
    ASSERT_TRUE(context_->hasChanges());
    const std::vector<std::string> keptFromObjects = scheduled();

    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(keptFromObjects, fresh);
    // A badge at midnight, then the alerts at 10:00 in the list's order, the
    // final reminder at noon.
    ASSERT_EQ(fresh.size(), kMaxScheduledNotifications + 1);
    std::vector<std::string> listed;
    for (const Person& p : people)
        listed.push_back(p.first + " " + p.last + " turned");
    listed.push_back(people[married].first + " " + people[married].last + "'s 36th anniversary");
    std::sort(listed.begin(), listed.end());
    for (std::size_t i = 1; i < kMaxScheduledNotifications; ++i) {
        EXPECT_EQ(fresh[i].rfind("03-20 10:00 73 ", 0), 0u) << fresh[i];
        EXPECT_NE(fresh[i].find(listed[i - 1]), std::string::npos) << listed[i - 1] << " as " << fresh[i];
    }
}

TEST_F(NotificationScheduleTest, FinalReminderOnlyWhenTheCapIsReached) {
    // 31 rows with a day-of alert: an alert and a badge day each, 62 in all.
    for (int i = 0; i < 31; ++i)
        row(MorvainesDate(2026, 3, 20).dateWithDaysAfter(i).integerValue(), AlertStateIdle, {0, 0, 1});
    save();
    EXPECT_EQ(schedule().size(), 62u);

    // A cleared row adds its badge day but no alert: 63.
    row(20260501, AlertStateCleared, {0, 0, 1});
    save();
    const auto list = schedule();
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[62].fireDate, at(5, 1, 0));
    EXPECT_EQ(list[63].fireDate, at(5, 1, 12));
}

TEST_F(NotificationScheduleTest, AlertAtTheCurrentMomentIsNotScheduled) {
    // Now is 13:00 in Prague.
    row(20260315, AlertStateIdle, {0, 0, 1});
    save();
    settings_.hour[2] = 13;
    EXPECT_TRUE(schedule().empty());
    settings_.minute[2] = 1;
    const auto list = schedule();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fireDate, at(3, 15, 13, 1));
}

TEST_F(NotificationScheduleTest, DueCountsPerListFilter) {
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeBirthday);
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeBirthday);
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeAnniversary);
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeContactDate);
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeHoliday);
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeCustom);
    row(20260320, AlertStateIdle, {1, 1, 1}, EventTypeBirthday);
    row(20260320, AlertStateDue, {1, 1, 1}, EventTypeBirthday)->view()->setHidden(true);
    save();
    const std::vector<std::pair<int, std::int64_t>> cases = {
        {ListFilterAll, 6},          {ListFilterBirthdays, 2}, {ListFilterAnniversaries, 1},
        {ListFilterContactDates, 1}, {ListFilterHolidays, 1},  {7, 6},
    };
    for (const auto& [filter, want] : cases)
        EXPECT_EQ(alertedEventsCount(filter, *context_), want) << "filter " << filter;

    // A count for a badge no one will see ends at its stop: 0, and no failure said.
    fnd::ScopedLogCapture log;
    int looks = 0;
    EXPECT_EQ(alertedEventsCount(ListFilterAll, *context_, [&] { return ++looks > 0; }), 0);
    EXPECT_GT(looks, 0);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(alertedEventsCount(ListFilterAll, *context_, [] { return false; }), 6);
}

TEST_F(NotificationScheduleTest, MetadataIsLoggedWithEachBuild) {
    makeContact(ContactSourceAddressBook, "A", "One");
    makeContact(ContactSourceAddressBook, "B", "Two");
    makeContact(ContactSourceAddressBook, "C", "Hidden")->setHidden(true);
    makeContact(ContactSourceAddressBook, "D", "Missing")->setMissing(true);
    makeContact(ContactSourceKinlink, "E", "Friend");
    row(20260401, AlertStateIdle, {0, 0, 0}, EventTypeCustom);
    row(20260401, AlertStateIdle, {0, 0, 0}, EventTypeHoliday);
    row(20260401, AlertStateIdle, {0, 0, 0}, EventTypeHoliday)->view()->setHidden(true);
    save();

    schedule();
    const auto events = analytics::TallyoTestApi::sessionEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, kMetadataAnalyticsEvent);
    EXPECT_EQ(events[0].parameters, (fnd::Dictionary{{"AB", 2}, {"KL", 1}, {"MV", 0}, {"CU", 1}, {"HO", 1}}));
}

} // namespace
