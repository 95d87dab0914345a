// The write-back of an event's save or deletion into Contacts cards: the
// table of cases on one card, and across linked cards on disk, where only
// cards of selected sources change and only the edited date under a label.

#include "model/ContactsWriteBack.h"

#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/ModelTypes.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Labels.h"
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

// Builds a card date. Passing 1604 as the year leaves `year` unset, so `day(1604, 4, 20)` has only
// a month and a day; the "birthday becomes another date" case relies on this to expect a yearless
// card date.
ContactDate day(int year, int month, int d) {
    ContactDate date;
    if (year != 1604)
        date.year = year;
    date.month = month;
    date.day = d;
    return date;
}

// Each case gives a card's birthday and labeled dates, applies one `writeBackToPerson` change, and
// compares both fields with what the card should hold afterwards.
TEST(ContactsWriteBackTest, OneCardPerCase) {
    // `change` describes the save or deletion. The first `birthday` and `dates` are the card
    // before the write-back; the `expected` pair is the card after it.
    struct Case {
        const char* name;
        ContactsWriteBackChange change;
        std::optional<ContactDate> birthday;
        Dates dates;
        std::optional<ContactDate> expectedBirthday;
        Dates expectedDates;
    };
    // Arguments follow the fields in order. The current type, name and date come first, then the
    // original ones the event had when it was loaded, which are what the card is matched against.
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
    // Three dates shared by most cases. Two carry the same card label, so a match on label alone
    // cannot tell them apart; the original date has to pick one. Changes name that label `kOther`,
    // and the card stores it as `kOtherCard`.
    const Dates two{
        {kOtherCard, day(2012, 5, 1)}, {kOtherCard, day(2015, 9, 9)}, {"Wedding", day(2001, 6, 2)}};
    // The cases cover several situations. An unmatched label is appended, for example "Graduation"
    // 2010-06-30 added as a fourth entry. A change of type moves the date between the birthday and
    // the labeled dates, so 2012-05-01 leaves the list and becomes the birthday. Deleting a date
    // the card no longer has leaves it as it was. A label holding a single date is rewritten even
    // when its date differs from the original: "Wedding" 2001-06-02 becomes 2001-06-03, although
    // the change says it was 2001-06-01.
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
    // A fresh `Person` per case, so one case's edits never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        contacts::Person person;
        person.setBirthday(c.birthday);
        person.setDates(c.dates);
        // Mutates `person` in place; only its birthday and dates are checked afterwards.
        writeBackToPerson(person, c.change);
        EXPECT_EQ(person.birthday(), c.expectedBirthday);
        EXPECT_EQ(person.dates(), c.expectedDates);
    }
}

// Creates missing parent folders first. The temporary stream is flushed and closed at the end of
// the statement, so the file is complete before the next line runs.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Reads the whole file as text, and returns an empty string if it cannot be opened.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A printf template for a source folder's `Source.plist`. The `%s` takes the source name and the
// `%d` its integer source type.
const char* kSourcePlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Name</key><string>%s</string><key>Type</key><integer>%d</integer></dict></plist>
)";

// `snprintf` writes at most 511 characters plus the terminator, so a longer result would be cut
// short rather than overrun `buffer`.
std::string sourcePlist(const char* name, int type) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, kSourcePlist, name, type);
    return buffer;
}

// A vCard 3.0 with CRLF line ends, carrying the given UID and first name and two dates under one
// label, 2012-05-01 and 2015-09-09. Writing the same UID into several folders is what makes those
// cards linked in the address book.
std::string card(const char* uid, const char* first) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;") + first + ";;;\r\nFN:" + first +
           " Lee\r\nUID:" + uid +
           "\r\nitem1.X-ABDATE:2012-05-01\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
           "item2.X-ABDATE:2015-09-09\r\nitem2.X-ABLabel:_$!<Other>!$_\r\nEND:VCARD\r\n";
}

// A person linked across three sources: only the cards of selected sources
// change, and of the two dates under one label only the edited one.
TEST(ContactsWriteBackTest, LinkedCardsInSelectedSourcesOnDisk) {
    // Clears the main run loop and binds it to this thread before the database is opened, and
    // clears it again at the end, so no queued work crosses between tests.
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    fnd::RunLoop::main().bindToCurrentThread();
    testsupport::TempDir dir;
    const fs::path root = dir / "Contacts";
    // The same UID goes into all three sources, giving one person three linked cards.
    const char* uid = "0F0E0D0C-0000-4000-8000-0000000000AA";
    writeFile(root / "Home" / "Source.plist", sourcePlist("Home", contacts::kSourceTypeLocal));
    writeFile(root / "Home" / "ann.vcf", card(uid, "Ann"));
    writeFile(root / "Work" / "Source.plist", sourcePlist("Work", contacts::kSourceTypeExchange));
    writeFile(root / "Work" / "ann.vcf", card(uid, "Ann"));
    writeFile(root / "Club" / "Source.plist", sourcePlist("Club", contacts::kSourceTypeExchange));
    writeFile(root / "Club" / "ann.vcf", card(uid, "Ann"));
    // Opens the folder tree as the contacts root, with a separate state folder beside it.
    auto opened = contacts::ContactsDatabase::open(root, dir / "State");
    ASSERT_TRUE(testsupport::succeeded(opened));
    auto db = *opened;
    // Authorization is set explicitly before the address book is created.
    db->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
    auto created = contacts::AddressBook::create(db);
    ASSERT_TRUE(testsupport::succeeded(created));
    auto book = *created;
    // Only Home and Work are looked up. Club stays unselected, and its card must come through
    // untouched.
    contacts::RecordID home = contacts::kInvalidRecordID, work = contacts::kInvalidRecordID;
    for (const auto& source : book->sources()) {
        if (source.name == std::optional<std::string>("Home"))
            home = source.recordID;
        if (source.name == std::optional<std::string>("Work"))
            work = source.recordID;
    }
    ASSERT_NE(home, contacts::kInvalidRecordID);
    contacts::RecordID ann = contacts::kInvalidRecordID;
    // Keeps the last person listed in Home. That source holds only Ann's card.
    for (const auto& p : book->peopleInSource(home))
        ann = p->recordID();
    ASSERT_NE(ann, contacts::kInvalidRecordID);
    // Confirms the UID linking took effect before anything is written.
    ASSERT_EQ(book->linkedPeople(*book->personWithRecordID(ann)).size(), 3u);

    // The selection names only the Home (local) and Work (Exchange) sources by record ID.
    SourceSelection selection(
        fnd::Value(fnd::Array{addressBookGroupEntry(contacts::kSourceTypeLocal, home, "Home"),
                              addressBookGroupEntry(contacts::kSourceTypeExchange, work, "Work")}));
    ContactsWriteBackChange change;
    // Type and label stay the same; only the second date under the shared label moves, from
    // 2015-09-09 to 2016-10-11.
    change.eventType = change.originalEventType = EventTypeContactDate;
    change.eventName = change.originalEventName = kOther;
    change.originalDate = MorvainesDate(2015, 9, 9);
    change.date = MorvainesDate(2016, 10, 11);
    // The result is the number of cards changed: the two selected ones out of the three linked.
    EXPECT_EQ(writeBackToAddressBook(*book, ann, selection, change), 2);
    // Nothing reaches disk until `save`.
    ASSERT_TRUE(testsupport::succeeded(book->save()));

    // In each selected card the untouched 2012-05-01 survives, the new date appears, and the old
    // one is gone.
    for (const char* folder : {"Home", "Work"}) {
        SCOPED_TRACE(folder);
        const std::string text = readFile(root / folder / "ann.vcf");
        EXPECT_NE(text.find("2012-05-01"), std::string::npos);
        EXPECT_NE(text.find("2016-10-11"), std::string::npos);
        EXPECT_EQ(text.find("2015-09-09"), std::string::npos);
    }
    // The unselected source's card is compared byte for byte with what was written.
    EXPECT_EQ(readFile(root / "Club" / "ann.vcf"), card(uid, "Ann"));
    // A record that is gone changes nothing.
    EXPECT_EQ(writeBackToAddressBook(*book, 99999, selection, change), 0);
    // The book is released before the database it was created from, and only then is the run loop
    // cleared.
    book.reset();
    db.reset();
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
}

// A person with a card in two address books (one UID), each holding dates
// of its own: a date change goes to the card holding that date, never
// copied into the other; a new name goes to both; a card in a read-only
// address book that a change would alter is named before anything is written.
TEST(ContactsWriteBackTest, APersonsCardsEachKeepTheirOwnDatesAndTakeOneName) {
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
    fnd::RunLoop::main().bindToCurrentThread();
    testsupport::TempDir dir;
    const fs::path root = dir / "Contacts";
    // Both cards share UID MQ and the same name, so they are one person. Each card is then given a
    // date the other lacks.
    const std::string head =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Quonset;Mirela;;;\r\nFN:Mirela Quonset\r\nUID:MQ\r\n";
    // The Local card has only a birthday. The Cloud card has only an anniversary.
    const std::string local = head + "BDAY;VALUE=date:1986-03-20\r\nEND:VCARD\r\n";
    const std::string cloud =
        head + "item1.X-ABDATE:2010-03-27\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\nEND:VCARD\r\n";
    writeFile(root / "Local" / "Source.plist", sourcePlist("Local", contacts::kSourceTypeLocal));
    writeFile(root / "Cloud" / "Source.plist", sourcePlist("Cloud", contacts::kSourceTypeCardDAV));
    // Rewrites both card files on every call, so each case and each half starts from the same
    // text. The flag marks the second address book, Cloud, as read-only.
    auto open = [&](bool cloudReadOnly) {
        writeFile(root / "Local" / "mirela.vcf", local);
        writeFile(root / "Cloud" / "mirela.vcf", cloud);
        contacts::ContactsConfiguration configuration;
        configuration.addressBooks.push_back({root / "Local"});
        configuration.addressBooks.push_back({root / "Cloud", cloudReadOnly});
        configuration.stateFolder = dir / "State";
        auto opened = contacts::ContactsDatabase::open(std::move(configuration));
        EXPECT_TRUE(testsupport::succeeded(opened));
        (*opened)->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        return *opened;
    };
    // A birthday change whose original date is the Local card's 1986-03-20; only the new date
    // varies.
    auto birthday = [](int year, int month, int d) {
        ContactsWriteBackChange c;
        c.eventType = c.originalEventType = EventTypeBirthday;
        c.eventName = c.originalEventName = kBirthdayLabel;
        c.originalDate = MorvainesDate(1986, 3, 20);
        c.date = MorvainesDate(year, month, d);
        return c;
    };
    ContactsWriteBackChange anniversary;
    anniversary.eventType = anniversary.originalEventType = EventTypeAnniversary;
    // The anniversary label goes through `modelLabel`, the form in which a change names it.
    anniversary.eventName = anniversary.originalEventName = modelLabel(contacts::kLabelAnniversary);
    anniversary.originalDate = MorvainesDate(2010, 3, 27);
    anniversary.date = MorvainesDate(2011, 3, 27);
    // The second name is the family name: it shows up first in the expected `N:` line.
    const ContactsNames renamed{std::string("Mirela"), std::string("Quonset-Hale")};

    struct Case {
        const char* name;
        std::optional<ContactsWriteBackChange> change;
        std::optional<ContactsNames> names;
        // Substrings searched for in the saved card files. `notInCloud` lists ones that must be
        // absent from the Cloud file.
        std::vector<std::string> inLocal, inCloud; // lines each card has after the save
        std::vector<std::string> notInCloud;
        // `nullptr` means no read-only source would be refused.
        const char* readOnlyRefused; // with the Cloud book read-only: the book named, or none
    };
    // The birthday is always written to Local only, and "BDAY" must never appear in Cloud. The
    // rename reaches both cards, so it is refused when Cloud is read-only. A birthday move alone
    // touches only Local, so nothing is refused. The anniversary lives in Cloud, so moving it is
    // refused.
    const Case cases[] = {
        {"the name edited, the birthday as it was",
         birthday(1986, 3, 20),
         renamed,
         {"N:Quonset-Hale;Mirela;;;", "BDAY;VALUE=date:1986-03-20"},
         {"N:Quonset-Hale;Mirela;;;", "item1.X-ABDATE:2010-03-27"},
         {"BDAY"},
         "Cloud"},
        {"the birthday moved",
         birthday(1986, 3, 21),
         std::nullopt,
         {"1986-03-21"},
         {"N:Quonset;Mirela;;;", "item1.X-ABDATE:2010-03-27"},
         {"BDAY"},
         nullptr},
        {"the anniversary moved",
         anniversary,
         std::nullopt,
         {"BDAY;VALUE=date:1986-03-20"},
         {"2011-03-27"},
         {"BDAY", "2010-03-27"},
         "Cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the state folder makes each open start without what the previous round
        // recorded.
        fs::remove_all(dir / "State");
        auto db = open(false);
        auto book = contacts::AddressBook::create(db).value();
        contacts::RecordID inLocal = contacts::kInvalidRecordID;
        fnd::Array entries;
        // Every source is selected. The person's record ID is taken from the Local source, so
        // writes start from the Local card.
        for (const auto& source : book->sources()) {
            entries.push_back(addressBookGroupEntry(source));
            if (source.name == std::optional<std::string>("Local"))
                inLocal = book->peopleInSource(source.recordID).front()->recordID();
        }
        SourceSelection selection(fnd::Value(fnd::Array(entries.begin(), entries.end())));
        if (c.names) {
            // Names go to both cards of the person.
            EXPECT_EQ(writeNamesToAddressBook(*book, inLocal, selection, *c.names), 2);
        }
        if (c.change) {
            // One card changes even when the birthday keeps its date, as in the first case: the
            // card holding the date.
            EXPECT_EQ(writeBackToAddressBook(*book, inLocal, selection, *c.change), 1);
        }
        ASSERT_TRUE(testsupport::succeeded(book->save()));
        const std::string localText = readFile(root / "Local" / "mirela.vcf");
        const std::string cloudText = readFile(root / "Cloud" / "mirela.vcf");
        for (const std::string& line : c.inLocal)
            EXPECT_NE(localText.find(line), std::string::npos) << line << "\n" << localText;
        for (const std::string& line : c.inCloud)
            EXPECT_NE(cloudText.find(line), std::string::npos) << line << "\n" << cloudText;
        for (const std::string& line : c.notInCloud)
            EXPECT_EQ(cloudText.find(line), std::string::npos) << line << "\n" << cloudText;
        // Released before the same files are opened again with Cloud read-only.
        book.reset();
        db.reset();

        // The same with the Cloud card read-only: refused when it would change.
        fs::remove_all(dir / "State");
        auto readOnly = open(true);
        auto handle = contacts::AddressBook::create(readOnly).value();
        for (const auto& source : handle->sources())
            if (source.name == std::optional<std::string>("Local"))
                inLocal = handle->peopleInSource(source.recordID).front()->recordID();
        // Selects the first two sources, which here are the only ones, Local and Cloud.
        SourceSelection all(fnd::Value(fnd::Array{addressBookGroupEntry(handle->sources()[0]),
                                                  addressBookGroupEntry(handle->sources()[1])}));
        // This only asks; nothing is written. It yields the read-only source whose card the change
        // or the names would alter, if there is one.
        const auto refused = readOnlySourceOfChangedCard(*handle, inLocal, all, c.change, c.names);
        // Compares the refused source's name, or an empty string when none is refused, with the
        // case's expectation. A refused source without a name shows as "?".
        EXPECT_EQ(refused ? refused->name.value_or("?") : "", c.readOnlyRefused ? c.readOnlyRefused : "");
    }
    fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
}

} // namespace
} // namespace morvaines
