#pragma once

#include "platform/data/ManagedObject.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Typed attribute access shared by the entity classes (internal).
namespace morvaines::detail {

inline std::optional<int> intValue(data::ManagedObject& object, std::string_view key) {
    std::optional<std::int64_t> v = object.integerValue(key);
    if (!v)
        return std::nullopt;
    return static_cast<int>(*v);
}

inline void setIntValue(data::ManagedObject& object, std::string_view key, std::optional<int> v) {
    object.setInteger(key, v ? std::optional<std::int64_t>(*v) : std::nullopt);
}

} // namespace morvaines::detail
