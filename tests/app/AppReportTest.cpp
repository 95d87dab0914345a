#include "app/AppReport.h"

#include "model/AlertStates.h"
#include "model/ListSections.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/NotificationSchedule.h"
#include "platform/foundation/Environment.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1))
        ++n;
    return n;
}

// Each character that is written escaped, at every place in and around
// the eight bytes looked at together, and the bytes that are not: high
// bytes, DEL, the last ones below and above the escaped ones.
TEST(ReportJson, EscapesEachCharacterWhereverItStands) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\n", "\\n"},
        {"\r", "\\r"},
        {"\t", "\\t"},
        {std::string(1, '\0'), "\\u0000"},
        {"\x01", "\\u0001"},
        {"\x1f", "\\u001f"},
        {"\x7f", "\x7f"},
        {" ", " "},
        {"!", "!"},
        {"#", "#"},
        {"[", "["},
        {"]", "]"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xE2\x80\xAE", "\xE2\x80\xAE"},
        {"\xff", "\xff"},
    };
    for (const auto& [c, escaped] : cases) {
        for (std::size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE("character " + std::to_string(static_cast<unsigned char>(c[0])) + " at " +
                         std::to_string(at));
            const std::string before(at, 'a'), after(17 - at, 'b');
            std::string out = "x";
            app::appendJsonString(out, before + c + after);
            EXPECT_EQ(out, "x\"" + before + escaped + after + "\"");
        }
    }
    std::string out;
    app::appendJsonString(out, "");
    EXPECT_EQ(out, "\"\"");
}

TEST(ReportJson, EscapesTextsAndKeepsEveryRowOfALongList) {
    app::AppReport report;
    report.today = "2026-03-15";
    report.timeZone = "Europe/Prague";
    morvaines::ListSection section{20260401, "April \"26\"", {}};
    const std::string odd = "q\"b\\s\nn\rr\tt\x01\x1f\x7f \xC3\xA9";
    // Long enough to be written in several pieces.
    auto texts = std::make_shared<morvaines::TextStore>();
    for (int i = 0; i < 3000; ++i)
        section.rows.push_back({texts->add("id" + std::to_string(i)),
                                i == 1500 ? odd : texts->add("Row " + std::to_string(i)), 0, "Birthday today",
                                "Sunday, March 15", 19900315, 20260315, 0, 36});
    report.list.sections.push_back(std::move(section));
    report.list.texts.push_back(texts);
    report.notifications.push_back({"2026-03-16 10:00", "", 3});
    std::ostringstream out;
    app::writeJson(report, out);
    const std::string json = out.str();
    EXPECT_NE(
        json.find("{\"name\": \"q\\\"b\\\\s\\nn\\rr\\tt\\u0001\\u001f\x7f \xC3\xA9\", \"type\": 0, "
                  "\"details\": \"Birthday today\", \"dateText\": \"Sunday, March 15\", \"date\": 19900315, "
                  "\"sortDate\": 20260315, \"daysLeft\": 0, \"age\": 36, \"id\": \"id1500\"}"),
        std::string::npos);
    EXPECT_NE(json.find("{\"section\": 20260401, \"title\": \"April \\\"26\\\"\", \"rows\": ["),
              std::string::npos);
    EXPECT_EQ(occurrences(json, "{\"name\": "), 3000u);
    EXPECT_NE(json.find("\"id\": \"id2999\"}]}\n  ],\n  \"badge\": 0,"), std::string::npos);
    EXPECT_NE(json.find("{\"fireDate\": \"2026-03-16 10:00\", \"text\": \"\", \"badge\": 3}"),
              std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 4), "0\n}\n");
}

// Rows one after another share their date's text or change it (to one of
// the same length, to an empty one, back again): each row shows its own.
TEST(ReportJson, EachRowShowsItsOwnDate) {
    app::AppReport report;
    morvaines::ListSection section{20260401, "April 2026", {}};
    const std::vector<std::string> dates = {"Sunday, April 5", "Sunday, April 5", "Monday, April 6",
                                            "Monday, \"April\" 6", "",  "Sunday, April 5",
                                            "",                  "Friday, April 10"};
    for (const std::string& date : dates)
        section.rows.push_back({"id", "Ann", 0, "Birthday", date, 19900405, 20260405, 21, 36});
    report.list.sections.push_back(std::move(section));
    std::ostringstream json;
    app::writeJson(report, json);
    std::vector<std::string> got, want;
    for (std::size_t at = 0; (at = json.str().find("\"dateText\": ", at)) != std::string::npos;) {
        at += 12;
        got.push_back(json.str().substr(at, json.str().find(", \"date\": ", at) - at));
    }
    for (const std::string& date : dates) {
        std::string escaped;
        app::appendJsonString(escaped, date);
        want.push_back(escaped);
    }
    EXPECT_EQ(got, want);
}

// Names longer than the writer's buffer and about as long as it, and
// texts that end where it fills, each written whole, escaped, in JSON and
// as text.
TEST(ReportWriters, TextsOfEveryLengthAreWrittenWhole) {
    app::AppReport report;
    morvaines::ListSection section{20260401, "April 2026", {}};
    std::vector<std::string> names;
    for (const std::size_t length : {1u, 5000u, 5460u, 10923u, 11000u, 32767u, 65536u, 200000u})
        names.push_back(std::string(length - 1, 'n') + "\"");
    for (int i = 0; i < 400; ++i)
        names.push_back("Row " + std::to_string(i) +
                        std::string(static_cast<std::size_t>(i) * 37 % 700, 'r') + "\t");
    for (const std::string& name : names)
        section.rows.push_back({"id", name, 0, "Birthday", "Sunday, April 5", 19900405, 20260405, 21, 36});
    report.list.sections.push_back(std::move(section));
    std::ostringstream json, text;
    app::writeJson(report, json);
    app::writeText(report, text);
    std::string wantJson, wantText;
    for (const std::string& name : names) {
        std::string escaped;
        app::appendJsonString(escaped, name);
        wantJson += "{\"name\": " + escaped + ", \"type\": 0, ";
        std::string shown = name;
        if (shown.back() == '\t')
            shown.replace(shown.size() - 1, 1, "\\t");
        wantText += "     21 d  " + shown + " (36) - Birthday - Sunday, April 5\n";
    }
    std::string gotJson, gotText;
    for (std::size_t at = 0; (at = json.str().find("{\"name\": ", at)) != std::string::npos;) {
        const std::size_t end = json.str().find("\"type\": 0, ", at) + 11;
        gotJson += json.str().substr(at, end - at);
        at = end;
    }
    const std::string& all = text.str();
    const std::size_t from = all.find("April 2026\n") + 11;
    gotText = all.substr(from, all.find("\n\nBadge") + 1 - from);
    EXPECT_EQ(gotJson, wantJson);
    EXPECT_EQ(gotText, wantText);
}

// The zone's name and the places of the stores and address books come
// from outside (TZ, the zone folder, the command line, the desktop's
// configurations): each line shows them escaped as the rows' names are.
TEST(ReportText, NamesAndPlacesFromOutsideAreShownEscaped) {
    const std::string odd = "\n\x1b]0;title\x07\xE2\x80\xAE", shown = "\\n\\u{1B}]0;title\\u{7}\\u{202E}";
    app::AppReport report;
    report.today = "2026-03-15";
    report.timeZone = "My/Zone" + odd;
    report.startup.home = "/home" + odd;
    report.startup.logFile = "/log" + odd;
    report.startup.contactsLookedIn = {"/khard" + odd + " (not there)"};
    std::ostringstream text;
    app::writeText(report, text);
    const std::string out = text.str();
    for (const std::string& line :
         {"Today 2026-03-15 (My/Zone" + shown + ")\n", "  home            /home" + shown + "\n",
          "  log             /log" + shown + "\n", "                  /khard" + shown + " (not there)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    report.startup.contactsLookedIn.clear();
    report.startup.addressBooks = {"/books" + odd};
    std::ostringstream books;
    app::writeText(report, books);
    EXPECT_NE(books.str().find("                  /books" + shown + "\n"), std::string::npos) << books.str();
    for (const std::string& written : {out, books.str()}) {
        EXPECT_EQ(written.find("\xE2\x80\xAE"), std::string::npos);
        EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](char b) {
            return static_cast<unsigned char>(b) < 0x20 && b != '\n';
        })) << written;
    }
}

// An isolate with the end that closes it stays as it is on the terminal: the
// piece between them turns nothing around it (a right-to-left name as a
// line's format isolates it). One without the other would take the rest
// of the line, or end an isolate around it: shown escaped, as every mark
// that reorders text is, inside an isolate too.
TEST(ReportText, IsolatesThatPairUpStayAndTheOthersAreEscaped) {
    const std::string fsi = "\u2068", lri = "\u2066", rli = "\u2067", pdi = "\u2069", rlo = "\u202E";
    const std::string hebrew = "\u05D3\u05D9\u05E8\u05D4";
    const std::pair<std::string, std::string> cases[] = {
        {"file " + fsi + "~/" + hebrew + pdi + " is gone", "file " + fsi + "~/" + hebrew + pdi + " is gone"},
        {lri + "a" + rli + "b" + pdi + pdi, lri + "a" + rli + "b" + pdi + pdi},
        {fsi + "a" + pdi + " " + fsi + "b" + pdi, fsi + "a" + pdi + " " + fsi + "b" + pdi},
        {"a" + fsi + "b", "a\\u{2068}b"},
        {"a" + pdi + "b", "a\\u{2069}b"},
        {pdi + fsi, "\\u{2069}\\u{2068}"},
        // The end closes the last one open: the first stays open.
        {rli + fsi + "x" + pdi, "\\u{2067}" + fsi + "x" + pdi},
        {fsi + "x" + pdi + pdi, fsi + "x" + pdi + "\\u{2069}"},
        {fsi + rlo + "x\n" + pdi, fsi + "\\u{202E}x\\n" + pdi},
        {"\u200F\u202Ax\u202C", "\\u{200F}\\u{202A}x\\u{202C}"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(app::terminalText(text), shown) << text;
}

// The text listing's own words (its headings, the labels of the stores,
// what it says of the device's Contacts, the days' unit) are in the
// language of the texts, the labels in a column as wide as the longest;
// English stays as it always was.
TEST(ReportText, TheListingsOwnWordsAreInTheLanguageOfTheTexts) {
    struct Case {
        const char* language;
        std::string text;
    };
    const Case cases[] = {
        {"en", "Today 2026-03-15 (Europe/Prague)\n\n"
               "Alerts\n"
               "      0 d  Ann (36) - Birthday today - Sunday, March 15\n\n"
               "Badge: 1\n\n"
               "Notifications (2):\n"
               "  2026-03-16 00:00  badge 3\n"
               "  2026-03-16 10:00  badge 2  Ann\n\n"
               "Stores:\n"
               "  home            /h\n"
               "  settings        /h/P\n"
               "  caches          /h/C\n"
               "  user store      /h/u\n"
               "  holiday store   /h/s\n"
               "  Contacts map    /h/m\n"
               "  log             /h/l\n"
               "  device Contacts 26 people in 2 sources, read in place from:\n"
               "                  /books\n"
               "  Contacts state  /h/c\n"},
        {"cs", "Dnes 2026-03-15 (Europe/Prague)\n\n"
               "Alerts\n"
               "      0 d  Ann (36) - Birthday today - Sunday, March 15\n\n"
               "Číslo na ikoně: 1\n\n"
               "Oznámení (2):\n"
               "  2026-03-16 00:00  číslo na ikoně 3\n"
               "  2026-03-16 10:00  číslo na ikoně 2  Ann\n\n"
               "Úložiště:\n"
               "  domovská složka   /h\n"
               "  nastavení         /h/P\n"
               "  mezipaměť         /h/C\n"
               "  úložiště událostí /h/u\n"
               "  úložiště svátků   /h/s\n"
               "  mapa Kontaktů     /h/m\n"
               "  protokol          /h/l\n"
               "  Kontakty zařízení 26 osob ve 2 zdrojích, čteno přímo z:\n"
               "                    /books\n"
               "  stav Kontaktů     /h/c\n"},
    };
    app::AppReport report;
    report.today = "2026-03-15";
    report.timeZone = "Europe/Prague";
    // The rows' texts are the list's own, made in the language before.
    morvaines::ListSection section{-1, "Alerts", {}};
    section.rows.push_back({"id", "Ann", 0, "Birthday today", "Sunday, March 15", 19900315, 20260315, 0, 36});
    report.list.sections.push_back(std::move(section));
    report.badge = 1;
    report.notifications = {{"2026-03-16 00:00", "", 3}, {"2026-03-16 10:00", "Ann", 2}};
    report.startup.home = "/h";
    report.startup.preferences = "/h/P";
    report.startup.caches = "/h/C";
    report.startup.localStore = "/h/u";
    report.startup.holidayStore = "/h/s";
    report.startup.contactsMap = "/h/m";
    report.startup.logFile = "/h/l";
    report.startup.contactsState = "/h/c";
    report.startup.addressBooks = {"/books"};
    report.startup.contactSources = 2;
    report.startup.contactPeople = 26;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        fnd::Environment environment = testsupport::fixedEnvironment();
        environment.languages = {c.language};
        fnd::setEnvironment(environment);
        std::ostringstream text;
        app::writeText(report, text);
        EXPECT_EQ(text.str(), c.text);
    }
    // What it says of the Contacts read, by the counts' plural forms, and
    // of none found.
    const struct {
        const char* language;
        int people, sources;
        std::string said;
    } counts[] = {
        {"en", 1, 1, "device Contacts 1 person in 1 source, read in place from:\n"},
        {"en", 0, 0, "device Contacts no address book found\n"},
        {"cs", 1, 1, "Kontakty zařízení 1 osoba v 1 zdroji, čteno přímo z:\n"},
        {"cs", 3, 4, "Kontakty zařízení 3 osoby ve 4 zdrojích, čteno přímo z:\n"},
        {"cs", 5, 12, "Kontakty zařízení 5 osob v 12 zdrojích, čteno přímo z:\n"},
        {"cs", 0, 0, "Kontakty zařízení nenalezen žádný adresář\n"},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.said);
        fnd::Environment environment = testsupport::fixedEnvironment();
        environment.languages = {c.language};
        fnd::setEnvironment(environment);
        report.startup.contactPeople = c.people;
        report.startup.contactSources = c.sources;
        report.startup.addressBooks.assign(c.sources ? 1 : 0, "/books");
        std::ostringstream text;
        app::writeText(report, text);
        EXPECT_NE(text.str().find("  " + c.said), std::string::npos) << text.str();
    }
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

// Rows of contacts and of their own over some dozens of days in several
// months, more than the list reads at a time, made in an order that is not
// the list's: today's due rows, rows without a year, names written right to
// left, names with quotes, control characters and marks that turn text
// around.
class ReportListTest : public modeltest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        morvaines::MorvainesDate::updateNowTrimmed();
        const std::vector<std::pair<std::string, std::string>> names = {
            {"Ann", "Lee"},
            {"ann", "lee"},
            {"\xD7\xA9\xD7\xA8\xD7\x94", "\xD7\x9B\xD7\x94\xD7\x9F"},
            {"Q\"uo\\te", "Ne\nw\tline\x01"},
            {"Ev\xE2\x80\xAEil", "Mark\xC2\x85"},
            {"\xC3\x89mile", "Zola"},
            {"Emile", "zola"},
            {"", "Solo\x7F"},
            {"Only\xD8\x9C", ""},
        };
        std::vector<std::shared_ptr<morvaines::Contact>> contacts;
        for (const auto& [first, last] : names)
            contacts.push_back(makeContact(
                morvaines::ContactSourceAddressBook + static_cast<int>(contacts.size()) % 3, first, last));
        const int days[] = {20260315, 20260316, 20260320, 20260401, 20260402, 20260430,
                            20260501, 20260615, 20261224, 20270101, 20270314};
        constexpr int kDays = sizeof days / sizeof days[0];
        for (int i = 0; i < 4500; ++i) {
            const int sortDate = days[(i * 7919) % kDays];
            const auto& contact = contacts[static_cast<std::size_t>(i) % contacts.size()];
            const bool own = i % 13 == 0;
            const int type = own ? morvaines::EventTypeCustom
                                 : (i % 3 ? morvaines::EventTypeBirthday : morvaines::EventTypeAnniversary);
            const int year = i % 5 == 0 ? 1604 : 1950 + i % 70;
            auto e =
                makeEvent(type, year * 10000 + sortDate % 10000, sortDate, own ? names[i % 9].first : "");
            if (!own) {
                e->setContact(contact);
                e->view()->setCanonicalFirstName(contact->firstName());
                e->view()->setCanonicalLastName(contact->lastName());
            }
            const bool due = sortDate == 20260315 && i % 2;
            e->view()->setAlertState(due ? morvaines::AlertStateDue : morvaines::AlertStateIdle);
            e->view()->setSection(due ? -1 : sortDate / 100 * 100 + 1);
            e->view()->setHidden(i % 97 == 0);
        }
        ASSERT_TRUE(testsupport::succeeded(context_->save()));
    }

    // The list's part of a report: from the sections to the badge.
    static std::string listPart(const std::string& report, app::OutputFormat format) {
        const bool json = format == app::OutputFormat::Json;
        const std::size_t from = report.find(json ? "\"sections\"" : "\n\n");
        const std::size_t to = report.find(json ? ",\n  \"notifications\"" : "Notifications (");
        EXPECT_NE(from, std::string::npos);
        EXPECT_NE(to, std::string::npos);
        return report.substr(from, to - from);
    }
};

TEST_F(ReportListTest, ListReadFromTheStoreIsWrittenAsTheListReadFromObjects) {
    for (const auto format : {app::OutputFormat::Json, app::OutputFormat::Text}) {
        const bool json = format == app::OutputFormat::Json;
        SCOPED_TRACE(json ? "JSON" : "text");
        std::ostringstream streamed;
        const auto fresh = makeContext(coordinator_);
        app::writeReport(*fresh, morvaines::AlertSettings(), {}, format, streamed);
        // The same list read from objects, put in order whole, then written.
        app::AppReport whole;
        const auto objects = makeContext(coordinator_);
        objects->performAndWait([&] {
            morvaines::ShownRowCounts counts;
            whole.list = morvaines::readListSections(*objects, 0, &counts);
            whole.badge = counts.due;
        });
        ASSERT_EQ(whole.list.sections.size(), 8u);
        EXPECT_EQ(whole.list.sections.front().section, -1);
        std::ostringstream written;
        json ? app::writeJson(whole, written) : app::writeText(whole, written);
        const std::string list = listPart(streamed.str(), format);
        EXPECT_EQ(list, listPart(written.str(), format));
        EXPECT_EQ(occurrences(list, json ? "{\"name\": " : " d  "), 4500u - 47u);
        EXPECT_NE(list.find(json ? "Ev\xE2\x80\xAEil" : "Ev\\u{202E}il"), std::string::npos);
        EXPECT_NE(list.find(json ? "Mark\xC2\x85" : "Mark\\u{85}"), std::string::npos);
        EXPECT_NE(list.find(json ? "Solo\x7F" : "Solo\\u{7F}"), std::string::npos);
        EXPECT_NE(list.find(json ? "Only\xD8\x9C" : "Only\\u{61C}"), std::string::npos);
        EXPECT_NE(list.find("\xD7\xA9\xD7\xA8\xD7\x94 \xD7\x9B\xD7\x94\xD7\x9F"), std::string::npos);
        EXPECT_NE(list.find(json ? "Q\\\"uo\\\\te Ne\\nw\\tline\\u0001" : "Q\"uo\\te Ne\\nw\\tline\\u{1}"),
                  std::string::npos);
    }
}

// The rows read in batches are put in order a batch at a time and the
// batches' runs merged: whatever the batch size (one row, sizes that leave
// runs of unequal lengths, all rows in one), every shown row is there once,
// in the order of the list read from objects and sorted whole.
TEST_F(ReportListTest, RowsReadInBatchesOfAnySizeComeInTheOrderOfTheWholeList) {
    const auto objects = makeContext(coordinator_);
    morvaines::EventList whole;
    objects->performAndWait([&] { whole = morvaines::readListSections(*objects, 0); });
    ASSERT_EQ(whole.sections.size(), 8u);
    for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, std::size_t{700}, std::size_t{2048},
                                    std::size_t{4453}, morvaines::kListBatchRows}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        const auto fresh = makeContext(coordinator_);
        morvaines::EventList batched;
        fresh->performAndWait([&] { batched = morvaines::readListSections(*fresh, batch); });
        EXPECT_TRUE(batched.sections == whole.sections);
    }
}

} // namespace
