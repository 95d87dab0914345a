#include "platform/foundation/NumberFormat.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/IcuText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

namespace fnd {

namespace {

enum class Unit { None, Byte, Kilobyte, Megabyte };

// The formatters made so far on this thread, by locale, unit and decimals
// (a formatter is costly to make and cheap to use).
const icu::number::LocalizedNumberFormatter& formatter(const std::string& locale, Unit unit,
                                                       int fractionDigits) {
    using Key = std::tuple<std::string, Unit, int>;
    thread_local std::map<Key, icu::number::LocalizedNumberFormatter> made;
    const Key key{locale, unit, fractionDigits};
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    icu::number::UnlocalizedNumberFormatter format =
        icu::number::NumberFormatter::with().precision(icu::number::Precision::fixedFraction(fractionDigits));
    switch (unit) {
    case Unit::None:
        break;
    case Unit::Byte:
        // "512 bytes": the short name is "byte" in English whatever the count.
        format = format.unit(icu::MeasureUnit::getByte()).unitWidth(UNUM_UNIT_WIDTH_FULL_NAME);
        break;
    case Unit::Kilobyte:
        format = format.unit(icu::MeasureUnit::getKilobyte()).unitWidth(UNUM_UNIT_WIDTH_SHORT);
        break;
    case Unit::Megabyte:
        format = format.unit(icu::MeasureUnit::getMegabyte()).unitWidth(UNUM_UNIT_WIDTH_SHORT);
        break;
    }
    const icu::Locale icuLocale = locale.empty() ? icu::Locale::getRoot() : icu::Locale(locale.c_str());
    return made.emplace(key, format.locale(icuLocale)).first->second;
}

std::string format(double value, Unit unit, int fractionDigits, std::string_view locale) {
    fractionDigits = std::clamp(fractionDigits, 0, 15);
    const std::string id = locale.empty() ? currentLocaleIdentifier() : std::string(locale);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        formatter(id, unit, fractionDigits).formatDouble(value, status).toString(status);
    if (U_SUCCESS(status)) {
        std::string out = toUtf8(text);
        // A line never ends between an amount and its unit.
        if (unit != Unit::None)
            for (std::size_t at = out.find(' '); at != std::string::npos; at = out.find(' ', at))
                out.replace(at, 1, "\u00A0");
        return out;
    }
    // ICU without its data: the digits as C writes them, and the unit's symbol.
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", fractionDigits, value);
    static const char* const symbols[] = {"", "\u00A0B", "\u00A0kB", "\u00A0MB"};
    return digits + std::string(symbols[static_cast<int>(unit)]);
}

} // namespace

std::string localizedNumber(double value, int fractionDigits, std::string_view locale) {
    return format(value, Unit::None, fractionDigits, locale);
}

std::string localizedMegabytes(double megabytes, int fractionDigits, std::string_view locale) {
    return format(megabytes, Unit::Megabyte, fractionDigits, locale);
}

std::string localizedByteCount(double bytes, std::string_view locale) {
    constexpr double kKilobyte = 1024;
    constexpr double kMegabyte = 1024 * 1024;
    bytes = std::max(bytes, 0.0);
    if (bytes < kKilobyte)
        return format(bytes, Unit::Byte, 0, locale);
    // A size just short of a megabyte is one, not "1,024 kB".
    if (std::round(bytes / kKilobyte) < kKilobyte)
        return format(bytes / kKilobyte, Unit::Kilobyte, 0, locale);
    return format(bytes / kMegabyte, Unit::Megabyte, 1, locale);
}

} // namespace fnd
