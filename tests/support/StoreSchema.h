#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <string>
#include <utility>

namespace testsupport {

// The indexes of a store file by name, with their CREATE statements
// (SQLite's own left out).
inline std::map<std::string, std::string> indexesOf(const std::filesystem::path& file) {
    std::map<std::string, std::string> indexes;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL",
                           -1, &st, nullptr),
        SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
        indexes.emplace(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return indexes;
}

// While it lives, the store file refuses `change` ("INSERT", "UPDATE" or
// "DELETE") of rows of `table` ("ZEVENT"), as a full disk or a damaged page
// refuses a save: a trigger that aborts it, put in through a connection of
// its own and taken out again at the end.
class StoreRefusal {
public:
    StoreRefusal(std::filesystem::path file, std::string table, std::string change = "INSERT")
        : file_(std::move(file)), name_("refuse_" + change + "_" + table) {
        run("CREATE TRIGGER " + name_ + " BEFORE " + change + " ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }
    ~StoreRefusal() { run("DROP TRIGGER IF EXISTS " + name_); }
    StoreRefusal(const StoreRefusal&) = delete;
    StoreRefusal& operator=(const StoreRefusal&) = delete;

private:
    void run(const std::string& sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    std::filesystem::path file_;
    std::string name_;
};

} // namespace testsupport
