/*
 * Reads and writes iCalendar text. parse unfolds the physical lines and splits each one into a
 * property with the shared content-line parser. It then builds the component tree on a stack and
 * rejects anything outside a single VCALENDAR root; serialize walks that tree back into folded
 * lines. Property and component lookups match names ignoring ASCII case. The remaining functions
 * turn DATE, DATE-TIME and duration values into fields or seconds, and format dates back in
 * iCalendar's basic form.
 */
#include "platform/calendarstore/ICalendar.h"

#include "platform/foundation/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace calstore::ics {

namespace {

using fnd::equalsIgnoringAsciiCase;

// iCalendar's content lines: no groups, and parameters as the standard
// writes them.
constexpr fnd::ContentLineSyntax kSyntax{};

// Splits one unfolded content line into a property.
bool parseContentLine(std::string_view line, Property& out, std::string& error) {
    // The name is moved out even when parsing fails, so the error messages below can name the
    // property that broke.
    fnd::ContentLine parsed;
    fnd::ContentLineError result = fnd::parseContentLine(line, kSyntax, parsed);
    out.name = std::move(parsed.name);
    switch (result) {
    case fnd::ContentLineError::None:
        out.parameters = std::move(parsed.parameters);
        out.value = std::move(parsed.value);
        return true;
    // kSyntax allows no groups, so a group error and a missing name get the same message.
    case fnd::ContentLineError::NoName:
    case fnd::ContentLineError::BadGroup:
        error = "a line does not start with a property name";
        break;
    case fnd::ContentLineError::BadParameter:
        error = "a parameter of " + out.name + " has no name or no '='";
        break;
    case fnd::ContentLineError::UnclosedQuote:
        error = "a quoted parameter value of " + out.name + " is not closed";
        break;
    case fnd::ContentLineError::NoColon:
        error = out.name.empty() ? "a line without ':'"
                                 : "the line of " + out.name + " has no ':' before its value";
        break;
    }
    return false;
}

// Writes BEGIN, then the component's own properties in stored order, then each child depth-first,
// then END, folding every line with foldLine.
void serializeInto(const Component& component, std::string& out) {
    out += foldLine("BEGIN:" + component.name);
    for (const Property& property : component.properties) {
        std::string line = property.name;
        fnd::appendParameters(line, property.parameters, false);
        line += ':';
        // A value never holds a raw line break: it would end the line.
        for (char c : property.value)
            if (c != '\r' && c != '\n')
                line += c;
        out += foldLine(line);
    }
    for (const Component& child : component.components)
        serializeInto(child, out);
    out += foldLine("END:" + component.name);
}

// Reads exactly count decimal digits starting at from, e.g. text "0612" with from 2 and count 2
// gives 12; on a short text or any non-digit it fails and leaves out unchanged.
bool digits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    if (from + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

} // namespace

// Gives the first value of the first matching parameter, or an empty string when the parameter is
// missing or has no value, so hasParameter is needed to tell those cases apart.
std::string Property::parameter(std::string_view name) const {
    const Parameter* p = fnd::findParameter(parameters, name);
    return p && !p->values.empty() ? p->values.front() : std::string();
}

bool Property::hasParameter(std::string_view name) const {
    return fnd::findParameter(parameters, name) != nullptr;
}

const Property* Component::property(std::string_view name) const {
    for (const Property& p : properties)
        if (equalsIgnoringAsciiCase(p.name, name))
            return &p;
    return nullptr;
}

Property* Component::property(std::string_view name) {
    for (Property& p : properties)
        if (equalsIgnoringAsciiCase(p.name, name))
            return &p;
    return nullptr;
}

// Replaces the first property of the same name in place and erases any later duplicates, so the
// other properties keep their order; when no property matches, the new one is appended.
void Component::setProperty(Property property) {
    bool placed = false;
    for (auto it = properties.begin(); it != properties.end();) {
        if (equalsIgnoringAsciiCase(it->name, property.name)) {
            if (!placed) {
                *it = property;
                placed = true;
                // The iterator only moves on here because erase already returns the next element.
                ++it;
            } else {
                it = properties.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!placed)
        properties.push_back(std::move(property));
}

void Component::removeProperties(std::string_view name) {
    std::erase_if(properties, [&](const Property& p) { return equalsIgnoringAsciiCase(p.name, name); });
}

// Errors use code 0 and name the first physical line of the logical line that failed.
fnd::Result<Component> parse(std::string_view text) {
    auto fail = [](const std::string& why, std::size_t lineNumber) {
        return fnd::Error(kParseErrorDomain, 0, "line " + std::to_string(lineNumber) + ": " + why);
    };
    // Skips a UTF-8 byte order mark so that it does not become part of the first property name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    // A line starting with a space or a tab continues the previous one.
    const std::vector<fnd::PhysicalLine> lines = fnd::splitPhysicalLines(text, fnd::LineEnds::LF);
    // A folded first line has no earlier line to continue, so it is rejected rather than unfolded.
    if (!lines.empty() && fnd::isContinuationLine(text, lines.front()))
        return fail("the file starts with a continuation line", 1);

    std::vector<Component> stack;
    std::optional<Component> root;
    std::string logical;
    for (std::size_t next = 0; next < lines.size();) {
        const std::size_t number = next + 1;
        logical.clear();
        // unfoldLine joins the continuation lines onto this one and returns the index just past
        // them, so number stays the line where the property began.
        next = fnd::unfoldLine(text, lines, next, logical);
        if (logical.find_first_not_of(" \t") == std::string::npos)
            continue; // blank lines: tolerated
        Property property;
        std::string why;
        if (!parseContentLine(logical, property, why))
            return fail(why, number);
        if (property.name == "BEGIN") {
            // The component name is uppercased so that END matches BEGIN whatever case each uses.
            std::string name = fnd::asciiUppercase(property.value);
            if (!fnd::isContentLineName(name))
                return fail("BEGIN without a component name", number);
            // At the top level only one VCALENDAR may open, and only before any root is complete,
            // so trailing components or a leading VEVENT fail.
            if (stack.empty() && (root || name != "VCALENDAR"))
                return fail(root ? "content after the end of the calendar"
                                 : "the file does not start a VCALENDAR",
                            number);
            stack.push_back(Component{name, {}, {}});
        } else if (property.name == "END") {
            // END must close the innermost open component; BEGIN:VCALENDAR, BEGIN:VEVENT,
            // END:VCALENDAR fails at the END.
            if (stack.empty() || fnd::asciiUppercase(property.value) != stack.back().name)
                return fail("END:" + property.value + " does not close the open component", number);
            Component done = std::move(stack.back());
            stack.pop_back();
            // Closing the outermost component makes it the root; any other component is attached
            // to its parent's children.
            if (stack.empty())
                root = std::move(done);
            else
                stack.back().components.push_back(std::move(done));
        } else {
            if (stack.empty())
                return fail("a property outside of the calendar", number);
            stack.back().properties.push_back(std::move(property));
        }
    }
    // Errors at the end of the text report the last physical line.
    if (!stack.empty())
        return fail("the component " + stack.back().name + " is not closed", lines.size());
    if (!root)
        return fail("no VCALENDAR in the file", lines.size());
    return std::move(*root);
}

std::string serialize(const Component& component) {
    std::string out;
    serializeInto(component, out);
    return out;
}

// Trailing blanks are trimmed first. Then 8 characters give a date, 15 characters with 'T' at
// index 8 give a time without zone (keeping TZID), and 16 ending in 'Z' give UTC; any other length
// fails.
std::optional<DateTime> parseDateTime(const Property& property) {
    std::string_view value = property.value;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    DateTime out;
    if (!digits(value, 0, 4, out.year) || !digits(value, 4, 2, out.month) || !digits(value, 6, 2, out.day))
        return std::nullopt;
    if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > 31)
        return std::nullopt;
    // An 8-digit value is a date even without VALUE=DATE, but a value that has VALUE=DATE and a
    // time part is rejected.
    bool dateParameter = equalsIgnoringAsciiCase(property.parameter("VALUE"), "DATE");
    if (value.size() == 8) {
        out.isDate = true;
        return out;
    }
    if (dateParameter || value.size() < 15 || value[8] != 'T' || !digits(value, 9, 2, out.hour) ||
        !digits(value, 11, 2, out.minute) || !digits(value, 13, 2, out.second))
        return std::nullopt;
    // A seconds value of 60 is accepted, leaving room for a leap second.
    if (out.hour > 23 || out.minute > 59 || out.second > 60)
        return std::nullopt;
    if (value.size() == 16 && (value[15] == 'Z' || value[15] == 'z'))
        out.utc = true;
    else if (value.size() != 15)
        return std::nullopt;
    if (!out.utc)
        out.tzid = property.parameter("TZID");
    return out;
}

// Returns signed seconds; "-P1DT2H" gives 1×86400 plus 2×3600, which is 93600, negated to -93600.
// Units may come in any order, and repeated units are added together.
std::optional<long long> parseDuration(std::string_view value) {
    std::size_t i = 0;
    int sign = 1;
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        sign = value[i++] == '-' ? -1 : 1;
    if (i >= value.size() || (value[i] != 'P' && value[i] != 'p'))
        return std::nullopt;
    ++i;
    long long total = 0;
    bool inTime = false, any = false;
    while (i < value.size()) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
        // 'T' only switches to time units; "PT" alone still fails because no unit follows.
        if (c == 'T') {
            inTime = true;
            ++i;
            continue;
        }
        long long number = 0;
        std::size_t start = i;
        // At most 9 digits are read per number; a tenth digit is then taken as the unit and
        // rejected, which keeps the products within long long.
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && i - start < 9)
            number = number * 10 + (value[i++] - '0');
        // Fails on a missing number or on a number at the end of the text with no unit letter.
        if (i == start || i >= value.size())
            return std::nullopt;
        char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i++])));
        if (!inTime && unit == 'W')
            total += number * 7 * 86400;
        else if (!inTime && unit == 'D')
            total += number * 86400;
        else if (inTime && unit == 'H')
            total += number * 3600;
        else if (inTime && unit == 'M')
            total += number * 60;
        else if (inTime && unit == 'S')
            total += number;
        else
            return std::nullopt;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return sign * total;
}

// Zero-pads to four digits of year and two each of month and day; the 16-byte buffer leaves room
// for wider values.
std::string formatDate(int year, int month, int day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
    return buffer;
}

std::string formatUtc(fnd::Date date) {
    // Flooring rounds times before the epoch with fractions down to the earlier second, which
    // truncation would not do.
    std::time_t seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts{};
    // gmtime_r breaks the seconds into UTC fields; tm_year counts from 1900 and tm_mon from 0,
    // hence the offsets below.
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

} // namespace calstore::ics
