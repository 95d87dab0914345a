#include "platform/foundation/Localization.h"
#include "tests/model/ModelTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace morvaines;

namespace {

// Today is 2026-03-15.
struct TextCase {
    const char* language; // "en" or "cs"
    int type;
    int date;
    int sortDate;
    const char* name;              // the row's label for types 2 to 4 (or a holiday key for 3)
    const char* setting = nullptr; // a display setting switched on
};

class EventTextsTest : public modeltest::StoreFixture {
protected:
    void useLanguage(const std::string& language) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.languages = {language};
        env.locale = language == "cs" ? "cs_CZ" : "en_US";
        fnd::setEnvironment(env);
    }

    std::shared_ptr<Event> eventFor(const TextCase& c) {
        useLanguage(c.language);
        if (c.setting)
            setSetting(c.setting, true);
        auto event = makeEvent(c.type, c.date, c.sortDate, c.name ? c.name : "");
        if (c.type <= EventTypeContactDate)
            makeContact(ContactSourceAddressBook, "Ann", "Lee")->addEventsObject(event);
        if (c.type == EventTypeHoliday)
            event->setHolidayKey(std::string(c.name));
        return event;
    }

    void resetSettings(const TextCase& c) {
        if (c.setting)
            setSetting(c.setting, false);
    }
};

std::string trace(const TextCase& c) {
    return std::string(c.language) + " type " + std::to_string(c.type) + " " + std::to_string(c.date) +
           " -> " + std::to_string(c.sortDate) + (c.setting ? std::string(" +") + c.setting : std::string());
}

const std::string kCake = "\xEE\x84\x92 ";    // U+E112 and a space
const std::string kRings = "\xEE\x90\xB7 ";   // U+E437
const std::string kPumpkin = "\xEE\x91\x85 "; // U+E445

} // namespace

TEST_F(EventTextsTest, ListDetailLine) {
    struct Case {
        TextCase in;
        const char* expected;
    } cases[] = {
        // Birthdays: age, hidden age, no year, months, days only, the 56-day edge, the near cases.
        {{"en", 0, 19960404, 20260404, nullptr}, "Turning 30 in 20 days"},
        {{"en", 0, 19860404, 20260404, nullptr}, "Turning 40 in 20 days"},
        {{"en", 0, 19960404, 20260404, nullptr, "DisplayHideAge"}, "Birthday in 20 days"},
        {{"en", 0, 16040404, 20260404, nullptr}, "Birthday in 20 days"},
        {{"en", 0, 19960524, 20260524, nullptr}, "Turning 30 in 2 months"},
        {{"en", 0, 19960524, 20260524, nullptr, "DisplayDaysOnly"}, "Turning 30 in 70 days"},
        {{"en", 0, 19960509, 20260509, nullptr}, "Turning 30 in 55 days"},
        {{"en", 0, 19960510, 20260510, nullptr}, "Turning 30 in 2 months"},
        {{"en", 0, 19960314, 20260314, nullptr}, "Turned 30 yesterday"},
        {{"en", 0, 19960310, 20260310, nullptr}, "Turned 30 5 days ago"},
        {{"en", 0, 19960315, 20260315, nullptr}, "Turned 30 today"},
        {{"en", 0, 19960316, 20260316, nullptr}, "Turning 30 tomorrow"},
        {{"en", 0, 16040316, 20260316, nullptr}, "Birthday tomorrow"},
        // Anniversaries: the number, and none in the wedding's own year.
        {{"en", 1, 20100401, 20260401, nullptr}, "16th anniversary in 17 days"},
        {{"en", 1, 20260401, 20260401, nullptr}, "Anniversary in 17 days"},
        {{"en", 1, 20250314, 20260314, nullptr}, "1st anniversary yesterday"},
        // Other contact dates, holidays, own events, unknown kinds.
        {{"en", 2, 20000401, 20260401, "name day"}, "Name day (26th) in 17 days"},
        {{"en", 2, 20000401, 20260401, "graduation"}, "Graduation (26th) in 17 days"},
        {{"en", 2, 16040401, 20260401, "Name day"}, "Name day in 17 days"},
        {{"en", 3, 20001225, 20261225, "christmasDay"}, "In 9 months"},
        {{"en", 4, 20200316, 20260316, "Garden party"}, "Tomorrow"},
        {{"en", 4, 20200301, 20260301, "Garden party"}, "14 days ago"},
        {{"en", 9, 20200401, 20260401, "Odd"}, "Wednesday, April 1"},
        // Czech: plural forms built in code, the rest from the table.
        {{"cs", 0, 16040318, 20260318, nullptr}, "Narozeniny za 3 dny"},
        {{"cs", 0, 16040320, 20260320, nullptr}, "Narozeniny za 5 dnů"},
        {{"cs", 0, 16040313, 20260313, nullptr}, "Narozeniny před 2 dny"},
        {{"cs", 0, 19960404, 20260404, nullptr}, "30. narozeniny za 20 dnů"},
        {{"cs", 0, 19960524, 20260524, nullptr}, "30. narozeniny za 2 měsíce"},
        {{"cs", 0, 19960316, 20260316, nullptr}, "Zítra 30. narozeniny"},
        {{"cs", 1, 16040401, 20260401, nullptr}, "Výročí za 17 dnů"},
        {{"cs", 1, 20100401, 20260401, nullptr}, "16. výročí za 17 dnů"},
        // Numbered anniversaries take the Czech day and month words too, ahead and ago.
        {{"cs", 1, 20100317, 20260317, nullptr}, "16. výročí za 2 dny"},
        {{"cs", 1, 20100318, 20260318, nullptr}, "16. výročí za 3 dny"},
        {{"cs", 1, 20100319, 20260319, nullptr}, "16. výročí za 4 dny"},
        {{"cs", 1, 20100320, 20260320, nullptr}, "16. výročí za 5 dnů"},
        {{"cs", 1, 20100405, 20260405, nullptr}, "16. výročí za 21 dnů"},
        {{"cs", 1, 20100406, 20260406, nullptr}, "16. výročí za 22 dnů"},
        {{"cs", 1, 20100409, 20260409, nullptr}, "16. výročí za 25 dnů"},
        {{"cs", 1, 20100316, 20260316, nullptr}, "16. výročí zítra"},
        {{"cs", 1, 20100313, 20260313, nullptr}, "16. výročí před 2 dny"},
        {{"cs", 1, 20100311, 20260311, nullptr}, "16. výročí před 4 dny"},
        {{"cs", 1, 20100310, 20260310, nullptr}, "16. výročí před 5 dnů"},
        {{"cs", 1, 20100515, 20260515, nullptr}, "16. výročí za 2 měsíce"},
        {{"cs", 1, 20100615, 20260615, nullptr}, "16. výročí za 3 měsíce"},
        {{"cs", 1, 20100715, 20260715, nullptr}, "16. výročí za 4 měsíce"},
        {{"cs", 1, 20100815, 20260815, nullptr}, "16. výročí za 5 měsíců"},
        {{"cs", 2, 20000313, 20260313, "Jmeniny"}, "Jmeniny (26. výročí) před 2 dny"},
        {{"cs", 2, 20000310, 20260310, "Jmeniny"}, "Jmeniny (26. výročí) před 5 dnů"},
        {{"cs", 2, 20000401, 20260401, "Jmeniny"}, "Jmeniny (26. výročí) za 17 dnů"},
        {{"cs", 2, 16040401, 20260401, "Jmeniny"}, "Jmeniny za 17 dnů"},
        {{"cs", 3, 20001225, 20261225, "christmasDay"}, "Za 9 měsíců"},
        {{"cs", 4, 20200401, 20260401, "Zahradní slavnost"}, "Za 17 dnů"},
        {{"cs", 4, 20200315, 20260315, "Zahradní slavnost"}, "Dnes"},
    };
    // The lines of many rows at once, made once for the rows that read
    // alike: one set for all the rows of a language and setting, so a line
    // of one row given for another that reads otherwise shows.
    std::map<std::string, std::unique_ptr<Event::DetailLines>> lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.in));
        auto event = eventFor(c.in);
        EXPECT_EQ(event->displayDetails(), c.expected);
        auto& shared = lines[std::string(c.in.language) + (c.in.setting ? c.in.setting : "")];
        if (!shared)
            shared = std::make_unique<Event::DetailLines>();
        const auto view = event->view();
        const int type = view->eventType().value_or(0), sortDate = view->sortDate().value_or(0);
        const int date = event->date().value_or(0), days = Event::daysUntil(sortDate);
        const std::string label = view->name().value_or("");
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(shared->details(type, sortDate, date, days, Event::yearsForDays(date, sortDate, days), label),
                      c.expected);
        resetSettings(c.in);
    }
}

// Thousands of rows that read differently (every kind, ahead and ago, by
// days and by months, with and without ages, numbers and labels), asked
// for in two passes in different orders: each row gets the line that
// displayDetails gives it, from lines made once.
TEST_F(EventTextsTest, ManyRowsGetTheirOwnDetailLines) {
    useLanguage("en");
    struct Row {
        int type, date, sortDate;
        std::string label;
    };
    std::vector<Row> rows;
    for (int type : {0, 1, 2, 3, 4, 7})
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 28; day += 3)
                for (int born : {1604, 1931, 1958, 1990, 2024, 2026}) {
                    const int sortDate = (month < 3 ? 20270000 : 20260000) + month * 100 + day;
                    rows.push_back({type, born * 10000 + month * 100 + day, sortDate,
                                    type == 2 ? (day % 2 ? "name day" : "graduation") : ""});
                }
    Event::DetailLines lines;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Row& r = rows[pass ? rows.size() - 1 - k : k * 7 % rows.size()];
            const int days = Event::daysUntil(r.sortDate);
            ASSERT_EQ(lines.details(r.type, r.sortDate, r.date, days, Event::yearsForDays(r.date, r.sortDate, days),
                                    r.label),
                      Event::displayDetails(r.type, r.sortDate, r.date, r.label))
                << r.type << " " << r.date << " -> " << r.sortDate << " " << r.label;
        }
}

TEST_F(EventTextsTest, CalendarEntryAndExportTitle) {
    struct Case {
        TextCase in;
        int on;
        const char* entry;
        const char* title;
    } cases[] = {
        {{"en", 0, 19960404, 20260404, nullptr}, 20260404, "30th Birthday", "Ann Lee's 30th Birthday"},
        {{"en", 0, 19960404, 20260404, nullptr, "DisplayHideAge"},
         20260404,
         "Birthday",
         "Ann Lee's Birthday"},
        {{"en", 0, 16040404, 20260404, nullptr}, 20260404, "Birthday", "Ann Lee's Birthday"},
        {{"en", 1, 20100612, 20260612, nullptr}, 20270612, "17th Anniversary", "Ann Lee's 17th Anniversary"},
        {{"en", 1, 20100612, 20260612, nullptr}, 20100612, "Anniversary", "Ann Lee's Anniversary"},
        {{"en", 2, 20000401, 20260401, "name day"}, 20260401, "Name day (26th)", "Ann Lee (name day - 26th)"},
        {{"en", 2, 16040401, 20260401, "name day"}, 20260401, "Name day", "Ann Lee (name day)"},
        {{"en", 3, 20001225, 20261225, "christmasDay"}, 20261225, "ChristmasDay", "christmasDay"},
        {{"en", 4, 20200401, 20260401, "garden party"}, 20260401, "Garden party", "garden party"},
        {{"en", 7, 20200401, 20260401, "odd"}, 20260401, "Event", "Event"},
        {{"cs", 0, 19960404, 20260404, nullptr}, 20260404, "30. narozeniny", "Ann Lee – 30. narozeniny"},
        {{"cs", 1, 20100612, 20260612, nullptr}, 20100612, "Výročí", "Ann Lee – výročí"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.in));
        auto event = eventFor(c.in);
        MorvainesDate on = MorvainesDate::morvainesDataWithInteger(c.on);
        EXPECT_EQ(event->calendarDisplayStringForDate(on), c.entry);
        EXPECT_EQ(event->calendarSyncDisplayStringForDate(on), c.title);
        resetSettings(c.in);
    }
}

TEST_F(EventTextsTest, NotificationBody) {
    struct Case {
        TextCase in;
        int days;
        std::string expected;
    } cases[] = {
        {{"en", 0, 19960404, 20260404, nullptr}, 20, kCake + "Ann Lee is turning 30 in 20 days"},
        {{"en", 0, 19960404, 20260404, nullptr}, 1, kCake + "Ann Lee is turning 30 tomorrow"},
        {{"en", 0, 19960404, 20260404, nullptr}, 0, kCake + "Ann Lee turned 30 today"},
        {{"en", 0, 19960404, 20260404, nullptr, "DisplayHideAge"},
         7,
         kCake + "Ann Lee has a birthday in 7 days"},
        {{"en", 0, 16040404, 20260404, nullptr}, 0, kCake + "Ann Lee has a birthday today"},
        // A date of the sort date's own year (a new person's date left at
        // today) has no age or number to tell: from 1 on, as the list.
        {{"en", 0, 20260404, 20260404, nullptr}, 0, kCake + "Ann Lee has a birthday today"},
        {{"en", 1, 20260401, 20260401, nullptr}, 14, kRings + "Ann Lee's anniversary is in 14 days"},
        {{"cs", 0, 20260404, 20260404, nullptr}, 0, kCake + "Ann Lee má dnes narozeniny"},
        {{"en", 1, 20100401, 20260401, nullptr}, 1, kRings + "Ann Lee's 16th anniversary is tomorrow"},
        {{"en", 1, 16040401, 20260401, nullptr}, 0, kRings + "Ann Lee's anniversary is today"},
        {{"en", 2, 20000401, 20260401, "Name day"}, 3, "Ann Lee (Name day, 26th) is in 3 days"},
        {{"en", 2, 16040401, 20260401, "Name day"}, 1, "Ann Lee (Name day) is tomorrow"},
        {{"en", 3, 20001031, 20261031, "halloween"}, 2, kPumpkin + "halloween is in 2 days"},
        {{"en", 3, 20000405, 20260405, "easterSunday"}, 0, "easterSunday is today"},
        {{"en", 4, 20220401, 20260401, "Garden party"}, 3, "Garden party (4th) is in 3 days"},
        {{"en", 4, 20260401, 20260401, "Garden party"}, 3, "Garden party is in 3 days"},
        {{"en", 8, 20200401, 20260401, "odd"}, 3, "Wednesday, April 1"},
        {{"cs", 0, 16040320, 20260320, nullptr}, 5, kCake + "Ann Lee má narozeniny za 5 dnů"},
        {{"cs", 0, 19960404, 20260404, nullptr}, 2, kCake + "Ann Lee má 30. narozeniny za 2 dny"},
        {{"cs", 0, 19960404, 20260404, nullptr}, 1, kCake + "Ann Lee má zítra 30. narozeniny"},
        {{"cs", 1, 20100401, 20260401, nullptr}, 7, kRings + "Ann Lee má 16. výročí za 7 dnů"},
        {{"cs", 1, 20100401, 20260401, nullptr}, 2, kRings + "Ann Lee má 16. výročí za 2 dny"},
        {{"cs", 1, 20100401, 20260401, nullptr}, 4, kRings + "Ann Lee má 16. výročí za 4 dny"},
        {{"cs", 1, 20100401, 20260401, nullptr}, 5, kRings + "Ann Lee má 16. výročí za 5 dnů"},
        {{"cs", 1, 20100401, 20260401, nullptr}, 21, kRings + "Ann Lee má 16. výročí za 21 dnů"},
        {{"cs", 2, 20000401, 20260401, "Jmeniny"}, 3, "Ann Lee (Jmeniny, 26. výročí) za 3 dny"},
        {{"cs", 3, 20001031, 20261031, "halloween"}, 2, kPumpkin + "halloween za 2 dny"},
        {{"cs", 4, 20220401, 20260401, "Slavnost"}, 1, "Slavnost (4) je zítra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trace(c.in) + " in " + std::to_string(c.days));
        auto event = eventFor(c.in);
        EXPECT_EQ(event->notificationDisplayString(c.days), c.expected);
        resetSettings(c.in);
    }
}

TEST_F(EventTextsTest, LabelsAndTableEntries) {
    EXPECT_EQ(Event::displayNameForLabel(kBirthdayLabel), "Birthday");
    EXPECT_EQ(Event::displayNameForLabel(kABPersonAnniversaryLabel), "Anniversary");
    EXPECT_EQ(Event::displayNameForLabel("_$!<Other>!"), "Other");
    EXPECT_EQ(Event::displayNameForLabel("first date"), "first date");
    useLanguage("cs");
    EXPECT_EQ(Event::displayNameForLabel(kBirthdayLabel), "Narozeniny");
    EXPECT_EQ(fnd::localizedString("EventList_AlertsSection", "Alerts"), "Upozornění");
    // The English table holds the English defaults.
    useLanguage("en");
    EXPECT_EQ(fnd::localizedString("DateDetails_TurningXInYDays", "-"), "Turning %d in %d days");
    EXPECT_EQ(fnd::localizedString("NotificationAlert_PersonXAnniversaryInYDays", "-"),
              "%@'s anniversary is in %d days");
}
