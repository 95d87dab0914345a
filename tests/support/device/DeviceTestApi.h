#pragma once

#include "platform/device/BackgroundTasks.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"

namespace dev {

// What tests do with the process-wide device objects that the program never
// does. (Test support: the program never links it.)
class DeviceTestApi {
public:
    DeviceTestApi() = delete;

    // The screen (320x480 at scale 1) and the device (a phone of system 6.1)
    // as at start, and no background task open (none of their expiration
    // handlers is called).
    static void reset();
};

} // namespace dev
