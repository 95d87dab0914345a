#pragma once

#include "model/Backups.h"

#include <atomic>
#include <memory>

namespace morvaines {

// What tests do with the backups that the application never does: hold a
// backup's copy while it runs. (Test support: the program never links it.)
class BackupsTestApi {
public:
    BackupsTestApi() = delete;

    // From now on the copy of every backup waits before each object it
    // copies until that backup is abandoned, `seconds` at most each time;
    // `held`, when given, is set once a copy waits (and the main run loop
    // woken).
    static void holdCopiesUntilAbandoned(std::shared_ptr<std::atomic<bool>> held = {}, double seconds = 60);
    // Backups copy straight through again.
    static void letCopiesGo();
};

} // namespace morvaines
