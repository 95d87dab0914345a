#include "kinlink/src/KLCacheIndex.h"

#include "kinlink/src/KLLogger.h"
#include "kinlink/src/KLSettings.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RandomUUID.h"

#include <algorithm>
#include <sqlite3.h>
#include <vector>

namespace kinlink {

namespace {

constexpr std::size_t kDefaultEntryCacheCountLimit = 500;
constexpr std::uint64_t kDefaultDiskCapacity = 10 * 1024 * 1024;

struct Row {
    std::string uuid, key, owner;
    double accessTime = 0;
    std::uint64_t fileSize = 0;
};

} // namespace

KLCacheEntityInfo::KLCacheEntityInfo(std::string uuidValue, std::string keyValue, std::string ownerValue,
                                     double access, std::uint64_t size)
    : uuid(std::move(uuidValue)), key(std::move(keyValue)), owner(std::move(ownerValue)), accessTime(access),
      fileSize(size) {}

void KLCacheEntityInfo::registerAccess() {
    accessTime = fnd::now().timeIntervalSinceReferenceDate();
    dirty = true;
}

// Everything that touches SQLite; used on the database queue only.
struct KLCacheIndex::Database {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* selectByKey = nullptr;
    sqlite3_stmt* selectByOwner = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* trim = nullptr;
    sqlite3_stmt* sum = nullptr;
    std::atomic<std::uint64_t> usage{0};
    std::atomic<std::uint64_t> capacity{kDefaultDiskCapacity};
    std::weak_ptr<KLCacheIndexFileDelegate> delegate;
    std::shared_ptr<fnd::DispatchQueue> queue;
    bool opened = false; // set once, before any other use
    std::weak_ptr<KLMemoryCache<std::shared_ptr<KLCacheEntityInfo>>> cachedEntries;

    // Logs a failed call ("Expecting result %d, actual %d" and SQLite's
    // message); false for the caller to give up the step.
    bool check(int actual, int expected) const {
        if (actual == expected)
            return true;
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLCacheIndex: Expecting result " + std::to_string(expected) +
                                         ", actual " + std::to_string(actual));
        if (db)
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                         std::string("KLCacheIndex: SQLite error: ") + sqlite3_errmsg(db));
        return false;
    }
    void assertOnQueue() const {
        if (!queue->isCurrent())
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                         "KLCacheIndex: database work outside the Data Cache queue");
    }
    bool prepare(const char* sql, sqlite3_stmt** statement) {
        return check(sqlite3_prepare_v2(db, sql, -1, statement, nullptr), SQLITE_OK);
    }
    void bindText(sqlite3_stmt* s, int index, const std::string& text) {
        check(sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
              SQLITE_OK);
    }
    static Row readRow(sqlite3_stmt* s) {
        auto text = [s](int column) {
            const unsigned char* t = sqlite3_column_text(s, column);
            return t ? std::string(reinterpret_cast<const char*>(t),
                                   static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                     : std::string();
        };
        return Row{text(0), text(1), text(4), sqlite3_column_double(s, 2),
                   static_cast<std::uint64_t>(sqlite3_column_int64(s, 3))};
    }
    // Rows of a select statement already bound.
    std::vector<Row> rows(sqlite3_stmt* s) {
        std::vector<Row> out;
        int step;
        while ((step = sqlite3_step(s)) == SQLITE_ROW)
            out.push_back(readRow(s));
        check(step, SQLITE_DONE);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return out;
    }
    std::optional<Row> rowForKey(const std::string& key) {
        assertOnQueue();
        bindText(selectByKey, 1, key);
        std::vector<Row> found = rows(selectByKey);
        if (found.empty())
            return std::nullopt;
        return found.front();
    }
    bool exec(const char* sql) { return check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    void deleteFile(const std::string& name) {
        if (auto d = delegate.lock())
            d->cacheIndexDeleteFile(name);
    }

    // Writes the entry's row (an earlier file of the key goes); the entry is
    // then clean. Answers the size of the row it replaced (0 for a new one).
    std::uint64_t writeEntry(KLCacheEntityInfo& entry) {
        assertOnQueue();
        std::uint64_t replaced = 0;
        if (std::optional<Row> existing = rowForKey(entry.key)) {
            replaced = existing->fileSize;
            sqlite3_stmt* s = update;
            bindText(s, 1, entry.uuid);
            sqlite3_bind_double(s, 2, entry.accessTime);
            sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(entry.fileSize.load()));
            bindText(s, 4, entry.owner);
            bindText(s, 5, entry.key);
            check(sqlite3_step(s), SQLITE_DONE);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            if (existing->uuid != entry.uuid)
                deleteFile(existing->uuid);
        } else {
            sqlite3_stmt* s = insert;
            bindText(s, 1, entry.uuid);
            bindText(s, 2, entry.key);
            sqlite3_bind_double(s, 3, entry.accessTime);
            sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(entry.fileSize.load()));
            bindText(s, 5, entry.owner);
            check(sqlite3_step(s), SQLITE_DONE);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        entry.dirty.store(false);
        return replaced;
    }
    void deleteRow(const std::string& key) {
        assertOnQueue();
        bindText(remove, 1, key);
        check(sqlite3_step(remove), SQLITE_DONE);
        sqlite3_reset(remove);
        sqlite3_clear_bindings(remove);
    }
    void fetchCurrentDiskUsage() {
        assertOnQueue();
        if (check(sqlite3_step(sum), SQLITE_ROW))
            usage = static_cast<std::uint64_t>(sqlite3_column_int64(sum, 0));
        sqlite3_reset(sum);
    }
    // The oldest entries go until the usage is at most 80 % of the capacity.
    void trimIfNeeded() {
        assertOnQueue();
        const std::uint64_t limit = capacity.load();
        if (usage.load() <= limit)
            return;
        if (!exec("DROP TABLE IF EXISTS trimmed"))
            return;
        const auto toFree = static_cast<sqlite3_int64>(static_cast<double>(usage.load()) - 0.8 * limit);
        sqlite3_bind_int64(trim, 1, toFree);
        check(sqlite3_step(trim), SQLITE_DONE);
        sqlite3_reset(trim);
        sqlite3_clear_bindings(trim);
        sqlite3_stmt* selected = nullptr;
        if (!prepare("SELECT uuid, key, file_size FROM trimmed", &selected))
            return;
        auto entries = cachedEntries.lock();
        std::uint64_t freed = 0;
        int step;
        while ((step = sqlite3_step(selected)) == SQLITE_ROW) {
            std::string uuid(reinterpret_cast<const char*>(sqlite3_column_text(selected, 0)));
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(selected, 1)));
            if (entries)
                if (std::optional<std::shared_ptr<KLCacheEntityInfo>> cached = entries->take(key))
                    (*cached)->dirty = false;
            deleteFile(uuid);
            freed += static_cast<std::uint64_t>(sqlite3_column_int64(selected, 2));
        }
        check(step, SQLITE_DONE);
        sqlite3_finalize(selected);
        exec("DELETE FROM cache_index WHERE key IN (SELECT key from trimmed)");
        usage = usage.load() > freed ? usage.load() - freed : 0;
        exec("DROP TABLE IF EXISTS trimmed");
    }

    ~Database() {
        for (sqlite3_stmt* s : {insert, update, selectByKey, selectByOwner, remove, trim, sum})
            sqlite3_finalize(s);
        if (db)
            sqlite3_close(db);
    }
};

KLCacheIndex::KLCacheIndex(const std::filesystem::path& cacheFolder,
                           std::weak_ptr<KLCacheIndexFileDelegate> delegate)
    : queue_(fnd::DispatchQueue::createSerial("Data Cache queue")), database_(std::make_shared<Database>()),
      cachedEntries_(std::make_shared<KLMemoryCache<std::shared_ptr<KLCacheEntityInfo>>>()) {
    database_->delegate = std::move(delegate);
    database_->queue = queue_;
    database_->cachedEntries = cachedEntries_;
    cachedEntries_->setCountLimit(kDefaultEntryCacheCountLimit);
    const std::string path = (cacheFolder / "cache.db").string();
    std::shared_ptr<Database> db = database_;
    queue_->sync([&] {
        db->opened =
            sqlite3_open_v2(path.c_str(), &db->db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) == SQLITE_OK &&
            db->exec("CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, "
                     "access_time REAL, file_size INTEGER, owner TEXT)") &&
            db->prepare("INSERT INTO cache_index VALUES (?, ?, ?, ?, ?)", &db->insert) &&
            db->prepare("UPDATE cache_index SET uuid=?, access_time=?, file_size=?, owner=? WHERE key=?",
                        &db->update) &&
            db->prepare("SELECT uuid, key, access_time, file_size, owner FROM cache_index WHERE key = ?",
                        &db->selectByKey) &&
            db->prepare("SELECT uuid, key, access_time, file_size, owner FROM cache_index WHERE owner = ?",
                        &db->selectByOwner) &&
            db->prepare("DELETE FROM cache_index WHERE key=?", &db->remove) &&
            db->prepare("SELECT SUM(file_size) FROM cache_index", &db->sum) &&
            db->prepare(
                "CREATE TABLE trimmed AS SELECT uuid, key, access_time, file_size, running_total FROM ( "
                "SELECT "
                "a1.uuid, a1.key, a1.access_time, a1.file_size, SUM(a2.file_size) running_total FROM "
                "cache_index a1, cache_index a2 WHERE a1.access_time > a2.access_time OR (a1.access_time = "
                "a2.access_time AND a1.uuid = a2.uuid) GROUP BY a1.uuid ORDER BY a1.access_time) rt WHERE "
                "rt.running_total <= ?",
                &db->trim);
    });
    if (!database_->opened) {
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors, "SQL Lite open/exec error.");
        return;
    }
    queue_->async([db] { db->fetchCurrentDiskUsage(); });
    // A dirty row leaving memory takes its access time to the database.
    std::weak_ptr<Database> weakDb = database_;
    std::weak_ptr<fnd::DispatchQueue> weakQueue = queue_;
    cachedEntries_->setEvictionCallback(
        [weakDb, weakQueue](const std::string&, std::shared_ptr<KLCacheEntityInfo>& entry) {
            if (!entry->dirty)
                return;
            auto queue = weakQueue.lock();
            if (!queue)
                return;
            queue->async([weakDb, entry] {
                if (auto db = weakDb.lock())
                    db->writeEntry(*entry);
            });
        });
}

KLCacheIndex::~KLCacheIndex() {
    // The statements and the database close on the queue, after the work
    // already queued.
    queue_->async([db = std::move(database_)]() mutable { db.reset(); });
}

bool KLCacheIndex::isOpen() const {
    return database_->opened;
}

std::shared_ptr<KLCacheEntityInfo> KLCacheIndex::entryForKey(const std::string& key) {
    if (queue_->isCurrent())
        KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                     "KLCacheIndex: an entry looked up on the Data Cache queue");
    if (std::optional<std::shared_ptr<KLCacheEntityInfo>> cached = cachedEntries_->get(key))
        return *cached;
    if (!isOpen())
        return nullptr;
    std::optional<Row> row;
    std::shared_ptr<Database> db = database_;
    queue_->sync([&] { row = db->rowForKey(key); });
    if (!row)
        return nullptr;
    auto entry =
        std::make_shared<KLCacheEntityInfo>(row->uuid, row->key, row->owner, row->accessTime, row->fileSize);
    cachedEntries_->set(key, entry);
    return entry;
}

std::optional<std::string> KLCacheIndex::fileNameForKey(const std::string& key) {
    std::shared_ptr<KLCacheEntityInfo> entry = entryForKey(key);
    if (!entry)
        return std::nullopt;
    entry->registerAccess();
    return entry->uuid;
}

std::string KLCacheIndex::storeFileForKey(const std::string& key, const std::string& owner, fnd::Data data) {
    auto entry = std::make_shared<KLCacheEntityInfo>(fnd::randomUUIDString(), key, owner, 0, data.size());
    entry->registerAccess();
    if (isOpen()) {
        queue_->async([db = database_, entry] {
            // A replaced row's size leaves the usage as the new one enters.
            const std::uint64_t replaced = db->writeEntry(*entry);
            db->usage =
                db->usage.load() + entry->fileSize - std::min<std::uint64_t>(replaced, db->usage.load());
            db->trimIfNeeded();
        });
    }
    if (auto delegate = database_->delegate.lock())
        delegate->cacheIndexWriteFile(entry->uuid, std::move(data));
    cachedEntries_->set(key, entry);
    return entry->uuid;
}

void KLCacheIndex::removeEntry(const std::shared_ptr<KLCacheEntityInfo>& entry) {
    entry->dirty = false;
    const std::uint64_t size = entry->fileSize;
    cachedEntries_->remove(entry->key);
    if (!isOpen()) {
        database_->deleteFile(entry->uuid);
        return;
    }
    queue_->async([db = database_, entry, size] {
        db->deleteRow(entry->key);
        if (db->usage.load() < size) {
            KLLogger::singleShotLogEntry(KLLoggingBehavior::kDeveloperErrors,
                                         "Our disk usage is out of whack");
            db->fetchCurrentDiskUsage();
        } else {
            db->usage -= size;
        }
        db->deleteFile(entry->uuid);
    });
}

void KLCacheIndex::removeEntryForKey(const std::string& key) {
    // A key with no entry has no file: nothing is deleted.
    if (std::shared_ptr<KLCacheEntityInfo> entry = entryForKey(key))
        removeEntry(entry);
}

void KLCacheIndex::removeEntriesOfOwner(const std::string& owner) {
    if (!isOpen())
        return;
    std::vector<Row> rows;
    std::shared_ptr<Database> db = database_;
    queue_->sync([&] {
        db->bindText(db->selectByOwner, 1, owner);
        rows = db->rows(db->selectByOwner);
    });
    for (const Row& row : rows) {
        std::shared_ptr<KLCacheEntityInfo> entry;
        if (std::optional<std::shared_ptr<KLCacheEntityInfo>> cached = cachedEntries_->get(row.key))
            entry = *cached;
        else
            entry = std::make_shared<KLCacheEntityInfo>(row.uuid, row.key, row.owner, row.accessTime,
                                                        row.fileSize);
        removeEntry(entry);
    }
}

std::uint64_t KLCacheIndex::currentDiskUsage() const {
    return database_->usage;
}

std::uint64_t KLCacheIndex::diskCapacity() const {
    return database_->capacity;
}

void KLCacheIndex::setDiskCapacity(std::uint64_t bytes) {
    database_->capacity = bytes;
}

std::size_t KLCacheIndex::entryCacheCountLimit() const {
    return cachedEntries_->countLimit();
}

void KLCacheIndex::setEntryCacheCountLimit(std::size_t limit) {
    cachedEntries_->setCountLimit(limit);
}

void KLCacheIndex::waitUntilIdle() {
    queue_->sync([] {});
}

} // namespace kinlink
