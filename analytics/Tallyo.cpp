#include "analytics/Tallyo.h"

#include "platform/foundation/Environment.h"

#include <deque>
#include <mutex>

namespace analytics {

namespace {

struct Session {
    std::mutex mutex;
    std::deque<Tallyo::RecordedEvent> events;
};

Session& currentSession() {
    static Session session;
    return session;
}

} // namespace

void Tallyo::logEvent(const std::string& name, const fnd::Dictionary& parameters) {
    try {
        RecordedEvent event{name, parameters, fnd::now()};
        Session& session = currentSession();
        std::lock_guard lock(session.mutex);
        if (session.events.size() >= kMaxSessionEvents)
            session.events.pop_front();
        session.events.push_back(std::move(event));
    } catch (...) {
        // Analytics never disturbs the caller: an event that cannot be
        // recorded (out of memory) is dropped.
    }
}

std::vector<Tallyo::RecordedEvent> Tallyo::sessionEvents() {
    Session& session = currentSession();
    std::lock_guard lock(session.mutex);
    return {session.events.begin(), session.events.end()};
}

void Tallyo::startNewSession() {
    Session& session = currentSession();
    std::lock_guard lock(session.mutex);
    session.events.clear();
}

} // namespace analytics
