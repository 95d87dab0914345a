#include "screens/event/EventTableTexts.h"

#include "model/MorvainesDate.h"
#include "model/TextHelpers.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/StringFormat.h"

#include <array>

namespace morvaines {
namespace {

constexpr std::array<int, 12> kMonthLengths{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool czech() {
    return currentLanguageCode() == std::optional<std::string>("CS");
}

std::string localized(const char* key, const char* english, const fnd::Array& args) {
    return fnd::formatLocalized(key, english, fnd::kDefaultStringsTable, args);
}

} // namespace

std::string eventDateText(const MorvainesDate& date) {
    return fnd::DateFormatter::localizedString(
        date.date(), date.year() == DateNoYear ? kDayMonthSkeleton : kDayMonthYearSkeleton);
}

RepeatRuleNames RepeatRuleNames::current() {
    fnd::DateFormatter formatter("MMMM");
    RepeatRuleNames names;
    names.months = formatter.monthSymbols();
    names.weekdays = fnd::DateFormatter().weekdaySymbols();
    return names;
}

int repeatRuleMonthLength(int month) {
    return month >= 1 && month <= 12 ? kMonthLengths[static_cast<std::size_t>(month - 1)] : 0;
}

std::string repeatRuleText(int month, int day, int ordinal, const RepeatRuleNames& names) {
    if (month < 1 || month > 12 || day < 0 || day > 7 || names.months.size() < 12 ||
        (day > 0 && names.weekdays.size() < 7))
        return {};
    const bool cs = czech();
    const std::string monthName =
        cs ? czechMonthNameLocative(month) : names.months[static_cast<std::size_t>(month - 1)];
    if (day == 0) {
        if (ordinal < repeatRuleMonthLength(month)) {
            if (cs)
                return fnd::formatString("%@. den v %@", {fnd::Value(std::to_string(ordinal)), monthName});
            return localized("Repeat_XDayInY", "%@ day in %@", {ordinalString(ordinal), monthName});
        }
        if (cs)
            return fnd::formatString("Poslední den v %@", {monthName});
        return localized("Repeat_LastDayInX", "Last day in %@", {monthName});
    }
    const std::string& weekday = names.weekdays[static_cast<std::size_t>(day - 1)];
    if (ordinal >= 1 && ordinal <= 4) {
        if (cs)
            return fnd::formatString("%@. %@ v %@",
                                     {fnd::Value(std::to_string(ordinal)), weekday, monthName});
        return localized("Repeat_XYInZ", "%@ %@ in %@", {ordinalString(ordinal), weekday, monthName});
    }
    if (cs)
        return fnd::formatString("Poslední %@ v %@", {weekday, monthName});
    return localized("Repeat_LastXInY", "Last %@ in %@", {weekday, monthName});
}

} // namespace morvaines
