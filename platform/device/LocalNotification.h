#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <string>

namespace dev {

// A notification the system shows at a date. Compared by value.
struct LocalNotification {
    fnd::Date fireDate;
    std::string timeZone; // empty: the date is absolute
    std::string alertBody;
    std::string alertAction;
    bool hasAction = true;
    std::string soundName; // empty: silent
    long applicationIconBadgeNumber = 0;
    fnd::Dictionary userInfo;
    // The calendar unit it repeats by (0: never), kept as the app sets it.
    long repeatInterval = 0;

    bool operator==(const LocalNotification&) const = default;
};

// The sound name that asks for the system's own alert sound.
inline constexpr const char* kLocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

} // namespace dev
