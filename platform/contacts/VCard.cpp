#include "platform/contacts/VCard.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/ContentLines.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>

namespace contacts {

namespace {

// The most room a thread keeps for lines from one text to the next.
constexpr std::size_t kKeptLineBytes = 256 * 1024;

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

// Whether the text ends in a backslash that escapes nothing.
bool endsWithLoneBackslash(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && s[s.size() - 1 - n] == '\\')
        ++n;
    return n % 2 == 1;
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

// Cards nested in a card: vCard 2.1 writes an agent's card inside the card
// it belongs to, after its AGENT property ("AGENT:" and the card from the
// next line on, or "AGENT:BEGIN:VCARD"). Such a card is told from a card
// whose END:VCARD is missing by what follows it: the card around it goes on
// to an END:VCARD of its own. The BEGIN and END lines of the text are
// indexed once, when a card is first found inside another.
class NestedCards {
public:
    NestedCards(std::string_view text, const std::vector<fnd::PhysicalLine>& lines)
        : text_(text), lines_(lines) {}

    // For a line inside a card that begins a card (a BEGIN:VCARD line, or
    // an AGENT property whose value is BEGIN:VCARD): the line after the
    // END:VCARD that closes that card, when the card around it goes on to
    // an END:VCARD of its own; none otherwise.
    std::optional<std::size_t> endOf(std::size_t line) {
        if (!indexed_)
            index();
        const auto at = std::lower_bound(markers_.begin(), markers_.end(), line,
                                         [](const Marker& m, std::size_t l) { return m.line < l; });
        if (at == markers_.end() || at->line != line || at->closesAround == kNone)
            return std::nullopt;
        return markers_[at->closes].line + 1;
    }

    // Whether the line (trailing white space removed) begins a card.
    static bool begins(std::string_view line) {
        if (fnd::equalsIgnoringAsciiCase(line, "BEGIN:VCARD"))
            return true;
        const std::size_t colon = line.find(':');
        return colon != std::string_view::npos && line.size() > 5 &&
               fnd::equalsIgnoringAsciiCase(line.substr(0, 5), "AGENT") &&
               (line[5] == ':' || line[5] == ';') &&
               fnd::equalsIgnoringAsciiCase(line.substr(colon + 1), "BEGIN:VCARD");
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Marker {
        std::size_t line;
        int step;                         // +1 for a card's BEGIN, -1 for an END
        std::size_t closes = kNone;       // the END marker that closes this card
        std::size_t closesAround = kNone; // the END marker that closes the card around it
    };

    void index() {
        indexed_ = true;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string_view line =
                trimRight(text_.substr(lines_[i].start, lines_[i].end - lines_[i].start));
            if (begins(line))
                markers_.push_back({i, +1});
            else if (fnd::equalsIgnoringAsciiCase(line, "END:VCARD"))
                markers_.push_back({i, -1});
        }
        // With the depth after each marker: a card begun at marker k (depth
        // d) is closed by the first marker after it at depth d - 1, the card
        // around it by the first at depth d - 2. Walked from the end, the
        // first marker after k at each depth is at hand.
        const std::size_t n = markers_.size();
        std::vector<long> depth(n);
        long d = 0;
        for (std::size_t k = 0; k < n; ++k)
            depth[k] = d += markers_[k].step;
        const long offset = static_cast<long>(n) + 2;
        std::vector<std::size_t> firstAtDepth(2 * n + 5, kNone);
        for (std::size_t k = n; k-- > 0;) {
            if (markers_[k].step > 0) {
                markers_[k].closes = firstAtDepth[static_cast<std::size_t>(depth[k] - 1 + offset)];
                markers_[k].closesAround = firstAtDepth[static_cast<std::size_t>(depth[k] - 2 + offset)];
            }
            firstAtDepth[static_cast<std::size_t>(depth[k] + offset)] = k;
        }
    }

    std::string_view text_;
    const std::vector<fnd::PhysicalLine>& lines_;
    bool indexed_ = false;
    std::vector<Marker> markers_;
};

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

// The value as UTF-8: converted from the CHARSET it names (any that ICU
// knows), or, without one, kept when it is UTF-8 and otherwise read as
// Windows-1252, the code page legacy writers used. False with a reason when
// the value was not in the form the card says (it is converted anyway).
bool decodeCharset(VCardProperty& property, std::string_view version, std::string& reason) {
    std::vector<std::string> charsets = property.parameterValues("CHARSET");
    const bool utf8 = fnd::isValidUtf8(property.value);
    if (!charsets.empty() && !fnd::equalsIgnoringAsciiCase(charsets.front(), "UTF-8") &&
        !fnd::equalsIgnoringAsciiCase(charsets.front(), "UTF8")) {
        if (auto converted = fnd::convertToUtf8(property.value, charsets.front())) {
            property.value = std::move(*converted);
            return true;
        }
        property.value = *fnd::convertToUtf8(property.value, "windows-1252");
        reason = "CHARSET " + charsets.front() + " of property " + property.name +
                 " is unknown; read as Windows-1252";
        return false;
    }
    if (utf8)
        return true;
    property.value = *fnd::convertToUtf8(property.value, "windows-1252");
    reason = "property " + property.name + " of a version " + std::string(version) +
             " card is not UTF-8; read as Windows-1252";
    return false;
}

} // namespace

bool isUtf16VCardFile(std::string_view bytes) {
    if (bytes.size() < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    return (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
}

std::string decodeVCardFile(std::string bytes) {
    if (!isUtf16VCardFile(bytes))
        return bytes;
    const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return fnd::utf16ToUtf8(units);
}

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

VCardParseResult parseVCards(std::string_view text, VCardLines keepLines) {
    VCardParseResult result;
    parseVCards(text, keepLines, result);
    return result;
}

namespace {

// Reads the cards of one text into a parse result, one logical line at a
// time. The cards are read into result.cards in place: the first `done`
// are whole, the one after is being read. A card already there keeps the
// room of its properties for the next.
class VCardTextReader {
public:
    VCardTextReader(std::string_view text, bool keepRaw, VCardParseResult& result,
                    const std::vector<fnd::PhysicalLine>& lines, std::string& logical)
        : text_(text), keepRaw_(keepRaw), result_(result), lines_(lines), logical_(logical),
          nested_(text, lines) {}

    void readAll();

private:
    void startCard(std::size_t lineIndex);
    std::string rawOf(std::size_t first, std::size_t after) const;
    // `lost`: the line held something of the card (not a comment).
    void skipLine(std::size_t first, std::size_t after, std::string reason, bool lost = true);
    void keepNestedCard(std::size_t first, std::size_t after, VCardProperty* agent);
    std::size_t readOutsideCard(std::size_t i);
    std::size_t readInCard(std::size_t i);
    void readOverlongLine(std::size_t first, std::size_t after);
    void readOtherLine(std::size_t first, std::size_t after, std::string_view trimmed,
                       const std::string& reason);
    std::size_t readProperty(VCardProperty& property, std::size_t first, std::size_t after);

    const std::string_view text_;
    const bool keepRaw_;
    VCardParseResult& result_;
    const std::vector<fnd::PhysicalLine>& lines_;
    std::string& logical_; // one buffer for every line
    NestedCards nested_;
    std::size_t done_ = 0;
    bool inCard_ = false;
    VCardCard* card_ = nullptr;
    bool junkReported_ = false;
};

void VCardTextReader::readAll() {
    for (std::size_t i = 0; i < lines_.size();)
        i = inCard_ ? readInCard(i) : readOutsideCard(i);
    if (inCard_)
        result_.problems.push_back({card_->index, lines_.size(),
                                    "card without END:VCARD (file truncated?); the card is left out", true});
    result_.cards.resize(done_);
}

void VCardTextReader::startCard(std::size_t lineIndex) {
    inCard_ = true;
    if (done_ == result_.cards.size())
        result_.cards.emplace_back();
    card_ = &result_.cards[done_];
    card_->version = "3.0";
    card_->properties.clear();
    card_->properties.reserve(16); // most cards have a few properties
    card_->begin = lines_[lineIndex].start;
    card_->end = 0;
    card_->index = result_.cardCount++;
}

std::string VCardTextReader::rawOf(std::size_t first, std::size_t after) const {
    if (!keepRaw_)
        return std::string();
    return std::string(text_.substr(lines_[first].start, lines_[after - 1].next - lines_[first].start));
}

// A line the reader can't use: reported, and kept as it is so that
// writing the card back keeps it too.
void VCardTextReader::skipLine(std::size_t first, std::size_t after, std::string reason, bool lost) {
    result_.problems.push_back(
        {card_->index, first + 1, std::move(reason) + "; the line is skipped", false, lost});
    VCardProperty opaque;
    opaque.raw = rawOf(first, after);
    card_->properties.push_back(std::move(opaque));
}

// A card inside the card being read, from line `first` to before line
// `after`: its lines are kept as they are, with the AGENT property it
// belongs to when there is one.
void VCardTextReader::keepNestedCard(std::size_t first, std::size_t after, VCardProperty* agent) {
    if (agent) {
        agent->raw += rawOf(first, after);
        return;
    }
    result_.problems.push_back({card_->index, first + 1, "a card inside a card is kept as it is", false});
    VCardProperty opaque;
    opaque.raw = rawOf(first, after);
    card_->properties.push_back(std::move(opaque));
}

// A line between cards: a card begins, or text outside a card is
// reported once.
std::size_t VCardTextReader::readOutsideCard(std::size_t i) {
    std::string_view trimmed = trimRight(text_.substr(lines_[i].start, lines_[i].end - lines_[i].start));
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove_prefix(1);
    // A byte-order mark may precede the first card.
    if (trimmed.substr(0, 3) == "\xEF\xBB\xBF")
        trimmed.remove_prefix(3);
    if (fnd::equalsIgnoringAsciiCase(trimmed, "BEGIN:VCARD")) {
        startCard(i);
        junkReported_ = false;
    } else if (!trimmed.empty() && !junkReported_) {
        result_.problems.push_back({result_.cardCount, i + 1, "text outside a card ignored", false});
        junkReported_ = true;
    }
    return i + 1;
}

// One logical line of a card: the physical line `i` and its
// continuations. The line after it.
std::size_t VCardTextReader::readInCard(std::size_t i) {
    const std::size_t first = i;
    logical_.clear();
    const std::size_t j = fnd::unfoldLine(text_, lines_, i, logical_);
    const std::string_view trimmed = trimRight(logical_);

    if (fnd::equalsIgnoringAsciiCase(trimmed, "END:VCARD")) {
        card_->end = lines_[j - 1].next;
        ++done_;
        inCard_ = false;
        return j;
    }
    if (fnd::equalsIgnoringAsciiCase(trimmed, "BEGIN:VCARD")) {
        if (const std::optional<std::size_t> after = nested_.endOf(first)) {
            VCardProperty* before = card_->properties.empty() ? nullptr : &card_->properties.back();
            const bool agent = before && before->name == "AGENT" && trimRight(before->value).empty();
            keepNestedCard(first, *after, agent ? before : nullptr);
            return *after;
        }
        result_.problems.push_back(
            {card_->index, first + 1, "card without END:VCARD; the card is left out", true});
        startCard(first);
        return j;
    }
    if (trimmed.empty())
        return j;
    if (trimmed.front() == '#') {
        skipLine(first, j, "a comment line", false);
        return j;
    }
    if (logical_.size() > kMaximumValueBytes) {
        readOverlongLine(first, j);
        return j;
    }
    VCardProperty property;
    std::string reason;
    if (!parsePropertyLine(logical_, property, reason)) {
        readOtherLine(first, j, trimmed, reason);
        return j;
    }
    return readProperty(property, first, j);
}

// A line too long to keep twice: the name and parameters are read, the
// value is only kept in `raw` for writing back.
void VCardTextReader::readOverlongLine(std::size_t first, std::size_t after) {
    VCardProperty property;
    std::string reason;
    std::size_t colon = logical_.find(':');
    if (colon == std::string::npos || colon > 4096 ||
        !parsePropertyLine(std::string_view(logical_).substr(0, colon + 1), property, reason)) {
        skipLine(first, after, reason.empty() ? "an overlong line that is not a property" : reason);
        return;
    }
    // The value is dropped: said, so that nothing goes without a word.
    result_.problems.push_back({card_->index, first + 1,
                                property.name + " of " + std::to_string(logical_.size() - colon - 1) +
                                    " bytes is longer than the limit, left out",
                                false, true});
    property.value.clear();
    property.oversized = true;
    property.raw = rawOf(first, after);
    card_->properties.push_back(std::move(property));
}

// A line that is no property: the continuation of the property before
// as some writers write one, or skipped.
void VCardTextReader::readOtherLine(std::size_t first, std::size_t after, std::string_view trimmed,
                                    const std::string& reason) {
    VCardProperty* previous = card_->properties.empty() ? nullptr : &card_->properties.back();
    if (previous && previous->name.empty())
        previous = nullptr; // a skipped line continues nothing
    if (previous && !previous->oversized && isBase64(*previous) && isBase64Text(trimmed) &&
        previous->value.size() + trimmed.size() <= kMaximumValueBytes) {
        // 2.1 writers may continue base64 data in lines without the
        // leading space: those lines belong to the property before.
        previous->value.append(trimmed);
        if (keepRaw_)
            previous->raw.append(rawOf(first, after));
    } else if (previous && !previous->oversized && endsWithLoneBackslash(previous->value) &&
               !hasControlBytes(logical_) && fnd::isValidUtf8(logical_) &&
               previous->value.size() + logical_.size() <= kMaximumValueBytes) {
        // A line break written as a backslash at the end of the line
        // (some phones' address lines): the text goes on here.
        previous->value += 'n';
        previous->value.append(trimmed);
        if (keepRaw_)
            previous->raw.append(rawOf(first, after));
    } else {
        skipLine(first, after, hasControlBytes(logical_) ? "binary data in a line" : reason);
    }
}

// A property read from its line: decoded (quoted-printable values take
// the lines their soft breaks go on to) and kept, or skipped when its
// text can't be read. The line after it.
std::size_t VCardTextReader::readProperty(VCardProperty& property, std::size_t first, std::size_t after) {
    std::size_t j = after;
    if (hasControlBytes(logical_) && !isQuotedPrintable(property)) {
        skipLine(first, j, "binary data in property " + property.name);
        return j;
    }
    if (isQuotedPrintable(property)) {
        // Soft line breaks: a value ending in '=' goes on in the next line.
        while (!property.value.empty() && property.value.back() == '=' && j < lines_.size()) {
            property.value += "\r\n";
            property.value.append(text_.substr(lines_[j].start, lines_[j].end - lines_[j].start));
            ++j;
        }
        property.value = decodeQuotedPrintable(property.value);
    }
    std::string reason;
    if (!decodeCharset(property, card_->version, reason))
        result_.problems.push_back({card_->index, first + 1, reason, false});
    if (!fnd::isValidUtf8(property.group) ||
        (hasControlBytes(property.value) && !isQuotedPrintable(property))) {
        skipLine(first, j, "text that can't be read in property " + property.name);
        return j;
    }
    if (property.name == "AGENT" && NestedCards::begins(trimRight(logical_))) {
        // "AGENT:BEGIN:VCARD": the agent's card begins on this line.
        if (const std::optional<std::size_t> end = nested_.endOf(first)) {
            card_->properties.push_back(std::move(property));
            keepNestedCard(first, *end, &card_->properties.back());
            return *end;
        }
    }
    property.raw = rawOf(first, j);
    if (property.name == "VERSION") {
        card_->version = std::string(trimRight(property.value));
    } else if (property.name != "BEGIN") {
        card_->properties.push_back(std::move(property));
    }
    return j;
}

} // namespace

void parseVCards(std::string_view text, VCardLines keepLines, VCardParseResult& result) {
    result.problems.clear();
    result.cardCount = 0;
    // A thread's room for the lines, kept from text to text.
    thread_local std::vector<fnd::PhysicalLine> lines;
    thread_local std::string logical;
    fnd::splitPhysicalLines(text, fnd::LineEnds::CRorLF, lines);
    VCardTextReader(text, keepLines == VCardLines::Keep, result, lines, logical).readAll();
    // A very long line's room is not kept.
    if (logical.capacity() > kKeptLineBytes)
        std::string().swap(logical);
    if (lines.capacity() > kKeptLineBytes / sizeof(fnd::PhysicalLine))
        std::vector<fnd::PhysicalLine>().swap(lines);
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
