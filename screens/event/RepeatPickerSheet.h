#pragma once

// Picks the yearly rule of a repeating event: an ordinal (1st, 2nd, ...
// "Last"), a day kind (the word "day" or a weekday) and a month, as in "the
// 5th day in March" or "the last Monday in October". The ordinal wheel has
// as many rows as the month has days (February 29), its last row standing
// for the last one; the weekdays run from the calendar's first weekday.
// Shown like the date picker sheet.

#include "screens/event/PickerSheet.h"

#include "model/MorvainesDate.h"

#include <memory>
#include <string>
#include <vector>

namespace morvaines {

class RepeatPickerSheet;

class RepeatPickerSheetDelegate {
public:
    virtual ~RepeatPickerSheetDelegate() = default;
    // After every change; month(), day() and ordinal() hold the rule.
    virtual void repeatPickerSheetValueChanged(RepeatPickerSheet& sheet) = 0;
    virtual void repeatPickerSheetDidDismiss(RepeatPickerSheet& sheet) = 0;
    virtual void repeatPickerWillShow(RepeatPickerSheet&) {}
};

class RepeatPickerSheet : public PickerSheet {
public:
    static constexpr int kOrdinalComponent = 0, kDayComponent = 1, kMonthComponent = 2;
    static constexpr double kOrdinalWidth = 87, kDayWidth = 81, kMonthWidth = 120;

    // `day`: 0 a day of the month, 1-7 a weekday (Sunday 1).
    RepeatPickerSheet(std::string title, std::weak_ptr<RepeatPickerSheetDelegate> delegate, int month, int day,
                      int ordinal);

    int month() const { return month_; }
    int day() const { return day_; }
    int ordinal() const { return ordinal_; }
    const MorvainesDate& date() const { return date_; }
    void setDate(const MorvainesDate& d) { date_ = d; }
    const std::weak_ptr<RepeatPickerSheetDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<RepeatPickerSheetDelegate> d) { delegate_ = std::move(d); }
    const std::vector<std::string>& months() const { return months_; }
    const std::vector<std::string>& weekdayStrings() const { return weekdayStrings_; }
    int firstWeekday() const { return firstWeekday_; }

    // Days of a month (1-12), February counted with 29.
    static int daysInMonth(int month);
    // The day value of a day-wheel row, the weekday name index of weekday
    // row index i (row - 1), and the row of a day value.
    int toSettingsFromAdjusted(int row) const;
    int pickerViewRegionalTranslation(int index) const;
    int toRegionalTranslation(int day) const;

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 3; }
    int numberOfRowsInComponent(ui::PickerView&, int component) override;
    std::optional<double> widthForComponent(ui::PickerView&, int component) override;
    std::optional<std::string> titleForRow(ui::PickerView&, int row, int component) override;
    std::shared_ptr<ui::View> viewForRow(ui::PickerView&, int row, int component,
                                         const std::shared_ptr<ui::View>& reusing) override;
    void didSelectRow(ui::PickerView& picker, int row, int component) override;

    std::string className() const override { return "RepeatPickerSheet"; }

protected:
    void selectStartRows() override;
    void tellWillShow() override;
    void tellDidDismiss() override;
    unsigned popoverArrowDirections() const override;
    double tabletPickerY() const override { return 0; }

private:
    bool czech() const;

    int month_, day_, ordinal_;
    MorvainesDate date_;
    std::weak_ptr<RepeatPickerSheetDelegate> delegate_;
    std::vector<std::string> months_;
    std::vector<std::string> weekdayStrings_;
    int firstWeekday_ = 1;
};

} // namespace morvaines
