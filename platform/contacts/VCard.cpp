#include "platform/contacts/VCard.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/ContentLines.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>

namespace contacts {

namespace {

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Bytes that never appear in a text card: NUL and the C0 controls except tab.
bool hasControlBytes(std::string_view s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f)
            return true;
    return false;
}

std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s)
        fnd::appendUtf8(out, c);
    return out;
}

std::string decodeQuotedPrintable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '=') {
            out += s[i];
            continue;
        }
        if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n')) { // soft line break
            ++i;
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            continue;
        }
        int hi = i + 1 < s.size() ? fnd::hexDigitValue(s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? fnd::hexDigitValue(s[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            continue;
        }
        if (i + 1 == s.size())
            continue; // a trailing soft break
        out += '=';
    }
    return out;
}

// vCard's content lines: "item1.X-ABDATE" groups, 2.1's bare parameters
// ("TEL;HOME;VOICE:") and the carelessly quoted parameters of some writers.
std::string bareParameterName(std::string_view text) {
    std::string value = fnd::asciiUppercase(text);
    if (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT")
        return "ENCODING";
    return "TYPE";
}

constexpr fnd::ContentLineSyntax kSyntax{
    .groups = true, .lenientParameters = true, .caretEscapes = true, .bareParameterName = bareParameterName};

// Parses "group.NAME;params:value" (the value as given). False when the line
// is not a property.
bool parsePropertyLine(std::string_view line, VCardProperty& out, std::string& reason) {
    fnd::ContentLine parsed;
    switch (fnd::parseContentLine(line, kSyntax, parsed)) {
    case fnd::ContentLineError::None:
        out.group = std::move(parsed.group);
        out.name = std::move(parsed.name);
        out.parameters = std::move(parsed.parameters);
        out.value = std::move(parsed.value);
        return true;
    case fnd::ContentLineError::BadGroup:
        reason = "a property with a malformed group";
        return false;
    case fnd::ContentLineError::NoName:
        reason = "a line that is not a property (bad name; bad folding?)";
        return false;
    case fnd::ContentLineError::BadParameter:
    case fnd::ContentLineError::UnclosedQuote:
    case fnd::ContentLineError::NoColon:
        break;
    }
    reason = "a line that is not a property (no ':'; bad folding?)";
    return false;
}

bool isQuotedPrintable(const VCardProperty& p) {
    for (const auto& v : p.parameterValues("ENCODING"))
        if (fnd::equalsIgnoringAsciiCase(v, "QUOTED-PRINTABLE"))
            return true;
    return false;
}

bool isBase64(const VCardProperty& p) {
    for (const auto& v : p.parameterValues("ENCODING"))
        if (fnd::equalsIgnoringAsciiCase(v, "BASE64") || fnd::equalsIgnoringAsciiCase(v, "B"))
            return true;
    return false;
}

bool isBase64Text(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    });
}

} // namespace

std::vector<std::string> VCardProperty::parameterValues(std::string_view parameterName) const {
    std::vector<std::string> out;
    for (const auto& p : parameters)
        if (fnd::equalsIgnoringAsciiCase(p.name, parameterName))
            out.insert(out.end(), p.values.begin(), p.values.end());
    return out;
}

bool VCardProperty::hasParameter(std::string_view parameterName) const {
    return fnd::findParameter(parameters, parameterName) != nullptr;
}

bool VCardProperty::hasType(std::string_view type) const {
    for (const auto& p : parameters) {
        if (!fnd::equalsIgnoringAsciiCase(p.name, "TYPE"))
            continue;
        for (const auto& v : p.values)
            if (fnd::equalsIgnoringAsciiCase(v, type))
                return true;
    }
    return false;
}

const VCardProperty* VCardCard::first(std::string_view name) const {
    for (const auto& p : properties)
        if (fnd::equalsIgnoringAsciiCase(p.name, name))
            return &p;
    return nullptr;
}

std::optional<std::string> VCardCard::text(std::string_view name) const {
    const VCardProperty* p = first(name);
    if (!p)
        return std::nullopt;
    return unescapeText(p->value);
}

VCardParseResult parseVCards(std::string_view text) {
    VCardParseResult result;
    const std::vector<fnd::PhysicalLine> lines = fnd::splitPhysicalLines(text, fnd::LineEnds::CRorLF);

    bool inCard = false;
    bool cardBad = false;
    std::string badReason;
    std::size_t badLine = 0;
    VCardCard card;
    bool junkReported = false;

    auto startCard = [&](std::size_t lineIndex) {
        inCard = true;
        cardBad = false;
        badReason.clear();
        card = VCardCard{};
        card.version = "3.0";
        card.begin = lines[lineIndex].start;
        card.index = result.cardCount++;
    };
    auto markBad = [&](std::size_t lineIndex, std::string reason) {
        if (cardBad)
            return;
        cardBad = true;
        badReason = std::move(reason);
        badLine = lineIndex + 1;
    };

    std::size_t i = 0;
    while (i < lines.size()) {
        std::string_view physical = text.substr(lines[i].start, lines[i].end - lines[i].start);
        if (!inCard) {
            std::string_view trimmed = trimRight(physical);
            while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
                trimmed.remove_prefix(1);
            // A byte-order mark may precede the first card.
            if (trimmed.substr(0, 3) == "\xEF\xBB\xBF")
                trimmed.remove_prefix(3);
            if (fnd::equalsIgnoringAsciiCase(trimmed, "BEGIN:VCARD")) {
                startCard(i);
                junkReported = false;
            } else if (!trimmed.empty() && !junkReported) {
                result.problems.push_back({result.cardCount, i + 1, "text outside a card ignored"});
                junkReported = true;
            }
            ++i;
            continue;
        }

        // One logical line: this physical line and its continuations.
        std::size_t first = i;
        std::string logical;
        std::size_t j = fnd::unfoldLine(text, lines, i, logical);
        std::string_view trimmed = trimRight(logical);

        if (fnd::equalsIgnoringAsciiCase(trimmed, "END:VCARD")) {
            card.end = lines[j - 1].next;
            if (cardBad) {
                result.problems.push_back({card.index, badLine, badReason});
            } else {
                result.cards.push_back(std::move(card));
            }
            inCard = false;
            i = j;
            continue;
        }
        if (fnd::equalsIgnoringAsciiCase(trimmed, "BEGIN:VCARD")) {
            result.problems.push_back({card.index, first + 1, "card without END:VCARD"});
            startCard(first);
            i = j;
            continue;
        }
        if (cardBad || trimmed.empty()) {
            i = j;
            continue;
        }

        VCardProperty property;
        std::string reason;
        if (logical.size() > kMaximumValueBytes) {
            // Too long to keep twice: the name and parameters are read, the
            // value is only kept in `raw` for writing back.
            std::size_t colon = logical.find(':');
            if (colon == std::string::npos || colon > 4096 ||
                !parsePropertyLine(std::string_view(logical).substr(0, colon + 1), property, reason)) {
                markBad(first, reason.empty() ? "an overlong line that is not a property" : reason);
            } else {
                property.value.clear();
                property.oversized = true;
                property.raw =
                    std::string(text.substr(lines[first].start, lines[j - 1].next - lines[first].start));
                card.properties.push_back(std::move(property));
            }
        } else if (hasControlBytes(logical)) {
            markBad(first, "binary data in the card");
        } else if (!parsePropertyLine(logical, property, reason)) {
            // 2.1 writers may continue base64 data in lines without the
            // leading space: those lines belong to the property before.
            VCardProperty* previous = card.properties.empty() ? nullptr : &card.properties.back();
            if (previous && !previous->oversized && isBase64(*previous) && isBase64Text(trimmed) &&
                previous->value.size() + trimmed.size() <= kMaximumValueBytes) {
                previous->value.append(trimmed);
                previous->raw.append(text.substr(lines[first].start, lines[j - 1].next - lines[first].start));
            } else {
                markBad(first, reason);
            }
        } else {
            if (isQuotedPrintable(property)) {
                // Soft line breaks: a value ending in '=' goes on in the next line.
                while (!property.value.empty() && property.value.back() == '=' && j < lines.size()) {
                    property.value += "\r\n";
                    property.value.append(text.substr(lines[j].start, lines[j].end - lines[j].start));
                    ++j;
                }
                property.value = decodeQuotedPrintable(property.value);
            }
            bool latin1 = false;
            for (const auto& cs : property.parameterValues("CHARSET"))
                if (fnd::equalsIgnoringAsciiCase(cs, "ISO-8859-1") ||
                    fnd::equalsIgnoringAsciiCase(cs, "WINDOWS-1252") ||
                    fnd::equalsIgnoringAsciiCase(cs, "LATIN1"))
                    latin1 = true;
            if (latin1)
                property.value = latin1ToUtf8(property.value);
            if (!fnd::isValidUtf8(property.value) || !fnd::isValidUtf8(property.group) ||
                (hasControlBytes(property.value) && !isQuotedPrintable(property))) {
                markBad(first, "text that is not UTF-8 in property " + property.name);
            } else {
                property.raw =
                    std::string(text.substr(lines[first].start, lines[j - 1].next - lines[first].start));
                if (property.name == "VERSION") {
                    card.version = std::string(trimRight(property.value));
                } else if (property.name != "BEGIN") {
                    card.properties.push_back(std::move(property));
                }
            }
        }
        i = j;
    }
    if (inCard)
        result.problems.push_back({card.index, lines.size(), "card without END:VCARD (file truncated?)"});
    return result;
}

namespace {
std::vector<std::string> splitEscaped(std::string_view value, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
        } else if (value[i] == sep) {
            parts.push_back(unescapeText(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(unescapeText(value.substr(std::min(start, value.size()))));
    return parts;
}
} // namespace

std::vector<std::string> splitStructured(std::string_view value) {
    return splitEscaped(value, ';');
}
std::vector<std::string> splitList(std::string_view value) {
    return splitEscaped(value, ',');
}

std::size_t base64DecodedSize(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '=')
            ++n;
    return n * 3 / 4;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t maximumBytes) {
    if (base64DecodedSize(text) > maximumBytes)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        else
            return std::nullopt;
        if (padding)
            return std::nullopt; // data after padding
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    if (padding > 2 || bits >= 6)
        return std::nullopt;
    return out;
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= bytes[i + 1] << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string formatProperty(const VCardProperty& property) {
    std::string line;
    if (!property.group.empty())
        line += property.group + ".";
    line += property.name;
    fnd::appendParameters(line, property.parameters, true);
    line += ":";
    line += property.value;
    return fnd::foldContentLine(line);
}

} // namespace contacts
