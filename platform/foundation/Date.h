#pragma once

#include <compare>
#include <cstdint>

namespace fnd {

// An absolute point in time: seconds since 2001-01-01 00:00:00 UTC.
class Date {
public:
    // Seconds between the Unix epoch and the reference date.
    static constexpr double kUnixEpochOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

    static constexpr Date fromUnixTime(double unixSeconds) { return Date(unixSeconds - kUnixEpochOffset); }
    static Date systemNow();

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr double unixTime() const { return seconds_ + kUnixEpochOffset; }
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    constexpr auto operator<=>(const Date&) const = default;

private:
    double seconds_ = 0;
};

} // namespace fnd
