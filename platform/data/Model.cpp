/*
 * Describes a data model of entities, their attributes and relationships, checks it once and turns
 * it into the SQL that creates a store and a digest of that SQL. Entities are built through
 * chained add calls on EntityDescription, each of which keeps a NameIndex from property name to
 * position. ManagedObjectModel::finalize() must then run before the relationship pointers, slots
 * and join tables are usable. schemaStatements() and versionHash() read that resolved state, in
 * model order. Alongside, the file maps errno values to store error codes and builds store-domain
 * errors, with a reason for the log and, through storeErrorText(), localized text for people.
 */
#include "platform/data/Model.h"

#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace data {

namespace {

// The bundle's table of the system's own words, each keyed by its English text.
constexpr const char* kStoreTextTable = "System";

// Upper-cases byte by byte; the cast to unsigned char keeps std::toupper defined for bytes above
// 127.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Names end up in SQL text without quoting, so only identifier-shaped names pass: "_x1" and
// "Person" do, while "1x", "a-b" and the empty name do not.
bool validName(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Integer widths and Boolean share INTEGER, and Date is stored as REAL, so the SQL alone cannot
// tell these apart; versionHash adds the types for that reason. The trailing return covers a value
// outside the enumerators.
const char* sqlType(AttributeType t) {
    switch (t) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean:
        return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Date:
        return "REAL";
    case AttributeType::String:
        return "TEXT";
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return "BLOB";
    }
    return "BLOB";
}

// Whether the process may not read `file` (when it is there) or enter its
// folder: what a refused permission on it then means. Asked with the
// effective ids and capabilities, as opening the file is checked.
bool mayNotBeRead(const std::filesystem::path& file) {
    // A bare file name has no parent, so its folder is taken as the current directory.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // A folder that cannot be entered counts as unreadable only when the refusal is a permission
    // one; any other failure, such as a missing folder, gives false.
    if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EPERM;
    // A file that does not exist is not a read denial; only an existing file that cannot be read
    // is.
    return ::faccessat(AT_FDCWD, file.c_str(), F_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0;
}

fnd::Error modelError(const std::string& text) {
    return storeError(StoreInvalidModel, text);
}

// Gives the log-facing reason for a code when the caller gives none; a code outside the enum gets
// the generic text.
const char* reasonOf(int code) {
    switch (code) {
    case StoreInvalidModel:
        return "the data model is not valid";
    case StoreOpenError:
        return "the store file cannot be opened";
    case StoreIncompatibleSchema:
        return "the file is not a store of this application";
    case StoreCorrupt:
        return "the store file is damaged";
    case StoreReadOnly:
        return "the store cannot be written";
    case StoreSqlError:
        return "the database failed";
    case StoreMergeConflict:
        return "the data was changed elsewhere at the same time";
    case StoreDenyDelete:
        return "a delete rule refused the deletion";
    case StoreNoStore:
        return "no store holds the data";
    case StoreUnknownEntity:
        return "the request names data the model does not have";
    case StoreObjectNotFound:
        return "the data is no longer in the store";
    case StoreValidation:
        return "a value is outside what the store takes";
    case StoreDiskFull:
        return "the disk holding the store is full";
    case StoreAccessDenied:
        return "the store's file or folder may not be written";
    case StoreReadDenied:
        return "the store's file or folder may not be read";
    case StoreIOError:
        return "the disk failed to read or write the store";
    case StoreInterrupted:
        return "the work on the store was stopped";
    }
    return "the store failed";
}

} // namespace

// Returns 0 for errors that say nothing about the disk, so the caller keeps its own code. Traced:
// EACCES on an existing unreadable file gives StoreReadDenied, and on a readable one
// StoreAccessDenied. EROFS is always StoreAccessDenied, with no check of the file.
int storeErrorForErrno(int error, const std::filesystem::path& file) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return StoreDiskFull;
    case EACCES:
    case EPERM:
        if (!file.empty() && mayNotBeRead(file))
            return StoreReadDenied;
        return StoreAccessDenied;
    case EROFS:
        return StoreAccessDenied;
    case EIO:
        return StoreIOError;
    default:
        return 0;
    }
}

// Registration runs once per process, on the first store error, because the static is initialized
// once; a function-local static's initialization is thread-safe in C++.
fnd::Error storeError(int code, std::string description, std::string reason,
                      const std::filesystem::path& file) {
    // The domain's words for people are there before its first error is.
    static const bool worded = [] {
        fnd::setErrorDomainText(kStoreErrorDomain, storeErrorText);
        return true;
    }();
    (void)worded;
    fnd::Dictionary info;
    info.set(fnd::kDebugDescriptionErrorKey, fnd::Value(std::move(description)));
    // An empty reason falls back to the code's reason from reasonOf().
    info.set(fnd::kLocalizedFailureReasonErrorKey,
             fnd::Value(reason.empty() ? std::string(reasonOf(code)) : std::move(reason)));
    // The path key is set only when a file is given, so errors without one carry no path at all.
    if (!file.empty())
        info.set(fnd::kFilePathErrorKey, fnd::Value(file.string()));
    return fnd::Error(kStoreErrorDomain, code, std::move(info));
}

// Errors of other domains return nothing, which leaves them to other text providers.
std::optional<std::string> storeErrorText(const fnd::Error& error) {
    if (error.domain != kStoreErrorDomain)
        return std::nullopt;
    const std::string file = fnd::FileManager::shownName(error);
    // The text of a file named (its "%@" the file), else the text without one.
    auto said = [&](std::string_view ofFile, std::string_view withoutFile) {
        if (file.empty())
            return fnd::localizedString(withoutFile, withoutFile, kStoreTextTable);
        return fnd::formatLocalized(ofFile, ofFile, kStoreTextTable, {fnd::Value(file)});
    };
    switch (error.code) {
    case StoreOpenError:
        return said("The file %@ cannot be opened.", "The data file cannot be opened.");
    case StoreIncompatibleSchema:
        return said("The file %@ is not a data file this application can read.",
                    "The data file is not one this application can read.");
    case StoreCorrupt:
        return said("The file %@ is damaged.", "The data file is damaged.");
    case StoreReadOnly:
        return said("The file %@ is open for reading only.", "The data file is open for reading only.");
    case StoreSqlError:
        return said("The data in the file %@ could not be read or written.",
                    "The data could not be read or written.");
    case StoreMergeConflict:
        return said("The data in the file %@ was changed elsewhere at the same time.",
                    "The data was changed elsewhere at the same time.");
    case StoreDenyDelete:
        return said("This cannot be deleted while other data depends on it.",
                    "This cannot be deleted while other data depends on it.");
    case StoreNoStore:
    case StoreObjectNotFound:
        return said("The data is no longer there.", "The data is no longer there.");
    case StoreValidation:
        return said("A value is outside what can be stored.", "A value is outside what can be stored.");
    case StoreDiskFull:
        return said("The disk holding the file %@ is full.", "The disk holding the data is full.");
    case StoreAccessDenied:
        return said("The file %@ or its folder may not be written.",
                    "A data file or its folder may not be written.");
    case StoreReadDenied:
        return said("The file %@ or its folder may not be read.",
                    "A data file or its folder may not be read.");
    case StoreIOError:
        return said("The disk failed to read or write the file %@.",
                    "The disk failed to read or write the data.");
    // StoreInvalidModel, StoreUnknownEntity, StoreInterrupted and any unknown code return nothing
    // here.
    default:
        return std::nullopt;
    }
}

// Relies on name_ being declared before tableName_, since the table name is built from the
// moved-in name_. For example, "Person" gets "ZPERSON". Each construction takes the next value of
// a process-wide atomic counter, so the first serial is 1.
EntityDescription::EntityDescription(std::string name)
    : name_(std::move(name)), tableName_("Z" + upper(name_)), serial_([] {
          static std::atomic<std::uint64_t> made{0};
          return ++made;
      }()) {}

// index is the position among all attributes, while transformableIndex counts only Transformable
// ones. For attributes a (String), b and c (both Transformable), b gets 0, c gets 1 and the count
// is 2. A repeated name is still appended, although lookup keeps the first; finalize() rejects it.
EntityDescription& EntityDescription::addAttribute(std::string name, AttributeType type, bool indexed,
                                                   std::string valueTransformerName) {
    AttributeDescription a;
    a.name = std::move(name);
    a.type = type;
    a.indexed = indexed;
    a.valueTransformerName = std::move(valueTransformerName);
    a.index = static_cast<int>(attributes_.size());
    if (type == AttributeType::Transformable)
        a.transformableIndex = transformableCount_++;
    attributeIndex_.add(a.name, a.index);
    attributes_.push_back(std::move(a));
    return *this;
}

// AllRows and SetRows both index the column; SetRows only adds the IS NOT NULL condition in
// schemaStatements.
EntityDescription& EntityDescription::addAttribute(std::string name, AttributeType type, AttributeIndex index) {
    addAttribute(std::move(name), type, index != AttributeIndex::None);
    attributes_.back().indexOnlySetRows = index == AttributeIndex::SetRows;
    return *this;
}

// To-one and to-many relationships share one sequence of index values; slot, counted per kind, is
// assigned in finalize().
EntityDescription& EntityDescription::addToOne(std::string name, std::string destination, std::string inverse,
                                               DeleteRule rule, bool indexed) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.destinationEntityName = std::move(destination);
    r.inverseName = std::move(inverse);
    r.toMany = false;
    r.deleteRule = rule;
    r.indexed = indexed;
    r.index = static_cast<int>(relationships_.size());
    relationshipIndex_.add(r.name, r.index);
    relationships_.push_back(std::move(r));
    return *this;
}

// Built as a to-one and then flipped, so it takes the next relationship index in the same
// sequence.
EntityDescription& EntityDescription::addToMany(std::string name, std::string destination, std::string inverse,
                                                DeleteRule rule) {
    addToOne(std::move(name), std::move(destination), std::move(inverse), rule);
    relationships_.back().toMany = true;
    return *this;
}

// Property names are not checked here; finalize() requires each to be an attribute or a to-one
// relationship.
EntityDescription& EntityDescription::addIndex(std::vector<std::string> properties) {
    indexes_.push_back(std::move(properties));
    return *this;
}

// Returns a pointer into attributes_, which adding further attributes may reallocate.
const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    const int i = attributeIndex_.find(name);
    return i < 0 ? nullptr : &attributes_[static_cast<std::size_t>(i)];
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    const int i = relationshipIndex_.find(name);
    return i < 0 ? nullptr : &relationships_[static_cast<std::size_t>(i)];
}

std::uint64_t EntityDescription::NameIndex::hash(std::string_view name) {
    // Property names are looked up by every accessor call: the hash reads
    // the name's length and its first and last (up to) eight bytes in a few
    // loads instead of a multiply per character. Names that share all of
    // these only probe further; find() compares the whole name.
    const std::size_t n = name.size();
    // For names under 8 bytes, head holds the bytes zero-padded and tail stays 0. For "id", h is
    // (head ^ 0 ^ 2) times the multiplier.
    std::uint64_t head = 0, tail = 0;
    if (n >= 8) {
        std::memcpy(&head, name.data(), 8);
        std::memcpy(&tail, name.data() + n - 8, 8);
    } else if (n) {
        std::memcpy(&head, name.data(), n);
    }
    std::uint64_t h = (head ^ (tail * 0x9e3779b97f4a7c15ull) ^ n) * 0xff51afd7ed558ccdull;
    // Folds the high half into the low bits, which are the only bits the table mask keeps.
    return h ^ (h >> 32);
}

// A name already present is ignored entirely and takes no slot.
void EntityDescription::NameIndex::add(std::string name, int position) {
    if (find(name) >= 0)
        return;
    entries_.emplace_back(std::move(name), position);
    // Keeps the table a power of two and at most half full. The first add grows it from 0 to 8
    // slots. The fifth add gives 5 * 2 > 8, so the table becomes 16 and all five entries are
    // placed again.
    if (entries_.size() * 2 > table_.size()) {
        table_.assign(std::max<std::size_t>(8, table_.size() * 2), 0);
        for (std::size_t e = 0; e < entries_.size(); ++e)
            place(e);
    } else {
        place(entries_.size() - 1);
    }
}

// Linear probing. The loop always ends because at least half the slots are empty.
void EntityDescription::NameIndex::place(std::size_t entry) {
    const std::size_t mask = table_.size() - 1;
    std::size_t i = hash(entries_[entry].first) & mask;
    while (table_[i])
        i = (i + 1) & mask;
    // Stored as entry + 1 so that 0 can mean an empty slot.
    table_[i] = static_cast<std::int32_t>(entry + 1);
}

// Entries are never removed, so a probe chain is never broken and the first empty slot proves the
// name is absent.
int EntityDescription::NameIndex::find(std::string_view name) const {
    if (table_.empty())
        return -1;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
        const std::int32_t slot = table_[i];
        if (!slot)
            return -1;
        // Hashes can collide, so the full name is compared before the position is returned.
        const auto& [key, position] = entries_[static_cast<std::size_t>(slot - 1)];
        if (key == name)
            return position;
    }
}

// "firstName" and "FirstName" both give ZFIRSTNAME; finalize() catches such clashes.
std::string EntityDescription::columnName(std::string_view property) { return "Z" + upper(property); }

ManagedObjectModel::ManagedObjectModel() = default;
ManagedObjectModel::~ManagedObjectModel() = default;

// Entities are held by unique_ptr, so returned references and resolved pointers stay valid as more
// entities are added.
EntityDescription& ManagedObjectModel::addEntity(std::string name) {
    entities_.push_back(std::make_unique<EntityDescription>(std::move(name)));
    entities_.back()->modelIndex_ = static_cast<int>(entities_.size()) - 1;
    return *entities_.back();
}

void ManagedObjectModel::addConfiguration(std::string name, std::vector<std::string> entityNames) {
    configurations_.emplace_back(std::move(name), std::move(entityNames));
}

// A second call after success returns at once. A failing call leaves finalized_ false but may have
// resolved some relationships already.
fnd::Status ManagedObjectModel::finalize() {
    if (finalized_)
        return {};
    // Holds entity tables and, later, owned join tables in one namespace, so a clash between them
    // is also caught.
    std::set<std::string> tables;
    for (auto& e : entities_) {
        if (!validName(e->name_)) {
            return modelError("Invalid entity name '" + e->name_ + "'");
        }
        // Table names are upper-cased, so "Item" and "ITEM" are rejected as duplicates.
        if (!tables.insert(e->tableName_).second) {
            return modelError("Duplicate entity '" + e->name_ + "'");
        }
        // Attributes and relationships share one column namespace with the two fixed columns. An
        // attribute "_pk" maps to Z_PK and is rejected.
        std::set<std::string> columns{"Z_PK", "Z_OPT"};
        auto checkColumn = [&](const std::string& property) {
            if (!validName(property) || !columns.insert(EntityDescription::columnName(property)).second)
                return fnd::Status(
                    modelError("Invalid or duplicate property '" + property + "' in " + e->name_));
            return fnd::Status();
        };
        for (auto& a : e->attributes_)
            FND_TRY(checkColumn(a.name));
        for (auto& r : e->relationships_)
            FND_TRY(checkColumn(r.name));
    }
    for (auto& e : entities_) {
        // Cleared so that running finalize again after a failure does not list a relationship
        // twice.
        e->toOne_.clear();
        e->toMany_.clear();
        for (auto& r : e->relationships_) {
            r.entity = e.get();
            r.destination = entity(r.destinationEntityName);
            if (!r.destination) {
                return modelError("Relationship " + e->name_ + "." + r.name + " has unknown destination '" +
                                  r.destinationEntityName + "'");
            }
            if (!r.inverseName.empty()) {
                // The inverse must point back: its destination must be this entity and its inverse
                // name this relationship.
                r.inverse = r.destination->relationship(r.inverseName);
                if (!r.inverse || r.inverse->destinationEntityName != e->name_ ||
                    (r.inverse->inverseName != r.name)) {
                    return modelError("Relationship " + e->name_ + "." + r.name +
                                      " has no matching inverse '" + r.inverseName + "'");
                }
            }
            // A to-one whose inverse is a to-many must keep its column index.
            if (!r.toMany && !r.indexed && r.inverse && r.inverse->toMany) {
                return modelError("Relationship " + e->name_ + "." + r.name + " keys the to-many " +
                                  r.destination->name() + "." + r.inverseName + " and needs its index");
            }
            // The slot is the position within the relationship's own kind; toOne_ and toMany_ hold
            // pointers into relationships_, which must not grow afterwards.
            if (r.toMany) {
                r.slot = static_cast<int>(e->toMany_.size());
                e->toMany_.push_back(&r);
            } else {
                r.slot = static_cast<int>(e->toOne_.size());
                e->toOne_.push_back(&r);
            }
        }
        // A to-many has no column of its own, so it cannot be part of a compound index.
        for (const auto& index : e->indexes_)
            for (const auto& p : index)
                if (!e->attribute(p) && !(e->relationship(p) && !e->relationship(p)->toMany)) {
                    return modelError("Index of " + e->name_ + " names unknown property '" + p + "'");
                }
    }
    // Join tables: the side whose "Entity.relation" sorts first owns it.
    for (auto& e : entities_) {
        for (auto& r : e->relationships_) {
            // Only a to-many whose inverse is missing or also a to-many uses a join table.
            if (!r.usesJoinTable())
                continue;
            bool owner = true;
            if (r.inverse) {
                std::string mine = e->name_ + "." + r.name;
                std::string theirs = r.destination->name() + "." + r.inverse->name;
                // For example, with Post.tags and Tag.posts, "Post.tags" sorts first, so Post's
                // side owns the table and it is named Z_POST_TAGS.
                owner = mine < theirs;
            }
            r.joinOwner = owner;
            const RelationshipDescription& o = owner ? r : *r.inverse;
            r.joinTable = "Z_" + upper(o.entity ? o.entity->name() : e->name_) + "_" + upper(o.name);
            // Only the owner registers the name, so each join table is counted once.
            if (owner && !tables.insert(r.joinTable).second) {
                return modelError("Join table name clash: " + r.joinTable);
            }
        }
    }
    // Second pass: the non-owner side may have been visited before its owner's entity pointer was set.
    for (auto& e : entities_)
        for (auto& r : e->relationships_)
            if (r.usesJoinTable() && !r.joinOwner && r.inverse)
                r.joinTable = "Z_" + upper(r.destination->name()) + "_" + upper(r.inverse->name);
    // Each configuration must be closed: every relationship of a member must reach another member.
    for (auto& [name, names] : configurations_) {
        std::set<std::string> members(names.begin(), names.end());
        for (const auto& n : names) {
            const EntityDescription* e = entity(n);
            if (!e) {
                return modelError("Configuration " + name + " names unknown entity '" + n + "'");
            }
            for (const auto& r : e->relationships_)
                if (!members.count(r.destination->name())) {
                    return modelError("Configuration " + name + " lacks " + r.destination->name() +
                                      ", the destination of " + n + "." + r.name);
                }
        }
    }
    finalized_ = true;
    return {};
}

// A linear, case-sensitive search.
const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e->name() == name)
            return e.get();
    return nullptr;
}

std::vector<std::string> ManagedObjectModel::configurations() const {
    std::vector<std::string> out;
    for (const auto& c : configurations_)
        out.push_back(c.first);
    return out;
}

// The result follows model order, not the configuration's listing order, and a name listed twice
// is still returned once. An unknown configuration gives an empty list.
std::vector<const EntityDescription*> ManagedObjectModel::entitiesForConfiguration(std::string_view configuration) const {
    std::vector<const EntityDescription*> out;
    if (configuration.empty()) {
        for (const auto& e : entities_)
            out.push_back(e.get());
        return out;
    }
    for (const auto& [name, names] : configurations_)
        if (name == configuration)
            for (const auto& e : entities_)
                if (std::find(names.begin(), names.end(), e->name()) != names.end())
                    out.push_back(e.get());
    return out;
}

std::vector<std::string> ManagedObjectModel::schemaStatements(std::string_view configuration) const {
    std::vector<std::string> tables;
    std::vector<std::string> indexes;
    // The metadata table always comes first, whatever the configuration.
    tables.push_back("CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE TEXT)");
    for (const EntityDescription* e : entitiesForConfiguration(configuration)) {
        std::string sql = "CREATE TABLE " + e->tableName() + " (Z_PK INTEGER PRIMARY KEY, Z_OPT INTEGER NOT NULL";
        for (const auto& a : e->attributes()) {
            sql += ", " + EntityDescription::columnName(a.name) + " " + sqlType(a.type);
            if (a.indexed) {
                const std::string column = EntityDescription::columnName(a.name);
                // Index names are table_column, such as ZPERSON_ZAGE; SetRows adds a partial-index
                // condition.
                indexes.push_back("CREATE INDEX " + e->tableName() + "_" + column + " ON " + e->tableName() + " (" +
                                  column + ")" + (a.indexOnlySetRows ? " WHERE " + column + " IS NOT NULL" : ""));
            }
        }
        // To-one columns follow all attribute columns and hold an integer per row.
        for (const RelationshipDescription* r : e->toOneRelationships()) {
            sql += ", " + EntityDescription::columnName(r->name) + " INTEGER";
            if (r->indexed)
                indexes.push_back("CREATE INDEX " + e->tableName() + "_" +
                                  EntityDescription::columnName(r->name) + " ON " + e->tableName() + " (" +
                                  EntityDescription::columnName(r->name) + ")");
        }
        sql += ")";
        tables.push_back(std::move(sql));
        // Compound indexes are named _I0, _I1 and so on in declaration order, so reordering
        // addIndex calls changes the schema.
        int n = 0;
        for (const auto& index : e->indexes()) {
            std::string cols;
            for (const auto& p : index)
                cols += (cols.empty() ? "" : ", ") + EntityDescription::columnName(p);
            indexes.push_back("CREATE INDEX " + e->tableName() + "_I" + std::to_string(n++) + " ON " + e->tableName() +
                              " (" + cols + ")");
        }
        // Only the owning side emits the join table, so it is created exactly once.
        for (const RelationshipDescription* r : e->toManyRelationships()) {
            if (!r->usesJoinTable() || !r->joinOwner)
                continue;
            tables.push_back("CREATE TABLE " + r->joinTable +
                             " (Z_OWNER INTEGER NOT NULL, Z_TARGET INTEGER NOT NULL, PRIMARY KEY (Z_OWNER, Z_TARGET))");
            indexes.push_back("CREATE INDEX " + r->joinTable + "_TARGET ON " + r->joinTable + " (Z_TARGET)");
        }
    }
    // Every CREATE INDEX comes after every CREATE TABLE.
    tables.insert(tables.end(), indexes.begin(), indexes.end());
    return tables;
}

void ManagedObjectModel::addEarlierVersion(std::string versionHash) {
    earlierVersions_.push_back(std::move(versionHash));
}

// A linear search over the hashes added so far.
bool ManagedObjectModel::isEarlierVersion(std::string_view versionHash) const {
    return std::find(earlierVersions_.begin(), earlierVersions_.end(), versionHash) != earlierVersions_.end();
}

std::string ManagedObjectModel::versionHash(std::string_view configuration) const {
    // h1 is 64-bit FNV-1a over the schema text. h2 is a second mix that also covers what the SQL
    // cannot show.
    std::uint64_t h1 = 1469598103934665603ull, h2 = 0x9E3779B97F4A7C15ull;
    for (const auto& s : schemaStatements(configuration)) {
        for (unsigned char c : s) {
            h1 = (h1 ^ c) * 1099511628211ull;
            h2 = (h2 ^ c) * 0x100000001B3ull + (h2 >> 29);
        }
        // The separator makes statement boundaries part of h1, so text moved between two
        // statements gives a different hash.
        h1 = (h1 ^ ';') * 1099511628211ull;
    }
    for (const EntityDescription* e : entitiesForConfiguration(configuration))
        for (const auto& a : e->attributes())
            for (unsigned char c : a.name + ":" + std::to_string(static_cast<int>(a.type)) + a.valueTransformerName)
                h2 = (h2 ^ c) * 0x100000001B3ull + (h2 >> 29);
    // 32 hex digits plus the terminating NUL fit in 40 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(h1),
                  static_cast<unsigned long long>(h2));
    return buf;
}

} // namespace data
