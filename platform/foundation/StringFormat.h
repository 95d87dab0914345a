#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

inline constexpr const char* kStringFormatErrorDomain = "MorvainesStringFormatErrorDomain";

enum class StringFormatError {
    // A conversion this formatter does not know ("%y", "%n", "%p").
    UnknownConversion = 1,
    // More conversions than arguments, or a position beyond the arguments.
    MissingArgument = 2,
    // An argument that does not fit its conversion ("%d" given a string).
    TypeMismatch = 3,
    // Positional ("%1$@") and sequential ("%@") conversions in one format.
    MixedPositional = 4,
    // A "%" at the end, or a conversion cut off by the end of the format.
    IncompleteSpecifier = 5,
    // A position of 0 or a width or precision beyond the limit.
    InvalidSpecifier = 6,
};

// Formats printf-style with the conversions of the platform's string formats:
//   %@ (the argument's description()), %s %S (strings),
//   %d %i %u %x %X %o with the length modifiers hh h l ll q z t j,
//   %c (a byte, read as Latin-1) %C %lc (a UTF-16/UTF-32 code unit),
//   %f %F %e %E %g %G %a %A, %%,
//   flags "-+ #0" ("'" is accepted and ignored), width and precision
//   (numbers or "*"), and positions "%2$d", "%*1$d".
// Numbers (bool, integer, real, decimal) fit every numeric conversion.
// Nothing in the format can read beyond the arguments or crash: a conversion
// that cannot be satisfied keeps its text in the output ("%y", a missing
// argument) or prints the argument's description (a type mismatch).
// formatStringChecked() also reports the first such problem (domain
// kStringFormatErrorDomain, StringFormatError codes). Unused arguments are
// not a problem. Width and precision are capped at 4096. A text argument
// that can change the direction of the text around it (right-to-left
// letters, direction controls) joins the line isolated between FSI and PDI
// (directionIsolated()), so that it never turns the rest of the line.
std::string formatString(std::string_view format, const fnd::Array& args);

// The text formatString() makes, and the first problem it found (none when
// the format and the arguments fit).
struct FormattedString {
    std::string text;
    std::optional<Error> problem;
};
FormattedString formatStringChecked(std::string_view format, const fnd::Array& args);

// What a format reads of its arguments, one character per argument in
// order: '@' an object, 's' a string, 'd' an integer (also %c, %u, %x, %o
// and widths or precisions taken from arguments), 'f' a real, '?' an
// argument no conversion reads. Two formats that give the same text read
// the same arguments the same way. Nullopt for a format that cannot be read
// so (an unknown, cut-off or malformed conversion, positional and
// sequential conversions mixed, one argument read as two kinds, a position
// beyond 64, a width or precision beyond the limit).
std::optional<std::string> formatArgumentKinds(std::string_view format);

} // namespace fnd
