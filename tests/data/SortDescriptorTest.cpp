/*
 * Checks that sorting rows in memory with data::compare and sorting the same rows in SQLite with
 * an ORDER BY from data::compileOrderBy give the same order, under several comparisons and
 * locales. A fixture fills an in-memory database whose tables mirror the Row structs. sqlOrder
 * compiles the descriptors through RowMapper, which also records the join a relation needs, and
 * memoryOrder stable-sorts a copy of the rows through RowResolver. The primary key breaks ties on
 * both sides: it is appended last in SQL, and the stable sort keeps rows that were given in key
 * order. Further tests cover how values of mixed types compare, how unknown or malformed keys are
 * refused, and how key paths are split.
 */
#include "platform/data/SortDescriptor.h"

#include "platform/data/SqlBind.h"
#include "platform/data/SqlFunctions.h"
#include "platform/foundation/Environment.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

using fnd::Value;
using Comparison = data::SortDescriptor::Comparison;

// Rows of one table with a to-one "owner" whose name lives in a joined table.
struct Row {
    int pk;
    // These are Values rather than plain types, so a case can leave one nil with Value() and can
    // mix integers with reals in one column.
    Value name, section, score;
    // Zero means no owner: open() stores it as NULL, and RowResolver gives nil for owner.name,
    // which matches what the LEFT JOIN gives in SQL.
    int owner = 0;
};
// Owner names keyed by owner key. open() inserts them into ZOWNER and RowResolver reads them for
// owner.name.
const std::map<int, Value> kOwners = {{1, "Zeta"}, {2, "alpha"}};

// Gives data::compare a row's values by key path, so the in-memory sort sees the same values that
// RowMapper's columns give SQL.
struct RowResolver : data::KeyPathResolver {
    // The resolver borrows the row and must not outlive it. This holds because each resolver is a
    // temporary inside one comparator call.
    const Row* row;
    explicit RowResolver(const Row& r) : row(&r) {}
    // A path matches only as a whole vector. An unknown path, or owner.name on a row without
    // owner, gives nil.
    Value valueForKeyPath(const std::vector<std::string>& path) const override {
        if (path == std::vector<std::string>{"name"})
            return row->name;
        if (path == std::vector<std::string>{"section"})
            return row->section;
        if (path == std::vector<std::string>{"score"})
            return row->score;
        // kOwners.at throws for a key missing from the map, so a row's owner must be 0 or a key of
        // kOwners.
        if (path == std::vector<std::string>{"owner", "name"} && row->owner)
            return kOwners.at(row->owner);
        return Value();
    }
};

// Maps key paths to columns of ZROW, aliased t0, for compileOrderBy. sqlOrder reads joins only
// after compiling, to build the FROM clause.
struct RowMapper : data::SqlMapper {
    // The join is written at most once, however often owner.name is asked for, so the query never
    // repeats the j1 alias.
    std::string joins;
    fnd::Result<std::string> columnForKeyPath(const std::vector<std::string>& path) override {
        if (path == std::vector<std::string>{"name"})
            return std::string("t0.ZNAME");
        if (path == std::vector<std::string>{"section"})
            return std::string("t0.ZSECTION");
        if (path == std::vector<std::string>{"score"})
            return std::string("t0.ZSCORE");
        if (path == std::vector<std::string>{"owner", "name"}) {
            if (joins.empty())
                joins = " LEFT JOIN ZOWNER j1 ON j1.Z_PK = t0.ZOWNER";
            return std::string("j1.ZNAME");
        }
        // Unknown paths fail with the code that UnknownOrMalformedKeysAreRefused expects from
        // compileOrderBy.
        return fnd::Error(data::kPredicateErrorDomain, data::PredicateUnknownKeyError, "unknown key");
    }
    std::string selfExpression() override { return "t0.Z_PK"; }
};

class SortDescriptorTest : public testing::Test {
protected:
    // Must run before sqlOrder or memoryOrder. It keeps rows for memoryOrder and fills a new
    // in-memory database with the owners first, then the rows. A failing ASSERT here returns only
    // from open, not from the test.
    void open(const std::vector<Row>& rows) {
        rows_ = rows;
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // Registers the library's SQL functions on this connection, so that a compiled ORDER BY
        // can call them.
        ASSERT_EQ(data::registerSqlFunctions(db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db_,
                               "CREATE TABLE ZOWNER (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT);"
                               "CREATE TABLE ZROW (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT, ZSECTION INTEGER, "
                               "ZSCORE REAL, ZOWNER INTEGER);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const auto& [pk, name] : kOwners)
            insert("INSERT INTO ZOWNER VALUES (?, ?)", {pk, name});
        // A row with owner 0 is bound as NULL, so the LEFT JOIN finds no owner row for it.
        for (const Row& r : rows)
            insert("INSERT INTO ZROW VALUES (?, ?, ?, ?, ?)",
                   {r.pk, r.name, r.section, r.score, r.owner ? Value(r.owner) : Value()});
    }
    // db_ stays null when open was never called, as in MixedTypesSortInStorageOrder, so the
    // connection is closed only when one was opened.
    void TearDown() override {
        if (db_)
            sqlite3_close(db_);
    }
    // Binds values to the statement's placeholders from index 1 on. It then runs the statement
    // once and expects it to finish without returning rows.
    void insert(const char* sql, const fnd::Array& values) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
        data::bindValues(stmt, 1, values);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }

    // The row order in SQL, the primary key breaking ties.
    std::vector<int> sqlOrder(const std::vector<data::SortDescriptor>& sort) {
        // A new mapper for each call, so joins holds only what this sort needs.
        RowMapper mapper;
        auto compiled = data::compileOrderBy(sort, mapper);
        EXPECT_TRUE(testsupport::succeeded(compiled));
        // If compilation failed, the order clause is empty, and the query orders by the primary
        // key alone after the EXPECT has already reported the failure.
        const std::string orderBy = compiled.valueOr("");
        // With an empty sort the comma is left out, so the query ends in ORDER BY t0.Z_PK alone.
        // That is why the empty case expects rows in key order.
        std::string sql = "SELECT t0.Z_PK FROM ZROW t0" + mapper.joins + " ORDER BY " + orderBy +
                          (orderBy.empty() ? "" : ", ") + "t0.Z_PK";
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::vector<int> ids;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
        return ids;
    }

    // Sorts a copy, so rows_ keeps key order for every case. std::stable_sort leaves rows that
    // compare equal in that order, which matches the primary-key tie-break in SQL.
    std::vector<int> memoryOrder(const std::vector<data::SortDescriptor>& sort) {
        std::vector<Row> rows = rows_;
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            // Only a negative result puts a before b, which keeps the comparator a strict ordering
            // for std::stable_sort.
            return data::compare(RowResolver(a), RowResolver(b), sort) < 0;
        });
        std::vector<int> ids;
        for (const Row& r : rows)
            ids.push_back(r.pk);
        return ids;
    }

    sqlite3* db_ = nullptr;
    std::vector<Row> rows_;
};

// One sort run under one locale, with the primary keys in the order that both paths must give.
struct SortCase {
    const char* locale;
    std::vector<data::SortDescriptor> sort;
    std::vector<int> expected;
};

TEST_F(SortDescriptorTest, SqlAndMemoryGiveTheSameOrder) {
    open({
        {1, "Cyril", 20260301, 2.5, 1},
        {2, "Čapek", Value(), 1, 2},
        {3, "David", 20260301, Value(), 0},
        {4, "chalupa", 20260201, 10, 1},
        {5, "Hora", -1, 2, 0},
        {6, Value(), 20260201, -3, 2},
        {7, "apple", -1, 7, 0},
        {8, "file10", Value(), 8, 0},
        {9, "file2", 20260301, 9, 0},
    });
    // Example, first case: rows 2 and 8 have no section, so they come first in key order. Then
    // come 5 and 7 with -1, then 4 and 6, then 1, 3 and 9 with the largest value. Descending
    // reverses the groups but not the key order inside them, and nil goes last.
    const std::vector<SortCase> cases = {
        // nil first ascending, last descending; numbers by value; primary key breaks ties
        {"en_US", {{"section"}}, {2, 8, 5, 7, 4, 6, 1, 3, 9}},
        {"en_US", {{"section", false}}, {1, 3, 9, 4, 6, 5, 7, 2, 8}},
        {"en_US", {{"score", false}}, {4, 9, 8, 7, 1, 5, 2, 6, 3}},
        {"en_US", {{"section"}, {"score", false}}, {8, 2, 7, 5, 4, 6, 9, 1, 3}},
        // text by code point (upper case first, accents after z)
        {"en_US", {{"name"}}, {6, 1, 3, 5, 7, 4, 8, 9, 2}},
        {"en_US", {{"name", true, Comparison::CaseInsensitive}}, {6, 7, 4, 1, 2, 3, 8, 9, 5}},
        // the locale's collator: Č next to C in English, its own letter after C in Czech, and "ch" after "h"
        {"en_US", {{"name", true, Comparison::LocalizedCaseInsensitive}}, {6, 7, 2, 4, 1, 3, 8, 9, 5}},
        {"cs_CZ", {{"name", true, Comparison::LocalizedCaseInsensitive}}, {6, 7, 1, 2, 3, 8, 9, 5, 4}},
        {"en_US", {{"name", true, Comparison::LocalizedStandard}}, {6, 7, 2, 4, 1, 3, 9, 8, 5}},
        // through a to-one relation, nil link first
        {"en_US",
         {{"owner.name", true, Comparison::LocalizedCaseInsensitive}, {"name", false}},
         {9, 8, 7, 5, 3, 2, 6, 4, 1}},
        {"en_US", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    // Each case runs under its own environment, which is restored when scoped leaves the loop
    // body, so both orders see that case's locale.
    for (const SortCase& c : cases) {
        fnd::Environment env = testsupport::fixedEnvironment();
        env.locale = c.locale;
        fnd::ScopedEnvironment scoped(env);
        // The trace label shows each descriptor as its key path, + or -, and the comparison's
        // number.
        std::string label = std::string(c.locale) + ":";
        for (const auto& d : c.sort)
            label +=
                " " + d.keyPath + (d.ascending ? "+" : "-") + std::to_string(static_cast<int>(d.comparison));
        SCOPED_TRACE(label);
        EXPECT_EQ(memoryOrder(c.sort), c.expected);
        EXPECT_EQ(sqlOrder(c.sort), c.expected);
    }
}

TEST_F(SortDescriptorTest, MixedTypesSortInStorageOrder) {
    // nil < numbers (booleans, dates included) < text < data, as SQLite orders them.
    const fnd::Array ordered = {Value(),    Value(false),        Value(1),
                                        Value(1.5), Value(fnd::Date(2)), Value("10"),
                                        Value("a"), Value(fnd::Data{0})};
    // Each pair of neighbours is compared both ways, which checks antisymmetry as well as the
    // order.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(data::compareValues(ordered[i], ordered[i + 1]), 0) << i;
        EXPECT_GT(data::compareValues(ordered[i + 1], ordered[i]), 0) << i;
    }
    // An integer and a real of equal value, and true and 1, compare equal as numbers.
    EXPECT_EQ(data::compareValues(Value(1), Value(1.0)), 0);
    EXPECT_EQ(data::compareValues(Value(true), Value(1)), 0);
}

TEST_F(SortDescriptorTest, UnknownOrMalformedKeysAreRefused) {
    open({});
    // Keys that name nothing the mapper knows, and keys that are not plain dotted names, must both
    // fail with PredicateUnknownKeyError.
    for (const char* key : {"nosuch", "owner.nosuch", "", "name;DROP TABLE ZROW", "a..b", "name DESC"}) {
        RowMapper mapper;
        auto compiled = data::compileOrderBy({{key}}, mapper);
        // The ASSERT stops at the first key that compiles, before compiled.error() would be read
        // from a success.
        ASSERT_FALSE(compiled) << key;
        EXPECT_EQ(compiled.error().code, data::PredicateUnknownKeyError) << key;
    }
}

// A path splits only if it is dot-separated names of ASCII letters, digits and underscores, none
// starting with a digit. Anything else, the empty string included, gives an empty vector.
TEST(SortDescriptorKeyPathTest, SplitsOnlyWellFormedPaths) {
    EXPECT_EQ(data::splitKeyPath("event.contact.source"),
              (std::vector<std::string>{"event", "contact", "source"}));
    EXPECT_EQ(data::splitKeyPath("_a1"), (std::vector<std::string>{"_a1"}));
    for (const char* bad : {"", ".", "a.", ".a", "a..b", "1a", "a b", "a-b", "a;b", "é"})
        EXPECT_TRUE(data::splitKeyPath(bad).empty()) << bad;
}

} // namespace
