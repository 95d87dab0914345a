#pragma once

#include <cstdint>
#include <string>

namespace morvaines {

// A date found on a Contacts person, as the Contacts sync collects it before
// comparing with the stored events.
struct ZoveVizeTransientEvent {
    // A day in the integer form YYYYMMDD.
    std::int32_t date = 0;
    // EventType (0 birthday, 1 anniversary, 2 other contact date).
    int eventType = 0;
    // The row label ("_$!<Birthday>!", a Contacts or custom label).
    std::string name;

    bool operator==(const ZoveVizeTransientEvent&) const = default;
};

} // namespace morvaines
