#pragma once

#include "platform/foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// A geopolitical time zone by its IANA name ("Europe/Prague"). A small value:
// copies share one immutable zone object, so copying is cheap and a zone may
// be read from any thread.
class TimeZone {
public:
    // The zone of that name, or nothing when the name is unknown. Besides IANA
    // names, "UTC", "GMT" and custom offsets such as "GMT+01:00" are accepted.
    static std::optional<TimeZone> named(std::string_view name);
    // The environment's current zone (fnd::currentTimeZoneName()); UTC when
    // the environment names a zone that does not exist. Cached per thread
    // until the environment changes.
    static TimeZone current();
    static TimeZone utc();

    // The name the zone was made with.
    const std::string& name() const;
    // Offset from UTC at `date`, daylight saving included, in seconds.
    int secondsFromGMT(Date date) const;
    bool isDaylightSavingTime(Date date) const;
    // The daylight-saving part of the offset at `date`, in seconds (0 or usually 3600).
    int daylightSavingTimeOffset(Date date) const;
    // The first instant after `date` at which the offset changes, if any.
    std::optional<Date> nextDaylightSavingTimeTransition(Date after) const;

    bool operator==(const TimeZone& other) const { return name() == other.name(); }

private:
    struct Impl;
    explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

} // namespace fnd
