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
    // The zone of that name, or nothing when the name is unknown. A name the
    // system's zone folder (fnd::systemZoneFolder()) has a zone file of is
    // the zone that file gives, read by fromZoneFile() as the C library
    // reads it, whether ICU knows the name or not; a file is read once a
    // process as long as it stays the same (read again once changed on
    // disk: another file at the path, another size or time). What the
    // folder has of the name that is no zone file (a folder, a pipe, a file
    // cut short) is no zone. Where the folder has nothing of the name,
    // ICU's own zones stand in (IANA names, "UTC", "GMT", custom offsets
    // such as "GMT+01:00"), and the rules fromPosixRule() follows are
    // accepted. An absolute path is the zone of the zone file there, named
    // by the path.
    static std::optional<TimeZone> named(std::string_view name);
    // The zone of a POSIX TZ rule, as the C library reads one from TZ:
    // "UTC0", "<+0330>-3:30", "CET-1CEST,M3.5.0,M10.5.0/3" (a daylight-saving
    // name without a rule takes the C library's default rule, M3.2.0,M11.1.0).
    // A rule without daylight saving is named by its offset ("UTC",
    // "GMT+03:30"), one with it by the rule's text. A change of time may be
    // given from -167 to 167 hours of its day (Nuuk's "M3.5.0/-1",
    // Jerusalem's "M3.4.4/26"), and the summer time may be behind the
    // standard time (Dublin's "IST-1GMT0,M10.5.0,M3.5.0/1"), as POSIX and
    // the C library read them. Nothing when `rule` is no such rule, or one
    // this zone can't follow: a day counted with 29 February ("n" rather
    // than "Jn").
    static std::optional<TimeZone> fromPosixRule(std::string_view rule);
    // Whether `text` has the form of a POSIX TZ rule (whether fromPosixRule()
    // can follow it or not).
    static bool isPosixRule(std::string_view text);
    // The zone a compiled zone file (TZif, as the zone folder holds them)
    // gives, named `name`, read as the C library reads it: the offsets its
    // changes of time list, the first standard time before the first of
    // them, and after the last the POSIX rule at its end (also one whose
    // change is outside the day, or whose summer time is behind standard
    // time); a file that lists no change keeps its first standard time
    // whatever the rule. Leap seconds are not counted. Nothing when the
    // file can't be read or is no zone file (one that lists a change after
    // 2500 among them), or its rule counts days with 29 February.
    static std::optional<TimeZone> fromZoneFile(const std::string& path, std::string_view name);
    // The same of a zone file's bytes.
    static std::optional<TimeZone> fromZoneFileData(std::string_view bytes, std::string_view name);
    // The environment's current zone (fnd::currentTimeZoneName()); UTC when
    // the environment names a zone that does not exist. Cached per thread
    // until the environment changes, then looked up again: the same zone is
    // kept unless its name, the zone folder or the zone's file changed.
    static TimeZone current();
    static TimeZone utc();

    // The name the zone was made with.
    const std::string& name() const;
    // Where the zone's rules come from, to tell zones of one name apart: the
    // path of the zone file it was read from (as named() found it in a zone
    // folder, or as fromZoneFile() was given it) with the file's identity
    // and time at the reading (a file changed on disk and read again is
    // another origin), empty for ICU's own zones and POSIX rules; a zone
    // made of a file's bytes has one of its own.
    const std::string& origin() const;
    // Offset from UTC at `date`, daylight saving included, in seconds.
    int secondsFromGMT(Date date) const;
    bool isDaylightSavingTime(Date date) const;
    // The daylight-saving part of the offset at `date`, in seconds (0 or usually 3600).
    int daylightSavingTimeOffset(Date date) const;
    // The first instant after `date` at which the offset changes, if any.
    std::optional<Date> nextDaylightSavingTimeTransition(Date after) const;

    // The same name and origin.
    bool operator==(const TimeZone& other) const;

private:
    friend struct IcuTimeZone; // the ICU zone, for the sources that call ICU
    struct Impl;
    explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    static std::optional<TimeZone> ofZoneFileBytes(std::string_view bytes, std::string_view name,
                                                   std::string origin);
    std::shared_ptr<const Impl> impl_;
};

} // namespace fnd
