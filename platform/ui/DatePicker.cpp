#include "platform/ui/DatePicker.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Environment.h"
#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

DatePicker::DatePicker() : DatePicker(Rect(0, 0, 320, 216)) {}

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(fnd::now()) {
    setBackgroundColor(Color::white(0.2));
}

void DatePicker::setDatePickerMode(DatePickerMode m) {
    mode_ = m;
    setNeedsDisplay();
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
    setNeedsDisplay();
}

void DatePicker::setMinimumDate(std::optional<fnd::Date> d) {
    minimumDate_ = d;
    date_ = clamp(date_);
    setNeedsDisplay();
}

void DatePicker::setMaximumDate(std::optional<fnd::Date> d) {
    maximumDate_ = d;
    date_ = clamp(date_);
    setNeedsDisplay();
}

void DatePicker::setMinuteInterval(int m) {
    if (m >= 1 && m <= 30 && 60 % m == 0) {
        minuteInterval_ = m;
    }
}

void DatePicker::setCountDownDuration(double seconds) {
    countDownDuration_ = std::clamp(seconds, 0.0, 86399.0);
    setNeedsDisplay();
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
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void DatePicker::drawRect(gfx::Context& ctx, const Rect&) {
    const Rect b = bounds();
    ctx.setFillColor(Color::white());
    ctx.fillRect(b.insetBy(10, 10));
    char text[64];
    if (mode_ == DatePickerMode::CountDownTimer) {
        const int minutes = static_cast<int>(countDownDuration_ / 60);
        std::snprintf(text, sizeof text, "%d hours %d min", minutes / 60, minutes % 60);
    } else {
        fnd::Calendar calendar = fnd::Calendar::currentGregorian();
        if (!timeZone_.empty()) {
            if (auto zone = fnd::TimeZone::named(timeZone_)) {
                calendar.setTimeZone(*zone);
            }
        }
        const auto c = calendar.components(fnd::kYearMonthDayTime, date_);
        const int y = c.year.value_or(0), mo = c.month.value_or(0), d = c.day.value_or(0);
        const int h = c.hour.value_or(0), mi = c.minute.value_or(0);
        switch (mode_) {
        case DatePickerMode::Time:
            std::snprintf(text, sizeof text, "%02d:%02d", h, mi);
            break;
        case DatePickerMode::Date:
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
            break;
        default:
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
            break;
        }
    }
    const gfx::Font font = gfx::Font::boldSystem(22);
    ctx.setFillColor(Color::black());
    ctx.drawText(text,
                 Rect(b.x() + 10, b.midY() - font.lineHeight() / 2, b.width() - 20, font.lineHeight() + 2),
                 font, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
}

} // namespace ui
