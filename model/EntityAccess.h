#pragma once

#include "platform/data/ManagedObject.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Typed attribute access shared by the entity classes (internal).
namespace morvaines::detail {

// The properties the update reads and writes for every object, each
// resolved once per entity instead of looked up by name on every call.
namespace keys {
inline const data::PropertyKey date("date");
inline const data::PropertyKey alert1Setting("alert1Setting");
inline const data::PropertyKey alert2Setting("alert2Setting");
inline const data::PropertyKey alert3Setting("alert3Setting");
inline const data::PropertyKey view("view");
inline const data::PropertyKey contact("contact");
inline const data::PropertyKey sortDate("sortDate");
inline const data::PropertyKey section("section");
inline const data::PropertyKey alertState("alertState");
inline const data::PropertyKey eventType("eventType");
inline const data::PropertyKey hidden("hidden");
inline const data::PropertyKey transitioning("transitioning");
inline const data::PropertyKey event("event");
inline const data::PropertyKey source("source");
} // namespace keys

// `key`: the attribute's name, or a data::PropertyKey resolved once.
template <class Key> std::optional<int> intValue(data::ManagedObject& object, const Key& key) {
    std::optional<std::int64_t> v = object.integerValue(key);
    if (!v)
        return std::nullopt;
    return static_cast<int>(*v);
}

template <class Key> void setIntValue(data::ManagedObject& object, const Key& key, std::optional<int> v) {
    object.setInteger(key, v ? std::optional<std::int64_t>(*v) : std::nullopt);
}

} // namespace morvaines::detail
