#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The content-line syntax that iCalendar (RFC 5545) and vCard (RFC 6350,
// 2426) share:
//
//     [group.]NAME *(";" PARAM "=" value *("," value)) ":" value
//
// long lines folded with a line end and one space or tab, and TEXT values
// with backslash escapes. What differs between the formats (groups, 2.1's
// bare parameters, RFC 6868 caret escapes, how forgiving the reader is) is
// chosen through ContentLineSyntax; the formats themselves (components,
// cards, encodings) live with their readers.
namespace fnd {

// ---- lines ----

// A physical line of a text: [start, end) is its content, `next` the first
// byte after its line end.
struct PhysicalLine {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

enum class LineEnds {
    // A line ends at LF; a CR right before it (or at the very end of the
    // text) belongs to the line end, any other CR is content.
    LF,
    // CR, LF and CRLF each end a line (files from old Mac programs).
    CRorLF,
};

// The text's physical lines; nothing after the last line end makes no line.
std::vector<PhysicalLine> splitPhysicalLines(std::string_view text, LineEnds ends);
// The same into `lines` (cleared first), keeping its room.
void splitPhysicalLines(std::string_view text, LineEnds ends, std::vector<PhysicalLine>& lines);

// Whether the physical line continues the line before: it starts with a
// space or a tab.
bool isContinuationLine(std::string_view text, const PhysicalLine& line);

// Appends lines[first] and the continuation lines after it, each without its
// leading space or tab, to `out`. Returns the index of the line after them.
std::size_t unfoldLine(std::string_view text, const std::vector<PhysicalLine>& lines, std::size_t first,
                       std::string& out);

// The longest line written, line end not counted.
inline constexpr std::size_t kContentLineOctets = 75;

// One content line (without its line end) folded into pieces of at most 75
// octets, each ended by CRLF; a continuation starts with a space. A cut
// never splits a UTF-8 sequence (on invalid UTF-8 it stays at 75 octets).
std::string foldContentLine(std::string_view line);

// ---- TEXT values ----

// Backslash, semicolon and comma escaped with a backslash, a line break
// (LF, CRLF or CR) written as "\n".
std::string escapeContentText(std::string_view text);
// "\n" and "\N" become LF; a backslash before any other character stands for
// that character; a lone backslash at the end stays.
std::string unescapeContentText(std::string_view text);

// ---- content lines ----

// A property, parameter, group or component name: ASCII letters, digits,
// '-' and '_' (which some programs write), at least one.
bool isContentLineName(std::string_view name);

struct ContentParameter {
    std::string name;                // upper case
    std::vector<std::string> values; // without their quotes
};

// The first parameter of that name (ASCII letters compared without case),
// or nullptr.
const ContentParameter* findParameter(const std::vector<ContentParameter>& parameters, std::string_view name);

struct ContentLine {
    std::string group; // "item1" of "item1.X-ABDATE" (case kept), or empty
    std::string name;  // upper case
    std::vector<ContentParameter> parameters;
    std::string value; // everything after the colon, as written
};

struct ContentLineSyntax {
    // "item1.TEL:..." groups properties (vCard).
    bool groups = false;
    // How a writer that is not careful may have written parameters (vCard):
    // a parameter name may hold any character but '=', ';' and ':', an empty
    // parameter (";;") is skipped, and double quotes may enclose any part of
    // a value (a value is unquoted only when it is quoted as a whole).
    // Otherwise a parameter name is letters, digits, '-' and '_', and only a
    // value that starts with a quote is quoted (it must end there too).
    bool lenientParameters = false;
    // RFC 6868 escapes in parameter values: ^n newline, ^' quote, ^^ caret.
    bool caretEscapes = false;
    // Names a parameter written without '=' ("TEL;HOME:..." of vCard 2.1)
    // from its text, which becomes its one value. Without it such a
    // parameter is an error.
    std::string (*bareParameterName)(std::string_view text) = nullptr;
};

enum class ContentLineError {
    None,
    NoName,        // the line does not start with a name (or the name holds other characters)
    BadGroup,      // "x y.NAME" or ".NAME"
    BadParameter,  // a parameter without a name or without '='
    UnclosedQuote, // a quoted parameter value is not closed
    NoColon,       // no ':' after the name and parameters
};

// Splits one unfolded content line. On an error `out` holds what was read
// up to it (its name, when there was one).
ContentLineError parseContentLine(std::string_view line, const ContentLineSyntax& syntax, ContentLine& out);

// Appends ";NAME=v1,v2" for each parameter. A value holding ':', ';' or ','
// is quoted. A double quote or line break can't be written as such: with
// caret escapes they become ^' and ^n (and '^' becomes ^^); without, they
// are left out.
void appendParameters(std::string& line, const std::vector<ContentParameter>& parameters, bool caretEscapes);

} // namespace fnd
