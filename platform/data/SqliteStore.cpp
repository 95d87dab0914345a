#include "platform/data/SqliteStore.h"

#include "platform/data/RecentStrings.h"
#include "platform/data/SqlBind.h"
#include "platform/data/SqlFunctions.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RandomUUID.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace data {

void StoreMutex::lock() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (depth_ != 0 && owner_ != self) {
        const bool mainThread = fnd::RunLoop::isMainThread();
        ++waiting_;
        while (depth_ != 0) {
            if (!mainThread) {
                released_.wait(lock);
            } else if (released_.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout &&
                       depth_ != 0) {
                // Looked for with nothing held: the look may ask the display.
                lock.unlock();
                fnd::EndRequest::lookForRequest();
                lock.lock();
            }
        }
        --waiting_;
    }
    owner_ = self;
    ++depth_;
}

bool StoreMutex::try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    if (depth_ != 0 && owner_ != self)
        return false;
    owner_ = self;
    ++depth_;
    return true;
}

void StoreMutex::unlock() {
    std::lock_guard lock(mutex_);
    if (--depth_ == 0) {
        owner_ = {};
        if (waiting_ != 0)
            released_.notify_one();
    }
}

namespace {

// A paged fetch ends its statement with " LIMIT ? OFFSET ?", whose values are
// bound after the predicate's.
bool isPaged(const StoreFetch& f) {
    return f.limit > 0 || f.offset > 0;
}

void bindPaging(sqlite3_stmt* st, std::size_t predicateValues, const StoreFetch& f) {
    if (!isPaged(f))
        return;
    sqlite3_bind_int64(st, static_cast<int>(predicateValues) + 1, f.limit > 0 ? f.limit : -1);
    sqlite3_bind_int64(st, static_cast<int>(predicateValues) + 2, f.offset);
}

constexpr const char* kMetaModelHash = "modelHash";
constexpr const char* kMetaConfiguration = "configuration";
constexpr const char* kMetaIdentifier = "storeIdentifier";
constexpr const char* kMetaFormat = "format";
constexpr const char* kFormatVersion = "1";
constexpr std::size_t kStatementCacheLimit = 256;
// A save inserting at least this many rows into a table holding at most a
// kBulkInsertRatio'th of that builds the table's indexes after the rows.
constexpr std::size_t kBulkInsertRows = 10000;
constexpr std::size_t kBulkInsertRatio = 4;
// A save updating at least this many rows of a table, and at least a
// kBulkUpdateRatio'th of its rows, in a column an index holds builds that
// index after the rows (moving an entry costs SQLite a search to take it
// out and one to put it back; from about a third of the rows on, building
// the index anew in one sorted pass costs less).
constexpr std::size_t kBulkUpdateRows = 5000;
constexpr std::size_t kBulkUpdateRatio = 2;
// How many new rows one insert statement writes when there are many.
constexpr std::size_t kInsertBatchRows = 32;
// How many steps of SQLite's machine a statement runs between two looks at
// whether it stops (see isInterrupted).
constexpr int kInterruptionCheckSteps = 1000;
// How long a connection waits for another one that holds the file.
constexpr int kBusyTimeoutMs = 5000;
// A commit that leaves at least this many pages in the write-ahead log
// starts a checkpoint (SQLite's own threshold).
constexpr int kCheckpointPages = 1000;
// How often, and how far apart, a checkpoint tries to cut the log back
// while the store's connection is reading.
constexpr int kLogCutAttempts = 100;
constexpr int kLogCutPauseMs = 10;

// Whether SQLite's result code says the file is damaged (or no database).
bool isDamage(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// What the file system says of the folder of `file` when SQLite could not
// open or use it without saying why (a read-only file system leaves SQLite
// no errno of its own): the folder not to be written, or its disk with no
// room left, or the file not to be read; 0 when none.
int folderDiskErrorCode(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (::access(folder.c_str(), W_OK) != 0)
        if (const int code = storeErrorForErrno(errno))
            return code;
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), R_OK | W_OK) != 0)
        if (const int code = storeErrorForErrno(errno, file))
            return code;
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0)
        return StoreDiskFull;
    return 0;
}

// The store error of a failure of SQLite: its result code, the errno of the
// system call that failed (0: none) and the store's file. A damaged file is
// StoreCorrupt; a full disk, a file or folder that may not be written or
// read and a failing disk are said as such, whichever way SQLite met them (a full disk
// is SQLITE_FULL when a write finds no room, an I/O error when the log's
// index beside the store cannot grow); anything else is `otherwise`.
int failureCode(int code, int systemErrno, const std::filesystem::path& file, int otherwise) {
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreCorrupt;
    case SQLITE_FULL:
        return StoreDiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return StoreAccessDenied;
    case SQLITE_INTERRUPT:
        return StoreInterrupted;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        if (const int said = storeErrorForErrno(systemErrno, file))
            return said;
        if (const int found = file.empty() ? 0 : folderDiskErrorCode(file))
            return found;
        return (code & 0xff) == SQLITE_IOERR ? StoreIOError : otherwise;
    default:
        return otherwise;
    }
}

// The reason of a failure of SQLite: its result code, the system's error
// when it gave one, and the file.
std::string sqliteReason(sqlite3* db, int code) {
    std::string reason = "SQLite result " + std::to_string(code) + " (" + sqlite3_errstr(code) + ")";
    if (const int error = db ? sqlite3_system_errno(db) : 0;
        error && ((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN))
        reason += ", " + std::string(std::strerror(error));
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (file && *file)
        reason += " in " + std::string(file);
    return reason;
}

// The file `db` is open on (empty: none, or an in-memory database).
std::filesystem::path databaseFile(sqlite3* db) {
    const char* named = db ? sqlite3_db_filename(db, "main") : nullptr;
    return named && *named ? std::filesystem::path(named) : std::filesystem::path();
}

// What SQLite said of its last failure on `db`: a damaged file is
// StoreCorrupt, a full, read-only or failing disk its own code (see
// failureCode()), anything else `otherwise`. `opening` names the file of a
// failed open (SQLite names none then).
fnd::Error sqlError(sqlite3* db, const std::string& what, int otherwise = StoreSqlError,
                    const std::filesystem::path& opening = {}) {
    if (!db)
        return storeError(StoreSqlError, what + ": out of memory", "SQLite could not allocate memory");
    const int code = sqlite3_extended_errcode(db);
    const std::filesystem::path named = databaseFile(db);
    const std::filesystem::path& file = named.empty() ? opening : named;
    return storeError(failureCode(code, sqlite3_system_errno(db), file, otherwise),
                      what + ": " + sqlite3_errmsg(db), sqliteReason(db, code), file);
}

// A failure of a call of our own on the store's files (making, linking,
// renaming one), from its errno: the disk's own code when it says one
// (`file`: the store file it was for).
fnd::Error fileError(int error, const std::filesystem::path& file, const std::string& description) {
    const int said = storeErrorForErrno(error, file);
    return storeError(said ? said : StoreOpenError, description + ": " + std::strerror(error), {}, file);
}

// SQLite's integrity check of the file `db` is open on: the whole one, or
// the quick one (every page and record, not the indexes against their
// tables). StoreCorrupt when it finds the file damaged (or no database);
// when the check itself cannot read the file (a failing disk), that error.
fnd::Status checkIntegrity(sqlite3* db, bool quick) {
    sqlite3_stmt* st = nullptr;
    auto failed = [db] {
        const int code = sqlite3_extended_errcode(db);
        return isDamage(code)
                   ? storeError(StoreCorrupt,
                                std::string("The store file is damaged (") + sqlite3_errmsg(db) + ")",
                                sqliteReason(db, code), databaseFile(db))
                   : sqlError(db, "integrity check");
    };
    if (sqlite3_prepare_v2(db, quick ? "PRAGMA quick_check(1)" : "PRAGMA integrity_check(1)", -1, &st,
                           nullptr) != SQLITE_OK)
        return failed();
    if (sqlite3_step(st) != SQLITE_ROW) {
        fnd::Error error = failed();
        sqlite3_finalize(st);
        return error;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::string result = text ? text : "";
    sqlite3_finalize(st);
    if (result == "ok")
        return {};
    // The check's report, on one line.
    for (char& c : result)
        if (c == '\n' || c == '\r')
            c = ' ';
    return storeError(StoreCorrupt, "The store file is damaged (" + result + ")", {}, databaseFile(db));
}

// A schema name as an SQL identifier.
std::string quotedName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

fnd::Error closedError() {
    return storeError(StoreOpenError, "The store is closed");
}

// A stored text or blob column (not NULL) as a String, Binary or
// Transformable attribute's value: out of line, as it allocates anyway.
[[gnu::noinline]] fnd::Value readTextOrBlob(sqlite3_stmt* st, int col, sqlite3_value* v, AttributeType type,
                                            RecentStrings& texts) {
    switch (type) {
    case AttributeType::String: {
        const unsigned char* text = sqlite3_value_text(v);
        if (!text)
            return {};
        const int n = sqlite3_value_bytes(v);
        // Names, initials and kinds repeat from row to row: they share blocks.
        return texts.make(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)));
    }
    case AttributeType::Binary:
    case AttributeType::Transformable: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
        const int n = sqlite3_value_bytes(v);
        return fnd::Value(fnd::Data(p, p + n));
    }
    default:
        return columnValue(st, col);
    }
}

// Reads a stored column back as the attribute's type. The column is looked
// up once: its storage class tells a NULL apart, and the value is read as
// the attribute's kind from there (SQLite converts a value stored as another
// kind, as the typed column readers would). Inline: it runs for every column
// of every row a fetch reads, and most are numbers.
// Texts are made through `texts`.
inline fnd::Value readTyped(sqlite3_stmt* st, int col, AttributeType type,
                            RecentStrings& texts = RecentStrings::ofThisThread()) {
    sqlite3_value* v = sqlite3_column_value(st, col);
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return fnd::Value(static_cast<std::int64_t>(sqlite3_value_int64(v)));
    case AttributeType::Boolean:
        return fnd::Value(sqlite3_value_int64(v) != 0);
    case AttributeType::Double:
        return fnd::Value(sqlite3_value_double(v));
    case AttributeType::Date:
        return fnd::Value(fnd::Date(sqlite3_value_double(v)));
    default:
        return readTextOrBlob(st, col, v, type, texts);
    }
}

// The texts of the rows one statement reads: those of its first rows from
// the thread's recent strings; a statement that reads more makes its new
// texts in an arena of its own, a chunk at a time instead of one heap block
// each, and shares repeated ones through a table of its own (the thread's
// would keep the arena's chunks for as long as its slots hold their texts).
// Each chunk goes back with the last text of it.
class StatementTexts {
public:
    // Where the next row's texts are made.
    RecentStrings& forNextRow() {
        if (own_)
            return own_->recent;
        if (++rows_ <= kThreadTableRows)
            return RecentStrings::ofThisThread();
        own_ = std::make_unique<Own>();
        return own_->recent;
    }

private:
    static constexpr std::size_t kThreadTableRows = 32;
    struct Own {
        fnd::ValueArena arena{fnd::ValueArena::Regions::PerChunk};
        RecentStrings recent{arena}; // let go of before the arena
    };
    std::unique_ptr<Own> own_;
    std::size_t rows_ = 0;
};

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

} // namespace

struct SqliteStore::Impl {
    std::shared_ptr<const ManagedObjectModel> model;
    std::string configuration;
    std::filesystem::path path;
    StoreOptions options;
    std::string identifier;
    sqlite3* db = nullptr;
    std::vector<bool> holds; // by entity model index
    // The rows the last fetch of every row of an entity found, by entity
    // model index, under `mutex` (see rowsOfLastWholeFetch()).
    mutable std::vector<std::size_t> wholeFetchRows;
    mutable StoreMutex mutex;
    mutable std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StmtDeleter>> statements;
    // Writes seen (see changeCount()), under `mutex`.
    mutable std::uint64_t changes = 0;
    mutable std::int64_t dataVersion = -1;
    mutable std::atomic<std::uint64_t> rowsRead{0};
    // What the statements running look at to stop, a fetch's
    // (StoreFetch::stop) or a transaction's (Transaction::stopWhen), under
    // `mutex`; null: none.
    mutable const std::function<bool()>* statementStop = nullptr;
    std::mutex pkMutex;
    std::vector<std::int64_t> nextPk; // by entity model index
    // The per-row statements of each entity, prepared once.
    struct EntityStatements {
        std::unique_ptr<sqlite3_stmt, StmtDeleter> insert, update, read, readRange, readKeyRange;
        // An insert of kInsertBatchRows rows.
        std::unique_ptr<sqlite3_stmt, StmtDeleter> insertBatch;
        // Updates of some columns, by the mask of the properties they write.
        struct MaskLess {
            using is_transparent = void;
            bool operator()(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) const {
                return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
            }
        };
        std::map<std::vector<std::uint64_t>, std::unique_ptr<sqlite3_stmt, StmtDeleter>, MaskLess> partialUpdates;
    };
    mutable std::vector<EntityStatements> entityStatements;
    // The open transaction's dropped indexes (their CREATE statements) and
    // the tables they belong to: made again at its commit.
    std::vector<std::string> deferredIndexes;
    std::set<std::string> deferredTables;
    // The thread whose commits are held (see holdCommits()), and whether
    // the held SQLite transaction is open, under `mutex`.
    std::optional<std::thread::id> holder;
    bool heldOpen = false;
    // The checkpoint copying the log's pages into the file, on a thread and
    // a connection of its own, so a commit of many pages does not wait for
    // it (see checkpointInBackground()). `checkpointing` while it runs.
    std::thread checkpointer;
    std::atomic<bool> checkpointing{false};
    std::atomic<bool> closing{false};
    // Opened whole (see SqliteStore::open): its close is a clean one.
    bool opened = false;
    // The file was found as the last clean close left it, before it was opened.
    bool unchangedSinceCleanClose = false;
    // The file's commit count as the close of its connection left it, when
    // it could be read then (see commitCount()), under `mutex`.
    std::optional<std::uint64_t> commitsAtClose;

    // A per-entity statement, prepared on first use and reset (bindings are
    // all rebound by the caller). `sql` makes its text: called once.
    template <class MakeSql>
    fnd::Result<sqlite3_stmt*> slot(std::unique_ptr<sqlite3_stmt, StmtDeleter>& stmt, const MakeSql& sql) const {
        if (!db)
            return closedError();
        if (stmt) {
            sqlite3_reset(stmt.get());
            return stmt.get();
        }
        sqlite3_stmt* st = nullptr;
        std::string text = sql();
        if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                               &st, nullptr) != SQLITE_OK)
            return sqlError(db, "prepare");
        stmt.reset(st);
        return st;
    }

    ~Impl() { closeDb(); }

    // The commits counted in the file (see commitCount()), read through
    // the open connection.
    fnd::Result<std::uint64_t> readCommitCount() const;

    void closeDb() {
        closing = true; // a log still to be cut stays as it is
        waitForCheckpoint();
        if (db && opened)
            if (auto commits = readCommitCount())
                commitsAtClose = *commits;
        statements.clear();
        entityStatements.clear();
        const bool closed = db && sqlite3_close_v2(db) == SQLITE_OK;
        db = nullptr;
        if (closed && opened)
            noteCleanClose();
        opened = false;
    }

    // The store file as a clean close leaves it (see
    // StoreOptions::cleanCloseRecord): one line of its size, modification
    // and change times in nanoseconds, device and inode; empty when there is
    // no such file or a log or journal is beside it.
    std::string closedFileMark() const {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return {};
        for (const char* side : {"-wal", "-journal"}) {
            struct stat beside {};
            if (::lstat((path.string() + side).c_str(), &beside) == 0 || errno != ENOENT)
                return {};
        }
        const auto ns = [](const timespec& t) {
            return std::to_string(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        };
        return std::to_string(st.st_size) + " " + ns(st.st_mtim) + " " + ns(st.st_ctim) + " " +
               std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
    }

    // After a clean close: notes the file as it was left, or forgets what
    // was noted when it is not left whole (a log still beside it).
    void noteCleanClose() const {
        const std::filesystem::path& record = options.cleanCloseRecord;
        if (record.empty() || options.readOnly || options.untrustedFile)
            return;
        const std::string mark = closedFileMark();
        std::error_code ec;
        if (mark.empty()) {
            std::filesystem::remove(record, ec);
            return;
        }
        // A run that changed nothing leaves the file as the last clean close
        // did: the record already says so, and writing it again (two syncs)
        // would change nothing.
        if (const auto noted = fnd::FileManager::readFile(record);
            noted && std::string_view(reinterpret_cast<const char*>(noted->data()), noted->size()) == mark)
            return;
        std::filesystem::create_directories(record.parent_path(), ec);
        if (fnd::Status written = fnd::FileManager::atomicWrite(record, mark); !written)
            fnd::log(fnd::LogLevel::Warning, "Cannot note the clean close of " + path.string() + ": " +
                                                 written.error().localizedDescription());
    }

    // Whether the file is exactly as the last clean close left it.
    bool leftByCleanClose() const {
        if (options.cleanCloseRecord.empty())
            return false;
        const std::string mark = closedFileMark();
        if (mark.empty())
            return false;
        const auto noted = fnd::FileManager::readFile(options.cleanCloseRecord);
        return noted && std::string_view(reinterpret_cast<const char*>(noted->data()), noted->size()) == mark;
    }

    void waitForCheckpoint() {
        if (checkpointer.joinable())
            checkpointer.join();
    }

    // Called with the connection's lock held, after a commit: from
    // kCheckpointPages pages on in the log, copies them into the file. The
    // copy and its syncs run on another thread through a connection of its
    // own (a passive checkpoint, which holds up no reader or writer of this
    // one), so the commit returns as soon as its pages are in the log, as
    // safe as before: the log is synced before the copy, and a later open
    // recovers it. Once every page is copied the log is cut back to nothing,
    // so the next open does not read it through again.
    void checkpointInBackground(sqlite3* connection, const char* name, int pages) {
        if (pages < kCheckpointPages || checkpointing.exchange(true))
            return; // small, or the running checkpoint takes them later
        waitForCheckpoint(); // the previous one, finished
        try {
            checkpointer = std::thread([this, file = path] {
                sqlite3* db = nullptr;
                if (sqlite3_open_v2(file.c_str(), &db,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                    nullptr) == SQLITE_OK) {
                    sqlite3_busy_timeout(db, kBusyTimeoutMs);
                    // A first read finds the log (and the file's journal mode).
                    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) ==
                            SQLITE_OK &&
                        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
                            SQLITE_OK) {
                        // Cutting the log needs a moment without readers of
                        // it, and holds up writers while it waits: it is
                        // tried now and then for a while instead of waited for.
                        sqlite3_busy_timeout(db, 0);
                        for (int attempt = 0; attempt < kLogCutAttempts && !closing; ++attempt) {
                            if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                                          nullptr) != SQLITE_BUSY)
                                break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(kLogCutPauseMs));
                        }
                    }
                }
                sqlite3_close_v2(db);
                checkpointing = false;
            });
        } catch (const std::system_error&) {
            checkpointing = false; // no thread to be had: copied here
            fnd::ignoreResult(
                sqlite3_wal_checkpoint_v2(connection, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr),
                "a checkpoint that can't run now copies the log in a later one");
        }
    }

    // A cached statement, reset and unbound.
    fnd::Result<sqlite3_stmt*> prepare(const std::string& sql) const {
        if (!db)
            return closedError();
        auto it = statements.find(sql);
        if (it != statements.end()) {
            sqlite3_reset(it->second.get());
            sqlite3_clear_bindings(it->second.get());
            return it->second.get();
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK)
            return sqlError(db, "prepare");
        if (statements.size() >= kStatementCacheLimit)
            statements.clear();
        statements.emplace(sql, std::unique_ptr<sqlite3_stmt, StmtDeleter>(st));
        return st;
    }

    // A fetch's statement, the predicate's values and the paging bound.
    fnd::Result<sqlite3_stmt*> prepareFetch(const std::string& sql, const fnd::Array& binds,
                                            const StoreFetch& f) const {
        sqlite3_stmt* st = FND_TRY(prepare(sql));
        bindValues(st, 1, binds);
        bindPaging(st, binds.size(), f);
        return st;
    }

    fnd::Status exec(const char* sql) const {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlError(db, std::string(sql).substr(0, 60));
        return {};
    }

    // Ends the open transaction without its changes. A failure is logged:
    // the connection stays in the transaction, and what it reads and
    // writes next is not what its caller expects.
    void rollBack() const {
        if (fnd::Status rolledBack = exec("ROLLBACK"); !rolledBack)
            fnd::log(fnd::LogLevel::Error, "The store's transaction could not be rolled back: " +
                                               rolledBack.error().localizedDescription());
    }

    std::string selectColumns(const EntityDescription* e, const char* alias) const {
        std::string a = alias ? std::string(alias) + "." : std::string();
        std::string s = a + "Z_PK, " + a + "Z_OPT";
        for (const auto& attr : e->attributes())
            s += ", " + a + EntityDescription::columnName(attr.name);
        for (const RelationshipDescription* r : e->toOneRelationships())
            s += ", " + a + EntityDescription::columnName(r->name);
        return s;
    }

    std::string keyColumns(const EntityDescription* e) const {
        std::string s = "Z_PK, Z_OPT";
        for (const RelationshipDescription* r : e->toOneRelationships())
            s += ", " + EntityDescription::columnName(r->name);
        return s;
    }

    // The key, the version and the to-one keys, which start at column
    // `toOneColumn`.
    void readKeyColumns(sqlite3_stmt* st, const EntityDescription* e, RowData& out, int toOneColumn = 2) const {
        rowsRead.fetch_add(1, std::memory_order_relaxed);
        out.pk = sqlite3_column_int64(st, 0);
        out.version = sqlite3_column_int64(st, 1);
        const auto& ones = e->toOneRelationships();
        out.toOne.resize(ones.size());
        for (std::size_t i = 0; i < ones.size(); ++i)
            out.toOne[i] = sqlite3_column_int64(st, toOneColumn + static_cast<int>(i));
    }

    void readRowColumns(sqlite3_stmt* st, const EntityDescription* e, RowData& out) const {
        const auto& attrs = e->attributes();
        readKeyColumns(st, e, out, 2 + static_cast<int>(attrs.size()));
        out.values.clear();
        out.values.reserve(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i)
            out.values.push_back(readTyped(st, 2 + static_cast<int>(i), attrs[i].type));
    }

    // The rows a statement reads, kept until it is done and then handed
    // out one by one: their values and to-one keys sit in two arrays for all
    // rows instead of two for each.
    struct RowBuffer {
        struct Row {
            std::int64_t pk, version;
            bool keysOnly; // no values read (to-one keys only when `withToOne`)
            bool withToOne;
        };
        std::vector<Row> rows;
        fnd::Array values;
        std::vector<std::int64_t> toOne;
        // The rows whose columns were read, for the store's count (added
        // to it once a statement is done, not row by row).
        std::uint64_t read = 0;
        StatementTexts texts;

        void handOut(const EntityDescription* e, const std::function<void(RowData&)>& each) {
            const std::size_t nValues = e->attributes().size(), nToOne = e->toOneRelationships().size();
            RowData r;
            std::size_t v = 0, t = 0;
            for (const Row& row : rows) {
                r.pk = row.pk;
                r.version = row.version;
                r.values.clear();
                r.toOne.clear();
                if (!row.keysOnly) {
                    r.values.insert(r.values.end(), std::make_move_iterator(values.begin() + v),
                                    std::make_move_iterator(values.begin() + v + nValues));
                    v += nValues;
                }
                if (row.withToOne) {
                    r.toOne.insert(r.toOne.end(), toOne.begin() + t, toOne.begin() + t + nToOne);
                    t += nToOne;
                }
                each(r);
            }
        }
    };

    // Reads the current row of `st` (columns as selectColumns() lists them,
    // or keyColumns() for `keysOnly`) into `out`.
    void readRowInto(sqlite3_stmt* st, const EntityDescription* e, bool keysOnly, RowBuffer& out) const {
        ++out.read;
        const auto& attrs = e->attributes();
        out.rows.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), keysOnly, true});
        const int toOneColumn = 2 + (keysOnly ? 0 : static_cast<int>(attrs.size()));
        const std::size_t nToOne = e->toOneRelationships().size();
        for (std::size_t i = 0; i < nToOne; ++i)
            out.toOne.push_back(sqlite3_column_int64(st, toOneColumn + static_cast<int>(i)));
        if (keysOnly)
            return;
        RecentStrings& texts = out.texts.forNextRow();
        for (std::size_t i = 0; i < attrs.size(); ++i)
            out.values.push_back(readTyped(st, 2 + static_cast<int>(i), attrs[i].type, texts));
    }

    // Reads the current row's values and to-one keys (columns as
    // selectColumns() lists them) into `to`, and notes the row without them
    // in `out` with its key and version (read by the caller already).
    void readRowTo(sqlite3_stmt* st, const EntityDescription* e, std::int64_t pk, std::int64_t version,
                   const RowDestination& to, RowBuffer& out) const {
        ++out.read;
        const auto& attrs = e->attributes();
        const std::size_t nToOne = e->toOneRelationships().size();
        out.rows.push_back({pk, version, true, false});
        // The bounds and the types taken once: the slots written below may
        // not alias them, but the compiler cannot know.
        const AttributeDescription* types = attrs.data();
        fnd::Value* values = to.values.data();
        const std::size_t nValues = std::min(attrs.size(), to.values.size());
        RecentStrings& texts = out.texts.forNextRow();
        for (std::size_t i = 0; i < nValues; ++i)
            values[i] = readTyped(st, 2 + static_cast<int>(i), types[i].type, texts);
        const int toOneColumn = 2 + static_cast<int>(attrs.size());
        std::int64_t* keys = to.toOne.data();
        const std::size_t nKeys = std::min(nToOne, to.toOne.size());
        for (std::size_t i = 0; i < nKeys; ++i)
            keys[i] = sqlite3_column_int64(st, toOneColumn + static_cast<int>(i));
    }

    fnd::Result<std::map<std::string, std::string>> metadata() const {
        sqlite3_stmt* st = FND_TRY(prepare("SELECT Z_KEY, Z_VALUE FROM Z_METADATA"));
        std::map<std::string, std::string> meta;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (k && v)
                meta[k] = v;
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            return sqlError(db, "metadata");
        return meta;
    }

    fnd::Status setMetadata(const std::string& key, const std::string& value) const {
        sqlite3_stmt* st =
            FND_TRY(prepare("INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)"));
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        return stepDone(st, "metadata");
    }

    // The expected tables with their columns (name -> declared type), and
    // the expected index statements by index name.
    void expectedSchema(std::map<std::string, std::map<std::string, std::string>>& tables,
                        std::map<std::string, std::string>& indexes) const {
        for (const auto& stmt : model->schemaStatements(configuration)) {
            if (stmt.rfind("CREATE TABLE ", 0) == 0) {
                std::size_t nameEnd = stmt.find(' ', 13);
                std::string name = stmt.substr(13, nameEnd - 13);
                std::map<std::string, std::string> cols;
                std::size_t open = stmt.find('(');
                std::string body = stmt.substr(open + 1, stmt.size() - open - 2);
                std::size_t pos = 0;
                while (pos < body.size()) {
                    std::size_t comma = body.find(", ", pos);
                    std::string part =
                        body.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                    pos = comma == std::string::npos ? body.size() : comma + 2;
                    if (part.rfind("PRIMARY KEY (", 0) == 0) {
                        pos = body.size(); // the composite key ends the list
                        continue;
                    }
                    std::size_t sp = part.find(' ');
                    std::string col = part.substr(0, sp);
                    std::string type = part.substr(sp + 1);
                    type = type.substr(0, type.find(' '));
                    cols[col] = type;
                }
                tables[name] = std::move(cols);
            } else if (stmt.rfind("CREATE INDEX ", 0) == 0) {
                std::size_t nameEnd = stmt.find(' ', 13);
                indexes[stmt.substr(13, nameEnd - 13)] = stmt;
            }
        }
    }

    // How far a file's schema may differ from the model's (see checkSchema()).
    enum class SchemaCheck {
        Exact,
        // Indexes aside: missing ones, and ones of the form this store makes
        // over the table's columns that the model lacks, are let be (what
        // reading rows needs is the tables).
        IndexesAside,
        // Adds what is missing and drops the indexes the model no longer
        // has instead of failing (trusted files only).
        Migrate,
    };

    // Whether `sql` is an index of the form this store makes ("CREATE INDEX
    // <name> ON <table> (<column>, ...)", for one column maybe followed by
    // " WHERE <column> IS NOT NULL") over columns of the table.
    static bool isColumnIndex(const std::string& name, const std::string& table, const std::string& sql,
                              const std::map<std::string, std::map<std::string, std::string>>& tables) {
        const auto columns = tables.find(table);
        const std::string head = "CREATE INDEX " + name + " ON " + table + " (";
        if (columns == tables.end() || sql.rfind(head, 0) != 0)
            return false;
        const std::size_t close = sql.find(')', head.size());
        if (close == std::string::npos || close == head.size())
            return false;
        const std::string list = sql.substr(head.size(), close - head.size());
        if (close + 1 != sql.size() && sql.compare(close + 1, std::string::npos, " WHERE " + list + " IS NOT NULL"))
            return false;
        for (std::size_t pos = 0;;) {
            const std::size_t comma = list.find(", ", pos);
            if (!columns->second.count(list.substr(pos, comma == std::string::npos ? comma : comma - pos)))
                return false;
            if (comma == std::string::npos)
                return true;
            pos = comma + 2;
        }
    }

    // Checks the file's schema against the model: only the expected tables
    // (with exactly the expected columns) and indexes, nothing else (no
    // views, triggers or virtual tables); `check` says what may differ.
    fnd::Status checkSchema(SchemaCheck check) {
        const bool migrate = check == SchemaCheck::Migrate;
        std::map<std::string, std::map<std::string, std::string>> tables;
        std::map<std::string, std::string> indexes;
        expectedSchema(tables, indexes);
        struct Entry {
            std::string type, name, table, sql;
            bool sqlNull;
        };
        std::vector<Entry> entries;
        {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", -1, &st,
                                   nullptr) != SQLITE_OK)
                return storeError(StoreIncompatibleSchema,
                                  std::string("Unreadable schema: ") + sqlite3_errmsg(db));
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                auto text = [&](int c) {
                    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    return std::string(p ? p : "");
                };
                entries.push_back(
                    {text(0), text(1), text(2), text(3), sqlite3_column_type(st, 3) == SQLITE_NULL});
            }
            if (rc != SQLITE_DONE) {
                fnd::Error failure = storeError(StoreIncompatibleSchema,
                                                std::string("Unreadable schema: ") + sqlite3_errmsg(db));
                sqlite3_finalize(st);
                return failure;
            }
            sqlite3_finalize(st);
        }
        auto reject = [&](const std::string& why) -> fnd::Status {
            return storeError(StoreIncompatibleSchema, "The file is not a store of this model (" + why + ")");
        };
        std::set<std::string> seenTables, seenIndexes;
        std::vector<std::string> stale;
        for (const auto& e : entries) {
            if (e.type == "table") {
                auto it = tables.find(e.name);
                if (it == tables.end())
                    return reject("unexpected table " + e.name);
                if (e.sql.rfind("CREATE TABLE ", 0) != 0)
                    return reject("table " + e.name + " is not a plain table");
                seenTables.insert(e.name);
            } else if (e.type == "index") {
                if (e.sqlNull) {
                    if (e.name.rfind("sqlite_autoindex_" + e.table + "_", 0) != 0 || !tables.count(e.table))
                        return reject("unexpected index " + e.name);
                    continue;
                }
                auto it = indexes.find(e.name);
                if (it == indexes.end() || it->second != e.sql) {
                    // An index the model no longer has (or has changed):
                    // migrating drops it, and makes the changed one again
                    // below with the missing ones.
                    if (migrate && tables.count(e.table)) {
                        stale.push_back(e.name);
                        continue;
                    }
                    if (check == SchemaCheck::IndexesAside && isColumnIndex(e.name, e.table, e.sql, tables))
                        continue;
                    return reject("unexpected index " + e.name);
                }
                seenIndexes.insert(e.name);
            } else {
                return reject("unexpected " + e.type + " " + e.name);
            }
        }
        for (const auto& name : stale)
            FND_TRY(exec(("DROP INDEX " + quotedName(name)).c_str()));
        for (const auto& t : seenTables) {
            std::map<std::string, std::string> cols;
            std::string sql = "SELECT name, type, hidden FROM pragma_table_xinfo(?)";
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                return reject("unreadable table " + t);
            sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
            bool hidden = false;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const char* n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                const char* ty = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                if (sqlite3_column_int(st, 2) != 0)
                    hidden = true;
                cols[n ? n : ""] = ty ? ty : "";
            }
            sqlite3_finalize(st);
            if (hidden)
                return reject("generated or hidden columns in " + t);
            const auto& expected = tables[t];
            for (const auto& [name, type] : cols) {
                auto it = expected.find(name);
                if (it == expected.end() || it->second != type)
                    return reject("unexpected column " + t + "." + name);
            }
            for (const auto& [name, type] : expected) {
                if (cols.count(name))
                    continue;
                if (!migrate)
                    return reject("missing column " + t + "." + name);
                std::string alter = "ALTER TABLE " + t + " ADD COLUMN " + name + " " + type;
                FND_TRY(exec(alter.c_str()));
            }
        }
        for (const auto& stmt : model->schemaStatements(configuration)) {
            bool isTable = stmt.rfind("CREATE TABLE ", 0) == 0;
            std::size_t nameEnd = stmt.find(' ', 13);
            std::string name = stmt.substr(13, nameEnd - 13);
            if ((isTable && seenTables.count(name)) || (!isTable && seenIndexes.count(name)))
                continue;
            if (!isTable && check == SchemaCheck::IndexesAside)
                continue;
            if (!migrate)
                return reject("missing " + std::string(isTable ? "table " : "index ") + name);
            FND_TRY(exec(stmt.c_str()));
        }
        return {};
    }

    // The whole check (every index against its table), or the quick one
    // (every page and record of the file, in time linear in its size).
    enum class IntegrityCheck { Full, Quick };
    fnd::Status integrityCheck(IntegrityCheck kind = IntegrityCheck::Full) const {
        return checkIntegrity(db, kind == IntegrityCheck::Quick);
    }

    fnd::Status loadPrimaryKeys() {
        nextPk.assign(model->entities().size(), 1);
        for (const auto& e : model->entities()) {
            if (!holds[e->modelIndex()])
                continue;
            sqlite3_stmt* st = FND_TRY(prepare("SELECT MAX(Z_PK) FROM " + e->tableName()));
            if (sqlite3_step(st) == SQLITE_ROW)
                nextPk[e->modelIndex()] = sqlite3_column_int64(st, 0) + 1;
            sqlite3_reset(st);
        }
        return {};
    }

    fnd::Status stepDone(sqlite3_stmt* st, const char* what) const {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            return sqlError(db, what);
        return {};
    }

    // Maps key paths to columns, adding the LEFT JOINs of to-one hops.
    struct Mapper : SqlMapper {
        const EntityDescription* root;
        std::string joins;
        std::map<std::string, std::pair<std::string, const EntityDescription*>> aliases;
        std::vector<const AttributeDescription*>* lastAttributes = nullptr;

        explicit Mapper(const EntityDescription* e) : root(e) {}

        fnd::Result<std::string> columnForKeyPath(const std::vector<std::string>& path) override {
            std::string alias = "t0";
            const EntityDescription* e = root;
            std::string prefix;
            for (std::size_t i = 0; i < path.size(); ++i) {
                const std::string& key = path[i];
                bool last = i + 1 == path.size();
                if (last) {
                    if (const AttributeDescription* a = e->attribute(key)) {
                        if (lastAttributes)
                            lastAttributes->push_back(a);
                        return alias + "." + EntityDescription::columnName(key);
                    }
                }
                const RelationshipDescription* r = e->relationship(key);
                if (!r)
                    return fnd::Error(kPredicateErrorDomain, PredicateUnknownKeyError,
                                      "Unknown key '" + key + "' of entity " + e->name());
                if (r->toMany)
                    return fnd::Error(kPredicateErrorDomain, PredicateUnsupportedError,
                                      "To-many key '" + key + "' in a key path");
                if (last) {
                    if (lastAttributes)
                        lastAttributes->push_back(nullptr);
                    return alias + "." + EntityDescription::columnName(key);
                }
                prefix += key + ".";
                auto it = aliases.find(prefix);
                if (it == aliases.end()) {
                    std::string a = "j" + std::to_string(aliases.size() + 1);
                    joins += " LEFT JOIN " + r->destination->tableName() + " " + a + " ON " + a +
                             ".Z_PK = " + alias + "." + EntityDescription::columnName(key);
                    it = aliases.emplace(prefix, std::make_pair(a, r->destination)).first;
                }
                alias = it->second.first;
                e = it->second.second;
            }
            return fnd::Error(kPredicateErrorDomain, PredicateUnknownKeyError, "Empty key path");
        }
        std::string selfExpression() override { return "t0.Z_PK"; }
    };

    // WHERE and ORDER BY for a fetch; `binds` gets the predicate's values.
    fnd::Status compileFetch(const StoreFetch& f, Mapper& mapper, std::string& where, std::string& order,
                             fnd::Array& binds) const {
        if (f.predicate)
            FND_TRY(f.predicate->compile(mapper, where, binds));
        if (!f.sortDescriptors.empty())
            order += FND_TRY(compileOrderBy(f.sortDescriptors, mapper));
        return {};
    }

    // The statement of a fetch of key-path values ("SELF": the row's key),
    // with the attribute each column reads (null for a key) and the values
    // to bind.
    fnd::Result<std::string> valuesSql(const StoreFetch& f, const std::vector<std::string>& properties,
                                       const std::vector<std::string>& groupBy, bool distinct,
                                       std::vector<const AttributeDescription*>& types,
                                       fnd::Array& binds) const {
        Mapper mapper(f.entity);
        auto column = [&](const std::string& keyPath) -> fnd::Result<std::string> {
            if (keyPath == "SELF") { // the row's own key
                if (mapper.lastAttributes)
                    mapper.lastAttributes->push_back(nullptr);
                return mapper.selfExpression();
            }
            auto path = splitKeyPath(keyPath);
            if (path.empty())
                return fnd::Error(kPredicateErrorDomain, PredicateUnknownKeyError,
                                  "Bad key path '" + keyPath + "'");
            return mapper.columnForKeyPath(path);
        };
        std::string columns;
        mapper.lastAttributes = &types;
        for (const auto& p : properties)
            columns += (columns.empty() ? "" : ", ") + FND_TRY(column(p));
        mapper.lastAttributes = nullptr;
        std::string groups;
        for (const auto& g : groupBy)
            groups += (groups.empty() ? "" : ", ") + FND_TRY(column(g));
        std::string where, order;
        FND_TRY(compileFetch(f, mapper, where, order, binds));
        std::string sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + columns + " FROM " +
                          f.entity->tableName() + " t0" + mapper.joins;
        if (!where.empty())
            sql += " WHERE " + where;
        if (!groups.empty())
            sql += " GROUP BY " + groups;
        // Rows of their own (not grouped, not merged) follow the sort, then
        // their key, as objects do, so pages follow on one another.
        if (groups.empty() && !distinct)
            sql += " ORDER BY " + (order.empty() ? std::string() : order + ", ") + "t0.Z_PK";
        else if (!order.empty())
            sql += " ORDER BY " + order;
        if (isPaged(f))
            sql += " LIMIT ? OFFSET ?";
        return sql;
    }
};

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteStore::~SqliteStore() = default;

// ---------------------------------------------------------------------------
// Transactions

namespace {

fnd::Status beginImmediate(SqliteStore::Impl& impl);

} // namespace

SqliteStore::Transaction::Transaction(Impl* impl, std::unique_lock<StoreMutex> lock, bool nested)
    : impl_(impl), lock_(std::move(lock)), nested_(nested) {}

SqliteStore::Transaction::Transaction(Transaction&& other) noexcept
    : impl_(std::exchange(other.impl_, nullptr)), lock_(std::move(other.lock_)), nested_(other.nested_),
      stop_(std::exchange(other.stop_, nullptr)) {}

namespace {

// Whether the calling thread's commits are held (see holdCommits()).
bool holdsCommits(const SqliteStore::Impl& impl) {
    return impl.holder == std::this_thread::get_id();
}

// Ends a savepoint of the held transaction without its writes; the held
// transaction goes on.
void rollBackNested(SqliteStore::Impl& impl) {
    if (fnd::Status rolledBack = impl.exec("ROLLBACK TO SAVEPOINT held; RELEASE SAVEPOINT held"); !rolledBack)
        fnd::log(fnd::LogLevel::Error, "The store's savepoint could not be rolled back: " +
                                           rolledBack.error().localizedDescription());
}

// Commits the open transaction, counting it (see commitCount()); rolled
// back when that fails.
fnd::Status commitOpen(SqliteStore::Impl& impl) {
    // The metadata's "commits" moves inside the transaction it counts, so it
    // is in the file exactly when the writes are.
    auto count = impl.prepare("INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES ('commits', '1') "
                              "ON CONFLICT (Z_KEY) DO UPDATE SET Z_VALUE = CAST(Z_VALUE AS INTEGER) + 1");
    fnd::Status committed = count ? impl.stepDone(*count, "commit count") : fnd::Status(count.error());
    if (committed) {
        auto st = impl.prepare("COMMIT");
        committed = st ? impl.stepDone(*st, "commit") : fnd::Status(st.error());
    }
    if (!committed && impl.db && !sqlite3_get_autocommit(impl.db))
        impl.rollBack();
    impl.heldOpen = false;
    ++impl.changes; // even a failed commit may have written
    return committed;
}

} // namespace

void SqliteStore::Transaction::stopWhen(const std::function<bool()>& stop) {
    if (!impl_)
        return;
    stop_ = &stop;
    impl_->statementStop = stop_;
}

SqliteStore::Transaction::~Transaction() {
    if (!impl_)
        return;
    if (stop_)
        impl_->statementStop = nullptr;
    if (impl_->db && !sqlite3_get_autocommit(impl_->db)) {
        if (nested_)
            rollBackNested(*impl_);
        else
            impl_->rollBack();
    }
    impl_->deferredIndexes.clear();
    impl_->deferredTables.clear();
}

fnd::Status SqliteStore::Transaction::commit() {
    if (!impl_)
        return storeError(StoreSqlError, "commit: the transaction has ended");
    Impl* impl = std::exchange(impl_, nullptr);
    // The commit is never stopped half-way.
    if (std::exchange(stop_, nullptr))
        impl->statementStop = nullptr;
    fnd::Status committed;
    for (const std::string& index : impl->deferredIndexes) {
        committed = impl->exec(index.c_str());
        if (!committed)
            break;
    }
    impl->deferredIndexes.clear();
    impl->deferredTables.clear();
    if (nested_ || holdsCommits(*impl)) {
        // Held: the writes stay in the open transaction (see holdCommits()).
        if (committed && nested_)
            committed = impl->exec("RELEASE SAVEPOINT held");
        if (!committed && impl->db && !sqlite3_get_autocommit(impl->db)) {
            if (nested_)
                rollBackNested(*impl);
            else
                impl->rollBack();
        }
        impl->heldOpen = impl->db && !sqlite3_get_autocommit(impl->db);
        ++impl->changes; // this connection reads the held writes
        return committed;
    }
    if (!committed) {
        if (impl->db && !sqlite3_get_autocommit(impl->db))
            impl->rollBack();
        ++impl->changes;
        return committed;
    }
    return commitOpen(*impl);
}

void SqliteStore::holdCommits() {
    std::lock_guard lock(impl_->mutex);
    impl_->holder = std::this_thread::get_id();
}

fnd::Result<bool> SqliteStore::commitHeld() {
    std::lock_guard lock(impl_->mutex);
    impl_->holder.reset();
    if (!impl_->heldOpen)
        return false;
    if (!impl_->db || sqlite3_get_autocommit(impl_->db)) {
        // The store was closed (or the transaction ended) with the writes.
        impl_->heldOpen = false;
        return storeError(StoreSqlError, "The store's held writes were lost before their commit");
    }
    FND_TRY(commitOpen(*impl_));
    return true;
}

fnd::Result<std::uint64_t> SqliteStore::Impl::readCommitCount() const {
    sqlite3_stmt* st = FND_TRY(prepare("SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = 'commits'"));
    const int rc = sqlite3_step(st);
    const std::uint64_t count = rc == SQLITE_ROW ? static_cast<std::uint64_t>(sqlite3_column_int64(st, 0)) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return sqlError(db, "commit count");
    return count;
}

fnd::Result<std::uint64_t> SqliteStore::commitCount() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->db)
        return impl_->readCommitCount();
    if (impl_->commitsAtClose)
        return *impl_->commitsAtClose;
    return storeError(StoreSqlError, "The store at " + impl_->path.string() + " is closed", {}, impl_->path);
}

namespace {

// Whether `key` is one of the metadata's keys that the store keeps itself.
bool isStoresOwnMetadataKey(const std::string& key) {
    for (const char* own : {kMetaModelHash, kMetaConfiguration, kMetaIdentifier, kMetaFormat, "commits"})
        if (key == own)
            return true;
    return false;
}

} // namespace

fnd::Result<std::optional<std::string>> SqliteStore::metadataValue(const std::string& key) const {
    if (isStoresOwnMetadataKey(key))
        return storeError(StoreSqlError, "The metadata's key '" + key + "' is the store's own");
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return storeError(StoreSqlError, "The store at " + impl_->path.string() + " is closed");
    sqlite3_stmt* st = FND_TRY(impl_->prepare("SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = ?"));
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    std::optional<std::string> value;
    if (rc == SQLITE_ROW)
        if (const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
            value = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return sqlError(impl_->db, "metadata");
    return value;
}

fnd::Status SqliteStore::setMetadataValue(const std::string& key, const std::string& value) {
    if (isStoresOwnMetadataKey(key))
        return storeError(StoreSqlError, "The metadata's key '" + key + "' is the store's own");
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db || sqlite3_get_autocommit(impl_->db))
        return storeError(StoreSqlError, "The store's metadata is written inside a transaction");
    return impl_->setMetadata(key, value);
}

std::uint64_t SqliteStore::rowsRead() const {
    return impl_->rowsRead.load(std::memory_order_relaxed);
}

std::uint64_t SqliteStore::changeCount() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return impl_->changes;
    // Commits of other connections move the file's data version.
    if (auto st = impl_->prepare("PRAGMA data_version"); st && sqlite3_step(*st) == SQLITE_ROW) {
        const std::int64_t version = sqlite3_column_int64(*st, 0);
        sqlite3_reset(*st);
        if (version != impl_->dataVersion) {
            impl_->dataVersion = version;
            ++impl_->changes;
        }
    } else {
        ++impl_->changes; // unknown: counts as changed
    }
    return impl_->changes;
}

fnd::Result<SqliteStore::Transaction> SqliteStore::begin() {
    std::unique_lock lock(impl_->mutex);
    if (impl_->options.readOnly)
        return storeError(StoreReadOnly, "The store at " + impl_->path.string() + " is read-only", {},
                          impl_->path);
    if (impl_->heldOpen) {
        if (impl_->db && !sqlite3_get_autocommit(impl_->db)) {
            if (holdsCommits(*impl_)) {
                FND_TRY(impl_->exec("SAVEPOINT held"));
                return Transaction(impl_.get(), std::move(lock), true);
            }
            // Another thread's transaction: what is held is committed first
            // (a whole number of the holder's transactions), as its own commit.
            FND_TRY(commitOpen(*impl_));
        }
        impl_->heldOpen = false;
    }
    // Work abandoned begins nothing more: a short transaction could run
    // whole between two of SQLite's looks at the interruption.
    if (impl_->options.interruption && impl_->options.interruption->isCancelled())
        return storeError(StoreInterrupted,
                          "The work on the store at " + impl_->path.string() + " was stopped", {},
                          impl_->path);
    FND_TRY(beginImmediate(*impl_));
    return Transaction(impl_.get(), std::move(lock));
}

namespace {

fnd::Status beginImmediate(SqliteStore::Impl& impl) {
    sqlite3_stmt* st = FND_TRY(impl.prepare("BEGIN IMMEDIATE"));
    return impl.stepDone(st, "begin");
}

// The journal mode and the connection's settings. Changing the mode needs
// the file to itself, which the busy timeout does not wait for: while
// another connection holds it (a second process creating or opening the
// store), the change is tried again for as long as that timeout.
fnd::Status setJournalMode(SqliteStore::Impl& impl) {
    const char* journal = impl.options.journalMode == JournalMode::WAL ? "PRAGMA journal_mode=WAL"
                                                                       : "PRAGMA journal_mode=DELETE";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        const int rc = sqlite3_exec(impl.db, journal, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            break;
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return sqlError(impl.db, journal);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (impl.options.journalMode == JournalMode::WAL)
        sqlite3_wal_hook(
            impl.db,
            [](void* store, sqlite3* db, const char* name, int pages) {
                static_cast<SqliteStore::Impl*>(store)->checkpointInBackground(db, name, pages);
                return SQLITE_OK;
            },
            &impl);
    FND_TRY(impl.exec("PRAGMA synchronous=NORMAL"));
    // A page cache of up to 8 MB (SQLite's default is 2 MB): enough for the
    // indexes a save of many rows walks, while the big reads run through
    // the table in key order and gain nothing from keeping its pages. Each
    // connection fills its own, and a store of 50,000 people is about 35 MB,
    // so a larger cache mostly adds to the start's peak memory.
    FND_TRY(impl.exec("PRAGMA cache_size=-8192"));
    return impl.exec("PRAGMA foreign_keys=OFF");
}

// SQLite's checksum of a write-ahead log (its file format): over 32-bit
// words in the byte order the log's magic number names, two at a time.
void walChecksum(const std::uint8_t* data, std::size_t size, bool bigEndian, std::uint32_t& s0,
                 std::uint32_t& s1) {
    auto word = [bigEndian](const std::uint8_t* p) {
        return bigEndian
                   ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                   : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
                      p[0]);
    };
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        s0 += word(data + i) + s1;
        s1 += word(data + i + 4) + s0;
    }
}

std::uint32_t bigEndianWord(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The store's write-ahead log, when it holds anything, must be one SQLite
// can read whole: a header of its own format and, after the frames that
// read, no frame of the same log (its salts) that ends a commit. Otherwise
// a commit the store made is in a part SQLite would pass over: the log is
// damaged (StoreCorrupt), and nothing is opened.
fnd::Status checkWriteAheadLog(const std::filesystem::path& store) {
    std::filesystem::path logPath = store;
    logPath += "-wal";
    const int fd = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {}; // no log: nothing to lose
    std::vector<std::uint8_t> log;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        log.insert(log.end(), buffer, buffer + n);
    }
    ::close(fd);
    constexpr std::size_t kHeader = 32, kFrameHeader = 24;
    if (log.size() < kHeader)
        return {}; // SQLite starts such a log afresh: no commit was in it
    auto damaged = [&](const std::string& why) {
        return storeError(StoreCorrupt,
                          "The store's log " + logPath.filename().string() + " is damaged (" + why + ")");
    };
    const std::uint32_t magic = bigEndianWord(log.data());
    const std::uint32_t pageSize = bigEndianWord(log.data() + 8);
    if ((magic != 0x377f0682 && magic != 0x377f0683) || bigEndianWord(log.data() + 4) != 3007000 ||
        pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return damaged("its header is not a log's");
    const bool bigEndian = magic & 1;
    std::uint32_t s0 = 0, s1 = 0;
    walChecksum(log.data(), 24, bigEndian, s0, s1);
    if (s0 != bigEndianWord(log.data() + 24) || s1 != bigEndianWord(log.data() + 28))
        return damaged("its header does not match its checksum");
    const std::uint8_t* salts = log.data() + 16;
    bool broken = false;
    for (std::size_t at = kHeader; at + kFrameHeader + pageSize <= log.size();
         at += kFrameHeader + pageSize) {
        const std::uint8_t* frame = log.data() + at;
        const bool sameLog = std::memcmp(frame + 8, salts, 8) == 0;
        if (broken) {
            if (sameLog && bigEndianWord(frame + 4) != 0)
                return damaged("a commit follows a frame that cannot be read");
            continue;
        }
        walChecksum(frame, 8, bigEndian, s0, s1);
        walChecksum(frame + kFrameHeader, pageSize, bigEndian, s0, s1);
        broken = !sameLog || bigEndianWord(frame) == 0 || s0 != bigEndianWord(frame + 16) ||
                 s1 != bigEndianWord(frame + 20);
    }
    return {};
}

// The number of schema entries, or an error when the file is no database.
fnd::Result<int> schemaEntryCount(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (count < 0)
        return sqlError(db, "schema");
    return count;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening

namespace {

// The store before its file is opened: its model and configuration (which
// entities it holds), where it is and how it is opened (an untrusted file
// read only, never migrated).
fnd::Result<std::unique_ptr<SqliteStore::Impl>> newStoreImpl(std::shared_ptr<const ManagedObjectModel> model,
                                                             const std::string& configuration,
                                                             const std::filesystem::path& path,
                                                             const StoreOptions& options) {
    if (!model || !model->isFinalized())
        return storeError(StoreInvalidModel, "The model is not finalized");
    auto impl = std::make_unique<SqliteStore::Impl>();
    impl->model = model;
    impl->configuration = configuration;
    impl->path = path;
    impl->options = options;
    if (options.untrustedFile) {
        impl->options.readOnly = true;
        impl->options.migrate = false;
    }
    impl->holds.assign(model->entities().size(), false);
    impl->wholeFetchRows.assign(model->entities().size(), 0);
    auto entities = model->entitiesForConfiguration(configuration);
    if (entities.empty())
        return storeError(StoreInvalidModel, "Configuration '" + configuration + "' has no entities");
    for (const EntityDescription* e : entities)
        impl->holds[e->modelIndex()] = true;
    return impl;
}

// SQLite's progress handler of a store: non-zero stops the statement
// running. The store's interruption stops every statement, a fetch's own
// stop that fetch's. On the main thread a long statement (or a long run of
// short ones, a save's) also lets the process see a request to end that
// only the main thread can see, a close waiting among the window's events
// (fnd::EndRequest::lookForRequest), and goes on: a start asked for then is
// told the application ends, and the work that yields to the end hears it.
int isInterrupted(void* store) {
    const auto& impl = *static_cast<const SqliteStore::Impl*>(store);
    if (impl.options.interruption && impl.options.interruption->isCancelled())
        return 1;
    if (impl.statementStop && (*impl.statementStop)())
        return 1;
    // (It looks on the main thread alone.)
    fnd::EndRequest::lookForRequest();
    return 0;
}

// A fetch's stop looked at as its statement steps, while the scope lasts
// (the store locked); then what was looked at before (a transaction's stop).
class FetchStopScope {
public:
    FetchStopScope(const SqliteStore::Impl& impl, const std::function<bool()>& stop)
        : impl_(impl), previous_(impl.statementStop) {
        if (stop)
            impl.statementStop = &stop;
    }
    ~FetchStopScope() { impl_.statementStop = previous_; }
    FetchStopScope(const FetchStopScope&) = delete;
    FetchStopScope& operator=(const FetchStopScope&) = delete;

private:
    const SqliteStore::Impl& impl_;
    const std::function<bool()>* previous_;
};

// The connection's settings: extended result codes, the busy timeout, the
// interruption, and the defences, all of them for an untrusted file.
fnd::Status configureConnection(SqliteStore::Impl& impl) {
    sqlite3* db = impl.db;
    // An open that fails leaves the file and its log as they were: the
    // connection then closes without copying the log into the file.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // SQLite asks every so many steps of a statement whether to go on (the
    // count runs on across a cached statement's runs, so a long run of
    // short statements is stopped too).
    sqlite3_progress_handler(db, kInterruptionCheckSteps, isInterrupted, &impl);
    if (impl.options.untrustedFile) {
        // Nothing in the file may run code or reach outside it.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024);
        sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
        FND_TRY(impl.exec("PRAGMA trusted_schema=OFF"));
        FND_TRY(impl.exec("PRAGMA query_only=ON"));
        FND_TRY(impl.exec("PRAGMA cell_size_check=ON"));
    } else {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        FND_TRY(impl.exec("PRAGMA trusted_schema=OFF"));
    }
    return {};
}

// Opens the connection to the store's file, once what is at its path is
// found fit, and sets it up.
fnd::Status connectStore(SqliteStore::Impl& impl) {
    const std::filesystem::path& path = impl.path;
    const bool readOnly = impl.options.readOnly;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool exists = std::filesystem::exists(status);
    if (readOnly && !exists)
        return storeError(StoreOpenError, "No store file at " + path.string());
    if (exists && !std::filesystem::is_regular_file(status))
        return storeError(StoreOpenError, "Not a store file: " + path.string() + " (not a regular file)");
    // A store is made whole before its file appears (see SqliteStore::open):
    // an empty store file lost what it held (a power cut, a copy cut short).
    if (exists && !readOnly && std::filesystem::file_size(path, ec) == 0 && !ec)
        return storeError(StoreCorrupt, "The store file is empty: what it held was lost");
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The store's own mutex serialises every use of the connection, so
    // SQLite's per-call locking would only add a lock per column read.
    flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // A log the store's last commits are in must be whole before SQLite
    // reads it: SQLite takes a damaged log's good part as all there is,
    // and the next write would drop the rest for good.
    if (exists && !readOnly && impl.options.journalMode == JournalMode::WAL)
        FND_TRY(checkWriteAheadLog(path));
    // Before SQLite makes its log beside the file.
    impl.unchangedSinceCleanClose = exists && !readOnly && impl.leftByCleanClose();
    if (sqlite3_open_v2(path.c_str(), &impl.db, flags, nullptr) != SQLITE_OK)
        return sqlError(impl.db, "Cannot open " + path.string(), StoreOpenError, path);
    return configureConnection(impl);
}

// Whether the file is a database at all: the number of its schema entries
// (0: empty). A damaged file is found before anything is written to it.
fnd::Result<int> checkDatabaseFile(SqliteStore::Impl& impl) {
    sqlite3* db = impl.db;
    auto entryCount = schemaEntryCount(db);
    if (!entryCount) {
        const int code = sqlite3_extended_errcode(db);
        // A file from outside that is no database is not one of ours; a
        // file that can't be read for its disk is not said to be either.
        if (!isDamage(code))
            return sqlError(db, "Cannot read " + impl.path.string(), StoreOpenError);
        if (impl.options.untrustedFile)
            return storeError(StoreIncompatibleSchema,
                              "Not a store file: " + impl.path.string() + " (" + sqlite3_errmsg(db) + ")");
        return storeError(StoreCorrupt, std::string("The store file is damaged (") + sqlite3_errmsg(db) + ")",
                          sqliteReason(db, code));
    }
    if (*entryCount > 0 && impl.options.checkIntegrity && !impl.options.untrustedFile &&
        !impl.unchangedSinceCleanClose)
        FND_TRY(impl.integrityCheck(SqliteStore::Impl::IntegrityCheck::Quick));
    return *entryCount;
}

} // namespace

fnd::Result<bool> SqliteStore::createSchema(Impl& impl, const std::string& hash) {
    // Under the write lock, so of two processes creating the same new
    // store, the second waits and then finds the first one's tables.
    std::unique_lock lock(impl.mutex);
    FND_TRY(beginImmediate(impl));
    Transaction transaction(&impl, std::move(lock));
    if (FND_TRY(schemaEntryCount(impl.db)) != 0)
        return false;
    for (const auto& stmt : impl.model->schemaStatements(impl.configuration))
        FND_TRY(impl.exec(stmt.c_str()));
    impl.identifier = fnd::randomUUIDString();
    FND_TRY(impl.setMetadata(kMetaModelHash, hash));
    FND_TRY(impl.setMetadata(kMetaConfiguration, impl.configuration));
    FND_TRY(impl.setMetadata(kMetaIdentifier, impl.identifier));
    FND_TRY(impl.setMetadata(kMetaFormat, kFormatVersion));
    FND_TRY(transaction.commit());
    FND_TRY(setJournalMode(impl));
    return true;
}

fnd::Status SqliteStore::openExisting(Impl& impl, const std::string& hash) {
    const bool readOnly = impl.options.readOnly;
    const std::string& configuration = impl.configuration;
    // A file whose indexes differ may be a store of an earlier
    // version of the model, which its hash tells below.
    std::optional<fnd::Error> otherIndexes;
    if (!impl.options.migrate || readOnly) {
        if (auto exact = impl.checkSchema(Impl::SchemaCheck::Exact); !exact) {
            if (!readOnly || !impl.checkSchema(Impl::SchemaCheck::IndexesAside))
                return std::move(exact).error();
            otherIndexes = std::move(exact).error();
        }
    }
    auto meta = FND_TRY(impl.metadata());
    if (meta[kMetaConfiguration] != configuration || meta[kMetaFormat] != kFormatVersion ||
        meta[kMetaIdentifier].empty())
        return storeError(StoreIncompatibleSchema,
                          "The file is not a '" + configuration + "' store of this model");
    if (!readOnly)
        FND_TRY(setJournalMode(impl));
    if (meta[kMetaModelHash] == hash) {
        if (otherIndexes)
            return *otherIndexes;
    } else if (readOnly && impl.model->isEarlierVersion(meta[kMetaModelHash])) {
        // Read as it is (a backup made by that version).
    } else {
        if (!impl.options.migrate || readOnly)
            return storeError(StoreIncompatibleSchema, "The store was made by another model version");
        std::unique_lock lock(impl.mutex);
        FND_TRY(beginImmediate(impl));
        Transaction transaction(&impl, std::move(lock));
        FND_TRY(impl.checkSchema(Impl::SchemaCheck::Migrate));
        FND_TRY(impl.setMetadata(kMetaModelHash, hash));
        FND_TRY(transaction.commit());
    }
    impl.identifier = meta[kMetaIdentifier];
    if (impl.options.untrustedFile)
        FND_TRY(impl.integrityCheck());
    return {};
}

fnd::Result<std::shared_ptr<SqliteStore>> SqliteStore::open(std::shared_ptr<const ManagedObjectModel> model,
                                                            std::string configuration,
                                                            const std::filesystem::path& path,
                                                            const StoreOptions& options) {
    // A new store is made whole in a file of its own beside its place and
    // then linked there, never over a file that appeared meanwhile (another
    // process that made the same store first: its store is opened). So a
    // store file is never seen half made, and one that is empty is damaged.
    auto create = [&](const std::string& hash) -> fnd::Status {
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        // A name of the temporary files' kind, which a later start removes
        // if this one is killed while making the store; the file itself is
        // SQLite's to make.
        std::string temporary = (folder / ".morvaines-XXXXXX").string();
        const int fd = ::mkstemp(temporary.data());
        if (fd < 0)
            return fileError(errno, path, "Cannot make " + path.string());
        ::close(fd);
        ::unlink(temporary.c_str());
        struct Removed {
            std::string path;
            ~Removed() { ::unlink(path.c_str()); }
        } removed{temporary};
        StoreOptions making = options;
        making.journalMode = JournalMode::Delete; // nothing beside it but the file
        std::unique_ptr<Impl> impl = FND_TRY(newStoreImpl(model, configuration, temporary, making));
        FND_TRY(connectStore(*impl));
        FND_TRY(impl->exec("PRAGMA journal_mode=MEMORY")); // a cut making is thrown away whole
        FND_TRY(createSchema(*impl, hash));
        impl->closeDb();
        if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
            return fileError(errno, path, "Cannot make " + path.string());
        return {};
    };
    // Every failure names the file.
    std::unique_ptr<Impl> impl;
    auto opened = [&]() -> fnd::Result<std::shared_ptr<SqliteStore>> {
        impl = FND_TRY(newStoreImpl(model, configuration, path, options));
        const std::string hash = model->versionHash(configuration);
        std::error_code ec;
        if (!options.readOnly && !options.untrustedFile &&
            !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            FND_TRY(create(hash));
        FND_TRY(connectStore(*impl));
        const int entryCount = FND_TRY(checkDatabaseFile(*impl));
        if (entryCount == 0 && impl->options.readOnly)
            return storeError(StoreIncompatibleSchema, "The file is empty: " + path.string());
        // An existing store is checked before anything is written to it.
        bool created = false;
        if (entryCount == 0)
            created = FND_TRY(createSchema(*impl, hash));
        if (!created)
            FND_TRY(openExisting(*impl, hash));
        sqlite3* db = impl->db;
        if (registerSqlFunctions(db) != SQLITE_OK)
            return sqlError(db, "register functions");
        FND_TRY(impl->loadPrimaryKeys());
        impl->entityStatements.resize(model->entities().size());
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        impl->opened = true;
        return std::shared_ptr<SqliteStore>(new SqliteStore(std::move(impl)));
    }();
    if (!opened) {
        fnd::Error error = std::move(opened).error();
        // Found damaged: only so when the whole integrity check, on the
        // file as it is (its connection closed), finds it damaged too; a
        // file it reads whole is not to be replaced, and one it could not
        // read for its disk is said as such.
        if (error.domain == kStoreErrorDomain && error.code == StoreCorrupt) {
            impl.reset();
            fnd::Status checked = checkFile(path);
            if (!checked && checked.error().code != StoreCorrupt) {
                error = checked.error();
            } else if (checked) {
                const fnd::Value* reason = error.userInfo.find(fnd::kLocalizedFailureReasonErrorKey);
                error =
                    storeError(StoreSqlError,
                               error.localizedDescription() + "; the integrity check finds the file whole",
                               reason && reason->isString() ? reason->asString() : std::string());
            }
        }
        error.userInfo.set(fnd::kFilePathErrorKey, fnd::Value(path.string()));
        return error;
    }
    return opened;
}

fnd::Status SqliteStore::checkFile(const std::filesystem::path& file) {
    auto checked = [&]() -> fnd::Status {
        std::error_code ec;
        const auto status = std::filesystem::status(file, ec);
        if (!std::filesystem::exists(status))
            return storeError(StoreOpenError, "No store file at " + file.string());
        if (!std::filesystem::is_regular_file(status))
            return storeError(StoreOpenError, "Not a store file: " + file.string() + " (not a regular file)");
        if (std::filesystem::file_size(file, ec) == 0 && !ec)
            return storeError(StoreCorrupt, "The store file is empty: what it held was lost");
        FND_TRY(checkWriteAheadLog(file));
        // Without a log beside it the file alone is the store: read as it
        // is, nothing made beside it. With one, SQLite reads the log too
        // (and makes the log's index beside it when there is none).
        std::filesystem::path log = file;
        log += "-wal";
        const bool hasLog = std::filesystem::exists(std::filesystem::symlink_status(log, ec));
        std::string name = file.string();
        int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
        if (!hasLog) {
            std::string uri = "file:";
            for (char c : name) {
                if (c == '%' || c == '?' || c == '#') {
                    char escaped[4];
                    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
                    uri += escaped;
                } else {
                    uri += c;
                }
            }
            name = uri + "?immutable=1";
            flags |= SQLITE_OPEN_URI;
        }
        sqlite3* db = nullptr;
        fnd::Status result;
        if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK)
            result = sqlError(db, "Cannot open " + file.string(), StoreOpenError, file);
        else
            result = checkIntegrity(db, false);
        sqlite3_close_v2(db);
        return result;
    }();
    if (!checked) {
        fnd::Error error = checked.error();
        error.userInfo.set(fnd::kFilePathErrorKey, fnd::Value(file.string()));
        return error;
    }
    return {};
}

const std::string& SqliteStore::identifier() const {
    return impl_->identifier;
}
const std::filesystem::path& SqliteStore::path() const {
    return impl_->path;
}
const std::string& SqliteStore::configuration() const {
    return impl_->configuration;
}
const StoreOptions& SqliteStore::options() const {
    return impl_->options;
}
bool SqliteStore::isReadOnly() const {
    return impl_->options.readOnly;
}
const ManagedObjectModel& SqliteStore::model() const {
    return *impl_->model;
}

bool SqliteStore::holdsEntity(const EntityDescription* entity) const {
    return entity && entity->modelIndex() >= 0 &&
           static_cast<std::size_t>(entity->modelIndex()) < impl_->holds.size() &&
           impl_->holds[entity->modelIndex()] && impl_->model->entity(entity->name()) == entity;
}

void SqliteStore::close() {
    std::lock_guard lock(impl_->mutex);
    impl_->closeDb();
}

fnd::Status SqliteStore::limitPageCache(std::size_t kibibytes) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    return impl_->exec(("PRAGMA cache_size=-" + std::to_string(std::max<std::size_t>(kibibytes, 1))).c_str());
}

void SqliteStore::waitForCheckpoint() {
    std::lock_guard lock(impl_->mutex);
    impl_->waitForCheckpoint();
}

bool SqliteStore::isClosed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->db == nullptr;
}

std::int64_t SqliteStore::allocatePrimaryKey(const EntityDescription* entity) {
    std::lock_guard lock(impl_->pkMutex);
    return impl_->nextPk[entity->modelIndex()]++;
}

fnd::Status SqliteStore::copyTo(const std::filesystem::path& path) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    std::filesystem::path tmp = path;
    tmp += ".partial";
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    // Each failure is one of making the copy: it names the copy's file.
    auto fail = [&](fnd::Error e) -> fnd::Status {
        std::filesystem::remove(tmp, ec);
        e.userInfo.set(fnd::kFilePathErrorKey, fnd::Value(path.string()));
        return e;
    };
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(impl_->db, "VACUUM INTO ?", -1, &st, nullptr) != SQLITE_OK)
            return fail(sqlError(impl_->db, "copy"));
        sqlite3_bind_text(st, 1, tmp.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return fail(sqlError(impl_->db, "copy"));
    }
    {
        sqlite3* out = nullptr;
        if (sqlite3_open_v2(tmp.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
            SQLITE_OK) {
            fnd::Error e = sqlError(out, "copy");
            sqlite3_close_v2(out);
            return fail(e);
        }
        // The copy is a store of its own: rollback journal, an identifier of its own.
        const fnd::Status made = [out]() -> fnd::Status {
            if (sqlite3_exec(out, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
                return sqlError(out, "copy");
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(out, "UPDATE Z_METADATA SET Z_VALUE = ? WHERE Z_KEY = ?", -1, &st,
                                   nullptr) != SQLITE_OK)
                return sqlError(out, "copy");
            const std::string id = fnd::randomUUIDString();
            sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, kMetaIdentifier, -1, SQLITE_STATIC);
            fnd::Status stepped;
            if (sqlite3_step(st) != SQLITE_DONE)
                stepped = sqlError(out, "copy");
            sqlite3_finalize(st);
            return stepped;
        }();
        sqlite3_close_v2(out);
        if (!made)
            return fail(made.error());
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec)
        return fail(fileError(ec.value(), path, "Cannot write " + path.string()));
    return {};
}

fnd::Result<std::optional<RowData>> SqliteStore::readRow(const EntityDescription* e, std::int64_t pk) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    sqlite3_stmt* st = FND_TRY(impl_->slot(impl_->entityStatements[e->modelIndex()].read, [&] {
        return "SELECT " + impl_->selectColumns(e, nullptr) + " FROM " + e->tableName() + " WHERE Z_PK = ?";
    }));
    sqlite3_bind_int64(st, 1, pk);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        RowData out;
        impl_->readRowColumns(st, e, out);
        sqlite3_reset(st);
        return std::optional<RowData>(std::move(out));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        return sqlError(impl_->db, "read");
    return std::optional<RowData>();
}

fnd::Status SqliteStore::readRowRange(const EntityDescription* e, std::int64_t first, std::int64_t last,
                                      const std::function<void(RowData&)>& row) const {
    return readRange(e, first, last, false, row);
}

fnd::Status SqliteStore::readKeyRange(const EntityDescription* e, std::int64_t first, std::int64_t last,
                                      const std::function<void(RowData&)>& row) const {
    return readRange(e, first, last, true, row);
}

fnd::Status SqliteStore::readRange(const EntityDescription* e, std::int64_t first, std::int64_t last, bool keysOnly,
                                   const std::function<void(RowData&)>& row) const {
    Impl::RowBuffer rows;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->db)
            return closedError();
        auto& statements = impl_->entityStatements[e->modelIndex()];
        sqlite3_stmt* st = FND_TRY(impl_->slot(keysOnly ? statements.readKeyRange : statements.readRange, [&] {
            return "SELECT " + (keysOnly ? impl_->keyColumns(e) : impl_->selectColumns(e, nullptr)) + " FROM " +
                   e->tableName() + " WHERE Z_PK >= ? AND Z_PK <= ? ORDER BY Z_PK";
        }));
        sqlite3_bind_int64(st, 1, first);
        sqlite3_bind_int64(st, 2, last);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            impl_->readRowInto(st, e, keysOnly, rows);
        sqlite3_reset(st);
        impl_->rowsRead.fetch_add(rows.read, std::memory_order_relaxed);
        if (rc != SQLITE_DONE)
            return sqlError(impl_->db, "read");
    }
    rows.handOut(e, row);
    return {};
}

namespace {

// Where a to-many relationship's pairs live: the destination's foreign key
// column beside its key, or the two columns of a join table.
struct ToManyColumns {
    std::string table, owner, target;
};

ToManyColumns toManyColumns(const RelationshipDescription& r) {
    if (!r.usesJoinTable())
        return {r.destination->tableName(), EntityDescription::columnName(r.inverse->name), "Z_PK"};
    if (r.joinOwner)
        return {r.joinTable, "Z_OWNER", "Z_TARGET"};
    return {r.joinTable, "Z_TARGET", "Z_OWNER"};
}

} // namespace

fnd::Status SqliteStore::readToManyLists(
    const RelationshipDescription& r, const std::vector<std::int64_t>& owners,
    const std::function<void(std::int64_t, std::vector<std::int64_t>&)>& each) const {
    constexpr std::size_t kChunk = 500; // bound parameters per statement
    // Owners whose keys lie close together (a run of at least kMinRun, each
    // at most kMaxGap after the one before) are read by one range of keys,
    // one seek and a walk along the owner column's index, leaving out the
    // few owners in between; the others by lists of keys.
    constexpr std::size_t kMinRun = 16;
    constexpr std::int64_t kMaxGap = 4;
    const ToManyColumns c = toManyColumns(r);
    std::vector<std::int64_t> sorted(owners);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::string columns = "SELECT " + c.owner + ", " + c.target + " FROM " + c.table + " WHERE ";
    const std::string order = " ORDER BY " + c.owner + ", " + c.target;
    const std::string rangeSql = columns + c.owner + " >= ? AND " + c.owner + " <= ?" + order;
    std::vector<std::int64_t> targets;
    // Reads the pairs of `keys` (in order) by `sql` with `bind`, and hands
    // them out after the statement is done, so `each` may use the store.
    auto read = [&](std::span<const std::int64_t> keys, const std::string& sql,
                    const std::function<void(sqlite3_stmt*)>& bind) -> fnd::Status {
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        {
            std::lock_guard lock(impl_->mutex);
            sqlite3_stmt* st = FND_TRY(impl_->prepare(sql));
            bind(st);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                pairs.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
            sqlite3_reset(st);
            if (rc != SQLITE_DONE)
                return sqlError(impl_->db, "read relationships");
        }
        std::size_t p = 0;
        for (std::int64_t owner : keys) {
            targets.clear();
            for (; p < pairs.size() && pairs[p].first < owner; ++p) {
            } // an owner in a range's gap, not asked for
            for (; p < pairs.size() && pairs[p].first == owner; ++p)
                targets.push_back(pairs[p].second);
            each(owner, targets);
        }
        return {};
    };
    std::vector<std::int64_t> scattered;
    for (std::size_t begin = 0; begin < sorted.size();) {
        std::size_t end = begin + 1;
        while (end < sorted.size() && sorted[end] - sorted[end - 1] <= kMaxGap)
            ++end;
        if (end - begin < kMinRun) {
            scattered.insert(scattered.end(), sorted.begin() + static_cast<std::ptrdiff_t>(begin),
                             sorted.begin() + static_cast<std::ptrdiff_t>(end));
        } else {
            const std::int64_t first = sorted[begin], last = sorted[end - 1];
            FND_TRY(read(std::span(sorted).subspan(begin, end - begin), rangeSql, [&](sqlite3_stmt* st) {
                sqlite3_bind_int64(st, 1, first);
                sqlite3_bind_int64(st, 2, last);
            }));
        }
        begin = end;
    }
    for (std::size_t begin = 0; begin < scattered.size(); begin += kChunk) {
        const std::size_t end = std::min(scattered.size(), begin + kChunk);
        std::string sql = columns + c.owner + " IN (";
        for (std::size_t i = begin; i < end; ++i)
            sql += i == begin ? "?" : ", ?";
        sql += ")" + order;
        FND_TRY(read(std::span(scattered).subspan(begin, end - begin), sql, [&](sqlite3_stmt* st) {
            for (std::size_t i = begin; i < end; ++i)
                sqlite3_bind_int64(st, static_cast<int>(i - begin) + 1, scattered[i]);
        }));
    }
    return {};
}

fnd::Result<std::vector<std::int64_t>> SqliteStore::readToMany(const RelationshipDescription& r,
                                                               std::int64_t pk) const {
    std::lock_guard lock(impl_->mutex);
    const ToManyColumns c = toManyColumns(r);
    const std::string sql =
        "SELECT " + c.target + " FROM " + c.table + " WHERE " + c.owner + " = ? ORDER BY " + c.target;
    sqlite3_stmt* st = FND_TRY(impl_->prepare(sql));
    sqlite3_bind_int64(st, 1, pk);
    std::vector<std::int64_t> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        return sqlError(impl_->db, "read relationship");
    return out;
}

fnd::Status SqliteStore::fetchRows(const StoreFetch& f, const std::function<void(RowData&)>& row,
                                   const RowPlacer& place) const {
    Impl::Mapper mapper(f.entity);
    std::string where, order;
    fnd::Array binds;
    FND_TRY(impl_->compileFetch(f, mapper, where, order, binds));
    std::string sql = "SELECT " + impl_->selectColumns(f.entity, "t0") + " FROM " + f.entity->tableName() +
                      " t0" + mapper.joins;
    if (!where.empty())
        sql += " WHERE " + where;
    sql += " ORDER BY " + (order.empty() ? std::string() : order + ", ") + "t0.Z_PK";
    if (isPaged(f))
        sql += " LIMIT ? OFFSET ?";
    // The rows are read first and handed out after the statement is done,
    // so the callback may use the store (even run the same fetch) freely.
    Impl::RowBuffer rows;
    {
        std::lock_guard lock(impl_->mutex);
        sqlite3_stmt* st = FND_TRY(impl_->prepareFetch(sql, binds, f));
        const FetchStopScope stopLook(*impl_, f.stop);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!place) {
                impl_->readRowInto(st, f.entity, false, rows);
                continue;
            }
            const std::int64_t pk = sqlite3_column_int64(st, 0), version = sqlite3_column_int64(st, 1);
            const RowDestination to = place(pk, version);
            if (to.skip)
                rows.rows.push_back({pk, version, true, false});
            else if (!to.values.empty() || !to.toOne.empty())
                impl_->readRowTo(st, f.entity, pk, version, to, rows);
            else
                impl_->readRowInto(st, f.entity, false, rows);
        }
        sqlite3_reset(st);
        impl_->rowsRead.fetch_add(rows.read, std::memory_order_relaxed);
        if (rc != SQLITE_DONE)
            return sqlError(impl_->db, "fetch");
        // (An entity of no model has index -1, which no slot has.)
        if (const auto i = static_cast<std::size_t>(f.entity->modelIndex());
            !f.predicate && !isPaged(f) && i < impl_->wholeFetchRows.size())
            impl_->wholeFetchRows[i] = rows.rows.size();
    }
    rows.handOut(f.entity, row);
    return {};
}

std::size_t SqliteStore::rowsOfLastWholeFetch(const EntityDescription* entity) const {
    std::lock_guard lock(impl_->mutex);
    const auto i = static_cast<std::size_t>(entity->modelIndex());
    return i < impl_->wholeFetchRows.size() ? impl_->wholeFetchRows[i] : 0;
}

fnd::Result<std::int64_t> SqliteStore::countRows(const StoreFetch& f) const {
    Impl::Mapper mapper(f.entity);
    std::string where, order;
    fnd::Array binds;
    StoreFetch unsorted = f;
    unsorted.sortDescriptors.clear();
    FND_TRY(impl_->compileFetch(unsorted, mapper, where, order, binds));
    std::string inner = "SELECT t0.Z_PK FROM " + f.entity->tableName() + " t0" + mapper.joins;
    if (!where.empty())
        inner += " WHERE " + where;
    std::string sql = isPaged(f) ? "SELECT count(*) FROM (" + inner + " LIMIT ? OFFSET ?)"
                                 : "SELECT count(*) FROM (" + inner + ")";
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = FND_TRY(impl_->prepareFetch(sql, binds, f));
    const FetchStopScope stopLook(*impl_, f.stop);
    fnd::Result<std::int64_t> out = sqlite3_step(st) == SQLITE_ROW
                                        ? fnd::Result<std::int64_t>(sqlite3_column_int64(st, 0))
                                        : fnd::Result<std::int64_t>(sqlError(impl_->db, "count"));
    sqlite3_reset(st);
    return out;
}

fnd::Status SqliteStore::fetchValues(const StoreFetch& f, const std::vector<std::string>& properties,
                                     const std::function<void(const ValueRow&)>& row) const {
    std::vector<const AttributeDescription*> types;
    fnd::Array binds;
    const std::string sql = FND_TRY(impl_->valuesSql(f, properties, {}, false, types, binds));
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = FND_TRY(impl_->prepareFetch(sql, binds, f));
    const ValueRow values(st, types);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        row(values);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        return sqlError(impl_->db, "fetch");
    return {};
}

fnd::Result<std::vector<fnd::Dictionary>>
SqliteStore::fetchDictionaries(const StoreFetch& f, const std::vector<std::string>& properties,
                               const std::vector<std::string>& groupBy, bool distinct) const {
    std::vector<const AttributeDescription*> types;
    fnd::Array binds;
    const std::string sql = FND_TRY(impl_->valuesSql(f, properties, groupBy, distinct, types, binds));
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = FND_TRY(impl_->prepareFetch(sql, binds, f));
    const ValueRow values(st, types);
    std::vector<fnd::Dictionary> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        fnd::Dictionary d;
        d.reserve(properties.size());
        for (std::size_t i = 0; i < properties.size(); ++i) {
            fnd::Value v = values.value(i);
            if (!v.isNull())
                d.set(properties[i], std::move(v));
        }
        out.push_back(std::move(d));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        return sqlError(impl_->db, "fetch");
    return out;
}

bool ValueRow::isNull(std::size_t i) const {
    return sqlite3_column_type(statement_, static_cast<int>(i)) == SQLITE_NULL;
}

std::int64_t ValueRow::integer(std::size_t i) const {
    return sqlite3_column_int64(statement_, static_cast<int>(i));
}

std::string_view ValueRow::text(std::size_t i) const {
    const int column = static_cast<int>(i);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string_view();
}

// The column's value is read in place: the statement steps only under the
// store's lock, which is held while the row is lent, so nothing else uses
// the connection meanwhile.
std::optional<std::int64_t> ValueRow::integerOrNull(std::size_t i) const {
    sqlite3_value* value = sqlite3_column_value(statement_, static_cast<int>(i));
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_value_int64(value);
}

std::optional<std::string_view> ValueRow::textOrNull(std::size_t i) const {
    sqlite3_value* value = sqlite3_column_value(statement_, static_cast<int>(i));
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

fnd::Value ValueRow::value(std::size_t i) const {
    const int column = static_cast<int>(i);
    return types_[i] ? readTyped(statement_, column, types_[i]->type) : columnValue(statement_, column);
}

namespace {

// How many rows `table` holds, counting no further than `limit`.
fnd::Result<std::size_t> rowsUpTo(const SqliteStore::Impl& impl, const std::string& table,
                                  std::size_t limit) {
    sqlite3_stmt* st = FND_TRY(impl.prepare("SELECT count(*) FROM (SELECT 1 FROM " + table + " LIMIT ?)"));
    sqlite3_bind_int64(st, 1, static_cast<std::int64_t>(limit));
    const int rc = sqlite3_step(st);
    const std::int64_t held = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW)
        return sqlError(impl.db, "count");
    return static_cast<std::size_t>(held);
}

// An index of a table exactly as the file has it, so the same one comes
// back, with its columns (an expression's column is "").
struct FileIndex {
    std::string name, sql;
    std::vector<std::string> columns;
};

fnd::Result<std::vector<FileIndex>> fileIndexes(const SqliteStore::Impl& impl, const std::string& table) {
    std::vector<FileIndex> indexes;
    sqlite3_stmt* st = FND_TRY(impl.prepare(
        "SELECT m.name, m.sql, c.name FROM sqlite_schema m, pragma_index_info(m.name) c "
        "WHERE m.type = 'index' AND m.tbl_name = ? AND m.sql IS NOT NULL ORDER BY m.rowid, c.seqno"));
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        auto text = [&](int column) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            return std::string(t ? t : "");
        };
        if (indexes.empty() || indexes.back().name != text(0))
            indexes.push_back({text(0), text(1), {}});
        indexes.back().columns.push_back(text(2));
    }
    sqlite3_reset(st);
    if (step != SQLITE_DONE)
        return sqlError(impl.db, "read indexes");
    return indexes;
}

// Drops an index until the open transaction commits, which makes it again.
fnd::Status deferIndex(SqliteStore::Impl& impl, FileIndex& index) {
    FND_TRY(impl.exec(("DROP INDEX " + quotedName(index.name)).c_str()));
    impl.deferredIndexes.push_back(std::move(index.sql));
    return {};
}

} // namespace

fnd::Status SqliteStore::willInsertRows(const EntityDescription* e, std::size_t rows) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    if (rows < kBulkInsertRows || sqlite3_get_autocommit(impl_->db))
        return {};
    const std::string& table = e->tableName();
    if (impl_->deferredTables.contains(table))
        return {};
    // Counts no further than the rows that would make the drop not pay.
    const std::size_t enough = rows / kBulkInsertRatio + 1;
    if (FND_TRY(rowsUpTo(*impl_, table, enough)) >= enough)
        return {};
    auto indexes = FND_TRY(fileIndexes(*impl_, table));
    impl_->deferredTables.insert(table);
    for (FileIndex& index : indexes)
        FND_TRY(deferIndex(*impl_, index));
    return {};
}

fnd::Status SqliteStore::willUpdateRows(const EntityDescription* e, std::size_t rows,
                                        const std::function<const std::uint64_t*(std::size_t)>& changed) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    if (rows < kBulkUpdateRows || sqlite3_get_autocommit(impl_->db))
        return {};
    const std::string& table = e->tableName();
    // The properties of each index's columns (a bit per property, as
    // updateRow() takes them), and how many of the rows write one of them.
    // An index over anything else is kept.
    const std::size_t nAttr = e->attributes().size();
    const std::size_t words = (nAttr + e->relationships().size() + 63) / 64;
    std::map<std::string, std::size_t> properties;
    for (const auto& a : e->attributes())
        properties.emplace(EntityDescription::columnName(a.name), static_cast<std::size_t>(a.index));
    for (const RelationshipDescription* r : e->toOneRelationships())
        properties.emplace(EntityDescription::columnName(r->name),
                           nAttr + static_cast<std::size_t>(r->index));
    struct Candidate {
        FileIndex index;
        std::vector<std::uint64_t> columns;
        std::size_t moved = 0;
    };
    std::vector<Candidate> candidates;
    auto indexes = FND_TRY(fileIndexes(*impl_, table));
    for (FileIndex& index : indexes) {
        Candidate c{std::move(index), std::vector<std::uint64_t>(words, 0)};
        bool known = true;
        for (const std::string& column : c.index.columns) {
            const auto found = properties.find(column);
            known = known && found != properties.end();
            if (known)
                c.columns[found->second / 64] |= std::uint64_t{1} << (found->second % 64);
        }
        if (known)
            candidates.push_back(std::move(c));
    }
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint64_t* writes = changed(row);
        for (Candidate& c : candidates) {
            bool touches = !writes;
            for (std::size_t w = 0; w < words && !touches; ++w)
                touches = (writes[w] & c.columns[w]) != 0;
            c.moved += touches;
        }
    }
    std::size_t most = 0;
    for (const Candidate& c : candidates)
        most = std::max(most, c.moved);
    if (most < kBulkUpdateRows)
        return {};
    // Counts no further than the rows that would make no drop pay.
    const std::size_t held = FND_TRY(rowsUpTo(*impl_, table, most * kBulkUpdateRatio + 1));
    for (Candidate& c : candidates)
        if (c.moved >= kBulkUpdateRows && c.moved * kBulkUpdateRatio >= held)
            FND_TRY(deferIndex(*impl_, c.index));
    return {};
}

namespace {

// "INSERT OR FAIL INTO <table> (<columns>) VALUES (?, ...), ..." for `rows`
// rows. The rows go in inside a save's transaction, which is rolled back
// whole when a statement fails: undoing a failed statement's own rows is
// not needed. With the default conflict rule (ABORT) SQLite keeps, for every
// statement of many rows, a copy of each page the statement changes that
// was there before the transaction (a statement journal, written to a
// temporary file): a save into a store already holding many rows (the
// batches of a large first sync) wrote most index pages there again for
// each statement.
std::string insertSql(const EntityDescription* e, const std::string& columns, std::size_t rows) {
    std::string row = "(?, ?";
    for (std::size_t i = 0; i < e->attributes().size() + e->toOneRelationships().size(); ++i)
        row += ", ?";
    row += ")";
    std::string sql = "INSERT OR FAIL INTO " + e->tableName() + " (" + columns + ") VALUES " + row;
    for (std::size_t r = 1; r < rows; ++r)
        sql += ", " + row;
    return sql;
}

// Binds new rows to an insert statement. A binding stays through the
// statement's reset, so a parameter already NULL is not bound again (many
// columns of new rows are).
class NewRowBinder {
public:
    explicit NewRowBinder(sqlite3_stmt* statement)
        : statement_(statement), isNull_(static_cast<std::size_t>(sqlite3_bind_parameter_count(statement)) + 1) {}

    // Binds one row from parameter `i` on; returns the parameter after it.
    int bind(int i, const SqliteStore::NewRow& row) {
        sqlite3_bind_int64(statement_, i++, row.pk);
        sqlite3_bind_int64(statement_, i++, row.version);
        for (const auto& v : row.values) {
            if (v.isNull())
                bindNull(i++);
            else
                bindSet(i++, [&](int at) { bindValue(statement_, at, v, true); });
        }
        for (std::int64_t fk : row.toOne) {
            if (fk)
                bindSet(i++, [&](int at) { sqlite3_bind_int64(statement_, at, fk); });
            else
                bindNull(i++);
        }
        return i;
    }

private:
    void bindNull(int i) {
        if (!isNull_[static_cast<std::size_t>(i)]) {
            sqlite3_bind_null(statement_, i);
            isNull_[static_cast<std::size_t>(i)] = true;
        }
    }
    template <class Bind> void bindSet(int i, const Bind& bind) {
        bind(i);
        isNull_[static_cast<std::size_t>(i)] = false;
    }

    sqlite3_stmt* statement_;
    // Known to be NULL, by parameter (at first none is: whatever an earlier
    // use left bound is not known).
    std::vector<char> isNull_;
};

} // namespace

fnd::Status SqliteStore::insertRow(const EntityDescription* e, std::int64_t pk, std::int64_t version,
                                   std::span<const fnd::Value> values, std::span<const std::int64_t> toOne) {
    return insertRows(e, 1, [&](std::size_t) { return NewRow{pk, version, values, toOne}; });
}

fnd::Status SqliteStore::insertRows(const EntityDescription* e, std::size_t count,
                                    const std::function<NewRow(std::size_t)>& row) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    auto& slots = impl_->entityStatements[e->modelIndex()];
    std::size_t next = 0;
    if (count >= kInsertBatchRows) {
        sqlite3_stmt* st = FND_TRY(impl_->slot(slots.insertBatch, [&] {
            return insertSql(e, impl_->selectColumns(e, nullptr), kInsertBatchRows);
        }));
        NewRowBinder binder(st);
        for (; count - next >= kInsertBatchRows; next += kInsertBatchRows) {
            int i = 1;
            for (std::size_t r = 0; r < kInsertBatchRows; ++r)
                i = binder.bind(i, row(next + r));
            FND_TRY(impl_->stepDone(st, "insert"));
        }
    }
    if (next == count)
        return {};
    sqlite3_stmt* st =
        FND_TRY(impl_->slot(slots.insert, [&] { return insertSql(e, impl_->selectColumns(e, nullptr), 1); }));
    NewRowBinder binder(st);
    for (; next < count; ++next) {
        binder.bind(1, row(next));
        FND_TRY(impl_->stepDone(st, "insert"));
    }
    return {};
}

fnd::Result<SqliteStore::UpdateOutcome>
SqliteStore::updateRow(const EntityDescription* e, std::int64_t pk, std::int64_t expectedVersion,
                       std::int64_t newVersion, std::span<const fnd::Value> values,
                       std::span<const std::int64_t> toOne, const std::uint64_t* changed) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db)
        return closedError();
    const std::size_t nAttr = e->attributes().size();
    auto writes = [&](std::size_t property) {
        return !changed || ((changed[property / 64] >> (property % 64)) & 1u);
    };
    auto& slots = impl_->entityStatements[e->modelIndex()];
    auto build = [&] {
        std::string sql = "UPDATE " + e->tableName() + " SET Z_OPT = ?";
        for (const auto& a : e->attributes())
            if (writes(static_cast<std::size_t>(a.index)))
                sql += ", " + EntityDescription::columnName(a.name) + " = ?";
        for (const RelationshipDescription* r : e->toOneRelationships())
            if (writes(nAttr + static_cast<std::size_t>(r->index)))
                sql += ", " + EntityDescription::columnName(r->name) + " = ?";
        return sql + " WHERE Z_PK = ? AND Z_OPT = ?";
    };
    sqlite3_stmt* st = nullptr;
    if (!changed) {
        st = FND_TRY(impl_->slot(slots.update, build));
    } else {
        const std::span<const std::uint64_t> mask(changed, (nAttr + e->relationships().size() + 63) / 64);
        auto found = slots.partialUpdates.find(mask);
        if (found == slots.partialUpdates.end())
            found = slots.partialUpdates.emplace(std::vector<std::uint64_t>(mask.begin(), mask.end()), nullptr).first;
        st = FND_TRY(impl_->slot(found->second, build));
    }
    int i = 1;
    sqlite3_bind_int64(st, i++, newVersion);
    for (std::size_t a = 0; a < values.size(); ++a)
        if (writes(a))
            bindValue(st, i++, values[a], true);
    for (const RelationshipDescription* r : e->toOneRelationships()) {
        if (!writes(nAttr + static_cast<std::size_t>(r->index)))
            continue;
        std::int64_t fk = toOne[static_cast<std::size_t>(r->slot)];
        if (fk)
            sqlite3_bind_int64(st, i, fk);
        else
            sqlite3_bind_null(st, i);
        ++i;
    }
    sqlite3_bind_int64(st, i++, pk);
    sqlite3_bind_int64(st, i++, expectedVersion);
    FND_TRY(impl_->stepDone(st, "update"));
    return sqlite3_changes(impl_->db) > 0 ? UpdateOutcome::Written : UpdateOutcome::VersionChanged;
}

fnd::Status SqliteStore::deleteRow(const EntityDescription* e, std::int64_t pk) {
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = FND_TRY(impl_->prepare("DELETE FROM " + e->tableName() + " WHERE Z_PK = ?"));
    sqlite3_bind_int64(st, 1, pk);
    FND_TRY(impl_->stepDone(st, "delete"));
    for (const RelationshipDescription* r : e->toManyRelationships()) {
        if (!r->usesJoinTable())
            continue;
        st = FND_TRY(impl_->prepare("DELETE FROM " + r->joinTable +
                                    (r->joinOwner ? " WHERE Z_OWNER = ?" : " WHERE Z_TARGET = ?")));
        sqlite3_bind_int64(st, 1, pk);
        FND_TRY(impl_->stepDone(st, "delete"));
    }
    return {};
}

fnd::Status SqliteStore::joinInsert(const RelationshipDescription& owner, std::int64_t ownerPk,
                                    std::int64_t targetPk) {
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = FND_TRY(
        impl_->prepare("INSERT OR IGNORE INTO " + owner.joinTable + " (Z_OWNER, Z_TARGET) VALUES (?, ?)"));
    sqlite3_bind_int64(st, 1, ownerPk);
    sqlite3_bind_int64(st, 2, targetPk);
    return impl_->stepDone(st, "relate");
}

fnd::Status SqliteStore::joinDelete(const RelationshipDescription& owner, std::int64_t ownerPk,
                                    std::int64_t targetPk) {
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st =
        FND_TRY(impl_->prepare("DELETE FROM " + owner.joinTable + " WHERE Z_OWNER = ? AND Z_TARGET = ?"));
    sqlite3_bind_int64(st, 1, ownerPk);
    sqlite3_bind_int64(st, 2, targetPk);
    return impl_->stepDone(st, "unrelate");
}

} // namespace data
