#include "platform/foundation/TimeZone.h"

#include "platform/foundation/Environment.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace fnd {

struct TimeZone::Impl {
    std::string name;
    std::unique_ptr<icu::TimeZone> zone;

    void offsets(Date date, int32_t& raw, int32_t& dst) const {
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(date.unixTime() * 1000.0, false, raw, dst, status);
        if (U_FAILURE(status))
            raw = dst = 0;
    }
};

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    if (name.empty())
        return std::nullopt;
    auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    // Unknown names come back as "Etc/Unknown" (an alias of GMT).
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->name = std::string(name);
    impl->zone = std::move(zone);
    return TimeZone(std::move(impl));
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = *named("UTC");
    return zone;
}

TimeZone TimeZone::current() {
    thread_local std::uint64_t generation = 0;
    thread_local std::optional<TimeZone> cached;
    std::uint64_t now = environmentGeneration();
    if (!cached || generation != now) {
        std::string name = currentTimeZoneName();
        if (!cached || cached->name() != name) {
            auto zone = named(name);
            cached = zone ? *zone : utc();
        }
        generation = now;
    }
    return *cached;
}

const std::string& TimeZone::name() const {
    return impl_->name;
}

int TimeZone::secondsFromGMT(Date date) const {
    int32_t raw = 0, dst = 0;
    impl_->offsets(date, raw, dst);
    return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    return daylightSavingTimeOffset(date) != 0;
}

int TimeZone::daylightSavingTimeOffset(Date date) const {
    int32_t raw = 0, dst = 0;
    impl_->offsets(date, raw, dst);
    return dst / 1000;
}

std::optional<Date> TimeZone::nextDaylightSavingTimeTransition(Date after) const {
    auto* basic = dynamic_cast<const icu::BasicTimeZone*>(impl_->zone.get());
    if (!basic)
        return std::nullopt;
    icu::TimeZoneTransition transition;
    if (!basic->getNextTransition(after.unixTime() * 1000.0, false, transition))
        return std::nullopt;
    return Date::fromUnixTime(transition.getTime() / 1000.0);
}

} // namespace fnd
