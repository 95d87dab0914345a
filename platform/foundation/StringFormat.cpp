#include "platform/foundation/StringFormat.h"

#include "platform/foundation/Text.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace fnd {

namespace {

constexpr int kMaxWidth = 4096;

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size };

struct Spec {
    int position = 0; // 1-based; 0 = next sequential argument
    std::string flags;
    std::optional<int> width;
    bool widthFromArgument = false;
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

class Formatter {
public:
    Formatter(std::string_view format, const std::vector<Value>& args) : format_(format), args_(args) {}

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
    void fail(StringFormatError code, std::string_view specifier) {
        if (!error_) {
            error_ = code;
            errorDetail_ = std::string(specifier);
        }
    }

    // Reads decimal digits at `i`; nullopt when there are none.
    std::optional<long> readNumber(std::size_t& i) const {
        if (i >= format_.size() || format_[i] < '0' || format_[i] > '9')
            return std::nullopt;
        long n = 0;
        while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
            if (n < 1'000'000)
                n = n * 10 + (format_[i] - '0');
            ++i;
        }
        return n;
    }

    // "*" or "*m$" at `i`; returns the position (0 = sequential) or -1 when
    // the position is malformed.
    int readStarPosition(std::size_t& i) const {
        std::size_t j = i;
        if (auto n = readNumber(j); n && j < format_.size() && format_[j] == '$') {
            i = j + 1;
            return *n >= 1 && *n <= 1'000'000 ? static_cast<int>(*n) : -1;
        }
        return 0;
    }

    const Value* argument(int position, std::string_view specifier) {
        std::size_t index;
        if (position > 0) {
            usedPositional_ = true;
            index = static_cast<std::size_t>(position - 1);
        } else {
            usedSequential_ = true;
            index = next_++;
        }
        if (usedPositional_ && usedSequential_)
            fail(StringFormatError::MixedPositional, specifier);
        if (index >= args_.size()) {
            fail(StringFormatError::MissingArgument, specifier);
            return nullptr;
        }
        return &args_[index];
    }

    // Handles the conversion starting at the "%" at `start`; returns the
    // index just after it.
    std::size_t convert(std::size_t start) {
        std::size_t i = start + 1;
        if (i < format_.size() && format_[i] == '%') {
            out_ += '%';
            return i + 1;
        }
        Spec spec;
        bool invalid = false;

        // Position "n$".
        {
            std::size_t j = i;
            if (auto n = readNumber(j); n && j < format_.size() && format_[j] == '$') {
                if (*n < 1)
                    invalid = true;
                spec.position = static_cast<int>(*n);
                i = j + 1;
            }
        }
        while (i < format_.size() && std::string_view("-+ #0'").find(format_[i]) != std::string_view::npos)
            spec.flags += format_[i++];
        if (i < format_.size() && format_[i] == '*') {
            ++i;
            spec.widthFromArgument = true;
            spec.widthPosition = readStarPosition(i);
            invalid |= spec.widthPosition < 0;
        } else if (auto n = readNumber(i)) {
            spec.width = static_cast<int>(*n);
        }
        if (i < format_.size() && format_[i] == '.') {
            ++i;
            if (i < format_.size() && format_[i] == '*') {
                ++i;
                spec.precisionFromArgument = true;
                spec.precisionPosition = readStarPosition(i);
                invalid |= spec.precisionPosition < 0;
            } else {
                spec.precision = static_cast<int>(readNumber(i).value_or(0));
            }
        }
        while (i < format_.size()) {
            char c = format_[i];
            if (c == 'h')
                spec.length = spec.length == Length::Short ? Length::Char : Length::Short;
            else if (c == 'l')
                spec.length = spec.length == Length::Long ? Length::LongLong : Length::Long;
            else if (c == 'q' || c == 'j')
                spec.length = Length::LongLong;
            else if (c == 'z' || c == 't')
                spec.length = Length::Size;
            else if (c == 'L')
                spec.length = Length::LongDouble;
            else
                break;
            ++i;
        }
        if (i >= format_.size()) {
            std::string_view text = format_.substr(start);
            fail(StringFormatError::IncompleteSpecifier, text);
            out_.append(text);
            return format_.size();
        }
        spec.conversion = format_[i++];
        std::string_view text = format_.substr(start, i - start);

        if (std::string_view("@sSdiuxXocCfFeEgGaA").find(spec.conversion) == std::string_view::npos) {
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
            if (n < 0) {
                spec.flags += '-';
                n = -n;
            }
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
            if (n >= 0)
                spec.precision = static_cast<int>(std::min<long long>(n, kMaxWidth + 1));
        }
        if ((spec.width && *spec.width > kMaxWidth) || (spec.precision && *spec.precision > kMaxWidth)) {
            fail(StringFormatError::InvalidSpecifier, text);
            if (spec.width)
                spec.width = std::min(*spec.width, kMaxWidth);
            if (spec.precision)
                spec.precision = std::min(*spec.precision, kMaxWidth);
        }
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
            appendText(spec, value.description(), false);
            return;
        case 's':
        case 'S':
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
        if (!value.isNumber()) {
            fail(StringFormatError::TypeMismatch, text);
            appendText(spec, value.description(), false);
            return;
        }
        std::string cspec = "%";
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
            cspec += c;
            double d = value.asReal();
            print = [&cspec, d](char* buf, std::size_t size) {
                return std::snprintf(buf, size, cspec.c_str(), d);
            };
        }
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
        std::size_t limit = (usePrecision || spec.conversion == '@') && spec.precision
                                ? static_cast<std::size_t>(*spec.precision)
                                : SIZE_MAX;
        while (end < text.size() && length < limit) {
            unsigned char c = static_cast<unsigned char>(text[end]);
            std::size_t step = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
            end = std::min(end + step, text.size());
            ++length;
        }
        text = text.substr(0, end);
        std::size_t width = spec.width ? static_cast<std::size_t>(*spec.width) : 0;
        bool left = spec.flags.find('-') != std::string::npos;
        if (!left && width > length)
            out_.append(width - length, ' ');
        out_.append(text);
        if (left && width > length)
            out_.append(width - length, ' ');
    }

    std::string_view format_;
    const std::vector<Value>& args_;
    std::string out_;
    std::size_t next_ = 0;
    bool usedPositional_ = false;
    bool usedSequential_ = false;
    std::optional<StringFormatError> error_;
    std::string errorDetail_;
};

} // namespace

FormattedString formatStringChecked(std::string_view format, const std::vector<Value>& args) {
    Formatter formatter(format, args);
    FormattedString out{formatter.run(), std::nullopt};
    if (auto code = formatter.firstError())
        out.problem = Error(kStringFormatErrorDomain, static_cast<int64_t>(*code),
                            std::string(describe(*code)) + ": \"" + formatter.errorDetail() + "\" in \"" +
                                std::string(format) + "\"");
    return out;
}

std::string formatString(std::string_view format, const std::vector<Value>& args) {
    return Formatter(format, args).run();
}

} // namespace fnd
