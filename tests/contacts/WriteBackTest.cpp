// Cards written back as the other tools of the desktop read them: an edited
// date keeps the property and the form its card wrote it in, REV tells when
// the card changed, a new card is vCard 4; and khard, reading each card the
// application wrote, shows the dates the application reads there.

#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Labels.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

using namespace contacts;
namespace fs = std::filesystem;

namespace {

struct WriteBackCase {
    const char* what;
    std::string card; // empty: a new person
    std::function<void(Person&)> edit;
    std::vector<std::string> written; // lines the card has after the write
    std::vector<std::string> gone;    // texts it no longer has
};

std::string vcard(const std::string& version, const std::string& uid, const std::string& lines) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid + "\r\nN:Tester;" + uid +
           ";;;\r\nFN:" + uid + " Tester\r\n" + lines + "END:VCARD\r\n";
}

std::string uidOf(const std::string& card) {
    const std::size_t begin = card.find("UID:") + 4;
    return card.substr(begin, card.find("\r\n", begin) - begin);
}

void setDate(Person& p, std::size_t i, std::optional<int> year, int month, int day) {
    auto dates = p.dates();
    dates.at(i).value = ContactDate{year, month, day};
    p.setDates(dates);
}

void setLabel(Person& p, std::size_t i, const std::string& label) {
    auto dates = p.dates();
    dates.at(i).label = label;
    p.setDates(dates);
}

// Each card's UID is its given name, none the beginning of another (khard
// finds a card by the beginning of its UID).
const WriteBackCase kCases[] = {
    {"X-ANNIVERSARY stays X-ANNIVERSARY",
     vcard("3.0", "xanniv", "X-ANNIVERSARY:2010-06-19\r\n"),
     [](Person& p) { setDate(p, 0, 2011, 6, 19); },
     {"X-ANNIVERSARY:2011-06-19"},
     {"X-ABDATE"}},
    {"vCard 4 ANNIVERSARY stays ANNIVERSARY, without a year --MMDD",
     vcard("4.0", "anniv4", "ANNIVERSARY:20100619\r\n"),
     [](Person& p) { setDate(p, 0, std::nullopt, 6, 20); },
     {"ANNIVERSARY:--0620"},
     {"X-ABDATE", "1604"}},
    {"a vCard 3 birthday --MMDD keeps its form",
     vcard("3.0", "bday3a", "BDAY:--1226\r\n"),
     [](Person& p) {
         p.setBirthday(ContactDate{std::nullopt, 12, 27});
     },
     {"BDAY:--1227"},
     {"1604"}},
    {"a vCard 3 birthday --MM-DD keeps its form",
     vcard("3.0", "bday3b", "BDAY:--12-26\r\n"),
     [](Person& p) {
         p.setBirthday(ContactDate{std::nullopt, 12, 24});
     },
     {"BDAY:--12-24"},
     {"1604"}},
    {"a vCard 3 birthday that loses its year",
     vcard("3.0", "bday3c", "BDAY;VALUE=date:1985-03-15\r\n"),
     [](Person& p) {
         p.setBirthday(ContactDate{std::nullopt, 3, 15});
     },
     {"BDAY;VALUE=date:--03-15"},
     {"1604"}},
    {"a vCard 4 birthday that gains a year",
     vcard("4.0", "bday4", "BDAY:--0315\r\n"),
     [](Person& p) {
         p.setBirthday(ContactDate{1985, 3, 15});
     },
     {"BDAY:19850315"},
     {}},
    {"Apple's year 1604 of a birthday becomes the form khard reads",
     vcard("3.0", "applebday", "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15\r\n"),
     [](Person& p) {
         p.setBirthday(ContactDate{std::nullopt, 3, 16});
     },
     {"BDAY:--03-16"},
     {"1604"}},
    {"Apple's X-ABDATE stays Apple's",
     vcard("3.0", "appledate",
           "item1.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\nitem1.X-ABLabel:Name day\r\n"),
     [](Person& p) { setDate(p, 0, std::nullopt, 7, 27); },
     {"item1.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-27", "item1.X-ABLabel:Name day"},
     {"--07"}},
    {"a birthday added to a vCard 3 card",
     vcard("3.0", "added3", ""),
     [](Person& p) {
         p.setBirthday(ContactDate{std::nullopt, 7, 4});
     },
     {"BDAY:--07-04"},
     {"1604"}},
    {"an anniversary added to a vCard 3 card",
     vcard("3.0", "annadd3", "BDAY:1980-01-01\r\n"),
     [](Person& p) {
         p.setDates({{kLabelAnniversary, {2012, 5, 5}}});
     },
     {"X-ANNIVERSARY:2012-05-05"},
     {"X-ABDATE"}},
    {"a labelled date relabelled",
     vcard("3.0", "relabel", "item1.X-ABDATE:2001-01-02\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"),
     [](Person& p) { setLabel(p, 0, "Graduation"); },
     {"item1.X-ABDATE:2001-01-02", "item1.X-ABLabel:Graduation"},
     {"Other"}},
    {"an anniversary relabelled becomes a labelled date",
     vcard("3.0", "reanniv", "X-ANNIVERSARY:2010-06-19\r\n"),
     [](Person& p) { setLabel(p, 0, "Engagement"); },
     {"item1.X-ABDATE:2010-06-19", "item1.X-ABLabel:Engagement"},
     {"X-ANNIVERSARY"}},
    {"a date removed goes with its label",
     vcard("3.0", "removed",
           "item1.X-ABDATE:2001-01-02\r\nitem1.X-ABLabel:Graduation\r\nitem1.X-OTHER:kept with it\r\n"
           "X-ANNIVERSARY:2010-06-19\r\n"),
     [](Person& p) { p.setDates({p.dates().at(1)}); },
     {"X-ANNIVERSARY:2010-06-19"},
     {"X-ABDATE", "Graduation", "X-OTHER"}},
    {"REV in its own form",
     vcard("3.0", "rev", "BDAY:1980-01-01\r\nREV:20200101T000000Z\r\n"),
     [](Person& p) {
         p.setBirthday(ContactDate{1980, 1, 2});
     },
     {"REV:20260315T120000Z", "BDAY:1980-01-02"},
     {"2020"}},
    {"a new person is a vCard 4 card",
     "",
     [](Person& p) {
         p.setFirstName("Nova");
         p.setBirthday(ContactDate{std::nullopt, 3, 15});
         p.setDates({{kLabelAnniversary, {2010, 6, 19}}, {"Name day", {std::nullopt, 7, 26}}});
     },
     {"VERSION:4.0", "FN:Nova", "BDAY:--0315", "ANNIVERSARY:20100619", "item1.X-ABDATE:--0726",
      "item1.X-ABLabel:Name day", "REV:20260315T120000Z"},
     {"1604"}},
};

class WriteBackTest : public testing::Test {
protected:
    void SetUp() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        fs::create_directories(book());
        testsupport::writeFile(book() / "displayname", "Friends");
    }
    void TearDown() override { fnd::RunLoopTestApi::reset(fnd::RunLoop::main()); }

    fs::path book() const { return dir_.path() / "contacts" / "friends"; }
    std::shared_ptr<AddressBook> open() {
        auto db = ContactsDatabase::open(book(), dir_.path() / "state");
        EXPECT_TRUE(testsupport::succeeded(db));
        if (!db)
            return nullptr;
        (*db)->setAuthorizationStatus(AuthorizationStatus::Authorized);
        return AddressBook::create(*db).valueOr(nullptr);
    }

    testsupport::TempDir dir_;
};

TEST_F(WriteBackTest, DatesKeepTheirPropertyAndFormAndKhardShowsWhatTheApplicationReads) {
    for (const auto& c : kCases)
        if (!c.card.empty())
            testsupport::writeFile(book() / (uidOf(c.card) + ".vcf"), c.card);
    auto addressBook = open();
    ASSERT_TRUE(addressBook);
    std::map<std::string, PersonData> edited; // by file
    for (const auto& c : kCases) {
        std::shared_ptr<Person> person;
        if (c.card.empty()) {
            person = std::make_shared<Person>();
            c.edit(*person);
            ASSERT_TRUE(testsupport::succeeded(
                addressBook->addPerson(person, addressBook->sources().at(0).recordID)));
        } else {
            const auto found = addressBook->peopleWithIdentity(uidOf(c.card));
            ASSERT_EQ(found.size(), 1u) << c.what;
            person = addressBook->mutablePerson(found[0]->recordID());
            c.edit(*person);
        }
        edited[c.what] = person->data();
    }
    ASSERT_TRUE(testsupport::succeeded(addressBook->save()));

    // Each card as written, and as the application reads it again.
    auto reread = open();
    ASSERT_TRUE(reread);
    std::map<std::string, PersonPtr> byWhat;
    for (const auto& c : kCases) {
        PersonPtr person;
        for (const auto& p : reread->people())
            if (p->data().firstName == edited[c.what].firstName)
                person = p;
        ASSERT_TRUE(person) << c.what;
        byWhat[c.what] = person;
        const std::string text = testsupport::readFile(std::string(person->location().file()));
        for (const auto& line : c.written)
            EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << c.what << ": " << line << "\n" << text;
        for (const auto& part : c.gone)
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part << "\n" << text;
        EXPECT_EQ(person->birthday(), edited[c.what].birthday) << c.what << "\n" << text;
        EXPECT_EQ(person->dates(), edited[c.what].dates) << c.what << "\n" << text;
    }

    if (!testsupport::hasProgram("khard"))
        GTEST_SKIP() << "khard is not installed (scripts/setup.sh installs it): its reading of the cards is "
                        "not checked";
    const fs::path config = dir_.path() / "khard.conf";
    testsupport::writeFile(config, "[addressbooks]\n[[friends]]\npath = " + book().string() +
                                       "\n[contact table]\nlocalize_dates = no\n");
    for (const auto& c : kCases) {
        const PersonPtr& person = byWhat[c.what];
        auto shown = testsupport::khardShownDates(person->uid(), {"-c", config.string()});
        // khard shows the birthday, and the anniversary when the card keeps
        // it in the property of its version (not as Apple's labelled date):
        // "YYYY-MM-DD", or "--MM-DD" without a year.
        auto asKhardShows = [](const std::optional<ContactDate>& date) {
            return date ? date->vCardValue(DateForm{true, false}) : std::string();
        };
        EXPECT_EQ(shown["Birthday"], asKhardShows(person->birthday())) << c.what;
        std::optional<ContactDate> anniversary;
        const std::string text = testsupport::readFile(std::string(person->location().file()));
        for (const auto& date : person->dates())
            if (date.label == kLabelAnniversary && !anniversary &&
                text.find("ANNIVERSARY:") != std::string::npos)
                anniversary = date.value;
        EXPECT_EQ(shown["Anniversary"], asKhardShows(anniversary)) << c.what << "\n" << text;
    }
}

} // namespace
