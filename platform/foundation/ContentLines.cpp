/*
 * Splits a text into physical lines, joins folded lines, folds long lines for writing, escapes and
 * unescapes TEXT values, and parses and writes a content line's group, name and parameters. A
 * reader splits the text with splitPhysicalLines, walks it with unfoldLine to get each logical
 * line, and hands that line to parseContentLine. ContentLineSyntax decides how forgiving
 * readParameters and readParameterValue are and whether caret escapes apply. A writer builds a
 * line with appendParameters and escapeContentText, then passes it to foldContentLine.
 * PhysicalLine holds byte offsets, so it must be read against the same text it was split from.
 */
#include "platform/foundation/ContentLines.h"

#include "platform/foundation/AsciiText.h"

#include <algorithm>

namespace fnd {

namespace {

// Names are letters, digits and '-'; '_' is accepted too, as some programs write it.
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isContinuationByte(char c) {
    // A UTF-8 continuation byte has the form 10xxxxxx, so masking the top two bits and comparing
    // with 0x80 tells it apart from a lead or ASCII byte.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// RFC 6868: ^n newline, ^' double quote, ^^ caret; any other '^' stays.
std::string unescapeCarets(std::string_view s) {
    if (s.find('^') == std::string_view::npos)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A caret that is the last character has nothing after it, so it falls through and is
        // copied as is.
        if (s[i] == '^' && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == 'n' || n == 'N' || n == '\'' || n == '^') {
                // For example, a^nb gives a, LF, b; ^'x^' gives "x"; ^x stays ^x, because x is not
                // an escape.
                out += n == '\'' ? '"' : n == '^' ? '^' : '\n';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// One parameter value starting at `i`; `i` ends on the ',', ';' or ':' after
// it (or at the end of the line).
ContentLineError readParameterValue(std::string_view line, std::size_t& i, const ContentLineSyntax& syntax,
                                    std::string& value) {
    std::size_t start = i;
    // Here quotes only decide whether separators count: a"b,c"d is one value with its quotes kept.
    if (syntax.lenientParameters) {
        bool quoted = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ',' || c == ';' || c == ':'))
                break;
        }
        // An odd number of quotes before the end of the line is an error, not a value that runs to
        // the end.
        if (quoted)
            return ContentLineError::UnclosedQuote;
        std::string_view raw = line.substr(start, i - start);
        // Quotes are removed only when they enclose the whole value: "x" gives x, while x"y" keeps
        // its quotes.
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
            raw = raw.substr(1, raw.size() - 2);
        value = std::string(raw);
    } else if (i < line.size() && line[i] == '"') {
        std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos)
            return ContentLineError::UnclosedQuote;
        value = std::string(line.substr(i + 1, close - i - 1));
        i = close + 1;
    } else {
        while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':')
            ++i;
        value = std::string(line.substr(start, i - start));
    }
    // Caret escapes are undone after the quotes are removed, so ^' becomes a quote character in
    // the value and never closes it.
    if (syntax.caretEscapes)
        value = unescapeCarets(value);
    return ContentLineError::None;
}

// The parameters after the name; `i` is on the first ';' and ends after them.
ContentLineError readParameters(std::string_view line, std::size_t& i, const ContentLineSyntax& syntax,
                                std::vector<ContentParameter>& out) {
    // Each pass reads one parameter. The loop ends at the first character that is not ';', which
    // is normally the ':' before the value.
    while (i < line.size() && line[i] == ';') {
        ++i;
        std::size_t nameStart = i;
        if (syntax.lenientParameters) {
            while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':')
                ++i;
        } else {
            while (i < line.size() && isNameChar(line[i]))
                ++i;
        }
        std::string_view name = line.substr(nameStart, i - nameStart);
        if (i >= line.size() || line[i] != '=') {
            if (syntax.lenientParameters && name.empty())
                continue; // ";;" or ";:"
            // A bare parameter needs the callback, a non-empty name, and a ';', ':' or the line
            // end after it. In strict mode, a name that stops on any other character fails here.
            if (!syntax.bareParameterName || name.empty() ||
                (i < line.size() && line[i] != ';' && line[i] != ':'))
                return ContentLineError::BadParameter;
            // The callback gives the parameter's name from the bare text, and that text becomes
            // the parameter's one value.
            out.push_back({syntax.bareParameterName(name), {std::string(name)}});
            continue;
        }
        if (name.empty() && !syntax.lenientParameters)
            return ContentLineError::BadParameter;
        ContentParameter parameter;
        parameter.name = asciiUppercase(name);
        ++i; // '='
        // Values are read until one is not followed by a comma. An empty value, as in X=a,,b, is
        // kept as an empty string.
        while (true) {
            std::string value;
            if (auto error = readParameterValue(line, i, syntax, value); error != ContentLineError::None)
                return error;
            parameter.values.push_back(std::move(value));
            if (i < line.size() && line[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        out.push_back(std::move(parameter));
    }
    return ContentLineError::None;
}

} // namespace

std::vector<PhysicalLine> splitPhysicalLines(std::string_view text, LineEnds ends) {
    std::vector<PhysicalLine> lines;
    splitPhysicalLines(text, ends, lines);
    return lines;
}

void splitPhysicalLines(std::string_view text, LineEnds ends, std::vector<PhysicalLine>& lines) {
    lines.clear();
    // Room for every line ended by LF at once (the common line ends).
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    // In CRorLF mode either byte ends a line. A CR followed by LF is merged below, so CRLF makes
    // one line end and not an extra empty line.
    const char* breaks = ends == LineEnds::LF ? "\n" : "\r\n";
    std::size_t pos = 0;
    // The loop stops once pos reaches the size, so a trailing line end adds no empty line:
    // "a\nb\n" gives {0,1,2} and {2,3,4}, and empty text gives none.
    while (pos < text.size()) {
        std::size_t lineEnd = text.find_first_of(breaks, pos);
        if (lineEnd == std::string_view::npos) {
            std::size_t end = text.size();
            // The text is not empty here, because pos < size.
            if (ends == LineEnds::LF && text.back() == '\r')
                --end;
            lines.push_back({pos, end, text.size()});
            break;
        }
        std::size_t next = lineEnd + 1;
        if (ends == LineEnds::LF) {
            // The CR is left out of the content, while next still points past the LF.
            if (lineEnd > pos && text[lineEnd - 1] == '\r')
                --lineEnd;
        } else if (text[lineEnd] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        lines.push_back({pos, lineEnd, next});
        pos = next;
    }
}

bool isContinuationLine(std::string_view text, const PhysicalLine& line) {
    return line.end > line.start && (text[line.start] == ' ' || text[line.start] == '\t');
}

std::size_t unfoldLine(std::string_view text, const std::vector<PhysicalLine>& lines, std::size_t first,
                       std::string& out) {
    // Only one leading space or tab is dropped from each continuation, so any further whitespace
    // stays in the value.
    out.append(text.substr(lines[first].start, lines[first].end - lines[first].start));
    std::size_t j = first + 1;
    for (; j < lines.size() && isContinuationLine(text, lines[j]); ++j)
        out.append(text.substr(lines[j].start + 1, lines[j].end - lines[j].start - 1));
    return j;
}

std::string foldContentLine(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 70 * 3 + 2);
    std::size_t pos = 0;
    bool first = true;
    do {
        // The first piece holds 75 octets and each later one 74, leaving room for its leading
        // space. A 160-octet line gives pieces of 75, 74 and 11.
        std::size_t room = first ? kContentLineOctets : kContentLineOctets - 1;
        std::size_t cut = std::min(line.size(), pos + room);
        if (cut < line.size()) {
            // Back off to the start of a UTF-8 sequence (at most 3 bytes; on
            // invalid input the cut stays where it was).
            std::size_t back = cut;
            // The back > pos + 1 bound keeps every piece at least one byte long, so pos always
            // advances.
            for (int i = 0; i < 3 && back > pos + 1 && isContinuationByte(line[back]); ++i)
                --back;
            // If three steps back do not reach a lead or ASCII byte, the cut stays at the full
            // width.
            if (!isContinuationByte(line[back]))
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

std::string escapeContentText(std::string_view text) {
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
        // A lone CR or a CR followed by LF becomes a single \n, so CRLF does not turn into two
        // line breaks.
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

std::string unescapeContentText(std::string_view text) {
    if (text.find('\\') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // The backslash is dropped and the next character is kept, so an escaped semicolon gives a
        // semicolon and a doubled backslash gives one backslash.
        char next = text[++i];
        out += (next == 'n' || next == 'N') ? '\n' : next;
    }
    return out;
}

bool isContentLineName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), isNameChar);
}

const ContentParameter* findParameter(const std::vector<ContentParameter>& parameters,
                                      std::string_view name) {
    // Parameters are searched in order, so a repeated name finds its first occurrence.
    for (const ContentParameter& p : parameters)
        if (equalsIgnoringAsciiCase(p.name, name))
            return &p;
    return nullptr;
}

ContentLineError parseContentLine(std::string_view line, const ContentLineSyntax& syntax, ContentLine& out) {
    // Every field is cleared first, so after an error `out` holds only what this line gave, never
    // values from a previous line.
    out.group.clear();
    out.name.clear();
    out.parameters.clear();
    out.value.clear();
    if (line.find(':') == std::string_view::npos)
        return ContentLineError::NoColon;
    // The colon check above guarantees that this search finds a separator. The name ends at the
    // first ';' or ':', before any quoted parameter value.
    std::size_t i = line.find_first_of(";:");
    std::string_view name = line.substr(0, i);
    if (syntax.groups) {
        // Only the first dot splits off the group. In a.b.C, the remaining b.C fails the name
        // check.
        if (std::size_t dot = name.find('.'); dot != std::string_view::npos) {
            if (!isContentLineName(name.substr(0, dot)))
                return ContentLineError::BadGroup;
            out.group = std::string(name.substr(0, dot));
            name.remove_prefix(dot + 1);
        }
    }
    if (!isContentLineName(name))
        return ContentLineError::NoName;
    out.name = asciiUppercase(name);
    if (auto error = readParameters(line, i, syntax, out.parameters); error != ContentLineError::None)
        return error;
    // In strict mode, text right after a closing quote ends the parameters here and is reported as
    // NoColon.
    if (i >= line.size() || line[i] != ':')
        return ContentLineError::NoColon;
    // The value is kept raw with its escapes, for unescapeContentText or a format-specific reader.
    out.value = std::string(line.substr(i + 1));
    return ContentLineError::None;
}

void appendParameters(std::string& line, const std::vector<ContentParameter>& parameters, bool caretEscapes) {
    for (const ContentParameter& parameter : parameters) {
        line += ';';
        line += parameter.name;
        line += '=';
        for (std::size_t k = 0; k < parameter.values.size(); ++k) {
            if (k)
                line += ',';
            const std::string& value = parameter.values[k];
            std::string written;
            written.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i) {
                char c = value[i];
                // A CRLF pair in the value becomes a single ^n.
                if (caretEscapes && c == '^') {
                    written += "^^";
                } else if (caretEscapes && c == '"') {
                    written += "^'";
                } else if (caretEscapes && (c == '\n' || c == '\r')) {
                    written += "^n";
                    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                        ++i;
                } else if (c != '"' && c != '\r' && c != '\n') {
                    written += c;
                }
            }
            // Quoting is decided on the written form: a,b is written as "a,b". Because every quote
            // has already been escaped or removed, the added quotes cannot be closed early.
            if (written.find_first_of(":;,") != std::string::npos)
                line += '"' + written + '"';
            else
                line += written;
        }
    }
}

} // namespace fnd
