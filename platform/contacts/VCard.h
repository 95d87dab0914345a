#pragma once

// vCard text (versions 2.1, 3.0 and 4.0): reading a file into cards of
// properties and writing properties back. The reader never throws and never
// reads past its input. A line it cannot use is reported and skipped (and
// kept, so that writing the card back keeps it); only a card without its
// END line is left out. The byte range of every card is kept so that a file
// can be rewritten with one card replaced and every other byte left as it
// was.

#include "platform/foundation/Base64.h"
#include "platform/foundation/ContentLines.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contacts {

// A parameter: its upper-case name ("TYPE"; a bare 2.1 parameter becomes
// TYPE or ENCODING) and its values, split at unquoted commas, quotes removed.
using VCardParameter = fnd::ContentParameter;

struct VCardProperty {
    std::string group; // "item1" of "item1.X-ABDATE" (case kept), or empty
    // Upper-case ("X-ABDATE"); empty for a line the reader skipped, which
    // only has `raw`.
    std::string name;
    std::vector<VCardParameter> parameters;
    // The value after unfolding, with its escapes still in it, as UTF-8: a
    // quoted-printable value is already decoded and a CHARSET converted; a
    // value without CHARSET that is not UTF-8 is read as Windows-1252.
    std::string value;
    // The property's lines exactly as read (folding and line ends included),
    // for writing an unchanged property back verbatim. Empty for a property
    // made in code.
    std::string raw;
    // The value was longer than kMaximumValueBytes: `value` is left empty
    // (the property is still written back verbatim from `raw`).
    bool oversized = false;

    // All values of the parameter (case-insensitive name).
    std::vector<std::string> parameterValues(std::string_view parameterName) const;
    bool hasParameter(std::string_view parameterName) const;
    // Whether TYPE holds `type` (case-insensitive), also written as TYPE=a,b
    // or repeated TYPE parameters.
    bool hasType(std::string_view type) const;
};

struct VCardCard {
    std::string version;                   // "2.1", "3.0", "4.0"; "3.0" when the card has none
    std::vector<VCardProperty> properties; // without BEGIN, VERSION and END
    std::size_t begin = 0;                 // byte range of the card in its text,
    std::size_t end = 0;                   // from "BEGIN" to after END's line end
    std::size_t index = 0;                 // position among the file's cards, broken ones counted

    const VCardProperty* first(std::string_view name) const;
    // The value of the first property of that name with the escapes removed.
    std::optional<std::string> text(std::string_view name) const;
};

struct VCardProblem {
    std::size_t cardIndex; // the card's position in the file
    std::size_t line;      // 1-based physical line
    std::string reason;
    bool cardLeftOut = false; // false: only the line was skipped (or converted)
    bool valueLost = false;   // a line or a value of the card was left out: the card is read in part
};

struct VCardParseResult {
    std::vector<VCardCard> cards; // the well-formed cards, in file order
    std::vector<VCardProblem> problems;
    std::size_t cardCount = 0; // every BEGIN:VCARD seen, good or bad
};

// Whether the properties keep their lines as read (`raw`): a card that is
// written back needs them, reading its values does not.
enum class VCardLines { Keep, Drop };

// Reads every card of the text. Lines that are not properties (comments,
// broken folding, names no writer should use), and lines with binary bytes,
// are reported in `problems` and skipped; a value that is not UTF-8 is
// converted (reported). Cards without END:VCARD are reported and left out;
// the rest are returned.
VCardParseResult parseVCards(std::string_view text, VCardLines lines = VCardLines::Keep);
// The same into `result`, whose room (its cards and their properties) is
// used again: a thread that reads many texts keeps one result for them all.
void parseVCards(std::string_view text, VCardLines lines, VCardParseResult& result);

// A vCard file's bytes as text: UTF-16 with a byte-order mark (as some
// address books export) converted to UTF-8, anything else as it is.
std::string decodeVCardFile(std::string bytes);
// Whether the bytes begin with a UTF-16 byte-order mark.
bool isUtf16VCardFile(std::string_view bytes);

// The longest property value kept in `value` (a photo of 10 MB takes 13.4 MB
// of base64).
inline constexpr std::size_t kMaximumValueBytes = 16 * 1024 * 1024;

// Escaping of text values: "\\" "\;" "\," and "\n" (also "\N").
inline std::string unescapeText(std::string_view value) {
    return fnd::unescapeContentText(value);
}
inline std::string escapeText(std::string_view text) {
    return fnd::escapeContentText(text);
}
// Splits a structured value (N, ADR) at unescaped ';' and unescapes the parts.
std::vector<std::string> splitStructured(std::string_view value);
// Splits at unescaped ',' (CATEGORIES) and unescapes the parts.
std::vector<std::string> splitList(std::string_view value);

// Base64 with white space ignored; nullopt on any other character, bad
// padding or when the decoded size would exceed `maximumBytes`.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t maximumBytes);
// Encoding is the platform's.
using fnd::encodeBase64;
// Decoded size of a base64 text (an upper bound, white space ignored).
std::size_t base64DecodedSize(std::string_view text);

// One property as text: "group.NAME;PARAM=a,b:value" folded at 75 octets
// (never inside a UTF-8 sequence) with CRLF line ends. `value` is written as
// given (escape it first).
std::string formatProperty(const VCardProperty& property);

} // namespace contacts
