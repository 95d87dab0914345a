#pragma once

#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace data {

// Error domain of the object store (model, stores, contexts, fetches).
inline constexpr const char* kStoreErrorDomain = "MorvainesStoreErrorDomain";

enum StoreError : int {
    StoreInvalidModel = 1,        // the model does not validate
    StoreOpenError = 2,           // the file cannot be opened or created
    StoreIncompatibleSchema = 3,  // the file's schema is not this model's (or was tampered with)
    StoreCorrupt = 4,             // SQLite found the file damaged, and its integrity check failed
    StoreReadOnly = 5,            // a write into a read-only store
    StoreSqlError = 6,            // SQLite failed
    StoreMergeConflict = 7,       // an optimistic-locking conflict under the error merge policy
    StoreDenyDelete = 8,          // a deny delete rule refused the deletion
    StoreNoStore = 9,             // no store holds the entity
    StoreUnknownEntity = 10,      // a fetch names an entity the model lacks
    StoreObjectNotFound = 11,     // an object ID whose row is gone
    StoreValidation = 12,         // a value outside its attribute's range
    // The disk holding the store is full (SQLite could not write for lack
    // of room, or a file beside the store could not be made or grown).
    StoreDiskFull = 13,
    // A file or folder of the store may not be written (or read): read-only
    // (the file, its folder, the file system), or a permission missing.
    StoreAccessDenied = 14,
    // Reading or writing the store's files failed at the disk (an I/O error).
    StoreIOError = 15,
    // A file or folder of the store may not be read (a permission missing:
    // the file's to be read, or its folder's to be entered).
    StoreReadDenied = 16,
    // The work was asked to stop (StoreOptions::interruption): the
    // statement running then, and its transaction, were rolled back.
    StoreInterrupted = 17,
};

// What an errno of a call on a store's files says of the disk:
// StoreDiskFull, StoreAccessDenied or StoreIOError; 0 for anything else. A
// permission refused (EACCES, EPERM) on `file`, when named, is
// StoreReadDenied when the file may not even be read (or its folder entered).
int storeErrorForErrno(int error, const std::filesystem::path& file = {});

// An error of the store's domain: `description` and the failure reason
// (`reason`, or when empty the reason the code stands for: "the store file
// is damaged" ...) are the log's words (kDebugDescriptionErrorKey), with
// whatever SQLite said and full paths; `file`, when given, is the file it
// names (kFilePathErrorKey). A person reads the error in the words of its
// code, from the bundle's table "System" in the user's language, naming the
// file as the user knows it (FileManager::shownName): see storeErrorText().
fnd::Error storeError(int code, std::string description, std::string reason = {},
                      const std::filesystem::path& file = {});

// What a person reads for an error of the store's domain (what
// fnd::errorText() says of it): "The file ~/Documents/x.sqlite is
// damaged." and the like; nothing for a code that means a fault of the
// program (an invalid model, an entity the model lacks).
std::optional<std::string> storeErrorText(const fnd::Error& error);

enum class AttributeType { Integer16, Integer32, Integer64, Boolean, Double, String, Date, Binary, Transformable };

// The rows an attribute's index holds.
enum class AttributeIndex {
    None,
    AllRows,
    // Only the rows whose value is set: for a key most rows leave null, so
    // those rows cost nothing to write. Queries reach it through comparisons
    // with a value (never through a match of null).
    SetRows,
};

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    // For Transformable: the name of the registered ValueTransformer
    // (empty: the value is stored as it is and must be fnd::Data).
    std::string valueTransformerName;
    bool indexed = false;
    bool indexOnlySetRows = false; // see AttributeIndex::SetRows
    // Position among the entity's attributes (set by the entity).
    int index = -1;
    // Position among the entity's transformable attributes, or -1.
    int transformableIndex = -1;
};

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

class EntityDescription;

struct RelationshipDescription {
    std::string name;
    std::string destinationEntityName;
    std::string inverseName;  // empty: no inverse
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    // A to-one's column has an index of its own unless declared without
    // one. The key of a to-many's inverse always keeps it: the to-many's
    // lists are read by it.
    bool indexed = true;

    // Resolved when the model is finalized.
    const EntityDescription* entity = nullptr;       // the owner
    const EntityDescription* destination = nullptr;
    const RelationshipDescription* inverse = nullptr;
    int index = -1;  // position among the entity's relationships
    int slot = -1;   // position among the entity's to-one or to-many relationships

    // Many-to-many (or to-many without inverse) relations live in a join
    // table; this side owns it when joinOwner is true.
    bool usesJoinTable() const { return toMany && (!inverse || inverse->toMany); }
    bool joinOwner = false;
    std::string joinTable;          // set on both sides of a many-to-many
};

// One entity: its attributes and relationships, in declaration order.
class EntityDescription {
public:
    explicit EntityDescription(std::string name);
    EntityDescription(const EntityDescription&) = delete;
    EntityDescription& operator=(const EntityDescription&) = delete;

    const std::string& name() const { return name_; }

    // Building (before the model is finalized). Each returns *this.
    EntityDescription& addAttribute(std::string name, AttributeType type, bool indexed = false,
                                    std::string valueTransformerName = {});
    EntityDescription& addAttribute(std::string name, AttributeType type, AttributeIndex index);
    // `indexed` false: no index on the relationship's column (a one-to-one
    // whose rows no query looks up by it).
    EntityDescription& addToOne(std::string name, std::string destination, std::string inverse,
                                DeleteRule rule = DeleteRule::Nullify, bool indexed = true);
    EntityDescription& addToMany(std::string name, std::string destination, std::string inverse,
                                 DeleteRule rule = DeleteRule::Nullify);
    // A compound index over attributes (and to-one relationships).
    EntityDescription& addIndex(std::vector<std::string> properties);

    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const std::vector<const RelationshipDescription*>& toOneRelationships() const { return toOne_; }
    const std::vector<const RelationshipDescription*>& toManyRelationships() const { return toMany_; }
    const std::vector<std::vector<std::string>>& indexes() const { return indexes_; }
    int transformableCount() const { return transformableCount_; }

    const AttributeDescription* attribute(std::string_view name) const;
    const RelationshipDescription* relationship(std::string_view name) const;

    // The SQL table ("Z" + upper-case name) and column names.
    const std::string& tableName() const { return tableName_; }
    static std::string columnName(std::string_view property);

    // Index of the entity in its model.
    int modelIndex() const { return modelIndex_; }
    // A number no other description made in this process has (unlike its
    // address, which a later one may reuse).
    std::uint64_t serial() const { return serial_; }

private:
    friend class ManagedObjectModel;
    std::string name_;
    std::string tableName_;
    int modelIndex_ = -1;
    std::uint64_t serial_;
    int transformableCount_ = 0;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    std::vector<const RelationshipDescription*> toOne_;
    std::vector<const RelationshipDescription*> toMany_;
    std::vector<std::vector<std::string>> indexes_;
    // Property names to their positions, looked up on every access by name:
    // a small open-addressed table (a power of two, at most half full) of
    // positions, probed with an inline hash; no division, no node to visit.
    class NameIndex {
    public:
        // Keeps the first position given for a name.
        void add(std::string name, int position);
        int find(std::string_view name) const; // -1: none
    private:
        static std::uint64_t hash(std::string_view name);
        void place(std::size_t entry);
        std::vector<std::pair<std::string, int>> entries_;
        std::vector<std::int32_t> table_; // entry + 1, or 0: empty
    };
    NameIndex attributeIndex_;
    NameIndex relationshipIndex_;
};

// The entities and the configurations that group them into stores. Build it,
// finalize() it once, then share it (immutable) between coordinators.
class ManagedObjectModel {
public:
    ManagedObjectModel();
    ~ManagedObjectModel();
    ManagedObjectModel(const ManagedObjectModel&) = delete;
    ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

    EntityDescription& addEntity(std::string name);
    // Puts entities into a named configuration (a store holds one).
    void addConfiguration(std::string name, std::vector<std::string> entityNames);

    // Resolves destinations and inverses and checks the model: unique names
    // (also as case-insensitive SQL names), inverses that point back, every
    // configuration closed under its relationships. After success the model
    // is immutable.
    fnd::Status finalize();
    bool isFinalized() const { return finalized_; }

    const EntityDescription* entity(std::string_view name) const;
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    std::vector<std::string> configurations() const;
    // The entities of a configuration; an empty name means every entity.
    std::vector<const EntityDescription*> entitiesForConfiguration(std::string_view configuration) const;

    // The SQL statements that create a store of `configuration` (tables, then
    // indexes), in a fixed order. A store's schema is checked against them.
    std::vector<std::string> schemaStatements(std::string_view configuration) const;
    // A digest of the schema of `configuration` (hex).
    std::string versionHash(std::string_view configuration) const;

    // The version hash of a store made by an earlier version of this model
    // whose tables and columns are this version's (its indexes alone
    // differ): such a store opens read-only as it is (a backup made by that
    // version); migrating brings its indexes to this version's, as it does
    // for any older schema.
    void addEarlierVersion(std::string versionHash);
    bool isEarlierVersion(std::string_view versionHash) const;

private:
    bool finalized_ = false;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::vector<std::pair<std::string, std::vector<std::string>>> configurations_;
    std::vector<std::string> earlierVersions_;
};

} // namespace data
