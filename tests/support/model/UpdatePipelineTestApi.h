#pragma once

#include "model/UpdatePipeline.h"

#include <functional>

namespace morvaines {

// What tests do with the update pipeline that the application never does:
// hold the start's update busy. (Test support: the program never links it.)
class UpdatePipelineTestApi {
public:
    UpdatePipelineTestApi() = delete;

    // From now on the start's inline update, the first time it looks
    // whether it must stop, waits there until it must (looking every 5 ms),
    // `seconds` at most; `held` runs once it waits, on the main thread.
    static void holdStartupUpdateUntilStopped(std::function<void()> held = {}, double seconds = 60);
    // The start's update runs straight through again.
    static void letStartupUpdateGo();
    // The start's inline update on the main context, stopped where
    // `stopRequested` first says so: whether it ran whole.
    static bool updateOnMainContext(ZoveVize& book, const std::function<bool()>& stopRequested);
};

} // namespace morvaines
