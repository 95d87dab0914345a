#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace analytics {

// One named event of a session's event log, optionally timed and with
// parameters, numbered in the order events are made.
class TallyoEvent {
public:
    static constexpr const char* kClassName = "TallyoEvent";

    // Started now, numbered with the next event number.
    explicit TallyoEvent(std::string name, bool timed = false, fnd::Dictionary parameters = {});

    const std::string& name() const { return name_; }
    fnd::Date started() const { return started_; }
    const std::optional<fnd::Date>& ended() const { return ended_; }
    void setEnded(std::optional<fnd::Date> ended) { ended_ = ended; }
    bool timed() const { return timed_; }
    // The end was set by the session's pause or end, not by the application.
    bool automaticallyEnded() const { return automaticallyEnded_; }
    void setAutomaticallyEnded(bool automatically) { automaticallyEnded_ = automatically; }
    const fnd::Dictionary& parameters() const { return parameters_; }
    void setParameters(fnd::Dictionary parameters) { parameters_ = std::move(parameters); }
    std::int64_t eventLogId() const { return eventLogId_; }

    // Timed and not yet ended.
    bool isUnterminated() const { return timed_ && !ended_; }
    // Milliseconds from the session's start to this event's start.
    std::int64_t startOffsetFromSessionStart(fnd::Date sessionStart) const;
    // Milliseconds from start to end of an ended timed event; 0 otherwise.
    std::int64_t duration() const;

    // The event record of the report, with times relative to the session's start.
    void appendData(fnd::Data& out, fnd::Date sessionStart) const;
    fnd::Data dataRelativeToSessionStart(fnd::Date sessionStart) const;

    // The keyed-archive object, and the event read back from one.
    fnd::ArchivedObjectPtr archived() const;
    static fnd::Result<TallyoEvent> fromArchive(const fnd::ArchivedObject& object);

private:
    TallyoEvent() = default;

    std::string name_;
    fnd::Date started_;
    std::optional<fnd::Date> ended_;
    bool timed_ = false;
    bool automaticallyEnded_ = false;
    fnd::Dictionary parameters_;
    std::int64_t eventLogId_ = 0;
};

} // namespace analytics
