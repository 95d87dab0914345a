#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// Decimal numbers as the platform's decimal-number type holds them: up to 38
// significant digits times a power of ten from -128 to 127.
//
// Reads the text of a number ("-12", "0.50", "1.5e3", "1E-2"): an optional
// sign, digits with an optional fraction, an optional exponent. The result
// is the canonical text: no exponent, no leading zeros, no trailing zeros
// after the point, no sign on zero ("1500", "0.01", "0.5"). More than 38
// significant digits are rounded half up to 38, or with DecimalDigits::All
// kept, every one (a text that names the number exactly; its range is still
// that of the number rounded). Nothing (nullopt) for text that is not a
// number or a value outside the range.
enum class DecimalDigits { Rounded, All };
std::optional<Decimal> parseDecimalNumber(std::string_view text,
                                          DecimalDigits digits = DecimalDigits::Rounded);

// The canonical text of a number: `digits` (significant ones, without
// leading or trailing zeros) times ten to `exponent`, with a minus when
// `negative`.
std::string canonicalDecimalText(bool negative, std::string_view digits, long exponent);

} // namespace fnd
