#include "platform/data/ManagedObjectContext.h"

#include "platform/data/ContextOps.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecks.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <unordered_set>

namespace data {

namespace {

fnd::Error contextError(int code, const std::string& text) {
    return storeError(code, text);
}

// Key-path access to one object for in-memory predicates and sorting.
struct ObjectResolver : KeyPathResolver {
    ManagedObject* object;
    explicit ObjectResolver(ManagedObject* o) : object(o) {}
    fnd::Value valueForKeyPath(const std::vector<std::string>& path) const override {
        if (path.empty())
            return object->predicateValue();
        std::shared_ptr<ManagedObject> hold;
        ManagedObject* o = object;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const RelationshipDescription* r = o->entity().relationship(path[i]);
            if (!r || r->toMany)
                return {};
            hold = o->object(path[i]);
            if (!hold)
                return {};
            o = hold.get();
        }
        const std::string& last = path.back();
        if (o->entity().attribute(last))
            return o->primitiveValue(last);
        if (const RelationshipDescription* r = o->entity().relationship(last)) {
            if (r->toMany)
                return {};
            auto target = o->object(last);
            return target ? target->predicateValue() : fnd::Value();
        }
        return {};
    }
};

// Sorts objects by ID. They mostly come in order already, or as the
// objects of a few entities interleaved, each entity's in order (a store's
// rows, the rows a pass went through, the new objects of a sync): those
// are grouped by store and entity in one pass, keeping their order, and a
// group is sorted only when it is out of order.
template <class Object> void sortByKey(std::vector<std::pair<ManagedObjectID, Object>>& keyed) {
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (std::is_sorted(keyed.begin(), keyed.end(), byKey))
        return;
    constexpr std::size_t kMaxGroups = 32;
    // A group's first ID stands for its store and entity.
    std::vector<ManagedObjectID> groups;
    std::vector<std::uint8_t> groupOf(keyed.size());
    std::size_t last = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const ManagedObjectID& id = keyed[i].first;
        auto same = [&](std::size_t g) {
            return groups[g].persistentStore() == id.persistentStore() && groups[g].entity() == id.entity();
        };
        if (groups.empty() || !same(last)) {
            last = 0;
            while (last < groups.size() && !same(last))
                ++last;
            if (last == groups.size()) {
                if (groups.size() == kMaxGroups) {
                    std::sort(keyed.begin(), keyed.end(), byKey);
                    return;
                }
                groups.push_back(ManagedObjectID(id.entity(), id.persistentStore(), 1));
            }
        }
        groupOf[i] = static_cast<std::uint8_t>(last);
    }
    // The groups in ID order (the key 1 is the same in all of them), and
    // where each one's objects start.
    std::vector<std::size_t> order(groups.size());
    for (std::size_t g = 0; g < order.size(); ++g)
        order[g] = g;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return groups[a] < groups[b]; });
    std::vector<std::size_t> count(groups.size(), 0), start(groups.size(), 0);
    for (std::uint8_t g : groupOf)
        ++count[g];
    for (std::size_t k = 1; k < order.size(); ++k)
        start[order[k]] = start[order[k - 1]] + count[order[k - 1]];
    std::vector<std::pair<ManagedObjectID, Object>> grouped(keyed.size());
    std::vector<std::size_t> next = start;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        grouped[next[groupOf[i]]++] = std::move(keyed[i]);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto first = grouped.begin() + static_cast<std::ptrdiff_t>(start[g]);
        const auto end = first + static_cast<std::ptrdiff_t>(count[g]);
        if (!std::is_sorted(first, end, byKey))
            std::sort(first, end, byKey);
    }
    keyed.swap(grouped);
}

// How many comparisons a sort with a stop makes between two looks at it.
constexpr std::size_t kSortComparisonsPerLook = 256;
// The runs a sort with a stop begins its merges with, sorted by insertion.
constexpr std::size_t kSortRun = 16;

// A stable merge sort of `order` (the positions of what `less` compares)
// that looks at `stop` every kSortComparisonsPerLook comparisons: false once
// it said to stop, `order` then some permutation of what it was.
template <class Less>
bool sortPositionsUnlessStopped(std::vector<std::uint32_t>& order, const Less& less,
                                const std::function<bool()>& stop) {
    std::size_t comparisons = 0;
    bool stopped = false;
    // The comparisons answer as ever; the sort ends at its next check.
    const auto lessLooking = [&](std::uint32_t a, std::uint32_t b) {
        if (++comparisons % kSortComparisonsPerLook == 0 && stop())
            stopped = true;
        return less(a, b);
    };
    const std::size_t n = order.size();
    for (std::size_t begin = 0; begin < n && !stopped; begin += kSortRun) {
        const std::size_t end = std::min(n, begin + kSortRun);
        for (std::size_t i = begin + 1; i < end; ++i) {
            const std::uint32_t moving = order[i];
            std::size_t j = i;
            for (; j > begin && lessLooking(moving, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = moving;
        }
    }
    std::vector<std::uint32_t> merged(stopped ? 0 : n);
    for (std::size_t width = kSortRun; width < n && !stopped; width *= 2) {
        for (std::size_t low = 0; low < n && !stopped; low += 2 * width) {
            const std::size_t middle = std::min(n, low + width), high = std::min(n, low + 2 * width);
            std::size_t left = low, right = middle, out = low;
            // The left run's first goes first among equals.
            while (left < middle && right < high && !stopped)
                merged[out++] = lessLooking(order[right], order[left]) ? order[right++] : order[left++];
            out = static_cast<std::size_t>(std::copy(order.begin() + static_cast<std::ptrdiff_t>(left),
                                                     order.begin() + static_cast<std::ptrdiff_t>(middle),
                                                     merged.begin() + static_cast<std::ptrdiff_t>(out)) -
                                           merged.begin());
            std::copy(order.begin() + static_cast<std::ptrdiff_t>(right),
                      order.begin() + static_cast<std::ptrdiff_t>(high),
                      merged.begin() + static_cast<std::ptrdiff_t>(out));
        }
        if (!stopped)
            order.swap(merged);
    }
    return !stopped;
}

bool sortObjects(std::vector<std::shared_ptr<ManagedObject>>& objects, const std::vector<SortDescriptor>& sort,
                 const std::function<bool()>& stop = {}) {
    if (sort.empty()) {
        // Sorted on a copy of the keys: comparing through the pointers would
        // visit every object again on each comparison.
        std::vector<std::pair<ManagedObjectID, std::shared_ptr<ManagedObject>>> keyed;
        keyed.reserve(objects.size());
        for (auto& o : objects)
            keyed.emplace_back(o->objectID(), std::move(o));
        sortByKey(keyed);
        for (std::size_t i = 0; i < keyed.size(); ++i)
            objects[i] = std::move(keyed[i].second);
        return true;
    }
    const auto less = [&sort](ManagedObject* a, ManagedObject* b) {
        ObjectResolver ra(a), rb(b);
        int c = compare(ra, rb, sort);
        if (c != 0)
            return c < 0;
        return a->objectID() < b->objectID();
    };
    if (!stop) {
        std::stable_sort(objects.begin(), objects.end(),
                         [&](const auto& a, const auto& b) { return less(a.get(), b.get()); });
        return true;
    }
    // Positions are sorted, so a sort that stops leaves the objects as they were.
    std::vector<std::uint32_t> order(objects.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    if (!sortPositionsUnlessStopped(
            order, [&](std::uint32_t a, std::uint32_t b) { return less(objects[a].get(), objects[b].get()); },
            stop))
        return false;
    std::vector<std::shared_ptr<ManagedObject>> sorted;
    sorted.reserve(objects.size());
    for (const std::uint32_t i : order)
        sorted.push_back(std::move(objects[i]));
    objects.swap(sorted);
    return true;
}

// The objects of a change set in object-ID order; `dirtyOnly` leaves out
// objects whose changes were all undone.
std::vector<std::shared_ptr<ManagedObject>> sortedObjects(const ChangeSet& set,
                                                          bool dirtyOnly = false) {
    // Sorted as plain pointers (the set's objects are registered, so they
    // live), and held once they are in order.
    std::vector<std::pair<ManagedObjectID, ManagedObject*>> keyed;
    keyed.reserve(set.size());
    for (ManagedObject* o : set)
        if (!dirtyOnly || ContextOps::hasDirtyProperties(*o))
            keyed.emplace_back(o->objectID(), o);
    sortByKey(keyed);
    std::vector<std::shared_ptr<ManagedObject>> out;
    out.reserve(keyed.size());
    for (const auto& [id, o] : keyed)
        out.push_back(o->shared_from_this());
    return out;
}

void page(std::vector<std::shared_ptr<ManagedObject>>& objects, std::int64_t offset, std::int64_t limit) {
    if (offset > 0) {
        if (static_cast<std::size_t>(offset) >= objects.size())
            objects.clear();
        else
            objects.erase(objects.begin(), objects.begin() + offset);
    }
    if (limit > 0 && objects.size() > static_cast<std::size_t>(limit))
        objects.resize(static_cast<std::size_t>(limit));
}

bool sortedInsert(std::vector<std::int64_t>& v, std::int64_t pk) {
    auto it = std::lower_bound(v.begin(), v.end(), pk);
    if (it != v.end() && *it == pk)
        return false;
    v.insert(it, pk);
    return true;
}

bool sortedErase(std::vector<std::int64_t>& v, std::int64_t pk) {
    auto it = std::lower_bound(v.begin(), v.end(), pk);
    if (it == v.end() || *it != pk)
        return false;
    v.erase(it);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// ContextOps

namespace {

// Reads the rows of `keys` (sorted) in runs of nearby keys, one statement
// per run, and hands `each` those of the keys asked for. A failed read
// hands out what it could.
void readRowsInRuns(const SqliteStore& store, const EntityDescription* entity,
                    const std::vector<std::int64_t>& keys, const std::function<void(RowData&)>& each,
                    bool keysOnly = false) {
    std::size_t begin = 0;
    while (begin < keys.size()) {
        std::size_t end = begin + 1;
        while (end < keys.size() && keys[end] - keys[end - 1] <= 16)
            ++end;
        const auto first = keys.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = keys.begin() + static_cast<std::ptrdiff_t>(end);
        const auto take = [&](RowData& row) {
            if (std::binary_search(first, last, row.pk))
                each(row);
        };
        constexpr char kLazyPathReadsThem[] =
            "a failed read leaves the rows to the lazy path, which says its failure";
        if (keysOnly)
            fnd::ignoreResult(store.readKeyRange(entity, *first, *(last - 1), take), kLazyPathReadsThem);
        else
            fnd::ignoreResult(store.readRowRange(entity, *first, *(last - 1), take), kLazyPathReadsThem);
        begin = end;
    }
}

} // namespace

bool ContextOps::evaluate(const Predicate& predicate, ManagedObject& o) {
    ObjectResolver r(&o);
    return predicate.evaluate(r);
}

fnd::Value ContextOps::valueForKeyPath(ManagedObject& o, const std::vector<std::string>& path) {
    return ObjectResolver(&o).valueForKeyPath(path);
}

bool ContextOps::sortObjects(std::vector<std::shared_ptr<ManagedObject>>& objects,
                             const std::vector<SortDescriptor>& sort, const std::function<bool()>& stop) {
    return data::sortObjects(objects, sort, stop);
}

fnd::Result<std::optional<RowData>> ContextOps::rowFor(ManagedObjectContext& ctx, const ManagedObjectID& id) {
    if (ctx.parent_) {
        ManagedObjectContext& parent = *ctx.parent_;
        if (parent.entersOnMainThread())
            return ManagedObjectContext::onMainThread([&] { return rowFor(ctx, id); });
        ContextGuard guard(parent);
        if (const auto* found = parent.registered_.find(id)) {
            ManagedObject& p = **found;
            if (p.flags_ & ManagedObject::kFault)
                fire(p);
            if (p.flags_ & (ManagedObject::kDeleted | ManagedObject::kMissing))
                return std::optional<RowData>();
            RowData out;
            out.pk = id.primaryKey();
            out.version = p.version_;
            out.values.assign(p.valueSlots().begin(), p.valueSlots().end());
            out.toOne.assign(p.toOneSlots().begin(), p.toOneSlots().end());
            return std::optional<RowData>(std::move(out));
        }
        return rowFor(parent, id);
    }
    auto store = ctx.coordinator_ ? ctx.coordinator_->storeForID(id) : nullptr;
    if (!store)
        return contextError(StoreNoStore, "The object's store is gone");
    return store->readRow(id.entity(), id.primaryKey());
}

fnd::Result<std::vector<std::int64_t>> ContextOps::toManyFor(ManagedObjectContext& ctx,
                                                             const ManagedObjectID& id,
                                                             const RelationshipDescription& r) {
    if (ctx.parent_) {
        ManagedObjectContext& parent = *ctx.parent_;
        if (parent.entersOnMainThread())
            return ManagedObjectContext::onMainThread([&] { return toManyFor(ctx, id, r); });
        ContextGuard guard(parent);
        if (const auto* found = parent.registered_.find(id))
            return loadedToMany(**found, r);
        return toManyFor(parent, id, r);
    }
    auto store = ctx.coordinator_ ? ctx.coordinator_->storeForID(id) : nullptr;
    if (!store)
        return contextError(StoreNoStore, "The object's store is gone");
    return store->readToMany(r, id.primaryKey());
}

void ContextOps::prefetchToManyLists(ManagedObjectContext& ctx,
                                     const std::vector<std::shared_ptr<ManagedObject>>& objects,
                                     const std::string& key) {
    if (ctx.parent_ || !ctx.coordinator_)
        return;
    // Owners by store and relationship (objects of several entities may
    // share the key), each group a list sorted by key: no node per owner,
    // and the relationship is looked up by name once per run of one entity.
    using Owner = std::pair<std::int64_t, ManagedObject*>;
    std::map<std::pair<const SqliteStore*, const RelationshipDescription*>, std::vector<Owner>> groups;
    const EntityDescription* entity = nullptr;
    const RelationshipDescription* r = nullptr;
    std::vector<Owner>* group = nullptr;
    std::pair<const SqliteStore*, const RelationshipDescription*> groupKey{};
    for (const auto& o : objects) {
        if (&o->entity() != entity) {
            entity = &o->entity();
            r = entity->relationship(key);
        }
        if (!r || !r->toMany ||
            (o->flags_ & (ManagedObject::kFault | ManagedObject::kInserted | ManagedObject::kMissing)) ||
            o->toManySlots()[r->slot])
            continue; // read lazily, new, gone, or already read (it may hold changes)
        if (!group || groupKey != std::pair(o->id_.persistentStore(), r)) {
            groupKey = {o->id_.persistentStore(), r};
            group = &groups[groupKey];
        }
        group->emplace_back(o->id_.primaryKey(), o.get());
    }
    for (auto& group : groups) {
        // Not a structured binding: the callback below captures the list.
        auto& owners = group.second;
        const RelationshipDescription& relationship = *group.first.second;
        auto store = ctx.coordinator_->storeForID(owners.front().second->id_);
        if (!store)
            continue;
        const auto byKey = [](const Owner& a, const Owner& b) { return a.first < b.first; };
        if (!std::is_sorted(owners.begin(), owners.end(), byKey))
            std::sort(owners.begin(), owners.end(), byKey);
        owners.erase(std::unique(owners.begin(), owners.end(),
                                 [](const Owner& a, const Owner& b) { return a.first == b.first; }),
                     owners.end());
        std::vector<std::int64_t> keys;
        keys.reserve(owners.size());
        for (const auto& [pk, o] : owners)
            keys.push_back(pk);
        fnd::ignoreResult(store->readToManyLists(relationship, keys,
                                                 [&](std::int64_t owner, std::vector<std::int64_t>& targets) {
                                                     const auto at =
                                                         std::lower_bound(owners.begin(), owners.end(),
                                                                          Owner(owner, nullptr), byKey);
                                                     at->second->toManySlots()[relationship.slot] =
                                                         std::make_unique<std::vector<std::int64_t>>(targets);
                                                 }),
                          "a failed read leaves the lists to the lazy path, which says its failure");
    }
}

void ContextOps::fireFaults(ManagedObjectContext& ctx,
                            const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    if (!ctx.parent_ && ctx.coordinator_) {
        // The faults by store and entity, each list in key order; the rows
        // come back in key order too, so they pair up in one walk.
        using Fault = std::pair<std::int64_t, ManagedObject*>;
        std::map<std::pair<const SqliteStore*, const EntityDescription*>, std::vector<Fault>> faults;
        for (const auto& o : objects)
            if ((o->flags_ & ManagedObject::kFault) && o->context_ == &ctx)
                faults[{o->id_.persistentStore(), o->id_.entity()}].emplace_back(o->id_.primaryKey(), o.get());
        for (auto& entry : faults) {
            // Plain names: the row reader below captures them.
            const EntityDescription* entity = entry.first.second;
            std::vector<Fault>& list = entry.second;
            auto store = ctx.coordinator_->storeForID(ManagedObjectID(entity, entry.first.first, list.front().first));
            if (!store || list.size() < 8)
                continue; // as cheap one by one
            std::sort(list.begin(), list.end(), [](const Fault& a, const Fault& b) { return a.first < b.first; });
            list.erase(std::unique(list.begin(), list.end(),
                                   [](const Fault& a, const Fault& b) { return a.first == b.first; }),
                       list.end());
            std::vector<std::int64_t> keys;
            keys.reserve(list.size());
            for (const Fault& f : list)
                keys.push_back(f.first);
            std::size_t next = 0;
            // A failed read leaves the rest to the lazy path.
            readRowsInRuns(*store, entity, keys, [&](RowData& row) {
                while (next < list.size() && list[next].first < row.pk)
                    ++next;
                if (next == list.size() || list[next].first != row.pk)
                    return;
                ManagedObject& o = *list[next].second;
                if (!(o.flags_ & ManagedObject::kFault) || o.context_ != &ctx)
                    return;
                applyRow(o, row);
                o.awakeFromFetch();
            });
        }
    }
    for (const auto& o : objects)
        if (o->context_ == &ctx)
            fire(*o);
}

std::shared_ptr<ManagedObject> ContextOps::materialize(ManagedObjectContext& ctx, const ManagedObjectID& id) {
    const auto makeFault = [&] {
        auto o = makeObjectForEntity(*id.entity());
        o->id_ = id;
        o->context_ = &ctx;
        o->flags_ = ManagedObject::kFault;
        o->makeSlots();
        return o;
    };
    return *ctx.registered_.findOrInsert(id, makeFault).first;
}

void ContextOps::takeRow(ManagedObject& o, RowData& row) {
    o.makeSlots();
    const auto values = o.valueSlots();
    const auto toOne = o.toOneSlots();
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i < row.values.size() ? std::move(row.values[i]) : fnd::Value();
    for (std::size_t i = 0; i < toOne.size(); ++i)
        toOne[i] = i < row.toOne.size() ? row.toOne[i] : 0;
}

void ContextOps::applyRow(ManagedObject& o, RowData& row) {
    takeRow(o, row);
    o.version_ = row.version;
    for (auto& m : o.toManySlots())
        m.reset();
    o.dropTransformed();
    o.hasSnapshot_ = false;
    o.flags_ &= static_cast<std::uint8_t>(~(ManagedObject::kFault | ManagedObject::kMissing));
}

void ContextOps::fire(ManagedObject& o) {
    if (!(o.flags_ & ManagedObject::kFault))
        return;
    ManagedObjectContext* ctx = o.context_;
    if (ctx) {
        ContextGuard guard(*ctx);
        if (!(o.flags_ & ManagedObject::kFault))
            return;
        // A row that cannot be read counts as gone.
        if (auto row = rowFor(*ctx, o.id_); row && *row) {
            applyRow(o, **row);
            o.awakeFromFetch();
            return;
        }
    }
    // The row is gone: the object reads as empty.
    o.makeSlots();
    for (fnd::Value& v : o.valueSlots())
        v = fnd::Value();
    for (std::int64_t& k : o.toOneSlots())
        k = 0;
    o.flags_ = static_cast<std::uint8_t>((o.flags_ & ~ManagedObject::kFault) | ManagedObject::kMissing);
}

std::vector<std::int64_t>& ContextOps::loadedToMany(ManagedObject& o, const RelationshipDescription& r) {
    if (o.flags_ & ManagedObject::kFault)
        fire(o);
    auto& slot = o.toManySlots()[r.slot];
    if (!slot) {
        slot = std::make_unique<std::vector<std::int64_t>>();
        if (o.context_ && !(o.flags_ & (ManagedObject::kInserted | ManagedObject::kMissing))) {
            ContextGuard guard(*o.context_);
            // A list that cannot be read reads as empty.
            if (auto list = toManyFor(*o.context_, o.id_, r))
                *slot = *std::move(list);
        }
    }
    return *slot;
}

std::shared_ptr<ManagedObject> ContextOps::related(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk) {
    if (!o.context_)
        return nullptr;
    return o.context_->objectWithID(destinationID(o, r, pk));
}

void ContextOps::noteUnprocessed(ManagedObject& o) {
    if ((o.flags_ & ManagedObject::kUnprocessed) || !o.context_)
        return;
    o.flags_ |= ManagedObject::kUnprocessed;
    ManagedObjectContext& ctx = *o.context_;
    bool first = ctx.unprocessed_.empty();
    ctx.unprocessed_.push_back(o.shared_from_this());
    if (first && ctx.type_ == ManagedObjectContext::ConcurrencyType::MainQueue) {
        // Like the end of a run-loop pass: report the changes made during it.
        std::weak_ptr<ManagedObjectContext> weak = ctx.weak_from_this();
        ctx.queue_->async([weak] {
            if (auto c = weak.lock())
                c->processPendingChanges();
        });
    }
}

void ContextOps::markDirty(ManagedObject& o, int propertyIndex) {
    o.dirtyWords()[static_cast<std::size_t>(propertyIndex) / 64] |= std::uint64_t{1} << (propertyIndex % 64);
    if (o.context_ && !(o.flags_ & (ManagedObject::kInserted | ManagedObject::kDeleted | ManagedObject::kChanged))) {
        o.flags_ |= ManagedObject::kChanged;
        o.context_->changed_.insert(&o);
    }
    noteUnprocessed(o);
}

void ContextOps::markClean(ManagedObject& o, int propertyIndex) {
    if (!o.hasDirtyProperties() || (o.flags_ & (ManagedObject::kInserted | ManagedObject::kDeleted)))
        return;
    o.dirtyWords()[static_cast<std::size_t>(propertyIndex) / 64] &= ~(std::uint64_t{1} << (propertyIndex % 64));
    if (o.hasDirtyProperties())
        return;
    if (o.context_ && (o.flags_ & ManagedObject::kChanged)) {
        o.flags_ &= static_cast<std::uint8_t>(~ManagedObject::kChanged);
        o.context_->changed_.erase(&o);
    }
}

void ContextOps::rawSetToOne(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk) {
    if (o.flags_ & ManagedObject::kFault)
        fire(o);
    if (o.toOneSlots()[r.slot] == pk)
        return;
    o.keepCommittedToOne(r.slot);
    o.toOneSlots()[r.slot] = pk;
    markDirty(o, static_cast<int>(o.id_.entity()->attributes().size()) + r.index);
}

void ContextOps::keepSavedToMany(ManagedObject& o, const RelationshipDescription& r,
                                 const std::vector<std::int64_t>& list) {
    if (!r.usesJoinTable() || (o.flags_ & ManagedObject::kInserted))
        return;
    auto& saved = o.snapshot().toMany;
    if (saved.size() < o.toManySlots().size())
        saved.resize(o.toManySlots().size());
    if (!saved[r.slot])
        saved[r.slot] = std::make_unique<std::vector<std::int64_t>>(list);
}

void ContextOps::rawAddToMany(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk) {
    auto& list = loadedToMany(o, r);
    auto pos = std::lower_bound(list.begin(), list.end(), pk);
    if (pos != list.end() && *pos == pk)
        return;
    keepSavedToMany(o, r, list);
    sortedInsert(list, pk);
    markDirty(o, static_cast<int>(o.id_.entity()->attributes().size()) + r.index);
}

void ContextOps::rawRemoveToMany(ManagedObject& o, const RelationshipDescription& r, std::int64_t pk) {
    auto& list = loadedToMany(o, r);
    if (!std::binary_search(list.begin(), list.end(), pk))
        return;
    keepSavedToMany(o, r, list);
    sortedErase(list, pk);
    markDirty(o, static_cast<int>(o.id_.entity()->attributes().size()) + r.index);
}

void ContextOps::removeInverse(ManagedObject& target, const RelationshipDescription& inverse, ManagedObject& o) {
    if (inverse.toMany) {
        rawRemoveToMany(target, inverse, o.id_.primaryKey());
    } else {
        if (target.flags_ & ManagedObject::kFault)
            fire(target);
        if (target.toOneSlots()[inverse.slot] == o.id_.primaryKey())
            rawSetToOne(target, inverse, 0);
    }
}

void ContextOps::setToOne(ManagedObject& o, const RelationshipDescription& r, ManagedObject* target) {
    if (target && target->context_ != o.context_)
        throw std::invalid_argument("Relating objects of different contexts");
    if (o.flags_ & ManagedObject::kFault)
        fire(o);
    std::int64_t old = o.toOneSlots()[r.slot];
    std::int64_t pk = target ? target->id_.primaryKey() : 0;
    if (old == pk)
        return;
    if (r.inverse) {
        if (old) {
            if (auto oldObj = related(o, r, old))
                removeInverse(*oldObj, *r.inverse, o);
        }
        if (target) {
            if (r.inverse->toMany) {
                rawAddToMany(*target, *r.inverse, o.id_.primaryKey());
            } else {
                if (target->flags_ & ManagedObject::kFault)
                    fire(*target);
                std::int64_t prev = target->toOneSlots()[r.inverse->slot];
                if (prev && prev != o.id_.primaryKey()) {
                    if (auto prevObj = related(*target, *r.inverse, prev))
                        rawSetToOne(*prevObj, r, 0);
                }
                rawSetToOne(*target, *r.inverse, o.id_.primaryKey());
            }
        }
    }
    rawSetToOne(o, r, pk);
}

void ContextOps::addToMany(ManagedObject& o, const RelationshipDescription& r, ManagedObject& target) {
    if (target.context_ != o.context_)
        throw std::invalid_argument("Relating objects of different contexts");
    rawAddToMany(o, r, target.id_.primaryKey());
    if (!r.inverse)
        return;
    if (r.inverse->toMany) {
        rawAddToMany(target, *r.inverse, o.id_.primaryKey());
        return;
    }
    if (target.flags_ & ManagedObject::kFault)
        fire(target);
    std::int64_t prev = target.toOneSlots()[r.inverse->slot];
    if (prev == o.id_.primaryKey())
        return;
    if (prev) {
        if (auto prevObj = related(target, *r.inverse, prev))
            rawRemoveToMany(*prevObj, r, target.id_.primaryKey());
    }
    rawSetToOne(target, *r.inverse, o.id_.primaryKey());
}

void ContextOps::removeToMany(ManagedObject& o, const RelationshipDescription& r, ManagedObject& target) {
    rawRemoveToMany(o, r, target.id_.primaryKey());
    if (r.inverse)
        removeInverse(target, *r.inverse, o);
}

void ContextOps::unregister(ManagedObjectContext& ctx, ManagedObject& o) {
    ctx.inserted_.erase(&o);
    ctx.changed_.erase(&o);
    ctx.deleted_.erase(&o);
    o.context_ = nullptr;
    ctx.registered_.erase(o.id_);  // may destroy o: last
}

void ContextOps::releaseUnheld(ManagedObjectContext& ctx, const std::vector<ManagedObjectID>& ids) {
    constexpr std::uint8_t kKept = ManagedObject::kInserted | ManagedObject::kDeleted | ManagedObject::kChanged |
                                   ManagedObject::kUnprocessed;
    std::vector<ManagedObjectID> unheld;
    for (const ManagedObjectID& id : ids) {
        const auto* found = ctx.registered_.find(id);
        if (!found || found->use_count() != 1)
            continue;
        ManagedObject& o = **found;
        if ((o.flags_ & (kKept | ManagedObject::kLetGo)) || o.hasDirtyProperties() || o.hasObservers())
            continue;
        o.flags_ |= ManagedObject::kLetGo;
        unheld.push_back(id);
    }
    if (unheld.size() * 4 < ctx.registered_.size()) {
        for (const ManagedObjectID& id : unheld)
            ctx.registered_.erase(id)->context_ = nullptr;
    } else {
        // Most of the context (a large save): one pass over the table, and
        // the objects freed in address order on the table's own thread while
        // this one goes on (the first run's save lets go of a quarter of a
        // million). That thread touches only what the objects alone hold and
        // the atomic counts of their values' shared blocks: their extras
        // (snapshots, transformed values of any type) go here first, and no
        // entity class has members of its own.
        ctx.registered_.removeIf(
            [](ManagedObject& o) {
                if (!(o.flags_ & ManagedObject::kLetGo))
                    return false;
                o.context_ = nullptr;
                o.extras_.reset();
                return true;
            },
            ObjectTable::Destroy::Aside);
    }
    ctx.registered_.shrinkToFit();
}

// Re-reads the object's row and keeps its unsaved changes on top; related
// objects' loaded to-many lists follow changed to-one keys.
void ContextOps::refreshMerging(ManagedObjectContext& ctx, ManagedObject& o, RowData* current) {
    if (o.flags_ & ManagedObject::kInserted)
        return;
    if (o.flags_ & ManagedObject::kFault) {
        return;  // reads the current row when touched
    }
    std::optional<RowData> own;
    if (!current) {
        auto read = rowFor(ctx, o.id_);
        if (!read || !*read)
            return;
        own = std::move(**read);
        current = &*own;
    }
    RowData& row = *current;
    const EntityDescription& e = *o.id_.entity();
    const std::size_t nAttr = e.attributes().size();
    bool dirty = o.hasDirtyProperties();
    const std::vector<std::int64_t> oldToOne(o.toOneSlots().begin(), o.toOneSlots().end());
    if (dirty) {
        // The changed properties keep their values over the row's, which
        // become their committed ones.
        auto& kept = o.snapshot();
        kept.values.clear();
        kept.toOne.clear();
        for (std::size_t i = 0; i < nAttr; ++i)
            if (o.isDirty(i)) {
                kept.values.emplace_back(static_cast<int>(i), std::move(row.values[i]));
                row.values[i] = o.valueSlots()[i];
            }
        for (const RelationshipDescription* r : e.toOneRelationships())
            if (o.isDirty(nAttr + r->index)) {
                kept.toOne.emplace_back(r->slot, row.toOne[r->slot]);
                row.toOne[r->slot] = o.toOneSlots()[r->slot];
            }
        o.hasSnapshot_ = true;
    } else {
        o.hasSnapshot_ = false;
    }
    takeRow(o, row);
    o.version_ = row.version;
    o.dropTransformed();
    for (const RelationshipDescription* r : e.toManyRelationships())
        if (!dirty || !o.isDirty(nAttr + r->index))
            o.toManySlots()[r->slot].reset();
    // Loaded inverse lists of other objects follow the new keys.
    for (const RelationshipDescription* r : e.toOneRelationships()) {
        std::int64_t before = oldToOne[r->slot], after = o.toOneSlots()[r->slot];
        if (before == after || !r->inverse || !r->inverse->toMany)
            continue;
        auto fix = [&](std::int64_t pk, bool add) {
            const auto* found = ctx.registered_.find(destinationID(o, *r, pk));
            if (!found)
                return;
            auto& list = (*found)->toManySlots()[r->inverse->slot];
            if (!list)
                return;
            if (add)
                sortedInsert(*list, o.id_.primaryKey());
            else
                sortedErase(*list, o.id_.primaryKey());
        };
        if (before)
            fix(before, false);
        if (after)
            fix(after, true);
    }
}

// ---------------------------------------------------------------------------
// ManagedObjectContext

void ContextOps::checkCallingThread(const ManagedObjectContext& ctx, const char* function) {
    if (ctx.type_ == ManagedObjectContext::ConcurrencyType::MainQueue)
        fnd::dcheckOnMainThread(function);
}

#if MORVAINES_DCHECK_IS_ON
#define DATA_DCHECK_CALLING_THREAD() ContextOps::checkCallingThread(*this, __PRETTY_FUNCTION__)
#else
#define DATA_DCHECK_CALLING_THREAD() static_cast<void>(0)
#endif

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type) {
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type));
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type) : type_(type) {
    queue_ = type == ConcurrencyType::MainQueue ? fnd::DispatchQueue::main()
                                                : fnd::DispatchQueue::createSerial("data.context");
}

ManagedObjectContext::~ManagedObjectContext() {
    // The objects that nothing else holds go with the context; a large
    // fetch's tens of thousands are destroyed on the tables' shared thread
    // while this one goes on. That thread touches only what they alone
    // hold (see ObjectTable::Destroy): their extras go here first.
    registered_.clear(ObjectTable::Destroy::Aside, [](ManagedObject& o, bool onlyHere) {
        o.context_ = nullptr;
        if (onlyHere)
            o.extras_.reset();
    });
}

void ManagedObjectContext::lock() {
#if MORVAINES_DCHECK_IS_ON
    ContextOps::checkCallingThread(*this, "data::ManagedObjectContext::lock() of a main-queue context");
#endif
    lock_.lock();
}

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    ContextGuard guard(*this);
    coordinator_ = std::move(coordinator);
    parent_.reset();
}

std::shared_ptr<PersistentStoreCoordinator> ManagedObjectContext::persistentStoreCoordinator() const {
    return parent_ ? parent_->persistentStoreCoordinator() : coordinator_;
}

PersistentStoreCoordinator* ManagedObjectContext::rootCoordinator() const {
    const ManagedObjectContext* c = this;
    while (c->parent_)
        c = c->parent_.get();
    return c->coordinator_.get();
}

void ManagedObjectContext::setParentContext(std::shared_ptr<ManagedObjectContext> parent) {
    ContextGuard guard(*this);
    parent_ = std::move(parent);
    coordinator_.reset();
}

bool ManagedObjectContext::entersOnMainThread() const {
    return type_ == ConcurrencyType::MainQueue && !fnd::RunLoop::isMainThread();
}

void ManagedObjectContext::runOnMainThread(const std::function<void()>& task) {
    fnd::RunLoop::main().postAndWait(task);
}

void ManagedObjectContext::perform(std::function<void()> block) {
    auto self = shared_from_this();
    queue_->async([self, block = std::move(block)] {
        ContextGuard guard(*self);
        block();
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    if (entersOnMainThread())
        return onMainThread([&] { performAndWait(block); });
    ContextGuard guard(*this);
    block();
}

fnd::Result<std::shared_ptr<ManagedObject>>
ManagedObjectContext::insertNewObject(std::string_view entityName) {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return insertNewObject(entityName); });
    ContextGuard guard(*this);
    PersistentStoreCoordinator* coordinator = rootCoordinator();
    if (!coordinator)
        return contextError(StoreNoStore, "The context has no coordinator");
    const EntityDescription* e = coordinator->model()->entity(entityName);
    if (!e)
        return contextError(StoreUnknownEntity, "Unknown entity '" + std::string(entityName) + "'");
    // A sync inserts many objects of a few entities: the coordinator is
    // asked once per entity, and again only when its stores change (or
    // another coordinator is the root: no two share a version).
    const auto entityIndex = static_cast<std::size_t>(e->modelIndex());
    if (insertStores_.size() <= entityIndex)
        insertStores_.resize(entityIndex + 1);
    InsertStore& target = insertStores_[entityIndex];
    if (const std::uint64_t version = coordinator->storeSetVersion(); target.version != version) {
        target.store = coordinator->storeForEntity(e).get();
        target.version = version;
    }
    SqliteStore* store = target.store;
    if (!store)
        return contextError(StoreNoStore, "No store holds entity '" + std::string(entityName) + "'");
    ManagedObjectID id(e, store, store->allocatePrimaryKey(e));
    auto o = makeObjectForEntity(*e);
    o->id_ = id;
    o->context_ = this;
    o->flags_ = ManagedObject::kInserted;
    // Its to-many lists start empty when first asked for.
    o->makeSlots();
    registered_.insert(o);
    inserted_.insert(o.get());
    ContextOps::noteUnprocessed(*o);
    o->awakeFromInsert();
    return std::shared_ptr<ManagedObject>(std::move(o));
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    DATA_DCHECK_CALLING_THREAD();
    if (!object)
        return;
    if (entersOnMainThread())
        return onMainThread([&] { return deleteObject(object); });
    ContextGuard guard(*this);
    ManagedObject& o = *object;
    if (o.context_ != this || (o.flags_ & ManagedObject::kDeleted))
        return;
    ContextOps::fire(o);
    o.prepareForDeletion();
    bool wasInserted = o.flags_ & ManagedObject::kInserted;
    o.flags_ |= ManagedObject::kDeleted;
    if (wasInserted) {
        inserted_.erase(&o);
    } else {
        changed_.erase(&o);
        deleted_.insert(&o);
    }
    ContextOps::noteUnprocessed(o);
    const EntityDescription& e = o.entity();
    for (const auto& r : e.relationships()) {
        std::vector<std::int64_t> targets;
        if (r.toMany)
            targets = ContextOps::loadedToMany(o, r);
        else if (o.toOneSlots()[r.slot])
            targets.push_back(o.toOneSlots()[r.slot]);
        if (r.deleteRule == DeleteRule::Cascade) {
            for (std::int64_t pk : targets)
                if (auto t = ContextOps::related(o, r, pk))
                    deleteObject(t);
        } else if (r.deleteRule == DeleteRule::Nullify && r.inverse) {
            for (std::int64_t pk : targets)
                if (auto t = ContextOps::related(o, r, pk))
                    if (!t->isDeleted())
                        ContextOps::removeInverse(*t, *r.inverse, o);
        }
    }
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ManagedObjectID& id) {
    if (id.isNull())
        return nullptr;
    if (entersOnMainThread())
        return onMainThread([&] { return objectWithID(id); });
    ContextGuard guard(*this);
    return ContextOps::materialize(*this, id);
}

fnd::Result<std::shared_ptr<ManagedObject>>
ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id) {
    if (entersOnMainThread())
        return onMainThread([&] { return existingObjectWithID(id); });
    ContextGuard guard(*this);
    auto o = objectWithID(id);
    if (!o)
        return contextError(StoreObjectNotFound, "No object for a null ID");
    ContextOps::fire(*o);
    if (o->flags_ & ManagedObject::kMissing) {
        if (!o->hasChanges())
            ContextOps::unregister(*this, *o);
        return contextError(StoreObjectNotFound, "The object " + id.uriRepresentation() + " does not exist");
    }
    return o;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const {
    if (entersOnMainThread())
        return onMainThread([&] { return objectRegisteredForID(id); });
    ContextGuard guard(*this);
    const auto* found = registered_.find(id);
    return found ? *found : nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithURI(std::string_view uri) {
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    ManagedObjectID id = coordinator->managedObjectIDForURIRepresentation(uri);
    return id.isNull() ? nullptr : existingObjectWithID(id).valueOr(nullptr);
}

std::shared_ptr<SqliteStore> ManagedObjectContext::soleStoreOfSavedObjects(std::string_view entity) const {
    if (hasChanges())
        return nullptr;
    const auto coordinator = persistentStoreCoordinator();
    auto stores = coordinator->storesForEntity(coordinator->model()->entity(entity));
    return stores.size() == 1 ? std::move(stores.front()) : nullptr;
}

bool ManagedObjectContext::hasChanges() const {
    if (entersOnMainThread())
        return onMainThread([&] { return hasChanges(); });
    ContextGuard guard(*this);
    if (!inserted_.empty() || !deleted_.empty())
        return true;
    for (ManagedObject* o : changed_)
        if (o->hasDirtyProperties())
            return true;
    return false;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
    if (entersOnMainThread())
        return onMainThread([&] { return insertedObjects(); });
    ContextGuard guard(*this);
    return sortedObjects(inserted_);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
    if (entersOnMainThread())
        return onMainThread([&] { return updatedObjects(); });
    ContextGuard guard(*this);
    return sortedObjects(changed_);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
    if (entersOnMainThread())
        return onMainThread([&] { return deletedObjects(); });
    ContextGuard guard(*this);
    return sortedObjects(deleted_);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::registeredObjects() const {
    if (entersOnMainThread())
        return onMainThread([&] { return registeredObjects(); });
    ContextGuard guard(*this);
    std::vector<std::shared_ptr<ManagedObject>> out;
    out.reserve(registered_.size());
    for (const auto& o : registered_)
        out.push_back(o);
    sortObjects(out, {});
    return out;
}

void ManagedObjectContext::processPendingChanges() {
    if (entersOnMainThread())
        return onMainThread([&] { return processPendingChanges(); });
    ContextGuard guard(*this);
    if (unprocessed_.empty())
        return;
    ObjectsDidChangeInfo info;
    std::vector<std::shared_ptr<ManagedObject>> pending;
    pending.swap(unprocessed_);
    for (auto& o : pending) {
        o->flags_ &= static_cast<std::uint8_t>(~ManagedObject::kUnprocessed);
        if (o->context_ != this)
            continue;
        if (o->flags_ & ManagedObject::kDeleted) {
            info.deleted.push_back(o);
            if (o->flags_ & ManagedObject::kInserted)
                ContextOps::unregister(*this, *o);  // inserted, then deleted: it never existed
        } else if (o->flags_ & ManagedObject::kInserted) {
            info.inserted.push_back(o);
        } else {
            info.updated.push_back(o);
        }
    }
    if (info.inserted.empty() && info.updated.empty() && info.deleted.empty())
        return;
    postObjectsDidChange(std::move(info));
}

// ---------------------------------------------------------------------------
// Fetching

// One fetch's request and results, and its steps: the objects from the
// parent context or from each store, then the unsaved changes taken in,
// sorting and paging in memory when the store could not, and the
// prefetched relationships.
struct ManagedObjectContext::FetchRun {
    ManagedObjectContext& ctx;
    const FetchRequest& request;
    const EntityDescription* entity;
    // The context's unsaved changes count (and with them the predicate is
    // evaluated in memory when it follows relationships).
    bool pending = false;
    bool throughRelations = false;
    // Sorting and paging are left to memory.
    bool inMemory = false;
    std::vector<std::shared_ptr<ManagedObject>> results;

    FetchRun(ManagedObjectContext& context, const FetchRequest& r, const EntityDescription* e)
        : ctx(context), request(r), entity(e) {
        pending = request.includesPendingChanges &&
                  (!ctx.inserted_.empty() || !ctx.changed_.empty() || !ctx.deleted_.empty());
        if (request.predicate)
            for (const auto& p : request.predicate->keyPaths())
                throughRelations = throughRelations || p.size() > 1;
        inMemory = pending;
    }

    fnd::Status fromParent();
    fnd::Status fromStores(PersistentStoreCoordinator& coordinator);
    fnd::Status fromStore(const std::shared_ptr<SqliteStore>& store, const StoreFetch& f,
                          const ObjectFactory& factory);
    void takeInPendingChanges();
    void prefetch(const std::string& keyPath);
};

fnd::Status ManagedObjectContext::FetchRun::fromParent() {
    FetchRequest upstream = request;
    upstream.relationshipKeyPathsForPrefetching.clear();
    if (pending) {
        upstream.fetchLimit = 0;
        upstream.fetchOffset = 0;
        if (throughRelations)
            upstream.predicate = nullptr;
    }
    std::vector<ManagedObjectID> ids = FND_TRY(ctx.parent_->executeFetchRequestForObjectIDs(upstream));
    results.reserve(ids.size());
    for (const auto& id : ids) {
        auto o = ContextOps::materialize(ctx, id);
        if (!o->hasChanges() && !(o->flags_ & ManagedObject::kFault)) {
            if (auto row = ContextOps::rowFor(ctx, id); row && *row)
                ContextOps::applyRow(*o, **row);
        }
        results.push_back(std::move(o));
    }
    return {};
}

fnd::Status ManagedObjectContext::FetchRun::fromStores(PersistentStoreCoordinator& coordinator) {
    auto stores = coordinator.storesForEntity(entity);
    if (stores.size() > 1)
        inMemory = true;
    StoreFetch f;
    f.entity = entity;
    f.predicate = (pending && throughRelations) ? nullptr : request.predicate;
    f.sortDescriptors = request.sortDescriptors;
    f.stop = request.stop;
    if (!inMemory) {
        f.limit = request.fetchLimit;
        f.offset = request.fetchOffset;
    }
    const ObjectFactory factory = factoryForEntity(entity->name());
    for (const auto& store : stores)
        FND_TRY(fromStore(store, f, factory));
    return {};
}

fnd::Status ManagedObjectContext::FetchRun::fromStore(const std::shared_ptr<SqliteStore>& store,
                                                      const StoreFetch& f, const ObjectFactory& factory) {
    // Each row is looked up once, as the statement steps. A row not
    // registered yet becomes its object there and then, read straight into
    // the object's slots; a registered object whose row is unchanged, or
    // which has changes of its own, takes nothing from its row, so the
    // row's values are not read (a list refetched as the user types finds
    // most of its rows registered); any other registered object takes its
    // row when the rows are handed out. So every new object of the fetch is
    // registered, loaded, before the first is awoken. What `place` found
    // goes into the results in row order, with whether it made and read
    // it, for the rows' callback.
    // The objects made come from an arena of the fetch's own. An object made
    // here whose class has nothing to do on awaking (as most have not) is
    // not visited again when the rows are handed out: a large fetch's
    // objects have left the cache by then.
    const EntityDescription* e = entity;
    const std::size_t first = results.size();
    enum Made : std::uint8_t { kFound, kMadeToAwake, kMadeQuiet };
    std::vector<Made> made;
    // A fetch of every row likely finds as many as the last one did: the
    // results make room for them at once instead of doubling their way
    // there. Only room: a wrong guess costs memory or a later growth, never
    // an object. (The context's table keeps the objects of an entity in a
    // run by key, which grows by moving only its slots.)
    if (!f.predicate && f.limit <= 0 && f.offset <= 0) {
        const std::size_t expected = store->rowsOfLastWholeFetch(e);
        results.reserve(first + expected);
        made.reserve(expected);
    }
    ObjectArena arena;
    auto place = [&](std::int64_t pk, std::int64_t version) -> RowDestination {
        const ManagedObjectID id(e, store.get(), pk);
        const auto [found, added] = ctx.registered_.findOrInsert(id, [&] {
            detail::MakingObjectsIn making(arena);
            auto o = factory ? factory(*e) : ManagedObject::make<ManagedObject>(*e);
            o->id_ = id;
            o->context_ = &ctx;
            o->version_ = version;
            o->makeSlots();
            return o;
        });
        results.push_back(*found);
        ManagedObject& o = **found;
        made.push_back(!added ? kFound : o.awakesFromFetch_ ? kMadeToAwake : kMadeQuiet);
        if (added)
            return {false, o.valueSlots(), o.toOneSlots()};
        return {o.hasChanges() || (o.version_ == version && !(o.flags_ & ManagedObject::kFault)), {}, {}};
    };
    std::size_t index = 0;
    const fnd::Status fetched = store->fetchRows(
        f,
        [&](RowData& row) {
            const Made how = made[index];
            ManagedObject& o = *results[first + index++];
            if (how == kMadeQuiet)
                return;
            if (how == kMadeToAwake)
                o.awakeFromFetch();
            else if (!o.hasChanges() && (o.version_ != row.version || (o.flags_ & ManagedObject::kFault)))
                ContextOps::applyRow(o, row);
        },
        place);
    if (!fetched) {
        // No row was handed out: the objects made for them go again.
        for (std::size_t i = 0; i < made.size(); ++i) {
            const auto& o = results[first + i];
            if (made[i] != kFound && o->context_ == &ctx) {
                o->context_ = nullptr;
                ctx.registered_.erase(o->id_);
            }
        }
        results.resize(first);
        return fetched.error();
    }
    return {};
}

void ManagedObjectContext::FetchRun::takeInPendingChanges() {
    std::unordered_set<ManagedObject*> seen;
    std::vector<std::shared_ptr<ManagedObject>> kept;
    kept.reserve(results.size());
    auto matches = [&](ManagedObject* o) {
        if (!request.predicate)
            return true;
        ObjectResolver r(o);
        return request.predicate->evaluate(r);
    };
    for (auto& o : results) {
        if (o->isDeleted() || !seen.insert(o.get()).second)
            continue;
        if ((o->hasChanges() || throughRelations) && !matches(o.get()))
            continue;
        kept.push_back(std::move(o));
    }
    auto consider = [&](ManagedObject* o) {
        if (&o->entity() != entity || o->isDeleted() || seen.count(o))
            return;
        seen.insert(o);
        if (matches(o))
            kept.push_back(o->shared_from_this());
    };
    for (ManagedObject* o : ctx.inserted_)
        consider(o);
    for (ManagedObject* o : ctx.changed_)
        consider(o);
    results.swap(kept);
}

void ManagedObjectContext::FetchRun::prefetch(const std::string& keyPath) {
    std::vector<std::string> path = splitKeyPath(keyPath);
    std::vector<std::shared_ptr<ManagedObject>> level = results;
    for (std::size_t step = 0; step < path.size(); ++step) {
        const std::string& key = path[step];
        // The last step's objects are only loaded, not walked on from: a
        // target registered and loaded already (the common case, when the
        // targets were fetched before) is left out of the next level, so
        // no reference is made for it.
        const bool last = step + 1 == path.size();
        ContextOps::prefetchToManyLists(ctx, level, key);
        std::vector<std::shared_ptr<ManagedObject>> next;
        // To-one destinations are gathered as IDs and looked up once per
        // distinct object (many rows share a destination).
        std::vector<ManagedObjectID> toOne;
        const EntityDescription* levelEntity = nullptr;
        const RelationshipDescription* r = nullptr;
        for (const auto& o : level) {
            if (&o->entity() != levelEntity) {
                levelEntity = &o->entity();
                r = levelEntity->relationship(key);
            }
            if (!r)
                break;
            if (r->toMany) {
                if (!last || o->context_ != &ctx) {
                    for (auto& t : o->objects(key))
                        next.push_back(std::move(t));
                    continue;
                }
                for (std::int64_t pk : ContextOps::loadedToMany(*o, *r)) {
                    if (!pk)
                        continue; // no object, as objects() finds none
                    const ManagedObjectID id = ContextOps::destinationID(*o, *r, pk);
                    const auto* found = ctx.registered_.find(id);
                    if (!found || ((*found)->flags_ & ManagedObject::kFault))
                        next.push_back(found ? *found : ContextOps::materialize(ctx, id));
                }
                continue;
            }
            ContextOps::fire(*o);
            if (std::int64_t pk = o->toOneSlots()[r->slot]; pk && o->context_ == &ctx)
                toOne.push_back(ContextOps::destinationID(*o, *r, pk));
        }
        std::sort(toOne.begin(), toOne.end());
        toOne.erase(std::unique(toOne.begin(), toOne.end()), toOne.end());
        next.reserve(next.size() + toOne.size());
        for (const auto& id : toOne)
            next.push_back(ContextOps::materialize(ctx, id));
        ContextOps::fireFaults(ctx, next);
        level.swap(next);
    }
}

fnd::Result<std::vector<std::shared_ptr<ManagedObject>>>
ManagedObjectContext::executeFetchRequest(const FetchRequest& request) {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return executeFetchRequest(request); });
    ContextGuard guard(*this);
    auto coordinator = persistentStoreCoordinator();
    const EntityDescription* e = coordinator ? coordinator->model()->entity(request.entityName) : nullptr;
    if (!e)
        return contextError(StoreUnknownEntity, "Unknown entity '" + request.entityName + "'");
    FetchRun run(*this, request, e);
    // Looked at between the stages too: the store's statement may be done
    // before its first look.
    const auto stopped = [&request] { return request.stop && request.stop(); };
    const auto stoppedError = [] { return contextError(StoreInterrupted, "The fetch was stopped"); };
    if (parent_)
        FND_TRY(run.fromParent());
    else
        FND_TRY(run.fromStores(*coordinator));
    if (stopped())
        return stoppedError();
    if (run.pending)
        run.takeInPendingChanges();
    if (run.inMemory) {
        if (!sortObjects(run.results, request.sortDescriptors, request.stop))
            return stoppedError();
        page(run.results, request.fetchOffset, request.fetchLimit);
    }
    for (const auto& keyPath : request.relationshipKeyPathsForPrefetching) {
        if (stopped())
            return stoppedError();
        run.prefetch(keyPath);
    }
    if (stopped())
        return stoppedError();
    return std::move(run.results);
}

fnd::Result<std::vector<ManagedObjectID>>
ManagedObjectContext::executeFetchRequestForObjectIDs(const FetchRequest& request) {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return executeFetchRequestForObjectIDs(request); });
    ContextGuard guard(*this);
    std::vector<ManagedObjectID> out;
    for (const auto& o : FND_TRY(executeFetchRequest(request)))
        out.push_back(o->objectID());
    return out;
}

fnd::Result<std::int64_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request) {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return countForFetchRequest(request); });
    ContextGuard guard(*this);
    auto coordinator = persistentStoreCoordinator();
    const EntityDescription* e = coordinator ? coordinator->model()->entity(request.entityName) : nullptr;
    if (!e)
        return contextError(StoreUnknownEntity, "Unknown entity '" + request.entityName + "'");
    // Looked at before the statement too, which may end before its first look.
    if (request.stop && request.stop())
        return contextError(StoreInterrupted, "The count was stopped");
    bool pending = request.includesPendingChanges && (!inserted_.empty() || !changed_.empty() || !deleted_.empty());
    if (!parent_ && !pending) {
        auto stores = coordinator->storesForEntity(e);
        if (stores.size() == 1) {
            StoreFetch f;
            f.entity = e;
            f.predicate = request.predicate;
            f.limit = request.fetchLimit;
            f.offset = request.fetchOffset;
            f.stop = request.stop;
            return stores[0]->countRows(f);
        }
    }
    FetchRequest plain = request;
    plain.relationshipKeyPathsForPrefetching.clear();
    return static_cast<std::int64_t>(FND_TRY(executeFetchRequest(plain)).size());
}

fnd::Result<std::vector<fnd::Dictionary>>
ManagedObjectContext::executeDictionaryFetchRequest(const FetchRequest& request) {
    DATA_DCHECK_CALLING_THREAD();
    auto coordinator = persistentStoreCoordinator();
    const EntityDescription* e = coordinator ? coordinator->model()->entity(request.entityName) : nullptr;
    if (!e)
        return contextError(StoreUnknownEntity, "Unknown entity '" + request.entityName + "'");
    std::vector<fnd::Dictionary> out;
    StoreFetch f;
    f.entity = e;
    f.predicate = request.predicate;
    f.sortDescriptors = request.sortDescriptors;
    f.limit = request.fetchLimit;
    f.offset = request.fetchOffset;
    for (const auto& store : coordinator->storesForEntity(e)) {
        auto rows = FND_TRY(store->fetchDictionaries(
            f, request.propertiesToFetch, request.propertiesToGroupBy, request.returnsDistinctResults));
        out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// The stores a save writes to, each in its own transaction; whatever is not
// committed rolls back when the set goes.
struct StoreSet {
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    // What each store's transaction looks at to stop; null: none.
    const std::function<bool()>* stop = nullptr;
    struct Open {
        std::shared_ptr<SqliteStore> store;
        SqliteStore::Transaction transaction;
    };
    std::map<const SqliteStore*, Open> stores;

    fnd::Result<SqliteStore*> get(const ManagedObjectID& id) {
        auto it = stores.find(id.persistentStore());
        if (it != stores.end())
            return it->second.store.get();
        auto s = coordinator->storeForID(id);
        if (!s)
            return storeError(StoreNoStore, "The object's store is gone");
        return open(std::move(s));
    }
    // `s`'s transaction, begun when it has none yet.
    fnd::Result<SqliteStore*> open(std::shared_ptr<SqliteStore> s) {
        auto it = stores.find(s.get());
        if (it != stores.end())
            return it->second.store.get();
        if (s->isReadOnly())
            return storeError(StoreReadOnly, "The store at " + s->path().string() + " is read-only", {},
                              s->path());
        auto transaction = FND_TRY(s->begin());
        if (stop)
            transaction.stopWhen(*stop);
        SqliteStore* store = s.get();
        stores.emplace(store, Open{std::move(s), std::move(transaction)});
        return store;
    }
    // One look at the stop for every store, before the first commits: a
    // save given up leaves none of them changed.
    fnd::Status commit() {
        if (stop && (*stop)())
            return storeError(StoreInterrupted, "The save was stopped");
        for (auto& [p, open] : stores)
            FND_TRY(open.transaction.commit());
        return {};
    }
};

// Calls `table(begin, end)` for each run of objects of one store and
// entity in `objects` (which ID order groups so).
fnd::Status forEachTable(const std::vector<std::shared_ptr<ManagedObject>>& objects,
                         const std::function<fnd::Status(std::size_t, std::size_t)>& table) {
    for (std::size_t begin = 0; begin < objects.size();) {
        const ManagedObjectID& first = objects[begin]->objectID();
        std::size_t end = begin + 1;
        while (end < objects.size() && objects[end]->objectID().entity() == first.entity() &&
               objects[end]->objectID().persistentStore() == first.persistentStore())
            ++end;
        FND_TRY(table(begin, end));
        begin = end;
    }
    return {};
}

bool validRange(const AttributeDescription& a, const fnd::Value& v) {
    // Only the narrow integers have a range of their own.
    if ((a.type != AttributeType::Integer16 && a.type != AttributeType::Integer32) || !v.isInteger())
        return true;
    const std::int64_t x = v.asInteger();
    if (a.type == AttributeType::Integer16)
        return x >= -32768 && x <= 32767;
    return x >= INT32_MIN && x <= INT32_MAX;
}

// What the updates of a save leave to do once the stores commit: each
// object's new version and, for those merged with another save's change to
// their row, the values they take.
struct SavedUpdates {
    explicit SavedUpdates(std::size_t count)
        : newVersions(count), resolved(count), wasResolved(count, false) {}
    std::vector<std::int64_t> newVersions;
    std::vector<std::pair<fnd::Array, std::vector<std::int64_t>>> resolved;
    std::vector<bool> wasResolved;
};

// Whether a property takes the store's value when our change meets another
// save's change to the row (`dirty`: we changed it; `storeChanged`: so did
// the other save).
bool storeValueWins(MergePolicy policy, bool dirty, bool storeChanged) {
    switch (policy) {
    case MergePolicy::MergeByPropertyStoreTrump:
        return storeChanged || !dirty;
    case MergePolicy::MergeByPropertyObjectTrump:
        return !dirty;
    case MergePolicy::Rollback:
        return true;
    default:
        return false;
    }
}

} // namespace

// The objects of one save, in object-ID order, and the steps of the save:
// its checks, what its notification tells, and writing it into the parent
// context or into the stores.
struct ManagedObjectContext::SaveBatch {
    std::vector<std::shared_ptr<ManagedObject>> ins;
    std::vector<std::shared_ptr<ManagedObject>> upd;
    std::vector<std::shared_ptr<ManagedObject>> del;
    // Written with the rows, when given.
    const StoreMetadata* metadata = nullptr;
    // What the writes into the stores look at to stop, when given.
    const std::function<bool()>* stop = nullptr;

    bool empty() const { return ins.empty() && upd.empty() && del.empty(); }
    fnd::Status checkDenyRules() const;
    fnd::Status checkRanges() const;
    ContextSaveInfo saveInfo(bool listened) const;
    void intoParent(ManagedObjectContext& parent) const;
    fnd::Status intoStores(std::shared_ptr<PersistentStoreCoordinator> coordinator, MergePolicy policy) const;
    // Committed: the objects' current state is now the saved one.
    void markSaved() const;

private:
    static void copyIntoParent(ManagedObject& c, ManagedObject& p, bool all);
    fnd::Status lockStores(StoreSet& stores) const;
    fnd::Status insertRows(StoreSet& stores) const;
    fnd::Status updateRows(StoreSet& stores, MergePolicy policy, SavedUpdates& updates) const;
    static fnd::Status resolveConflict(ManagedObject& o, SqliteStore& s, MergePolicy policy,
                                       SavedUpdates& updates, std::size_t k);
    fnd::Status writeJoinRows(StoreSet& stores) const;
    void takeSavedVersions(SavedUpdates& updates) const;
};

fnd::Status ManagedObjectContext::SaveBatch::checkDenyRules() const {
    for (const auto& o : del)
        for (const auto& r : o->entity().relationships()) {
            if (r.deleteRule != DeleteRule::Deny)
                continue;
            std::vector<std::int64_t> targets;
            if (r.toMany)
                targets = ContextOps::loadedToMany(*o, r);
            else if (o->toOneSlots()[r.slot])
                targets.push_back(o->toOneSlots()[r.slot]);
            for (std::int64_t pk : targets) {
                auto t = ContextOps::related(*o, r, pk);
                if (t && !t->isDeleted())
                    return contextError(StoreDenyDelete, "Deleting " + o->entity().name() +
                                                             " is denied by its relationship '" + r.name +
                                                             "'");
            }
        }
    return {};
}

fnd::Status ManagedObjectContext::SaveBatch::checkRanges() const {
    for (const auto* list : {&ins, &upd})
        for (const auto& o : *list)
            for (const auto& a : o->entity().attributes())
                if (!validRange(a, o->valueSlots()[a.index]))
                    return contextError(StoreValidation,
                                        "Value of " + o->entity().name() + "." + a.name + " is out of range");
    return {};
}

ContextSaveInfo ManagedObjectContext::SaveBatch::saveInfo(bool listened) const {
    ContextSaveInfo info;
    info.inserted.reserve(ins.size());
    for (const auto& o : ins)
        info.inserted.push_back(o->objectID());
    info.updated.reserve(upd.size());
    for (const auto& o : upd)
        info.updated.push_back(o->objectID());
    if (listened) {
        info.updatedKeys.reserve(upd.size());
        std::map<std::pair<const EntityDescription*, std::vector<std::uint64_t>>,
                 std::shared_ptr<const std::vector<std::string>>>
            interned;
        const ManagedObject* previous = nullptr;
        for (const auto& o : upd) {
            const auto dirty = o->dirtyWords();
            if (previous && &previous->entity() == &o->entity() &&
                std::equal(dirty.begin(), dirty.end(), previous->dirtyWords().begin())) {
                info.updatedKeys.push_back(info.updatedKeys.back());
            } else {
                auto& keys = interned[{&o->entity(), std::vector<std::uint64_t>(dirty.begin(), dirty.end())}];
                if (!keys)
                    keys = std::make_shared<const std::vector<std::string>>(o->changedKeys());
                info.updatedKeys.push_back(keys);
            }
            previous = o.get();
        }
    }
    for (const auto& o : del)
        info.deleted.push_back(o->objectID());
    return info;
}

void ManagedObjectContext::SaveBatch::copyIntoParent(ManagedObject& c, ManagedObject& p, bool all) {
    const EntityDescription& e = c.entity();
    const std::size_t nAttr = e.attributes().size();
    for (std::size_t i = 0; i < nAttr; ++i)
        if (all || c.isDirty(i))
            p.setAttribute(static_cast<int>(i), c.valueSlots()[i]);
    for (const RelationshipDescription* r : e.toOneRelationships())
        if (all || c.isDirty(nAttr + r->index))
            ContextOps::rawSetToOne(p, *r, c.toOneSlots()[r->slot]);
    for (const RelationshipDescription* r : e.toManyRelationships()) {
        if (!(all || c.isDirty(nAttr + r->index)) || !c.toManySlots()[r->slot])
            continue;
        const auto& want = *c.toManySlots()[r->slot];
        std::vector<std::int64_t> have = ContextOps::loadedToMany(p, *r);
        for (std::int64_t pk : have)
            if (!std::binary_search(want.begin(), want.end(), pk))
                ContextOps::rawRemoveToMany(p, *r, pk);
        for (std::int64_t pk : want)
            ContextOps::rawAddToMany(p, *r, pk);
    }
}

void ManagedObjectContext::SaveBatch::intoParent(ManagedObjectContext& parent) const {
    ContextGuard parentGuard(parent);
    for (const auto& c : ins) {
        const EntityDescription& e = c->entity();
        auto p = makeObjectForEntity(e);
        p->id_ = c->id_;
        p->context_ = &parent;
        p->flags_ = ManagedObject::kInserted;
        p->makeSlots();
        parent.registered_.assign(p);
        parent.inserted_.insert(p.get());
        ContextOps::noteUnprocessed(*p);
    }
    for (const auto& c : ins)
        copyIntoParent(*c, **parent.registered_.find(c->id_), true);
    for (const auto& c : upd)
        if (auto p = parent.objectWithID(c->id_)) {
            ContextOps::fire(*p);
            copyIntoParent(*c, *p, false);
        }
    for (const auto& c : del)
        if (auto p = parent.objectWithID(c->id_)) {
            ContextOps::fire(*p);
            if (!(p->flags_ & ManagedObject::kDeleted)) {
                p->flags_ |= ManagedObject::kDeleted;
                if (p->flags_ & ManagedObject::kInserted) {
                    parent.inserted_.erase(p.get());
                } else {
                    parent.changed_.erase(p.get());
                    parent.deleted_.insert(p.get());
                }
                ContextOps::noteUnprocessed(*p);
            }
        }
    parent.processPendingChanges();
}

fnd::Status
ManagedObjectContext::SaveBatch::intoStores(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                            MergePolicy policy) const {
    StoreSet stores;
    stores.coordinator = std::move(coordinator);
    stores.stop = stop;
    FND_TRY(lockStores(stores));
    FND_TRY(insertRows(stores));
    SavedUpdates updates(upd.size());
    FND_TRY(updateRows(stores, policy, updates));
    FND_TRY(writeJoinRows(stores));
    for (const auto& o : del) {
        SqliteStore* s = FND_TRY(stores.get(o->id_));
        FND_TRY(s->deleteRow(&o->entity(), o->id_.primaryKey()));
    }
    if (metadata) {
        SqliteStore* s = FND_TRY(stores.open(metadata->store));
        FND_TRY(s->setMetadataValue(metadata->key, metadata->value));
    }
    FND_TRY(stores.commit());
    takeSavedVersions(updates);
    return {};
}

fnd::Status ManagedObjectContext::SaveBatch::lockStores(StoreSet& stores) const {
    // Every store of the save is locked up front, in one global order. The
    // lists are in ID order, so each store's objects follow one another.
    // The store of the metadata (no object's, maybe) takes its place among them.
    std::map<const SqliteStore*, const ManagedObjectID*> involved;
    for (const auto* list : {&ins, &upd, &del}) {
        const SqliteStore* previous = nullptr;
        for (const auto& o : *list)
            if (o->id_.persistentStore() != previous) {
                previous = o->id_.persistentStore();
                involved.emplace(previous, &o->id_);
            }
    }
    if (metadata)
        involved.emplace(metadata->store.get(), nullptr);
    for (const auto& [store, id] : involved)
        FND_TRY(id ? stores.get(*id) : stores.open(metadata->store));
    return {};
}

fnd::Status ManagedObjectContext::SaveBatch::insertRows(StoreSet& stores) const {
    // The new objects table by table (ID order groups them by store and
    // entity). Many new rows of one entity: its store may build the
    // table's indexes once after them.
    return forEachTable(ins, [&](std::size_t begin, std::size_t end) -> fnd::Status {
        const ManagedObjectID& first = ins[begin]->id_;
        SqliteStore* s = FND_TRY(stores.get(first));
        FND_TRY(s->willInsertRows(first.entity(), end - begin));
        return s->insertRows(first.entity(), end - begin, [&](std::size_t k) {
            const ManagedObject& o = *ins[begin + k];
            return SqliteStore::NewRow{o.id_.primaryKey(), 1, o.valueSlots(), o.toOneSlots()};
        });
    });
}

fnd::Status ManagedObjectContext::SaveBatch::updateRows(StoreSet& stores, MergePolicy policy,
                                                        SavedUpdates& updates) const {
    // Many changed rows of one entity: its store may build the indexes
    // they move once after them.
    FND_TRY(forEachTable(upd, [&](std::size_t begin, std::size_t end) -> fnd::Status {
        const ManagedObjectID& first = upd[begin]->id_;
        SqliteStore* s = FND_TRY(stores.get(first));
        return s->willUpdateRows(first.entity(), end - begin,
                                 [&](std::size_t k) { return upd[begin + k]->dirtyWords().data(); });
    }));
    for (std::size_t k = 0; k < upd.size(); ++k) {
        ManagedObject& o = *upd[k];
        SqliteStore* s = FND_TRY(stores.get(o.id_));
        const auto outcome = FND_TRY(s->updateRow(&o.entity(), o.id_.primaryKey(), o.version_, o.version_ + 1,
                                                  o.valueSlots(), o.toOneSlots(), o.dirtyWords().data()));
        updates.newVersions[k] = o.version_ + 1;
        if (outcome != SqliteStore::UpdateOutcome::Written)
            FND_TRY(resolveConflict(o, *s, policy, updates, k));
    }
    return {};
}

fnd::Status ManagedObjectContext::SaveBatch::resolveConflict(ManagedObject& o, SqliteStore& s,
                                                             MergePolicy policy, SavedUpdates& updates,
                                                             std::size_t k) {
    // Someone else saved the row since we read it.
    auto current = FND_TRY(s.readRow(&o.entity(), o.id_.primaryKey()));
    if (!current) {
        if (policy == MergePolicy::Error)
            return contextError(StoreMergeConflict,
                                "The object " + o.id_.uriRepresentation() + " was deleted by another save");
        return {}; // gone: nothing to write
    }
    RowData& row = *current;
    if (policy == MergePolicy::Error)
        return contextError(StoreMergeConflict,
                            "The object " + o.id_.uriRepresentation() + " was changed by another save");
    const std::size_t nAttr = o.entity().attributes().size();
    fnd::Array values(o.valueSlots().begin(), o.valueSlots().end());
    std::vector<std::int64_t> toOne(o.toOneSlots().begin(), o.toOneSlots().end());
    for (std::size_t i = 0; i < nAttr; ++i) {
        bool dirty = o.isDirty(i);
        if (storeValueWins(policy, dirty, !(row.values[i] == o.committedAt(static_cast<int>(i)))))
            values[i] = row.values[i];
    }
    for (const RelationshipDescription* r : o.entity().toOneRelationships()) {
        bool dirty = o.isDirty(nAttr + r->index);
        if (storeValueWins(policy, dirty, row.toOne[r->slot] != o.committedToOne(r->slot)))
            toOne[r->slot] = row.toOne[r->slot];
    }
    const auto resolvedOutcome = FND_TRY(
        s.updateRow(&o.entity(), o.id_.primaryKey(), row.version, row.version + 1, values, toOne, nullptr));
    if (resolvedOutcome != SqliteStore::UpdateOutcome::Written)
        return contextError(StoreMergeConflict,
                            "The object " + o.id_.uriRepresentation() + " was changed by another save");
    updates.newVersions[k] = row.version + 1;
    updates.resolved[k] = {std::move(values), std::move(toOne)};
    updates.wasResolved[k] = true;
    return {};
}

fnd::Status ManagedObjectContext::SaveBatch::writeJoinRows(StoreSet& stores) const {
    // Join tables, from their owning side.
    for (const auto* list : {&ins, &upd})
        for (const auto& o : *list) {
            const std::size_t nAttr = o->entity().attributes().size();
            for (const RelationshipDescription* r : o->entity().toManyRelationships()) {
                if (!r->usesJoinTable() || !r->joinOwner || !o->isDirty(nAttr + r->index) ||
                    !o->toManySlots()[r->slot])
                    continue;
                SqliteStore* s = FND_TRY(stores.get(o->id_));
                static const std::vector<std::int64_t> none;
                const auto* saved = o->extras_ ? &o->extras_->snapshot.toMany : nullptr;
                const auto& before = (saved && r->slot < static_cast<int>(saved->size()) && (*saved)[r->slot])
                                         ? *(*saved)[r->slot]
                                         : none;
                const auto& after = *o->toManySlots()[r->slot];
                for (std::int64_t pk : before)
                    if (!std::binary_search(after.begin(), after.end(), pk))
                        FND_TRY(s->joinDelete(*r, o->id_.primaryKey(), pk));
                for (std::int64_t pk : after)
                    if (!std::binary_search(before.begin(), before.end(), pk))
                        FND_TRY(s->joinInsert(*r, o->id_.primaryKey(), pk));
            }
        }
    return {};
}

void ManagedObjectContext::SaveBatch::takeSavedVersions(SavedUpdates& updates) const {
    for (std::size_t k = 0; k < upd.size(); ++k) {
        upd[k]->version_ = updates.newVersions[k];
        if (updates.wasResolved[k]) {
            RowData row;
            row.values = std::move(updates.resolved[k].first);
            row.toOne = std::move(updates.resolved[k].second);
            ContextOps::takeRow(*upd[k], row);
            upd[k]->dropTransformed();
        }
    }
    for (const auto& o : ins)
        o->version_ = 1;
}

void ManagedObjectContext::SaveBatch::markSaved() const {
    for (const auto* list : {&ins, &upd}) {
        for (const auto& o : *list) {
            o->flags_ &= static_cast<std::uint8_t>(~(ManagedObject::kInserted | ManagedObject::kChanged));
            o->clearDirty();
            o->hasSnapshot_ = false;
            o->dropSnapshot();
        }
    }
}

fnd::Status ManagedObjectContext::save() {
    return save(nullptr);
}

fnd::Status ManagedObjectContext::saveUnlessStopped(const std::function<bool()>& stop) {
    return save(nullptr, stop ? &stop : nullptr);
}

fnd::Status ManagedObjectContext::save(const StoreMetadata& metadata) {
    if (!metadata.store)
        return contextError(StoreNoStore, "No store for the metadata of a save");
    return save(&metadata);
}

fnd::Status ManagedObjectContext::save(const StoreMetadata* metadata, const std::function<bool()>* stop) {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return save(metadata, stop); });
    ContextGuard guard(*this);
    if (metadata && parent_)
        return contextError(StoreNoStore, "The metadata of a save goes into a store, and this context saves "
                                          "into its parent");
    processPendingChanges();
    SaveBatch batch{sortedObjects(inserted_), sortedObjects(changed_, true), sortedObjects(deleted_)};
    batch.metadata = metadata;
    batch.stop = stop;
    const bool savedObjects = !batch.empty();
    if (!savedObjects && !metadata) {
        changed_.clear();
        return {};
    }
    for (auto* list : {&batch.ins, &batch.upd, &batch.del})
        for (auto& o : *list)
            o->willSave();
    processPendingChanges();

    // Deny rules and value ranges.
    FND_TRY(batch.checkDenyRules());
    FND_TRY(batch.checkRanges());

    // The did-save information goes to whoever listens. With no one (a
    // background update's own context, say), only what letting go of the
    // saved objects needs, their IDs, is kept, and nothing is posted: one
    // who starts listening meanwhile hears of the next save, as if it had
    // started after this one.
    const bool listened =
        fnd::NotificationCenter::defaultCenter().hasObservers(kContextDidSaveNotification, this);
    ContextSaveInfo info = batch.saveInfo(listened);

    if (parent_) {
        ManagedObjectContext& parent = *parent_;
        // Inside the parent: on the main thread when it is a main-queue context.
        if (parent.entersOnMainThread())
            onMainThread([&] { batch.intoParent(parent); });
        else
            batch.intoParent(parent);
    } else {
        if (stop && (*stop)())
            return contextError(StoreInterrupted, "The save was stopped");
        FND_TRY(batch.intoStores(coordinator_, mergePolicy_));
    }

    batch.markSaved();
    inserted_.clear();
    changed_.clear();
    for (const auto& o : batch.del)
        ContextOps::unregister(*this, *o);
    // A private context's saved objects that nothing else holds keep only
    // what the store has now: they go (a large update frees its objects
    // before its save is merged into other contexts). The main context
    // keeps what the screens showed as it was until a merge brings changes.
    batch.ins.clear();
    batch.upd.clear();
    batch.del.clear();
    if (type_ == ConcurrencyType::PrivateQueue) {
        ContextOps::releaseUnheld(*this, info.inserted);
        ContextOps::releaseUnheld(*this, info.updated);
    }

    // A save of the metadata alone changed no object.
    if (!listened || !savedObjects)
        return {};
    fnd::Notification n;
    n.name = kContextDidSaveNotification;
    n.object = this;
    n.payload = std::make_shared<const ContextSaveInfo>(std::move(info));
    fnd::NotificationCenter::defaultCenter().post(n);
    return {};
}

void ManagedObjectContext::rollback() {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return rollback(); });
    ContextGuard guard(*this);
    ObjectsDidChangeInfo info;
    std::vector<std::shared_ptr<ManagedObject>> dropped, restored;
    for (ManagedObject* o : inserted_)
        dropped.push_back(o->shared_from_this());
    for (auto* set : {&changed_, &deleted_})
        for (ManagedObject* o : *set)
            restored.push_back(o->shared_from_this());
    // Inserted-then-deleted objects still registered.
    for (auto& o : unprocessed_)
        if ((o->flags_ & ManagedObject::kInserted) && (o->flags_ & ManagedObject::kDeleted) && o->context_ == this)
            dropped.push_back(o);
    for (auto& o : dropped) {
        o->flags_ |= ManagedObject::kDeleted;
        if (o->context_ == this)
            ContextOps::unregister(*this, *o);
        info.deleted.push_back(o);
    }
    for (auto& o : restored) {
        if (o->hasSnapshot_) {
            for (auto& [index, value] : o->extras_->snapshot.values)
                o->valueSlots()[index] = std::move(value);
            for (const auto& [slot, key] : o->extras_->snapshot.toOne)
                o->toOneSlots()[slot] = key;
        }
        o->hasSnapshot_ = false;
        o->dropSnapshot();
        o->clearDirty();
        o->dropTransformed();
        for (auto& m : o->toManySlots())
            m.reset();
        o->flags_ &= static_cast<std::uint8_t>(~(ManagedObject::kChanged | ManagedObject::kDeleted));
        info.refreshed.push_back(o);
    }
    // Lists that pointed at dropped objects reload.
    for (const auto& o : registered_)
        for (auto& m : o->toManySlots())
            if (m && !dropped.empty())
                m.reset();
    inserted_.clear();
    changed_.clear();
    deleted_.clear();
    for (auto& o : unprocessed_)
        o->flags_ &= static_cast<std::uint8_t>(~ManagedObject::kUnprocessed);
    unprocessed_.clear();
    if (info.deleted.empty() && info.refreshed.empty())
        return;
    postObjectsDidChange(std::move(info));
}

void ManagedObjectContext::postObjectsDidChange(ObjectsDidChangeInfo info) {
    fnd::Notification n;
    n.name = kContextObjectsDidChangeNotification;
    n.object = this;
    n.payload = std::make_shared<const ObjectsDidChangeInfo>(std::move(info));
    fnd::NotificationCenter::defaultCenter().post(n);
}

void ManagedObjectContext::reset() {
    DATA_DCHECK_CALLING_THREAD();
    if (entersOnMainThread())
        return onMainThread([&] { return reset(); });
    ContextGuard guard(*this);
    for (const auto& o : registered_) {
        o->context_ = nullptr;
        o->flags_ &= static_cast<std::uint8_t>(~ManagedObject::kUnprocessed);
    }
    registered_.clear();
    inserted_.clear();
    changed_.clear();
    deleted_.clear();
    unprocessed_.clear();
    ObjectsDidChangeInfo info;
    info.invalidatedAll = true;
    postObjectsDidChange(std::move(info));
}

void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges) {
    if (!object)
        return;
    if (entersOnMainThread())
        return onMainThread([&] { return refreshObject(object, mergeChanges); });
    ContextGuard guard(*this);
    ManagedObject& o = *object;
    if (o.context_ != this || o.isInserted())
        return;
    if (mergeChanges) {
        ContextOps::refreshMerging(*this, o);
        return;
    }
    changed_.erase(&o);
    deleted_.erase(&o);
    o.flags_ &= static_cast<std::uint8_t>(~(ManagedObject::kChanged | ManagedObject::kDeleted));
    o.flags_ |= ManagedObject::kFault;
    o.clearDirty();
    o.hasSnapshot_ = false;
    o.dropSnapshot();
    o.dropTransformed();
    for (auto& m : o.toManySlots())
        m.reset();
}

void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(const fnd::Notification& notification) {
    const auto* info = std::any_cast<std::shared_ptr<const ContextSaveInfo>>(&notification.payload);
    if (!info || !*info)
        return;
    mergeChangesFromSaveInfo(**info);
}

// One merge of another context's save, and its steps: the deleted objects
// go, the keys of new rows keep loaded lists current (and make the new
// objects observers hear of), the rows of the updated and new objects are
// read in runs, and then those objects are refreshed or registered.
struct ManagedObjectContext::MergeRun {
    ManagedObjectContext& ctx;
    const ContextSaveInfo& save;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    ObjectsDidChangeInfo info;
    // New objects that take the loaded path (entities with many-to-many
    // relationships, or registered already).
    std::vector<ManagedObjectID> loadedInserts;
    // The objects this merge registers: those that nothing takes up while
    // the change is reported go again after it. With nobody to report to,
    // objects new to this context are not made at all.
    std::vector<ManagedObjectID> fresh;
    bool reported = false;
    // The rows read ahead for the updated and new objects.
    std::unordered_map<ManagedObjectID, RowData> rows;
    std::vector<std::pair<const EntityDescription*, bool>> feedsLists;

    MergeRun(ManagedObjectContext& context, const ContextSaveInfo& s)
        : ctx(context), save(s), coordinator(context.persistentStoreCoordinator()) {}

    bool known(const ManagedObjectID& id) const {
        return coordinator && coordinator->storeForID(id) != nullptr;
    }
    void dropDeleted();
    void takeNewRowKeys();
    void readRows();
    void mergeUpdated();
    void mergeLoadedInserts();

private:
    void dropFromLoadedLists(ManagedObject& o, const ManagedObjectID& id);
    void addToLoadedLists(ManagedObject& o, const ManagedObjectID& id);
    // Whether new rows of the entity feed a loaded list: asked once each
    // (the answer is looked up for every new row, so the lookup is inline).
    bool feedsLoadedList(const EntityDescription* entity) {
        for (const auto& [seen, feeds] : feedsLists)
            if (seen == entity)
                return feeds;
        return findFeedsLoadedList(entity);
    }
    bool findFeedsLoadedList(const EntityDescription* entity);
    void fill(ManagedObject& o);
};

void ManagedObjectContext::MergeRun::dropDeleted() {
    for (const auto& id : save.deleted) {
        const auto* found = ctx.registered_.find(id);
        if (!found)
            continue;
        auto o = *found;
        dropFromLoadedLists(*o, id);
        o->flags_ |= ManagedObject::kDeleted;
        o->flags_ &= static_cast<std::uint8_t>(~ManagedObject::kUnprocessed);
        ContextOps::unregister(ctx, *o);
        info.deleted.push_back(std::move(o));
    }
}

void ManagedObjectContext::MergeRun::dropFromLoadedLists(ManagedObject& o, const ManagedObjectID& id) {
    ObjectTable& registered = ctx.registered_;
    // Loaded lists of other objects drop it.
    if (!(o.flags_ & ManagedObject::kFault)) {
        const EntityDescription& e = o.entity();
        for (const RelationshipDescription* r : e.toOneRelationships()) {
            std::int64_t pk = o.toOneSlots()[r->slot];
            if (!pk || !r->inverse || !r->inverse->toMany)
                continue;
            const auto* t = registered.find(ContextOps::destinationID(o, *r, pk));
            if (t && (*t)->toManySlots()[r->inverse->slot])
                sortedErase(*(*t)->toManySlots()[r->inverse->slot], id.primaryKey());
        }
    }
    // Many-to-many partners: through its own loaded list, else by a scan.
    for (const RelationshipDescription* r : id.entity()->toManyRelationships()) {
        if (!r->usesJoinTable() || !r->inverse)
            continue;
        const auto& own = o.toManySlots()[r->slot];
        if (own && !(o.flags_ & ManagedObject::kFault)) {
            for (std::int64_t pk : *own) {
                const auto* t = registered.find(ContextOps::destinationID(o, *r, pk));
                if (t && (*t)->toManySlots()[r->inverse->slot])
                    sortedErase(*(*t)->toManySlots()[r->inverse->slot], id.primaryKey());
            }
            continue;
        }
        for (const auto& other : registered)
            if (other->id_.entity() == r->destination && other->toManySlots()[r->inverse->slot])
                sortedErase(*other->toManySlots()[r->inverse->slot], id.primaryKey());
    }
}

bool ManagedObjectContext::MergeRun::findFeedsLoadedList(const EntityDescription* entity) {
    // Unreported, a new row matters only to loaded lists on the other side
    // of its to-one relationships: with none of those loaded here, its key
    // is not even read.
    auto loaded = [&](const RelationshipDescription* r) {
        for (const auto& o : ctx.registered_)
            if (o->id_.entity() == r->destination && o->toManySlots()[r->inverse->slot])
                return true;
        return false;
    };
    const auto& toOne = entity->toOneRelationships();
    const bool feeds = std::any_of(toOne.begin(), toOne.end(), [&](const RelationshipDescription* r) {
        return r->inverse && r->inverse->toMany && loaded(r);
    });
    feedsLists.emplace_back(entity, feeds);
    return feeds;
}

void ManagedObjectContext::MergeRun::takeNewRowKeys() {
    // Objects new to this context stay unloaded: registered as faults, read
    // when something touches them (a results controller reads those it
    // shows in one go). Only their keys are read now, to leave out rows
    // that are gone again and to keep loaded inverse lists current.
    // Entities with many-to-many relationships take the loaded path below
    // (their partners' lists are kept current from their own).
    reported =
        fnd::NotificationCenter::defaultCenter().hasObservers(kContextObjectsDidChangeNotification, &ctx);
    std::map<std::pair<SqliteStore*, const EntityDescription*>, std::vector<std::int64_t>> unseen;
    for (const auto& id : save.inserted) {
        const auto& toMany = id.entity()->toManyRelationships();
        const bool loaded = ctx.registered_.contains(id) ||
                            std::any_of(toMany.begin(), toMany.end(),
                                        [](const auto* r) { return r->usesJoinTable() && r->inverse; });
        if (!loaded && !reported && !feedsLoadedList(id.entity()))
            continue;
        auto store = coordinator ? coordinator->storeForID(id) : nullptr;
        if (!store)
            continue;
        if (loaded)
            loadedInserts.push_back(id);
        else
            unseen[{store.get(), id.entity()}].push_back(id.primaryKey());
    }
    for (auto& [where, keys] : unseen) {
        SqliteStore* store = where.first;
        const EntityDescription* entity = where.second;
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        readRowsInRuns(
            *store, entity, keys,
            [&](RowData& row) {
                for (const RelationshipDescription* r : entity->toOneRelationships()) {
                    std::int64_t pk = row.toOne[r->slot];
                    if (!pk || !r->inverse || !r->inverse->toMany)
                        continue;
                    const auto* t = ctx.registered_.find(ManagedObjectID(r->destination, store, pk));
                    if (t && (*t)->toManySlots()[r->inverse->slot])
                        sortedInsert(*(*t)->toManySlots()[r->inverse->slot], row.pk);
                }
                if (!reported)
                    return;
                const ManagedObjectID id(entity, store, row.pk);
                info.inserted.push_back(ContextOps::materialize(ctx, id));
                fresh.push_back(id);
            },
            true);
    }
}

void ManagedObjectContext::MergeRun::readRows() {
    // The rows the updated and new objects take, read in runs of
    // consecutive keys (one statement each) rather than one read per
    // object. Updated objects of a child context read through its parent.
    std::map<std::pair<SqliteStore*, const EntityDescription*>, std::vector<std::int64_t>> wanted;
    auto want = [&](const ManagedObjectID& id) {
        if (auto store = coordinator ? coordinator->storeForID(id) : nullptr)
            wanted[{store.get(), id.entity()}].push_back(id.primaryKey());
    };
    if (!ctx.parent_)
        for (const auto& id : save.updated) {
            const auto* found = ctx.registered_.find(id);
            if (found ? !((*found)->flags_ & ManagedObject::kInserted) : reported)
                want(id);
        }
    for (const auto& id : loadedInserts)
        if (!ctx.registered_.contains(id))
            want(id);
    for (auto& entry : wanted) {
        // Plain names: the row reader below captures them.
        SqliteStore* store = entry.first.first;
        const EntityDescription* entity = entry.first.second;
        std::vector<std::int64_t>& keys = entry.second;
        if (keys.size() < 8)
            continue; // as cheap one by one
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        readRowsInRuns(*store, entity, keys, [&](RowData& row) {
            rows.emplace(ManagedObjectID(entity, store, row.pk), std::move(row));
        });
    }
}

void ManagedObjectContext::MergeRun::fill(ManagedObject& o) {
    // A fault takes its row read above, or reads it now (one not found is gone).
    auto row = rows.find(o.id_);
    if (row == rows.end() || !(o.flags_ & ManagedObject::kFault)) {
        ContextOps::fire(o);
        return;
    }
    ContextOps::applyRow(o, row->second);
    rows.erase(row);
    o.awakeFromFetch();
}

void ManagedObjectContext::MergeRun::mergeUpdated() {
    for (const auto& id : save.updated) {
        if (!known(id))
            continue;
        const auto* found = ctx.registered_.find(id);
        std::shared_ptr<ManagedObject> o;
        if (!found) {
            if (!reported)
                continue;
            o = ContextOps::materialize(ctx, id);
            fresh.push_back(id);
            fill(*o);
        } else {
            o = *found;
            if (o->flags_ & ManagedObject::kFault) {
                fill(*o);
            } else if (auto row = rows.find(id); row != rows.end()) {
                ContextOps::refreshMerging(ctx, *o, &row->second);
                rows.erase(row);
            } else {
                ContextOps::refreshMerging(ctx, *o);
            }
        }
        if (o->flags_ & ManagedObject::kMissing) {
            ContextOps::unregister(ctx, *o);
            continue;
        }
        info.updated.push_back(std::move(o));
    }
}

void ManagedObjectContext::MergeRun::mergeLoadedInserts() {
    for (const auto& id : loadedInserts) {
        std::shared_ptr<ManagedObject> o;
        if (const auto* found = ctx.registered_.find(id)) {
            // A fetch since the save registered it already: it is still new
            // to this context's observers.
            o = *found;
            if (o->flags_ & ManagedObject::kFault)
                ContextOps::fire(*o);
            else
                ContextOps::refreshMerging(ctx, *o);
        } else {
            o = ContextOps::materialize(ctx, id);
            fresh.push_back(id);
            fill(*o);
        }
        if (o->flags_ & ManagedObject::kMissing) {
            ContextOps::unregister(ctx, *o);
            continue;
        }
        addToLoadedLists(*o, id);
        info.inserted.push_back(std::move(o));
    }
}

void ManagedObjectContext::MergeRun::addToLoadedLists(ManagedObject& o, const ManagedObjectID& id) {
    for (const RelationshipDescription* r : o.entity().toOneRelationships()) {
        std::int64_t pk = o.toOneSlots()[r->slot];
        if (!pk || !r->inverse || !r->inverse->toMany)
            continue;
        const auto* t = ctx.registered_.find(ContextOps::destinationID(o, *r, pk));
        if (t && (*t)->toManySlots()[r->inverse->slot])
            sortedInsert(*(*t)->toManySlots()[r->inverse->slot], id.primaryKey());
    }
    for (const RelationshipDescription* r : o.entity().toManyRelationships())
        if (r->usesJoinTable() && r->inverse)
            for (std::int64_t pk : ContextOps::loadedToMany(o, *r)) {
                const auto* t = ctx.registered_.find(ContextOps::destinationID(o, *r, pk));
                if (t && (*t)->toManySlots()[r->inverse->slot])
                    sortedInsert(*(*t)->toManySlots()[r->inverse->slot], id.primaryKey());
            }
}

void ManagedObjectContext::mergeChangesFromSaveInfo(const ContextSaveInfo& save) {
    if (entersOnMainThread())
        return onMainThread([&] { return mergeChangesFromSaveInfo(save); });
    ContextGuard guard(*this);
    MergeRun run(*this, save);
    run.dropDeleted();
    run.takeNewRowKeys();
    run.readRows();
    run.mergeUpdated();
    run.mergeLoadedInserts();
    if (run.info.inserted.empty() && run.info.updated.empty() && run.info.deleted.empty())
        return;
    postObjectsDidChange(std::move(run.info));
    ContextOps::releaseUnheld(*this, run.fresh);
}

} // namespace data
