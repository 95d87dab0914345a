#pragma once

#include "platform/foundation/ContentLines.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The iCalendar text format (RFC 5545) as far as the calendar store needs it:
// a tolerant reader that keeps every component and property it does not know,
// and a writer that folds lines at 75 octets without splitting a UTF-8
// character and ends lines with CRLF.
namespace calstore::ics {

// The domain of the errors parse() fails with; the description says where
// ("line 3: ...").
inline constexpr const char* kParseErrorDomain = "ICalendarParseError";

// A parameter: its upper-case name and its values without their quotes.
using Parameter = fnd::ContentParameter;

// A content line. The value is kept as written (still escaped), so a property
// that is read and written again comes out with the same meaning.
struct Property {
    std::string name; // upper case
    std::vector<Parameter> parameters;
    std::string value;

    // The first value of a parameter ("" when absent).
    std::string parameter(std::string_view name) const;
    bool hasParameter(std::string_view name) const;
};

struct Component {
    std::string name; // upper case: VCALENDAR, VEVENT, VTODO, ...
    std::vector<Property> properties;
    std::vector<Component> components;

    const Property* property(std::string_view name) const;
    Property* property(std::string_view name);
    // Replaces the first property of that name (keeping its place) and drops
    // the others of that name; appends when there was none.
    void setProperty(Property property);
    void removeProperties(std::string_view name);
};

// Parses a file holding exactly one VCALENDAR. Line ends may be CRLF or LF;
// folded lines are joined; a UTF-8 byte order mark and blank lines are
// ignored. Anything else that breaks the structure (a line without a colon,
// an unbalanced BEGIN/END, content outside the calendar, a second calendar)
// makes the whole file unreadable: the error says why.
fnd::Result<Component> parse(std::string_view text);

// The component as iCalendar text: CRLF line ends, lines folded at 75 octets.
std::string serialize(const Component& component);

// One content line (without its line end) folded into 75-octet pieces, each
// ended by CRLF; a continuation starts with a space. Never splits a UTF-8
// sequence.
inline std::string foldLine(std::string_view line) {
    return fnd::foldContentLine(line);
}

// TEXT values: backslash, semicolon, comma and line breaks escaped, and back.
inline std::string escapeText(std::string_view text) {
    return fnd::escapeContentText(text);
}
inline std::string unescapeText(std::string_view text) {
    return fnd::unescapeContentText(text);
}

// A DATE or DATE-TIME value: VALUE=DATE or an 8-digit value is a date; a
// trailing Z means UTC; otherwise TZID names the zone, and without TZID the
// time is floating (the reader's zone).
struct DateTime {
    bool isDate = false;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool utc = false;
    std::string tzid;
};
std::optional<DateTime> parseDateTime(const Property& property);

// A DURATION value ("P1D", "-PT15M", "P2W", "P1DT2H") in seconds; days
// count as 86400 seconds.
std::optional<long long> parseDuration(std::string_view value);

// "20260315" / "20260315T120000Z" as written for a date and a UTC time.
std::string formatDate(int year, int month, int day);
std::string formatUtc(fnd::Date date);

} // namespace calstore::ics
