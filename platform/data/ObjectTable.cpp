#include "platform/data/ObjectTable.h"

#include <bit>
#include <utility>

namespace data {

namespace {

constexpr std::size_t kMinCapacity = 16;

// Filled to at most three quarters: linear probing stays short.
bool overFull(std::size_t size, std::size_t capacity) {
    return size * 4 > capacity * 3;
}

} // namespace

ObjectTable::~ObjectTable() = default;

std::uint64_t ObjectTable::hashOf(const ManagedObjectID& id) {
    // Keys count up from 1 in every entity: the entity and store spread them apart.
    std::uint64_t x = static_cast<std::uint64_t>(id.primaryKey());
    x ^= reinterpret_cast<std::uintptr_t>(id.entity()) * 0x9e3779b97f4a7c15ull;
    x ^= reinterpret_cast<std::uintptr_t>(id.persistentStore()) * 0xc2b2ae3d27d4eb4full;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x ? x : 1;
}

std::size_t ObjectTable::probe(const ManagedObjectID& id, std::uint64_t hash) const {
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = home(hash);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.hash || (s.hash == hash && s.object->objectID() == id))
            return i;
    }
}

const std::shared_ptr<ManagedObject>* ObjectTable::find(const ManagedObjectID& id) const {
    if (!size_)
        return nullptr;
    const Slot& s = slots_[probe(id, hashOf(id))];
    return s.hash ? &s.object : nullptr;
}

bool ObjectTable::insert(std::shared_ptr<ManagedObject> object) {
    if (overFull(size_ + 1, capacity_))
        grow(capacity_ ? capacity_ * 2 : kMinCapacity);
    const std::uint64_t hash = hashOf(object->objectID());
    Slot& s = slots_[probe(object->objectID(), hash)];
    if (s.hash)
        return false;
    s.hash = hash;
    s.object = std::move(object);
    ++size_;
    return true;
}

void ObjectTable::assign(std::shared_ptr<ManagedObject> object) {
    if (overFull(size_ + 1, capacity_))
        grow(capacity_ ? capacity_ * 2 : kMinCapacity);
    const std::uint64_t hash = hashOf(object->objectID());
    Slot& s = slots_[probe(object->objectID(), hash)];
    if (!s.hash)
        ++size_;
    s.hash = hash;
    std::swap(s.object, object); // the replaced one goes when this returns
}

std::shared_ptr<ManagedObject> ObjectTable::erase(const ManagedObjectID& id) {
    if (!size_)
        return nullptr;
    std::size_t i = probe(id, hashOf(id));
    if (!slots_[i].hash)
        return nullptr;
    std::shared_ptr<ManagedObject> removed = std::move(slots_[i].object);
    slots_[i].hash = 0;
    --size_;
    // Later slots of the run move back into the hole unless that would put
    // them before their home slot.
    const std::size_t mask = capacity_ - 1;
    for (std::size_t j = (i + 1) & mask; slots_[j].hash; j = (j + 1) & mask) {
        const std::size_t h = home(slots_[j].hash);
        if (((j - h) & mask) < ((j - i) & mask))
            continue; // its home lies between the hole and it
        slots_[i] = std::move(slots_[j]);
        slots_[j].hash = 0;
        i = j;
    }
    return removed;
}

void ObjectTable::clear() {
    // The slots go first, then the objects: an object's destructor sees a
    // consistent (empty) table.
    std::unique_ptr<Slot[]> slots = std::move(slots_);
    capacity_ = 0;
    size_ = 0;
    shift_ = 64;
}

void ObjectTable::reserve(std::size_t count) {
    std::size_t capacity = capacity_ ? capacity_ : kMinCapacity;
    while (overFull(count, capacity))
        capacity *= 2;
    if (capacity > capacity_)
        grow(capacity);
}

void ObjectTable::grow(std::size_t capacity) {
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const std::size_t oldCapacity = capacity_;
    slots_ = std::make_unique<Slot[]>(capacity);
    capacity_ = capacity;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    const std::size_t mask = capacity_ - 1;
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (!old[k].hash)
            continue;
        std::size_t i = home(old[k].hash);
        while (slots_[i].hash)
            i = (i + 1) & mask;
        slots_[i] = std::move(old[k]);
    }
}

} // namespace data
