#pragma once

// The application's date picker: month, day and year wheels that can also
// pick a date without a year (the year row "----", stored as DateNoYear).
// The month and day wheels loop (their values repeat 60 times, starting in
// the middle); today's month, day and year are drawn blue, and days the
// selected month does not have are dimmed and spring back to its last day.
// The month and day wheels stand in the order of the locale's medium date
// format; the year wheel is always the third.
//
// The year wheel runs from this year on (future years) or up to this year,
// then "----"; a stored year outside that range widens the wheel so the
// sheet always opens on the stored date.

#include "model/MorvainesDate.h"
#include "screens/event/PickerSheet.h"

#include <memory>
#include <string>
#include <vector>

namespace morvaines {

class DatePickerSheet;

class DatePickerSheetDelegate {
public:
    virtual ~DatePickerSheetDelegate() = default;
    // After every change of a wheel; the sheet's date() holds the new date.
    virtual void datePickerSheetValueChanged(DatePickerSheet& sheet) = 0;
    virtual void datePickerSheetDidDismiss(DatePickerSheet& sheet) = 0;
    virtual void datePickerWillShow(DatePickerSheet&) {}
};

class DatePickerSheet : public PickerSheet {
public:
    static constexpr int kMonthRows = 12 * 60;
    static constexpr int kDayRows = 31 * 60;
    static constexpr int kFutureYears = 100;
    static constexpr int kPastYears = 498;
    static constexpr double kMonthWidth = 163, kDayWidth = 50, kYearWidth = 75;
    static constexpr const char* kNoYearTitle = "----";

    DatePickerSheet(std::string title, std::weak_ptr<DatePickerSheetDelegate> delegate, const MorvainesDate& date);

    const MorvainesDate& date() const { return date_; }
    void setDate(const MorvainesDate& date);
    const std::weak_ptr<DatePickerSheetDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<DatePickerSheetDelegate> d) { delegate_ = std::move(d); }
    bool showFutureYears() const { return showFutureYears_; }
    // Before showing.
    void setShowFutureYears(bool v);
    const std::vector<std::string>& months() const { return months_; }
    bool monthBeforeDay() const { return monthBeforeDay_; }
    int currentYear() const { return currentYear_; }
    const MorvainesDate& todaysDate() const { return todaysDate_; }

    int monthComponent() const { return monthBeforeDay_ ? 0 : 1; }
    int dayComponent() const { return monthBeforeDay_ ? 1 : 0; }
    static constexpr int yearComponent() { return 2; }

    // The year wheel: its rows, the year of a row (DateNoYear on the "----"
    // row) and the row a date opens on.
    int yearRowCount() const;
    int yearValueFromRow(int row) const;
    int startRow(int component) const;
    static bool isYearLeapYear(int year);
    // Days of the month on `monthRow` in the year on `yearRow`.
    int daysInMonth(int monthRow, int yearRow) const;
    // Whether the medium date format `format` puts the month before the day.
    static bool formatPutsMonthBeforeDay(const std::string& format);

    // Picker data source and delegate.
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 3; }
    int numberOfRowsInComponent(ui::PickerView&, int component) override;
    std::optional<double> widthForComponent(ui::PickerView&, int component) override;
    std::optional<std::string> titleForRow(ui::PickerView&, int row, int component) override;
    std::shared_ptr<ui::View> viewForRow(ui::PickerView&, int row, int component,
                                         const std::shared_ptr<ui::View>& reusing) override;
    void didSelectRow(ui::PickerView& picker, int row, int component) override;

    std::string className() const override { return "DatePickerSheet"; }

protected:
    void selectStartRows() override;
    void tellWillShow() override;
    void tellDidDismiss() override;
    unsigned popoverArrowDirections() const override;
    double tabletPickerY() const override { return -1; }

private:
    void updateYearRange();
    // Moves the day wheel to the month's last day when it stands past it.
    void clampDay(ui::PickerView& picker);
    int selectedDaysInMonth(ui::PickerView& picker) const;
    void updateData(ui::PickerView& picker);

    MorvainesDate date_;
    std::weak_ptr<DatePickerSheetDelegate> delegate_;
    bool showFutureYears_ = false;
    std::vector<std::string> months_;
    bool monthBeforeDay_ = true;
    int currentYear_ = 0;
    MorvainesDate todaysDate_;
    // The year of row 0 and of the last numbered row.
    int firstYear_ = 0, lastYear_ = 0;
};

} // namespace morvaines
