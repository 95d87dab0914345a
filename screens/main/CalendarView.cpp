#include "screens/main/CalendarView.h"

#include "model/TextHelpers.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvaines {

namespace {

const char* const kBullet = "\xE2\x80\xA2";

std::string bullets(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += kBullet;
    }
    return s;
}

long dayNumber(const MorvainesDate& date, int day) {
    return fnd::daysFromCivil(date.year(), date.month(), day);
}

} // namespace

const gfx::Color CalendarView::kTitleColor(0.213, 0.213, 0.218);
const gfx::Color CalendarView::kWeekdayColor(0.44, 0.47, 0.475);
const gfx::Color CalendarView::kGridColor(0.56, 0.56, 0.58);
const gfx::Color CalendarView::kTodayColor(0.5, 0.5, 0.5, 0.25);
const gfx::Color CalendarView::kSelectedColor = gfx::Color::fromRGBA255(50, 79, 133);
const gfx::Color CalendarView::kBulletColor = gfx::Color::fromRGBA255(96, 120, 199);

CalendarView::CalendarView(const gfx::Rect& frame)
    : ui::View(frame), startsOnSunday_(cachedCalendar().firstWeekday() == 1) {}

fnd::Calendar& CalendarView::cachedCalendar() {
    return MorvainesDate::calendar();
}

int CalendarView::daysInMonthForDate(const MorvainesDate& date) {
    const int month = static_cast<int>(date.month());
    const int year = static_cast<int>(date.year());
    const long first = fnd::daysFromCivil(year, month, 1);
    const long next =
        month == 12 ? fnd::daysFromCivil(year + 1, 1, 1) : fnd::daysFromCivil(year, month + 1, 1);
    return static_cast<int>(next - first);
}

int CalendarView::getWeekdayForFirstDayOfMonth(const MorvainesDate& date) {
    // 1970-01-01 was a Thursday (5).
    const long days = dayNumber(date, 1);
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

namespace {

int blanksBefore(int firstWeekday, bool startOnSunday) {
    if (startOnSunday) {
        return firstWeekday - 1;
    }
    return firstWeekday == 1 ? 6 : firstWeekday - 2;
}

} // namespace

int CalendarView::daysInMonthGrid(const MorvainesDate& month, bool startOnSunday) {
    const int cells =
        daysInMonthForDate(month) + blanksBefore(getWeekdayForFirstDayOfMonth(month), startOnSunday);
    return (cells + 6) / 7 * 7;
}

double CalendarView::heightForMonth(const MorvainesDate& month, double itemHeight, double headerHeight) {
    const bool sunday = cachedCalendar().firstWeekday() == 1;
    return headerHeight + itemHeight * (daysInMonthGrid(month, sunday) / 7);
}

void CalendarView::setMonthDate(const MorvainesDate& month) {
    marks_.reset();
    if (month.compare(monthDate_) != 0) {
        monthDate_ = month;
    }
}

void CalendarView::setCurrentDate(std::optional<MorvainesDate> date) {
    currentDate_ = std::move(date);
}

int CalendarView::blankCells() const {
    return blanksBefore(getWeekdayForFirstDayOfMonth(monthDate_), startsOnSunday_);
}

int CalendarView::rows() const {
    return (blankCells() + days() + 6) / 7;
}

gfx::Rect CalendarView::cellRect(int day) const {
    const int k = blankCells() + day - 1;
    const double w = bounds().width() / 7;
    return gfx::Rect((k % 7) * w, headerHeight_ + (k / 7) * itemHeight_, w, itemHeight_);
}

int CalendarView::marksForDay(int day) const {
    if (!marks_ || day < 1 || day > static_cast<int>(marks_->size())) {
        return 0;
    }
    return (*marks_)[static_cast<std::size_t>(day - 1)];
}

void CalendarView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (!marks_) {
        if (auto d = calendarViewDelegate()) {
            MorvainesDate last = monthDate_;
            last.setDay(static_cast<std::uint32_t>(days()));
            marks_ = d->calendarViewMarksFromDateToDate(*this, monthDate_.date(), last.date());
        } else {
            marks_ = std::vector<int>{};
        }
    }
    drawCalendarHeader(ctx);
    drawGridLines(ctx);
    drawDates(ctx);
}

void CalendarView::drawCalendarHeader(gfx::Context& ctx) {
    const gfx::Font weekdayFont("PTSans-Regular", itemFontSize_ - 3);
    const double p = weekdayFont.pointSize;
    const double wi = std::floor(bounds().width());

    const auto formatter = fnd::DateFormatter::cachedForSkeleton(kMonthYearSkeleton);
    ctx.setFillColor(kTitleColor);
    ctx.drawText(formatter->string(monthDate_.date()), gfx::Rect(0, 0, wi, headerHeight_ - p - 6),
                 gfx::Font("PTSans-Bold", itemFontSize_ + 12), gfx::LineBreakMode::Clip,
                 gfx::TextAlignment::Center);

    std::vector<std::string> names = formatter->shortWeekdaySymbols();
    if (names.size() != 7) {
        return;
    }
    if (!startsOnSunday_) {
        std::rotate(names.begin(), names.begin() + 1, names.end());
    }
    const double c = std::floor(wi / 7);
    ctx.setFillColor(kWeekdayColor);
    for (int i = 0; i < 7; ++i) {
        ctx.drawText(names[static_cast<std::size_t>(i)], gfx::Rect(i * c, headerHeight_ - p - 6, c, p),
                     weekdayFont, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    }
}

void CalendarView::drawGridLines(gfx::Context& ctx) {
    const double width = bounds().width();
    const int r = rows();
    ctx.saveGState();
    ctx.setLineWidth(1);
    for (int i = 0; i <= r; ++i) {
        const double y = headerHeight_ + i * itemHeight_;
        ctx.setStrokeColor(gfx::Color::white());
        ctx.strokeLine({0, y + 0.5}, {width, y + 0.5});
        ctx.setStrokeColor(kGridColor);
        ctx.strokeLine({0, y - 0.5}, {width, y - 0.5});
    }
    ctx.setStrokeColor(kGridColor);
    for (int i = 1; i <= 6; ++i) {
        const double x = std::floor(width / 7 * i) + 0.5;
        ctx.strokeLine({x, headerHeight_}, {x, headerHeight_ + r * itemHeight_});
    }
    ctx.restoreGState();
}

void CalendarView::drawDates(gfx::Context& ctx) {
    const gfx::Font numberFont("PTSans-Bold", itemFontSize_);
    const gfx::Font bulletFont("PTSans-Bold", 26);
    const int count = days();
    auto widened = [](gfx::Rect cell) {
        return gfx::Rect(cell.x() - 0.5, cell.y(), cell.width() + 1, cell.height());
    };
    auto drawBullets = [&](const gfx::Rect& inset, int marks) {
        ctx.drawText(bullets(marks), gfx::Rect(inset.x(), inset.y() + inset.height() - 27, inset.width(), 12),
                     bulletFont, gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Center);
    };

    const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
    if (today.year() == monthDate_.year() && today.month() == monthDate_.month()) {
        ctx.setFillColor(kTodayColor);
        ctx.fillRect(widened(cellRect(static_cast<int>(today.day()))));
    }

    for (int day = 1; day <= count; ++day) {
        const gfx::Rect inset = cellRect(day).insetBy(4, 2);
        char number[12];
        std::snprintf(number, sizeof number, "%2d", day);
        ctx.setFillColor(kTitleColor);
        ctx.drawText(number, inset, numberFont, gfx::LineBreakMode::Clip, gfx::TextAlignment::Right);
        if (const int marks = marksForDay(day); marks > 0) {
            ctx.saveGState();
            ctx.setShadow(gfx::Size(0, 1), 1, gfx::Color::white());
            ctx.setFillColor(kBulletColor);
            drawBullets(inset, marks);
            ctx.restoreGState();
        }
    }

    if (currentDate_ && currentDate_->year() != 0 && currentDate_->month() == monthDate_.month()) {
        const int day = static_cast<int>(currentDate_->day());
        if (day >= 1 && day <= count) {
            const gfx::Rect cell = cellRect(day);
            ctx.setFillColor(kSelectedColor);
            ctx.fillRect(widened(cell));
            char number[12];
            std::snprintf(number, sizeof number, "%2d", day);
            ctx.setFillColor(gfx::Color::white());
            ctx.drawText(number, cell.insetBy(3, 2), numberFont, gfx::LineBreakMode::Clip,
                         gfx::TextAlignment::Right);
            if (const int marks = marksForDay(day); marks > 0) {
                drawBullets(cell.insetBy(4, 2), marks);
            }
        }
    }
}

void CalendarView::touchesEnded(const ui::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    const gfx::Point p = touches.front().locationInView(this);
    if (p.y > headerHeight_) {
        touchAtDate(p);
    }
}

void CalendarView::touchAtDate(gfx::Point point) {
    const double wi = std::floor(bounds().width());
    if (wi <= 0 || itemHeight_ <= 0 || point.x < 0) {
        return;
    }
    const int column = static_cast<int>(point.x * 7 / wi);
    const int row = static_cast<int>((point.y - headerHeight_) / itemHeight_);
    if (column > 6) {
        return;
    }
    const int day = 7 * row + column - blankCells() + 1;
    if (day < 1 || day > days() || marksForDay(day) <= 0) {
        return;
    }
    if (!currentDate_) {
        currentDate_ = MorvainesDate();
    }
    currentDate_->setYear(monthDate_.year());
    currentDate_->setMonth(monthDate_.month());
    currentDate_->setDay(static_cast<std::uint32_t>(day));
    auto keepAlive = shared_from_this();
    if (auto d = calendarViewDelegate()) {
        d->calendarViewSelectDateChanged(
            *this, *currentDate_,
            gfx::Rect(column * (wi / 7), headerHeight_ + row * itemHeight_, wi / 7, itemHeight_));
    }
    setNeedsDisplay();
}

} // namespace morvaines
