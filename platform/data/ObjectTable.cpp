#include "platform/data/ObjectTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace data {

namespace {

constexpr std::size_t kMinCapacity = 16;
// Fewer objects than this are destroyed at once: a thread costs more.
constexpr std::size_t kDestroyAsideFrom = 4096;
// A run's first slots, and the keys it may cover beyond twice its objects:
// a run stays at least about half full (16 bytes a slot, the hash's 20
// bytes a slot at most three quarters full come to about as much), with
// room for an entity's first keys however few its objects.
constexpr std::size_t kMinRun = 64;
constexpr std::size_t kRunSlack = 256;

} // namespace

struct ObjectTable::Releaser {
    std::thread thread;
    ~Releaser() { wait(); }
    void wait() {
        if (thread.joinable())
            thread.join();
    }
};

ObjectTable::ObjectTable() = default;

ObjectTable::~ObjectTable() {
    waitForDestruction();
    clear(Destroy::Here);
}

void ObjectTable::waitForDestruction() {
    if (releaser_)
        releaser_->wait();
}

void ObjectTable::release(std::vector<ObjectPtr> objects, Destroy where) {
    if (where == Destroy::Here || objects.size() < kDestroyAsideFrom) {
        release(std::move(objects));
        return;
    }
    if (!releaser_)
        releaser_ = std::make_unique<Releaser>();
    releaser_->wait();
    try {
        releaser_->thread = std::thread([objects = std::move(objects)]() mutable { release(std::move(objects)); });
    } catch (const std::system_error&) {
        // No thread to be had: the objects went with the task, here.
    }
}

namespace {

// Sorts objects by address: a radix sort over the address bits that differ
// (a few passes of 11 bits), several times cheaper than comparing for the
// tens of thousands of objects a context lets go of at once.
void sortByAddress(std::vector<std::shared_ptr<ManagedObject>>& objects) {
    const auto address = [](const std::shared_ptr<ManagedObject>& o) {
        return reinterpret_cast<std::uintptr_t>(o.get());
    };
    if (objects.size() < 256) {
        std::sort(objects.begin(), objects.end(),
                  [&](const auto& a, const auto& b) { return address(a) < address(b); });
        return;
    }
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (const auto& o : objects) {
        low = std::min(low, address(o));
        high = std::max(high, address(o));
    }
    // Objects are far larger than the heap's 16-byte alignment: the low four
    // bits never tell two apart.
    constexpr unsigned kAlignmentBits = 4, kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    const std::uintptr_t range = (high - low) >> kAlignmentBits;
    std::vector<std::shared_ptr<ManagedObject>> sorted(objects.size());
    std::vector<std::size_t> start(kDigits);
    for (unsigned shift = 0; shift < 64 && (range >> shift) != 0; shift += kDigitBits) {
        const auto digit = [&](const std::shared_ptr<ManagedObject>& o) {
            return (((address(o) - low) >> kAlignmentBits) >> shift) & (kDigits - 1);
        };
        std::fill(start.begin(), start.end(), 0);
        for (const auto& o : objects)
            ++start[digit(o)];
        if (start[digit(objects.front())] == objects.size())
            continue; // one digit for all: already in order by it
        std::size_t at = 0;
        for (std::size_t& s : start)
            at += std::exchange(s, at);
        for (auto& o : objects) {
            const std::size_t d = digit(o);
            sorted[start[d]++] = std::move(o);
        }
        objects.swap(sorted);
    }
}

void destroyInAddressOrder(std::vector<std::shared_ptr<ManagedObject>>& objects) {
    sortByAddress(objects);
    for (auto& o : objects)
        o.reset();
}

// Set once the shared thread below is gone (the process is ending): a
// table that goes after it destroys its objects itself. Constant-initialised,
// so it may be read at any time.
std::atomic<bool> sharedReleaserGone{false};

// The thread that destroys the objects of tables that went or were
// cleared (see ObjectTable::clear), one batch after another as they came.
// Made on first use; the process waits for it as it ends.
class SharedReleaser {
public:
    static SharedReleaser& instance() {
        static SharedReleaser releaser;
        return releaser;
    }
    ~SharedReleaser() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        sharedReleaserGone.store(true);
    }
    // Takes `objects` over; false (they stay with the caller) when there is
    // no thread to be had.
    bool take(std::vector<std::shared_ptr<ManagedObject>>& objects) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        queue_.push_back(std::move(objects));
        changed_.notify_all();
        return true;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }

private:
    SharedReleaser() = default;
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return; // ending, and nothing left
            std::vector<std::shared_ptr<ManagedObject>> batch = std::move(queue_.front());
            queue_.erase(queue_.begin());
            busy_ = true;
            lock.unlock();
            destroyInAddressOrder(batch);
            batch = {};
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::shared_ptr<ManagedObject>>> queue_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace

void ObjectTable::release(std::vector<ObjectPtr> objects) {
    destroyInAddressOrder(objects);
}

std::vector<ObjectTable::ObjectPtr> ObjectTable::takeAll() {
    std::vector<ObjectPtr> objects;
    objects.reserve(size_);
    // The runs' objects in key order: the order a fetch made them in.
    for (Run& run : runs_)
        for (std::size_t k = 0; k < run.capacity; ++k)
            if (run.slots[k])
                objects.push_back(std::move(run.slots[k]));
    for (std::size_t i = 0; i < capacity_; ++i)
        if (tags_[i])
            objects.push_back(std::move(objects_[i]));
    runs_.clear();
    tags_.reset();
    objects_.reset();
    capacity_ = 0;
    hashed_ = 0;
    size_ = 0;
    shift_ = 32;
    return objects;
}

void ObjectTable::releaseTaken(std::vector<ObjectPtr> objects, std::size_t alone, Destroy where) {
    if (where == Destroy::Aside && alone >= kDestroyAsideFrom && !sharedReleaserGone.load()) {
        // Those held elsewhere stay here: their last holder may be on this thread.
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(alone), objects.end());
        if (SharedReleaser::instance().take(objects))
            return;
    }
    release(std::move(objects));
}

void ObjectTable::waitForObjectsDestroyedAside() {
    if (!sharedReleaserGone.load())
        SharedReleaser::instance().wait();
}

std::size_t ObjectTable::roomFor(std::size_t count) {
    std::size_t capacity = kMinCapacity;
    while (overFull(count * 2, capacity)) // half of the usual fill: room to grow again
        capacity *= 2;
    return capacity;
}

void ObjectTable::removeFlagged(const std::vector<bool>& gone, std::size_t count,
                                std::vector<ObjectPtr>& removed) {
    removed.reserve(removed.size() + count);
    if (count * 4 < hashed_) {
        // A few: each hole closes on its own.
        std::vector<ManagedObjectID> ids;
        ids.reserve(count);
        for (std::size_t i = 0; i < capacity_; ++i)
            if (gone[i])
                ids.push_back(objects_[i]->objectID());
        for (const ManagedObjectID& id : ids)
            removed.push_back(eraseHashed(id));
        return;
    }
    // Many: the others move into a table of the size they need.
    std::unique_ptr<Tag[]> oldTags = std::move(tags_);
    std::unique_ptr<ObjectPtr[]> oldObjects = std::move(objects_);
    const std::size_t oldCapacity = capacity_;
    const std::size_t kept = hashed_ - count;
    capacity_ = 0;
    shift_ = 32;
    if (kept)
        grow(roomFor(kept));
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (!oldTags[k])
            continue;
        if (gone[k])
            removed.push_back(std::move(oldObjects[k]));
        else
            place(oldTags[k], std::move(oldObjects[k]));
    }
    hashed_ = kept;
    size_ -= count;
}

std::pair<ObjectTable::Run*, ObjectTable::ObjectPtr*> ObjectTable::growRunFor(Run* run,
                                                                              const ManagedObjectID& id) {
    const auto key = static_cast<std::uint64_t>(id.primaryKey()); // > 0
    if (!run) {
        // The hash may hold objects of this entity and store already (a
        // key too large for a run then, or a run let go since): the run
        // looks for them whenever it grows.
        runs_.push_back(Run{id.entity(), id.persistentStore(), key, nullptr, 0, 0, hashed_ > 0});
        run = &runs_.back();
    }
    // The keys the run must cover: its own and the new one.
    const std::uint64_t low = run->capacity ? std::min(run->base, key) : key;
    const std::uint64_t high = run->capacity ? std::max(run->base + run->capacity, key + 1) : key + 1;
    // Covering them must leave the run about half full at least.
    if (high - low >= 2 * std::uint64_t{run->count} + kRunSlack)
        return {run, nullptr};
    std::size_t capacity = std::max(run->capacity * 2, kMinRun);
    while (capacity < high - low)
        capacity *= 2;
    // Growing downwards (keys coming in descending order) leaves the new
    // room below, so that the next keys fit without moving the run again.
    const std::uint64_t base = key < run->base && run->capacity
                                   ? (high > capacity ? std::max<std::uint64_t>(1, high - capacity) : 1)
                                   : low;
    resizeRun(*run, base, capacity);
    return {run, &run->slots[static_cast<std::size_t>(key - run->base)]};
}

void ObjectTable::resizeRun(Run& run, std::uint64_t base, std::size_t capacity) {
    auto slots = std::make_unique<ObjectPtr[]>(capacity);
    for (std::size_t k = 0; k < run.capacity; ++k)
        if (run.slots[k])
            slots[static_cast<std::size_t>(run.base + k - base)] = std::move(run.slots[k]);
    run.slots = std::move(slots);
    run.base = base;
    run.capacity = capacity;
    if (!run.inHash)
        return;
    // Keys the run covers now may be in the hash: they move over, so that
    // a key is in one place only. Rare: the run doubles each time.
    std::vector<ManagedObjectID> covered;
    bool stillHashed = false;
    for (std::size_t i = 0; i < capacity_; ++i) {
        if (!tags_[i])
            continue;
        const ManagedObjectID& id = objects_[i]->objectID();
        if (id.entity() != run.entity || id.persistentStore() != run.store)
            continue;
        if (id.primaryKey() > 0 && static_cast<std::uint64_t>(id.primaryKey()) - base < capacity)
            covered.push_back(id);
        else
            stillHashed = true;
    }
    for (const ManagedObjectID& id : covered) {
        run.slots[static_cast<std::size_t>(static_cast<std::uint64_t>(id.primaryKey()) - base)] =
            eraseHashed(id);
        ++run.count;
        ++size_; // eraseHashed counted it out
    }
    run.inHash = stillHashed;
}

ObjectTable::Tag ObjectTable::tagOf(const ManagedObjectID& id) {
    // Keys count up from 1 in every entity: the entity and store spread them apart.
    std::uint64_t x = static_cast<std::uint64_t>(id.primaryKey());
    x ^= reinterpret_cast<std::uintptr_t>(id.entity()) * 0x9e3779b97f4a7c15ull;
    x ^= reinterpret_cast<std::uintptr_t>(id.persistentStore()) * 0xc2b2ae3d27d4eb4full;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    const Tag tag = static_cast<Tag>(x >> 32);
    return tag ? tag : 1;
}

std::size_t ObjectTable::probe(const ManagedObjectID& id, Tag tag) const {
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = home(tag);; i = (i + 1) & mask) {
        const Tag t = tags_[i];
        if (!t || (t == tag && objects_[i]->objectID() == id))
            return i;
    }
}

const std::shared_ptr<ManagedObject>* ObjectTable::find(const ManagedObjectID& id) const {
    if (!size_ || id.isNull())
        return nullptr;
    if (const ObjectPtr* slot = runAndSlot(id).second)
        return *slot ? slot : nullptr;
    if (!hashed_)
        return nullptr;
    const std::size_t i = probe(id, tagOf(id));
    return tags_[i] ? &objects_[i] : nullptr;
}

std::size_t ObjectTable::hashSlotForInsert(Run* run, const ManagedObjectID& id, Tag tag) {
    makeRoomForOne();
    if (run)
        run->inHash = true;
    return probe(id, tag);
}

bool ObjectTable::insert(std::shared_ptr<ManagedObject> object) {
    const ManagedObjectID& id = object->objectID();
    const auto [run, slot] = runSlotForInsert(id);
    if (slot) {
        if (*slot)
            return false;
        *slot = std::move(object);
        ++run->count;
        ++size_;
        return true;
    }
    const Tag tag = tagOf(id);
    const std::size_t i = hashSlotForInsert(run, id, tag);
    if (tags_[i])
        return false;
    tags_[i] = tag;
    objects_[i] = std::move(object);
    ++hashed_;
    ++size_;
    return true;
}

void ObjectTable::assign(std::shared_ptr<ManagedObject> object) {
    const ManagedObjectID& id = object->objectID();
    const auto [run, slot] = runSlotForInsert(id);
    if (slot) {
        if (!*slot) {
            ++run->count;
            ++size_;
        }
        std::swap(*slot, object); // the replaced one goes when this returns
        return;
    }
    const Tag tag = tagOf(id);
    const std::size_t i = hashSlotForInsert(run, id, tag);
    if (!tags_[i]) {
        ++hashed_;
        ++size_;
    }
    tags_[i] = tag;
    std::swap(objects_[i], object); // the replaced one goes when this returns
}

std::shared_ptr<ManagedObject> ObjectTable::erase(const ManagedObjectID& id) {
    if (!size_ || id.isNull())
        return nullptr;
    if (const auto [run, slot] = runAndSlot(id); slot) {
        if (!*slot)
            return nullptr;
        --run->count;
        --size_;
        return std::move(*slot);
    }
    return eraseHashed(id);
}

std::shared_ptr<ManagedObject> ObjectTable::eraseHashed(const ManagedObjectID& id) {
    if (!hashed_)
        return nullptr;
    std::size_t i = probe(id, tagOf(id));
    if (!tags_[i])
        return nullptr;
    ObjectPtr removed = std::move(objects_[i]);
    tags_[i] = 0;
    --hashed_;
    --size_;
    // Later slots of the run move back into the hole unless that would put
    // them before their home slot.
    const std::size_t mask = capacity_ - 1;
    for (std::size_t j = (i + 1) & mask; tags_[j]; j = (j + 1) & mask) {
        const std::size_t h = home(tags_[j]);
        if (((j - h) & mask) < ((j - i) & mask))
            continue; // its home lies between the hole and it
        tags_[i] = tags_[j];
        objects_[i] = std::move(objects_[j]);
        tags_[j] = 0;
        i = j;
    }
    return removed;
}

void ObjectTable::clear(Destroy where) {
    // The slots go first, then the objects: an object's destructor sees a
    // consistent (empty) table.
    std::vector<ObjectPtr> objects = takeAll();
    std::size_t alone = objects.size();
    if (where == Destroy::Aside && alone >= kDestroyAsideFrom)
        // Those held elsewhere stay here: their last holder may be on this thread.
        alone =
            static_cast<std::size_t>(std::partition(objects.begin(), objects.end(),
                                                    [](const ObjectPtr& o) { return o.use_count() == 1; }) -
                                     objects.begin());
    releaseTaken(std::move(objects), alone, where);
}

void ObjectTable::reserve(std::size_t count) {
    // Room in the hash: objects whose keys no run covers.
    std::size_t capacity = capacity_ ? capacity_ : kMinCapacity;
    while (overFull(count, capacity))
        capacity *= 2;
    if (capacity > capacity_)
        grow(capacity);
}

void ObjectTable::shrinkToFit() {
    for (std::size_t r = 0; r < runs_.size();) {
        Run& run = runs_[r];
        std::size_t low = 0, high = run.capacity; // the slots in use: [low, high)
        while (high > 0 && !run.slots[high - 1])
            --high;
        if (high == 0) {
            // A run made again later looks in the hash for its objects.
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
            continue;
        }
        while (!run.slots[low])
            ++low;
        std::size_t capacity = kMinRun;
        while (capacity < high - low)
            capacity *= 2;
        if (capacity * 4 <= run.capacity)
            resizeRun(run, run.base + low, capacity);
        ++r;
    }
    if (hashed_ == 0) {
        tags_.reset();
        objects_.reset();
        capacity_ = 0;
        shift_ = 32;
        return;
    }
    const std::size_t capacity = roomFor(hashed_);
    if (capacity * 4 <= capacity_)
        grow(capacity);
}

bool ObjectTable::growForOne() {
    grow(capacity_ ? capacity_ * 2 : kMinCapacity);
    return true;
}

void ObjectTable::place(Tag tag, ObjectPtr object) {
    const std::size_t mask = capacity_ - 1;
    std::size_t i = home(tag);
    while (tags_[i])
        i = (i + 1) & mask;
    tags_[i] = tag;
    objects_[i] = std::move(object);
}

void ObjectTable::grow(std::size_t capacity) {
    std::unique_ptr<Tag[]> oldTags = std::move(tags_);
    std::unique_ptr<ObjectPtr[]> oldObjects = std::move(objects_);
    const std::size_t oldCapacity = capacity_;
    tags_ = std::make_unique<Tag[]>(capacity);
    objects_ = std::make_unique<ObjectPtr[]>(capacity);
    capacity_ = capacity;
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
    for (std::size_t k = 0; k < oldCapacity; ++k)
        if (oldTags[k])
            place(oldTags[k], std::move(oldObjects[k]));
}

} // namespace data
