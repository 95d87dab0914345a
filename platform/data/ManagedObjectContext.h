#pragma once

#include "platform/data/ChangeSet.h"
#include "platform/data/ContextLock.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObject.h"
#include "platform/data/ObjectTable.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace fnd {
class DispatchQueue;
struct Notification;
} // namespace fnd

namespace data {

// Posted (through fnd::NotificationCenter's default center, on the saving
// thread, after the save) with object = the context and payload =
// std::shared_ptr<const ContextSaveInfo>.
inline constexpr const char* kContextDidSaveNotification = "NSManagedObjectContextDidSaveNotification";
// Posted with object = the context and payload =
// std::shared_ptr<const ObjectsDidChangeInfo> when
// processPendingChanges() reports changes: saves and merges call it, and a
// main-queue context queues a call on the main run loop after its first
// unreported change, as at the end of a run-loop pass.
inline constexpr const char* kContextObjectsDidChangeNotification = "NSManagedObjectContextObjectsDidChangeNotification";

struct ContextSaveInfo {
    std::vector<ManagedObjectID> inserted;
    std::vector<ManagedObjectID> updated;
    // Parallel to `updated`: the changed keys of each (shared between objects
    // with the same changes).
    std::vector<std::shared_ptr<const std::vector<std::string>>> updatedKeys;
    std::vector<ManagedObjectID> deleted;
};

// A value a save writes into a store's metadata (SqliteStore::
// metadataValue) with its rows, in the same transaction.
struct StoreMetadata {
    std::shared_ptr<SqliteStore> store;
    std::string key;
    std::string value;
};

struct ObjectsDidChangeInfo {
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::vector<std::shared_ptr<ManagedObject>> updated;
    std::vector<std::shared_ptr<ManagedObject>> deleted;
    std::vector<std::shared_ptr<ManagedObject>> refreshed;
    bool invalidatedAll = false;  // the context was reset
};

enum class MergePolicy {
    Error,                      // a conflicting save fails
    MergeByPropertyStoreTrump,  // per property: the store's change wins, our other changes stay
    MergeByPropertyObjectTrump, // per property: our change wins, the store's other changes stay
    Overwrite,                  // our whole object is written
    Rollback,                   // the store's whole row wins
};

// A scratch pad of objects over a coordinator or over a parent context.
//
// Concurrency: one thread at a time is inside a context (its ContextLock,
// recursive: that thread may enter again). A main-queue context belongs to
// the main thread: another thread reaches it through perform() or
// performAndWait() (debug and test builds stop a direct call of its
// fetches, inserts, deletes and saves). Whatever work on it comes from
// another thread (a performAndWait() block, a merge, a child context reading
// from it or saving into it, a direct call in a build without the checks)
// is handed to the main thread and waited for, run there in its turn on the
// main queue, or at once when the main thread is itself waiting (for a
// context, an operation queue: fnd::RunLoop::waitServing). So no other
// thread ever waits for a main-queue context, and a private context's save
// that merges into the main context while the main thread, inside the main
// context, waits for that private context cannot deadlock; a main thread
// that blocks on such a thread any other way (a join) does. perform() queues
// the block: on the main run loop, or a private-queue context's own serial
// queue. A private-queue context's performAndWait() and public functions run
// on the calling thread while holding the context. A sequence of calls that
// must see a consistent context belongs in performAndWait(). Objects are not
// locked: touch them only inside their context. Did-save and
// objects-did-change notifications are posted inside the context that saved
// or merged (for a main-queue context: on the main thread).
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& name() const { return name_; }

    void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);
    // The coordinator at the root of the parent chain.
    std::shared_ptr<PersistentStoreCoordinator> persistentStoreCoordinator() const;
    void setParentContext(std::shared_ptr<ManagedObjectContext> parent);
    std::shared_ptr<ManagedObjectContext> parentContext() const { return parent_; }

    void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    // Accepted for compatibility: faults and refreshes always read the
    // current saved state (an interval of 0).
    void setStalenessInterval(double seconds) { staleness_ = seconds; }
    double stalenessInterval() const { return staleness_; }

    void perform(std::function<void()> block);
    // Runs the block inside the context and returns after it ran: on the
    // calling thread, except for a main-queue context called from another
    // thread (then on the main thread). Re-entrant. An exception the block
    // throws reaches the caller.
    void performAndWait(const std::function<void()>& block);
    // Enters the context (recursive). A main-queue context is entered on the
    // main thread only (checked in builds with checks): another thread
    // holding it could wait for the main thread while the main thread waits
    // for it.
    void lock();
    void unlock() { lock_.unlock(); }

    // Objects. Inserting fails when no store of the context's coordinator
    // holds the entity.
    fnd::Result<std::shared_ptr<ManagedObject>> insertNewObject(std::string_view entityName);
    template <class T> fnd::Result<std::shared_ptr<T>> insertNewObject(std::string_view entityName) {
        return std::dynamic_pointer_cast<T>(FND_TRY(insertNewObject(entityName)));
    }
    // Marks the object deleted and applies the delete rules (cascade,
    // nullify); deny rules are checked when saving.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);
    // The registered object, or a fault for it (read when first touched).
    std::shared_ptr<ManagedObject> objectWithID(const ManagedObjectID& id);
    // The object, loaded; an error when its row does not exist.
    fnd::Result<std::shared_ptr<ManagedObject>> existingObjectWithID(const ManagedObjectID& id);
    std::shared_ptr<ManagedObject> objectRegisteredForID(const ManagedObjectID& id) const;
    std::shared_ptr<ManagedObject> objectWithURI(std::string_view uri);

    // Fetches.
    fnd::Result<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(const FetchRequest& request);
    fnd::Result<std::vector<ManagedObjectID>> executeFetchRequestForObjectIDs(const FetchRequest& request);
    fnd::Result<std::int64_t> countForFetchRequest(const FetchRequest& request);
    fnd::Result<std::vector<fnd::Dictionary>> executeDictionaryFetchRequest(const FetchRequest& request);

    // Changes.
    bool hasChanges() const;
    // The one store that holds every saved `entity` object, while this
    // context has no unsaved changes: what the context shows of that entity
    // is then what the store holds, and can be read there as plain values.
    // Null with unsaved changes, or with the entity in several stores.
    std::shared_ptr<SqliteStore> soleStoreOfSavedObjects(std::string_view entity) const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> registeredObjects() const;
    // Writes every change in one transaction per store (or into the parent
    // context), then posts the did-save notification.
    fnd::Status save();
    // The same, and writes `metadata` into its store in that store's
    // transaction (the store is written also when no change is of it): the
    // value is in the file exactly when the save's writes are, and a save
    // that fails leaves neither. Only a context on the stores (no parent).
    fnd::Status save(const StoreMetadata& metadata);
    // A save into the stores that may be given up: its writes look at
    // `stop` (every so many of SQLite's steps, and before each store's
    // commit), and once it says so the save fails with StoreInterrupted,
    // the stores as they were (its transactions rolled back) and the
    // context's changes unsaved still. A save into a parent context does
    // not look at it.
    fnd::Status saveUnlessStopped(const std::function<bool()>& stop);
    // Drops every unsaved change.
    void rollback();
    // Forgets every object (they no longer belong to the context).
    void reset();
    // mergeChanges false: drop the object's changes and re-read it when next
    // touched; true: re-read it now and keep its unsaved changes on top.
    void refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges);
    void processPendingChanges();

    // Brings another context's saved changes in (a did-save notification of
    // a context on the same stores): deleted objects go, updated ones are
    // refreshed keeping local changes, inserted ones are registered. Posts
    // objects-did-change.
    void mergeChangesFromContextDidSaveNotification(const fnd::Notification& notification);
    void mergeChangesFromSaveInfo(const ContextSaveInfo& info);

private:
    friend class ManagedObject;
    friend struct ContextOps;
    // The state and steps of one fetch, one save and one merge (defined
    // beside executeFetchRequest(), save() and mergeChangesFromSaveInfo()).
    struct FetchRun;
    struct SaveBatch;
    struct MergeRun;
    explicit ManagedObjectContext(ConcurrencyType type);
    // Posts kContextObjectsDidChangeNotification with this context as sender.
    void postObjectsDidChange(ObjectsDidChangeInfo info);
    // Whether the calling thread must hand its work on this context to the
    // main thread: a main-queue context entered from another thread.
    bool entersOnMainThread() const;
    // Runs `work` on the main thread, waits for it and returns its result.
    template <class Work> static auto onMainThread(Work&& work);
    // save(), save(const StoreMetadata&) and saveUnlessStopped(): `metadata`
    // and `stop` may be null.
    fnd::Status save(const StoreMetadata* metadata, const std::function<bool()>* stop = nullptr);
    static void runOnMainThread(const std::function<void()>& task);

    ConcurrencyType type_;
    std::string name_;
    mutable ContextLock lock_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ManagedObjectContext> parent_;
    MergePolicy mergePolicy_ = MergePolicy::Error;
    double staleness_ = -1;

    // The store that new objects of each entity go into (by model index),
    // as the coordinator answered at its store-set version (0: not asked).
    struct InsertStore {
        std::uint64_t version = 0;
        SqliteStore* store = nullptr;
    };
    std::vector<InsertStore> insertStores_;
    // The coordinator at the root of the parent chain, without a reference.
    PersistentStoreCoordinator* rootCoordinator() const;
    ObjectTable registered_;
    ChangeSet inserted_;
    ChangeSet changed_;  // dirty, not inserted
    ChangeSet deleted_;  // saved objects marked deleted
    std::vector<std::shared_ptr<ManagedObject>> unprocessed_;
};

template <class Work> auto ManagedObjectContext::onMainThread(Work&& work) {
    using R = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<R>) {
        runOnMainThread(work);
    } else {
        std::optional<R> result;
        runOnMainThread([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// Holds a context's lock for a scope.
class ContextGuard {
public:
    explicit ContextGuard(const ManagedObjectContext& context) : context_(const_cast<ManagedObjectContext&>(context)) {
        context_.lock();
    }
    ~ContextGuard() { context_.unlock(); }
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;

private:
    ManagedObjectContext& context_;
};

} // namespace data
