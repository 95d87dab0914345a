#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <string>
#include <vector>

namespace analytics {

// The analytics client. Events are recorded into the current session, kept
// in memory; every entry point is safe from any thread and never fails
// towards the caller.
class Tallyo {
public:
    // One recorded event.
    struct RecordedEvent {
        std::string name;
        fnd::Dictionary parameters;
        fnd::Date time; // the environment's "now" when it was logged
    };

    // The most events a session keeps; older ones give way to newer ones,
    // so a long-running process does not grow without bound.
    static constexpr std::size_t kMaxSessionEvents = 1000;

    // Records `name` with its parameters (string keys, plain values) in the
    // current session.
    static void logEvent(const std::string& name, const fnd::Dictionary& parameters);
    static void logEvent(const std::string& name) { logEvent(name, fnd::Dictionary()); }

    // The events of the current session, oldest first (a copy).
    static std::vector<RecordedEvent> sessionEvents();
    // Ends the current session and starts an empty one.
    static void startNewSession();
};

} // namespace analytics
