#pragma once

#include "platform/data/ManagedObjectID.h"
#include "platform/data/Model.h"
#include "platform/data/ObjectArena.h"
#include "platform/foundation/Value.h"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace data {

class ManagedObjectContext;

namespace detail {
// What the next object made on this thread wants after itself: the bytes of
// its property slots, and where they went; and the arena it comes from
// (null: the heap).
struct SlotsRequest {
    std::size_t bytes = 0;
    void* at = nullptr;
    ObjectArena* arena = nullptr;
};
inline thread_local SlotsRequest slotsRequest;
// The objects made on this thread while it lives come from `arena`.
class MakingObjectsIn {
public:
    explicit MakingObjectsIn(ObjectArena& arena) : previous_(std::exchange(slotsRequest.arena, &arena)) {}
    ~MakingObjectsIn() { slotsRequest.arena = previous_; }
    MakingObjectsIn(const MakingObjectsIn&) = delete;
    MakingObjectsIn& operator=(const MakingObjectsIn&) = delete;

private:
    ObjectArena* previous_;
};
// Allocates an object's shared block with its property slots after it, from
// the arena of the request or the heap. Stateless, so the shared block keeps
// no copy of it.
template <class T> struct SlotsAllocator {
    using value_type = T;
    SlotsAllocator() = default;
    template <class U> SlotsAllocator(const SlotsAllocator<U>&) {}
    T* allocate(std::size_t n) {
        constexpr std::size_t align = alignof(fnd::Value); // what the slots need
        static_assert(alignof(T) <= 8, "arena blocks are 8-aligned");
        const std::size_t head = (n * sizeof(T) + align - 1) & ~(align - 1);
        const std::size_t bytes = head + slotsRequest.bytes;
        char* p = static_cast<char*>(slotsRequest.arena ? slotsRequest.arena->allocate(bytes)
                                                        : ObjectArena::allocateOnHeap(bytes));
        slotsRequest.at = p + head;
        return reinterpret_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { ObjectArena::release(p); }
    template <class U> bool operator==(const SlotsAllocator<U>&) const { return true; }
};
} // namespace detail

// A property named in code, resolved to its position in an entity on first
// use and remembered: an accessor that runs for every object of a large
// update (a static key each) finds its property without looking the name up
// each time. Shared between threads: the entity and the position it was
// resolved for are one word.
class PropertyKey {
public:
    constexpr explicit PropertyKey(std::string_view name) : name_(name) {}
    PropertyKey(const PropertyKey&) = delete;
    PropertyKey& operator=(const PropertyKey&) = delete;

    std::string_view name() const { return name_; }
    // The index of the attribute (relationship) of this name in `entity`,
    // or -1 when it has none.
    int attributeIndexIn(const EntityDescription& entity) const { return indexIn(entity, false); }
    int relationshipIndexIn(const EntityDescription& entity) const { return indexIn(entity, true); }

private:
    // The low bits hold the index, the next one the kind, the rest the entity's serial.
    static constexpr unsigned kIndexBits = 16;
    int indexIn(const EntityDescription& entity, bool relationship) const {
        const std::uint64_t tag = (entity.serial() << 1 | (relationship ? 1u : 0u)) << kIndexBits;
        const std::uint64_t r = resolved_.load(std::memory_order_relaxed);
        if ((r & ~((std::uint64_t{1} << kIndexBits) - 1)) == tag)
            return static_cast<int>(r & ((std::uint64_t{1} << kIndexBits) - 1));
        return resolve(entity, relationship, tag);
    }
    int resolve(const EntityDescription& entity, bool relationship, std::uint64_t tag) const;

    std::string_view name_;
    mutable std::atomic<std::uint64_t> resolved_{0}; // 0: none yet (serials start at 1)
};

// One object of an entity, registered in one context. The storage is generic
// (a value per attribute, keys of related objects); entity classes derive
// from it and add typed accessors over the primitive ones. Not thread-safe:
// use an object only on the thread that holds its context.
//
// Attribute values have the attribute's type: integers (Integer16/32/64),
// bool (Boolean), real (Double), string, date, data (Binary); null for nil.
// Setting converts numbers between these kinds and rejects other kinds
// (std::invalid_argument). Unknown keys throw std::out_of_range.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject();
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const ManagedObjectID& objectID() const { return id_; }
    const EntityDescription& entity() const { return *id_.entity(); }
    // The context the object is registered in (null once it is gone).
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const;
    // Whether the object is registered in `context`: the one the context
    // has for its ID.
    bool isRegisteredIn(const ManagedObjectContext& context) const { return context_ == &context; }

    bool isInserted() const { return flags_ & kInserted; }
    bool isDeleted() const { return flags_ & kDeleted; }
    bool isUpdated() const { return hasChanges() && !isInserted() && !isDeleted(); }
    bool hasChanges() const { return (flags_ & (kInserted | kDeleted | kChanged)) != 0; }
    bool isFault() const { return flags_ & kFault; }

    // Attributes with change notification (what a setter of the entity
    // class calls) and without (the primitive accessors).
    fnd::Value value(std::string_view key);
    void setValue(std::string_view key, fnd::Value value);
    fnd::Value primitiveValue(std::string_view key);
    void setPrimitiveValue(std::string_view key, fnd::Value value);

    // Typed readings; nullopt for nil.
    std::optional<std::int64_t> integerValue(std::string_view key);
    std::optional<bool> boolValue(std::string_view key);
    std::optional<double> doubleValue(std::string_view key);
    std::optional<std::string> stringValue(std::string_view key);
    std::optional<fnd::Date> dateValue(std::string_view key);
    std::optional<fnd::Data> dataValue(std::string_view key);
    void setInteger(std::string_view key, std::optional<std::int64_t> v);
    void setBool(std::string_view key, std::optional<bool> v);
    void setDouble(std::string_view key, std::optional<double> v);
    void setString(std::string_view key, std::optional<std::string> v);
    void setDate(std::string_view key, std::optional<fnd::Date> v);
    void setData(std::string_view key, std::optional<fnd::Data> v);
    // The same through a key resolved once (what the entity classes' most
    // used accessors pass).
    std::optional<std::int64_t> integerValue(const PropertyKey& key) { return integerOf(storedAt(key)); }
    std::optional<bool> boolValue(const PropertyKey& key) { return boolOf(storedAt(key)); }
    std::optional<std::string> stringValue(const PropertyKey& key);
    void setValue(const PropertyKey& key, fnd::Value value);
    void setInteger(const PropertyKey& key, std::optional<std::int64_t> v);
    void setBool(const PropertyKey& key, std::optional<bool> v);
    void setString(const PropertyKey& key, std::optional<std::string> v);

    // A transformable attribute's value (through its named transformer).
    std::any transformableValue(std::string_view key);
    void setTransformableValue(std::string_view key, std::any value);

    // To-one relationships; setting keeps the inverse in step.
    std::shared_ptr<ManagedObject> object(std::string_view relationship);
    template <class T> std::shared_ptr<T> object(std::string_view relationship) {
        return as<T>(object(relationship));
    }
    std::shared_ptr<ManagedObject> object(const PropertyKey& relationship);
    template <class T> std::shared_ptr<T> object(const PropertyKey& relationship) {
        return as<T>(object(relationship));
    }
    // The primary key of the object a to-one relationship points to (0:
    // none), read without reaching that object (what a walk over many
    // objects compares or looks up by).
    std::int64_t relatedKey(const PropertyKey& relationship) {
        if (!(flags_ & kFault) && slots_) {
            const int index = relationship.relationshipIndexIn(entity());
            if (index >= 0) {
                const RelationshipDescription& r = entity().relationships()[static_cast<std::size_t>(index)];
                if (!r.toMany)
                    return toOneSlots()[static_cast<std::size_t>(r.slot)];
            }
        }
        return toOneKey(relationshipFor(relationship, false));
    }
    void setObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target);
    // To-many relationships, in primary-key order; adding and removing keep
    // the inverse in step.
    std::vector<std::shared_ptr<ManagedObject>> objects(std::string_view relationship);
    std::size_t objectCount(std::string_view relationship);
    void addObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target);
    void removeObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target);

    // The keys changed since the last save (or fetch), and their new values
    // (relationship keys map to null).
    std::vector<std::string> changedKeys() const;
    fnd::Dictionary changedValues();
    // The last saved value of an attribute.
    fnd::Value committedValue(std::string_view key);

    // Change notification for custom setters that call the primitive ones.
    void willChangeValueForKey(std::string_view key);
    void didChangeValueForKey(std::string_view key);
    using ChangeObserver = std::function<void(ManagedObject&, const std::string& key)>;
    std::uint64_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::uint64_t token);

    // The object as a predicate argument: compare with a to-one key path or SELF.
    fnd::Value predicateValue() const { return fnd::Value(id_.primaryKey()); }

    // A new object of class T (ManagedObject or an entity class) for
    // `entity`, its property slots in the same allocation (what contexts
    // make objects with; see registerEntityClass).
    template <class T> static std::shared_ptr<T> make(const EntityDescription& entity) {
        static_assert(sizeof(T) == sizeof(ManagedObject), "an entity class has no members (see registerEntityClass)");
        detail::slotsRequest.bytes = slotBytes(entity);
        auto o = std::allocate_shared<T>(detail::SlotsAllocator<T>());
        o->placeSlots(entity, detail::slotsRequest.at);
        o->awakesFromFetch_ = awakesFromFetch<T>();
        return o;
    }

protected:
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void prepareForDeletion() {}

private:
    friend class ChangeSet;
    friend class ManagedObjectContext;
    friend struct ContextOps;
    static constexpr std::uint32_t kNoChangeIndex = UINT32_MAX;
    // Whether class T has an awakeFromFetch of its own. Named through T, the
    // function is ManagedObject's (of that type) unless T or a class between
    // declares one; an override this class may not name counts as one.
    template <class T> static constexpr bool awakesFromFetch() {
        if constexpr (requires { &T::awakeFromFetch; })
            return !std::is_same_v<decltype(&T::awakeFromFetch), void (ManagedObject::*)()>;
        else
            return true;
    }

    enum : std::uint8_t {
        kFault = 1,
        kInserted = 2,
        kDeleted = 4,
        kChanged = 8,      // has dirty properties (in the context's changed set)
        kUnprocessed = 16, // changed since the last objects-did-change report
        kMissing = 32,     // its row is gone
        kLetGo = 64,       // about to leave its context (nothing else holds it)
    };

    int attributeIndex(std::string_view key) const;
    int attributeIndex(const PropertyKey& key) const;
    // An attribute's current value in place (the typed readings copy only
    // what they return).
    const fnd::Value& storedValue(std::string_view key) { return storedAt(attributeIndex(key)); }
    const fnd::Value& storedAt(int index);
    // The attribute `key` names, in place: a loaded object's straight from
    // its slot, any other through storedAt(int).
    const fnd::Value& storedAt(const PropertyKey& key) {
        if (!(flags_ & kFault) && slots_) {
            const int index = key.attributeIndexIn(entity());
            if (index >= 0)
                return valueSlots()[static_cast<std::size_t>(index)];
        }
        return storedAt(attributeIndex(key));
    }
    static std::optional<std::int64_t> integerOf(const fnd::Value& v) {
        if (v.isNull())
            return std::nullopt;
        return v.asInteger();
    }
    static std::optional<bool> boolOf(const fnd::Value& v) {
        if (v.isNull())
            return std::nullopt;
        return v.asBool();
    }
    // `o` as a T. The objects of an entity class are of that class itself,
    // so their type is compared before the general cast is tried.
    template <class T> static std::shared_ptr<T> as(std::shared_ptr<ManagedObject> o) {
        if (!o)
            return nullptr;
        if (const ManagedObject& object = *o; typeid(object) == typeid(T)) {
            T* p = static_cast<T*>(o.get());
            return std::shared_ptr<T>(std::move(o), p);
        }
        return std::dynamic_pointer_cast<T>(std::move(o));
    }
    const RelationshipDescription& relationshipFor(std::string_view key, bool toMany) const;
    const RelationshipDescription& relationshipFor(const PropertyKey& key, bool toMany) const;
    const RelationshipDescription& checkedRelationship(const RelationshipDescription* r, std::string_view key,
                                                       bool toMany) const;
    // The attribute at `index` set with change notification.
    // `shared`: a string value that already took its block from the
    // recent strings (not looked up again).
    void setNotifying(int index, std::string_view key, fnd::Value value, bool shared = false);
    std::shared_ptr<ManagedObject> toOneObject(const RelationshipDescription& r);
    // The key to-one `r` holds (0: none).
    std::int64_t toOneKey(const RelationshipDescription& r);
    void fire(); // fulfils a fault
    void setAttribute(int index, fnd::Value value, bool shared = false);
    void markDirty(int propertyIndex);
    // A vector made on first addition: one pointer wide while empty (what
    // most objects' extras leave empty).
    template <class T> class LazyVector {
    public:
        std::size_t size() const { return v_ ? v_->size() : 0; }
        bool empty() const { return !v_ || v_->empty(); }
        T* begin() { return v_ ? v_->data() : nullptr; }
        T* end() { return v_ ? v_->data() + v_->size() : nullptr; }
        const T* begin() const { return v_ ? v_->data() : nullptr; }
        const T* end() const { return v_ ? v_->data() + v_->size() : nullptr; }
        T& operator[](std::size_t i) { return (*v_)[i]; }
        const T& operator[](std::size_t i) const { return (*v_)[i]; }
        void clear() { v_.reset(); }
        void resize(std::size_t n) { made().resize(n); }
        template <class... Args> T& emplace_back(Args&&... args) {
            return made().emplace_back(std::forward<Args>(args)...);
        }
        // The vector itself (made when missing).
        std::vector<T>& made() {
            if (!v_)
                v_ = std::make_unique<std::vector<T>>();
            return *v_;
        }

    private:
        std::unique_ptr<std::vector<T>> v_;
    };
    // The committed values kept (attribute index, value): the first few in
    // place, as many as an edit or an update's pass usually changes, so
    // keeping them takes no allocation of its own.
    class KeptValues {
    public:
        using Entry = std::pair<int, fnd::Value>;
        KeptValues() {}
        KeptValues(const KeptValues&) = delete;
        KeptValues& operator=(const KeptValues&) = delete;
        KeptValues& operator=(KeptValues&& other) noexcept;
        ~KeptValues() { release(); }

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Entry* begin() { return data(); }
        Entry* end() { return data() + size_; }
        const Entry* begin() const { return data(); }
        const Entry* end() const { return data() + size_; }
        void clear() { release(); }
        Entry& emplace_back(int index, fnd::Value value);

    private:
        static constexpr std::uint32_t kInPlace = 3;
        Entry* data() { return capacity_ ? heap_ : inPlace_; }
        const Entry* data() const { return capacity_ ? heap_ : inPlace_; }
        void release() noexcept;

        std::uint32_t size_ = 0;
        std::uint32_t capacity_ = 0; // 0: the entries are in place
        union {
            Entry inPlace_[kInPlace];
            Entry* heap_;
        };
    };
    // The committed values of the properties changed since the last load
    // or save, each kept at its first change (the others still hold
    // theirs), and the join-table lists as they were before their first
    // change. Made on first use.
    struct Snapshot {
        KeptValues values;                              // by attribute index
        LazyVector<std::pair<int, std::int64_t>> toOne; // by to-one slot
        LazyVector<std::unique_ptr<std::vector<std::int64_t>>> toMany;
    };
    // Before the first change of attribute `index` since the last load or
    // save: moves its value, the committed one, into the snapshot (the slot
    // is to take the new value) and answers true. False when the committed
    // value is kept already, or a new object keeps none.
    bool keepCommitted(int index);
    // Keeps the committed key of to-one `slot` before its first change.
    void keepCommittedToOne(int slot);
    // The snapshot, emptied of values kept before the last load or save.
    Snapshot& currentSnapshot();
    // The committed value of attribute `index` (to-one `slot`).
    const fnd::Value& committedAt(int index) const;
    std::int64_t committedToOne(int slot) const;
    // What only some objects need: the snapshot, transformed values and
    // change observers, behind one pointer (null: none of them). One block
    // of a few words for an object of which an edit changed a few values.
    struct Extras {
        Snapshot snapshot;
        LazyVector<std::any> transformed;
        LazyVector<std::pair<std::uint64_t, ChangeObserver>> observers;
    };
    Extras& extras() {
        if (!extras_)
            extras_ = std::make_unique<Extras>();
        return *extras_;
    }
    Snapshot& snapshot() { return extras().snapshot; }
    // Forget the snapshot (the transformed values); the extras go with the
    // last of what they hold.
    void dropSnapshot();
    void dropTransformed();
    bool hasObservers() const { return extras_ && !extras_->observers.empty(); }
    // The transformed value of a transformable attribute (made on first use).
    std::any& transformedSlot(int transformableIndex);
    std::vector<std::int64_t>& loadedToMany(const RelationshipDescription& r);

    // Every object of a large fetch carries these: what only some objects
    // need hangs off extras_.
    ManagedObjectID id_;
    ManagedObjectContext* context_ = nullptr;
    std::uint8_t flags_ = 0;
    // Whether the snapshot's values and to-one keys are current (kept since the
    // last load or save).
    bool hasSnapshot_ = false;
    bool ownsSlots_ = false; // slots_ is a block of its own (not after the object)
    // False when its class leaves awakeFromFetch as it is here (a no-op): a
    // fetch then need not visit the object again to awake it.
    bool awakesFromFetch_ = true;
    // Its place in the context's set of inserted, changed or deleted objects.
    std::uint32_t changeIndex_ = kNoChangeIndex;
    std::int64_t version_ = 0;
    // The properties live in one block sized for the entity, made when the
    // object gets its ID: the attribute values, the to-one keys (0: none),
    // the to-many lists (null: not read yet) and a changed bit per property
    // (attributes, then relationships, by index).
    struct Slots {
        std::uint16_t values, toOne, toMany, dirtyWords;
    };
    static constexpr std::size_t kSlotsHeader = 8; // the counts; the arrays follow
    static std::size_t slotBytes(const EntityDescription& entity);
    // Sets up the slots for `entity` at `at` (slotBytes(entity) bytes that
    // the object does not own) or, when null, in a block of their own.
    void placeSlots(const EntityDescription& entity, void* at);
    void makeSlots() {
        if (!slots_)
            placeSlots(entity(), nullptr);
    }
    void freeSlots() noexcept;
    std::span<fnd::Value> valueSlots() const {
        if (!slots_)
            return {};
        return {reinterpret_cast<fnd::Value*>(reinterpret_cast<char*>(slots_) + kSlotsHeader), slots_->values};
    }
    std::span<std::int64_t> toOneSlots() const {
        if (!slots_)
            return {};
        return {reinterpret_cast<std::int64_t*>(valueSlots().data() + slots_->values), slots_->toOne};
    }
    std::span<std::unique_ptr<std::vector<std::int64_t>>> toManySlots() const {
        if (!slots_)
            return {};
        return {reinterpret_cast<std::unique_ptr<std::vector<std::int64_t>>*>(toOneSlots().data() + slots_->toOne),
                slots_->toMany};
    }
    std::span<std::uint64_t> dirtyWords() const {
        if (!slots_)
            return {};
        return {reinterpret_cast<std::uint64_t*>(toManySlots().data() + slots_->toMany), slots_->dirtyWords};
    }
    bool isDirty(std::size_t property) const {
        const auto words = dirtyWords();
        return property / 64 < words.size() && ((words[property / 64] >> (property % 64)) & 1u);
    }
    bool hasDirtyProperties() const {
        for (std::uint64_t w : dirtyWords())
            if (w)
                return true;
        return false;
    }
    void clearDirty() {
        for (std::uint64_t& w : dirtyWords())
            w = 0;
    }
    Slots* slots_ = nullptr;
    std::unique_ptr<Extras> extras_;
};

// Entity classes: a factory per entity name; objects of other entities are
// plain ManagedObjects. An entity class adds accessors and behaviour, no
// members: a context destroys the objects a large save lets go of on
// another thread, which touches nothing but what the object alone holds.
using ObjectFactory = std::function<std::shared_ptr<ManagedObject>(const EntityDescription&)>;
void registerEntityClass(std::string entityName, ObjectFactory factory);
std::shared_ptr<ManagedObject> makeObjectForEntity(const EntityDescription& entity);
// The registered factory (null when the entity has no class of its own).
ObjectFactory factoryForEntity(std::string_view entityName);

template <class T> bool registerEntityClass(std::string entityName) {
    registerEntityClass(std::move(entityName),
                        [](const EntityDescription& entity) { return ManagedObject::make<T>(entity); });
    return true;
}

} // namespace data
