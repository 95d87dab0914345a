#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <string>
#include <vector>

namespace analytics {

// What tests and benchmarks do with the analytics agent that the application
// never does: read the current session's log, start a session on demand and
// bring the agent, or one of its pieces, back to a new process's state.
// (Test support: the program never links it.)
class TallyoTestApi {
public:
    TallyoTestApi() = delete;

    // One event of the current session's log.
    struct RecordedEvent {
        std::string name;
        fnd::Dictionary parameters;
        fnd::Date time; // when it was logged
    };
    // The current session's event log, oldest first (empty without a session).
    static std::vector<RecordedEvent> sessionEvents();
    // Keeps the current session as a saved one and starts an empty one (also
    // when the agent was never started).
    static void startNewSession();

    // The agent back to the state of a new process: no session, options,
    // switches, URL, watches, caches and counters reset (the files stay).
    static void reset();
    // The log switches off and the system version asked afresh.
    static void resetUtil();
    // The network watch stopped, the status and the service URLs forgotten.
    static void resetNetwork();
    // Drops the heart beater, which stops its timer.
    static void dropHeartBeater();
};

} // namespace analytics
