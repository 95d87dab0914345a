/*
 * Checks Person against vCard text: parseVCards splits the text into cards, Person::fromCard turns
 * a card into a person while appending readable problems, and cardText writes the person back,
 * taking the card it was read from as a base so that unchanged lines come out as they were. The
 * fixture's read helper runs that path for one card, keeps the card in card_ for later writing,
 * and calls beginEditing so that setters used afterward count as changes. The cases cover labeled
 * and grouped values, malformed lines, name order, both card versions, size limits, thumbnails and
 * group cards.
 */
#include "platform/contacts/Person.h"

#include "platform/contacts/Labels.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace contacts;

namespace {

class PersonTest : public testing::Test {
protected:
    // Each test runs in the fixed test environment, so values taken from it are the same on every
    // run; the REV lines expected below rely on that.
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }

    // The person of the first card of `text`; the card stays in `card_`
    // (what its file holds, for writing back).
    Person read(const std::string& text, std::vector<std::string>* problems = nullptr) {
        auto result = parseVCards(text);
        // With no card the helper returns a default Person after the failed expectation, so the
        // test goes on reporting instead of indexing an empty vector.
        EXPECT_EQ(result.cards.size(), 1u);
        if (result.cards.empty())
            return Person();
        // Kept so a test can later pass it to cardText as the base for writing back; a later read
        // replaces it, which is why tests copy it first.
        card_ = result.cards[0];
        // Problems land here when the caller passes no vector, and are then dropped.
        std::vector<std::string> local;
        // The reader's problems (a value left out), then the person's.
        for (const auto& problem : result.problems)
            (problems ? *problems : local).push_back(problem.reason);
        // fromCard appends after the reader's problems in the same vector, so an exact list holds
        // the reader's left-out values first, as the overlong-names test expects.
        auto p = Person::fromCard(card_, problems ? *problems : local);
        EXPECT_TRUE(p.has_value());
        // Only a person that was read gets beginEditing; right after it hasChanges is false, and
        // setters afterward are recorded.
        if (p)
            p->beginEditing();
        return p ? *p : Person();
    }
    VCardCard card_;
};

// A 3.0 card that groups values with itemN prefixes so a following X-ABLabel or X-ABADR belongs to
// them, writes built-in labels in the _$!<...>!$_ form, marks yearless dates with the
// X-APPLE-OMIT-YEAR parameter, names one AIM account twice, escapes a comma and a newline, and
// carries an unknown property whose quoted parameter holds a semicolon.
const char* kAppleCard = "BEGIN:VCARD\r\n"
                         "VERSION:3.0\r\n"
                         "N:Novák;Anna;Marie;;\r\n"
                         "FN:Anna Marie Novák\r\n"
                         "UID:urn:uuid:ABC-1\r\n"
                         "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15\r\n"
                         "EMAIL;type=INTERNET;type=HOME;type=pref:anna@example.org\r\n"
                         "item9.EMAIL;type=INTERNET:anna@club.example\r\n"
                         "item9.X-ABLabel:Club\r\n"
                         "TEL;type=CELL;type=VOICE:+420 601 234 567\r\n"
                         "TEL;type=HOME;type=FAX:222\r\n"
                         "item1.ADR;type=WORK:;;Main St 1\\nFloor 2;Brno;JM;602 00;Czechia\r\n"
                         "item1.X-ABADR:cz\r\n"
                         "item2.X-ABDATE;type=pref:2010-06-19\r\n"
                         "item2.X-ABLabel:_$!<Anniversary>!$_\r\n"
                         "item3.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\n"
                         "item3.X-ABLabel:Name day\r\n"
                         "item4.X-ABDATE:2001-01-02\r\n"
                         "item4.X-ABLabel:_$!<Other>!$_\r\n"
                         "IMPP;X-SERVICE-TYPE=AIM;type=HOME:aim:annanovak\r\n"
                         "X-AIM;type=HOME:annanovak\r\n"
                         "X-JABBER;type=WORK:anna@jabber.example\r\n"
                         "NOTE:Keep me\\, please\r\n"
                         "item5.URL:https://example.org\r\n"
                         "item5.X-ABLabel:blog\r\n"
                         "X-UNKNOWN;X-P=\"q;r\":kept as it is\r\n"
                         "END:VCARD\r\n";

TEST_F(PersonTest, ReadsAnAppleCard) {
    Person p = read(kAppleCard);
    // The urn:uuid: prefix is not part of the UID.
    EXPECT_EQ(p.uid(), "ABC-1");
    EXPECT_EQ(p.firstName(), "Anna");
    EXPECT_EQ(p.lastName(), "Novák");
    EXPECT_EQ(p.middleName(), "Marie");
    // The omit-year parameter makes the written year none: 1604-03-15 reads as March 15 with no
    // year.
    EXPECT_EQ(p.birthday(), (ContactDate{std::nullopt, 3, 15}));
    ASSERT_EQ(p.dates().size(), 3u);
    // The bracketed built-in label maps to the kLabelAnniversary constant, a custom X-ABLabel such
    // as Name day stays as written, and dates keep card order.
    EXPECT_EQ(p.dates()[0], (LabeledValue<ContactDate>{kLabelAnniversary, {2010, 6, 19}}));
    EXPECT_EQ(p.dates()[1], (LabeledValue<ContactDate>{"Name day", {std::nullopt, 7, 26}}));
    EXPECT_EQ(p.dates()[2], (LabeledValue<ContactDate>{kLabelOther, {2001, 1, 2}}));
    // The type list with HOME gives kLabelHome; the grouped email takes its label Club from the
    // X-ABLabel of its group.
    EXPECT_EQ(p.emails(), (std::vector<LabeledValue<std::string>>{{kLabelHome, "anna@example.org"},
                                                                  {"Club", "anna@club.example"}}));
    // CELL with VOICE gives kLabelMobile, and HOME with FAX gives the single combined
    // kLabelHomeFAX.
    EXPECT_EQ(p.phones(), (std::vector<LabeledValue<std::string>>{{kLabelMobile, "+420 601 234 567"},
                                                                  {kLabelHomeFAX, "222"}}));
    ASSERT_EQ(p.addresses().size(), 1u);
    EXPECT_EQ(p.addresses()[0].label, kLabelWork);
    // The escaped backslash-n becomes a newline in the street, and X-ABADR in the same group fills
    // the last field.
    EXPECT_EQ(p.addresses()[0].value,
              (PostalAddress{"Main St 1\nFloor 2", "Brno", "JM", "602 00", "Czechia", "cz"}));
    // IMPP and X-AIM naming one account give it once.
    EXPECT_EQ(p.messageAccounts(),
              (std::vector<LabeledValue<MessageAccount>>{{kLabelHome, {"AIM", "annanovak"}},
                                                         {kLabelWork, {"Jabber", "anna@jabber.example"}}}));
    // Reading alone records no change.
    EXPECT_FALSE(p.hasChanges());
    // The composite name joins first, middle and last; LastNameFirst moves the last name to the
    // front.
    EXPECT_EQ(p.compositeName(), "Anna Marie Novák");
    EXPECT_EQ(p.compositeName(CompositeNameFormat::LastNameFirst), "Novák Anna Marie");
}

// Cards as common address books and phones export them: each line below,
// inside an otherwise good card, costs at most itself; the birthday stays.
TEST_F(PersonTest, RealWorldLinesNeverCostTheBirthday) {
    // One real-world line with a description for the trace, the card version to put it in and an
    // optional check of what it yields.
    struct Case {
        const char* what;
        const char* version;
        std::string line;
        std::function<void(const Person&)> check;
    };
    // Cases: undeclared Windows-1252 bytes, property names with a slash or a space, a
    // backslash-continued line, a comment line, a broken quoted-printable escape, control and NUL
    // bytes, declared Shift_JIS and Windows-1250 charsets, and an undeclared charset name.
    const Case cases[] = {
        {"Windows-1252 bytes without CHARSET", "2.1", "N:M\xfcller;J\xf6rg\r\n",
         [](const Person& p) { EXPECT_EQ(p.lastName(), "M\u00fcller"); }},
        {"a property name with '/'", "3.0", "X-messaging/gadu-All:12345\r\n", {}},
        {"a property name with a space", "3.0", "X-GOOGLE TALK:someone@example.com\r\n", {}},
        {"an address line continued with a backslash", "2.1",
         "ADR;HOME:;;Main Street 1\\\r\nApt 2;Springfield;;12345;\r\n",
         [](const Person& p) {
             // The line ending in a backslash continues on the next physical line, and the two
             // parts join with a newline in the street.
             ASSERT_EQ(p.addresses().size(), 1u);
             EXPECT_EQ(p.addresses()[0].value.street, "Main Street 1\nApt 2");
         }},
        {"a comment line", "3.0", "# exported by an address book\r\n", {}},
        {"a stray quoted-printable byte", "2.1", "NOTE;ENCODING=QUOTED-PRINTABLE:caf=E9 =ZZ\r\n", {}},
        {"binary bytes", "3.0", std::string("X-JUNK:\x01\x02\x00z", 11) + "\r\n", {}},
        {"Shift_JIS", "2.1", "N;CHARSET=SHIFT_JIS:\x93\x63\x92\x86;\x91\xbe\x98\x59\r\n",
         [](const Person& p) {
             // The bytes are converted by their declared charset, family name first as N orders
             // it.
             EXPECT_EQ(p.lastName(), "\u7530\u4e2d");
             EXPECT_EQ(p.firstName(), "\u592a\u90ce");
         }},
        {"Windows-1250", "2.1", "N;CHARSET=WINDOWS-1250;ENCODING=QUOTED-PRINTABLE:Nov=E1k;=8Akoda\r\n",
         [](const Person& p) {
             // Quoted-printable is decoded first, and the resulting bytes are then read as
             // Windows-1250.
             EXPECT_EQ(p.lastName(), "Nov\u00e1k");
             EXPECT_EQ(p.firstName(), "\u0160koda");
         }},
        {"an unknown CHARSET", "2.1", "N;CHARSET=X-NOBODY-KNOWS:Dvo\xf8\xe1k;Jan\r\n",
         [](const Person& p) { EXPECT_EQ(p.lastName(), "Dvo\u00f8\u00e1k"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> problems;
        // Each case sits in a card that is otherwise good, with FN and a BDAY with a year, just
        // before END.
        const std::string text = std::string("BEGIN:VCARD\r\nVERSION:") + c.version +
                                 "\r\nFN:Somebody\r\nBDAY:1980-04-05\r\n" + c.line + "END:VCARD\r\n";
        auto parsed = parseVCards(text);
        ASSERT_EQ(parsed.cards.size(), 1u);
        auto person = Person::fromCard(parsed.cards[0], problems);
        ASSERT_TRUE(person);
        // The birthday survives whatever the inserted line does.
        EXPECT_EQ(person->birthday(), (ContactDate{1980, 4, 5}));
        if (c.check)
            c.check(*person);
        // Writing the card back keeps the line as it was.
        person->beginEditing();
        // Changing the birthday gives cardText something to rewrite, so the check below is about a
        // line kept beside a rewritten one, not about an unchanged card.
        person->setBirthday(ContactDate{1980, 4, 6});
        const std::string written = person->cardText(&parsed.cards[0]);
        // The whole inserted line, CRLF included, must appear byte for byte; for the binary case
        // that is 13 bytes with a NUL inside, which is why that line is built with an explicit
        // length of 11.
        EXPECT_NE(written.find(c.line), std::string::npos) << written;
    }
}

// Anniversaries as other address books write them.
TEST_F(PersonTest, AnniversariesOfOtherAddressBooksAreAnniversaries) {
    // Six spellings: a grouped X-ABDATE labeled plainly Anniversary, four X- properties and
    // ANNIVERSARY itself; two use the compact form without dashes.
    for (const std::string line :
         {"item1.X-ABDATE:2010-06-19\r\nitem1.X-ABLabel:Anniversary\r\n",
          "X-EVOLUTION-ANNIVERSARY:2010-06-19\r\n", "X-MS-ANNIVERSARY:20100619\r\n",
          "X-ANNIVERSARY:2010-06-19\r\n", "X-KADDRESSBOOK-X-Anniversary:2010-06-19\r\n",
          "ANNIVERSARY:20100619\r\n"}) {
        // Each spelling yields exactly one date, with the kLabelAnniversary label and a full year.
        Person p = read("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\n" + line + "END:VCARD\r\n");
        EXPECT_EQ(p.dates(), (std::vector<LabeledValue<ContactDate>>{{kLabelAnniversary, {2010, 6, 19}}}))
            << line;
    }
}

// The formatted name (FN) tells in which order the card writes the names:
// a name written family name first is shown so, joined as the card joins it.
TEST_F(PersonTest, TheFormattedNameGivesTheOrderOfTheNames) {
    // An N value, an FN value, the order expected from them and the composite name expected.
    struct Case {
        const char* n;
        const char* fn;
        NameOrder order;
        const char* shown;
    };
    // FN given first, or family first with a space; a doubled space, which the shown name
    // collapses; family first with no space, giving FamilyFirstJoined; equal names, read as
    // GivenFirst; an FN with a title the names don't account for and an empty FN, both falling
    // back to GivenFirst without the title.
    const Case cases[] = {
        {"Novák;Anna;;;", "Anna Novák", NameOrder::GivenFirst, "Anna Novák"},
        {"Kovács;János;;;", "Kovács János", NameOrder::FamilyFirst, "Kovács János"},
        {"Kovács;János;Péter;;", "Kovács  János Péter", NameOrder::FamilyFirst, "Kovács János Péter"},
        {"毛;泽东;;;", "毛泽东", NameOrder::FamilyFirstJoined, "毛泽东"},
        {"Kim;Min-jun;;;", "Kim Min-jun", NameOrder::FamilyFirst, "Kim Min-jun"},
        {"Li;Li;;;", "Li Li", NameOrder::GivenFirst, "Li Li"},
        {"Smith;Bob;;;", "Dr. Bob Smith", NameOrder::GivenFirst, "Bob Smith"},
        {"Smith;Bob;;;", "", NameOrder::GivenFirst, "Bob Smith"},
    };
    for (const auto& c : cases) {
        const Person p = read(std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") + c.n + "\r\nFN:" + c.fn +
                              "\r\nEND:VCARD\r\n");
        EXPECT_EQ(p.nameOrder(), c.order) << c.fn;
        EXPECT_EQ(p.compositeName(), c.shown) << c.fn;
    }
}

// Built-in label constants come back as readable words; a custom label is returned unchanged.
TEST_F(PersonTest, LocalizedLabels) {
    EXPECT_EQ(localizedLabel(kLabelAnniversary), "anniversary");
    EXPECT_EQ(localizedLabel(kLabelMobile), "mobile");
    EXPECT_EQ(localizedLabel("Name day"), "Name day");
}

// Every field written and read again gives the same person, in both versions,
// with and without a year.
TEST_F(PersonTest, RoundTripInVersion3And4) {
    // Every field is set on a card read in each version, written with that card as the base and
    // read again.
    for (const char* version : {"3.0", "4.0"}) {
        Person p =
            read(std::string("BEGIN:VCARD\r\nVERSION:") + version + "\r\nUID:X\r\nN:A;B;;;\r\nEND:VCARD\r\n");
        p.setFirstName("Zoë");
        // A semicolon in the last name, a comma in a label and a newline in a street test escaping
        // on write and unescaping on read.
        p.setLastName("O'Brien; Jr.");
        // February 29 without a year is valid only because no year is given; each version's
        // yearless form is checked at the end.
        p.setBirthday(ContactDate{std::nullopt, 2, 29});
        p.setDates({{kLabelAnniversary, {2015, 9, 12}},
                    {"Name day", {std::nullopt, 5, 1}},
                    {kLabelOther, {1999, 1, 31}}});
        p.setEmails({{kLabelWork, "zoe@example.com"}, {"Private, really", "z@example.org"}});
        // kLabelIPhone, kLabelPager and the custom label Boat must each survive the trip.
        p.setPhones({{kLabelIPhone, "+44 20 7946 0000"}, {kLabelPager, "99"}, {"Boat", "12"}});
        p.setAddresses({{kLabelHome, {"1 Lane\nFlat 2", "Cork", "", "T12", "Ireland", "ie"}},
                        {"Cabin", {"Hill", "", "", "", "", ""}}});
        p.setMessageAccounts({{kLabelHome, {"Skype", "zoe.o"}}, {"Gaming", {"Jabber", "z@j.example"}}});
        // The bytes begin as a JPEG file does; the 4.0 check expects the data URI to say
        // image/jpeg.
        std::vector<std::uint8_t> photo = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5};
        p.setImageData(photo);
        ASSERT_TRUE(p.hasChanges());

        // Taken before the read below, which replaces card_.
        const VCardCard base = card_;
        std::string text = p.cardText(&base);
        Person q = read(text);
        EXPECT_EQ(q.firstName(), "Zoë") << version;
        EXPECT_EQ(q.lastName(), "O'Brien; Jr.") << version;
        EXPECT_EQ(q.birthday(), p.birthday()) << version << "\n" << text;
        EXPECT_EQ(q.dates(), p.dates()) << version << "\n" << text;
        EXPECT_EQ(q.emails(), p.emails()) << version << "\n" << text;
        EXPECT_EQ(q.phones(), p.phones()) << version << "\n" << text;
        EXPECT_EQ(q.addresses(), p.addresses()) << version << "\n" << text;
        EXPECT_EQ(q.messageAccounts(), p.messageAccounts()) << version << "\n" << text;
        ASSERT_TRUE(q.hasImageData());
        EXPECT_EQ(*q.imageData(), photo);
        // Version 4.0 writes the yearless birthday in basic form after two dashes, the anniversary
        // as ANNIVERSARY and the photo as a base64 data URI; 3.0 uses the extended --02-29 form
        // and X-ANNIVERSARY.
        if (version[0] == '4') {
            EXPECT_NE(text.find("BDAY:--0229"), std::string::npos) << text;
            EXPECT_NE(text.find("ANNIVERSARY:20150912"), std::string::npos) << text;
            EXPECT_NE(text.find("PHOTO:data:image/jpeg;base64,"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("BDAY:--02-29"), std::string::npos) << text;
            EXPECT_NE(text.find("X-ANNIVERSARY:2015-09-12"), std::string::npos) << text;
        }
    }
}

// Writing back changes only the families of properties that changed; the
// rest, including what this class doesn't understand, stays byte for byte.
TEST_F(PersonTest, WriteBackKeepsUnchangedAndUnknownPropertiesVerbatim) {
    Person p = read(kAppleCard);
    const VCardCard card = card_;
    EXPECT_EQ(p.cardText(&card), kAppleCard); // nothing changed: the same text

    auto dates = p.dates();
    // Only the second date changes, July 26 to July 27, so only the dates family should be
    // rewritten.
    dates[1].value = ContactDate{std::nullopt, 7, 27};
    p.setDates(dates);
    std::string text = p.cardText(&card);
    // Lines of other families, the unknown property and the second AIM spelling among them, must
    // remain byte for byte.
    for (const char* kept :
         {"NOTE:Keep me\\, please\r\n", "item5.URL:https://example.org\r\nitem5.X-ABLabel:blog\r\n",
          "X-UNKNOWN;X-P=\"q;r\":kept as it is\r\n", "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15\r\n",
          "item1.ADR;type=WORK:;;Main St 1\\nFloor 2;Brno;JM;602 00;Czechia\r\n",
          "X-AIM;type=HOME:annanovak\r\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    // The old value is gone, so the X-ABDATE lines were written anew rather than added to.
    EXPECT_EQ(text.find("1604-07-26"), std::string::npos) << text;
    // Read back, the rewritten dates equal the edited list and the untouched emails are unchanged.
    Person q = read(text);
    EXPECT_EQ(q.dates(), dates);
    EXPECT_EQ(q.emails(), p.emails());
    // New groups don't collide with the kept item5.
    EXPECT_EQ(text.find("item5.X-ABDATE"), std::string::npos);
}

// A 4.0 card with properties Person doesn't edit, NICKNAME and ORG, a yearless BDAY, an
// ANNIVERSARY and no grouped items.
const char* kVersion4Card = "BEGIN:VCARD\r\n"
                            "VERSION:4.0\r\n"
                            "UID:urn:uuid:4B1D-ŽLUŤ\r\n"
                            "N:Šťastná;Žofie;;;\r\n"
                            "FN:Žofie Šťastná\r\n"
                            "NICKNAME:Žofka\r\n"
                            "ORG:Příliš Žluťoučký Kůň s.r.o.;Účtárna\r\n"
                            "BDAY:--0229\r\n"
                            "ANNIVERSARY:20110514\r\n"
                            "EMAIL;TYPE=work:zofie@kun.example\r\n"
                            "TEL;TYPE=cell:+420 777 000 111\r\n"
                            "IMPP;X-SERVICE-TYPE=Skype:skype:zofka\r\n"
                            "ADR;TYPE=home:;;Na Příkopě 1;Praha;;110 00;Česko\r\n"
                            "END:VCARD\r\n";

// Edits after reading: only the edited families are written anew, in the
// card's version; a date edited stays in its property and form, the dates
// not edited stay as they were; REV tells when the card changed.
TEST_F(PersonTest, EditsAfterReadingWriteTheCardAsBefore) {
    // A description, the card to start from, the edit applied after reading and the exact text
    // expected back.
    struct Case {
        const char* what;
        const char* card;
        std::function<void(Person&)> edit;
        std::string expected;
    };
    // Replaces the first name by one holding spaces, removes the last name and gives a birthday
    // with a year.
    auto names = [](Person& p) {
        p.setFirstName("Zuzana Marie Josefína");
        p.setLastName(std::nullopt);
        p.setBirthday(ContactDate{1990, 12, 31});
    };
    // Adds a yearless date with a custom label, which 3.0 writes with the omit-year parameter as
    // the card's own and 4.0 as --1224; replaces the emails with a built-in and a comma-holding
    // custom label; and removes every phone.
    auto lists = [](Person& p) {
        auto dates = p.dates();
        dates.push_back({"Svátek", {std::nullopt, 12, 24}});
        p.setDates(dates);
        p.setEmails({{kLabelWork, "w@example.cz"}, {"Spolek, z.s.", "spolek@example.cz"}});
        p.setPhones({});
    };
    // Replaces the addresses with one under a custom label, and the accounts with a Skype account
    // under a built-in label and a Jabber one under a custom label, written with skype: and xmpp:
    // schemes while X-AIM and X-JABBER go.
    auto places = [](Person& p) {
        p.setAddresses({{"Chata", {"U Lesa 5\nDům 2", "Kvilda", "", "384 93", "Česko", "cz"}}});
        p.setMessageAccounts({{kLabelHome, {"Skype", "anna.n"}}, {"Hry", {"Jabber", "a@j.example"}}});
    };
    // In the expected texts, a rewritten family stays where its first line was; the edited N keeps
    // the middle name and FN is composed anew; the new birthday has no omit-year parameter; new
    // groups take numbers above the highest in the card, item10 and item11 after item9, item1 and
    // item2 in a card without groups, not in line order; REV is added before END, extended in 3.0
    // and basic in 4.0.
    const Case cases[] = {
        {"names and birthday, 3.0", kAppleCard, names,
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "N:;Zuzana Marie Josef\xC3\xADna;Marie;;\r\n"
         "FN:Zuzana Marie Josef\xC3\xADna Marie\r\n"
         "UID:urn:uuid:ABC-1\r\n"
         "BDAY:1990-12-31\r\n"
         "EMAIL;type=INTERNET;type=HOME;type=pref:anna@example.org\r\n"
         "item9.EMAIL;type=INTERNET:anna@club.example\r\n"
         "item9.X-ABLabel:Club\r\n"
         "TEL;type=CELL;type=VOICE:+420 601 234 567\r\n"
         "TEL;type=HOME;type=FAX:222\r\n"
         "item1.ADR;type=WORK:;;Main St 1\\nFloor 2;Brno;JM;602 00;Czechia\r\n"
         "item1.X-ABADR:cz\r\n"
         "item2.X-ABDATE;type=pref:2010-06-19\r\n"
         "item2.X-ABLabel:_$!<Anniversary>!$_\r\n"
         "item3.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\n"
         "item3.X-ABLabel:Name day\r\n"
         "item4.X-ABDATE:2001-01-02\r\n"
         "item4.X-ABLabel:_$!<Other>!$_\r\n"
         "IMPP;X-SERVICE-TYPE=AIM;type=HOME:aim:annanovak\r\n"
         "X-AIM;type=HOME:annanovak\r\n"
         "X-JABBER;type=WORK:anna@jabber.example\r\n"
         "NOTE:Keep me\\, please\r\n"
         "item5.URL:https://example.org\r\n"
         "item5.X-ABLabel:blog\r\n"
         "X-UNKNOWN;X-P=\"q;r\":kept as it is\r\n"
         "REV:2026-03-15T12:00:00Z\r\n"
         "END:VCARD\r\n"},
        {"dates, emails and phones, 3.0", kAppleCard, lists,
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "N:Nov\xC3\xA1k;Anna;Marie;;\r\n"
         "FN:Anna Marie Nov\xC3\xA1k\r\n"
         "UID:urn:uuid:ABC-1\r\n"
         "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15\r\n"
         "EMAIL;TYPE=INTERNET,WORK:w@example.cz\r\n"
         "item11.EMAIL;TYPE=INTERNET:spolek@example.cz\r\n"
         "item11.X-ABLabel:Spolek\\, z.s.\r\n"
         "item1.ADR;type=WORK:;;Main St 1\\nFloor 2;Brno;JM;602 00;Czechia\r\n"
         "item1.X-ABADR:cz\r\n"
         "item2.X-ABDATE;type=pref:2010-06-19\r\n"
         "item2.X-ABLabel:_$!<Anniversary>!$_\r\n"
         "item3.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\n"
         "item3.X-ABLabel:Name day\r\n"
         "item4.X-ABDATE:2001-01-02\r\n"
         "item4.X-ABLabel:_$!<Other>!$_\r\n"
         "item10.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-12-24\r\n"
         "item10.X-ABLabel:Sv\xC3\xA1tek\r\n"
         "IMPP;X-SERVICE-TYPE=AIM;type=HOME:aim:annanovak\r\n"
         "X-AIM;type=HOME:annanovak\r\n"
         "X-JABBER;type=WORK:anna@jabber.example\r\n"
         "NOTE:Keep me\\, please\r\n"
         "item5.URL:https://example.org\r\n"
         "item5.X-ABLabel:blog\r\n"
         "X-UNKNOWN;X-P=\"q;r\":kept as it is\r\n"
         "REV:2026-03-15T12:00:00Z\r\n"
         "END:VCARD\r\n"},
        {"addresses and accounts, 3.0", kAppleCard, places,
         "BEGIN:VCARD\r\n"
         "VERSION:3.0\r\n"
         "N:Nov\xC3\xA1k;Anna;Marie;;\r\n"
         "FN:Anna Marie Nov\xC3\xA1k\r\n"
         "UID:urn:uuid:ABC-1\r\n"
         "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-15\r\n"
         "EMAIL;type=INTERNET;type=HOME;type=pref:anna@example.org\r\n"
         "item9.EMAIL;type=INTERNET:anna@club.example\r\n"
         "item9.X-ABLabel:Club\r\n"
         "TEL;type=CELL;type=VOICE:+420 601 234 567\r\n"
         "TEL;type=HOME;type=FAX:222\r\n"
         "item10.ADR:;;U Lesa 5\\nD\xC5\xAFm 2;Kvilda;;384 93;\xC4\x8C"
         "esko\r\n"
         "item10.X-ABADR:cz\r\n"
         "item10.X-ABLabel:Chata\r\n"
         "item2.X-ABDATE;type=pref:2010-06-19\r\n"
         "item2.X-ABLabel:_$!<Anniversary>!$_\r\n"
         "item3.X-ABDATE;X-APPLE-OMIT-YEAR=1604:1604-07-26\r\n"
         "item3.X-ABLabel:Name day\r\n"
         "item4.X-ABDATE:2001-01-02\r\n"
         "item4.X-ABLabel:_$!<Other>!$_\r\n"
         "IMPP;X-SERVICE-TYPE=Skype;TYPE=HOME:skype:anna.n\r\n"
         "item11.IMPP;X-SERVICE-TYPE=Jabber:xmpp:a@j.example\r\n"
         "item11.X-ABLabel:Hry\r\n"
         "NOTE:Keep me\\, please\r\n"
         "item5.URL:https://example.org\r\n"
         "item5.X-ABLabel:blog\r\n"
         "X-UNKNOWN;X-P=\"q;r\":kept as it is\r\n"
         "REV:2026-03-15T12:00:00Z\r\n"
         "END:VCARD\r\n"},
        {"names and birthday, 4.0", kVersion4Card, names,
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "UID:urn:uuid:4B1D-\xC5\xBDLU\xC5\xA4\r\n"
         "N:;Zuzana Marie Josef\xC3\xADna;;;\r\n"
         "FN:Zuzana Marie Josef\xC3\xADna\r\n"
         "NICKNAME:\xC5\xBDofka\r\n"
         "ORG:P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD K\xC5\xAF\xC5\x88 "
         "s.r.o.;\xC3\x9A\xC4\x8Dt\xC3\xA1rna\r\n"
         "BDAY:19901231\r\n"
         "ANNIVERSARY:20110514\r\n"
         "EMAIL;TYPE=work:zofie@kun.example\r\n"
         "TEL;TYPE=cell:+420 777 000 111\r\n"
         "IMPP;X-SERVICE-TYPE=Skype:skype:zofka\r\n"
         "ADR;TYPE=home:;;Na P\xC5\x99\xC3\xADkop\xC4\x9B 1;Praha;;110 00;\xC4\x8C"
         "esko\r\n"
         "REV:20260315T120000Z\r\n"
         "END:VCARD\r\n"},
        {"dates, emails and phones, 4.0", kVersion4Card, lists,
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "UID:urn:uuid:4B1D-\xC5\xBDLU\xC5\xA4\r\n"
         "N:\xC5\xA0\xC5\xA5"
         "astn\xC3\xA1;\xC5\xBDofie;;;\r\n"
         "FN:\xC5\xBDofie \xC5\xA0\xC5\xA5"
         "astn\xC3\xA1\r\n"
         "NICKNAME:\xC5\xBDofka\r\n"
         "ORG:P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD K\xC5\xAF\xC5\x88 "
         "s.r.o.;\xC3\x9A\xC4\x8Dt\xC3\xA1rna\r\n"
         "BDAY:--0229\r\n"
         "ANNIVERSARY:20110514\r\n"
         "item1.X-ABDATE:--1224\r\n"
         "item1.X-ABLabel:Sv\xC3\xA1tek\r\n"
         "EMAIL;TYPE=INTERNET,WORK:w@example.cz\r\n"
         "item2.EMAIL;TYPE=INTERNET:spolek@example.cz\r\n"
         "item2.X-ABLabel:Spolek\\, z.s.\r\n"
         "IMPP;X-SERVICE-TYPE=Skype:skype:zofka\r\n"
         "ADR;TYPE=home:;;Na P\xC5\x99\xC3\xADkop\xC4\x9B 1;Praha;;110 00;\xC4\x8C"
         "esko\r\n"
         "REV:20260315T120000Z\r\n"
         "END:VCARD\r\n"},
        {"addresses and accounts, 4.0", kVersion4Card, places,
         "BEGIN:VCARD\r\n"
         "VERSION:4.0\r\n"
         "UID:urn:uuid:4B1D-\xC5\xBDLU\xC5\xA4\r\n"
         "N:\xC5\xA0\xC5\xA5"
         "astn\xC3\xA1;\xC5\xBDofie;;;\r\n"
         "FN:\xC5\xBDofie \xC5\xA0\xC5\xA5"
         "astn\xC3\xA1\r\n"
         "NICKNAME:\xC5\xBDofka\r\n"
         "ORG:P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD K\xC5\xAF\xC5\x88 "
         "s.r.o.;\xC3\x9A\xC4\x8Dt\xC3\xA1rna\r\n"
         "BDAY:--0229\r\n"
         "ANNIVERSARY:20110514\r\n"
         "EMAIL;TYPE=work:zofie@kun.example\r\n"
         "TEL;TYPE=cell:+420 777 000 111\r\n"
         "IMPP;X-SERVICE-TYPE=Skype;TYPE=HOME:skype:anna.n\r\n"
         "item2.IMPP;X-SERVICE-TYPE=Jabber:xmpp:a@j.example\r\n"
         "item2.X-ABLabel:Hry\r\n"
         "item1.ADR:;;U Lesa 5\\nD\xC5\xAFm 2;Kvilda;;384 93;\xC4\x8C"
         "esko\r\n"
         "item1.X-ABADR:cz\r\n"
         "item1.X-ABLabel:Chata\r\n"
         "REV:20260315T120000Z\r\n"
         "END:VCARD\r\n"},
    };
    // Each case reads its card afresh, so no edit carries over to the next case.
    for (const auto& c : cases) {
        Person p = read(c.card);
        const VCardCard card = card_;
        c.edit(p);
        EXPECT_TRUE(p.hasChanges()) << c.what;
        EXPECT_EQ(p.cardText(&card), c.expected) << c.what;
    }
    // Every value set again as it was read is no change at all.
    for (const char* text : {kAppleCard, kVersion4Card}) {
        Person p = read(text);
        const VCardCard card = card_;
        // Setting each value to what was read counts as no change, so the card comes back
        // unchanged and no REV is added.
        p.setFirstName(p.firstName());
        p.setLastName(p.lastName());
        p.setBirthday(p.birthday());
        p.setDates(p.dates());
        p.setEmails(p.emails());
        p.setPhones(p.phones());
        p.setAddresses(p.addresses());
        p.setMessageAccounts(p.messageAccounts());
        EXPECT_FALSE(p.hasChanges()) << text;
        EXPECT_EQ(p.cardText(&card), text);
    }
}

TEST_F(PersonTest, BadDatesAndPhotosAreLeftOutWithAReason) {
    // Base64 gives 3 bytes per 4 characters, so (kMaximumPhotoBytes / 3) * 4 characters decode to
    // at most the limit and the 400 more add 300 bytes, taking the photo over it.
    std::string hugePhoto(static_cast<std::size_t>(kMaximumPhotoBytes / 3 * 4 + 400), 'A');
    std::vector<std::string> problems;
    // Three bad values and one good: a February 30 birthday, a date that is no date, and the
    // oversized photo; the ANNIVERSARY stays.
    Person p = read("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\n"
                    "BDAY:1985-02-30\r\n"
                    "item1.X-ABDATE:yesterday\r\nitem1.X-ABLabel:Met\r\n"
                    "ANNIVERSARY:2001-01-01\r\n"
                    "PHOTO;ENCODING=b;TYPE=JPEG:" +
                        hugePhoto +
                        "\r\n"
                        "END:VCARD\r\n",
                    &problems);
    EXPECT_EQ(p.firstName(), "Jane");
    EXPECT_FALSE(p.birthday());
    EXPECT_FALSE(p.hasImageData());
    ASSERT_EQ(p.dates().size(), 1u); // the good one stays
    // Problems come in card order, one per left-out value.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("BDAY"), std::string::npos);
    EXPECT_NE(problems[1].find("X-ABDATE"), std::string::npos);
    EXPECT_NE(problems[2].find("larger than the limit"), std::string::npos);

    problems.clear();
    // A 4.0 data URI whose payload holds no base64 characters at all.
    Person broken =
        read("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Doe;Jo;;;\r\nPHOTO:data:image/png;base64,@@@@\r\nEND:VCARD\r\n",
             &problems);
    EXPECT_FALSE(broken.hasImageData());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("broken base64"), std::string::npos);
}

// A photo too long to keep in memory twice: the person is read without it,
// and writing the person back keeps the photo as it was.
TEST_F(PersonTest, OverlongPhotoLineIsLeftOutButWrittenBackVerbatim) {
    std::string photoLine =
        "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(kMaximumValueBytes + 10, 'B') + "\r\n";
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Big;Ben;;Dr.;Jr.\r\n" + photoLine + "END:VCARD\r\n";
    std::vector<std::string> problems;
    Person p = read(text, &problems);
    EXPECT_EQ(p.firstName(), "Ben");
    EXPECT_FALSE(p.hasImageData());
    // The single problem names the property and its byte count.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("PHOTO of " + std::to_string(kMaximumValueBytes + 10) +
                               " bytes is longer than the limit, left out"),
              std::string::npos)
        << problems[0];
    // Changing the first name rewrites N; the photo line, which the person doesn't hold, comes
    // from the base card.
    p.setFirstName("Benjamin");
    std::string out = p.cardText(&card_);
    EXPECT_NE(out.find(photoLine), std::string::npos);
    EXPECT_NE(out.find("N:Big;Benjamin;;Dr.;Jr.\r\n"), std::string::npos); // prefix and suffix kept
}

// Names and labels longer than a person writes are cut, each with a line;
// a note too long to keep is left out with a line. The card written back
// keeps them as they were.
TEST_F(PersonTest, OverlongNamesAndLabelsAreCutAndDroppedValuesSaid) {
    // 300000 bytes, far over the name limit that the expected messages give as 256 characters.
    const std::string longName(300'000, 'x');
    // 60 + 2 + 60 = 122 bytes, since the one non-ASCII letter takes two bytes in UTF-8, and 121
    // UTF-16 units, cut to kMaximumLabelLength.
    const std::string longLabel = std::string(60, 'L') + "\u010d" + std::string(60, 'M');
    // One byte over kMaximumValueBytes, so the note is left out, not cut.
    const std::string noteLine = "NOTE:" + std::string(kMaximumValueBytes + 1, 'n') + "\r\n";
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + longName + ";Jane;;;\r\nNICKNAME:" + longName +
        "\r\nitem1.X-ABDATE:2001-01-02\r\nitem1.X-ABLabel:" + longLabel + "\r\n" + noteLine + "END:VCARD\r\n";
    std::vector<std::string> problems;
    Person p = read(text, &problems);
    EXPECT_EQ(p.firstName(), "Jane");
    // Compared in bytes; with only 'x' bytes that equals the character count.
    EXPECT_EQ(p.lastName().value_or("").size(), kMaximumNameLength);
    EXPECT_EQ(p.nickname().value_or("").size(), kMaximumNameLength);
    ASSERT_EQ(p.dates().size(), 1u);
    // The label's cut length is counted in UTF-16 units.
    EXPECT_EQ(fnd::utf16Length(p.dates()[0].label), kMaximumLabelLength);
    // The left-out note comes first, ahead of the cuts fromCard reports, then in card order.
    const std::vector<std::string> expected = {
        "NOTE of " + std::to_string(kMaximumValueBytes + 1) + " bytes is longer than the limit, left out",
        "last name of 300000 bytes is cut to 256 characters",
        "nickname of 300000 bytes is cut to 256 characters",
        "label of 122 bytes is cut to 100 characters",
    };
    EXPECT_EQ(problems, expected);
    // Only the birthday changes, so N and NOTE are written from the base card at full length.
    p.setBirthday(contacts::ContactDate{1990, 1, 2});
    const std::string out = p.cardText(&card_);
    EXPECT_NE(out.find("N:" + longName + ";Jane;;;\r\n"), std::string::npos);
    EXPECT_NE(out.find(noteLine), std::string::npos);
}

TEST_F(PersonTest, ThumbnailIsASmallSquareOfThePhoto) {
    // A 400 by 300 image of one pixel value; being wider than tall, it shows that the thumbnail is
    // made square.
    std::vector<uint32_t> pixels(400 * 300, 0xFF3366CC);
    auto image = gfx::Image::create(400, 300, pixels, 1, gfx::Image::Orientation::Up, false);
    Person p;
    p.setImageData(image->pngData());
    auto thumb = p.imageData(ImageFormat::Thumbnail);
    ASSERT_TRUE(thumb);
    // valueOr(nullptr) turns a failed decode into a null pointer, which the next assertion
    // catches.
    auto decoded = gfx::Image::decode(*thumb).valueOr(nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), kThumbnailPixels);
    EXPECT_EQ(decoded->pixelHeight(), kThumbnailPixels);
    EXPECT_EQ(p.imageData(ImageFormat::Thumbnail), thumb); // made once

    // Data that is no image: the thumbnail is the data itself, logged.
    Person q;
    // Three bytes that decode as no image.
    q.setImageData({1, 2, 3});
    EXPECT_EQ(*q.imageData(ImageFormat::Thumbnail), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(PersonTest, GroupCardsAreNotPeople) {
    // A card whose kind is group, listing two member UIDs.
    auto result = parseVCards(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Team\r\n"
        "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:A\r\nX-ADDRESSBOOKSERVER-MEMBER:urn:uuid:B\r\nEND:VCARD\r\n");
    ASSERT_EQ(result.cards.size(), 1u);
    std::vector<std::string> problems;
    // fromCard yields no person for a group card.
    EXPECT_FALSE(Person::fromCard(result.cards[0], problems));
    // Member UIDs come back in card order with the urn:uuid: prefix removed.
    EXPECT_EQ(groupMemberUIDs(result.cards[0]), (std::vector<std::string>{"A", "B"}));
}

} // namespace
