#include "platform/calendarstore/ICalendar.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Calendar files written by other programs: parsing never crashes, and what
// parses serialises and parses again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto component = calstore::ics::parse(text)) {
        std::string written = calstore::ics::serialize(*component);
        if (!calstore::ics::parse(written))
            __builtin_trap();
        for (const auto& child : component->components)
            for (const auto& property : child.properties)
                calstore::ics::parseDateTime(property);
    }
    return 0;
}
