#pragma once

#include <array>
#include <cstdint>

namespace analytics {

// The agent's eleven process-wide option slots: signed 32-bit numbers, the
// first three read as switches (their low byte). Safe from any thread.
class TallyoOptions {
public:
    enum Slot : int {
        SessionReportsOnClose = 0,  // upload when a session ends (1)
        SessionReportsOnPause = 1,  // upload when a session pauses (1)
        EventLogging = 2,           // keep the event log (1)
        SessionContinueSeconds = 3, // a return within this many seconds continues the session (10)
        Age = 4,                    // the user's age in years (-1: none)
        ImageCacheCapacity = 5,     // images the image cache keeps (400)
        MaxEventNames = 6,          // distinct event names counted per session (100)
        MaxLoggedEvents = 7,        // event log entries per session (1000)
        MaxEventParameters = 8,     // parameters per event (10)
        MaxErrors = 9,              // error records kept per session (10)
        MaxSavedSessions = 10,      // saved sessions kept for upload (50)
    };
    static constexpr int kSlotCount = 11;
    // The value each slot holds until it is set (in slot order).
    static constexpr std::array<std::int32_t, kSlotCount> kInitialValues = {1,   1,    1,  10, -1, 400,
                                                                            100, 1000, 10, 10, 50};

    static std::int32_t value(Slot slot);
    static void setValue(Slot slot, std::int32_t value);
    // The low byte of the slot, as the switch slots are read.
    static bool isOn(Slot slot) { return (value(slot) & 0xFF) != 0; }
};

} // namespace analytics
