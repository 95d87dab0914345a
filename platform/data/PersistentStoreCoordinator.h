#pragma once

#include "platform/data/ManagedObjectID.h"
#include "platform/data/Model.h"
#include "platform/data/SqliteStore.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// The stores of one model: SQLite files, each holding one configuration's
// entities. Thread-safe.
class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const std::shared_ptr<const ManagedObjectModel>& model() const { return model_; }

    // Opens (creating when missing and writable) the store of `configuration`
    // (empty: every entity) at `path`.
    fnd::Result<std::shared_ptr<SqliteStore>> addPersistentStore(const std::string& configuration,
                                                                 const std::filesystem::path& path,
                                                                 const StoreOptions& options = {});
    // Closes the store; objects of it can no longer be read. Fails only for
    // a store this coordinator does not hold, so a caller removing a store it
    // added may drop the result (ignoreResult with kStoreOfThisCoordinator).
    fnd::Status removePersistentStore(const std::shared_ptr<SqliteStore>& store);
    static constexpr char kStoreOfThisCoordinator[] =
        "the store was added to this coordinator, which removes it";
    // Writes a self-contained copy of `store` (rollback journal) at `path`.
    fnd::Status copyPersistentStore(const std::shared_ptr<SqliteStore>& store,
                                    const std::filesystem::path& path);
    // Moves `store` to a new file: copies it, then replaces it in the
    // coordinator by the copy (object IDs of the old store no longer resolve).
    fnd::Result<std::shared_ptr<SqliteStore>>
    migratePersistentStore(const std::shared_ptr<SqliteStore>& store, const std::filesystem::path& path,
                           const StoreOptions& options);

    std::vector<std::shared_ptr<SqliteStore>> persistentStores() const;
    std::shared_ptr<SqliteStore> persistentStoreForPath(const std::filesystem::path& path) const;
    // The first writable store that holds `entity` (else the first at all).
    std::shared_ptr<SqliteStore> storeForEntity(const EntityDescription* entity) const;
    // Moves whenever a store is added, removed or replaced (to a number no
    // coordinator had before): what storeForEntity() answered stays the
    // answer while it stays, and the coordinator keeps every store it ever
    // held alive.
    std::uint64_t storeSetVersion() const { return storeSetVersion_.load(std::memory_order_acquire); }
    std::vector<std::shared_ptr<SqliteStore>> storesForEntity(const EntityDescription* entity) const;
    // The live store behind an ID (null when it was removed).
    std::shared_ptr<SqliteStore> storeForID(const ManagedObjectID& id) const;

    // The ID for a URI string of one of this coordinator's stores; null when
    // it does not name one.
    ManagedObjectID managedObjectIDForURIRepresentation(std::string_view uri) const;

private:
    std::shared_ptr<const ManagedObjectModel> model_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SqliteStore>> stores_;
    // Removed stores stay alive so IDs referring to them stay comparable.
    std::vector<std::shared_ptr<SqliteStore>> retired_;
    std::atomic<std::uint64_t> storeSetVersion_;
    void storeSetChanged();
};

} // namespace data
