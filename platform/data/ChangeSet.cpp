/*
 * Each object stores its own slot in the array, so membership checks and removals cost constant
 * time, and removal moves the last object into the freed slot.
 */
#include "platform/data/ChangeSet.h"

#include "platform/data/ManagedObject.h"

namespace data {

bool ChangeSet::contains(const ManagedObject* o) const {
    const std::uint32_t at = o->changeIndex_;
    // An object's index may point into another set, so the slot must also hold this very object.
    return at < objects_.size() && objects_[at] == o;
}

void ChangeSet::insert(ManagedObject* o) {
    if (contains(o))
        return;
    o->changeIndex_ = static_cast<std::uint32_t>(objects_.size());
    objects_.push_back(o);
}

void ChangeSet::erase(ManagedObject* o) {
    if (!contains(o))
        return;
    ManagedObject* last = objects_.back();
    objects_[o->changeIndex_] = last;
    last->changeIndex_ = o->changeIndex_;
    objects_.pop_back();
    o->changeIndex_ = ManagedObject::kNoChangeIndex;
}

} // namespace data
