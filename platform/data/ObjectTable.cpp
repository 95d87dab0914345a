#include "platform/data/ObjectTable.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <vector>
#include <utility>

namespace data {

namespace {

constexpr std::size_t kMinCapacity = 16;

// Filled to at most three quarters: linear probing stays short.
bool overFull(std::size_t size, std::size_t capacity) {
    return size * 4 > capacity * 3;
}

} // namespace

ObjectTable::~ObjectTable() {
    release(std::move(slots_), capacity_, size_);
}

void ObjectTable::release(std::unique_ptr<Slot[]> slots, std::size_t capacity, std::size_t size) {
    if (!slots)
        return;
    std::vector<std::shared_ptr<ManagedObject>> objects;
    objects.reserve(size);
    for (std::size_t i = 0; i < capacity; ++i)
        if (slots[i].object)
            objects.push_back(std::move(slots[i].object));
    slots.reset();
    release(std::move(objects));
}

void ObjectTable::release(std::vector<std::shared_ptr<ManagedObject>> objects) {
    std::sort(objects.begin(), objects.end(),
              [](const auto& a, const auto& b) { return std::less<>{}(a.get(), b.get()); });
    for (auto& o : objects)
        o.reset();
}

std::size_t ObjectTable::roomFor(std::size_t count) {
    std::size_t capacity = kMinCapacity;
    while (overFull(count * 2, capacity)) // half of the usual fill: room to grow again
        capacity *= 2;
    return capacity;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectTable::removeFlagged(const std::vector<bool>& gone,
                                                                       std::size_t count) {
    std::vector<std::shared_ptr<ManagedObject>> removed;
    removed.reserve(count);
    if (count * 4 < size_) {
        // A few: each hole closes on its own.
        std::vector<ManagedObjectID> ids;
        ids.reserve(count);
        for (std::size_t i = 0; i < capacity_; ++i)
            if (gone[i])
                ids.push_back(slots_[i].id);
        for (const ManagedObjectID& id : ids)
            removed.push_back(erase(id));
        return removed;
    }
    // Many: the others move into a table of the size they need.
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const std::size_t oldCapacity = capacity_;
    const std::size_t kept = size_ - count;
    size_ = kept;
    if (kept == 0) {
        capacity_ = 0;
        shift_ = 64;
    } else {
        capacity_ = roomFor(kept);
        slots_ = std::make_unique<Slot[]>(capacity_);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity_));
    }
    const std::size_t mask = capacity_ - 1;
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (old[k].id.isNull())
            continue;
        if (gone[k]) {
            removed.push_back(std::move(old[k].object));
            continue;
        }
        std::size_t i = home(old[k].id);
        while (!slots_[i].id.isNull())
            i = (i + 1) & mask;
        slots_[i] = std::move(old[k]);
    }
    return removed;
}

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
    return x;
}

std::size_t ObjectTable::probe(const ManagedObjectID& id) const {
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = home(id);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.id.isNull() || s.id == id)
            return i;
    }
}

const std::shared_ptr<ManagedObject>* ObjectTable::find(const ManagedObjectID& id) const {
    if (!size_ || id.isNull())
        return nullptr;
    const Slot& s = slots_[probe(id)];
    return s.id.isNull() ? nullptr : &s.object;
}

bool ObjectTable::insert(std::shared_ptr<ManagedObject> object) {
    makeRoomForOne();
    const ManagedObjectID& id = object->objectID();
    Slot& s = slots_[probe(id)];
    if (!s.id.isNull())
        return false;
    s.id = id;
    s.object = std::move(object);
    ++size_;
    return true;
}

void ObjectTable::assign(std::shared_ptr<ManagedObject> object) {
    makeRoomForOne();
    const ManagedObjectID& id = object->objectID();
    Slot& s = slots_[probe(id)];
    if (s.id.isNull())
        ++size_;
    s.id = id;
    std::swap(s.object, object); // the replaced one goes when this returns
}

std::shared_ptr<ManagedObject> ObjectTable::erase(const ManagedObjectID& id) {
    if (!size_ || id.isNull())
        return nullptr;
    std::size_t i = probe(id);
    if (slots_[i].id.isNull())
        return nullptr;
    std::shared_ptr<ManagedObject> removed = std::move(slots_[i].object);
    slots_[i].id = ManagedObjectID();
    --size_;
    // Later slots of the run move back into the hole unless that would put
    // them before their home slot.
    const std::size_t mask = capacity_ - 1;
    for (std::size_t j = (i + 1) & mask; !slots_[j].id.isNull(); j = (j + 1) & mask) {
        const std::size_t h = home(slots_[j].id);
        if (((j - h) & mask) < ((j - i) & mask))
            continue; // its home lies between the hole and it
        slots_[i] = std::move(slots_[j]);
        slots_[j].id = ManagedObjectID();
        i = j;
    }
    return removed;
}

void ObjectTable::clear() {
    // The slots go first, then the objects: an object's destructor sees a
    // consistent (empty) table.
    std::unique_ptr<Slot[]> slots = std::move(slots_);
    const std::size_t capacity = capacity_, size = size_;
    capacity_ = 0;
    size_ = 0;
    shift_ = 64;
    release(std::move(slots), capacity, size);
}

void ObjectTable::reserve(std::size_t count) {
    std::size_t capacity = capacity_ ? capacity_ : kMinCapacity;
    while (overFull(count, capacity))
        capacity *= 2;
    if (capacity > capacity_)
        grow(capacity);
}

void ObjectTable::shrinkToFit() {
    if (size_ == 0) {
        slots_.reset();
        capacity_ = 0;
        shift_ = 64;
        return;
    }
    const std::size_t capacity = roomFor(size_);
    if (capacity * 4 <= capacity_)
        grow(capacity);
}

bool ObjectTable::makeRoomForOne() {
    if (!overFull(size_ + 1, capacity_))
        return false;
    grow(capacity_ ? capacity_ * 2 : kMinCapacity);
    return true;
}

void ObjectTable::grow(std::size_t capacity) {
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const std::size_t oldCapacity = capacity_;
    slots_ = std::make_unique<Slot[]>(capacity);
    capacity_ = capacity;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    const std::size_t mask = capacity_ - 1;
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (old[k].id.isNull())
            continue;
        std::size_t i = home(old[k].id);
        while (!slots_[i].id.isNull())
            i = (i + 1) & mask;
        slots_[i] = std::move(old[k]);
    }
}

} // namespace data
