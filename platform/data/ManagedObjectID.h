#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace data {

class EntityDescription;
class SqliteStore;

// The stable identity of one object: its entity, the store that holds it and
// its primary key there. Objects get their key when they are inserted, so an
// ID never changes. A default-constructed ID is null.
class ManagedObjectID {
public:
    ManagedObjectID() = default;
    ManagedObjectID(const EntityDescription* entity, const SqliteStore* store, std::int64_t primaryKey)
        : entity_(entity), store_(store), pk_(primaryKey) {}

    bool isNull() const { return pk_ == 0; }
    explicit operator bool() const { return pk_ != 0; }
    const EntityDescription* entity() const { return entity_; }
    const SqliteStore* persistentStore() const { return store_; }
    std::int64_t primaryKey() const { return pk_; }

    // "x-morvaines://<store identifier>/<Entity>/p<key>"; the coordinator
    // turns it back into an ID.
    std::string uriRepresentation() const;

    bool operator==(const ManagedObjectID& o) const { return pk_ == o.pk_ && entity_ == o.entity_ && store_ == o.store_; }
    bool operator!=(const ManagedObjectID& o) const { return !(*this == o); }
    // Orders by store, entity, then key (the store's row order).
    bool operator<(const ManagedObjectID& o) const {
        if (store_ != o.store_)
            return std::less<const SqliteStore*>{}(store_, o.store_);
        if (entity_ != o.entity_)
            return std::less<const EntityDescription*>{}(entity_, o.entity_);
        return pk_ < o.pk_;
    }

private:
    const EntityDescription* entity_ = nullptr;
    const SqliteStore* store_ = nullptr;
    std::int64_t pk_ = 0;
};

} // namespace data

template <>
struct std::hash<data::ManagedObjectID> {
    std::size_t operator()(const data::ManagedObjectID& id) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(id.primaryKey());
        h ^= std::hash<const void*>{}(id.entity()) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= std::hash<const void*>{}(id.persistentStore()) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};
