/*
 * Parses each "%" conversion once with readConversion() into a Spec, then either prints it against
 * the arguments (Formatter) or, with no arguments at hand, records what each argument would be
 * read as (formatArgumentKinds()). Formatter walks the format left to right, copying literal text.
 * For each conversion it asks an ArgumentCursor which argument to read: first for a "*" width,
 * then a "*" precision, then the value. Numbers go through snprintf with 64-bit values; text is
 * cut and padded by code points in appendText(). A problem never stops the walk: fail() keeps only
 * the first, which formatStringChecked() turns into an Error and formatString() drops.
 */
#include "platform/foundation/StringFormat.h"

#include "platform/foundation/Text.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace fnd {

namespace {

// Values above this, from the format or from "*" arguments, are reported as InvalidSpecifier and
// then cut back to it.
constexpr int kMaxWidth = 4096;

// Char is "hh", Short "h", Long "l", LongLong "ll", "q" or "j", Size "z" or "t", LongDouble "L".
// Integer conversions use them only to truncate; real conversions ignore them.
enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size };

struct Spec {
    int position = 0; // 1-based; 0 = next sequential argument
    std::string flags;
    std::optional<int> width;
    bool widthFromArgument = false;
    // widthPosition and precisionPosition follow the rule of position for "*" and "*m$": 0 takes
    // the next argument, and -1 marks a malformed "*m$".
    int widthPosition = 0;
    std::optional<int> precision;
    bool precisionFromArgument = false;
    int precisionPosition = 0;
    Length length = Length::None;
    char conversion = 0;
};

const char* describe(StringFormatError code) {
    switch (code) {
    case StringFormatError::UnknownConversion:
        return "Unknown conversion in format";
    case StringFormatError::MissingArgument:
        return "Too few arguments for format";
    case StringFormatError::TypeMismatch:
        return "Argument does not match its conversion";
    case StringFormatError::MixedPositional:
        return "Positional and sequential conversions mixed in format";
    case StringFormatError::IncompleteSpecifier:
        return "Incomplete conversion at the end of format";
    case StringFormatError::InvalidSpecifier:
        return "Invalid position, width or precision in format";
    }
    return "Invalid format";
}

// Reads decimal digits at `i`; nullopt when there are none.
std::optional<long> readNumber(std::string_view format, std::size_t& i) {
    if (i >= format.size() || format[i] < '0' || format[i] > '9')
        return std::nullopt;
    long n = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Digits after n reaches 1,000,000 are consumed but not added, so n cannot overflow and
        // stays below 10,000,000: "123456789" reads as 1234567, still beyond every limit the
        // callers check.
        if (n < 1'000'000)
            n = n * 10 + (format[i] - '0');
        ++i;
    }
    return n;
}

// "*" or "*m$" at `i`; returns the position (0 = sequential) or -1 when
// the position is malformed.
int readStarPosition(std::string_view format, std::size_t& i) {
    // Works on a copy so that digits without a following "$" stay unread: in "*5d" the star takes
    // the next argument, and "5" then ends the length loop and becomes an unknown conversion.
    std::size_t j = i;
    if (auto n = readNumber(format, j); n && j < format.size() && format[j] == '$') {
        i = j + 1;
        // "*0$" and any value above 1,000,000 give -1, which readConversion() turns into invalid.
        return *n >= 1 && *n <= 1'000'000 ? static_cast<int>(*n) : -1;
    }
    return 0;
}

// One conversion as written: "%%", or a specifier and where it ends.
struct Conversion {
    Spec spec;
    std::size_t end = 0;     // the index just after it
    bool percent = false;    // "%%"
    bool invalid = false;    // a position of 0, a malformed "*m$"
    bool incomplete = false; // cut off by the end of the format
};

// Reads the conversion whose "%" is at `start`.
Conversion readConversion(std::string_view format, std::size_t start) {
    Conversion c;
    std::size_t i = start + 1;
    // "%%" is settled before anything else, so it never takes an argument.
    if (i < format.size() && format[i] == '%') {
        c.percent = true;
        c.end = i + 1;
        return c;
    }
    Spec& spec = c.spec;
    // Position "n$".
    {
        // Digits count as a position only when "$" follows. Otherwise j is dropped and the same
        // digits are read again as flags and width, so "%05d" keeps flag "0" and width 5.
        std::size_t j = i;
        if (auto n = readNumber(format, j); n && j < format.size() && format[j] == '$') {
            // A position of 0 stays 0 in spec.position, which would mean "next argument"; invalid
            // makes both callers refuse the conversion before any argument is read.
            if (*n < 1)
                c.invalid = true;
            spec.position = static_cast<int>(*n);
            i = j + 1;
        }
    }
    // Flags may repeat in any order; "'" is kept here and dropped only when the C format is built.
    while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos)
        spec.flags += format[i++];
    if (i < format.size() && format[i] == '*') {
        ++i;
        spec.widthFromArgument = true;
        spec.widthPosition = readStarPosition(format, i);
        c.invalid |= spec.widthPosition < 0;
    } else if (auto n = readNumber(format, i)) {
        spec.width = static_cast<int>(*n);
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            ++i;
            spec.precisionFromArgument = true;
            spec.precisionPosition = readStarPosition(format, i);
            c.invalid |= spec.precisionPosition < 0;
        } else {
            spec.precision = static_cast<int>(readNumber(format, i).value_or(0));
        }
    }
    // A second "h" turns Short into Char and a second "l" turns Long into LongLong; the first
    // other character ends the loop and becomes the conversion.
    while (i < format.size()) {
        char ch = format[i];
        if (ch == 'h')
            spec.length = spec.length == Length::Short ? Length::Char : Length::Short;
        else if (ch == 'l')
            spec.length = spec.length == Length::Long ? Length::LongLong : Length::Long;
        else if (ch == 'q' || ch == 'j')
            spec.length = Length::LongLong;
        else if (ch == 'z' || ch == 't')
            spec.length = Length::Size;
        else if (ch == 'L')
            spec.length = Length::LongDouble;
        else
            break;
        ++i;
    }
    // The format ended before a conversion character, as in a trailing "%" or "%-5"; end is the
    // format's size, so scanning stops.
    if (i >= format.size()) {
        c.incomplete = true;
        c.end = format.size();
        return c;
    }
    spec.conversion = format[i++];
    c.end = i;
    return c;
}

// Formatter reports anything outside this set as UnknownConversion, and formatArgumentKinds()
// returns nullopt for it; "n" and "p" are absent.
constexpr std::string_view kConversions = "@sSdiuxXocCfFeEgGaA";

// Which argument each conversion reads: a position (1-based) names one,
// none takes the next; a format may use one way or the other, not both.
class ArgumentCursor {
public:
    // The 0-based index of the argument read at `position` (0: the next).
    std::size_t index(int position) {
        // Positions become 0-based indices with no bound here; callers compare the result with the
        // argument count or with kMaxArguments.
        if (position > 0) {
            positional_ = true;
            return static_cast<std::size_t>(position - 1);
        }
        sequential_ = true;
        return next_++;
    }
    bool mixed() const { return positional_ && sequential_; }

private:
    std::size_t next_ = 0;
    bool positional_ = false;
    bool sequential_ = false;
};

class Formatter {
public:
    // Keeps a view of the format and a reference to the arguments, so both must outlive the
    // Formatter.
    Formatter(std::string_view format, const fnd::Array& args) : format_(format), args_(args) {}

    // convert() returns where scanning resumes; after an incomplete conversion that is the
    // format's size, which ends the loop.
    std::string run() {
        out_.reserve(format_.size() + 16);
        std::size_t i = 0;
        while (i < format_.size()) {
            std::size_t percent = format_.find('%', i);
            if (percent == std::string_view::npos) {
                out_.append(format_.substr(i));
                break;
            }
            out_.append(format_.substr(i, percent - i));
            i = convert(percent);
        }
        return std::move(out_);
    }

    std::optional<StringFormatError> firstError() const { return error_; }
    std::string errorDetail() const { return errorDetail_; }

private:
    // Only the first problem is recorded; later ones still shape the output but are not reported.
    void fail(StringFormatError code, std::string_view specifier) {
        if (!error_) {
            error_ = code;
            errorDetail_ = std::string(specifier);
        }
    }

    const Value* argument(int position, std::string_view specifier) {
        const std::size_t index = cursor_.index(position);
        // The check runs after the index is taken, so the conversion that first makes the format
        // mixed is the one reported; its argument is still returned and printed.
        if (cursor_.mixed())
            fail(StringFormatError::MixedPositional, specifier);
        // On null, every caller copies the conversion's own text into the output unchanged.
        if (index >= args_.size()) {
            fail(StringFormatError::MissingArgument, specifier);
            return nullptr;
        }
        return &args_[index];
    }

    // Handles the conversion starting at the "%" at `start`; returns the
    // index just after it.
    std::size_t convert(std::size_t start) {
        const Conversion read = readConversion(format_, start);
        if (read.percent) {
            out_ += '%';
            return read.end;
        }
        if (read.incomplete) {
            std::string_view text = format_.substr(start);
            fail(StringFormatError::IncompleteSpecifier, text);
            out_.append(text);
            return format_.size();
        }
        Spec spec = read.spec;
        const bool invalid = read.invalid;
        const std::size_t i = read.end;
        std::string_view text = format_.substr(start, i - start);

        // Unknown is checked before invalid, so "%0$y" reports UnknownConversion. Neither case
        // reads an argument, so the sequential cursor does not advance.
        if (kConversions.find(spec.conversion) == std::string_view::npos) {
            fail(StringFormatError::UnknownConversion, text);
            out_.append(text);
            return i;
        }
        if (invalid) {
            fail(StringFormatError::InvalidSpecifier, text);
            out_.append(text);
            return i;
        }
        // Width and precision taken from arguments come before the value.
        if (spec.widthFromArgument) {
            const Value* w = argument(spec.widthPosition, text);
            if (!w) {
                out_.append(text);
                return i;
            }
            if (!w->isNumber())
                fail(StringFormatError::TypeMismatch, text);
            long long n = w->asInteger();
            // A negative width means left-justified at its absolute value, as in printf: -6
            // becomes flag "-" and width 6.
            if (n < 0) {
                spec.flags += '-';
                n = -n;
            }
            // Clamping to kMaxWidth + 1 lets the check below still see the width as too large: an
            // argument of 10000 becomes 4097, is reported, and prints at width 4096.
            spec.width = static_cast<int>(std::min<long long>(n, kMaxWidth + 1));
        }
        if (spec.precisionFromArgument) {
            const Value* p = argument(spec.precisionPosition, text);
            if (!p) {
                out_.append(text);
                return i;
            }
            if (!p->isNumber())
                fail(StringFormatError::TypeMismatch, text);
            long long n = p->asInteger();
            // A negative precision leaves spec.precision unset, as if none were given, as in
            // printf.
            if (n >= 0)
                spec.precision = static_cast<int>(std::min<long long>(n, kMaxWidth + 1));
        }
        // Also covers literal widths and precisions, which readNumber() lets reach 9,999,999.
        if ((spec.width && *spec.width > kMaxWidth) || (spec.precision && *spec.precision > kMaxWidth)) {
            fail(StringFormatError::InvalidSpecifier, text);
            if (spec.width)
                spec.width = std::min(*spec.width, kMaxWidth);
            if (spec.precision)
                spec.precision = std::min(*spec.precision, kMaxWidth);
        }
        // The value comes after any "*" arguments: "%*.*f" with 8, 2, 3.14159 reads width 8, then
        // precision 2, then the value.
        const Value* value = argument(spec.position, text);
        if (!value) {
            out_.append(text);
            return i;
        }
        format(spec, *value, text);
        return i;
    }

    void format(const Spec& spec, const Value& value, std::string_view text) {
        switch (spec.conversion) {
        case '@':
            // usePrecision is false, yet appendText() still cuts "@" by precision because it tests
            // the conversion itself.
            appendText(spec, value.description(), false);
            return;
        case 's':
        case 'S':
            // A non-string is reported but still prints its description, cut by the precision like
            // a string.
            if (!value.isString())
                fail(StringFormatError::TypeMismatch, text);
            appendText(spec, value.description(), true);
            return;
        case 'c':
        case 'C': {
            if (!value.isNumber()) {
                fail(StringFormatError::TypeMismatch, text);
                appendText(spec, value.description(), false);
                return;
            }
            std::int64_t n = value.asInteger();
            char32_t c;
            // "c" and "hc" take the low byte as a Latin-1 code point (233 gives U+00E9). "C" with
            // no modifier takes the low 16 bits. "lc" and a modified "C" take the whole value,
            // with negative or out-of-range values becoming U+FFFD.
            if (spec.conversion == 'c' && spec.length != Length::Long)
                c = static_cast<unsigned char>(n); // the byte, read as Latin-1
            else if (spec.conversion == 'C' && spec.length == Length::None)
                c = static_cast<char16_t>(n); // a UTF-16 code unit
            else
                c = (n < 0 || n > 0x10FFFF) ? 0xFFFD : static_cast<char32_t>(n);
            std::string s;
            appendUtf8(s, c);
            Spec plain = spec;
            plain.precision.reset();
            appendText(plain, s, false);
            return;
        }
        default:
            break;
        }
        // Only numeric conversions reach here; a non-number prints its description padded to the
        // width, without the precision.
        if (!value.isNumber()) {
            fail(StringFormatError::TypeMismatch, text);
            appendText(spec, value.description(), false);
            return;
        }
        std::string cspec = "%";
        // Width and precision are written out as plain numbers, so a "*" never reaches the C
        // format.
        for (char f : spec.flags)
            if (f != '\'')
                cspec += f;
        if (spec.width)
            cspec += std::to_string(*spec.width);
        if (spec.precision)
            cspec += "." + std::to_string(*spec.precision);
        char c = spec.conversion;
        std::function<int(char*, std::size_t)> print;
        if (c == 'd' || c == 'i') {
            std::int64_t n = value.asInteger();
            // The value always goes out as long long with "lld"; the modifier only truncates
            // first: %d of 4294967301 prints 5, %hhd of 300 prints 44, and l, ll, q, j, z, t or L
            // keep all 64 bits.
            switch (spec.length) {
            case Length::Char:
                n = static_cast<signed char>(n);
                break;
            case Length::Short:
                n = static_cast<short>(n);
                break;
            case Length::None:
                n = static_cast<std::int32_t>(n);
                break;
            default:
                break;
            }
            cspec += "lld";
            print = [&cspec, n](char* buf, std::size_t size) {
                return std::snprintf(buf, size, cspec.c_str(), static_cast<long long>(n));
            };
        } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
            // Negative values wrap to their two's-complement bits before truncation: %x of -1
            // prints ffffffff, %llx of -1 sixteen f's.
            auto n = static_cast<std::uint64_t>(value.asInteger());
            switch (spec.length) {
            case Length::Char:
                n = static_cast<unsigned char>(n);
                break;
            case Length::Short:
                n = static_cast<unsigned short>(n);
                break;
            case Length::None:
                n = static_cast<std::uint32_t>(n);
                break;
            default:
                break;
            }
            cspec += "ll";
            cspec += c;
            print = [&cspec, n](char* buf, std::size_t size) {
                return std::snprintf(buf, size, cspec.c_str(), static_cast<unsigned long long>(n));
            };
        } else {
            // Real conversions get a double and no length modifier, so "L" has no effect.
            cspec += c;
            double d = value.asReal();
            print = [&cspec, d](char* buf, std::size_t size) {
                return std::snprintf(buf, size, cspec.c_str(), d);
            };
        }
        // snprintf returns the full length it needs even when it truncates, so 128 or more leads
        // to one more call into a buffer of that length plus the terminator; a negative result
        // appends nothing.
        char small[128];
        int written = print(small, sizeof small);
        if (written < 0)
            return;
        if (static_cast<std::size_t>(written) < sizeof small) {
            out_.append(small, static_cast<std::size_t>(written));
            return;
        }
        std::string large(static_cast<std::size_t>(written) + 1, '\0');
        written = print(large.data(), large.size());
        if (written > 0)
            out_.append(large.data(), std::min(static_cast<std::size_t>(written), large.size() - 1));
    }

    // Text with precision (a cut, at a code-point boundary) and width
    // (padding with spaces), both counted in code points.
    void appendText(const Spec& spec, const std::string& s, bool usePrecision) {
        std::string_view text = s;
        std::size_t length = 0;
        std::size_t end = 0;
        // Precision counts code points, and only for "s", "S" and "@": "%.2s" of "héllo" keeps
        // "hé", three bytes.
        std::size_t limit = (usePrecision || spec.conversion == '@') && spec.precision
                                ? static_cast<std::size_t>(*spec.precision)
                                : SIZE_MAX;
        while (end < text.size() && length < limit) {
            unsigned char c = static_cast<unsigned char>(text[end]);
            // The lead byte gives the step: 1 for ASCII, 2, 3 or 4 for UTF-8 lead patterns, and 1
            // for a stray continuation or invalid byte. The min below clamps a sequence cut off by
            // the end.
            std::size_t step = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            end = std::min(end + step, text.size());
            ++length;
        }
        text = text.substr(0, end);
        // Padding uses the cut text's code points, counted before directionIsolated() adds
        // anything, and stays outside the isolated text.
        std::size_t width = spec.width ? static_cast<std::size_t>(*spec.width) : 0;
        bool left = spec.flags.find('-') != std::string::npos;
        if (!left && width > length)
            out_.append(width - length, ' ');
        // Text from outside joins the line isolated: a right-to-left name or
        // a direction control in it never turns the rest of the line.
        out_.append(directionIsolated(text));
        if (left && width > length)
            out_.append(width - length, ' ');
    }

    std::string_view format_;
    const fnd::Array& args_;
    std::string out_;
    ArgumentCursor cursor_;
    std::optional<StringFormatError> error_;
    std::string errorDetail_;
};

} // namespace

FormattedString formatStringChecked(std::string_view format, const fnd::Array& args) {
    Formatter formatter(format, args);
    FormattedString out{formatter.run(), std::nullopt};
    // The message names the first offending conversion and the whole format, e.g. "Unknown
    // conversion in format: "%y" in "a %y b"".
    if (auto code = formatter.firstError())
        out.problem = Error(kStringFormatErrorDomain, static_cast<int64_t>(*code),
                            std::string(describe(*code)) + ": \"" + formatter.errorDetail() + "\" in \"" +
                                std::string(format) + "\"");
    return out;
}

std::string formatString(std::string_view format, const fnd::Array& args) {
    return Formatter(format, args).run();
}

// With the same reader and cursor, it refuses the conversions Formatter reports as unknown,
// incomplete, malformed or mixed, and literal widths or precisions beyond the limit. Missing
// arguments and mismatched types are left to Formatter, since they need real arguments.
std::optional<std::string> formatArgumentKinds(std::string_view format) {
    constexpr std::size_t kMaxArguments = 64;
    std::string kinds;
    ArgumentCursor cursor;
    // Records that the argument at `position` (0: the next one) is read as `kind`.
    auto read = [&](int position, char kind) {
        const std::size_t index = cursor.index(position);
        // Index 64 and beyond is refused, so position 64 is the highest accepted.
        if (cursor.mixed() || index >= kMaxArguments)
            return false;
        // Gaps left by positional conversions become '?': "%2$d" alone gives "?d".
        if (kinds.size() <= index)
            kinds.resize(index + 1, '?');
        // One argument may be read again only as the same kind: "%1$d %1$x" gives "d", while "%1$d
        // %1$s" gives nullopt.
        if (kinds[index] != '?' && kinds[index] != kind)
            return false;
        kinds[index] = kind;
        return true;
    };
    std::size_t i = 0;
    while ((i = format.find('%', i)) != std::string_view::npos) {
        const Conversion c = readConversion(format, i);
        i = c.end;
        if (c.percent)
            continue;
        if (c.incomplete || c.invalid || kConversions.find(c.spec.conversion) == std::string_view::npos ||
            c.spec.width.value_or(0) > kMaxWidth || c.spec.precision.value_or(0) > kMaxWidth)
            return std::nullopt;
        // Arguments for "*" are recorded as 'd' in the order Formatter reads them, before the
        // value.
        if (c.spec.widthFromArgument && !read(c.spec.widthPosition, 'd'))
            return std::nullopt;
        if (c.spec.precisionFromArgument && !read(c.spec.precisionPosition, 'd'))
            return std::nullopt;
        // The real conversions f F e E g G a A fall to the default and stay 'f'.
        char kind = 'f';
        switch (c.spec.conversion) {
        case '@':
            kind = '@';
            break;
        case 's':
        case 'S':
            kind = 's';
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
        case 'C':
            kind = 'd';
            break;
        default:
            break;
        }
        if (!read(c.spec.position, kind))
            return std::nullopt;
    }
    return kinds;
}

} // namespace fnd
