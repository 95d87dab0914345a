/*
 * Turns the text of a number into the canonical text of a decimal with at most 38 significant
 * digits and a power of ten from -128 to 127. parseDecimalNumber splits the text into a sign, a
 * run of significant digits and an exponent, then rounds or keeps any excess digits and checks the
 * range. canonicalDecimalText then lays those parts out with zeros and a point.
 */
#include "platform/foundation/DecimalNumber.h"

#include <string>

namespace fnd {

namespace {

// Bounds of the value the type holds, checked after rounding and trimming.
constexpr int kMaxDigits = 38;
constexpr long kMinExponent = -128;
constexpr long kMaxExponent = 127;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string canonicalDecimalText(bool negative, std::string_view digits, long exponent) {
    std::string out;
    if (negative)
        out += '-';
    if (exponent >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent), '0');
    } else {
        // A negative exponent puts the point that many digits from the right: "105" with -1 gives
        // "10.5", while "5" with -3 has too few digits and gets "0." and two zeros first, "0.005".
        std::size_t fraction = static_cast<std::size_t>(-exponent);
        if (digits.size() > fraction) {
            out.append(digits, 0, digits.size() - fraction);
            out += '.';
            out.append(digits, digits.size() - fraction, std::string::npos);
        } else {
            out += "0.";
            out.append(fraction - digits.size(), '0');
            out += digits;
        }
    }
    return out;
}

std::optional<Decimal> parseDecimalNumber(std::string_view text, DecimalDigits keep) {
    std::size_t i = 0, n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';

    // The common case first: a plain integer of at most 38 digits without
    // leading zeros is its own canonical text.
    std::size_t intStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    // Only "0" itself may start with a zero, so "007" takes the slow path; "-0" and "+0" give "0"
    // with no sign.
    if (i == n && i > intStart && i - intStart <= kMaxDigits &&
        (text[intStart] != '0' || i - intStart == 1)) {
        if (text[intStart] == '0')
            return Decimal{"0"};
        if (text[0] == '+')
            return Decimal{std::string(text.substr(1))};
        return Decimal{std::string(text)};
    }

    // Significant digits and the power of ten they are scaled by.
    std::string digits;
    long exponent = 0;
    // Counts every integer digit, leading zeros included, so "0" and "0." are numbers while a bare
    // sign or "." is not.
    std::size_t digitCount = i - intStart;
    // Leading zeros are dropped, but zeros after the first nonzero digit stay: "0.50" gives digits
    // "50" and exponent -2, later trimmed to "5" and -1.
    for (std::size_t k = intStart; k < i; ++k)
        if (!digits.empty() || text[k] != '0')
            digits += text[k];
    std::size_t fracDigits = 0;
    if (i < n && text[i] == '.') {
        ++i;
        std::size_t fracStart = i;
        while (i < n && isDigit(text[i])) {
            if (!digits.empty() || text[i] != '0')
                digits += text[i];
            ++i;
        }
        fracDigits = i - fracStart;
    }
    if (digitCount + fracDigits == 0)
        return std::nullopt;
    exponent -= static_cast<long>(fracDigits);
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '-' || text[i] == '+'))
            expNegative = text[i++] == '-';
        std::size_t expStart = i;
        long e = 0;
        while (i < n && isDigit(text[i])) {
            // The exponent stops growing at a million so that a long run of digits cannot overflow
            // long; the remaining digits are still read.
            if (e < 1'000'000)
                e = e * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart)
            return std::nullopt;
        exponent += expNegative ? -e : e;
    }
    if (i != n)
        return std::nullopt;
    // Only zeros were read ("0.000", "-0e5"): zero carries no sign.
    if (digits.empty())
        return Decimal{"0"};

    // Round to the digits the type keeps, then drop trailing zeros.
    std::string exact;
    const long exactExponent = exponent;
    if (keep == DecimalDigits::All && digits.size() > kMaxDigits)
        exact = digits;
    if (digits.size() > kMaxDigits) {
        // Half up on the first dropped digit alone. Thirty-eight nines followed by 5 carry through
        // every digit and gain a leading 1; the trailing-zero loop then leaves "1" with the
        // exponent 38 higher.
        bool roundUp = digits[kMaxDigits] >= '5';
        exponent += static_cast<long>(digits.size() - kMaxDigits);
        digits.resize(kMaxDigits);
        if (roundUp) {
            int k = kMaxDigits - 1;
            while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9')
                digits[static_cast<std::size_t>(k--)] = '0';
            if (k < 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[static_cast<std::size_t>(k)];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // A large exponent can move into the mantissa while digits remain.
    long spare = kMaxDigits - static_cast<long>(digits.size());
    if (exponent < kMinExponent || exponent - spare > kMaxExponent)
        return std::nullopt;
    // The exact digits keep their unrounded exponent. Their first digit is nonzero, so trimming
    // stops before the string empties.
    if (!exact.empty()) {
        // Every digit: the same range, the digits before rounding.
        digits = std::move(exact);
        exponent = exactExponent;
        while (digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
    }

    return Decimal{canonicalDecimalText(negative, digits, exponent)};
}

} // namespace fnd
