#include "kinlink/src/JSON/KLJsonParser.h"

#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace kinlink {

namespace {

// The C library's white space in the C locale.
constexpr std::array<bool, 256> makeWhitespace() {
    std::array<bool, 256> space{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        space[static_cast<unsigned char>(c)] = true;
    return space;
}
constexpr std::array<bool, 256> kWhitespace = makeWhitespace();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string hexMessage(const char* format, unsigned char byte) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(byte));
    return buf;
}

// Appends a plain run; malformed UTF-8 reads as U+FFFD.
void appendRun(std::string& out, const char* begin, const char* end, bool nonAscii) {
    std::string_view run(begin, static_cast<std::size_t>(end - begin));
    if (nonAscii && !fnd::isValidUtf8(run))
        out += fnd::makeValidUtf8(run);
    else
        out.append(run);
}

// The first byte from `p` on that ends a plain run of string text, and in
// `seen` the bits of the bytes before it (0x80: not all ASCII). Eight bytes
// are looked at together while none of them ends the run.
const char* skipPlainRun(const char* p, const char* end, unsigned char& seen) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::uint64_t words = 0;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t quote = w ^ (ones * '"');
        const std::uint64_t backslash = w ^ (ones * '\\');
        // A zero byte of `quote` or `backslash`, or a byte of `w` below 0x20.
        const std::uint64_t stops =
            ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
        if (stops & highs)
            break;
        words |= w;
        p += 8;
    }
    unsigned char bits = (words & highs) ? 0x80 : 0;
    while (p < end && !jsondetail::kStringStop[static_cast<unsigned char>(*p)]) {
        bits |= static_cast<unsigned char>(*p);
        ++p;
    }
    seen = bits;
    return p;
}

} // namespace

void KLJsonParser::skipWhitespaceRun() {
    while (c_ < end_ && kWhitespace[static_cast<unsigned char>(*c_)])
        ++c_;
}

std::optional<fnd::Value> KLJsonParser::fragmentWithString(std::optional<std::string_view> text) {
    clearErrorTrace();
    if (!text) {
        addErrorWithCode(JSONCodecErrorCode::NilInput, "Input was 'nil'");
        return std::nullopt;
    }
    depth_ = 0;
    c_ = text->data();
    end_ = c_ + text->size();
    // The first NUL byte ends the input: every scanner stops at it as at
    // the end (peek() reads both as NUL), so the text is not searched for one.
    fnd::Value value;
    const bool scanned = scanValue(value);
    // The document alone keeps its region from here on.
    arena_.reset();
    if (!scanned)
        return std::nullopt;
    if (!scanIsAtEnd()) {
        addErrorWithCode(JSONCodecErrorCode::Garbage, "Garbage after JSON");
        return std::nullopt;
    }
    return value;
}

std::optional<fnd::Value> KLJsonParser::objectWithString(std::optional<std::string_view> text) {
    std::optional<fnd::Value> value = fragmentWithString(text);
    if (value && !value->isDictionary() && !value->isArray()) {
        addErrorWithCode(JSONCodecErrorCode::NotJSON, "Valid fragment, but not JSON");
        return std::nullopt;
    }
    return value;
}

bool KLJsonParser::scanIsAtEnd() {
    skipWhitespace();
    return peek() == '\0';
}

bool KLJsonParser::scanValue(fnd::Value& out) {
    skipWhitespace();
    switch (peek()) {
    case '\0':
        addErrorWithCode(JSONCodecErrorCode::EndOfInput, "Unexpected end of string");
        return false;
    case '"': {
        ++c_;
        std::string_view plain;
        if (scanPlainString(plain)) {
            out = arena_.string(plain);
            return true;
        }
        scratch_.clear();
        if (!scanRestOfString(scratch_))
            return false;
        out = arena_.string(scratch_);
        return true;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return scanNumber(out);
    case '+':
        addErrorWithCode(JSONCodecErrorCode::BadNumber, "Leading + disallowed in number");
        return false;
    case '[':
        ++c_;
        return scanRestOfArray(out);
    case '{':
        ++c_;
        return scanRestOfDictionary(out);
    case 't':
        ++c_;
        return scanRestOfTrue(out);
    case 'f':
        ++c_;
        return scanRestOfFalse(out);
    case 'n':
        ++c_;
        return scanRestOfNull(out);
    default:
        addErrorWithCode(JSONCodecErrorCode::Parse, "Unrecognised leading character");
        return false;
    }
}

bool KLJsonParser::scanLiteral(const char* rest, const char* message) {
    std::size_t n = std::strlen(rest);
    if (static_cast<std::size_t>(end_ - c_) >= n && std::memcmp(c_, rest, n) == 0) {
        c_ += n;
        return true;
    }
    addErrorWithCode(JSONCodecErrorCode::Parse, message);
    return false;
}

bool KLJsonParser::scanRestOfTrue(fnd::Value& out) {
    if (!scanLiteral("rue", "Expected 'true'"))
        return false;
    out = fnd::Value(true);
    return true;
}

bool KLJsonParser::scanRestOfFalse(fnd::Value& out) {
    if (!scanLiteral("alse", "Expected 'false'"))
        return false;
    out = fnd::Value(false);
    return true;
}

bool KLJsonParser::scanRestOfNull(fnd::Value& out) {
    if (!scanLiteral("ull", "Expected 'null'"))
        return false;
    out = fnd::Value();
    return true;
}

bool KLJsonParser::scanRestOfArray(fnd::Value& out) {
    if (++depth_ > maxDepth_ && maxDepth_) {
        addErrorWithCode(JSONCodecErrorCode::Depth, "Nested too deep");
        return false;
    }
    // Elements gather on the parser's own stack and move into an array of
    // exactly their number at the end, so big arrays never regrow.
    const std::size_t base = valueStack_.size();
    for (;;) {
        skipWhitespace();
        char ch = peek();
        if (ch == '\0')
            break;
        if (ch == ']') {
            ++c_;
            --depth_;
            fnd::Array array(std::make_move_iterator(valueStack_.begin() + static_cast<std::ptrdiff_t>(base)),
                             std::make_move_iterator(valueStack_.end()));
            valueStack_.resize(base);
            out = arena_.array(std::move(array));
            return true;
        }
        fnd::Value element;
        if (!scanValue(element)) {
            valueStack_.resize(base);
            addErrorWithCode(JSONCodecErrorCode::Parse, "Expected value while parsing array");
            return false;
        }
        valueStack_.push_back(std::move(element));
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == ']') {
                valueStack_.resize(base);
                addErrorWithCode(JSONCodecErrorCode::TrailingComma, "Trailing comma disallowed in array");
                return false;
            }
        }
    }
    valueStack_.resize(base);
    addErrorWithCode(JSONCodecErrorCode::EndOfInput, "End of input while parsing array");
    return false;
}

bool KLJsonParser::scanRestOfDictionary(fnd::Value& out) {
    if (++depth_ > maxDepth_ && maxDepth_) {
        addErrorWithCode(JSONCodecErrorCode::Depth, "Nested too deep");
        return false;
    }
    const std::size_t base = entryStack_.size();
    auto fail = [&](JSONCodecErrorCode code, std::string message) {
        entryStack_.resize(base);
        addErrorWithCode(code, std::move(message));
        return false;
    };
    for (;;) {
        skipWhitespace();
        char ch = peek();
        if (ch == '\0')
            break;
        if (ch == '}') {
            ++c_;
            --depth_;
            const std::size_t count = entryStack_.size() - base;
            // Small objects had their keys checked as they were read.
            out = arena_.dictionary(std::span(entryStack_.data() + base, count), count <= kCheckedKeys);
            entryStack_.resize(base);
            return true;
        }
        if (ch != '"')
            return fail(JSONCodecErrorCode::Parse, "Object key string expected");
        ++c_;
        std::string_view plainKey;
        const bool plain = scanPlainString(plainKey);
        std::string key(plainKey);
        if (!plain && !scanRestOfString(key))
            return fail(JSONCodecErrorCode::Parse, "Object key string expected");
        skipWhitespace();
        if (peek() != ':')
            return fail(JSONCodecErrorCode::Parse, "Expected ':' separating key and value");
        ++c_;
        fnd::Value value;
        if (!scanValue(value))
            return fail(JSONCodecErrorCode::Parse, "Object value expected for key: " + key);
        // A repeated key keeps its first place and takes the last value;
        // small objects are checked here, larger ones as they are made.
        bool repeated = false;
        if (entryStack_.size() - base < kCheckedKeys)
            for (std::size_t i = base; i < entryStack_.size() && !repeated; ++i)
                if (entryStack_[i].first == key) {
                    entryStack_[i].second = std::move(value);
                    repeated = true;
                }
        if (!repeated)
            entryStack_.emplace_back(std::move(key), std::move(value));
        skipWhitespace();
        if (peek() == ',') {
            ++c_;
            skipWhitespace();
            if (peek() == '}')
                return fail(JSONCodecErrorCode::TrailingComma, "Trailing comma disallowed in object");
        }
    }
    return fail(JSONCodecErrorCode::EndOfInput, "End of input while parsing object");
}

bool KLJsonParser::scanPlainString(std::string_view& out) {
    unsigned char seen = 0;
    const char* p = skipPlainRun(c_, end_, seen);
    if (p >= end_ || *p != '"')
        return false; // an escape, a control byte, a NUL or the end
    std::string_view run(c_, static_cast<std::size_t>(p - c_));
    if ((seen & 0x80) && !fnd::isValidUtf8(run))
        return false;
    out = run;
    c_ = p + 1;
    return true;
}

bool KLJsonParser::scanRestOfString(std::string& out) {
    for (;;) {
        const char* start = c_;
        unsigned char seen = 0;
        c_ = skipPlainRun(c_, end_, seen);
        if (c_ > start)
            appendRun(out, start, c_, seen & 0x80);
        unsigned char ch = static_cast<unsigned char>(peek());
        if (ch == '\0') {
            addErrorWithCode(JSONCodecErrorCode::EndOfInput, "Unexpected EOF while parsing string");
            return false;
        }
        if (ch == '"') {
            ++c_;
            return true;
        }
        if (ch != '\\') {
            addErrorWithCode(JSONCodecErrorCode::ControlCharacter,
                             hexMessage("Unescaped control character '0x%x'", ch));
            return false;
        }
        ++c_;
        unsigned char escape = static_cast<unsigned char>(peek());
        switch (escape) {
        case '"':
        case '/':
        case '\\':
            out += static_cast<char>(escape);
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            ++c_;
            if (!scanUnicodeChar(out)) {
                addErrorWithCode(JSONCodecErrorCode::Unicode, "Broken unicode character");
                return false;
            }
            continue;
        default:
            addErrorWithCode(JSONCodecErrorCode::Escape,
                             hexMessage("Illegal escape sequence '0x%x'", escape));
            return false;
        }
        ++c_;
    }
}

bool KLJsonParser::scanUnicodeChar(std::string& out) {
    unsigned high = 0;
    if (!scanHexQuad(high)) {
        addErrorWithCode(JSONCodecErrorCode::Unicode, "Missing hex quad");
        return false;
    }
    char32_t character = high;
    if (high >= 0xD800 && high <= 0xDBFF) {
        unsigned low = 0;
        bool lowFollows = peek() == '\\';
        if (lowFollows) {
            ++c_;
            lowFollows = peek() == 'u';
        }
        if (lowFollows) {
            ++c_;
            lowFollows = scanHexQuad(low);
        }
        if (!lowFollows) {
            addErrorWithCode(JSONCodecErrorCode::Unicode, "Missing low character in surrogate pair");
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            addErrorWithCode(JSONCodecErrorCode::Unicode, "Invalid low surrogate char");
            return false;
        }
        character = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    } else if (high >= 0xDC00 && high <= 0xDFFF) {
        addErrorWithCode(JSONCodecErrorCode::Unicode, "Invalid high character in surrogate pair");
        return false;
    }
    fnd::appendUtf8(out, character);
    return true;
}

bool KLJsonParser::scanHexQuad(unsigned& out) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        char ch = peek();
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        if (digit < 0) {
            addErrorWithCode(JSONCodecErrorCode::Unicode, "Missing hex digit in quad");
            return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        ++c_;
    }
    out = value;
    return true;
}

bool KLJsonParser::scanNumber(fnd::Value& out) {
    const char* start = c_;
    bool whole = true;
    bool hasExponent = false;
    if (peek() == '-') {
        ++c_;
        if (!isDigit(peek())) {
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "No digits after initial minus");
            return false;
        }
    }
    if (peek() == '0') {
        ++c_;
        if (isDigit(peek())) {
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else {
        while (isDigit(peek()))
            ++c_;
    }
    if (peek() == '.') {
        ++c_;
        whole = false;
        if (!isDigit(peek())) {
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "No digits after decimal point");
            return false;
        }
        while (isDigit(peek()))
            ++c_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++c_;
        whole = false;
        hasExponent = true;
        if (peek() == '+' || peek() == '-')
            ++c_;
        if (!isDigit(peek())) {
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "No digits after exponent");
            return false;
        }
        while (isDigit(peek()))
            ++c_;
    }
    const std::string_view text(start, static_cast<std::size_t>(c_ - start));
    // Most numbers are whole and of int64's range (ids too): their value is
    // their digits. Nineteen digits do not overflow 64 bits.
    const bool negative = *start == '-';
    const std::size_t digits = text.size() - (negative ? 1 : 0);
    if (whole && digits <= 19) {
        std::uint64_t magnitude = 0;
        for (char ch : text.substr(text.size() - digits))
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(ch - '0');
        const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
        if (magnitude <= limit) {
            out = fnd::Value::decimal(negative ? static_cast<std::int64_t>(0 - magnitude)
                                               : static_cast<std::int64_t>(magnitude));
            return true;
        }
    }
    // A fraction without an exponent is its own canonical text once its
    // trailing zeros go.
    if (!whole && !hasExponent && digits <= kDirectFractionDigits) {
        std::string_view canonical = text;
        while (canonical.back() == '0')
            canonical.remove_suffix(1);
        if (canonical.back() == '.') {
            canonical.remove_suffix(1);
            if (canonical.size() - (*start == '-' ? 1 : 0) <= 18) {
                std::int64_t magnitude = 0;
                for (char ch : canonical.substr(*start == '-' ? 1 : 0))
                    magnitude = magnitude * 10 + (ch - '0');
                out = fnd::Value::decimal(*start == '-' ? -magnitude : magnitude);
                return true;
            }
        } else {
            out = arena_.decimal(fnd::Decimal{std::string(canonical)}, false);
            return true;
        }
    }
    std::optional<fnd::Decimal> decimal = fnd::parseDecimalNumber(text, fnd::DecimalDigits::All);
    if (!decimal) {
        addErrorWithCode(JSONCodecErrorCode::BadNumber, "Failed creating decimal instance");
        return false;
    }
    out = arena_.decimal(std::move(*decimal));
    return true;
}

} // namespace kinlink
