// The write-back of an event's save or deletion into Contacts cards: the
// table of cases on one card, and across linked cards on disk, where only
// cards of selected sources change and only the edited date under a label.

#include "model/ContactsWriteBack.h"

#include "model/ContactsMap.h"
#include "model/ModelTypes.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace morvaines {
namespace {

namespace fs = std::filesystem;
using contacts::ContactDate;
using Dates = std::vector<contacts::LabeledValue<ContactDate>>;

constexpr const char* kOther = "_$!<Other>!";
constexpr const char* kOtherCard = "_$!<Other>!$_";

ContactDate day(int year, int month, int d) {
    ContactDate date;
    if (year != 1604)
        date.year = year;
    date.month = month;
    date.day = d;
    return date;
}

TEST(ContactsWriteBackTest, OneCardPerCase) {
    struct Case {
        const char* name;
        ContactsWriteBackChange change;
        std::optional<ContactDate> birthday;
        Dates dates;
        std::optional<ContactDate> expectedBirthday;
        Dates expectedDates;
    };
    auto change = [](bool deleting, int type, std::string name, MorvainesDate date, int originalType,
                     std::string originalName, MorvainesDate originalDate) {
        ContactsWriteBackChange c;
        c.deleting = deleting;
        c.eventType = type;
        c.eventName = std::move(name);
        c.date = date;
        c.originalEventType = originalType;
        c.originalEventName = std::move(originalName);
        c.originalDate = originalDate;
        return c;
    };
    const Dates two{
        {kOtherCard, day(2012, 5, 1)}, {kOtherCard, day(2015, 9, 9)}, {"Wedding", day(2001, 6, 2)}};
    const std::vector<Case> cases{
        {"birthday stays a birthday",
         change(false, EventTypeBirthday, kBirthdayLabel, {1990, 4, 21}, EventTypeBirthday, kBirthdayLabel,
                {1990, 4, 20}),
         day(1990, 4, 20), two, day(1990, 4, 21), two},
        {"the edited one of two dates under one label",
         change(false, EventTypeContactDate, kOther, {2015, 9, 10}, EventTypeContactDate, kOther,
                {2015, 9, 9}),
         std::nullopt,
         two,
         std::nullopt,
         {{kOtherCard, day(2012, 5, 1)}, {kOtherCard, day(2015, 9, 10)}, {"Wedding", day(2001, 6, 2)}}},
        {"a renamed label",
         change(false, EventTypeContactDate, "Engagement", {2001, 6, 2}, EventTypeContactDate, "Wedding",
                {2001, 6, 2}),
         std::nullopt,
         two,
         std::nullopt,
         {{kOtherCard, day(2012, 5, 1)}, {kOtherCard, day(2015, 9, 9)}, {"Engagement", day(2001, 6, 2)}}},
        {"a label the card lacks is appended",
         change(false, EventTypeContactDate, "Graduation", {2010, 6, 30}, EventTypeContactDate, "Graduation",
                {2010, 6, 30}),
         std::nullopt,
         two,
         std::nullopt,
         {{kOtherCard, day(2012, 5, 1)},
          {kOtherCard, day(2015, 9, 9)},
          {"Wedding", day(2001, 6, 2)},
          {"Graduation", day(2010, 6, 30)}}},
        {"another date becomes the birthday",
         change(false, EventTypeBirthday, kBirthdayLabel, {2012, 5, 1}, EventTypeContactDate, kOther,
                {2012, 5, 1}),
         std::nullopt,
         two,
         day(2012, 5, 1),
         {{kOtherCard, day(2015, 9, 9)}, {"Wedding", day(2001, 6, 2)}}},
        {"the birthday becomes another date",
         change(false, EventTypeContactDate, kOther, {1604, 4, 20}, EventTypeBirthday, kBirthdayLabel,
                {1604, 4, 20}),
         day(1604, 4, 20),
         {},
         std::nullopt,
         {{kOtherCard, day(1604, 4, 20)}}},
        {"a deleted birthday",
         change(true, EventTypeBirthday, kBirthdayLabel, {1990, 4, 20}, EventTypeBirthday, kBirthdayLabel,
                {1990, 4, 20}),
         day(1990, 4, 20), two, std::nullopt, two},
        {"the deleted one of two dates under one label",
         change(true, EventTypeContactDate, kOther, {2012, 5, 1}, EventTypeContactDate, kOther, {2012, 5, 1}),
         std::nullopt,
         two,
         std::nullopt,
         {{kOtherCard, day(2015, 9, 9)}, {"Wedding", day(2001, 6, 2)}}},
        {"a deleted date the card no longer has",
         change(true, EventTypeContactDate, "Gone", {2012, 5, 1}, EventTypeContactDate, "Gone", {2012, 5, 1}),
         std::nullopt, two, std::nullopt, two},
        {"the only date under its label, moved elsewhere meanwhile",
         change(false, EventTypeContactDate, "Wedding", {2001, 6, 3}, EventTypeContactDate, "Wedding",
                {2001, 6, 1}),
         std::nullopt,
         two,
         std::nullopt,
         {{kOtherCard, day(2012, 5, 1)}, {kOtherCard, day(2015, 9, 9)}, {"Wedding", day(2001, 6, 3)}}},
        {"an anniversary",
         change(false, EventTypeAnniversary, kABPersonAnniversaryLabel, {2001, 6, 9}, EventTypeAnniversary,
                kABPersonAnniversaryLabel, {2001, 6, 2}),
         std::nullopt,
         {{"_$!<Anniversary>!$_", day(2001, 6, 2)}},
         std::nullopt,
         {{"_$!<Anniversary>!$_", day(2001, 6, 9)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        contacts::Person person;
        person.setBirthday(c.birthday);
        person.setDates(c.dates);
        writeBackToPerson(person, c.change);
        EXPECT_EQ(person.birthday(), c.expectedBirthday);
        EXPECT_EQ(person.dates(), c.expectedDates);
    }
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char* kSourcePlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Name</key><string>%s</string><key>Type</key><integer>%d</integer></dict></plist>
)";

std::string sourcePlist(const char* name, int type) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, kSourcePlist, name, type);
    return buffer;
}

std::string card(const char* uid, const char* first) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;") + first + ";;;\r\nFN:" + first +
           " Lee\r\nUID:" + uid +
           "\r\nitem1.X-ABDATE:2012-05-01\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
           "item2.X-ABDATE:2015-09-09\r\nitem2.X-ABLabel:_$!<Other>!$_\r\nEND:VCARD\r\n";
}

// A person linked across three sources: only the cards of selected sources
// change, and of the two dates under one label only the edited one.
TEST(ContactsWriteBackTest, LinkedCardsInSelectedSourcesOnDisk) {
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    fnd::RunLoop::main().bindToCurrentThread();
    testsupport::TempDir dir;
    const fs::path root = dir / "Contacts";
    const char* uid = "0F0E0D0C-0000-4000-8000-0000000000AA";
    writeFile(root / "Home" / "Source.plist", sourcePlist("Home", contacts::kSourceTypeLocal));
    writeFile(root / "Home" / "ann.vcf", card(uid, "Ann"));
    writeFile(root / "Work" / "Source.plist", sourcePlist("Work", contacts::kSourceTypeExchange));
    writeFile(root / "Work" / "ann.vcf", card(uid, "Ann"));
    writeFile(root / "Club" / "Source.plist", sourcePlist("Club", contacts::kSourceTypeExchange));
    writeFile(root / "Club" / "ann.vcf", card(uid, "Ann"));
    auto opened = contacts::ContactsDatabase::open(root, dir / "State");
    ASSERT_TRUE(testsupport::succeeded(opened));
    auto db = *opened;
    db->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
    auto created = contacts::AddressBook::create(db);
    ASSERT_TRUE(testsupport::succeeded(created));
    auto book = *created;
    contacts::RecordID home = contacts::kInvalidRecordID, work = contacts::kInvalidRecordID;
    for (const auto& source : book->sources()) {
        if (source.name == std::optional<std::string>("Home"))
            home = source.recordID;
        if (source.name == std::optional<std::string>("Work"))
            work = source.recordID;
    }
    ASSERT_NE(home, contacts::kInvalidRecordID);
    contacts::RecordID ann = contacts::kInvalidRecordID;
    for (const auto& p : book->peopleInSource(home))
        ann = p->recordID();
    ASSERT_NE(ann, contacts::kInvalidRecordID);
    ASSERT_EQ(book->linkedPeople(*book->personWithRecordID(ann)).size(), 3u);

    SourceSelection selection(
        fnd::Value(fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, home, "Home"),
                              addressBookGroupEntry(contacts::kSourceTypeExchange, work, "Work")}));
    ContactsWriteBackChange change;
    change.eventType = change.originalEventType = EventTypeContactDate;
    change.eventName = change.originalEventName = kOther;
    change.originalDate = MorvainesDate(2015, 9, 9);
    change.date = MorvainesDate(2016, 10, 11);
    EXPECT_EQ(writeBackToAddressBook(*book, ann, selection, change), 2);
    ASSERT_TRUE(testsupport::succeeded(book->save()));

    for (const char* folder : {"Home", "Work"}) {
        SCOPED_TRACE(folder);
        const std::string text = readFile(root / folder / "ann.vcf");
        EXPECT_NE(text.find("2012-05-01"), std::string::npos);
        EXPECT_NE(text.find("2016-10-11"), std::string::npos);
        EXPECT_EQ(text.find("2015-09-09"), std::string::npos);
    }
    EXPECT_EQ(readFile(root / "Club" / "ann.vcf"), card(uid, "Ann"));
    // A record that is gone changes nothing.
    EXPECT_EQ(writeBackToAddressBook(*book, 99999, selection, change), 0);
    book.reset();
    db.reset();
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
}

} // namespace
} // namespace morvaines
