#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <cstddef>

namespace fnd {

// What tests read of a notification centre: whether observers went away.
// (Test support: the program never links it.)
class NotificationCenterTestApi {
public:
    NotificationCenterTestApi() = delete;

    // Observers registered now.
    static std::size_t observerCount(const NotificationCenter& center);
};

} // namespace fnd
