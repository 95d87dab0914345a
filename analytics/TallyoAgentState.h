#pragma once

#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/ScopedObservation.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace analytics {

// What the agent keeps for the process between its calls. The one instance
// is the agent's own (Tallyo.cpp); only the agent and its tests reach it.
struct TallyoAgentState {
    std::mutex startMutex;
    bool started = false;

    std::mutex mutex;
    std::string apiKey;
    std::optional<std::string> appVersion;
    std::optional<std::string> userID;
    std::optional<std::string> gender;
    std::optional<std::string> savedResponseURL;
    std::optional<fnd::Date> pauseDate;
    std::optional<dev::ScopedBackgroundTask> backgroundTask;
    std::vector<fnd::ScopedObservation> observers;
};

} // namespace analytics
