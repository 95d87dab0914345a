#pragma once

#include "platform/data/Model.h"
#include "platform/data/Predicate.h"
#include "platform/data/SortDescriptor.h"
#include "platform/foundation/Cancellation.h"
#include "platform/foundation/Result.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3_stmt;

namespace data {

enum class JournalMode {
    WAL,     // live stores
    Delete,  // rollback journal: the file alone is the whole store (backups, copies)
};

struct StoreOptions {
    bool readOnly = false;
    // A file that came from outside (a backup handed over by another
    // application): opened read-only in SQLite's defensive mode with
    // untrusted schema, its schema must be exactly this model's and pass the
    // integrity check before anything is read from it.
    bool untrustedFile = false;
    // When the file's schema is an older one of this model: add the missing
    // tables, columns and indexes and drop the indexes the model no longer
    // has (otherwise a different schema is an error).
    bool migrate = true;
    JournalMode journalMode = JournalMode::WAL;
    // An existing file is checked whole (every page and record, in time
    // linear in its size) before anything is read from or written to it; a
    // damaged one fails to open with StoreCorrupt, left as it was. A live
    // store's write-ahead log is always checked before SQLite reads it (a
    // commit beyond a damaged frame fails the open the same way), and an
    // open that fails never copies the log into the file. With the check
    // or without, a file SQLite finds damaged fails the open with
    // StoreCorrupt only when SQLite's whole integrity check of it finds it
    // damaged too; a full, read-only or failing disk fails it with
    // StoreDiskFull, StoreAccessDenied or StoreIOError, never StoreCorrupt.
    bool checkIntegrity = false;
    // A file of the application's own where a clean close (the connection
    // closed, no log or journal left beside the store) notes the store file
    // as it left it: its size, modification and change times and inode. An
    // open that finds the file exactly so, with no log or journal beside
    // it, skips the integrity check: the file is as this program checked
    // and left it (any write to it changes its change time, which nothing
    // can set back). Empty: nothing is noted.
    std::filesystem::path cleanCloseRecord;
    // Work on a store of its own that may be abandoned (a backup being
    // written): once this is cancelled, the statement running and every
    // later one stop with StoreInterrupted, and the transaction they were
    // in rolls back; no transaction begins after it. Empty: the store's work
    // is never stopped.
    std::shared_ptr<const fnd::Cancellation> interruption;
};

// One row as the store holds it: the attributes in the entity's order and
// the primary keys of the to-one relationships (0 for nil).
struct RowData {
    std::int64_t pk = 0;
    std::int64_t version = 0;
    fnd::Array values;
    std::vector<std::int64_t> toOne;
};

// Where a fetch puts one row's columns (see SqliteStore::fetchRows): nowhere
// (`skip`: the caller holds the row already), straight into the caller's
// storage for them (`values` and `toOne`, one place per attribute and per
// to-one relationship of the entity), or, with neither, into the row handed
// out.
struct RowDestination {
    bool skip = false;
    std::span<fnd::Value> values;
    std::span<std::int64_t> toOne;
};

// What a fetch reads from one store.
struct StoreFetch {
    const EntityDescription* entity = nullptr;
    PredicatePtr predicate;                       // null: every row
    std::vector<SortDescriptor> sortDescriptors;  // then by primary key
    std::int64_t limit = 0;                       // 0: no limit
    std::int64_t offset = 0;
    // What a row fetch or a count (fetchRows, countRows) looks at every so
    // many of SQLite's steps: once it says to stop, it fails with
    // StoreInterrupted. Empty: it runs through.
    std::function<bool()> stop;
};

// One row of a value fetch (see SqliteStore::fetchValues), read in place:
// valid, texts included, only during the call it is lent to.
class ValueRow {
public:
    ValueRow(sqlite3_stmt* statement, const std::vector<const AttributeDescription*>& types)
        : statement_(statement), types_(types) {}

    bool isNull(std::size_t i) const;
    // The value as an integer (0 for null; a boolean as 0 or 1).
    std::int64_t integer(std::size_t i) const;
    // The value as text (empty for null).
    std::string_view text(std::size_t i) const;
    // The value as its attribute's type (a key as an integer), as a
    // dictionary fetch reads it.
    fnd::Value value(std::size_t i) const;
    // The value as an integer or text, or nothing for null: what isNull()
    // and then integer() or text() read, looked up once.
    std::optional<std::int64_t> integerOrNull(std::size_t i) const;
    std::optional<std::string_view> textOrNull(std::size_t i) const;

private:
    sqlite3_stmt* statement_;
    const std::vector<const AttributeDescription*>& types_;
};

// A store's mutex (recursive). On the main thread a wait for it looks for a
// request to end that only the main thread can see (a close waiting among
// the window's events: fnd::EndRequest::lookForRequest) every 50 ms, while
// another thread's statement holds the store: that may take seconds on a
// slow machine. (Made of a mutex and a condition rather than a timed mutex,
// whose timed wait ThreadSanitizer does not see.)
class StoreMutex {
public:
    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    unsigned depth_ = 0;   // the owner's locks
    unsigned waiting_ = 0; // threads waiting for it
};

// A persistent store in one SQLite file holding the entities of one
// configuration. Its own schema: a table "Z<ENTITY>" per entity with Z_PK,
// Z_OPT (the row version for optimistic locking), a column per attribute and
// per to-one relationship; a join table per many-to-many relationship; and
// Z_METADATA with the model's hash, the configuration and the store's
// identifier. Thread-safe: one connection, serialised by the store's mutex;
// prepared statements are cached per store.
class SqliteStore {
public:
    struct Impl;

    static fnd::Result<std::shared_ptr<SqliteStore>> open(std::shared_ptr<const ManagedObjectModel> model,
                                                          std::string configuration,
                                                          const std::filesystem::path& path,
                                                          const StoreOptions& options);
    // Whether the store file at `file` (with the log beside it) is whole:
    // SQLite's whole integrity check of it, read only, with nothing written
    // to it. StoreCorrupt when it is damaged (or no database, or emptied);
    // another error when it could not be read (its disk). The error names
    // the file (kFilePathErrorKey).
    static fnd::Status checkFile(const std::filesystem::path& file);
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const std::string& identifier() const;
    const std::filesystem::path& path() const;
    const std::string& configuration() const;
    const StoreOptions& options() const;
    bool isReadOnly() const;
    bool holdsEntity(const EntityDescription* entity) const;
    const ManagedObjectModel& model() const;

    // Writes the whole store into one self-contained file at `path`
    // (rollback journal, a fresh identifier), through a temporary file that
    // is renamed into place only when complete.
    fnd::Status copyTo(const std::filesystem::path& path) const;
    // Closes the connection; later calls fail (but for commitCount()).
    void close();
    // Holds the connection's page cache to `kibibytes` from now on, letting
    // go of the pages beyond: for a run that only reads the store through
    // once more, which gains nothing from pages kept.
    fnd::Status limitPageCache(std::size_t kibibytes);
    // A commit that leaves many pages in the write-ahead log copies them
    // into the file on a thread of its own: waits until that copy is done
    // (the file alone then holds every commit, unless another came since).
    void waitForCheckpoint();
    bool isClosed() const;

    // --- For the coordinator and contexts ---
    std::int64_t allocatePrimaryKey(const EntityDescription* entity);

    // The row, or nullopt when it does not exist.
    fnd::Result<std::optional<RowData>> readRow(const EntityDescription* entity, std::int64_t pk) const;
    // The rows of the entity whose keys lie in [first, last], in key order
    // (one statement for a run of keys: what a merge of many new objects
    // reads).
    fnd::Status readRowRange(const EntityDescription* entity, std::int64_t first, std::int64_t last,
                             const std::function<void(RowData&)>& row) const;
    // The same rows with their keys alone: key, version and to-one keys
    // (values stay empty).
    fnd::Status readKeyRange(const EntityDescription* entity, std::int64_t first, std::int64_t last,
                             const std::function<void(RowData&)>& row) const;
    // The to-many lists of many owners at once (a few statements instead of
    // one per owner): `each` gets every owner of `owners`, with its targets
    // in key order (empty when it has none).
    fnd::Status readToManyLists(
        const RelationshipDescription& relationship, const std::vector<std::int64_t>& owners,
        const std::function<void(std::int64_t owner, std::vector<std::int64_t>& targets)>& each) const;
    fnd::Result<std::vector<std::int64_t>> readToMany(const RelationshipDescription& relationship,
                                                      std::int64_t pk) const;
    // Calls `row` for each matching row in order, after the statement is
    // done. `place` (given each row's key and version while the statement
    // steps, with the store locked) says where the row's columns go: a row
    // skipped or read into the caller's storage comes to `row` with its key
    // and version alone (values and to-one keys empty).
    using RowPlacer = std::function<RowDestination(std::int64_t pk, std::int64_t version)>;
    fnd::Status fetchRows(const StoreFetch& fetch, const std::function<void(RowData&)>& row,
                          const RowPlacer& place = {}) const;
    fnd::Result<std::int64_t> countRows(const StoreFetch& fetch) const;
    // How many rows the last fetch of every row of `entity` (no predicate,
    // no paging) found here, 0 before the first: what the next such fetch
    // will likely find, for sizing what it fills (rows added or deleted
    // since make it a guess, never a count).
    std::size_t rowsOfLastWholeFetch(const EntityDescription* entity) const;
    // Rows of the key paths `properties` ("SELF": the row's primary key),
    // grouped by `groupBy` when given; null values leave their key out.
    // Rows neither grouped nor distinct come in the sort's order, then by
    // primary key.
    fnd::Result<std::vector<fnd::Dictionary>> fetchDictionaries(const StoreFetch& fetch,
                                                                const std::vector<std::string>& properties,
                                                                const std::vector<std::string>& groupBy,
                                                                bool distinct) const;
    // The same rows' values (neither grouped nor distinct) one row at a
    // time, in the order of `properties`, with nothing made of them: for a
    // caller that reads many rows once. `row` runs while the store is
    // locked: it must not use the store.
    fnd::Status fetchValues(const StoreFetch& fetch, const std::vector<std::string>& properties,
                            const std::function<void(const ValueRow&)>& row) const;

    // A write transaction: the store's lock and an immediate SQLite
    // transaction, held from begin() until commit() or the end of the
    // object, which rolls back whatever was not committed. The writes below
    // belong inside one, on the thread that began it.
    class Transaction {
    public:
        Transaction(Transaction&& other) noexcept;
        Transaction& operator=(Transaction&&) = delete;
        Transaction(const Transaction&) = delete;
        ~Transaction();
        // From now on the transaction's statements look at `stop` as they
        // step (every so many of SQLite's steps): once it says so they fail
        // with StoreInterrupted. `stop` lives as long as the transaction. For
        // work that may be given up whole: its caller looks at `stop` once
        // more before it commits (one look for all the stores it writes).
        void stopWhen(const std::function<bool()>& stop);
        // Ends the transaction, keeping its writes; on failure it is rolled
        // back. The commit runs through whatever stopWhen() was given.
        fnd::Status commit();

    private:
        friend class SqliteStore;
        Transaction(Impl* impl, std::unique_lock<StoreMutex> lock, bool nested = false);
        Impl* impl_;
        std::unique_lock<StoreMutex> lock_;
        // A savepoint in the held transaction (see holdCommits()).
        bool nested_ = false;
        // What its statements look at to stop (see stopWhen()); null: none.
        const std::function<bool()>* stop_ = nullptr;
    };
    fnd::Result<Transaction> begin();
    // From now on the commits of transactions begun on the calling thread
    // are held: the first leaves its SQLite transaction open, each later one
    // is a savepoint in it (one that fails rolls back alone), and
    // commitHeld() commits them all at once, so a page many of them write
    // (an index's) is written to the log once instead of at every commit.
    // Until then other connections and processes see none of the held
    // writes, while this connection's readers see them; a transaction begun
    // on another thread first commits what is held, as one commit. A hold
    // ended by the store's close or the process's end loses what it held.
    void holdCommits();
    // Commits what is held, as one commit, and ends the hold. Answers
    // whether anything was held; on failure the held writes are rolled back.
    fnd::Result<bool> commitHeld();
    // A count that moves whenever the file may have been written since it
    // was last asked: by a commit of this store, or of another connection
    // (another process). Equal counts mean the rows are as they were.
    std::uint64_t changeCount() const;
    // The write transactions ever committed to the file, by any connection
    // or process (kept in the file with the writes it counts): of one store
    // identifier, equal counts mean the rows are as they were, also across
    // runs. A closed store answers the count the file had when it closed
    // it: what was committed while it was open stays known after its close.
    fnd::Result<std::uint64_t> commitCount() const;
    // A value of the file's metadata that its user keeps there (none when it
    // was never written); the store's own keys (the model's hash, the
    // configuration, the identifier, the format, the commit count) are
    // refused.
    fnd::Result<std::optional<std::string>> metadataValue(const std::string& key) const;
    // Inside a transaction: writes such a value with it, so it is in the
    // file exactly when the transaction's writes are (see
    // ManagedObjectContext::save(const StoreMetadata&)).
    fnd::Status setMetadataValue(const std::string& key, const std::string& value);

    // Inside a transaction, before `rows` new rows of `entity` are inserted:
    // when they are many and many times what its table holds, the table's
    // indexes are dropped now and made again, each in one sorted pass, when
    // the transaction commits (instead of being kept up row by row). A
    // rollback brings them back as they were.
    fnd::Status willInsertRows(const EntityDescription* entity, std::size_t rows);
    // Inside a transaction, before `rows` rows of `entity` are updated,
    // `changed(i)` the i'th one's properties as updateRow() takes them: an
    // index whose columns many of them write, half the table's rows or more,
    // is dropped now and made again in one sorted pass when the transaction
    // commits (instead of each row's entry being moved). A rollback brings
    // it back as it was.
    fnd::Status willUpdateRows(const EntityDescription* entity, std::size_t rows,
                               const std::function<const std::uint64_t*(std::size_t)>& changed);
    fnd::Status insertRow(const EntityDescription* entity, std::int64_t pk, std::int64_t version,
                          std::span<const fnd::Value> values, std::span<const std::int64_t> toOne);
    // One new row of insertRows().
    struct NewRow {
        std::int64_t pk = 0;
        std::int64_t version = 0;
        std::span<const fnd::Value> values;
        std::span<const std::int64_t> toOne;
    };
    // Inserts `count` new rows of `entity`, `row(i)` giving the i'th (in
    // key order for the table's sake), many rows to a statement: a row
    // then costs SQLite no statement of its own.
    fnd::Status insertRows(const EntityDescription* entity, std::size_t count,
                           const std::function<NewRow(std::size_t)>& row);
    enum class UpdateOutcome {
        Written,
        VersionChanged, // the row's version is not the expected one (or the row is gone)
    };
    // Writes the properties flagged in `changed` (a bit per property,
    // attributes then relationships by index, in words of 64; null: all)
    // when the row is still at `expectedVersion`.
    fnd::Result<UpdateOutcome> updateRow(const EntityDescription* entity, std::int64_t pk,
                                         std::int64_t expectedVersion, std::int64_t newVersion,
                                         std::span<const fnd::Value> values, std::span<const std::int64_t> toOne,
                                         const std::uint64_t* changed);
    fnd::Status deleteRow(const EntityDescription* entity, std::int64_t pk);
    // Join-table rows, named from the owning side's relationship.
    fnd::Status joinInsert(const RelationshipDescription& owner, std::int64_t ownerPk, std::int64_t targetPk);
    fnd::Status joinDelete(const RelationshipDescription& owner, std::int64_t ownerPk, std::int64_t targetPk);

private:
    friend class SqliteStoreTestApi; // tests count the rows a step reads
    // How many rows' columns this store has read so far (every kind of read).
    std::uint64_t rowsRead() const;

    explicit SqliteStore(std::unique_ptr<Impl> impl);
    // The steps of open() that write to the file: a new store's tables and
    // metadata (false when another process made them first), and an
    // existing store's checks against the model, migrated when allowed.
    static fnd::Result<bool> createSchema(Impl& impl, const std::string& hash);
    static fnd::Status openExisting(Impl& impl, const std::string& hash);
    fnd::Status readRange(const EntityDescription* entity, std::int64_t first, std::int64_t last, bool keysOnly,
                          const std::function<void(RowData&)>& row) const;
    std::unique_ptr<Impl> impl_;
};

} // namespace data
