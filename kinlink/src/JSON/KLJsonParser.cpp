#include "kinlink/src/JSON/KLJsonParser.h"

#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether the eight bytes from `p` on are all decimal digits, and in `value`
// the number they write. A byte is a digit when its high half is 3 and
// adding 6 leaves that half alone (a byte of 0xfa or more, whose sum would
// carry into the next byte, already fails the first test).
bool eightDigitsAt(const char* p, const char* end, std::uint64_t& value) {
    if constexpr (std::endian::native != std::endian::little)
        return false;
    if (end - p < 8)
        return false;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0ull, threes = 0x3030303030303030ull;
    if ((w & highs) != threes || ((w + 0x0606060606060606ull) & highs) != threes)
        return false;
    // The first digit is the lowest byte: pairs of digits in the even
    // bytes, then the four pairs put together.
    w -= threes;
    w = w * 10 + (w >> 8);
    constexpr std::uint64_t evens = 0x000000FF000000FFull;
    value = ((w & evens) * (100 + (1000000ull << 32)) + ((w >> 16) & evens) * (1 + (10000ull << 32))) >> 32;
    return true;
}

// The value of a hexadecimal digit, -1 for any other byte.
constexpr std::array<signed char, 256> makeHexDigits() {
    std::array<signed char, 256> digits{};
    for (int b = 0; b < 256; ++b)
        digits[static_cast<std::size_t>(b)] = -1;
    for (int d = 0; d < 10; ++d)
        digits[static_cast<std::size_t>('0' + d)] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
        digits[static_cast<std::size_t>('a' + d)] = static_cast<signed char>(10 + d);
        digits[static_cast<std::size_t>('A' + d)] = static_cast<signed char>(10 + d);
    }
    return digits;
}
constexpr std::array<signed char, 256> kHexDigit = makeHexDigits();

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
// `seen` the bits of the bytes before it (0x80: not all ASCII). Sixteen
// bytes (with SSE2), then eight, are looked at together while none of them
// ends the run.
const char* skipPlainRun(const char* p, const char* end, unsigned char& seen) {
    unsigned char bits = 0;
#if defined(__SSE2__)
    {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control = _mm_set1_epi8(0x1f);
        int highs = 0;
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // A quote, a backslash, or a byte of at most 0x1f (the larger of
            // it and 0x1f is 0x1f).
            const __m128i stops =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
            const int stopMask = _mm_movemask_epi8(stops);
            const int highMask = _mm_movemask_epi8(v);
            if (stopMask) {
                const int before = __builtin_ctz(static_cast<unsigned>(stopMask));
                seen = ((highs | (highMask & ((1 << before) - 1))) != 0) ? 0x80 : 0;
                return p + before;
            }
            highs |= highMask;
            p += 16;
        }
        bits = highs ? 0x80 : 0;
    }
#endif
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
    if (words & highs)
        bits |= 0x80;
    while (p < end && !jsondetail::kStringStop[static_cast<unsigned char>(*p)]) {
        bits |= static_cast<unsigned char>(*p);
        ++p;
    }
    seen = bits;
    return p;
}

// Keys of one object mostly differ in their length or first character.
bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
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
        switch (scanString(plain, scratch_)) {
        case StringRead::Plain:
            out = arena_.string(plain);
            return true;
        case StringRead::Escaped:
            out = arena_.string(scratch_);
            return true;
        case StringRead::Failed:
            return false;
        }
        return false;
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

template <std::size_t N> bool KLJsonParser::scanLiteral(const char (&rest)[N], const char* message) {
    // The literal's length is known here: the comparison is a load or two.
    constexpr std::size_t n = N - 1;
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
    // exactly their number, in the region, at the end: big arrays never
    // regrow.
    const std::size_t base = valueStack_.size();
    for (;;) {
        skipWhitespace();
        char ch = peek();
        if (ch == '\0')
            break;
        if (ch == ']') {
            ++c_;
            --depth_;
            out = arena_.array(std::span(valueStack_.data() + base, valueStack_.size() - base));
            valueStack_.resize(base);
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
    const std::size_t keyBase = keyHolds_.size();
    auto fail = [&](JSONCodecErrorCode code, std::string message) {
        entryStack_.resize(base);
        keyHolds_.resize(keyBase);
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
            keyHolds_.resize(keyBase);
            return true;
        }
        if (ch != '"')
            return fail(JSONCodecErrorCode::Parse, "Object key string expected");
        ++c_;
        std::string_view key;
        switch (scanString(key, scratch_)) {
        case StringRead::Plain:
            break;
        case StringRead::Escaped:
            // The scratch buffer serves the strings of the value next: the
            // key moves to the region, where its characters stay put.
            keyHolds_.push_back(arena_.string(scratch_));
            key = keyHolds_.back().stringView();
            break;
        case StringRead::Failed:
            return fail(JSONCodecErrorCode::Parse, "Object key string expected");
        }
        skipWhitespace();
        if (peek() != ':')
            return fail(JSONCodecErrorCode::Parse, "Expected ':' separating key and value");
        ++c_;
        fnd::Value value;
        if (!scanValue(value))
            return fail(JSONCodecErrorCode::Parse, "Object value expected for key: " + std::string(key));
        // A repeated key keeps its first place and takes the last value;
        // small objects are checked here, larger ones as they are made.
        bool repeated = false;
        const std::size_t at = entryStack_.size();
        if (at - base < kCheckedKeys)
            for (std::size_t i = base; i < at; ++i)
                if (sameKey(entryStack_[i].first, key)) {
                    entryStack_[i].second = std::move(value);
                    repeated = true;
                    break;
                }
        if (!repeated)
            entryStack_.emplace_back(key, std::move(value));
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

KLJsonParser::StringRead KLJsonParser::scanString(std::string_view& plain, std::string& escaped) {
    unsigned char seen = 0;
    const char* p = skipPlainRun(c_, end_, seen);
    if (p < end_ && *p == '"') {
        std::string_view run(c_, static_cast<std::size_t>(p - c_));
        if (!(seen & 0x80) || fnd::isValidUtf8(run)) {
            plain = run;
            c_ = p + 1;
            return StringRead::Plain;
        }
    }
    // The run read so far is kept; the rest is read from where it ends.
    escaped.clear();
    if (p > c_)
        appendRun(escaped, c_, p, seen & 0x80);
    c_ = p;
    return scanRestOfString(escaped) ? StringRead::Escaped : StringRead::Failed;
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
    if (end_ - c_ >= 4) {
        const int a = kHexDigit[static_cast<unsigned char>(c_[0])],
                  b = kHexDigit[static_cast<unsigned char>(c_[1])],
                  c = kHexDigit[static_cast<unsigned char>(c_[2])],
                  d = kHexDigit[static_cast<unsigned char>(c_[3])];
        if ((a | b | c | d) >= 0) {
            out = static_cast<unsigned>(a << 12 | b << 8 | c << 4 | d);
            c_ += 4;
            return true;
        }
    }
    // A missing digit: the read position stops at it.
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = kHexDigit[static_cast<unsigned char>(peek())];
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
    // One pass over the characters: the grammar is checked, and the digits
    // of the significand (while there are at most 19 of them, which 64 bits
    // hold) and of the exponent are added up on the way.
    const char* const start = c_;
    const char* p = c_;
    auto digitAt = [this](const char* q) { return q < end_ && isDigit(*q); };
    const bool negative = *p == '-';
    if (negative) {
        ++p;
        if (!digitAt(p)) {
            c_ = p;
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "No digits after initial minus");
            return false;
        }
    }
    std::uint64_t significand = 0;
    std::size_t significandDigits = 0; // integer and fraction digits, leading zeros included
    auto addDigit = [&](char ch) {
        if (++significandDigits <= 19)
            significand = significand * 10 + static_cast<std::uint64_t>(ch - '0');
    };
    // Runs of eight digits while the significand still takes them whole;
    // answers how many digits it added.
    auto addEightDigits = [&]() {
        const std::size_t before = significandDigits;
        std::uint64_t eight;
        while (significandDigits + 8 <= 19 && eightDigitsAt(p, end_, eight)) {
            significand = significand * 100000000 + eight;
            significandDigits += 8;
            p += 8;
        }
        return significandDigits - before;
    };
    if (*p == '0') {
        ++p;
        ++significandDigits;
        if (digitAt(p)) {
            c_ = p;
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "Leading 0 disallowed in number");
            return false;
        }
    } else {
        addEightDigits();
        while (digitAt(p))
            addDigit(*p++);
    }
    std::size_t fractionDigits = 0;
    if (p < end_ && *p == '.') {
        ++p;
        if (!digitAt(p)) {
            c_ = p;
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "No digits after decimal point");
            return false;
        }
        fractionDigits += addEightDigits();
        while (digitAt(p)) {
            addDigit(*p++);
            ++fractionDigits;
        }
    }
    bool hasExponent = false;
    bool exponentNegative = false;
    long exponent = 0;
    std::size_t exponentDigits = 0;
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        hasExponent = true;
        if (p < end_ && (*p == '+' || *p == '-'))
            exponentNegative = *p++ == '-';
        if (!digitAt(p)) {
            c_ = p;
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "No digits after exponent");
            return false;
        }
        while (digitAt(p)) {
            if (++exponentDigits <= 4)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
    }
    c_ = p;
    const bool whole = fractionDigits == 0 && !hasExponent;
    const std::string_view text(start, static_cast<std::size_t>(p - start));
    // Most numbers are whole and of int64's range (ids too): their value is
    // their digits. Nineteen digits do not overflow 64 bits.
    if (whole && significandDigits <= 19) {
        const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
        if (significand <= limit) {
            out = fnd::Value::decimal(negative ? static_cast<std::int64_t>(0 - significand)
                                               : static_cast<std::int64_t>(significand));
            return true;
        }
    }
    // A fraction without an exponent is its own canonical text once its
    // trailing zeros go.
    const std::size_t characters = text.size() - (negative ? 1 : 0);
    if (!whole && !hasExponent && characters <= kDirectFractionDigits) {
        std::string_view canonical = text;
        while (canonical.back() == '0')
            canonical.remove_suffix(1);
        if (canonical.back() == '.') {
            canonical.remove_suffix(1);
            if (canonical.size() - (negative ? 1 : 0) <= 18) {
                std::int64_t magnitude = 0;
                for (char ch : canonical.substr(negative ? 1 : 0))
                    magnitude = magnitude * 10 + (ch - '0');
                out = fnd::Value::decimal(negative ? -magnitude : magnitude);
                return true;
            }
        } else {
            out = arena_.decimal(fnd::Decimal{std::string(canonical)}, false);
            return true;
        }
    }
    // A significand of at most 19 digits with a short exponent: its
    // canonical text is written here, as the decimal parser writes it.
    if (hasExponent && significandDigits <= 19 && exponentDigits <= 4) {
        if (significand == 0) {
            out = fnd::Value::decimal(0);
            return true;
        }
        long power = (exponentNegative ? -exponent : exponent) - static_cast<long>(fractionDigits);
        while (significand % 10 == 0) {
            significand /= 10;
            ++power;
        }
        char digits[20];
        const auto [digitsEnd, ec] = std::to_chars(digits, digits + sizeof digits, significand);
        const std::string_view written(digits, static_cast<std::size_t>(digitsEnd - digits));
        // The decimal type's range: 38 digits times 10^-128 to 10^127.
        const long spare = 38 - static_cast<long>(written.size());
        if (power < -128 || power - spare > 127) {
            addErrorWithCode(JSONCodecErrorCode::BadNumber, "Failed creating decimal instance");
            return false;
        }
        out = arena_.decimal(fnd::Decimal{fnd::canonicalDecimalText(negative, written, power)}, power >= 0);
        return true;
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
