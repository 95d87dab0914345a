/*
 * Checks a predicate language by parsing format strings with arguments and running each predicate
 * two ways over the same six items. One way evaluates it in memory through ItemResolver. The other
 * compiles it through ItemMapper into a WHERE clause, which runs against an in-memory SQLite copy
 * of those rows built in SetUp. The two results must agree with each other and with the expected
 * primary keys. kGroups, kContacts and kItems are the single source both paths read. ItemMapper
 * collects its joins while compile runs, so a caller reads them only after compiling. Other tests
 * cover bound values, index use, error positions, nesting depth, literal forms, combinators,
 * sharing across threads and random input.
 */
#include "platform/data/Predicate.h"

#include "platform/data/SqlBind.h"
#include "platform/data/SqlFunctions.h"
#include "tests/support/ResultAssertions.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using fnd::Value;
using Ids = std::set<int>;

// A small object graph: items with a to-one "contact", contacts with a
// to-one "group". The same rows live in SQLite and in memory.
struct Group {
    Value name;
};
// A group of 0 stands for no group: SetUp stores it as NULL and ItemResolver yields null for it,
// matching what the LEFT JOIN gives.
struct Contact {
    Value firstName, lastName, source;
    int group = 0;
};
// pk is what SELF resolves to in both paths, and a contact of 0 means the item has no contact.
struct Item {
    int pk;
    Value name, hidden, section, sortDate, alertState, score, when, klID;
    int contact = 0;
};

// Keyed by primary key; Contact::group refers to these keys.
const std::map<int, Group> kGroups = {{1, {"Family"}}, {2, {"Work"}}};
// Contact 2 has no group and contact 4 has a null first name and source, so paths through a
// contact reach nil at both hops.
const std::map<int, Contact> kContacts = {
    {1, {"Éva", "Nováková", 0, 1}},
    {2, {"Adam", "Smith", 2, 0}},
    {3, {"Zoë", "smith", 1, 2}},
    {4, {Value(), "Ünal", Value(), 1}},
};
// Most columns hold a null Value in some row so every operator meets nil. Item 3 has no contact.
// Item 4's name and klID carry quotes, backslashes, LIKE wildcards and statement-like text, so
// escaping and binding are exercised on real rows.
const std::vector<Item> kItems = {
    {1, "Éva", false, -1, 20260320, 2, 1.5, fnd::Date(800000000), "kl1", 1},
    {2, "eva", false, Value(), 20260101, 5, Value(), Value(), Value(), 2},
    {3, "Petr", true, 20260301, Value(), 0, 3.0, fnd::Date(900000000), "100%_sure", 0},
    {4, "O'Brien \"x\" \\ %_", Value(), 20260401, 20261231, 1, -2, Value(), "'; DROP TABLE ZITEM; --", 3},
    {5, Value(), false, -1, 20260315, 2, 0, Value(), Value(), 4},
    {6, "john.doe@example.com", false, 20260501, 20260501, 3, 10, Value(), "", 2},
};

// Single-segment keys ItemMapper accepts; any other name is refused at compile time with
// PredicateUnknownKeyError.
const std::map<std::string, std::string> kItemColumns = {
    {"name", "ZNAME"},
    {"hidden", "ZHIDDEN"},
    {"section", "ZSECTION"},
    {"sortDate", "ZSORTDATE"},
    {"alertState", "ZALERTSTATE"},
    {"score", "ZSCORE"},
    {"when", "ZWHEN"},
    {"klID", "ZKLID"},
};
// Keys reachable one hop away through "contact".
const std::map<std::string, std::string> kContactColumns = {
    {"firstName", "ZFIRSTNAME"}, {"lastName", "ZLASTNAME"}, {"source", "ZSOURCE"}};

// Yields the named field, or a null Value for any other name. An unknown key therefore reads as
// nil in memory, while ItemMapper refuses the same key.
Value itemValue(const Item& item, const std::string& key) {
    if (key == "name")
        return item.name;
    if (key == "hidden")
        return item.hidden;
    if (key == "section")
        return item.section;
    if (key == "sortDate")
        return item.sortDate;
    if (key == "alertState")
        return item.alertState;
    if (key == "score")
        return item.score;
    if (key == "when")
        return item.when;
    if (key == "klID")
        return item.klID;
    return Value();
}

// In-memory twin of ItemMapper: each path shape it answers corresponds to a column or join the
// mapper emits, so both sides see the same value, null included.
struct ItemResolver : data::KeyPathResolver {
    const Item* item;
    explicit ItemResolver(const Item& i) : item(&i) {}
    Value valueForKeyPath(const std::vector<std::string>& path) const override {
        // An empty path is SELF and yields the primary key, as selfExpression yields t0.Z_PK in
        // SQL.
        if (path.empty())
            return Value(item->pk);
        if (path.size() == 1)
            return itemValue(*item, path[0]);
        // No contact, or a first segment other than "contact", gives null, as the LEFT JOIN gives
        // NULL columns when it finds no row.
        if (path[0] != "contact" || item->contact == 0)
            return Value();
        const Contact& c = kContacts.at(item->contact);
        if (path.size() == 2) {
            if (path[1] == "firstName")
                return c.firstName;
            if (path[1] == "lastName")
                return c.lastName;
            if (path[1] == "source")
                return c.source;
            return Value();
        }
        // A contact without a group gives null here and in SQL, where j2 finds no row.
        if (path.size() == 3 && path[1] == "group" && path[2] == "name" && c.group)
            return kGroups.at(c.group).name;
        return Value();
    }
};

// Maps key paths of items to columns, adding a LEFT JOIN per to-one hop.
struct ItemMapper : data::SqlMapper {
    // Text placed after the FROM clause. The two flags make each join appear once, however many
    // key paths use it.
    std::string joins;
    bool contactJoined = false, groupJoined = false;

    // For example "contact.group.name" first adds the j1 join, then the j2 join, and returns
    // "j2.ZNAME".
    fnd::Result<std::string> columnForKeyPath(const std::vector<std::string>& path) override {
        auto unknown = [] {
            return fnd::Error(data::kPredicateErrorDomain, data::PredicateUnknownKeyError, "unknown key");
        };
        if (path.size() == 1) {
            auto it = kItemColumns.find(path[0]);
            if (it == kItemColumns.end())
                return unknown();
            // t0 is the alias sqlIds gives ZITEM.
            return "t0." + it->second;
        }
        if (path[0] != "contact")
            return unknown();
        // The contact join is added before the second segment is checked, so an unknown contact
        // key still appends it. Compile then fails and sqlIds never runs that SQL.
        if (!contactJoined) {
            joins += " LEFT JOIN ZCONTACT j1 ON j1.Z_PK = t0.ZCONTACT";
            contactJoined = true;
        }
        if (path.size() == 2) {
            auto it = kContactColumns.find(path[1]);
            if (it == kContactColumns.end())
                return unknown();
            return "j1." + it->second;
        }
        if (path.size() == 3 && path[1] == "group" && path[2] == "name") {
            if (!groupJoined) {
                joins += " LEFT JOIN ZGROUP j2 ON j2.Z_PK = j1.ZGROUP";
                groupJoined = true;
            }
            return std::string("j2.ZNAME");
        }
        return unknown();
    }
    // SELF compiles to the primary key, matching ItemResolver's empty path.
    std::string selfExpression() override { return "t0.Z_PK"; }
};

// Runs a statement that returns no rows and shows SQLite's message when it fails.
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

class PredicateTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own in-memory database, so the index one test creates is not seen by
        // the others.
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // SQLite registers functions per connection, so this runs for every new db_.
        ASSERT_EQ(data::registerSqlFunctions(db_), SQLITE_OK);
        exec(db_, "CREATE TABLE ZGROUP (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)");
        exec(db_, "CREATE TABLE ZCONTACT (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME TEXT, ZLASTNAME TEXT, "
                  "ZSOURCE INTEGER, ZGROUP INTEGER)");
        exec(
            db_,
            "CREATE TABLE ZITEM (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT, ZHIDDEN INTEGER, ZSECTION INTEGER, "
            "ZSORTDATE INTEGER, ZALERTSTATE INTEGER, ZSCORE REAL, ZWHEN REAL, ZKLID TEXT, ZCONTACT INTEGER)");
        // Rows go in through bindValues, the same binding the compiled clauses use, so stored
        // values have the types the comparisons will meet.
        for (const auto& [pk, g] : kGroups)
            insert("INSERT INTO ZGROUP VALUES (?, ?)", {pk, g.name});
        // Placeholder order follows the CREATE TABLE column order. A group of 0 is stored as NULL
        // so the join finds no row.
        for (const auto& [pk, c] : kContacts)
            insert("INSERT INTO ZCONTACT VALUES (?, ?, ?, ?, ?)",
                   {pk, c.firstName, c.lastName, c.source, c.group ? Value(c.group) : Value()});
        // A contact of 0 is stored as NULL so j1 finds no row for item 3.
        for (const Item& i : kItems)
            insert("INSERT INTO ZITEM VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {i.pk, i.name, i.hidden, i.section, i.sortDate, i.alertState, i.score, i.when, i.klID,
                    i.contact ? Value(i.contact) : Value()});
    }
    void TearDown() override { sqlite3_close(db_); }

    // Prepares one insert, binds values from parameter 1, and expects it to finish in a single
    // step.
    void insert(const char* sql, const fnd::Array& values) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
        ASSERT_EQ(data::bindValues(stmt, 1, values), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }

    // The items the predicate selects in SQL; nullopt when it does not compile.
    std::optional<Ids> sqlIds(const data::Predicate& p) {
        // A fresh mapper on each call, because joins and the join flags accumulate over one
        // compile.
        ItemMapper mapper;
        std::string where;
        fnd::Array binds;
        // nullopt marks a predicate that does not compile, which is kept apart from one that
        // selects no rows.
        if (!p.compile(mapper, where, binds))
            return std::nullopt;
        // mapper.joins is read only here, after compile has filled it.
        std::string sql = "SELECT t0.Z_PK FROM ZITEM t0" + mapper.joins + " WHERE " + where;
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
        if (rc != SQLITE_OK)
            return std::nullopt;
        // The count of ? placeholders must equal the values collected, so every argument reaches
        // SQLite as a bound value.
        EXPECT_EQ(sqlite3_bind_parameter_count(stmt), static_cast<int>(binds.size())) << sql;
        data::bindValues(stmt, 1, binds);
        Ids ids;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            ids.insert(sqlite3_column_int(stmt, 0));
        EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return ids;
    }

    // Static and built only on constant data, so several threads may call it at once.
    static Ids memoryIds(const data::Predicate& p) {
        Ids ids;
        for (const Item& item : kItems)
            if (p.evaluate(ItemResolver(item)))
                ids.insert(item.pk);
        return ids;
    }

    // Compared with 6 after running many arguments to show that none of their text ran as a
    // statement.
    int itemCount() {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM ZITEM", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        int n = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    }

    sqlite3* db_ = nullptr;
};

// Arguments fill the format's % placeholders in order; expected holds the primary keys of the
// items selected.
struct Case {
    const char* format;
    fnd::Array args;
    Ids expected;
};

// Every case runs in SQL and in memory; both must give the expected rows.
const std::vector<Case> kCases = {
    // equality, booleans and nil semantics
    {"hidden == NO", {}, {1, 2, 5, 6}},
    {"hidden == YES", {}, {3}},
    {"hidden = 1", {}, {3}},
    {"hidden == TRUE", {}, {3}},
    {"hidden != NO", {}, {3, 4}},
    {"hidden <> NO", {}, {3, 4}},
    {"!(hidden == YES)", {}, {1, 2, 4, 5, 6}},
    {"section != %d", {-1}, {2, 3, 4, 6}},
    {"section == %d", {-1}, {1, 5}},
    {"NOT section == %d", {-1}, {2, 3, 4, 6}},
    {"alertState == %d && section != %d", {5, -1}, {2}},
    {"alertState != %d && section == %d", {2, -1}, {}},
    {"klID != nil", {}, {1, 3, 4, 6}},
    {"klID == nil", {}, {2, 5}},
    {"klID == NULL", {}, {2, 5}},
    {"nil == klID", {}, {2, 5}},
    {"klID == %@", {Value()}, {2, 5}},
    {"klID == 'kl1'", {}, {1}},
    {"'kl1' == klID", {}, {1}},
    {"NOT klID == %@", {"kl1"}, {2, 3, 4, 5, 6}},
    {"!('kl1' == klID) && hidden == NO", {}, {2, 5, 6}},
    {"NOT contact.source == %d", {0}, {2, 3, 4, 5, 6}},
    {"score == nil", {}, {2}},
    {"score > nil", {}, {}},
    {"NOT (score > nil)", {}, {1, 2, 3, 4, 5, 6}},
    // ordering, numbers, dates
    {"score < 2", {}, {1, 4, 5}},
    {"NOT (score < 2)", {}, {2, 3, 6}},
    {"score >= %f", {3.0}, {3, 6}},
    {"score == %@", {fnd::Decimal{"1.5"}}, {1}},
    {"score < %@", {true}, {4, 5}},
    {"score =< -2", {}, {4}},
    {"score => 10", {}, {6}},
    {"score > -2.5e0", {}, {1, 3, 4, 5, 6}},
    {"hidden == NO && sortDate >= %d", {20260315}, {1, 5, 6}},
    {"sortDate < %d && alertState == %d", {20260316, 5}, {2}},
    {"sortDate BETWEEN {20260301, 20260401}", {}, {1, 5}},
    {"sortDate == '20260320'", {}, {1}},
    {"when < %@", {fnd::Date(850000000)}, {1}},
    {"when > %@", {fnd::Date(850000000)}, {3}},
    {"when == %@", {fnd::Date(800000000)}, {1}},
    {"SELF == %d", {3}, {3}},
    {"SELF IN {2, 4}", {}, {2, 4}},
    // precedence and grouping
    {"alertState == 5 || hidden == YES && alertState == 2", {}, {2}},
    {"(alertState == 5 || hidden == YES) && alertState == 2", {}, {}},
    {"alertState == 0 OR alertState == 1 AND hidden == YES", {}, {3}},
    {"alertState == %d || alertState == %d", {1, 0}, {3, 4}},
    {"(((hidden == NO) AND ((alertState == %d) OR (alertState == %d))) || ((hidden == YES) && (alertState == "
     "%d)))",
     {2, 3, 0},
     {1, 3, 5, 6}},
    {"TRUEPREDICATE", {}, {1, 2, 3, 4, 5, 6}},
    {"FALSEPREDICATE || hidden == YES", {}, {3}},
    {"not hidden == no and alertState in {1}", {}, {4}},
    // string operators and options
    {"name BEGINSWITH[cd] %@", {"ev"}, {1, 2}},
    {"name BEGINSWITH %@", {"ev"}, {2}},
    {"name BEGINSWITH ''", {}, {1, 2, 3, 4, 6}},
    {"name ==[cd] %@", {"EVA"}, {1, 2}},
    {"name ==[c] %@", {"EVA"}, {2}},
    {"name ==[d] %@", {"Eva"}, {1}},
    {"name !=[cd] %@", {"EVA"}, {3, 4, 5, 6}},
    {"name < 'a'", {}, {3, 4}},
    {"name <[cd] 'f'", {}, {1, 2}},
    {"name ENDSWITH[c] 'VA'", {}, {1, 2}},
    {"name CONTAINS 'doe@'", {}, {6}},
    {"name CONTAINS[cd] 'É'", {}, {1, 2, 3, 4, 6}},
    {"name LIKE 'e?a'", {}, {2}},
    {"name LIKE[cd] 'E?A'", {}, {1, 2}},
    {"name LIKE '*@*.com'", {}, {6}},
    {"name LIKE '*%_'", {}, {4}},
    {"name LIKE 'P_tr'", {}, {}},
    {"name LIKE '%'", {}, {}},
    {"name LIKE '*\\\\\\\\ *'", {}, {4}},
    {"name MATCHES %@", {"[a-z.]+@[a-z]+\\.com"}, {6}},
    {"name MATCHES 'et'", {}, {}},
    {"name MATCHES[c] 'pe.*'", {}, {3}},
    {"name MATCHES[cd] 'EVA'", {}, {1, 2}},
    {"klID CONTAINS '_'", {}, {3}},
    {"name IN[c] {'EVA', 'petr'}", {}, {2, 3}},
    {"name IN[cd] %@", {fnd::Value(fnd::Array{"EVA", "nobody"})}, {1, 2}},
    {"name == 'O\\'Brien \"x\" \\\\ %_'", {}, {4}},
    {"name == \"O'Brien \\\"x\\\" \\\\ %_\"", {}, {4}},
    {"name == '\\u00C9va'", {}, {1}},
    {"name == 5", {}, {}},
    // IN
    {"alertState IN {1, 2}", {}, {1, 4, 5}},
    {"alertState IN %@", {fnd::Value(fnd::Array{0, 5})}, {2, 3}},
    {"section IN {nil, -1}", {}, {1, 2, 5}},
    {"NOT (section IN {-1})", {}, {2, 3, 4, 6}},
    {"alertState IN {}", {}, {}},
    // to-one key paths (nil links give null)
    {"contact.source == %d", {0}, {1}},
    {"contact.source != %d", {0}, {2, 3, 4, 5, 6}},
    {"hidden == NO && contact.source == %d", {2}, {2, 6}},
    {"contact.group.name == 'Family'", {}, {1, 5}},
    {"contact.group.name != 'Family'", {}, {2, 3, 4, 6}},
    {"contact.lastName ==[c] %@", {"SMITH"}, {2, 4, 6}},
    {"(contact.firstName BEGINSWITH[cd] %@ && contact.lastName ==[cd] %@)", {"e", "NOVAKOVA"}, {1}},
    {"contact.firstName CONTAINS[cd] 'E'", {}, {1, 4}},
    {"contact.lastName ENDSWITH[cd] 'UNAL'", {}, {5}},
    {"contact.firstName == nil", {}, {3, 5}},
    {"%K == %@", {"contact.source", 2}, {2, 6}},
    {"%K.source == 1", {"contact"}, {4}},
    {"SELF.hidden == YES", {}, {3}},
    // hostile arguments match only literally
    {"klID == %@", {"'; DROP TABLE ZITEM; --"}, {4}},
    {"name BEGINSWITH %@", {"O'"}, {4}},
    {"name == %@", {"%"}, {}},
    {"name CONTAINS %@", {"%_"}, {4}},
    {"name CONTAINS %@", {"\\"}, {4}},
    {"klID LIKE %@", {"100%_sure"}, {3}},
    {"klID LIKE %@", {"1__%sure"}, {}},
    {"name BEGINSWITH[cd] %@", {"'; DROP TABLE ZITEM; --"}, {}},
    {"name == %@", {"%@"}, {}},
    {"name == '%@'", {}, {}},
    // extra arguments are ignored
    {"(alertState != %d)", {20260415, 5}, {1, 2, 3, 4, 5, 6}},
};

// Each case must parse, give the expected keys in memory, and compile to SQL that gives the same
// keys. A nullopt from sqlIds fails the comparison.
TEST_F(PredicateTest, SqlAndMemoryAgreeOnEveryCase) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        auto parsed = data::Predicate::parse(c.format, c.args);
        ASSERT_TRUE(testsupport::succeeded(parsed));
        auto p = *parsed;
        EXPECT_EQ(memoryIds(*p), c.expected);
        EXPECT_EQ(sqlIds(*p), std::optional<Ids>(c.expected));
        // The description reads back as the same predicate.
        if (c.format != std::string("when < %@") && c.format != std::string("when > %@") &&
            c.format != std::string("when == %@")) {
            // The three cases with a date argument are left out. The rest reparse their
            // description with no arguments, so it must spell every value as a literal. It must
            // also read back to the same description and select the same items.
            auto reparsed = data::Predicate::parse(p->description(), {});
            ASSERT_TRUE(testsupport::succeeded(reparsed)) << p->description();
            auto again = *reparsed;
            EXPECT_EQ(again->description(), p->description());
            EXPECT_EQ(memoryIds(*again), c.expected) << p->description();
        }
    }
    // Every hostile argument above left ZITEM with its six rows.
    EXPECT_EQ(itemCount(), 6);
}

// Four arguments, one of them an array, compile to bound values only: one for each of the three
// strings plus one per array element (1 and 2) gives 5.
TEST_F(PredicateTest, ValuesAreBoundNeverWrittenIntoSql) {
    auto p =
        data::Predicate::parse("klID == %@ || name BEGINSWITH[cd] %@ || name LIKE %@ || alertState IN %@",
                               {"'; DROP TABLE ZITEM; --", "x'y", "a%b", fnd::Array{1, 2}})
            .value();
    ASSERT_TRUE(p);
    ItemMapper mapper;
    std::string sql;
    fnd::Array binds;
    ASSERT_TRUE(p->compile(mapper, sql, binds));
    EXPECT_EQ(sql.find("DROP"), std::string::npos) << sql;
    // No single quote at all means compile writes no quoted string literal, even for text
    // arguments.
    EXPECT_EQ(sql.find('\''), std::string::npos) << sql;
    EXPECT_EQ(sql.find("a%b"), std::string::npos) << sql;
    EXPECT_EQ(binds.size(), 5u);
}

// A column compared with a value reaches an index that leaves out the
// column's null rows.
TEST_F(PredicateTest, EqualityWithAValueUsesAnIndexOfTheSetRows) {
    // A partial index on non-null rows. SQLite picks it only when it can prove the WHERE clause
    // implies ZKLID IS NOT NULL, so the compiled equality must let it prove that.
    exec(db_, "CREATE INDEX ZITEM_ZKLID ON ZITEM (ZKLID) WHERE ZKLID IS NOT NULL");
    const Case cases[] = {
        {"klID == %@", {"kl1"}, {1}},
        {"'kl1' == klID", {}, {1}},
        {"klID == %@ AND hidden == NO", {"kl1"}, {1}},
        {"hidden == NO && (klID == %@ || klID == %@)", {"kl1", ""}, {1, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto p = data::Predicate::parse(c.format, c.args).value();
        EXPECT_EQ(sqlIds(*p), std::optional<Ids>(c.expected));
        ItemMapper mapper;
        std::string where;
        fnd::Array binds;
        ASSERT_TRUE(p->compile(mapper, where, binds));
        sqlite3_stmt* stmt = nullptr;
        // No joins are needed, since these cases touch only item columns.
        const std::string sql = "EXPLAIN QUERY PLAN SELECT t0.Z_PK FROM ZITEM t0 WHERE " + where;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        data::bindValues(stmt, 1, binds);
        std::string plan;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + "\n";
        sqlite3_finalize(stmt);
        EXPECT_NE(plan.find("INDEX ZITEM_ZKLID"), std::string::npos) << where << "\n" << plan;
    }
}

TEST_F(PredicateTest, UnknownKeysAreRefusedWhenCompiling) {
    // One unknown key at each depth: on the item, after one hop, and after two.
    for (const char* key : {"nosuchkey", "contact.nosuch", "contact.group.nosuch"}) {
        SCOPED_TRACE(key);
        auto p = data::Predicate::parse("%K == 1", {key}).value();
        ASSERT_TRUE(p);
        std::string sql = "unchanged";
        fnd::Array binds;
        ItemMapper mapper;
        auto compiled = p->compile(mapper, sql, binds);
        ASSERT_FALSE(compiled);
        EXPECT_EQ(compiled.error().code, data::PredicateUnknownKeyError);
        // A failed compile leaves the output string and the bind list as they were.
        EXPECT_EQ(sql, "unchanged");
        EXPECT_TRUE(binds.empty());
    }
    // A %K argument that is not a key path never gets as far as SQL.
    for (const Value& key :
         {Value("name; DROP TABLE ZITEM"), Value("a..b"), Value(""), Value(5), Value("1abc")}) {
        auto parsed = data::Predicate::parse("%K == 1", {key});
        ASSERT_FALSE(parsed) << key.description();
        EXPECT_EQ(parsed.error().code, data::PredicateArgumentError);
    }
}

// Most of these keys are not mapped by ItemMapper, so only parsing is checked here.
TEST(PredicateParseTest, EveryFormatTheAppUsesParses) {
    const std::vector<std::pair<const char*, fnd::Array>> formats = {
        {"holidayKey == 'easterSunday' AND view.name == 'Ostermontag'", {}},
        {"firstNameInitial == nil || firstNameInitial == '-'", {}},
        {"lastNameInitial == nil || lastNameInitial == '-'", {}},
        {"key == %@", {"easterSunday"}},
        {"sortDate < %d && alertState == %d", {20260315, 5}},
        {"alertState == %d || alertState == %d", {1, 0}},
        {"(alertState != %d)", {20260415, 5}},
        {"alertState == %d && section != %d", {2, -1}},
        {"alertState != %d && section == %d", {2, -1}},
        {"(transitioning == YES)", {}},
        {"source == %d && hidden == NO && missing == NO", {0}},
        {"hidden == NO && eventType == %d", {0}},
        {"hidden == NO && eventType == %d && alertState == %d", {0, 2}},
        {"hidden == NO && alertState == %d", {2}},
        {"hidden == NO && sortDate >= %d", {20260315}},
        {"hidden == NO && event.contact.source == %d", {0}},
        {"(eventID == %@ && view.hidden != YES)", {"ABC"}},
        {"eventID == %@ && view.hidden == NO", {"ABC"}},
        {"klID == %@", {"1"}},
        {"klID != nil", {}},
        {"(source == %d)", {0}},
        {"source == %d", {0}},
        {"hidden == YES && klHidden == NO && klID != nil && source == %d", {0}},
        {"contactID = %@", {"X"}},
        {"hidden == NO", {}},
        {"eventID == %@", {"X"}},
        {"(source == %d || source == %d)", {2, 0}},
        {"eventID = %@", {"X"}},
        {"klID = %@", {"X"}},
        {"SELF MATCHES %@", {"[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}"}},
        {"(hidden == NO && (eventType == %d || eventType == %d))", {2, 4}},
        {"(hidden == NO || (hidden == YES && eventType == %d))", {4}},
        {"(hidden == NO && eventType == %d)", {0}},
        {"(((hidden == NO) AND ((eventType == %d) OR (eventType == %d))) || ((hidden == YES) && (eventType "
         "== %d)))",
         {2, 4, 4}},
        {"((canonicalFirstName BEGINSWITH %@) OR (canonicalLastName BEGINSWITH %@) OR (canonicalName "
         "BEGINSWITH %@) OR "
         "(canonicalFirstName CONTAINS %@) OR (canonicalLastName CONTAINS %@) OR (canonicalFirstName "
         "CONTAINS %@) OR "
         "(canonicalLastName CONTAINS %@))",
         {"jo", "jo", "jo", " jo", " jo", "-jo", "-jo"}},
        {"(hidden == NO && name != %@ && name != %@ && name != %@ && eventType != %d)", {"a", "b", "c", 3}},
        {"(missing == NO && hidden == NO && (source == %d || source == %d || source == %d))", {0, 1, 2}},
        {"((firstName BEGINSWITH[cd] %@) OR (lastName BEGINSWITH[cd] %@))", {"ann", "ann"}},
        {"klID == %@ && hidden == YES && source == %d", {"1", 0}},
        {"(firstName BEGINSWITH[cd] %@ && lastName ==[cd] %@ && source == %d && hidden == NO)",
         {"a", "b", 0}},
        {"lastName ==[cd] %@ && source == %d && hidden == NO", {"b", 0}},
        {"klID == %@ && source == %d", {"1", 2}},
        {"(missing == NO && hidden == NO && source == %d)", {0}},
        {"holidayGroup != nil && holidayGroup == %@", {"cz"}},
        {"holidayKey == %@", {"easterSunday"}},
    };
    for (const auto& [format, args] : formats) {
        EXPECT_TRUE(testsupport::succeeded(data::Predicate::parse(format, args))) << format;
    }
}

// Answers only the empty path, so only SELF sees a value; every other key reads as nil.
struct StringResolver : data::KeyPathResolver {
    Value self;
    Value valueForKeyPath(const std::vector<std::string>& path) const override {
        return path.empty() ? self : Value();
    }
};

TEST(PredicateParseTest, SelfMatchesIsAWholeStringRegex) {
    auto isEmail =
        data::Predicate::parse("SELF MATCHES %@", {"[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}"})
            .value();
    ASSERT_TRUE(isEmail);
    const std::pair<const char*, bool> cases[] = {
        {"jan.novak@example.cz", true}, {"x@y.com", true},           {"no at sign", false}, {"a@b.c", false},
        {"mail me: x@y.com", false},    {"x@y.com trailing", false},
    };
    for (const auto& [text, expected] : cases) {
        StringResolver r;
        r.self = text;
        EXPECT_EQ(isEmail->evaluate(r), expected) << text;
    }
    StringResolver number;
    number.self = 5;
    // A number never matches a regular expression.
    EXPECT_FALSE(isEmail->evaluate(number));
    // Runaway backtracking gives up as no match instead of hanging.
    auto runaway = data::Predicate::parse("SELF MATCHES '(a+)+b'").value();
    ASSERT_TRUE(runaway);
    StringResolver longText;
    longText.self = std::string(5000, 'a') + "c";
    EXPECT_FALSE(runaway->evaluate(longText));
}

// Each literal must equal the given value and not the string "other". For example "0x1F" must read
// as 31 and "-.5" as -0.5.
TEST(PredicateParseTest, LiteralsReadAsTheValuesTheyWrite) {
    const std::pair<const char*, Value> cases[] = {
        {"SELF == 7", 7},
        {"SELF == -12", -12},
        {"SELF == 0x1F", 31},
        {"SELF == -0X10", -16},
        {"SELF == 2.5", 2.5},
        {"SELF == -.5", -0.5},
        {"SELF == 2.5e3", 2500.0},
        {"SELF == 1E-2", 0.01},
        {"SELF == 3e", Value()}, // "3" then a word: a syntax error, below
        {"SELF == 'a\\tb\\nc\\rd'", "a\tb\nc\rd"},
        {"SELF == \"q\\'\\\"\\\\\"", "q'\"\\"},
        {"SELF == 'x\\qy'", "xqy"},
        {"SELF == '\\u00e9\\u20AC'", "\xC3\xA9\xE2\x82\xAC"},
        {"SELF == '\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},
        {"SELF == '\\uD83Dx'", "\xEF\xBF\xBDx"},
        {"SELF == '\\uDE00'", "\xEF\xBF\xBD"},
        {"SELF == '\\uD83D\\u0041'", "\xEF\xBF\xBD"
                                     "A"},
    };
    for (const auto& [format, value] : cases) {
        SCOPED_TRACE(format);
        auto parsed = data::Predicate::parse(format, {});
        // A null expected Value marks a format that must fail to parse.
        if (value.isNull()) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().localizedDescription();
        StringResolver same, other;
        same.self = value;
        other.self = "other";
        EXPECT_TRUE((*parsed)->evaluate(same));
        EXPECT_FALSE((*parsed)->evaluate(other));
    }
}

// Positions are zero-based offsets into the format. "hidden ==" has length 9 and fails at 9, the
// end of input. In "hidden == NO)" the stray parenthesis is at 12. In "name == 'abc" the unclosed
// quote starts at 8.
TEST(PredicateParseTest, SyntaxErrorsReportTheirPosition) {
    struct ErrorCase {
        const char* format;
        fnd::Array args;
        int code;
        std::int64_t position;
    };
    const std::vector<ErrorCase> cases = {
        {"", {}, data::PredicateSyntaxError, 0},
        {"hidden ==", {}, data::PredicateSyntaxError, 9},
        {"hidden == NO &&", {}, data::PredicateSyntaxError, 15},
        {"(hidden == NO", {}, data::PredicateSyntaxError, 13},
        {"hidden == NO)", {}, data::PredicateSyntaxError, 12},
        {"hidden == NO hidden", {}, data::PredicateSyntaxError, 13},
        {"name == 'abc", {}, data::PredicateSyntaxError, 8},
        {"name BEGINSWITH[x] 'a'", {}, data::PredicateSyntaxError, 16},
        {"name BEGINSWITH[cd 'a'", {}, data::PredicateSyntaxError, 15},
        {"name @ 5", {}, data::PredicateSyntaxError, 5},
        {"name == 12abc", {}, data::PredicateSyntaxError, 10},
        {"name MATCHES '('", {}, data::PredicateSyntaxError, 13},
        {"name MATCHES %@", {"[a-"}, data::PredicateSyntaxError, 13},
        {"x IN 5", {}, data::PredicateSyntaxError, 5},
        {"x BETWEEN {1}", {}, data::PredicateSyntaxError, 10},
        {"x == {1, 2}", {}, data::PredicateSyntaxError, 5},
        {"x == %@", {fnd::Value(fnd::Array{1})}, data::PredicateSyntaxError, 5},
        {"x IN {a, b}", {}, data::PredicateSyntaxError, 6},
        {"x == AND", {}, data::PredicateSyntaxError, 5},
        {"x.AND == 1", {}, data::PredicateSyntaxError, 2},
        {"ANY x == 1", {}, data::PredicateUnsupportedError, 0},
        {"section != %d", {}, data::PredicateArgumentError, 11},
        {"a == %d && b == %d", {1}, data::PredicateArgumentError, 16},
        {"a == %d", {"text"}, data::PredicateArgumentError, 5},
        {"a == %q", {1}, data::PredicateSyntaxError, 5},
        {"a == %", {}, data::PredicateSyntaxError, 5},
        {"a == 'x\\u12'", {}, data::PredicateSyntaxError, 11},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.format);
        auto parsed = data::Predicate::parse(c.format, c.args);
        ASSERT_FALSE(parsed);
        const fnd::Error& error = parsed.error();
        EXPECT_EQ(error.domain, data::kPredicateErrorDomain);
        EXPECT_EQ(error.code, c.code) << error.localizedDescription();
        // -1 is the fallback when the key is absent, so a missing position fails the comparison.
        EXPECT_EQ(error.userInfo[data::kPredicateErrorPositionKey].asInteger(-1), c.position)
            << error.localizedDescription();
        // The message itself must mention the position.
        EXPECT_NE(error.localizedDescription().find("position"), std::string::npos);
    }
}

TEST(PredicateParseTest, DeepNestingIsRefusedNotACrash) {
    // 100000 levels of each prefix must be refused with a syntax error rather than exhausting the
    // stack.
    for (const char* open : {"(", "NOT ", "!"}) {
        std::string format;
        for (int i = 0; i < 100000; ++i)
            format += open;
        format += "a == 1";
        // Only parentheses need closing; NOT and ! are prefixes.
        if (std::string(open) == "(")
            format += std::string(100000, ')');
        auto parsed = data::Predicate::parse(format, {});
        ASSERT_FALSE(parsed) << open;
        EXPECT_EQ(parsed.error().code, data::PredicateSyntaxError);
    }
    // 50 levels still parse, so the depth limit lies between 50 and 100000.
    EXPECT_TRUE(data::Predicate::parse(std::string(50, '(') + "a == 1" + std::string(50, ')')));
}

TEST_F(PredicateTest, CombinatorsMatchTheParsedForms) {
    auto hidden = data::Predicate::parse("hidden == NO").value();
    auto late = data::Predicate::parse("sortDate >= %d", {20260315}).value();
    auto both = data::Predicate::andPredicate({hidden, late});
    // A null entry among the parts is passed over. For instance hidden gives {1,2,5,6} and late
    // gives {1,4,5,6}, whose union {1,2,4,5,6} is what "either" must select.
    auto either = data::Predicate::orPredicate({hidden, nullptr, late});
    auto neither = data::Predicate::notPredicate(either);
    const std::vector<std::pair<data::PredicatePtr, Ids>> cases = {
        {both, {1, 5, 6}},
        {either, {1, 2, 4, 5, 6}},
        {neither, {3}},
        {data::Predicate::andPredicate({}), {1, 2, 3, 4, 5, 6}},
        {data::Predicate::orPredicate({}), {}},
    };
    for (const auto& [p, expected] : cases) {
        SCOPED_TRACE(p->description());
        EXPECT_EQ(memoryIds(*p), expected);
        EXPECT_EQ(sqlIds(*p), std::optional<Ids>(expected));
    }
    // The combined description writes OR between parts and puts parentheses around the negated
    // group.
    EXPECT_EQ(neither->description(), "NOT (hidden == NO OR sortDate >= 20260315)");
    // keyPaths lists each distinct path once in first-seen order and leaves SELF out, so "a"
    // appears once although it is used twice.
    auto paths = data::Predicate::parse("a == 1 && (b.c == 2 || a == 3) && SELF == 1").value()->keyPaths();
    EXPECT_EQ(paths, (std::vector<std::vector<std::string>>{{"a"}, {"b", "c"}}));
}

// Four threads evaluate one parsed predicate 200 times each. Any run that differs is counted
// atomically, so a shared predicate must give stable results under concurrent use.
TEST_F(PredicateTest, OnePredicateIsSharedAcrossThreads) {
    auto p = data::Predicate::parse("name MATCHES[cd] %@ || name LIKE[cd] %@ || contact.lastName ==[cd] %@",
                                    {"e.a", "*DOE*", "smith"})
                 .value();
    ASSERT_TRUE(p);
    // MATCHES[cd] 'e.a' selects items 1 and 2, LIKE[cd] '*DOE*' selects item 6, and
    // contact.lastName ==[cd] 'smith' selects items 2 and 6 (contact 2) and item 4 (contact 3).
    const Ids expected = {1, 2, 4, 6};
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (memoryIds(*p) != expected)
                    ++mismatches;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(sqlIds(*p), std::optional<Ids>(expected));
}

// Random text over the language's alphabet: the parser never crashes, and
// whatever parses compiles to SQL that SQLite accepts and agrees with memory.
TEST_F(PredicateTest, FuzzedFormatsNeverCrashAndAgreeWhenTheyParse) {
    // Grammar fragments plus stray symbols and quotes, joined at random, so most results are
    // malformed and exercise the parser's error paths.
    const std::vector<std::string> pieces = {
        "name",
        "hidden",
        "section",
        "score",
        "contact",
        ".",
        "source",
        "group",
        "SELF",
        " ",
        "(",
        ")",
        "==",
        "!=",
        "<",
        ">=",
        "&&",
        "||",
        "AND",
        "OR",
        "NOT",
        "!",
        "BEGINSWITH",
        "CONTAINS",
        "LIKE",
        "MATCHES",
        "IN",
        "BETWEEN",
        "[cd]",
        "[c]",
        "'",
        "\"",
        "\\",
        "%@",
        "%d",
        "%K",
        "{",
        "}",
        ",",
        "nil",
        "YES",
        "NO",
        "1",
        "-2.5",
        "'e*'",
        "'É'",
        "'%_'",
        "#",
        "@",
        "\xC3",
        "ENDSWITH",
        "'a'",
        "TRUEPREDICATE",
        "=",
    };
    // Half the inputs are well-formed comparisons joined at random, so the
    // SQL/memory agreement is checked on many shapes, not just the table.
    const std::vector<std::string> keys = {"name",
                                           "hidden",
                                           "section",
                                           "score",
                                           "sortDate",
                                           "klID",
                                           "when",
                                           "contact.source",
                                           "contact.lastName",
                                           "contact.group.name",
                                           "SELF"};
    // Operators and options are combined freely, so some pairs, like BETWEEN with a scalar, must
    // fail cleanly rather than compile wrongly.
    const std::vector<std::string> ops = {"==",      "!=",         "<",        "<=",       ">",
                                          ">=",      "BEGINSWITH", "ENDSWITH", "CONTAINS", "LIKE",
                                          "MATCHES", "IN",         "BETWEEN"};
    const std::vector<std::string> options = {"", "", "[c]", "[d]", "[cd]"};
    const std::vector<std::string> values = {"nil",
                                             "YES",
                                             "NO",
                                             "-1",
                                             "0",
                                             "1.5",
                                             "20260320",
                                             "'e'",
                                             "'Éva'",
                                             "'*a*'",
                                             "'.*'",
                                             "'smith'",
                                             "'20260320'",
                                             "{1, nil, 'eva'}",
                                             "{0, 5}",
                                             "%@",
                                             "%d",
                                             "name",
                                             "contact.firstName"};
    // A fixed seed makes every run produce the same 20000 inputs.
    std::mt19937 random(12345);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    int parsed = 0, compared = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string format;
        // Odd rounds build one to three well-formed comparisons joined by && or OR, sometimes
        // negated; even rounds join one to twelve random pieces.
        if (i % 2) {
            int n = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < n; ++k) {
                if (k)
                    format += random() % 2 ? " && " : " OR ";
                if (random() % 4 == 0)
                    format += "NOT ";
                format += pick(keys) + " " + pick(ops) + pick(options) + " " + pick(values);
            }
        } else {
            int n = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < n; ++k) {
                format += pick(pieces);
                if (random() % 2)
                    format += ' ';
            }
        }
        // Five arguments of different kinds give %@, %d and %K something to consume in order;
        // arguments left over are ignored.
        fnd::Array args = {"e", 2, 20260320, fnd::Array{1, "x"}, Value()};
        auto parsedPredicate = data::Predicate::parse(format, args);
        if (!parsedPredicate) {
            // A failed parse must still report an error in the predicate domain.
            EXPECT_EQ(parsedPredicate.error().domain, data::kPredicateErrorDomain) << format;
            continue;
        }
        auto p = *parsedPredicate;
        ++parsed;
        auto sql = sqlIds(*p);
        // Only predicates that compile are compared; sqlIds already fails the test if SQLite
        // rejects the compiled SQL.
        if (sql) {
            ++compared;
            EXPECT_EQ(*sql, memoryIds(*p)) << format << " -> " << p->description();
        }
    }
    // Both counts must pass 5000 so that a generator producing mostly errors cannot pass
    // unnoticed.
    EXPECT_GT(parsed, 5000);
    EXPECT_GT(compared, 5000);
    // None of the random inputs removed a row.
    EXPECT_EQ(itemCount(), 6);
}

} // namespace
