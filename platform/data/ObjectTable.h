#pragma once

#include "platform/data/ManagedObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace data {

// The objects registered in a context, by object ID. A store's keys count
// up from 1 in each entity, so most objects sit in a run of their own
// entity and store: an array indexed by the key, where registering in key
// order (as a fetch does) writes neighbouring slots, a lookup is an index,
// and visiting the objects goes in key order (the order a fetch made them
// in, and so their order in memory). A key the run cannot take without
// being mostly empty (negative, huge, or far beyond the run's objects) goes
// to a hash table beside the runs: open addressing with linear probing and
// backward-shift removal, a slot being the object (16 bytes) and, in an
// array beside it, 32 bits of its ID's hash (its tag; 0: empty), so a probe
// visits an object only when the tags match and growing places the objects
// by their tags without visiting them. A key lies in one of the two, never
// both: in its run when the run covers it, else in the hash; a run that
// grows over keys in the hash takes them over. The object knows its own ID,
// so the table keeps none. Adding or removing objects moves slots:
// iterators and slot references do not survive it. Dropping the table frees
// the objects in address order: freeing a large graph in the order the heap
// laid it out is several times cheaper than in hash order.
class ObjectTable {
public:
    ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;
    ~ObjectTable();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The object registered under `id`, or null.
    const std::shared_ptr<ManagedObject>* find(const ManagedObjectID& id) const;
    bool contains(const ManagedObjectID& id) const { return find(id) != nullptr; }
    // Registers `object` under its ID unless an object is registered there
    // already; returns whether it was added.
    bool insert(std::shared_ptr<ManagedObject> object);
    // The object registered under `id`, or else the one `make` returns (an
    // object with that ID), registered; one probe either way (and a second
    // after growing). `make` must not touch the table. Returns the slot's
    // object (valid until the table next changes) and whether it was added.
    template <class Make>
    std::pair<const std::shared_ptr<ManagedObject>*, bool> findOrInsert(const ManagedObjectID& id,
                                                                        Make&& make);
    // Registers `object` under its ID, replacing whichever was there.
    void assign(std::shared_ptr<ManagedObject> object);
    // Removes the object registered under `id` and hands it over (null
    // when there was none), so it is destroyed after the table is
    // consistent again.
    std::shared_ptr<ManagedObject> erase(const ManagedObjectID& id);
    // Where removeIf destroys the objects the table alone held: on the
    // calling thread before it returns, or (many of them) on a thread of
    // the table's own while the caller goes on. Aside is only for objects
    // whose destruction touches nothing that another thread may use at the
    // same time but atomic reference counts (their values' blocks, their own
    // control block): no extras, no members of entity classes that other
    // objects share. The table waits for that thread before it sends it
    // more and when it goes.
    enum class Destroy { Here, Aside };
    // Removes every object for which `drop` answers true and destroys
    // those the table alone held, in address order. Dropping many objects
    // rebuilds the table at the size the others need in one pass instead
    // of closing each hole; `drop` must not touch the table.
    template <class Drop> std::size_t removeIf(Drop&& drop, Destroy where = Destroy::Here);
    // Waits until the objects removed with Destroy::Aside are gone.
    void waitForDestruction();
    // Removes every object and releases the slots. With Destroy::Aside,
    // many objects that the table alone held are destroyed on a thread that
    // every table shares and nobody waits for (but the end of the process
    // and waitForObjectsDestroyedAside()): a context that goes does not wait
    // for the frees of its objects. The same rules hold for those objects as
    // for removeIf's.
    void clear(Destroy where = Destroy::Here);
    // Removes every object as clear(where) does, handing `letGo` each one
    // first: one pass over the objects (in the table's order, each one asked
    // for from memory a few objects ahead of its turn), where visiting them
    // and then sorting out those held elsewhere took two, each missing the
    // cache at nearly every object. `letGo` gets the object and whether the
    // table alone holds it, taken once: those and only those may go aside,
    // so what `letGo` does for them holds for every object that goes.
    // `letGo` must not touch the table, which is empty by then.
    template <class LetGo> void clear(Destroy where, LetGo&& letGo);
    // Waits until every object that any table handed to the shared thread
    // is gone.
    static void waitForObjectsDestroyedAside();
    // Makes room in the hash for `count` objects (those whose keys no run
    // covers) without growing it again.
    void reserve(std::size_t count);
    // Gives back the slots of a table that has several times more than it
    // needs (after many objects went).
    void shrinkToFit();

    // Iteration over the registered objects, in no particular order.
    class Iterator {
    public:
        Iterator(const ObjectTable* table, std::size_t run, std::size_t index)
            : table_(table), run_(run), index_(index) {
            skip();
        }
        const std::shared_ptr<ManagedObject>& operator*() const {
            return run_ < table_->runs_.size() ? table_->runs_[run_].slots[index_] : table_->objects_[index_];
        }
        Iterator& operator++() {
            ++index_;
            skip();
            return *this;
        }
        bool operator==(const Iterator& o) const { return run_ == o.run_ && index_ == o.index_; }
        bool operator!=(const Iterator& o) const { return !(*this == o); }

    private:
        void skip() {
            const auto& runs = table_->runs_;
            for (; run_ < runs.size(); ++run_, index_ = 0)
                for (; index_ < runs[run_].capacity; ++index_)
                    if (runs[run_].slots[index_])
                        return;
            while (index_ < table_->capacity_ && table_->tags_[index_] == 0)
                ++index_;
        }
        const ObjectTable* table_;
        std::size_t run_;   // runs_.size(): in the hash
        std::size_t index_; // a key in the run, or a hash slot
    };
    Iterator begin() const { return Iterator(this, 0, 0); }
    Iterator end() const { return Iterator(this, runs_.size(), capacity_); }

private:
    using Tag = std::uint32_t;
    using ObjectPtr = std::shared_ptr<ManagedObject>;

    // The objects of one entity in one store, by key: slot k holds key
    // base + k.
    struct Run {
        const EntityDescription* entity = nullptr;
        const SqliteStore* store = nullptr;
        std::uint64_t base = 1;
        std::unique_ptr<ObjectPtr[]> slots;
        std::size_t capacity = 0; // the keys from base on that are this run's
        std::size_t count = 0;    // objects in the slots
        // Objects of this entity and store were put in the hash (keys the
        // run did not cover then): growing over them must take them over.
        bool inHash = false;
    };
    // The run of `id`'s entity and store, or null.
    Run* runOf(const ManagedObjectID& id);
    const Run* runOf(const ManagedObjectID& id) const;
    // The run of `id`'s entity and store (null for a key no run takes:
    // none above 0), and `id`'s slot there when the run covers its key,
    // else null.
    std::pair<Run*, ObjectPtr*> runAndSlot(const ManagedObjectID& id);
    std::pair<const Run*, const ObjectPtr*> runAndSlot(const ManagedObjectID& id) const;
    // The run and slot where `id` is to be registered when it belongs in
    // a run (the run made or grown to cover its key if it stays dense
    // enough); a null slot: the hash takes it. Inline: it runs for every
    // object made.
    std::pair<Run*, ObjectPtr*> runSlotForInsert(const ManagedObjectID& id) {
        const auto found = runAndSlot(id);
        if (found.second || id.primaryKey() <= 0)
            return found;
        return growRunFor(found.first, id);
    }
    std::pair<Run*, ObjectPtr*> growRunFor(Run* run, const ManagedObjectID& id);
    // Gives `run` the slots of `capacity` keys from `base` on (covering
    // every object it holds), taking over the hash's objects of the keys it
    // now covers.
    void resizeRun(Run& run, std::uint64_t base, std::size_t capacity);

    // The hash: the high half of the ID's hash, never 0.
    static Tag tagOf(const ManagedObjectID& id);
    // A tag's first slot: its high bits (a capacity up to 2^32).
    std::size_t home(Tag tag) const { return static_cast<std::size_t>(std::uint64_t{tag} >> shift_); }
    // The slot of `id` (whose tag is `tag`), or the empty slot where it would go.
    std::size_t probe(const ManagedObjectID& id, Tag tag) const;
    // Places the slots' contents in fresh arrays of `capacity` slots.
    void grow(std::size_t capacity);
    // Moves the object of tag `tag` into the first free slot from its home.
    void place(Tag tag, ObjectPtr object);
    // Grows the table when one more object would fill it over its limit;
    // returns whether it grew (slots moved).
    // Filled to at most three quarters: linear probing stays short.
    static bool overFull(std::size_t size, std::size_t capacity) { return size * 4 > capacity * 3; }
    // Inline: it runs for every object made.
    bool makeRoomForOne() { return overFull(hashed_ + 1, capacity_) && growForOne(); }
    // Doubles the table (makes its first slots); returns true.
    bool growForOne();
    // The hash's slot for `id` to be registered in, `run` being its run
    // (or null); makes room first.
    std::size_t hashSlotForInsert(Run* run, const ManagedObjectID& id, Tag tag);
    std::shared_ptr<ManagedObject> eraseHashed(const ManagedObjectID& id);
    // Destroys `objects` in address order.
    static void release(std::vector<ObjectPtr> objects);
    void release(std::vector<ObjectPtr> objects, Destroy where);
    // The thread that destroys objects aside (made on first use).
    struct Releaser;
    std::unique_ptr<Releaser> releaser_;
    // The capacity for `count` objects with room to grow.
    static std::size_t roomFor(std::size_t count);
    // Takes every object out, leaving the table empty.
    std::vector<ObjectPtr> takeAll();
    // Destroys objects taken out of the table, the first `alone` of them
    // held by nothing else (those may go aside), the others here.
    static void releaseTaken(std::vector<ObjectPtr> objects, std::size_t alone, Destroy where);
    // Takes out the hash's slots flagged in `gone` (as many as `count`)
    // into `removed`.
    void removeFlagged(const std::vector<bool>& gone, std::size_t count, std::vector<ObjectPtr>& removed);

    std::vector<Run> runs_;
    std::unique_ptr<Tag[]> tags_;
    std::unique_ptr<ObjectPtr[]> objects_;
    std::size_t capacity_ = 0; // the hash's slots: a power of two, or 0
    std::size_t hashed_ = 0;   // objects in the hash
    std::size_t size_ = 0;     // objects in all
    unsigned shift_ = 32;      // 32 - log2(capacity)
};

inline const ObjectTable::Run* ObjectTable::runOf(const ManagedObjectID& id) const {
    // A context holds the objects of a few entities: a short scan.
    for (const Run& run : runs_)
        if (run.entity == id.entity() && run.store == id.persistentStore())
            return &run;
    return nullptr;
}

inline ObjectTable::Run* ObjectTable::runOf(const ManagedObjectID& id) {
    return const_cast<Run*>(std::as_const(*this).runOf(id));
}

inline std::pair<const ObjectTable::Run*, const std::shared_ptr<ManagedObject>*>
ObjectTable::runAndSlot(const ManagedObjectID& id) const {
    const std::int64_t key = id.primaryKey();
    if (key <= 0)
        return {nullptr, nullptr};
    const Run* run = runOf(id);
    if (!run)
        return {nullptr, nullptr};
    const std::uint64_t k = static_cast<std::uint64_t>(key) - run->base; // wraps below base
    return {run, k < run->capacity ? &run->slots[static_cast<std::size_t>(k)] : nullptr};
}

inline std::pair<ObjectTable::Run*, std::shared_ptr<ManagedObject>*>
ObjectTable::runAndSlot(const ManagedObjectID& id) {
    const auto [run, slot] = std::as_const(*this).runAndSlot(id);
    return {const_cast<Run*>(run), const_cast<ObjectPtr*>(slot)};
}

template <class Make>
std::pair<const std::shared_ptr<ManagedObject>*, bool> ObjectTable::findOrInsert(const ManagedObjectID& id,
                                                                                 Make&& make) {
    const auto [run, slot] = runSlotForInsert(id);
    if (slot) {
        if (*slot)
            return {slot, false};
        *slot = make();
        ++run->count;
        ++size_;
        return {slot, true};
    }
    if (run)
        run->inHash = true;
    const Tag tag = tagOf(id);
    std::size_t i = 0;
    if (capacity_) {
        i = probe(id, tag);
        if (tags_[i])
            return {&objects_[i], false};
    }
    if (makeRoomForOne())
        i = probe(id, tag);
    objects_[i] = make();
    tags_[i] = tag;
    ++hashed_;
    ++size_;
    return {&objects_[i], true};
}

template <class LetGo> void ObjectTable::clear(Destroy where, LetGo&& letGo) {
    std::vector<ObjectPtr> objects = takeAll();
    // Far enough ahead for the memory to answer while the objects between
    // are visited: the lines of its shared count (just before the object)
    // and of the object's first fields, which `letGo` reads and writes.
    constexpr std::size_t kAhead = 8;
    const std::size_t n = objects.size();
    std::size_t alone = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const char* ahead = reinterpret_cast<const char*>(objects[i + kAhead].get());
            __builtin_prefetch(ahead - 8, 1);
            __builtin_prefetch(ahead + 48, 1);
            __builtin_prefetch(ahead + 88, 1);
        }
        ObjectPtr& o = objects[i];
        const bool onlyHere = o.use_count() == 1;
        letGo(*o, onlyHere);
        if (onlyHere)
            std::swap(objects[alone++], o);
    }
    releaseTaken(std::move(objects), alone, where);
}

template <class Drop> std::size_t ObjectTable::removeIf(Drop&& drop, Destroy where) {
    std::vector<ObjectPtr> removed;
    for (Run& run : runs_)
        for (std::size_t k = 0; k < run.capacity; ++k)
            if (run.slots[k] && drop(*run.slots[k])) {
                removed.push_back(std::move(run.slots[k]));
                --run.count;
                --size_;
            }
    std::vector<bool> gone(capacity_, false);
    std::size_t count = 0;
    for (std::size_t i = 0; i < capacity_; ++i)
        if (tags_[i] && drop(*objects_[i])) {
            gone[i] = true;
            ++count;
        }
    if (count)
        removeFlagged(gone, count, removed);
    const std::size_t total = removed.size();
    if (total)
        release(std::move(removed), where);
    return total;
}

} // namespace data
