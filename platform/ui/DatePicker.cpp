#include "platform/ui/DatePicker.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/SystemText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ui {

// The wheels a date picker shows for its mode, and the date a row of each gives.
class DatePicker::Wheels : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit Wheels(DatePicker* owner) : owner_(owner) {}

    struct Column {
        int count = 0;
        int index = 0;
        double share = 1; // of the width
        std::function<std::string(int)> title;
        std::function<void(int)> pick; // what choosing a row does
    };
    std::vector<Column> columns;

    void rebuild();

    int numberOfComponentsInPickerView(PickerView&) override { return static_cast<int>(columns.size()); }
    int numberOfRowsInComponent(PickerView&, int c) override { return columns[std::size_t(c)].count; }
    std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
        return columns[std::size_t(c)].title(row);
    }
    std::optional<double> widthForComponent(PickerView& picker, int c) override {
        return std::floor((picker.bounds().width() - 20) * columns[std::size_t(c)].share);
    }
    void didSelectRow(PickerView&, int row, int c) override {
        // The column may be rebuilt by the pick: take its action first.
        auto pick = columns[std::size_t(c)].pick;
        pick(row);
    }

private:
    DatePicker* owner_; // the picker owns its wheels
};

void DatePicker::Wheels::rebuild() {
    columns.clear();
    DatePicker& p = *owner_;
    fnd::Calendar calendar = fnd::Calendar::currentGregorian();
    if (!p.timeZone_.empty()) {
        if (auto zone = fnd::TimeZone::named(p.timeZone_)) {
            calendar.setTimeZone(*zone);
        }
    }
    const fnd::Date date = p.date_;
    const auto c = calendar.components(fnd::kYearMonthDayTime, date);
    const int year = c.year.value_or(2001), month = c.month.value_or(1), day = c.day.value_or(1);
    const int hour = c.hour.value_or(0), minute = c.minute.value_or(0);
    const int interval = std::max(1, p.minuteInterval_);
    // The date with some fields changed, the day kept inside its month.
    auto dateWith = [calendar](int y, int mo, int d, int h, int mi) {
        const fnd::Date first = calendar.date(y, mo, 1);
        const auto days = calendar.range(fnd::CalendarUnit::Day, fnd::CalendarUnit::Month, first);
        return calendar.date(y, mo, std::min(d, days ? days->length : 28), h, mi);
    };
    auto pickDate = [owner = owner_](fnd::Date d) { owner->userPickDate(d); };

    if (p.mode_ == DatePickerMode::CountDownTimer) {
        const int minutes = static_cast<int>(p.countDownDuration_ / 60);
        auto setDuration = [owner = owner_](int h, int m) {
            owner->setCountDownDuration(h * 3600.0 + m * 60.0);
            owner->sendActionsForControlEvents(ControlEvent::ValueChanged);
        };
        columns.push_back({24, minutes / 60, 0.5, [](int i) { return std::to_string(i) + " hours"; },
                           [=](int i) { setDuration(i, minutes % 60); }});
        columns.push_back({60 / interval, (minutes % 60) / interval, 0.5,
                           [=](int i) { return std::to_string(i * interval) + " min"; },
                           [=](int i) { setDuration(minutes / 60, i * interval); }});
        return;
    }
    if (p.mode_ == DatePickerMode::Date) {
        const auto months = fnd::DateFormatter::monthSymbols(
            fnd::currentLocaleIdentifier(), fnd::SymbolContext::Standalone, fnd::SymbolWidth::Long);
        const auto days = calendar.range(fnd::CalendarUnit::Day, fnd::CalendarUnit::Month, date);
        constexpr int kYears = 100; // either side of the year shown
        columns.push_back({12, month - 1, 0.48,
                           [months](int i) {
                               return i < int(months.size()) ? months[std::size_t(i)] : std::to_string(i + 1);
                           },
                           [=](int i) { pickDate(dateWith(year, i + 1, day, hour, minute)); }});
        columns.push_back({days ? days->length : 31, day - 1, 0.2,
                           [](int i) { return std::to_string(i + 1); },
                           [=](int i) { pickDate(dateWith(year, month, i + 1, hour, minute)); }});
        columns.push_back({2 * kYears + 1, kYears, 0.32,
                           [=](int i) { return std::to_string(year - kYears + i); },
                           [=](int i) { pickDate(dateWith(year - kYears + i, month, day, hour, minute)); }});
        return;
    }
    if (p.mode_ == DatePickerMode::DateAndTime) {
        constexpr int kDays = 365; // either side of the day shown
        auto formatter = fnd::DateFormatter::cached("EEE MMM d");
        columns.push_back(
            {2 * kDays + 1, kDays, 0.46,
             [=](int i) {
                 const fnd::Date d =
                     calendar.dateByAdding(fnd::CalendarUnit::Day, i - kDays, date).value_or(date);
                 return calendar.isDateInToday(d) ? systemText("Today") : formatter->string(d);
             },
             [=](int i) {
                 pickDate(calendar.dateByAdding(fnd::CalendarUnit::Day, i - kDays, date).value_or(date));
             }});
    }
    const bool pm = hour >= 12;
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const double timeShare = p.mode_ == DatePickerMode::Time ? 1.0 : 0.54;
    columns.push_back(
        {12, hour12 - 1, timeShare * 0.36, [](int i) { return std::to_string(i + 1); },
         [=](int i) { pickDate(dateWith(year, month, day, (i + 1) % 12 + (pm ? 12 : 0), minute)); }});
    columns.push_back({60 / interval, minute / interval, timeShare * 0.36,
                       [=](int i) {
                           char text[8];
                           std::snprintf(text, sizeof text, "%02d", i * interval);
                           return std::string(text);
                       },
                       [=](int i) { pickDate(dateWith(year, month, day, hour, i * interval)); }});
    columns.push_back(
        {2, pm ? 1 : 0, timeShare * 0.28, [](int i) { return std::string(i ? "PM" : "AM"); },
         [=](int i) { pickDate(dateWith(year, month, day, hour % 12 + (i ? 12 : 0), minute)); }});
}

DatePicker::DatePicker() : DatePicker(Rect(0, 0, 320, 216)) {}

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(fnd::now()) {
    setOpaque(false);
    wheels_ = std::make_shared<Wheels>(this);
    picker_ = std::make_shared<PickerView>(bounds());
    picker_->setShowsSelectionIndicator(true);
    picker_->setAutoresizingMask(Autoresizing::FlexibleSize);
    addSubview(picker_);
    picker_->setDelegate(wheels_);
    refreshWheels();
}

void DatePicker::refreshWheels() {
    wheels_->rebuild();
    picker_->setDataSource(wheels_); // reloads
    for (int c = 0; c < static_cast<int>(wheels_->columns.size()); ++c) {
        picker_->selectRow(wheels_->columns[std::size_t(c)].index, c, false);
    }
}

void DatePicker::layoutSubviews() {
    picker_->setFrame(bounds());
}

void DatePicker::setDatePickerMode(DatePickerMode m) {
    mode_ = m;
    refreshWheels();
}

fnd::Date DatePicker::clamp(fnd::Date d) const {
    double t = d.timeIntervalSinceReferenceDate();
    if (minimumDate_) {
        t = std::max(t, minimumDate_->timeIntervalSinceReferenceDate());
    }
    if (maximumDate_) {
        t = std::min(t, maximumDate_->timeIntervalSinceReferenceDate());
    }
    return fnd::Date(t);
}

void DatePicker::setDate(fnd::Date d, bool) {
    date_ = clamp(d);
    refreshWheels();
}

void DatePicker::setMinimumDate(std::optional<fnd::Date> d) {
    minimumDate_ = d;
    date_ = clamp(date_);
    refreshWheels();
}

void DatePicker::setMaximumDate(std::optional<fnd::Date> d) {
    maximumDate_ = d;
    date_ = clamp(date_);
    refreshWheels();
}

void DatePicker::setMinuteInterval(int m) {
    if (m >= 1 && m <= 30 && 60 % m == 0) {
        minuteInterval_ = m;
        refreshWheels();
    }
}

void DatePicker::setCountDownDuration(double seconds) {
    countDownDuration_ = std::clamp(seconds, 0.0, 86399.0);
    refreshWheels();
}

void DatePicker::userPickDate(fnd::Date d) {
    double t = d.timeIntervalSinceReferenceDate();
    if (mode_ != DatePickerMode::Date && minuteInterval_ > 1) {
        // The wheel only has whole steps of the interval (zone offsets are whole minutes).
        const double step = minuteInterval_ * 60.0;
        t = std::floor(t / 60.0) * 60.0;
        t = std::round(t / step) * step;
    }
    date_ = clamp(fnd::Date(t));
    refreshWheels();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

} // namespace ui
