#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace data {

class ManagedObject;

// The objects with one kind of pending change in a context (inserted,
// changed, or deleted): a plain array in which each object keeps its own
// place. Adding, removing and asking cost no allocation per object and no
// hashing, and clearing a set of a quarter million objects is one free.
// An object is in at most one set at a time (a deletion takes it out of
// the inserted or changed set first). Order: none in particular.
class ChangeSet {
public:
    std::size_t size() const { return objects_.size(); }
    bool empty() const { return objects_.empty(); }
    bool contains(const ManagedObject* o) const;
    // Adds `o` unless it is in the set already.
    void insert(ManagedObject* o);
    // Takes `o` out (the last object moves into its place).
    void erase(ManagedObject* o);
    void clear() { objects_ = {}; }

    auto begin() const { return objects_.begin(); }
    auto end() const { return objects_.end(); }

private:
    std::vector<ManagedObject*> objects_;
};

} // namespace data
