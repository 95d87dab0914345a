#include "platform/foundation/TimeZone.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A compiled zone file from a zone folder that anyone may name ($TZDIR):
// read, and the zone it gives asked for its offsets over the centuries.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto zone = fnd::TimeZone::fromZoneFileData(bytes, "Fuzz/Zone")) {
        for (double seconds = -5e9; seconds < 5e9; seconds += 7.7e7) {
            (void)zone->secondsFromGMT(fnd::Date(seconds));
            (void)zone->nextDaylightSavingTimeTransition(fnd::Date(seconds));
        }
    }
    return 0;
}
