/*
 * Tests the holiday table and its parser. A fixture loads the bundled data once per suite, and its
 * tests check key uniqueness, the group key format, cross references between holidays, coverage of
 * each year up to 2050, sample dates, distinct names within a group and entries in the English and
 * Czech strings files. The parser tests pass tab-separated group and holiday text straight to
 * parseHolidayData and parseHolidayGroups. They check that columns are matched by header name and
 * that malformed text fails in kHolidayDataErrorDomain with a description that names the problem.
 * The folder loaders are run against an empty temporary directory and a groups-only one.
 */
#include "model/HolidayData.h"

#include "model/HolidayRules.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localization.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

using namespace morvaines;

namespace {

// Shares one loaded table among all TEST_F cases in this suite instead of parsing the bundle for
// each test.
class HolidayTable : public testing::Test {
protected:
    // Runs once before the suite's first test. The loaded value is moved out of its Result into
    // the static optional.
    static void SetUpTestSuite() {
        auto loaded = loadBundledHolidayData();
        ASSERT_TRUE(testsupport::succeeded(loaded));
        data_ = std::move(*loaded);
    }
    // Unchecked access to the table, so it may only be called after SetUpTestSuite has filled
    // data_.
    static const HolidayData& data() { return *data_; }
    // Static inline needs no out-of-class definition. It is optional because the table exists only
    // after loading.
    static inline std::optional<HolidayData> data_;
};

// Checks the integrity of the whole table: unique, non-empty holiday keys and names, unique groups
// that are each used, the country key format, override targets and the keys other code relies on.
TEST_F(HolidayTable, KeysAreUniqueAndGroupsAreFilled) {
    std::set<std::string> holidayKeys;
    for (const HolidayRecord& h : data().holidays) {
        // insert's second member is false when the key is already present, so a duplicate fails
        // and reports its key.
        EXPECT_TRUE(holidayKeys.insert(h.key).second) << h.key;
        EXPECT_FALSE(h.groups.empty()) << h.key;
        EXPECT_FALSE(h.name.empty()) << h.key;
    }
    // groupKeys gathers the declared groups; listed gathers every group named by at least one
    // holiday.
    std::set<std::string> groupKeys;
    std::set<std::string> listed;
    for (const HolidayRecord& h : data().holidays) {
        listed.insert(h.groups.begin(), h.groups.end());
    }
    int countries = 0;
    for (const HolidayGroupRecord& g : data().groups) {
        EXPECT_TRUE(groupKeys.insert(g.key).second) << g.key;
        // A declared group that no holiday lists would show up empty, so each group must appear in
        // listed.
        EXPECT_TRUE(listed.count(g.key)) << g.key << " lists no holiday";
        // The store marks the device's country by "<code>_" inside the key:
        // only country groups may hold an underscore, after their code.
        if (g.type == 0) {
            // Type 0 groups count as countries. For example, "US_holidays" passes: 'U' and 'S' are
            // upper case, '_' sits at index 2, and no further '_' appears from index 3.
            ++countries;
            // ASSERT rather than EXPECT, because the three index reads below would run past a
            // shorter key.
            ASSERT_GE(g.key.size(), 3u);
            // The cast to unsigned char is needed because std::isupper is undefined for negative
            // char values.
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(g.key[0])) &&
                        std::isupper(static_cast<unsigned char>(g.key[1])) && g.key[2] == '_')
                << g.key;
            EXPECT_EQ(g.key.find('_', 3), std::string::npos) << g.key;
        } else {
            // Non-country groups such as "christianWestern" may contain no underscore at all.
            EXPECT_EQ(g.key.find('_'), std::string::npos) << g.key;
        }
    }
    EXPECT_GE(countries, 30);
    for (const HolidayRecord& h : data().holidays) {
        // An empty override field means no override. A non-empty one must name an existing holiday
        // key.
        for (const std::string* other : {&h.overrideImageKey, &h.overrideStringKey}) {
            if (!other->empty()) {
                EXPECT_TRUE(holidayKeys.count(*other)) << h.key << " overrides with unknown " << *other;
            }
        }
    }
    // Keys that other code names.
    for (const char* key : {"easterSunday", "christmasDay", "halloween", "valentinesDay",
                            "US_independenceDay", "US_veteransDay", "US_memorialDay", "US_flagDay"}) {
        EXPECT_TRUE(holidayKeys.count(key)) << key;
    }
    for (const char* key : {"CZ_holidays", "US_holidays", "GB_holidays", "DE_holidays", "JP_holidays",
                            "CN_holidays", "IN_holidays", "IL_holidays", "christianWestern",
                            "christianOrthodox", "jewish", "islamic", "chineseTraditional", "hindu"}) {
        EXPECT_TRUE(groupKeys.count(key)) << key;
    }
}

// For each holiday, asks for the next occurrence from 1 January of each year and checks which year
// it lands in.
TEST_F(HolidayTable, EveryHolidayFallsInEachYearUntil2050) {
    // Holidays that fall only in some years (a day between two holidays, a
    // change of government) have a next date from any year on.
    const std::set<std::string> occasional = {"JP_citizensHoliday", "MX_changeOfGovernment"};
    // Hindu festivals: the published tables at hand reach 2045; Matariki's
    // schedule has been checked up to 2049.
    const std::map<std::string, int> listedUntil = {{"holi", 2045}, {"diwali", 2045}, {"NZ_matariki", 2049}};
    for (const HolidayRecord& h : data().holidays) {
        const auto until = listedUntil.find(h.key);
        // The last year is 2050 unless the key appears in listedUntil. For example, "holi" stops
        // at 2045 and "NZ_matariki" at 2049.
        for (int year = 2026; year <= (until == listedUntil.end() ? 2050 : until->second); ++year) {
            SCOPED_TRACE(testing::Message() << h.key << " " << year);
            const std::optional<fnd::YearMonthDay> next = nextOccurrenceDay(h.rule, {year, 1, 1});
            // An ASSERT ends the whole test at the first holiday and year with no next date. The
            // trace names both.
            ASSERT_TRUE(next.has_value());
            // Hebrew and Chinese dates near the turn of the year may skip a
            // Gregorian year; every other rule gives one date in each year.
            if (occasional.count(h.key)) {
                // These may skip years, so the only requirement is that the date is not earlier
                // than the year asked.
                EXPECT_GE(next->year, year);
            } else if (h.rule.dateType == HolidayDateTypeHebrew ||
                       h.rule.dateType == HolidayDateTypeChinese) {
                EXPECT_LE(next->year, year + 1);
            } else {
                // Plain rules asked from 1 January must fall in that same year.
                EXPECT_EQ(next->year, year);
            }
        }
    }
}

// Linear search over the holidays. Returns a pointer into data.holidays that stays valid while
// data lives, or nullptr when the key is absent.
const HolidayRecord* findHoliday(const HolidayData& data, const std::string& key) {
    for (const HolidayRecord& h : data.holidays) {
        if (h.key == key)
            return &h;
    }
    return nullptr;
}

// Each case requires the holiday to belong to the named group and dayInYear to give exactly the
// listed day for that year.
TEST_F(HolidayTable, CountriesListTheirPublicHolidays) {
    struct Case {
        const char* group;
        const char* key;
        fnd::YearMonthDay day;
    } cases[] = {
        {"IT_holidays", "IT_stFrancisDay", {2026, 10, 4}},
        {"KR_holidays", "KR_constitutionDay", {2026, 7, 17}},
        {"GR_holidays", "orthodoxPentecost", {2027, 6, 20}},
        {"GR_holidays", "orthodoxWhitMonday", {2027, 6, 21}},
        {"IN_holidays", "goodFriday", {2027, 3, 26}},
        {"IN_holidays", "IN_ambedkarJayanti", {2027, 4, 14}},
        {"CH_holidays", "easterSunday", {2027, 3, 28}},
        {"CH_holidays", "whitSunday", {2027, 5, 16}},
        {"CH_holidays", "CH_federalThanksgiving", {2027, 9, 19}},
        {"CN_holidays", "chineseNewYearsEve", {2027, 2, 5}},
        {"CN_holidays", "chineseNewYear", {2027, 2, 6}},
        {"CN_holidays", "chineseNewYearDay2", {2027, 2, 7}},
        {"CN_holidays", "chineseNewYearDay3", {2027, 2, 8}},
        {"CN_holidays", "CN_nationalDayDay2", {2027, 10, 2}},
        {"CN_holidays", "CN_nationalDayDay3", {2027, 10, 3}},
        {"JP_holidays", "JP_citizensHoliday", {2026, 9, 22}},
        {"JP_holidays", "JP_citizensHoliday", {2032, 9, 21}},
        {"MX_holidays", "MX_changeOfGovernment", {2030, 10, 1}},
        {"RU_holidays", "newYearsDay", {2027, 1, 1}},
        {"RU_holidays", "RU_newYearHoliday2", {2027, 1, 2}},
        {"RU_holidays", "RU_newYearHoliday6", {2027, 1, 6}},
        {"RU_holidays", "orthodoxChristmas", {2027, 1, 7}},
        {"RU_holidays", "RU_newYearHoliday8", {2027, 1, 8}},
        {"NZ_holidays", "NZ_matariki", {2049, 6, 25}},
        {"KR_holidays", "KR_chuseok", {2050, 9, 30}},
        // Hindu festivals reach as far as the published tables at hand.
        {"hindu", "holi", {2029, 3, 1}},
        {"hindu", "holi", {2045, 3, 3}},
        {"hindu", "diwali", {2039, 11, 15}},
        {"hindu", "diwali", {2045, 11, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const HolidayRecord* h = findHoliday(data(), c.key);
        // Stops the test at the first missing key, because h is dereferenced below.
        ASSERT_NE(h, nullptr);
        EXPECT_NE(std::find(h->groups.begin(), h->groups.end(), c.group), h->groups.end()) << c.group;
        // Wrapping the expected day in an optional makes a missing date (nullopt) fail the
        // comparison rather than crash.
        EXPECT_EQ(dayInYear(h->rule, c.day.year), std::optional<fnd::YearMonthDay>(c.day));
    }
}

// The holiday settings show a holiday under the name of its text key, so two
// holidays of one group must never end up with the same name.
TEST_F(HolidayTable, NamesWithinAGroupAreDistinct) {
    // Maps each group to a map from displayed name to the first holiday key shown under that name.
    std::map<std::string, std::map<std::string, std::string>> shownByGroup;
    for (const HolidayRecord& h : data().holidays) {
        // A holiday with an overrideStringKey is shown under the name of the holiday it points to,
        // so that name is the one checked.
        const HolidayRecord* named =
            h.overrideStringKey.empty() ? &h : findHoliday(data(), h.overrideStringKey);
        ASSERT_NE(named, nullptr) << h.key;
        for (const std::string& group : h.groups) {
            // emplace leaves an existing entry untouched. When fresh is false, it points at the
            // earlier holiday that already uses the name.
            auto [it, fresh] = shownByGroup[group].emplace(named->name, h.key);
            EXPECT_TRUE(fresh) << group << ": " << h.key << " and " << it->second << " both read \""
                               << named->name << "\"";
        }
    }
}

// For "en" and "cs", each holiday key and group key must have a non-empty entry in that language's
// Holidays.strings. The English entries must also equal the names in the table.
TEST_F(HolidayTable, EveryKeyHasAnEnglishAndACzechName) {
    for (const char* language : {"en", "cs"}) {
        SCOPED_TRACE(language);
        // Builds <bundle>/<language>.lproj/Holidays.strings from the main bundle's path.
        const std::string path =
            (fnd::Bundle::main().path() / (std::string(language) + ".lproj") / "Holidays.strings").string();
        const fnd::Result<fnd::StringsTable> table = fnd::parseStringsTable(testsupport::readFile(path));
        ASSERT_TRUE(testsupport::succeeded(table));
        for (const HolidayRecord& h : data().holidays) {
            const auto it = table->find(h.key);
            // ASSERT, because it->second is read on the next line.
            ASSERT_NE(it, table->end()) << h.key;
            EXPECT_FALSE(it->second.empty()) << h.key;
            if (std::string(language) == "en") {
                EXPECT_EQ(it->second, h.name) << h.key;
            }
        }
        for (const HolidayGroupRecord& g : data().groups) {
            const auto it = table->find(g.key);
            ASSERT_NE(it, table->end()) << g.key;
            EXPECT_FALSE(it->second.empty()) << g.key;
        }
    }
    // Through the localisation lookup, as the settings screens ask.
    fnd::Environment env = testsupport::fixedEnvironment();
    // Only Czech is listed, so the lookups below must return the Czech texts.
    env.languages = {"cs"};
    fnd::setEnvironment(env);
    EXPECT_EQ(fnd::localizedString("CZ_holidays", "", "Holidays"), "Česko");
    EXPECT_EQ(fnd::localizedString("christmasEve", "", "Holidays"), "Štědrý den");
}

// A minimal groups table with one country group (type 0) and one other group (type 1). kHeader
// names all eleven holiday columns in one order.
const char* kGroups = "key\ttype\tname\nUS_holidays\t0\tUnited States\nobservances\t1\tObservances\n";
const char* kHeader = "key\tname\tdateType\tdateRegular\tdateMonth\tdateDay\tdateOrdinal\tdateList\t"
                      "overrideImageKey\toverrideStringKey\tgroups\n";

// Input with a comment line, a blank line, a CRLF line end and a comma-and-space group list must
// still parse. The groups columns are in a different order from kGroups.
TEST(HolidayTableParser, ReadsRowsInAnyColumnOrder) {
    const std::string holidays =
        std::string("# comment\n\n") + kHeader +
        "US_thanksgiving\tThanksgiving\t2\t\t11\t5\t4\t\t\t\tUS_holidays\n"
        "halloween\tHalloween\t0\t1031\t\t\t\t\tpumpkin\t\tUS_holidays, observances\r\n"
        "diwali\tDiwali\t1\t\t\t\t\t2025-10-20, 2026-11-08\t\t\tobservances\n";
    // Columns are found by their header names, so name, key and type in this order give the same
    // records.
    const std::string groups =
        "name\tkey\ttype\nUnited States\tUS_holidays\t0\nObservances\tobservances\t1\n";
    const fnd::Result<HolidayData> data = parseHolidayData(groups, holidays);
    ASSERT_TRUE(testsupport::succeeded(data));
    ASSERT_EQ(data->groups.size(), 2u);
    EXPECT_EQ(data->groups[1].key, "observances");
    EXPECT_EQ(data->groups[1].type, 1);
    ASSERT_EQ(data->holidays.size(), 3u);
    // Holidays keep file order, so index 0 is the first data row.
    const HolidayRecord& thanksgiving = data->holidays[0];
    EXPECT_EQ(thanksgiving.rule.dateType, 2);
    EXPECT_EQ(thanksgiving.rule.dateMonth, 11);
    EXPECT_EQ(thanksgiving.rule.dateDay, 5);
    EXPECT_EQ(thanksgiving.rule.dateOrdinal, 4);
    // The empty dateRegular cell reads as 0.
    EXPECT_EQ(thanksgiving.rule.dateRegular, 0);
    const HolidayRecord& halloween = data->holidays[1];
    EXPECT_EQ(halloween.rule.dateRegular, 1031);
    EXPECT_EQ(halloween.overrideImageKey, "pumpkin");
    // "US_holidays, observances" is split at the comma with the space trimmed, and the CRLF does
    // not stay on the last group.
    EXPECT_EQ(halloween.groups, (std::vector<std::string>{"US_holidays", "observances"}));
    EXPECT_EQ(data->holidays[2].rule.dateList, "2025-10-20, 2026-11-08");
}

// A table that must be refused: a label for the trace, the two inputs, and a substring the error
// description must contain.
struct BadTable {
    const char* what;
    std::string groups;
    std::string holidays;
    const char* message;
};

TEST(HolidayTableParser, RefusesMalformedTablesNamingTheLine) {
    const std::string header = kHeader;
    const BadTable cases[] = {
        {"no header", kGroups, "", "no header"},
        {"missing column", kGroups, "key\tname\n", "no column \"dateType\""},
        {"cell count", kGroups, header + "a\tA\t0\t101\n", "line 2: 4 cells"},
        {"not an integer", kGroups, header + "a\tA\t0\t12x5\t\t\t\t\t\t\tUS_holidays\n",
         "dateRegular \"12x5\""},
        {"type above 8", kGroups, header + "a\tA\t9\t\t\t\t\t\t\t\tUS_holidays\n", "dateType must be 0-8"},
        {"repeated key", kGroups,
         header + "a\tA\t0\t101\t\t\t\t\t\t\tUS_holidays\na\tB\t0\t102\t\t\t\t\t\t\tUS_holidays\n",
         "line 3: empty or repeated key \"a\""},
        {"unknown group", kGroups, header + "a\tA\t0\t101\t\t\t\t\t\t\tXX_holidays\n", "unknown group"},
        {"no group", kGroups, header + "a\tA\t0\t101\t\t\t\t\t\t\t \n", "belongs to no group"},
        {"bad list day", kGroups, header + "a\tA\t1\t\t\t\t\t2026-02-30\t\t\tUS_holidays\n",
         "\"2026-02-30\""},
        {"bad group type", "key\ttype\tname\nUS_holidays\t2\tUnited States\n", header, "type must be 0 or 1"},
        {"repeated group", "key\ttype\tname\ng\t0\tG\ng\t1\tH\n", header, "groups.tsv, line 3"},
    };
    for (const BadTable& c : cases) {
        SCOPED_TRACE(c.what);
        // failureOf takes the error out of a failed Result. Each error must be in the holiday data
        // domain and mention the case's message.
        const fnd::Error error = testsupport::failureOf(parseHolidayData(c.groups, c.holidays));
        EXPECT_EQ(error.domain, kHolidayDataErrorDomain);
        EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos)
            << error.localizedDescription();
    }
}

TEST(HolidayTableParser, MissingFolderIsAnError) {
    testsupport::TempDir dir;
    // In an empty folder, both loaders' errors name groups.tsv.
    EXPECT_NE(testsupport::failureOf(loadHolidayData(dir.path())).localizedDescription().find("groups.tsv"),
              std::string::npos);
    EXPECT_NE(testsupport::failureOf(loadHolidayGroups(dir.path())).localizedDescription().find("groups.tsv"),
              std::string::npos);
}

// The groups read alone are those of the whole table, refused alike.
TEST(HolidayTableParser, GroupsAreReadAloneAsInTheWholeTable) {
    // groups.tsv is written alone. Loading only the groups must not need holidays.tsv.
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "groups.tsv", kGroups);
    const auto groups = loadHolidayGroups(dir.path()); // no holidays.tsv beside it
    ASSERT_TRUE(testsupport::succeeded(groups));
    // A holidays text with only the header gives no holidays but the same groups, which serve as
    // the reference.
    const fnd::Result<HolidayData> whole = parseHolidayData(kGroups, kHeader);
    ASSERT_TRUE(testsupport::succeeded(whole));
    ASSERT_EQ(groups->size(), whole->groups.size());
    for (std::size_t i = 0; i < groups->size(); ++i) {
        EXPECT_EQ((*groups)[i].key, whole->groups[i].key);
        EXPECT_EQ((*groups)[i].name, whole->groups[i].name);
        EXPECT_EQ((*groups)[i].type, whole->groups[i].type);
    }
    // The three bad tables are a type of 2, a repeated key "g", and a missing type column. Both
    // parsers must give identical descriptions for each.
    for (const char* bad :
         {"key\ttype\tname\nUS_holidays\t2\tUnited States\n", "key\ttype\tname\ng\t0\tG\ng\t1\tH\n",
          "key\tname\nUS_holidays\tUnited States\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(testsupport::failureOf(parseHolidayGroups(bad)).localizedDescription(),
                  testsupport::failureOf(parseHolidayData(bad, kHeader)).localizedDescription());
    }
}

} // namespace
