/*
 * Tests printf-style formatting with `%@` for objects, through two entry points:
 * `formatStringChecked`, which returns the text plus the first problem it met, and `formatString`,
 * which returns the text alone. The table-driven `run` helper feeds every case to both and
 * requires identical text, so a bad format degrades the same way whether or not anyone checks. Its
 * error codes are compared as plain ints in the string-format error domain. Further tests cover
 * bidirectional isolation of text arguments, reals too large to fit a width limit, and the
 * per-position argument kinds that `formatArgumentKinds` derives from a format.
 */
#include "platform/foundation/StringFormat.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using fnd::Array;
using fnd::Decimal;
using fnd::Dictionary;
using fnd::StringFormatError;
using fnd::Value;

namespace {

// `expected` is the text both entry points must produce, even when `error` names a problem.
struct Case {
    std::string format;
    fnd::Array args;
    std::string expected;
    int error = 0; // StringFormatError code, 0 for none
};

// Each case must pass three checks: both functions give the same text, the problem's domain
// matches, and its code equals `c.error`.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const fnd::FormattedString out = fnd::formatStringChecked(c.format, c.args);
        EXPECT_EQ(out.text, c.expected) << "format: " << c.format;
        EXPECT_EQ(fnd::formatString(c.format, c.args), c.expected) << "format: " << c.format;
        if (c.error) {
            ASSERT_TRUE(out.problem) << "format: " << c.format;
            EXPECT_EQ(out.problem->domain, fnd::kStringFormatErrorDomain) << "format: " << c.format;
            EXPECT_EQ(out.problem->code, c.error) << "format: " << c.format;
        } else {
            // gtest builds this message only when the expectation fails, which is exactly when
            // `problem` is set, so the dereference has something to read.
            EXPECT_FALSE(out.problem)
                << "format: " << c.format << " error: " << out.problem->localizedDescription();
        }
    }
}

// These constants turn the enum into ints so they can sit in `Case::error` and be compared with
// `problem->code`.
constexpr int kUnknown = static_cast<int>(StringFormatError::UnknownConversion);
constexpr int kMissing = static_cast<int>(StringFormatError::MissingArgument);
constexpr int kType = static_cast<int>(StringFormatError::TypeMismatch);
constexpr int kMixed = static_cast<int>(StringFormatError::MixedPositional);
constexpr int kIncomplete = static_cast<int>(StringFormatError::IncompleteSpecifier);
constexpr int kInvalid = static_cast<int>(StringFormatError::InvalidSpecifier);

} // namespace

TEST(StringFormat, Conversions) {
    run({
        {"Turning %d in %d days", {31, 12}, "Turning 31 in 12 days"},
        {"%@'s %@ Birthday", {"Jana", "31st"}, "Jana's 31st Birthday"},
        {"%@ | %@ | %@",
         {Value(5), Value(2.5), Value(Array{1, "a"})},
         "5 | 2.5 | " + Value(Array{1, "a"}).description()},
        {"%i %u %ld %lu %lld %qd",
         {-3, 7, -4000000000LL, 4000000000ULL, 9, 10},
         "-3 7 -4000000000 4000000000 9 10"},
        {"%x %X %o %#x %#o", {255, 255, 8, 255, 8}, "ff FF 10 0xff 010"},
        {"%08llx|%#10llx|%#llx", {48879, 48879, 0}, "0000beef|    0xbeef|0"},
        {"%-4ld|%4d|%04d|%+d|% d", {7, 7, 7, 7, 7}, "7   |   7|0007|+7| 7"},
        {"%04d-%02d-%02d_%02d-%02d", {2026, 3, 5, 9, 7}, "2026-03-05_09-07"},
        {"%f %.2f %g %e", {1.5, 3.14159, 0.0001, 12345.678}, "1.500000 3.14 0.0001 1.234568e+04"},
        {"%8.3f|%-8.1f|", {2.0, 2.0}, "   2.000|2.0     |"},
        {"%.1f", {Decimal{"2.25"}}, "2.2"},
        {"%d%%", {50}, "50%"},
        {"%c%c", {72, 105}, "Hi"},
        {"%c", {0xE9}, "\xC3\xA9"},
        {"%C %@", {0xE112, "Jana"}, "\xEE\x84\x92 Jana"},
        {"%C", {0x10C}, "\xC4\x8C"},
        {"%lc", {0x1F600}, "\xF0\x9F\x98\x80"},
        {"%C", {0xD800}, "\xEF\xBF\xBD"},
        {"[%5@][%-5@][%.2@]", {"ab", "ab", "žluť"}, "[   ab][ab   ][žl]"},
        {"%s and %.3s", {"one", "twoooo"}, "one and two"},
        // Length modifiers truncate as the C types do.
        {"%d %u %x %hhd %hu", {4294967297LL, -1, -1, 300, 65537}, "1 4294967295 ffffffff 44 1"},
        {"%lu %lx", {-1, -1}, "18446744073709551615 ffffffffffffffff"},
        // A number's description for %@, numbers of any kind for %d and %f.
        {"%d %d %f", {true, 2.9, 3}, "1 2 3.000000"},
        {"no conversions", {}, "no conversions"},
        {"", {1}, ""},
    });
}

// A text argument that can turn the direction of the line around it joins
// it isolated (FSI ... PDI); others, and numbers, join as they are.
TEST(StringFormat, TextThatTurnsDirectionJoinsIsolated) {
    struct Case {
        std::string argument;
        std::string line;
    } cases[] = {
        {"Ann Lee", "Ann Lee turned 36"},
        {"\u010cesk\u00e1 Ann", "\u010cesk\u00e1 Ann turned 36"},
        {"Bob \u202elive", "\u2068Bob \u202elive\u2069 turned 36"},
        {"\u05e9\u05e8\u05d4", "\u2068\u05e9\u05e8\u05d4\u2069 turned 36"},
        {"\u0661\u0662", "\u2068\u0661\u0662\u2069 turned 36"},
        {"a\u2067b", "\u2068a\u2067b\u2069\u2069 turned 36"},
        {"b\u2069\u202e", "\u2068b\u202e\u2069 turned 36"},
        {"\u2068\u05e9\u2069 Lee", "\u2068\u05e9\u2069 Lee turned 36"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fnd::formatString("%@ turned %d", {fnd::Value(c.argument), fnd::Value(36)}), c.line)
            << c.argument;
    // One Hebrew letter under `%5s` gets four spaces of padding. The width counts only that
    // letter, not the two isolate marks.
    EXPECT_EQ(fnd::formatString("[%5s]", {fnd::Value("\u05d0")}), "[    \u2068\u05d0\u2069]")
        << "the width counts the text, not its isolates";
}

// `-4` read by `*` acts as a left-justifying width of 4. In `%2$*1$d`, the width comes from
// argument 1 (3) and the value from argument 2 (7), giving two spaces and then 7.
TEST(StringFormat, PositionalAndStar) {
    run({
        {"%2$@ %1$@", {"world", "hello"}, "hello world"},
        {"%2$d. narozeniny %1$@", {"Jana", 30}, "30. narozeniny Jana"},
        {"%1$@ %1$@", {"x"}, "x x"},
        {"%*d|%-*d|%.*f", {5, 42, 4, 1, 2, 3.14159}, "   42|1   |3.14"},
        {"%*d", {-4, 1}, "1   "},
        {"%2$*1$d", {3, 7}, "  7"},
        // Extra arguments are fine: a translation may leave one out.
        {"Tomorrow", {"Jana", 3}, "Tomorrow"},
    });
}

// A specifier that cannot be filled stays in the text verbatim. A type mismatch writes the
// argument's description instead. Widths and precisions are clamped: `%999999999d` pads `1` to
// 4096 characters in all, and `%.99999999f` writes exactly 4096 fraction digits.
TEST(StringFormat, BadFormatsNeverCrashOrReadBeyondArguments) {
    run({
        {"%d days", {}, "%d days", kMissing},
        {"%d in %d days", {5}, "5 in %d days", kMissing},
        {"%3$@", {"a", "b"}, "%3$@", kMissing},
        {"%*d", {5}, "%*d", kMissing},
        {"%d", {"twelve"}, "twelve", kType},
        {"%d items", {Value(Array{1, 2})}, Value(Array{1, 2}).description() + " items", kType},
        {"%f", {Value()}, Value().description(), kType},
        {"%s", {5}, "5", kType},
        {"%c", {"x"}, "x", kType},
        {"%1$@ %@", {"a", "b"}, "a a", kMixed},
        {"%@ %1$@", {"a"}, "a a", kMixed},
        {"100%", {}, "100%", kIncomplete},
        {"%5.", {1}, "%5.", kIncomplete},
        {"%l", {1}, "%l", kIncomplete},
        {"%y and %@", {"a"}, "%y and a", kUnknown},
        {"%n%p", {1, 2}, "%n%p", kUnknown},
        {"%0$d", {1}, "%0$d", kInvalid},
        {"%999999999d", {1}, std::string(4096 - 1, ' ') + "1", kInvalid},
        {"%.99999999f", {1.0}, "1." + std::string(4096, '0'), kInvalid},
    });
}

// `%y` is unknown and `%d` has no argument, but only the first problem, `kUnknown`, is reported,
// and its description quotes `%y`.
TEST(StringFormat, ProblemOnlyForTheFirstOneAndTheUncheckedTextIsTheSame) {
    const fnd::FormattedString out = fnd::formatStringChecked("%y %d", {});
    EXPECT_EQ(out.text, "%y %d");
    ASSERT_TRUE(out.problem);
    EXPECT_EQ(out.problem->code, kUnknown);
    EXPECT_NE(out.problem->localizedDescription().find("%y"), std::string::npos);
    EXPECT_EQ(fnd::formatString("%y %d", {}), "%y %d");
    EXPECT_EQ(fnd::formatString("%d %d %s", {1}), "1 %d %s");
}

// 1e300 under `%f` has 301 integer digits, a point and 6 decimals, 308 characters in all. So the
// 4096 clamp applies to widths and precisions, not to the digits a value needs.
TEST(StringFormat, HugeRealsAreNotCut) {
    std::string out = fnd::formatString("%f", {1e300});
    EXPECT_EQ(out.size(), 301u + 7u);
    EXPECT_EQ(fnd::formatString("%f %e", {std::numeric_limits<double>::infinity(), std::nan("")}), "inf nan");
}

TEST(StringFormat, ArgumentKindsTellWhetherTwoFormatsReadTheSameArguments) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"no arguments, 100%%", ""},
        {"%d days before @ %@", "d@"},
        {"%2$@ %1$d", "d@"},
        {"%1$@ and %1$@ again", "@"},
        {"%3$s", "??s"},
        {"%ld %llu %c %X %o", "ddddd"},
        {"%.*f %*s", "dfds"},
        {"%S %s %g %e %a", "ssfff"},
        // Formats that cannot be read so.
        {"%1$d %s", std::nullopt},
        {"%1$d %1$@", std::nullopt},
        {"%y", std::nullopt},
        {"cut off %", std::nullopt},
        {"%0$d", std::nullopt},
        {"%65$d", std::nullopt},
        {"%5000d", std::nullopt},
    };
    for (const auto& [format, kinds] : cases)
        EXPECT_EQ(fnd::formatArgumentKinds(format), kinds) << format;
}
