#include "platform/calendarstore/ICalendar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace calstore::ics {

namespace {

constexpr std::size_t kFoldOctets = 75;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Names are letters, digits and '-'; '_' is accepted too, as some programs write it.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Splits one unfolded content line into a property.
bool parseContentLine(std::string_view line, Property& out, std::string& error) {
    std::size_t i = 0;
    while (i < line.size() && isNameChar(line[i]))
        ++i;
    if (i == 0) {
        error = "a line does not start with a property name";
        return false;
    }
    out.name = upper(line.substr(0, i));
    out.parameters.clear();
    while (i < line.size() && line[i] == ';') {
        ++i;
        std::size_t nameStart = i;
        while (i < line.size() && isNameChar(line[i]))
            ++i;
        if (i == nameStart || i >= line.size() || line[i] != '=') {
            error = "a parameter of " + out.name + " has no name or no '='";
            return false;
        }
        Parameter parameter;
        parameter.name = upper(line.substr(nameStart, i - nameStart));
        ++i;
        while (true) {
            if (i < line.size() && line[i] == '"') {
                std::size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos) {
                    error = "a quoted parameter value of " + out.name + " is not closed";
                    return false;
                }
                parameter.values.emplace_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                std::size_t start = i;
                while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':')
                    ++i;
                parameter.values.emplace_back(line.substr(start, i - start));
            }
            if (i < line.size() && line[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        out.parameters.push_back(std::move(parameter));
    }
    if (i >= line.size() || line[i] != ':') {
        error = "the line of " + out.name + " has no ':' before its value";
        return false;
    }
    out.value = std::string(line.substr(i + 1));
    return true;
}

std::string writeParameterValue(const std::string& value) {
    std::string clean;
    clean.reserve(value.size());
    for (char c : value)
        if (c != '"' && c != '\r' && c != '\n')
            clean += c;
    if (clean.find_first_of(":;,") != std::string::npos)
        return '"' + clean + '"';
    return clean;
}

void serializeInto(const Component& component, std::string& out) {
    out += foldLine("BEGIN:" + component.name);
    for (const Property& property : component.properties) {
        std::string line = property.name;
        for (const Parameter& parameter : property.parameters) {
            line += ';';
            line += parameter.name;
            line += '=';
            for (std::size_t i = 0; i < parameter.values.size(); ++i) {
                if (i)
                    line += ',';
                line += writeParameterValue(parameter.values[i]);
            }
        }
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

std::string Property::parameter(std::string_view name) const {
    for (const Parameter& p : parameters)
        if (equalsIgnoringCase(p.name, name))
            return p.values.empty() ? std::string() : p.values.front();
    return {};
}

bool Property::hasParameter(std::string_view name) const {
    for (const Parameter& p : parameters)
        if (equalsIgnoringCase(p.name, name))
            return true;
    return false;
}

const Property* Component::property(std::string_view name) const {
    for (const Property& p : properties)
        if (equalsIgnoringCase(p.name, name))
            return &p;
    return nullptr;
}

Property* Component::property(std::string_view name) {
    for (Property& p : properties)
        if (equalsIgnoringCase(p.name, name))
            return &p;
    return nullptr;
}

void Component::setProperty(Property property) {
    bool placed = false;
    for (auto it = properties.begin(); it != properties.end();) {
        if (equalsIgnoringCase(it->name, property.name)) {
            if (!placed) {
                *it = property;
                placed = true;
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
    std::erase_if(properties, [&](const Property& p) { return equalsIgnoringCase(p.name, name); });
}

std::optional<Component> parse(std::string_view text, std::string* error) {
    auto fail = [&](std::string why, std::size_t lineNumber) -> std::optional<Component> {
        if (error)
            *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    // Unfold: a line starting with a space or a tab continues the previous one.
    struct Line {
        std::string text;
        std::size_t number;
    };
    std::vector<Line> lines;
    std::size_t pos = 0, number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) {
            if (lines.empty())
                return fail("the file starts with a continuation line", number);
            lines.back().text.append(raw.substr(1));
            continue;
        }
        lines.push_back({std::string(raw), number});
    }

    std::vector<Component> stack;
    std::optional<Component> root;
    for (const Line& line : lines) {
        if (line.text.find_first_not_of(" \t") == std::string::npos)
            continue; // blank lines: tolerated
        Property property;
        std::string why;
        if (!parseContentLine(line.text, property, why))
            return fail(why, line.number);
        if (property.name == "BEGIN") {
            std::string name = upper(property.value);
            if (name.empty() || !std::all_of(name.begin(), name.end(), isNameChar))
                return fail("BEGIN without a component name", line.number);
            if (stack.empty() && (root || name != "VCALENDAR"))
                return fail(root ? "content after the end of the calendar"
                                 : "the file does not start a VCALENDAR",
                            line.number);
            stack.push_back(Component{name, {}, {}});
        } else if (property.name == "END") {
            if (stack.empty() || upper(property.value) != stack.back().name)
                return fail("END:" + property.value + " does not close the open component", line.number);
            Component done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty())
                root = std::move(done);
            else
                stack.back().components.push_back(std::move(done));
        } else {
            if (stack.empty())
                return fail("a property outside of the calendar", line.number);
            stack.back().properties.push_back(std::move(property));
        }
    }
    if (!stack.empty())
        return fail("the component " + stack.back().name + " is not closed", number);
    if (!root)
        return fail("no VCALENDAR in the file", number);
    return root;
}

std::string serialize(const Component& component) {
    std::string out;
    serializeInto(component, out);
    return out;
}

std::string foldLine(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 70 * 3 + 2);
    std::size_t pos = 0;
    bool first = true;
    do {
        std::size_t room = first ? kFoldOctets : kFoldOctets - 1;
        std::size_t cut = std::min(line.size(), pos + room);
        if (cut < line.size()) {
            // Back off to the start of a UTF-8 sequence (at most 3 bytes; on
            // invalid input the cut stays where it was).
            std::size_t back = cut;
            for (int i = 0;
                 i < 3 && back > pos + 1 && (static_cast<unsigned char>(line[back]) & 0xC0) == 0x80; ++i)
                --back;
            if ((static_cast<unsigned char>(line[back]) & 0xC0) != 0x80)
                cut = back;
        }
        if (!first)
            out += ' ';
        out.append(line.substr(pos, cut - pos));
        out += "\r\n";
        pos = cut;
        first = false;
    } while (pos < line.size());
    return out;
}

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ';':
            out += "\\;";
            break;
        case ',':
            out += "\\,";
            break;
        case '\r':
            out += "\\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[++i];
        out += (next == 'n' || next == 'N') ? '\n' : next;
    }
    return out;
}

std::optional<DateTime> parseDateTime(const Property& property) {
    std::string_view value = property.value;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    DateTime out;
    if (!digits(value, 0, 4, out.year) || !digits(value, 4, 2, out.month) || !digits(value, 6, 2, out.day))
        return std::nullopt;
    if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > 31)
        return std::nullopt;
    bool dateParameter = equalsIgnoringCase(property.parameter("VALUE"), "DATE");
    if (value.size() == 8) {
        out.isDate = true;
        return out;
    }
    if (dateParameter || value.size() < 15 || value[8] != 'T' || !digits(value, 9, 2, out.hour) ||
        !digits(value, 11, 2, out.minute) || !digits(value, 13, 2, out.second))
        return std::nullopt;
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
        if (c == 'T') {
            inTime = true;
            ++i;
            continue;
        }
        long long number = 0;
        std::size_t start = i;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && i - start < 9)
            number = number * 10 + (value[i++] - '0');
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

std::string formatDate(int year, int month, int day) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
    return buffer;
}

std::string formatUtc(fnd::Date date) {
    std::time_t seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

} // namespace calstore::ics
