#include "platform/contacts/PersonValues.h"

#include "platform/contacts/CardCache.h"
#include "platform/contacts/Labels.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Values with every part a card can give, each different.
PersonData everything() {
    PersonData d;
    d.firstName = "Žofie";
    d.lastName = "Šťastná-Nováková";
    d.middleName = "Marie";
    d.nickname = "Žofka";
    d.organization = "Příliš Žluťoučký Kůň s.r.o.";
    d.birthday = ContactDate{std::nullopt, 2, 29};
    d.dates = {{kLabelAnniversary, {2011, 5, 14}},
               {"Svátek", {std::nullopt, 12, 24}},
               {kLabelOther, {1900, 1, 1}},
               {"", {2024, 2, 29}}};
    d.emails = {{kLabelHome, "zofie@example.org"}, {"Spolek, z.s.", "spolek@example.cz"}, {kLabelWork, ""}};
    d.phones = {{kLabelMobile, "+420 777 000 111"}, {kLabelHomeFAX, "222"}, {"Chata", "+420 388 000 000"}};
    d.addresses = {{kLabelHome, {"Na Příkopě 1\nByt 4", "Praha", "", "110 00", "Česko", "cz"}},
                   {"Chata", {"", "", "", "", "", ""}}};
    d.messageAccounts = {{kLabelHome, {"Skype", "zofka"}}, {"Hry", {"Jabber", "z@j.example"}}};
    return d;
}

struct Case {
    const char* what;
    PersonData data;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    auto add = [&](const char* what, auto change) {
        PersonData d;
        change(d);
        out.push_back({what, std::move(d)});
    };
    add("nothing", [](PersonData&) {});
    out.push_back({"everything", everything()});
    // Each name missing in turn, the others there.
    const char* missing[] = {"no first name", "no last name", "no middle name", "no nickname",
                             "no organisation"};
    for (int i = 0; i < PersonValues::NameCount; ++i) {
        PersonData d = everything();
        std::optional<std::string>* names[] = {&d.firstName, &d.lastName, &d.middleName, &d.nickname,
                                               &d.organization};
        names[i]->reset();
        out.push_back({missing[i], std::move(d)});
    }
    add("an empty first name", [](PersonData& d) { d.firstName = ""; });
    add("an empty last name after a missing one", [](PersonData& d) { d.lastName = ""; });
    add("only a birthday with a year", [](PersonData& d) { d.birthday = ContactDate{1985, 3, 15}; });
    add("only a birthday without one", [](PersonData& d) { d.birthday = ContactDate{std::nullopt, 3, 15}; });
    add("a date far back", [](PersonData& d) { d.dates = {{kLabelOther, {-44, 3, 15}}}; });
    add("an email with an empty label", [](PersonData& d) { d.emails = {{"", "a@example.org"}}; });
    add("a phone with an empty label", [](PersonData& d) { d.phones = {{"", "a@example.org"}}; });
    add("every standard label", [](PersonData& d) {
        for (const char* label : {kLabelHome, kLabelWork, kLabelOther, kLabelMobile, kLabelIPhone, kLabelMain,
                                  kLabelHomeFAX, kLabelWorkFAX, kLabelOtherFAX, kLabelPager, kLabelAnniversary,
                                  kLabelHomePage})
            d.phones.push_back({label, label});
    });
    add("a label like a standard one", [](PersonData& d) { d.emails = {{"_$!<Home>!$_ ", "x"}}; });
    add("very long texts", [](PersonData& d) {
        d.firstName = std::string(300000, 'x');
        d.emails = {{std::string(70000, 'L'), std::string(100000, '@')}};
        d.addresses = {{kLabelWork, {std::string(5000, 's'), "", "", "", "", std::string(9, 'c')}}};
    });
    add("many values", [](PersonData& d) {
        for (int i = 0; i < 2000; ++i)
            d.emails.push_back({i % 2 ? kLabelHome : "Vlastní", "p" + std::to_string(i) + "@example.org"});
    });
    for (const NameOrder order : {NameOrder::FamilyFirst, NameOrder::FamilyFirstJoined}) {
        PersonData d = everything();
        d.nameOrder = order;
        out.push_back({order == NameOrder::FamilyFirst ? "the family name first" : "the names joined", d});
    }
    add("texts with NUL and control bytes", [](PersonData& d) {
        d.nickname = std::string("a\0b\r\n", 5);
        d.messageAccounts = {{kLabelWork, {std::string(1, '\0'), "\t"}}};
    });
    return out;
}

// The packed form gives back exactly what it was given, through the person's
// accessors too, and two packs are equal exactly when their values are.
TEST(PersonValuesTest, KeepsEverythingACardCanHold) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    const std::vector<Case> all = cases();
    std::vector<PersonValues> packed;
    for (const auto& c : all) {
        SCOPED_TRACE(c.what);
        const PersonValues values(c.data);
        EXPECT_EQ(values.unpacked(), c.data);
        EXPECT_EQ(values.bytes().empty(), c.data == PersonData{});
        const auto again = PersonValues::fromBytes(values.bytes());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, values);
        EXPECT_EQ(again->unpacked(), c.data);
        const PersonValues copy = values;
        EXPECT_EQ(copy, values);

        Person p = Person::fromStoredValues(c.data, "UID-1", false);
        EXPECT_EQ(p.data(), c.data);
        EXPECT_EQ(p.firstName(), c.data.firstName);
        EXPECT_EQ(p.lastName(), c.data.lastName);
        EXPECT_EQ(p.middleName(), c.data.middleName);
        EXPECT_EQ(p.nickname(), c.data.nickname);
        EXPECT_EQ(p.organization(), c.data.organization);
        EXPECT_EQ(p.birthday(), c.data.birthday);
        EXPECT_EQ(p.dates(), c.data.dates);
        EXPECT_EQ(p.hasDates(), !c.data.dates.empty());
        EXPECT_EQ(p.emails(), c.data.emails);
        EXPECT_EQ(p.phones(), c.data.phones);
        EXPECT_EQ(p.addresses(), c.data.addresses);
        EXPECT_EQ(p.messageAccounts(), c.data.messageAccounts);
        packed.push_back(values);
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(packed[i] == packed[j], all[i].data == all[j].data) << all[i].what << " / " << all[j].what;
}

// Bytes from elsewhere (a damaged cache) are taken only when they are a
// whole block whose every text lies inside it.
TEST(PersonValuesTest, DamagedBytesAreRefused) {
    const PersonValues values(everything());
    const std::string good(values.bytes());
    for (std::size_t n = 1; n < good.size(); ++n)
        EXPECT_FALSE(PersonValues::fromBytes(std::string_view(good).substr(0, n))) << "cut to " << n;
    EXPECT_FALSE(PersonValues::fromBytes(good + "x"));
    const std::string nothing(PersonValues(PersonData{}).bytes());
    EXPECT_TRUE(nothing.empty());
    // A whole block that holds no value (one empty name, its flag and its
    // place in the header then taken away) is not one the values ever
    // pack into.
    PersonData emptyName;
    emptyName.firstName = "";
    std::string hollow(PersonValues(emptyName).bytes());
    ASSERT_TRUE(PersonValues::fromBytes(hollow));
    constexpr std::size_t kFlagsByte = 6 * 4;     // the header's flags word, first name's bit lowest
    constexpr std::size_t kFirstNameByte = 9 * 4; // its offset and length
    hollow[kFlagsByte] = static_cast<char>(hollow[kFlagsByte] & ~1);
    std::fill_n(hollow.begin() + kFirstNameByte, 8, '\0');
    EXPECT_FALSE(PersonValues::fromBytes(hollow));
    // Any one byte changed: refused, or values that stay inside the block
    // and pack again to the same values.
    for (std::size_t at = 0; at < good.size(); ++at)
        for (unsigned char to : {0x00, 0x01, 0x7f, 0xff}) {
            std::string bad = good;
            bad[at] = static_cast<char>(to);
            const auto read = PersonValues::fromBytes(bad);
            if (!read)
                continue;
            const PersonData d = read->unpacked();
            std::size_t texts = 0;
            for (const auto* name : {&d.firstName, &d.lastName, &d.middleName, &d.nickname, &d.organization})
                texts += name->value_or("").size();
            for (const auto& e : d.emails)
                texts += e.value.size();
            EXPECT_LE(texts, bad.size()) << "byte " << at;
            EXPECT_EQ(PersonValues(d).unpacked(), d) << "byte " << at;
        }
}

// The card cache keeps the people's values as they are kept in memory: what
// it gives back is what was read from the cards.
TEST(PersonValuesTest, TheCardCacheGivesBackThePeopleAsRead) {
    fnd::setEnvironment(testsupport::fixedEnvironment());
    testsupport::TempDir dir;
    const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:A-1\r\nN:Nováková;Žofie;Marie;;\r\n"
                             "NICKNAME:Žofka\r\nORG:Kůň\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29\r\n"
                             "item1.X-ABDATE:2011-05-14\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n"
                             "item2.X-ABDATE:2001-01-02\r\nitem2.X-ABLabel:Svátek\r\n"
                             "EMAIL;type=INTERNET;type=HOME:z@example.org\r\nTEL;type=CELL:+420 1\r\n"
                             "item3.ADR;type=HOME:;;Na Příkopě 1;Praha;;110 00;Česko\r\nitem3.X-ABADR:cz\r\n"
                             "X-SKYPE:zofka\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jen Jméno\r\nEND:VCARD\r\n"
                             "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:B\r\nEND:VCARD\r\n";
    CardFiles files;
    files.put(parseCardFile("/book/all.vcf", text));
    files.put(parseCardFile("/book/empty.vcf", ""));
    const CardCache cache(dir / "Cards.cache");
    ASSERT_TRUE(cache.save(files));
    const CardFiles loaded = cache.load(2);
    ASSERT_EQ(loaded.size(), files.size());
    for (const auto& file : files) {
        const std::string path(file->path.view());
        const auto again = loaded.find(path);
        ASSERT_TRUE(again) << path;
        ASSERT_EQ(again->people.size(), file->people.size()) << path;
        for (std::size_t k = 0; k < file->people.size(); ++k) {
            const Person& a = *file->people[k];
            const Person& b = *again->people[k];
            EXPECT_EQ(b.data(), a.data()) << k;
            EXPECT_EQ(b.values(), a.values()) << k;
            EXPECT_EQ(b.uid(), a.uid()) << k;
            EXPECT_EQ(b.location().file(), path);
            EXPECT_EQ(b.location().digest, a.location().digest);
            EXPECT_EQ(b.compositeName(), a.compositeName());
        }
    }
    EXPECT_EQ(files.find("/book/all.vcf")->people[0]->data().dates.size(), 2u);
}

} // namespace
