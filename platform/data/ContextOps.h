#pragma once

// Internal: the operations contexts and objects share. Not for app code.

#include "platform/data/ManagedObjectContext.h"

#include <functional>

namespace data {

struct ContextOps {
    // A main-queue context belongs to the main thread: another thread reaches
    // it only inside perform() or performAndWait(), holding it. Stops the
    // process otherwise, in builds with checks (see fnd::dcheckOnMainThread).
    static void checkCallingThread(const ManagedObjectContext& ctx, const char* function);

    // Reading from the context's source (the parent, or the store).
    // The object's row; nullopt when it does not exist (or is deleted in the parent).
    static fnd::Result<std::optional<RowData>> rowFor(ManagedObjectContext& ctx, const ManagedObjectID& id);
    static fnd::Result<std::vector<std::int64_t>>
    toManyFor(ManagedObjectContext& ctx, const ManagedObjectID& id, const RelationshipDescription& r);

    // Reads the to-many lists `key` of every loaded object of `objects` that
    // has it and has not read it yet, a few statements for all of them
    // (contexts on a store only; child contexts read lazily from the parent).
    static void prefetchToManyLists(ManagedObjectContext& ctx, const std::vector<std::shared_ptr<ManagedObject>>& objects,
                                    const std::string& key);

    // Fills the faults among `objects` registered in `ctx`, reading rows of
    // nearby keys with one statement per run (contexts on a store; others
    // read one by one).
    static void fireFaults(ManagedObjectContext& ctx,
                           const std::vector<std::shared_ptr<ManagedObject>>& objects);
    static std::shared_ptr<ManagedObject> materialize(ManagedObjectContext& ctx, const ManagedObjectID& id);
    static void applyRow(ManagedObject& o, RowData& row);
    // Moves the row's values and to-one keys into the object's slots.
    static void takeRow(ManagedObject& o, RowData& row);
    static void fire(ManagedObject& o);
    static std::vector<std::int64_t>& loadedToMany(ManagedObject& o, const RelationshipDescription& r);

    // Before the first edit of a saved object's many-to-many list: keeps the
    // list as saved, so the save writes only the join rows that changed.
    static void keepSavedToMany(ManagedObject& o, const RelationshipDescription& r,
                                const std::vector<std::int64_t>& list);
    // Relationship edits without inverse maintenance (they mark dirty).
    static void rawSetToOne(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk);
    static void rawAddToMany(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk);
    static void rawRemoveToMany(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk);
    // With inverse maintenance.
    static void setToOne(ManagedObject& o, const RelationshipDescription& r, ManagedObject* target);
    static void addToMany(ManagedObject& o, const RelationshipDescription& r, ManagedObject& target);
    static void removeToMany(ManagedObject& o, const RelationshipDescription& r, ManagedObject& target);
    static void removeInverse(ManagedObject& target, const RelationshipDescription& inverse, ManagedObject& o);

    static void markDirty(ManagedObject& o, int propertyIndex);
    // The property holds its committed value again; an object left with no
    // changed property has no changes.
    static void markClean(ManagedObject& o, int propertyIndex);
    static bool hasDirtyProperties(const ManagedObject& o) { return o.hasDirtyProperties(); }
    static void noteUnprocessed(ManagedObject& o);
    static ManagedObjectID destinationID(const ManagedObject& o, const RelationshipDescription& r, std::int64_t pk) {
        return ManagedObjectID(r.destination, o.id_.persistentStore(), pk);
    }
    static std::shared_ptr<ManagedObject> related(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk);

    // In-memory predicate evaluation and sorting (ties by object ID). A sort
    // given a stop looks at it every few hundred comparisons and, once it
    // says so, ends where it stands: false, the objects as they were.
    static bool evaluate(const Predicate& predicate, ManagedObject& o);
    static fnd::Value valueForKeyPath(ManagedObject& o, const std::vector<std::string>& path);
    static bool sortObjects(std::vector<std::shared_ptr<ManagedObject>>& objects, const std::vector<SortDescriptor>& sort,
                            const std::function<bool()>& stop = {});

    // `current`: the object's row when the caller has read it already.
    static void refreshMerging(ManagedObjectContext& ctx, ManagedObject& o, RowData* current = nullptr);
    static void unregister(ManagedObjectContext& ctx, ManagedObject& o);
    // Forgets the objects of `ids` that the context alone holds and that
    // keep nothing the store does not: no changes, no observers. Touched
    // again, they come back from their rows as any object not yet seen.
    static void releaseUnheld(ManagedObjectContext& ctx, const std::vector<ManagedObjectID>& ids);
};

} // namespace data
