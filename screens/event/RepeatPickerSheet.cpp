#include "screens/event/RepeatPickerSheet.h"

#include "model/TextHelpers.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace morvaines {

namespace {

constexpr int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

} // namespace

RepeatPickerSheet::RepeatPickerSheet(std::string title, std::weak_ptr<RepeatPickerSheetDelegate> delegate,
                                     int month, int day, int ordinal)
    : PickerSheet(std::move(title)), month_(month), day_(day), ordinal_(ordinal), delegate_(std::move(delegate)) {
    const std::string locale = fnd::currentLocaleIdentifier();
    months_ = fnd::DateFormatter::monthSymbols(locale, fnd::SymbolContext::Format, fnd::SymbolWidth::Short);
    months_.resize(12);
    weekdayStrings_ =
        fnd::DateFormatter::weekdaySymbols(locale, fnd::SymbolContext::Format, fnd::SymbolWidth::Short);
    firstWeekday_ = fnd::Calendar::currentGregorian().firstWeekday();
}

int RepeatPickerSheet::daysInMonth(int month) {
    return kDaysInMonth[std::clamp(month, 1, 12) - 1];
}

int RepeatPickerSheet::toSettingsFromAdjusted(int row) const {
    if (row == 0) {
        return 0;
    }
    const int w = row + firstWeekday_ - 1;
    return w > static_cast<int>(weekdayStrings_.size()) ? w - 7 : w;
}

int RepeatPickerSheet::pickerViewRegionalTranslation(int index) const {
    const int i = index + firstWeekday_ - 1;
    return i > 6 ? i - 7 : i;
}

int RepeatPickerSheet::toRegionalTranslation(int day) const {
    if (day == 0) {
        return 0;
    }
    const int r = day + 1 - firstWeekday_;
    return r > 0 ? r : r + 7;
}

bool RepeatPickerSheet::czech() const {
    return currentLanguageCode() == "CS";
}

int RepeatPickerSheet::numberOfRowsInComponent(ui::PickerView&, int component) {
    switch (component) {
    case kOrdinalComponent:
        return daysInMonth(month_);
    case kDayComponent:
        return 8;
    default:
        return 12;
    }
}

std::optional<double> RepeatPickerSheet::widthForComponent(ui::PickerView&, int component) {
    switch (component) {
    case kOrdinalComponent:
        return kOrdinalWidth;
    case kDayComponent:
        return kDayWidth;
    default:
        return kMonthWidth;
    }
}

std::optional<std::string> RepeatPickerSheet::titleForRow(ui::PickerView&, int row, int component) {
    switch (component) {
    case kOrdinalComponent:
        if (row + 1 < daysInMonth(month_)) {
            return fnd::ordinalNumber(row + 1);
        }
        return fnd::localizedString("Repeat_UppercaseLast", "Last");
    case kDayComponent:
        if (row == 0) {
            return fnd::localizedString("Repeat_LowercaseDay", "day");
        }
        return weekdayStrings_[static_cast<std::size_t>(pickerViewRegionalTranslation(row - 1))];
    default:
        if (czech()) {
            return "v " + czechMonthNameLocative(row + 1);
        }
        return months_[static_cast<std::size_t>(std::clamp(row, 0, 11))];
    }
}

std::shared_ptr<ui::View> RepeatPickerSheet::viewForRow(ui::PickerView& picker, int row, int component,
                                                        const std::shared_ptr<ui::View>& reusing) {
    const double width = *widthForComponent(picker, component);
    return rowView(reusing, width, 12, width - 24, gfx::TextAlignment::Left, *titleForRow(picker, row, component),
                   kRowTextColor, czech() ? 14 : 0);
}

void RepeatPickerSheet::didSelectRow(ui::PickerView& picker, int row, int component) {
    auto keep = shared_from_this();
    switch (component) {
    case kOrdinalComponent:
        ordinal_ = row + 1;
        break;
    case kDayComponent:
        day_ = toSettingsFromAdjusted(row);
        break;
    default: {
        const int oldDays = daysInMonth(month_);
        month_ = row + 1;
        const int days = daysInMonth(month_);
        // "Last" stays "Last"; an ordinal the new month does not reach
        // becomes its last (the delegate hears the new ordinal below).
        if (ordinal_ == oldDays || ordinal_ > days) {
            ordinal_ = days;
        }
        picker.reloadComponent(kOrdinalComponent);
        picker.selectRow(ordinal_ - 1, kOrdinalComponent, false);
        break;
    }
    }
    if (auto d = delegate_.lock()) {
        d->repeatPickerSheetValueChanged(*this);
    }
}

void RepeatPickerSheet::selectStartRows() {
    pickerView()->selectRow(ordinal_ - 1, kOrdinalComponent, false);
    pickerView()->selectRow(toRegionalTranslation(day_), kDayComponent, false);
    pickerView()->selectRow(month_ - 1, kMonthComponent, false);
}

void RepeatPickerSheet::tellWillShow() {
    if (auto d = delegate_.lock()) {
        d->repeatPickerWillShow(*this);
    }
}

void RepeatPickerSheet::tellDidDismiss() {
    if (auto d = delegate_.lock()) {
        d->repeatPickerSheetDidDismiss(*this);
    }
}

unsigned RepeatPickerSheet::popoverArrowDirections() const {
    return ui::PopoverArrowDirection::Any;
}

} // namespace morvaines
