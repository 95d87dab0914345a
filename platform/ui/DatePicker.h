#pragma once

// A date (and/or time) chooser shown as picker wheels (month, day and year;
// hour, minute and AM/PM; the day with the time; hours and minutes of a
// count-down). A user's pick is clamped to the minimum and maximum dates,
// rounded to the minute interval in the time modes, and sends ValueChanged;
// setting the date in code is clamped and sends nothing.

#include "platform/foundation/Date.h"
#include "platform/ui/Control.h"
#include "platform/ui/PickerView.h"

#include <optional>
#include <string>

namespace ui {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

class DatePicker : public Control {
public:
    DatePicker();
    explicit DatePicker(const Rect& frame);

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m);
    fnd::Date date() const { return date_; }
    void setDate(fnd::Date d, bool animated = false);
    const std::optional<fnd::Date>& minimumDate() const { return minimumDate_; }
    void setMinimumDate(std::optional<fnd::Date> d);
    const std::optional<fnd::Date>& maximumDate() const { return maximumDate_; }
    void setMaximumDate(std::optional<fnd::Date> d);
    int minuteInterval() const { return minuteInterval_; }
    // 1..30 and dividing 60; other values are ignored.
    void setMinuteInterval(int m);
    double countDownDuration() const { return countDownDuration_; }
    void setCountDownDuration(double seconds);
    // Empty means the environment's zone.
    const std::string& timeZone() const { return timeZone_; }
    void setTimeZone(std::string z) {
        timeZone_ = std::move(z);
        refreshWheels();
    }
    // The wheels shown (a person turns them to pick).
    const std::shared_ptr<PickerView>& wheels() const { return picker_; }

    // A user's pick on the wheels.
    void userPickDate(fnd::Date d);

    Size sizeThatFits(const Size& size) const override { return {size.width, 216}; }
    void layoutSubviews() override;
    std::string className() const override { return "DatePicker"; }

private:
    class Wheels;
    fnd::Date clamp(fnd::Date d) const;
    // Shows the wheels for the mode turned to the date.
    void refreshWheels();
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    fnd::Date date_;
    std::optional<fnd::Date> minimumDate_;
    std::optional<fnd::Date> maximumDate_;
    int minuteInterval_ = 1;
    double countDownDuration_ = 0;
    std::string timeZone_;
    std::shared_ptr<PickerView> picker_;
    std::shared_ptr<Wheels> wheels_;
};

} // namespace ui
