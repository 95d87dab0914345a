/*
 * Stores and changes a managed object's attribute values and relationship keys, and makes objects
 * through a registry of per-entity factories. Each object keeps one slots block of values, to-one
 * keys, to-many key lists and dirty bits, laid out from its entity's property counts. Reads and
 * writes fire a fault first. The first change of an attribute since the last load or save moves
 * the stored value into a snapshot, so a value set back to it is marked clean again. Relationship
 * access, dirty marking and fault loading go through ContextOps, while decoded transformable
 * values, the snapshot and change observers live in an extras block that is freed again once none
 * of them is held.
 */
#include "platform/data/ManagedObject.h"

#include "platform/data/ContextOps.h"
#include "platform/data/RecentStrings.h"
#include "platform/data/ValueTransformer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace data {

namespace {

// The mutex and the registry are function-local statics, made on first use, and the registry is
// only read or written under this mutex.
std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
// std::less<> lets factoryForEntity look up a std::string_view without building a std::string.
std::map<std::string, ObjectFactory, std::less<>>& factories() {
    static std::map<std::string, ObjectFactory, std::less<>> f;
    return f;
}

// Converts a value to the attribute's kind (numbers between integer, bool
// and real kinds); anything else is a programming error.
fnd::Value coerce(const AttributeDescription& a, fnd::Value v) {
    // Null passes every kind unchanged, so any attribute can be cleared.
    if (v.isNull())
        return v;
    // The lambda is declared as returning a Value, so each case can write return bad(); it always
    // throws std::invalid_argument.
    auto bad = [&]() -> fnd::Value {
        throw std::invalid_argument("Value of the wrong kind for attribute '" + a.name + "'");
    };
    switch (a.type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        // Integer kinds keep an integer as it is and convert any other number through asInteger;
        // text, dates and data throw.
        if (v.isInteger())
            return v;
        if (v.isNumber())
            return fnd::Value(v.asInteger());
        return bad();
    case AttributeType::Boolean:
        if (v.isBool())
            return v;
        // A number given to a Boolean attribute becomes true exactly when its asInteger is not 0.
        if (v.isNumber())
            return fnd::Value(v.asInteger() != 0);
        return bad();
    case AttributeType::Double:
        if (v.isReal())
            return v;
        if (v.isNumber())
            return fnd::Value(v.asReal());
        return bad();
    // Strings, dates and data are not converted: only the exact kind is accepted.
    case AttributeType::String:
        if (v.isString())
            return v;
        return bad();
    case AttributeType::Date:
        if (v.isDate())
            return v;
        return bad();
    case AttributeType::Binary:
    case AttributeType::Transformable:
        if (v.isData())
            return v;
        return bad();
    }
    // Reached only for an attribute type outside the listed cases; the value is returned
    // unchanged.
    return v;
}

} // namespace

namespace {
// Bumped by every registration: a factory remembered under an older one is
// looked up again.
std::atomic<std::uint64_t> registrations{1};
} // namespace

// A second registration under the same name replaces the factory. The release increment, paired
// with the acquire load in makeObjectForEntity, makes every thread's remembered factories stale.
void registerEntityClass(std::string entityName, ObjectFactory factory) {
    std::lock_guard lock(factoryMutex());
    factories()[std::move(entityName)] = std::move(factory);
    registrations.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<ManagedObject> makeObjectForEntity(const EntityDescription& entity) {
    // Every new and every materialised object comes through here: each
    // thread remembers the factories of the entities it made objects of
    // lately, so most calls take neither the registry's lock nor a lookup
    // by name. The serial is compared too: a description freed with its
    // model may have its address reused by another entity's (never its
    // serial), and comparing it costs less than comparing the name.
    struct Remembered {
        const EntityDescription* entity = nullptr;
        std::uint64_t registration = 0;
        std::uint64_t serial = 0;
        ObjectFactory factory;
    };
    thread_local std::array<Remembered, 8> remembered;
    const std::uint64_t now = registrations.load(std::memory_order_acquire);
    // The entry is chosen by the description's address: for an address 0x1230, 0x1230 >> 4 is 291,
    // and 291 % 8 gives entry 3. Two entities sharing an entry simply replace each other there.
    Remembered& r = remembered[(reinterpret_cast<std::uintptr_t>(&entity) >> 4) % remembered.size()];
    // An empty factory is remembered too, so entities with no registered class also skip the lock
    // on later calls.
    if (r.entity != &entity || r.registration != now || r.serial != entity.serial()) {
        r.factory = factoryForEntity(entity.name());
        r.entity = &entity;
        r.registration = now;
        r.serial = entity.serial();
    }
    if (r.factory) {
        // The factory is copied out because a factory that makes objects itself may land in the
        // same entry and overwrite r.factory while it runs.
        const ObjectFactory factory = r.factory; // a factory may make objects itself
        return factory(entity);
    }
    // Without a registered factory, a plain ManagedObject is made.
    return ManagedObject::make<ManagedObject>(entity);
}

ObjectFactory factoryForEntity(std::string_view entityName) {
    std::lock_guard lock(factoryMutex());
    auto it = factories().find(entityName);
    // The factory is returned as a copy, so it stays usable after the lock is released and even if
    // it is later replaced.
    return it == factories().end() ? ObjectFactory() : it->second;
}

ManagedObject::ManagedObject() = default;

std::shared_ptr<ManagedObjectContext> ManagedObject::managedObjectContext() const {
    // An object with no context gives nullptr.
    return context_ ? context_->shared_from_this() : nullptr;
}
ManagedObject::~ManagedObject() {
    freeSlots();
}

std::size_t ManagedObject::slotBytes(const EntityDescription& e) {
    // One dirty bit per attribute and relationship, rounded up to whole 64-bit words: 5 attributes
    // and 3 relationships give (8 + 63) / 64 = 1 word.
    return kSlotsHeader + e.attributes().size() * sizeof(fnd::Value) +
           e.toOneRelationships().size() * sizeof(std::int64_t) +
           e.toManyRelationships().size() * sizeof(std::unique_ptr<std::vector<std::int64_t>>) +
           (e.attributes().size() + e.relationships().size() + 63) / 64 * sizeof(std::uint64_t);
}

void ManagedObject::placeSlots(const EntityDescription& e, void* at) {
    const std::size_t values = e.attributes().size(), toOne = e.toOneRelationships().size(),
                      toMany = e.toManyRelationships().size(),
                      words = (e.attributes().size() + e.relationships().size() + 63) / 64;
    // With a null at, the object allocates and later frees its own block; otherwise the caller's
    // memory, which must hold slotBytes(e) bytes, is used and never freed here.
    ownsSlots_ = at == nullptr;
    // The header with the counts is made first because the slot ranges below are found from it.
    slots_ = new (at ? at : ::operator new(slotBytes(e))) Slots{static_cast<std::uint16_t>(values), static_cast<std::uint16_t>(toOne),
                                               static_cast<std::uint16_t>(toMany),
                                               static_cast<std::uint16_t>(words)};
    for (fnd::Value& v : valueSlots())
        new (&v) fnd::Value();
    // To-one keys start at 0, which toOneObject reads as no related object.
    for (std::int64_t& k : toOneSlots())
        k = 0;
    for (auto& list : toManySlots())
        new (&list) std::unique_ptr<std::vector<std::int64_t>>();
    for (std::uint64_t& w : dirtyWords())
        w = 0;
}

void ManagedObject::freeSlots() noexcept {
    // slots_ is set to null at the end, so a second call, such as the destructor after an earlier
    // explicit free, does nothing.
    if (!slots_)
        return;
    // Only values and to-many lists need destructors; to-one keys and dirty words are plain
    // integers.
    for (fnd::Value& v : valueSlots())
        v.~Value();
    for (auto& list : toManySlots())
        list.~unique_ptr();
    slots_->~Slots();
    if (ownsSlots_)
        ::operator delete(slots_);
    slots_ = nullptr;
}

int PropertyKey::resolve(const EntityDescription& entity, bool relationship, std::uint64_t tag) const {
    // Relationships and attributes are looked up by name in separate lists, so a relationship key
    // never resolves to an attribute of the same name, or the reverse.
    int index = -1;
    if (relationship) {
        if (const RelationshipDescription* r = entity.relationship(name_))
            index = r->index;
    } else if (const AttributeDescription* a = entity.attribute(name_)) {
        index = a->index;
    }
    // Only an index that fits in kIndexBits is cached, together with the tag in the bits above it;
    // a larger one is looked up by name on every call.
    if (index >= 0 && static_cast<std::uint64_t>(index) < (std::uint64_t{1} << kIndexBits))
        resolved_.store(tag | static_cast<std::uint64_t>(index), std::memory_order_relaxed);
    return index;
}

namespace {

[[noreturn]] void throwNoAttribute(const EntityDescription& entity, std::string_view key) {
    throw std::out_of_range("Entity " + entity.name() + " has no attribute '" + std::string(key) + "'");
}

std::optional<std::string> stringOf(const fnd::Value& v) {
    if (!v.isString())
        return std::nullopt;
    return v.asString();
}

} // namespace

int ManagedObject::attributeIndex(std::string_view key) const {
    const AttributeDescription* a = entity().attribute(key);
    if (!a)
        throwNoAttribute(entity(), key);
    return a->index;
}

int ManagedObject::attributeIndex(const PropertyKey& key) const {
    // The PropertyKey overload reuses the key's resolved index, and both overloads throw
    // std::out_of_range for a name the entity lacks.
    const int index = key.attributeIndexIn(entity());
    if (index < 0)
        throwNoAttribute(entity(), key.name());
    return index;
}

const RelationshipDescription& ManagedObject::checkedRelationship(const RelationshipDescription* r,
                                                                  std::string_view key, bool toMany) const {
    // A name that exists but has the other cardinality is rejected the same way as a missing one.
    if (!r || r->toMany != toMany)
        throw std::out_of_range("Entity " + entity().name() + " has no " + (toMany ? "to-many" : "to-one") +
                                " relationship '" + std::string(key) + "'");
    return *r;
}

const RelationshipDescription& ManagedObject::relationshipFor(std::string_view key, bool toMany) const {
    return checkedRelationship(entity().relationship(key), key, toMany);
}

const RelationshipDescription& ManagedObject::relationshipFor(const PropertyKey& key, bool toMany) const {
    const int index = key.relationshipIndexIn(entity());
    return checkedRelationship(
        index < 0 ? nullptr : &entity().relationships()[static_cast<std::size_t>(index)], key.name(), toMany);
}

void ManagedObject::fire() {
    // Only a fault is loaded; afterwards the slots hold the stored values.
    if (flags_ & kFault)
        ContextOps::fire(*this);
}

const fnd::Value& ManagedObject::storedAt(int index) {
    fire();
    return valueSlots()[index];
}

fnd::Value ManagedObject::primitiveValue(std::string_view key) {
    return storedValue(key);
}

fnd::Value ManagedObject::value(std::string_view key) {
    return primitiveValue(key);
}

void ManagedObject::setAttribute(int index, fnd::Value value, bool shared) {
    // Firing first makes the comparison below use the stored value and keeps a later load from
    // overwriting the new one.
    fire();
    const AttributeDescription& a = entity().attributes()[static_cast<std::size_t>(index)];
    value = coerce(a, std::move(value));
    fnd::Value& slot = valueSlots()[static_cast<std::size_t>(index)];
    // The type is compared as well, so a value of another type that compares equal still counts as
    // a change. An equal value changes nothing, marks nothing dirty and keeps no snapshot entry.
    if (slot.type() == value.type() && slot == value)
        return;
    // The first change keeps the value it replaces, which differs from the
    // new one: the attribute is changed. A later one may set it back.
    const bool first = keepCommitted(index);
    // The same names and kinds are set on many objects: they share a block.
    if (!shared && value.isString())
        RecentStrings::ofThisThread().share(value);
    slot = std::move(value);
    // A new stored value makes any decoded transformable value stale; transformableValue decodes
    // it again on its next call.
    if (a.transformableIndex >= 0 && extras_ &&
        static_cast<std::size_t>(a.transformableIndex) < extras_->transformed.size())
        extras_->transformed[static_cast<std::size_t>(a.transformableIndex)].reset();
    // Set back to what the store holds, the value is no change: a row whose
    // values all come back is not written.
    if (!first && hasSnapshot_ && committedAt(index).type() == slot.type() && committedAt(index) == slot)
        ContextOps::markClean(*this, index);
    else
        markDirty(index);
}

void ManagedObject::setPrimitiveValue(std::string_view key, fnd::Value value) {
    // Unlike setValue, this sends no change notifications.
    setAttribute(attributeIndex(key), std::move(value));
}

void ManagedObject::setValue(std::string_view key, fnd::Value value) {
    setNotifying(attributeIndex(key), key, std::move(value));
}

void ManagedObject::setValue(const PropertyKey& key, fnd::Value value) {
    setNotifying(attributeIndex(key), key.name(), std::move(value));
}

void ManagedObject::setNotifying(int index, std::string_view key, fnd::Value value, bool shared) {
    // didChangeValueForKey runs only when observers are present, while willChangeValueForKey is
    // always called.
    willChangeValueForKey(key);
    setAttribute(index, std::move(value), shared);
    if (hasObservers())
        didChangeValueForKey(key);
}

std::optional<std::int64_t> ManagedObject::integerValue(std::string_view key) {
    // A read fires a fault first; a null value gives std::nullopt.
    return integerOf(storedValue(key));
}
std::optional<bool> ManagedObject::boolValue(std::string_view key) {
    return boolOf(storedValue(key));
}
std::optional<double> ManagedObject::doubleValue(std::string_view key) {
    const fnd::Value& v = storedValue(key);
    if (v.isNull())
        return std::nullopt;
    // Any non-null value is read through asReal; coerce only lets numbers reach a Double
    // attribute.
    return v.asReal();
}
std::optional<std::string> ManagedObject::stringValue(std::string_view key) {
    return stringOf(storedValue(key));
}
std::optional<std::string> ManagedObject::stringValue(const PropertyKey& key) {
    return stringOf(storedAt(key));
}
std::optional<fnd::Date> ManagedObject::dateValue(std::string_view key) {
    const fnd::Value& v = storedValue(key);
    // A value of another kind gives std::nullopt, the same as null.
    if (!v.isDate())
        return std::nullopt;
    return v.asDate();
}
std::optional<fnd::Data> ManagedObject::dataValue(std::string_view key) {
    const fnd::Value& v = storedValue(key);
    if (!v.isData())
        return std::nullopt;
    return v.asData();
}

void ManagedObject::setInteger(std::string_view key, std::optional<std::int64_t> v) {
    setValue(key, v ? fnd::Value(*v) : fnd::Value());
}
void ManagedObject::setInteger(const PropertyKey& key, std::optional<std::int64_t> v) {
    setNotifying(attributeIndex(key), key.name(), v ? fnd::Value(*v) : fnd::Value());
}
void ManagedObject::setBool(std::string_view key, std::optional<bool> v) {
    setValue(key, v ? fnd::Value(*v) : fnd::Value());
}
void ManagedObject::setBool(const PropertyKey& key, std::optional<bool> v) {
    setNotifying(attributeIndex(key), key.name(), v ? fnd::Value(*v) : fnd::Value());
}
void ManagedObject::setDouble(std::string_view key, std::optional<double> v) {
    setValue(key, v ? fnd::Value(*v) : fnd::Value());
}
// A short string that many objects are given (a name, an initial, a kind)
// takes the block of an equal recent one before a block of its own is made.
void ManagedObject::setString(std::string_view key, std::optional<std::string> v) {
    // RecentStrings::make gives a value that shares its block with an equal recent string, and
    // true passes that on so setAttribute does not share it again.
    setNotifying(attributeIndex(key), key, v ? RecentStrings::ofThisThread().make(*v) : fnd::Value(), true);
}
void ManagedObject::setString(const PropertyKey& key, std::optional<std::string> v) {
    setNotifying(attributeIndex(key), key.name(), v ? RecentStrings::ofThisThread().make(*v) : fnd::Value(),
                 true);
}
void ManagedObject::setDate(std::string_view key, std::optional<fnd::Date> v) {
    setValue(key, v ? fnd::Value(*v) : fnd::Value());
}
void ManagedObject::setData(std::string_view key, std::optional<fnd::Data> v) {
    setValue(key, v ? fnd::Value(std::move(*v)) : fnd::Value());
}

std::any ManagedObject::transformableValue(std::string_view key) {
    int i = attributeIndex(key);
    const AttributeDescription& a = entity().attributes()[i];
    // fire must run before the slot is read, since a fault's slots hold nothing yet.
    fire();
    if (a.transformableIndex < 0)
        throw std::out_of_range("Attribute '" + a.name + "' is not transformable");
    std::any& cached = transformedSlot(a.transformableIndex);
    // Decoding happens once and is cached until the stored data changes. With no transformer name,
    // the data itself is the value. A named transformer that cannot be found leaves the cache
    // empty, so an empty std::any is returned and the decode is tried again on the next call.
    if (!cached.has_value() && valueSlots()[i].isData()) {
        if (a.valueTransformerName.empty())
            cached = valueSlots()[i].asData();
        else if (auto t = ValueTransformer::valueTransformerForName(a.valueTransformerName))
            cached = t->reverseTransformedValue(valueSlots()[i].asData());
    }
    return cached;
}

void ManagedObject::setTransformableValue(std::string_view key, std::any value) {
    int i = attributeIndex(key);
    const AttributeDescription& a = entity().attributes()[i];
    if (a.transformableIndex < 0)
        throw std::out_of_range("Attribute '" + a.name + "' is not transformable");
    fnd::Value stored;
    if (value.has_value()) {
        // Without a transformer, only fnd::Data is accepted, and any other type throws
        // std::invalid_argument.
        if (a.valueTransformerName.empty()) {
            if (const fnd::Data* d = std::any_cast<fnd::Data>(&value))
                stored = fnd::Value(*d);
            else
                throw std::invalid_argument("Attribute '" + a.name + "' without transformer takes fnd::Data");
        } else {
            auto t = ValueTransformer::valueTransformerForName(a.valueTransformerName);
            if (!t)
                throw std::invalid_argument("No value transformer named '" + a.valueTransformerName + "'");
            // A transformer that gives no data stores null.
            if (auto d = t->transformedValue(value))
                stored = fnd::Value(std::move(*d));
        }
    }
    // The value given is kept as the decoded one, unless nothing is stored.
    const bool storesNothing = stored.isNull();
    willChangeValueForKey(key);
    // setAttribute clears the cached decode first, and only then is the given value put in the
    // cache, so the next read does not decode what was just encoded.
    setAttribute(i, std::move(stored));
    transformedSlot(a.transformableIndex) = storesNothing ? std::any() : std::move(value);
    didChangeValueForKey(key);
}

std::shared_ptr<ManagedObject> ManagedObject::object(std::string_view relationship) {
    return toOneObject(relationshipFor(relationship, false));
}

std::shared_ptr<ManagedObject> ManagedObject::object(const PropertyKey& relationship) {
    return toOneObject(relationshipFor(relationship, false));
}

std::shared_ptr<ManagedObject> ManagedObject::toOneObject(const RelationshipDescription& r) {
    const std::int64_t pk = toOneKey(r);
    // Key 0 means no related object.
    if (!pk)
        return nullptr;
    return ContextOps::related(*this, r, pk);
}

std::int64_t ManagedObject::toOneKey(const RelationshipDescription& r) {
    fire();
    // fire runs first, so the key read is the stored one and not the empty slot of a fault.
    return toOneSlots()[static_cast<std::size_t>(r.slot)];
}

void ManagedObject::setObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target) {
    const RelationshipDescription& r = relationshipFor(relationship, false);
    willChangeValueForKey(relationship);
    ContextOps::setToOne(*this, r, target.get());
    didChangeValueForKey(relationship);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objects(std::string_view relationship) {
    const RelationshipDescription& r = relationshipFor(relationship, true);
    std::vector<std::int64_t> keys = ContextOps::loadedToMany(*this, r);
    std::vector<std::shared_ptr<ManagedObject>> out;
    out.reserve(keys.size());
    // Keys for which ContextOps::related gives no object are skipped, so the list can be shorter
    // than objectCount.
    for (std::int64_t pk : keys)
        if (auto o = ContextOps::related(*this, r, pk))
            out.push_back(std::move(o));
    return out;
}

std::size_t ManagedObject::objectCount(std::string_view relationship) {
    // Counts the loaded keys, including keys that objects() would skip.
    return ContextOps::loadedToMany(*this, relationshipFor(relationship, true)).size();
}

void ManagedObject::addObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target) {
    // A null target is ignored, and no change notifications are sent.
    if (!target)
        return;
    const RelationshipDescription& r = relationshipFor(relationship, true);
    willChangeValueForKey(relationship);
    ContextOps::addToMany(*this, r, *target);
    didChangeValueForKey(relationship);
}

void ManagedObject::removeObject(std::string_view relationship,
                                 const std::shared_ptr<ManagedObject>& target) {
    if (!target)
        return;
    const RelationshipDescription& r = relationshipFor(relationship, true);
    willChangeValueForKey(relationship);
    ContextOps::removeToMany(*this, r, *target);
    didChangeValueForKey(relationship);
}

std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> out;
    const auto& attrs = entity().attributes();
    const auto& rels = entity().relationships();
    for (std::size_t i = 0; i < attrs.size() + rels.size(); ++i) {
        if (!isDirty(i))
            continue;
        // Dirty bits number the attributes first, then the relationships: with 3 attributes, bit 4
        // names relationships()[1].
        out.push_back(i < attrs.size() ? attrs[i].name : rels[i - attrs.size()].name);
    }
    return out;
}

fnd::Dictionary ManagedObject::changedValues() {
    fnd::Dictionary d;
    for (const auto& key : changedKeys()) {
        const AttributeDescription* a = entity().attribute(key);
        // Relationships appear with a null value; attributes give their current value.
        d.set(key, a ? valueSlots()[a->index] : fnd::Value());
    }
    return d;
}

fnd::Value ManagedObject::committedValue(std::string_view key) {
    int i = attributeIndex(key);
    fire();
    // An inserted object has no saved value, so null is returned.
    if (flags_ & kInserted)
        return {}; // never saved
    return committedAt(i);
}

void ManagedObject::willChangeValueForKey(std::string_view) {}

void ManagedObject::didChangeValueForKey(std::string_view key) {
    if (!hasObservers())
        return;
    std::string k(key);
    // Observers are called on a copy, so an observer that adds or removes observers during the
    // call does not disturb this loop.
    auto copy = extras_->observers.made();
    for (auto& [token, fn] : copy)
        fn(*this, k);
}

std::uint64_t ManagedObject::addChangeObserver(ChangeObserver observer) {
    // The counter is shared by all objects and starts at 1, so every token is unique and 0 is
    // never issued.
    static std::atomic<std::uint64_t> next{1};
    std::uint64_t token = next++;
    extras().observers.emplace_back(token, std::move(observer));
    return token;
}

void ManagedObject::removeChangeObserver(std::uint64_t token) {
    // An unknown token, or an object that never had observers, changes nothing.
    if (!extras_)
        return;
    if (!extras_->observers.empty())
        std::erase_if(extras_->observers.made(), [&](const auto& p) { return p.first == token; });
}

void ManagedObject::markDirty(int propertyIndex) {
    ContextOps::markDirty(*this, propertyIndex);
}

ManagedObject::Snapshot& ManagedObject::currentSnapshot() {
    Snapshot& s = snapshot();
    // hasSnapshot_ is false after a load or save, so the first use since then clears old entries
    // before anything is kept.
    if (!hasSnapshot_) { // what it kept before the last load or save is stale
        s.values.clear();
        s.toOne.clear();
        hasSnapshot_ = true;
    }
    return s;
}

bool ManagedObject::keepCommitted(int index) {
    // An inserted object has no store value to keep; it returns false so the caller does not treat
    // the change as the first one.
    if (flags_ & kInserted)
        return false;
    auto& kept = currentSnapshot().values;
    // Only the first change per index is kept, so the snapshot always holds the store's value and
    // not an intermediate one.
    for (const auto& k : kept)
        if (k.first == index)
            return false;
    kept.emplace_back(index, std::move(valueSlots()[static_cast<std::size_t>(index)]));
    return true;
}

void ManagedObject::keepCommittedToOne(int slot) {
    if (flags_ & kInserted)
        return;
    auto& kept = currentSnapshot().toOne;
    if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.first == slot; }))
        kept.emplace_back(slot, toOneSlots()[slot]);
}

ManagedObject::KeptValues& ManagedObject::KeptValues::operator=(KeptValues&& other) noexcept {
    if (this == &other)
        return *this;
    release();
    // A heap buffer is taken over as is, and the other side's counts are zeroed so its release
    // neither destroys the entries nor frees the buffer.
    if (other.capacity_) {
        heap_ = other.heap_;
        capacity_ = other.capacity_;
        size_ = other.size_;
        other.capacity_ = other.size_ = 0;
        return *this;
    }
    // Entries stored in place are moved one by one; other.release() then destroys the moved-from
    // entries.
    for (std::uint32_t i = 0; i < other.size_; ++i)
        new (&inPlace_[i]) Entry(std::move(other.inPlace_[i]));
    size_ = other.size_;
    other.release();
    return *this;
}

void ManagedObject::KeptValues::release() noexcept {
    Entry* entries = data();
    for (std::uint32_t i = 0; i < size_; ++i)
        entries[i].~Entry();
    // capacity_ 0 means the entries sit in place, with nothing to free.
    if (capacity_)
        ::operator delete(heap_);
    size_ = capacity_ = 0;
}

ManagedObject::KeptValues::Entry& ManagedObject::KeptValues::emplace_back(int index, fnd::Value value) {
    const std::uint32_t room = capacity_ ? capacity_ : kInPlace;
    // When the room is full, the capacity doubles: with n entries in place, a heap buffer for 2n
    // is made, and the entries are moved there and destroyed at the old spot.
    if (size_ == room) {
        const std::uint32_t grown = room * 2;
        auto* entries = static_cast<Entry*>(::operator new(grown * sizeof(Entry)));
        Entry* old = data();
        for (std::uint32_t i = 0; i < size_; ++i) {
            new (&entries[i]) Entry(std::move(old[i]));
            old[i].~Entry();
        }
        if (capacity_)
            ::operator delete(heap_);
        heap_ = entries;
        capacity_ = grown;
    }
    // data() now points at the heap buffer if one was just made, since capacity_ is set.
    Entry* at = new (data() + size_) Entry(index, std::move(value));
    ++size_;
    return *at;
}

const fnd::Value& ManagedObject::committedAt(int index) const {
    // A kept value is the store's value; an attribute without a kept entry is unchanged, so its
    // current slot value is the stored one.
    if (hasSnapshot_)
        for (const auto& kept : extras_->snapshot.values)
            if (kept.first == index)
                return kept.second;
    return valueSlots()[index];
}

std::int64_t ManagedObject::committedToOne(int slot) const {
    if (hasSnapshot_)
        for (const auto& kept : extras_->snapshot.toOne)
            if (kept.first == slot)
                return kept.second;
    return toOneSlots()[slot];
}

std::any& ManagedObject::transformedSlot(int transformableIndex) {
    auto& transformed = extras().transformed;
    // The cache is grown to the entity's count of transformable attributes on first use, so any
    // transformable index is in range.
    if (transformed.size() < static_cast<std::size_t>(entity().transformableCount()))
        transformed.resize(entity().transformableCount());
    return transformed[static_cast<std::size_t>(transformableIndex)];
}

void ManagedObject::dropSnapshot() {
    if (!extras_)
        return;
    extras_->snapshot = Snapshot();
    // The extras block is freed only when no snapshot is marked current, no decoded values are
    // cached and no observers remain.
    if (!hasSnapshot_ && extras_->transformed.empty() && extras_->observers.empty())
        extras_.reset();
}

void ManagedObject::dropTransformed() {
    if (!extras_)
        return;
    extras_->transformed.clear();
    const Snapshot& s = extras_->snapshot;
    // The extras block is freed only when the snapshot is empty and not marked current, and no
    // observers remain.
    if (!hasSnapshot_ && s.values.empty() && s.toOne.empty() && s.toMany.empty() &&
        extras_->observers.empty())
        extras_.reset();
}

std::vector<std::int64_t>& ManagedObject::loadedToMany(const RelationshipDescription& r) {
    return ContextOps::loadedToMany(*this, r);
}

} // namespace data
