// The database update's passes over 10,000 list rows (sort dates, sections,
// alert states, and the save; the save also alone), beside writing the same
// columns of the same rows with raw SQLite prepared statements in one
// transaction; reading every row into objects beside stepping the same rows
// raw; and building the notification schedule from 10,000 rows.

#include "bench/model/BenchSupport.h"
#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Holiday.h"
#include "model/MorvainesDate.h"
#include "model/NotificationSchedule.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Model.h"
#include "platform/data/ObjectTable.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <malloc.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace morvaines;
using namespace morvaines::bench;

namespace {

constexpr int kContacts = 4000;     // a birthday and an anniversary each
constexpr int kOwnEvents = 1500;    // repeating every year
constexpr int kHolidayEvents = 500; // one definition each

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A user store and a holiday store with 10,000 events, today 2026-03-15.
struct AlertStore {
    ScratchFolder folder{"alerts_bench"};
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    AlertSettings settings;
    std::string rowTable, sortDateColumn, sectionColumn, alertStateColumn;

    AlertStore() {
        setBenchEnvironment();
        MorvainesDate::updateNowTrimmed();
        auto& defaults = fnd::UserDefaults::standard();
        for (int kind = 0; kind < 4; ++kind) {
            defaults.set("Alert1_" + std::to_string(kind) + "_EventEnabled", kind == 0);
            defaults.set("Alert2_" + std::to_string(kind) + "_EventEnabled", true);
            defaults.set("Alert3_" + std::to_string(kind) + "_EventEnabled", true);
        }

        coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        coordinator->addPersistentStore(kUserDataConfiguration, folder.path() / "user.storedata").value();
        coordinator->addPersistentStore(kHolidaysConfiguration, folder.path() / "holidays.storedata").value();

        auto context = newBenchContext(coordinator);
        int day = 0;
        auto nextDate = [&](int year) { // spread over the year
            day = (day + 37) % 365;
            MorvainesDate d = dateFromCivilDayNumber(civilDayNumber(year, 1, 1) + day);
            return d.integerValue();
        };
        addContactsWithTwoDates(*context, kContacts, nextDate);
        for (int i = 0; i < kOwnEvents; ++i) {
            const int date = nextDate(2020);
            auto event = addOwnEvent(*context, i, date);
            event->setRepeat(1);
            event->setRepeatMonth(date / 100 % 100);
            event->setRepeatDay(0);
            event->setRepeatOrdinal(date % 100);
        }
        for (int i = 0; i < kHolidayEvents; ++i) {
            const std::string key = "holiday" + std::to_string(i);
            auto holiday = context->insertNewObject<Holiday>(kHolidayEntity).value();
            holiday->setKey(key);
            holiday->setName(key);
            holiday->setDateType(HolidayDateTypeFixed);
            holiday->setDateRegular(nextDate(2026) % 10000);
            Event::createHolidayEvent(key, *context).value();
        }
        if (!context->save())
            throw std::runtime_error("cannot save the bench store");

        const data::EntityDescription* rows = dataModel()->entity(kEventViewEntity);
        rowTable = rows->tableName();
        sortDateColumn = data::EntityDescription::columnName("sortDate");
        sectionColumn = data::EntityDescription::columnName("section");
        alertStateColumn = data::EntityDescription::columnName("alertState");
    }

    // Every row new again: no sort date, section or state.
    void resetRows() { clearRowStates(*newBenchContext(coordinator)); }

    // The database update's passes over rows already read.
    static void runPasses(AlertStates& states) {
        states.clearTransitioningStateForAllEvents();
        states.updatePassedCompletedAlertsAndSortDates();
        states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
        states.updateAlertStates();
        states.updateSortGroupForAlertStates();
    }

    // The database update's passes on a fresh context (every row, event and
    // contact read once, as the update pipeline does), and the save.
    void update() {
        auto context = newBenchContext(coordinator);
        context->performAndWait([&] {
            AlertStates states(*context, settings);
            states.loadAllRows();
            runPasses(states);
            saveContextIfChanged(*context, "updateDatabase:").value();
        });
    }
};

void BM_FullUpdate10k(benchmark::State& state) {
    AlertStore& s = sharedFixture<AlertStore>();
    for (auto _ : state) {
        state.PauseTiming();
        s.resetRows();
        // What the last contexts let go of is gone before the next update.
        data::ObjectTable::waitForObjectsDestroyedAside();
        state.ResumeTiming();
        s.update();
    }
    state.SetItemsProcessed(state.iterations() * (2 * kContacts + kOwnEvents + kHolidayEvents));
}
BENCHMARK(BM_FullUpdate10k)->Unit(benchmark::kMillisecond);

// One step of the update timed alone, on rows read beforehand (each row new
// again): the passes, or the save of what they changed.
enum class UpdateStep { Passes, Save };

void timeUpdateStep(benchmark::State& state, UpdateStep step) {
    AlertStore& s = sharedFixture<AlertStore>();
    for (auto _ : state) {
        state.PauseTiming();
        s.resetRows();
        auto context = newBenchContext(s.coordinator);
        context->performAndWait([&] {
            AlertStates states(*context, s.settings);
            states.loadAllRows();
            if (step == UpdateStep::Passes)
                state.ResumeTiming();
            AlertStore::runPasses(states);
            if (step == UpdateStep::Save) {
                state.ResumeTiming();
                saveContextIfChanged(*context, "updateDatabase:").value();
            }
            state.PauseTiming();
        });
        context.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (2 * kContacts + kOwnEvents + kHolidayEvents));
}

// The passes alone, without the reading and the save that BM_FullUpdate10k
// times with them.
void BM_UpdatePasses10k(benchmark::State& state) { timeUpdateStep(state, UpdateStep::Passes); }
BENCHMARK(BM_UpdatePasses10k)->Unit(benchmark::kMillisecond);

// The save alone of the 10,000 rows the passes changed (three columns each),
// against BM_RawSqliteWriteSameColumns10k's writes of the same values.
void BM_UpdateSave10k(benchmark::State& state) { timeUpdateStep(state, UpdateStep::Save); }
BENCHMARK(BM_UpdateSave10k)->Unit(benchmark::kMillisecond);

// What the update's first step costs: every list row, event and contact
// fetched into a fresh context (the contacts with their events), and the
// context dropped. Counters: objects materialised, and heap bytes held per
// object while the context lives.
void BM_LoadAllRows10k(benchmark::State& state) {
    AlertStore& s = sharedFixture<AlertStore>();
    s.resetRows();
    s.update();
    std::size_t objects = 0;
    double bytes = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto context = newBenchContext(s.coordinator);
        context->performAndWait([&] {
            AlertStates states(*context, s.settings);
            states.loadAllRows();
        });
        bytes = static_cast<double>(mallinfo2().uordblks - before);
        state.PauseTiming();
        objects = context->registeredObjects().size();
        state.ResumeTiming();
        context.reset();
        state.PauseTiming();
        // The objects the context let go of are gone before the next
        // iteration measures the heap.
        data::ObjectTable::waitForObjectsDestroyedAside();
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["bytes_per_object"] = objects ? bytes / static_cast<double>(objects) : 0;
    state.SetItemsProcessed(state.iterations() * static_cast<long>(objects));
}
BENCHMARK(BM_LoadAllRows10k)->Unit(benchmark::kMillisecond);

// The floor of BM_LoadAllRows10k: the same rows stepped with raw SQLite
// prepared statements on a connection of their own (every column of the
// events, list rows, contacts and holidays read as its attribute's kind,
// and the contacts' events by their contact key), nothing kept.
void BM_RawSqliteReadAllRows10k(benchmark::State& state) {
    AlertStore& s = sharedFixture<AlertStore>();
    s.resetRows();
    s.update();
    struct Table {
        sqlite3* db;
        const data::EntityDescription* entity;
    };
    std::vector<sqlite3*> connections;
    for (const char* file : {"user.storedata", "holidays.storedata"}) {
        sqlite3* db = nullptr;
        // As the store opens its connection: no mutex (one thread at a
        // time), its page cache.
        check(sqlite3_open_v2((s.folder.path() / file).c_str(), &db,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr),
              db, "open");
        check(sqlite3_exec(db, "PRAGMA cache_size=-8192", nullptr, nullptr, nullptr), db, "cache size");
        connections.push_back(db);
    }
    const auto& model = *dataModel();
    const std::vector<Table> tables = {{connections[0], model.entity(kEventEntity)},
                                       {connections[0], model.entity(kEventViewEntity)},
                                       {connections[0], model.entity(kContactEntity)},
                                       {connections[1], model.entity(kHolidayEntity)}};
    std::vector<sqlite3_stmt*> selects;
    for (const Table& t : tables) {
        std::string sql = "SELECT t0.Z_PK, t0.Z_OPT";
        for (const auto& a : t.entity->attributes())
            sql += ", t0." + data::EntityDescription::columnName(a.name);
        for (const data::RelationshipDescription* r : t.entity->toOneRelationships())
            sql += ", t0." + data::EntityDescription::columnName(r->name);
        sql += " FROM " + t.entity->tableName() + " t0 ORDER BY t0.Z_PK";
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(t.db, sql.c_str(), -1, &st, nullptr), t.db, "prepare select");
        selects.push_back(st);
    }
    const data::RelationshipDescription* events = model.entity(kContactEntity)->relationship("events");
    const std::string owner = data::EntityDescription::columnName(events->inverse->name);
    sqlite3_stmt* lists = nullptr;
    check(sqlite3_prepare_v2(connections[0],
                             ("SELECT " + owner + ", Z_PK FROM " + events->destination->tableName() +
                              " WHERE " + owner + " >= ? AND " + owner + " <= ? ORDER BY " + owner + ", Z_PK")
                                 .c_str(),
                             -1, &lists, nullptr),
          connections[0], "prepare lists");

    std::int64_t sum = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            sqlite3_stmt* st = selects[t];
            const auto& attributes = tables[t].entity->attributes();
            const int columns = sqlite3_column_count(st);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++rows;
                sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
                for (int c = 2; c < columns; ++c) {
                    const std::size_t a = static_cast<std::size_t>(c - 2);
                    const data::AttributeType type =
                        a < attributes.size() ? attributes[a].type : data::AttributeType::Integer64;
                    if (sqlite3_column_type(st, c) == SQLITE_NULL)
                        continue;
                    switch (type) {
                    case data::AttributeType::String:
                        sum += sqlite3_column_text(st, c)[0] + sqlite3_column_bytes(st, c);
                        break;
                    case data::AttributeType::Double:
                    case data::AttributeType::Date:
                        sum += static_cast<std::int64_t>(sqlite3_column_double(st, c));
                        break;
                    case data::AttributeType::Binary:
                    case data::AttributeType::Transformable:
                        sum += sqlite3_column_bytes(st, c);
                        break;
                    default:
                        sum += sqlite3_column_int64(st, c);
                    }
                }
            }
            sqlite3_reset(st);
        }
        sqlite3_bind_int64(lists, 1, 1);
        sqlite3_bind_int64(lists, 2, INT64_MAX);
        while (sqlite3_step(lists) == SQLITE_ROW)
            sum += sqlite3_column_int64(lists, 0) + sqlite3_column_int64(lists, 1);
        sqlite3_reset(lists);
    }
    benchmark::DoNotOptimize(sum);
    for (sqlite3_stmt* st : selects)
        sqlite3_finalize(st);
    sqlite3_finalize(lists);
    for (sqlite3* db : connections)
        sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(rows));
}
BENCHMARK(BM_RawSqliteReadAllRows10k)->Unit(benchmark::kMillisecond);

// The floor: the values the update writes, written straight into a copy of
// the store with one prepared statement in one transaction.
void BM_RawSqliteWriteSameColumns10k(benchmark::State& state) {
    AlertStore& s = sharedFixture<AlertStore>();
    s.resetRows();
    s.update();
    const std::filesystem::path copy = s.folder.path() / "raw.sqlite";
    std::filesystem::remove(copy);

    sqlite3* db = nullptr;
    check(sqlite3_open((s.folder.path() / "user.storedata").c_str(), &db), db, "open");
    check(sqlite3_exec(db, ("VACUUM INTO '" + copy.string() + "'").c_str(), nullptr, nullptr, nullptr), db,
          "copy");
    sqlite3_close(db);
    check(sqlite3_open(copy.c_str(), &db), db, "open copy");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr),
          db, "pragmas");

    std::vector<std::tuple<sqlite3_int64, sqlite3_int64, sqlite3_int64, sqlite3_int64>> values;
    sqlite3_stmt* read = nullptr;
    check(sqlite3_prepare_v2(db,
                             ("SELECT Z_PK, " + s.sortDateColumn + ", " + s.sectionColumn + ", " +
                              s.alertStateColumn + " FROM " + s.rowTable)
                                 .c_str(),
                             -1, &read, nullptr),
          db, "prepare read");
    while (sqlite3_step(read) == SQLITE_ROW)
        values.emplace_back(sqlite3_column_int64(read, 0), sqlite3_column_int64(read, 1),
                            sqlite3_column_int64(read, 2), sqlite3_column_int64(read, 3));
    sqlite3_finalize(read);

    const std::string clear = "UPDATE " + s.rowTable + " SET " + s.sortDateColumn + " = NULL, " +
                              s.sectionColumn + " = NULL, " + s.alertStateColumn + " = 0";
    sqlite3_stmt* write = nullptr;
    check(sqlite3_prepare_v2(db,
                             ("UPDATE " + s.rowTable + " SET " + s.sortDateColumn + " = ?, " +
                              s.sectionColumn + " = ?, " + s.alertStateColumn + " = ? WHERE Z_PK = ?")
                                 .c_str(),
                             -1, &write, nullptr),
          db, "prepare write");
    for (auto _ : state) {
        state.PauseTiming();
        check(sqlite3_exec(db, clear.c_str(), nullptr, nullptr, nullptr), db, "clear");
        state.ResumeTiming();
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (const auto& [pk, sortDate, section, alertState] : values) {
            sqlite3_bind_int64(write, 1, sortDate);
            sqlite3_bind_int64(write, 2, section);
            sqlite3_bind_int64(write, 3, alertState);
            sqlite3_bind_int64(write, 4, pk);
            check(sqlite3_step(write), db, "write");
            sqlite3_reset(write);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    sqlite3_finalize(write);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
}
BENCHMARK(BM_RawSqliteWriteSameColumns10k)->Unit(benchmark::kMillisecond);

void BM_NotificationSchedule10k(benchmark::State& state) {
    AlertStore& s = sharedFixture<AlertStore>();
    s.resetRows();
    s.update();
    std::size_t count = 0;
    for (auto _ : state) {
        // A fresh context each time, as after a launch.
        auto context = newBenchContext(s.coordinator);
        context->performAndWait([&] { count = buildNotificationSchedule(*context, s.settings).size(); });
    }
    if (count != kMaxScheduledNotifications + 1)
        state.SkipWithError("the schedule did not reach its cap");
}
BENCHMARK(BM_NotificationSchedule10k)->Unit(benchmark::kMillisecond);

} // namespace
