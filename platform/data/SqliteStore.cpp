#include "platform/data/SqliteStore.h"

#include "platform/data/SqlBind.h"
#include "platform/data/SqlFunctions.h"
#include "platform/foundation/RandomUUID.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

namespace data {

namespace {

// A paged fetch ends its statement with " LIMIT ? OFFSET ?", whose values are
// bound after the predicate's.
bool isPaged(const StoreFetch& f) { return f.limit > 0 || f.offset > 0; }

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

fnd::Error storeError(int code, const std::string& text) { return fnd::Error(kStoreErrorDomain, code, text); }

fnd::Error sqlError(sqlite3* db, const std::string& what) {
    std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    return storeError(StoreSqlError, msg);
}


// Reads a stored column back as the attribute's type.
fnd::Value readTyped(sqlite3_stmt* st, int col, AttributeType type) {
    int t = sqlite3_column_type(st, col);
    if (t == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return fnd::Value(static_cast<std::int64_t>(sqlite3_column_int64(st, col)));
    case AttributeType::Boolean:
        return fnd::Value(sqlite3_column_int64(st, col) != 0);
    case AttributeType::Double:
        return fnd::Value(sqlite3_column_double(st, col));
    case AttributeType::Date:
        return fnd::Value(fnd::Date(sqlite3_column_double(st, col)));
    case AttributeType::String: {
        const unsigned char* text = sqlite3_column_text(st, col);
        int n = sqlite3_column_bytes(st, col);
        return fnd::Value(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)));
    }
    case AttributeType::Binary:
    case AttributeType::Transformable: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
        int n = sqlite3_column_bytes(st, col);
        return fnd::Value(fnd::Data(p, p + n));
    }
    }
    return columnValue(st, col);
}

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
    std::vector<bool> holds;  // by entity model index
    mutable std::recursive_mutex mutex;
    mutable std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StmtDeleter>> statements;
    std::mutex pkMutex;
    std::vector<std::int64_t> nextPk;  // by entity model index
    // The per-row statements of each entity, prepared once.
    struct EntityStatements {
        std::unique_ptr<sqlite3_stmt, StmtDeleter> insert, update, read;
        // Updates of some columns, by the mask of the properties they write.
        std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StmtDeleter>> partialUpdates;
    };
    mutable std::vector<EntityStatements> entityStatements;

    // A per-entity statement, prepared on first use and reset (bindings are
    // all rebound by the caller).
    sqlite3_stmt* slot(std::unique_ptr<sqlite3_stmt, StmtDeleter>& stmt, const std::function<std::string()>& sql,
                       fnd::Error* error) const {
        if (!db) {
            fnd::setError(error, storeError(StoreOpenError, "The store is closed"));
            return nullptr;
        }
        if (stmt) {
            sqlite3_reset(stmt.get());
            return stmt.get();
        }
        sqlite3_stmt* st = nullptr;
        std::string text = sql();
        if (sqlite3_prepare_v3(db, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK) {
            fnd::setError(error, sqlError(db, "prepare"));
            return nullptr;
        }
        stmt.reset(st);
        return st;
    }

    ~Impl() { closeDb(); }

    void closeDb() {
        statements.clear();
        entityStatements.clear();
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }

    // A cached statement, reset and unbound.
    sqlite3_stmt* prepare(const std::string& sql, fnd::Error* error) const {
        if (!db) {
            fnd::setError(error, storeError(StoreOpenError, "The store is closed"));
            return nullptr;
        }
        auto it = statements.find(sql);
        if (it != statements.end()) {
            sqlite3_reset(it->second.get());
            sqlite3_clear_bindings(it->second.get());
            return it->second.get();
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK) {
            fnd::setError(error, sqlError(db, "prepare"));
            return nullptr;
        }
        if (statements.size() >= kStatementCacheLimit)
            statements.clear();
        statements.emplace(sql, std::unique_ptr<sqlite3_stmt, StmtDeleter>(st));
        return st;
    }

    // A fetch's statement, the predicate's values and the paging bound.
    sqlite3_stmt* prepareFetch(const std::string& sql, const std::vector<fnd::Value>& binds, const StoreFetch& f,
                               fnd::Error* error) const {
        sqlite3_stmt* st = prepare(sql, error);
        if (st) {
            bindValues(st, 1, binds);
            bindPaging(st, binds.size(), f);
        }
        return st;
    }

    bool exec(const char* sql, fnd::Error* error) const {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            std::string text = msg ? msg : "SQL error";
            sqlite3_free(msg);
            fnd::setError(error, storeError(StoreSqlError, std::string(sql).substr(0, 60) + ": " + text));
            return false;
        }
        return true;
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

    void readRowColumns(sqlite3_stmt* st, const EntityDescription* e, RowData& out) const {
        out.pk = sqlite3_column_int64(st, 0);
        out.version = sqlite3_column_int64(st, 1);
        const auto& attrs = e->attributes();
        out.values.resize(attrs.size());
        int col = 2;
        for (std::size_t i = 0; i < attrs.size(); ++i)
            out.values[i] = readTyped(st, col++, attrs[i].type);
        const auto& ones = e->toOneRelationships();
        out.toOne.resize(ones.size());
        for (std::size_t i = 0; i < ones.size(); ++i)
            out.toOne[i] = sqlite3_column_int64(st, col++);
    }

    bool metadata(std::map<std::string, std::string>& meta, fnd::Error* error) const {
        sqlite3_stmt* st = prepare("SELECT Z_KEY, Z_VALUE FROM Z_METADATA", error);
        if (!st)
            return false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const char* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (k && v)
                meta[k] = v;
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            fnd::setError(error, sqlError(db, "metadata"));
            return false;
        }
        return true;
    }

    bool setMetadata(const std::string& key, const std::string& value, fnd::Error* error) const {
        sqlite3_stmt* st = prepare("INSERT OR REPLACE INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)", error);
        if (!st)
            return false;
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            fnd::setError(error, sqlError(db, "metadata"));
            return false;
        }
        return true;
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
                    std::string part = body.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                    pos = comma == std::string::npos ? body.size() : comma + 2;
                    if (part.rfind("PRIMARY KEY (", 0) == 0) {
                        pos = body.size();  // the composite key ends the list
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

    // Checks the file's schema against the model: only the expected tables
    // (with exactly the expected columns) and indexes, nothing else (no
    // views, triggers or virtual tables). With `migrate`, adds what is
    // missing instead of failing (trusted files only).
    bool checkSchema(bool migrate, fnd::Error* error) {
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
            if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", -1, &st, nullptr) !=
                SQLITE_OK) {
                fnd::setError(error, storeError(StoreIncompatibleSchema, std::string("Unreadable schema: ") +
                                                                             sqlite3_errmsg(db)));
                return false;
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                auto text = [&](int c) {
                    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    return std::string(p ? p : "");
                };
                entries.push_back({text(0), text(1), text(2), text(3), sqlite3_column_type(st, 3) == SQLITE_NULL});
            }
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) {
                fnd::setError(error, storeError(StoreIncompatibleSchema, std::string("Unreadable schema: ") +
                                                                             sqlite3_errmsg(db)));
                return false;
            }
        }
        auto reject = [&](const std::string& why) {
            fnd::setError(error, storeError(StoreIncompatibleSchema, "The file is not a store of this model (" + why + ")"));
            return false;
        };
        std::set<std::string> seenTables, seenIndexes;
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
                if (it == indexes.end() || it->second != e.sql)
                    return reject("unexpected index " + e.name);
                seenIndexes.insert(e.name);
            } else {
                return reject("unexpected " + e.type + " " + e.name);
            }
        }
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
                if (!exec(alter.c_str(), error))
                    return false;
            }
        }
        for (const auto& stmt : model->schemaStatements(configuration)) {
            bool isTable = stmt.rfind("CREATE TABLE ", 0) == 0;
            std::size_t nameEnd = stmt.find(' ', 13);
            std::string name = stmt.substr(13, nameEnd - 13);
            if ((isTable && seenTables.count(name)) || (!isTable && seenIndexes.count(name)))
                continue;
            if (!migrate)
                return reject("missing " + std::string(isTable ? "table " : "index ") + name);
            if (!exec(stmt.c_str(), error))
                return false;
        }
        return true;
    }

    bool integrityCheck(fnd::Error* error) const {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &st, nullptr) != SQLITE_OK) {
            fnd::setError(error, storeError(StoreCorrupt, std::string("Integrity check failed: ") + sqlite3_errmsg(db)));
            return false;
        }
        std::string result;
        if (sqlite3_step(st) == SQLITE_ROW) {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            result = p ? p : "";
        }
        sqlite3_finalize(st);
        if (result != "ok") {
            fnd::setError(error, storeError(StoreCorrupt, "The store file is damaged (" + result + ")"));
            return false;
        }
        return true;
    }

    bool loadPrimaryKeys(fnd::Error* error) {
        nextPk.assign(model->entities().size(), 1);
        for (const auto& e : model->entities()) {
            if (!holds[e->modelIndex()])
                continue;
            sqlite3_stmt* st = prepare("SELECT MAX(Z_PK) FROM " + e->tableName(), error);
            if (!st)
                return false;
            if (sqlite3_step(st) == SQLITE_ROW)
                nextPk[e->modelIndex()] = sqlite3_column_int64(st, 0) + 1;
            sqlite3_reset(st);
        }
        return true;
    }

    bool stepDone(sqlite3_stmt* st, const char* what, fnd::Error* error) const {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            fnd::setError(error, sqlError(db, what));
            return false;
        }
        return true;
    }

    // Maps key paths to columns, adding the LEFT JOINs of to-one hops.
    struct Mapper : SqlMapper {
        const EntityDescription* root;
        std::string joins;
        std::map<std::string, std::pair<std::string, const EntityDescription*>> aliases;
        std::vector<const AttributeDescription*>* lastAttributes = nullptr;

        explicit Mapper(const EntityDescription* e) : root(e) {}

        std::optional<std::string> columnForKeyPath(const std::vector<std::string>& path, fnd::Error* error) override {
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
                if (!r) {
                    fnd::setError(error, fnd::Error(kPredicateErrorDomain, PredicateUnknownKeyError,
                                                    "Unknown key '" + key + "' of entity " + e->name()));
                    return std::nullopt;
                }
                if (r->toMany) {
                    fnd::setError(error, fnd::Error(kPredicateErrorDomain, PredicateUnsupportedError,
                                                    "To-many key '" + key + "' in a key path"));
                    return std::nullopt;
                }
                if (last) {
                    if (lastAttributes)
                        lastAttributes->push_back(nullptr);
                    return alias + "." + EntityDescription::columnName(key);
                }
                prefix += key + ".";
                auto it = aliases.find(prefix);
                if (it == aliases.end()) {
                    std::string a = "j" + std::to_string(aliases.size() + 1);
                    joins += " LEFT JOIN " + r->destination->tableName() + " " + a + " ON " + a + ".Z_PK = " + alias +
                             "." + EntityDescription::columnName(key);
                    it = aliases.emplace(prefix, std::make_pair(a, r->destination)).first;
                }
                alias = it->second.first;
                e = it->second.second;
            }
            return std::nullopt;
        }
        std::string selfExpression() override { return "t0.Z_PK"; }
    };

    // WHERE and ORDER BY for a fetch; `binds` gets the predicate's values.
    bool compileFetch(const StoreFetch& f, Mapper& mapper, std::string& where, std::string& order,
                      std::vector<fnd::Value>& binds, fnd::Error* error) const {
        if (f.predicate) {
            if (!f.predicate->compile(mapper, where, binds, error))
                return false;
        }
        if (!f.sortDescriptors.empty()) {
            if (!compileOrderBy(f.sortDescriptors, mapper, order, error))
                return false;
        }
        return true;
    }
};

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteStore::~SqliteStore() = default;

std::shared_ptr<SqliteStore> SqliteStore::open(std::shared_ptr<const ManagedObjectModel> model, std::string configuration,
                                               const std::filesystem::path& path, const StoreOptions& options,
                                               fnd::Error* error) {
    if (!model || !model->isFinalized()) {
        fnd::setError(error, storeError(StoreInvalidModel, "The model is not finalized"));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->model = model;
    impl->configuration = configuration;
    impl->path = path;
    impl->options = options;
    if (options.untrustedFile) {
        impl->options.readOnly = true;
        impl->options.migrate = false;
    }
    impl->holds.assign(model->entities().size(), false);
    auto entities = model->entitiesForConfiguration(configuration);
    if (entities.empty()) {
        fnd::setError(error, storeError(StoreInvalidModel, "Configuration '" + configuration + "' has no entities"));
        return nullptr;
    }
    for (const EntityDescription* e : entities)
        impl->holds[e->modelIndex()] = true;

    const bool readOnly = impl->options.readOnly;
    std::error_code ec;
    bool exists = std::filesystem::exists(path, ec);
    if (readOnly && !exists) {
        fnd::setError(error, storeError(StoreOpenError, "No store file at " + path.string()));
        return nullptr;
    }
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    flags |= SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) {
        fnd::setError(error, storeError(StoreOpenError, "Cannot open " + path.string() + ": " +
                                                            (impl->db ? sqlite3_errmsg(impl->db) : "out of memory")));
        return nullptr;
    }
    sqlite3* db = impl->db;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    if (options.untrustedFile) {
        // Nothing in the file may run code or reach outside it.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024);
        sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
        if (!impl->exec("PRAGMA trusted_schema=OFF", error) || !impl->exec("PRAGMA query_only=ON", error) ||
            !impl->exec("PRAGMA cell_size_check=ON", error))
            return nullptr;
    } else {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        impl->exec("PRAGMA trusted_schema=OFF", nullptr);
    }

    // Is it a database at all, and empty?
    int tableCount = -1;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            tableCount = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    if (tableCount < 0) {
        fnd::setError(error, storeError(StoreIncompatibleSchema, "Not a store file: " + path.string() + " (" +
                                                                     sqlite3_errmsg(db) + ")"));
        return nullptr;
    }

    if (!readOnly) {
        const char* journal = options.journalMode == JournalMode::WAL ? "PRAGMA journal_mode=WAL"
                                                                       : "PRAGMA journal_mode=DELETE";
        if (!impl->exec(journal, error) || !impl->exec("PRAGMA synchronous=NORMAL", error) ||
            !impl->exec("PRAGMA foreign_keys=OFF", error))
            return nullptr;
    }

    const std::string hash = model->versionHash(configuration);
    if (tableCount == 0) {
        if (readOnly) {
            fnd::setError(error, storeError(StoreIncompatibleSchema, "The file is empty: " + path.string()));
            return nullptr;
        }
        if (!impl->exec("BEGIN IMMEDIATE", error))
            return nullptr;
        bool ok = true;
        for (const auto& stmt : model->schemaStatements(configuration))
            ok = ok && impl->exec(stmt.c_str(), error);
        impl->identifier = fnd::randomUUIDString();
        ok = ok && impl->setMetadata(kMetaModelHash, hash, error) &&
             impl->setMetadata(kMetaConfiguration, configuration, error) &&
             impl->setMetadata(kMetaIdentifier, impl->identifier, error) &&
             impl->setMetadata(kMetaFormat, kFormatVersion, error);
        if (!ok) {
            impl->exec("ROLLBACK", nullptr);
            return nullptr;
        }
        if (!impl->exec("COMMIT", error))
            return nullptr;
    } else {
        // The schema is checked before anything else is read.
        if (!impl->options.migrate || readOnly) {
            if (!impl->checkSchema(false, error))
                return nullptr;
        }
        std::map<std::string, std::string> meta;
        if (!impl->metadata(meta, error))
            return nullptr;
        if (meta[kMetaConfiguration] != configuration || meta[kMetaFormat] != kFormatVersion ||
            meta[kMetaIdentifier].empty()) {
            fnd::setError(error, storeError(StoreIncompatibleSchema, "The file is not a '" + configuration +
                                                                         "' store of this model"));
            return nullptr;
        }
        if (meta[kMetaModelHash] != hash) {
            if (!impl->options.migrate || readOnly) {
                fnd::setError(error, storeError(StoreIncompatibleSchema, "The store was made by another model version"));
                return nullptr;
            }
            if (!impl->exec("BEGIN IMMEDIATE", error))
                return nullptr;
            if (!impl->checkSchema(true, error) || !impl->setMetadata(kMetaModelHash, hash, error)) {
                impl->exec("ROLLBACK", nullptr);
                return nullptr;
            }
            if (!impl->exec("COMMIT", error))
                return nullptr;
        }
        impl->identifier = meta[kMetaIdentifier];
        if (options.untrustedFile && !impl->integrityCheck(error))
            return nullptr;
    }
    if (registerSqlFunctions(db) != SQLITE_OK) {
        fnd::setError(error, sqlError(db, "register functions"));
        return nullptr;
    }
    if (!impl->loadPrimaryKeys(error))
        return nullptr;
    impl->entityStatements.resize(model->entities().size());
    return std::shared_ptr<SqliteStore>(new SqliteStore(std::move(impl)));
}

const std::string& SqliteStore::identifier() const { return impl_->identifier; }
const std::filesystem::path& SqliteStore::path() const { return impl_->path; }
const std::string& SqliteStore::configuration() const { return impl_->configuration; }
const StoreOptions& SqliteStore::options() const { return impl_->options; }
bool SqliteStore::isReadOnly() const { return impl_->options.readOnly; }
const ManagedObjectModel& SqliteStore::model() const { return *impl_->model; }
std::recursive_mutex& SqliteStore::mutex() const { return impl_->mutex; }

bool SqliteStore::holdsEntity(const EntityDescription* entity) const {
    return entity && entity->modelIndex() >= 0 && static_cast<std::size_t>(entity->modelIndex()) < impl_->holds.size() &&
           impl_->holds[entity->modelIndex()] && impl_->model->entity(entity->name()) == entity;
}

void SqliteStore::close() {
    std::lock_guard lock(impl_->mutex);
    impl_->closeDb();
}

bool SqliteStore::isClosed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->db == nullptr;
}

std::int64_t SqliteStore::allocatePrimaryKey(const EntityDescription* entity) {
    std::lock_guard lock(impl_->pkMutex);
    return impl_->nextPk[entity->modelIndex()]++;
}

bool SqliteStore::copyTo(const std::filesystem::path& path, fnd::Error* error) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db) {
        fnd::setError(error, storeError(StoreOpenError, "The store is closed"));
        return false;
    }
    std::filesystem::path tmp = path;
    tmp += ".partial";
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    auto fail = [&](fnd::Error e) {
        std::filesystem::remove(tmp, ec);
        fnd::setError(error, std::move(e));
        return false;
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
        if (sqlite3_open_v2(tmp.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
            fnd::Error e = sqlError(out, "copy");
            sqlite3_close_v2(out);
            return fail(e);
        }
        char* msg = nullptr;
        int rc = sqlite3_exec(out, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &msg);
        std::string text = msg ? msg : "";
        sqlite3_free(msg);
        if (rc == SQLITE_OK) {
            // The copy is a store of its own.
            sqlite3_stmt* st = nullptr;
            rc = sqlite3_prepare_v2(out, "UPDATE Z_METADATA SET Z_VALUE = ? WHERE Z_KEY = ?", -1, &st, nullptr);
            if (rc == SQLITE_OK) {
                std::string id = fnd::randomUUIDString();
                sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, kMetaIdentifier, -1, SQLITE_STATIC);
                rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
            }
            if (rc != SQLITE_OK)
                text = sqlite3_errmsg(out);
            sqlite3_finalize(st);
        }
        sqlite3_close_v2(out);
        if (rc != SQLITE_OK)
            return fail(storeError(StoreSqlError, "copy: " + text));
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec)
        return fail(storeError(StoreOpenError, "Cannot write " + path.string() + ": " + ec.message()));
    return true;
}

bool SqliteStore::readRow(const EntityDescription* e, std::int64_t pk, RowData& out, fnd::Error* error) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->db) {
        fnd::setError(error, storeError(StoreOpenError, "The store is closed"));
        return false;
    }
    sqlite3_stmt* st = impl_->slot(
        impl_->entityStatements[e->modelIndex()].read,
        [&] { return "SELECT " + impl_->selectColumns(e, nullptr) + " FROM " + e->tableName() + " WHERE Z_PK = ?"; },
        error);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, pk);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        impl_->readRowColumns(st, e, out);
        sqlite3_reset(st);
        return true;
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE)
        fnd::setError(error, sqlError(impl_->db, "read"));
    return false;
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

bool SqliteStore::readToManyLists(const RelationshipDescription& r, const std::vector<std::int64_t>& owners,
                                  const std::function<void(std::int64_t, std::vector<std::int64_t>&)>& each,
                                  fnd::Error* error) const {
    constexpr std::size_t kChunk = 500; // bound parameters per statement
    const ToManyColumns c = toManyColumns(r);
    std::vector<std::int64_t> sorted(owners);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::int64_t> targets;
    for (std::size_t begin = 0; begin < sorted.size(); begin += kChunk) {
        const std::size_t end = std::min(sorted.size(), begin + kChunk);
        std::string sql = "SELECT " + c.owner + ", " + c.target + " FROM " + c.table + " WHERE " + c.owner + " IN (";
        for (std::size_t i = begin; i < end; ++i)
            sql += i == begin ? "?" : ", ?";
        sql += ") ORDER BY " + c.owner + ", " + c.target;
        // The pairs are read first and handed out after the statement is
        // done, so `each` may use the store.
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        {
            std::lock_guard lock(impl_->mutex);
            sqlite3_stmt* st = impl_->prepare(sql, error);
            if (!st)
                return false;
            for (std::size_t i = begin; i < end; ++i)
                sqlite3_bind_int64(st, static_cast<int>(i - begin) + 1, sorted[i]);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                pairs.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                fnd::setError(error, sqlError(impl_->db, "read relationships"));
                return false;
            }
        }
        std::size_t p = 0;
        for (std::size_t i = begin; i < end; ++i) {
            targets.clear();
            for (; p < pairs.size() && pairs[p].first == sorted[i]; ++p)
                targets.push_back(pairs[p].second);
            each(sorted[i], targets);
        }
    }
    return true;
}

bool SqliteStore::readToMany(const RelationshipDescription& r, std::int64_t pk, std::vector<std::int64_t>& out,
                             fnd::Error* error) const {
    std::lock_guard lock(impl_->mutex);
    const ToManyColumns c = toManyColumns(r);
    const std::string sql =
        "SELECT " + c.target + " FROM " + c.table + " WHERE " + c.owner + " = ? ORDER BY " + c.target;
    sqlite3_stmt* st = impl_->prepare(sql, error);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, pk);
    out.clear();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        fnd::setError(error, sqlError(impl_->db, "read relationship"));
        return false;
    }
    return true;
}

bool SqliteStore::fetchRows(const StoreFetch& f, const std::function<void(RowData&)>& row, fnd::Error* error) const {
    Impl::Mapper mapper(f.entity);
    std::string where, order;
    std::vector<fnd::Value> binds;
    if (!impl_->compileFetch(f, mapper, where, order, binds, error))
        return false;
    std::string sql = "SELECT " + impl_->selectColumns(f.entity, "t0") + " FROM " + f.entity->tableName() + " t0" +
                      mapper.joins;
    if (!where.empty())
        sql += " WHERE " + where;
    sql += " ORDER BY " + (order.empty() ? std::string() : order + ", ") + "t0.Z_PK";
    if (isPaged(f))
        sql += " LIMIT ? OFFSET ?";
    // The rows are read first and handed out after the statement is done,
    // so the callback may use the store (even run the same fetch) freely.
    std::vector<RowData> rows;
    {
        std::lock_guard lock(impl_->mutex);
        sqlite3_stmt* st = impl_->prepareFetch(sql, binds, f, error);
        if (!st)
            return false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            rows.emplace_back();
            impl_->readRowColumns(st, f.entity, rows.back());
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            fnd::setError(error, sqlError(impl_->db, "fetch"));
            return false;
        }
    }
    for (RowData& r : rows)
        row(r);
    return true;
}

std::optional<std::int64_t> SqliteStore::countRows(const StoreFetch& f, fnd::Error* error) const {
    Impl::Mapper mapper(f.entity);
    std::string where, order;
    std::vector<fnd::Value> binds;
    StoreFetch unsorted = f;
    unsorted.sortDescriptors.clear();
    if (!impl_->compileFetch(unsorted, mapper, where, order, binds, error))
        return std::nullopt;
    std::string inner = "SELECT t0.Z_PK FROM " + f.entity->tableName() + " t0" + mapper.joins;
    if (!where.empty())
        inner += " WHERE " + where;
    std::string sql = isPaged(f) ? "SELECT count(*) FROM (" + inner + " LIMIT ? OFFSET ?)"
                                 : "SELECT count(*) FROM (" + inner + ")";
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = impl_->prepareFetch(sql, binds, f, error);
    if (!st)
        return std::nullopt;
    std::optional<std::int64_t> out;
    if (sqlite3_step(st) == SQLITE_ROW)
        out = sqlite3_column_int64(st, 0);
    else
        fnd::setError(error, sqlError(impl_->db, "count"));
    sqlite3_reset(st);
    return out;
}

bool SqliteStore::fetchDictionaries(const StoreFetch& f, const std::vector<std::string>& properties,
                                    const std::vector<std::string>& groupBy, bool distinct,
                                    std::vector<fnd::Dictionary>& out, fnd::Error* error) const {
    Impl::Mapper mapper(f.entity);
    std::vector<const AttributeDescription*> types;
    std::string columns;
    mapper.lastAttributes = &types;
    for (const auto& p : properties) {
        auto path = splitKeyPath(p);
        auto col = path.empty() ? std::nullopt : mapper.columnForKeyPath(path, error);
        if (!col) {
            if (path.empty())
                fnd::setError(error, fnd::Error(kPredicateErrorDomain, PredicateUnknownKeyError, "Bad key path '" + p + "'"));
            return false;
        }
        columns += (columns.empty() ? "" : ", ") + *col;
    }
    mapper.lastAttributes = nullptr;
    std::string groups;
    for (const auto& g : groupBy) {
        auto path = splitKeyPath(g);
        auto col = path.empty() ? std::nullopt : mapper.columnForKeyPath(path, error);
        if (!col)
            return false;
        groups += (groups.empty() ? "" : ", ") + *col;
    }
    std::string where, order;
    std::vector<fnd::Value> binds;
    if (!impl_->compileFetch(f, mapper, where, order, binds, error))
        return false;
    std::string sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + columns + " FROM " +
                      f.entity->tableName() + " t0" + mapper.joins;
    if (!where.empty())
        sql += " WHERE " + where;
    if (!groups.empty())
        sql += " GROUP BY " + groups;
    if (!order.empty())
        sql += " ORDER BY " + order;
    if (isPaged(f))
        sql += " LIMIT ? OFFSET ?";
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* st = impl_->prepareFetch(sql, binds, f, error);
    if (!st)
        return false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        fnd::Dictionary d;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            fnd::Value v = types[i] ? readTyped(st, static_cast<int>(i), types[i]->type)
                                    : columnValue(st, static_cast<int>(i));
            if (!v.isNull())
                d.set(properties[i], std::move(v));
        }
        out.push_back(std::move(d));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        fnd::setError(error, sqlError(impl_->db, "fetch"));
        return false;
    }
    return true;
}

bool SqliteStore::begin(fnd::Error* error) {
    if (impl_->options.readOnly) {
        fnd::setError(error, storeError(StoreReadOnly, "The store at " + impl_->path.string() + " is read-only"));
        return false;
    }
    sqlite3_stmt* st = impl_->prepare("BEGIN IMMEDIATE", error);
    return st && impl_->stepDone(st, "begin", error);
}

bool SqliteStore::commit(fnd::Error* error) {
    sqlite3_stmt* st = impl_->prepare("COMMIT", error);
    return st && impl_->stepDone(st, "commit", error);
}

void SqliteStore::rollback() {
    if (impl_->db && !sqlite3_get_autocommit(impl_->db))
        impl_->exec("ROLLBACK", nullptr);
}

bool SqliteStore::insertRow(const EntityDescription* e, std::int64_t pk, std::int64_t version,
                            const std::vector<fnd::Value>& values, const std::vector<std::int64_t>& toOne,
                            fnd::Error* error) {
    if (!impl_->db) {
        fnd::setError(error, storeError(StoreOpenError, "The store is closed"));
        return false;
    }
    sqlite3_stmt* st = impl_->slot(
        impl_->entityStatements[e->modelIndex()].insert,
        [&] {
            std::string sql = "INSERT INTO " + e->tableName() + " (" + impl_->selectColumns(e, nullptr) + ") VALUES (?, ?";
            for (std::size_t i = 0; i < values.size() + toOne.size(); ++i)
                sql += ", ?";
            return sql + ")";
        },
        error);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, pk);
    sqlite3_bind_int64(st, 2, version);
    int i = 3;
    for (const auto& v : values)
        bindValue(st, i++, v);
    for (std::int64_t fk : toOne) {
        if (fk)
            sqlite3_bind_int64(st, i, fk);
        else
            sqlite3_bind_null(st, i);
        ++i;
    }
    return impl_->stepDone(st, "insert", error);
}

int SqliteStore::updateRow(const EntityDescription* e, std::int64_t pk, std::int64_t expectedVersion,
                           std::int64_t newVersion, const std::vector<fnd::Value>& values,
                           const std::vector<std::int64_t>& toOne, const std::vector<bool>* changed,
                           fnd::Error* error) {
    if (!impl_->db) {
        fnd::setError(error, storeError(StoreOpenError, "The store is closed"));
        return -1;
    }
    const std::size_t nAttr = e->attributes().size();
    auto writes = [&](std::size_t property) { return !changed || (property < changed->size() && (*changed)[property]); };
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
        st = impl_->slot(slots.update, build, error);
    } else {
        std::string key(changed->size(), '0');
        for (std::size_t i = 0; i < changed->size(); ++i)
            if ((*changed)[i])
                key[i] = '1';
        st = impl_->slot(slots.partialUpdates[key], build, error);
    }
    if (!st)
        return -1;
    int i = 1;
    sqlite3_bind_int64(st, i++, newVersion);
    for (std::size_t a = 0; a < values.size(); ++a)
        if (writes(a))
            bindValue(st, i++, values[a]);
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
    if (!impl_->stepDone(st, "update", error))
        return -1;
    return sqlite3_changes(impl_->db) > 0 ? 1 : 0;
}

bool SqliteStore::deleteRow(const EntityDescription* e, std::int64_t pk, fnd::Error* error) {
    sqlite3_stmt* st = impl_->prepare("DELETE FROM " + e->tableName() + " WHERE Z_PK = ?", error);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, pk);
    if (!impl_->stepDone(st, "delete", error))
        return false;
    for (const RelationshipDescription* r : e->toManyRelationships()) {
        if (!r->usesJoinTable())
            continue;
        st = impl_->prepare("DELETE FROM " + r->joinTable + (r->joinOwner ? " WHERE Z_OWNER = ?" : " WHERE Z_TARGET = ?"),
                            error);
        if (!st)
            return false;
        sqlite3_bind_int64(st, 1, pk);
        if (!impl_->stepDone(st, "delete", error))
            return false;
    }
    return true;
}

bool SqliteStore::joinInsert(const RelationshipDescription& owner, std::int64_t ownerPk, std::int64_t targetPk,
                             fnd::Error* error) {
    sqlite3_stmt* st = impl_->prepare("INSERT OR IGNORE INTO " + owner.joinTable + " (Z_OWNER, Z_TARGET) VALUES (?, ?)", error);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, ownerPk);
    sqlite3_bind_int64(st, 2, targetPk);
    return impl_->stepDone(st, "relate", error);
}

bool SqliteStore::joinDelete(const RelationshipDescription& owner, std::int64_t ownerPk, std::int64_t targetPk,
                             fnd::Error* error) {
    sqlite3_stmt* st = impl_->prepare("DELETE FROM " + owner.joinTable + " WHERE Z_OWNER = ? AND Z_TARGET = ?", error);
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, ownerPk);
    sqlite3_bind_int64(st, 2, targetPk);
    return impl_->stepDone(st, "unrelate", error);
}

} // namespace data
