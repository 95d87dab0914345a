#include "calendarlib/CWCalendarMonthTiles.h"

#include "calendarlib/CWDateCategory.h"
#include "calendarlib/CWGlobal.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>

namespace cw {

namespace {

const gfx::Font& numberFont() {
    static const gfx::Font font("PTSans-Bold", 22);
    return font;
}

const gfx::Font& dotFont() {
    static const gfx::Font font("PTSans-Bold", 18);
    return font;
}

const gfx::Color kGray = gfx::Color::white(0.5);
const gfx::Color kDarkGray = gfx::Color::white(1.0 / 3);
const gfx::Color kDayTextColor = gfx::Color::fromRGBA255(59, 73, 88);
const gfx::Color kDotColor = gfx::Color::fromRGBA255(96, 120, 199);

constexpr const char* kDot = "\xE2\x80\xA2";

gfx::ImagePtr selectedTileImage() {
    gfx::ImagePtr image = calendarImage(kCWDateTileSelectedImage);
    return image ? image->stretchable(1, 0) : nullptr;
}

} // namespace

CWCalendarMonthTiles::CWCalendarMonthTiles(fnd::Date month, fnd::Array marks, bool startDayOnSunday)
    : marks_(std::move(marks)), startOnSunday_(startDayOnSunday), monthDate_(month) {
    fnd::TimeZone zone = systemTimeZone();
    firstWeekday_ = dateInformation(monthDate_, zone).weekday;
    daysInMonth_ = daysBetweenDate(nextMonth(monthDate_), monthDate_);
    datesArray_ = rangeOfDatesInMonthGrid(monthDate_, startOnSunday_);

    CWDateInformation now = dateInformation(fnd::now(), zone);
    CWDateInformation shown = dateInformation(monthDate_, zone);
    today_ = (now.month == shown.month && now.year == shown.year) ? now.day : -5;

    int previousLength = daysBetweenDate(previousMonth(monthDate_), monthDate_);
    if (startOnSunday_ && firstWeekday_ > 1) {
        firstOfPrev_ = previousLength - firstWeekday_ + 2;
        lastOfPrev_ = previousLength;
    } else if (!startOnSunday_ && firstWeekday_ != 2) {
        firstOfPrev_ = firstWeekday_ == 1 ? previousLength - 5 : previousLength - firstWeekday_ + 3;
        lastOfPrev_ = previousLength;
    }

    int rows = daysBetweenDate(datesArray_[0], datesArray_[1]) / 7 + 1;
    setFrame(gfx::Rect(0, 1, 320, rows * kCellHeight + 1));
    setOpaque(false);
    selectedImageView()->addSubview(currentDay());
    selectedImageView()->addSubview(dot());
    setMultipleTouchEnabled(false);
}

std::array<fnd::Date, 2> CWCalendarMonthTiles::rangeOfDatesInMonthGrid(fnd::Date date, bool startOnSunday) {
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(date, zone);
    info.day = 1;
    info.hour = info.minute = info.second = 0;
    fnd::Date first = dateFromDateInformation(info, zone);
    int w = dateInformation(first, zone).weekday;
    fnd::Date previous = previousMonth(first);
    fnd::Date next = nextMonth(first);

    fnd::Date gridFirst = first;
    int previousLength = daysBetweenDate(previous, first);
    if (startOnSunday && w > 1) {
        CWDateInformation p = dateInformation(previous, zone);
        p.day = previousLength - w + 2;
        gridFirst = dateFromDateInformation(p, zone);
    } else if (!startOnSunday && w != 2) {
        CWDateInformation p = dateInformation(previous, zone);
        p.day = w == 1 ? previousLength - 5 : previousLength - w + 3;
        gridFirst = dateFromDateInformation(p, zone);
    }

    CWDateInformation lastInfo = dateInformation(first, zone);
    lastInfo.day = daysBetweenDate(first, next);
    fnd::Date last = dateFromDateInformation(lastInfo, zone);
    CWDateInformation lastSplit = dateInformation(last, zone);
    int v = lastSplit.weekday;

    fnd::Date gridLast = last;
    auto followingMonthDay = [&](int day) {
        CWDateInformation f = lastSplit;
        f.day = day;
        f.month += 1;
        if (f.month > 12) {
            f.month = 1;
            f.year += 1;
        }
        return dateFromDateInformation(f, zone);
    };
    if (startOnSunday && v < 7) {
        gridLast = followingMonthDay(7 - v);
    } else if (!startOnSunday && v != 1) {
        gridLast = followingMonthDay(8 - v);
    }
    return {gridFirst, gridLast};
}

int CWCalendarMonthTiles::leadingCells() const {
    return firstOfPrev_ >= 1 ? lastOfPrev_ - firstOfPrev_ + 1 : 0;
}

int CWCalendarMonthTiles::cellCount() const {
    int cells = leadingCells() + daysInMonth_;
    return (cells + 6) / 7 * 7;
}

const std::shared_ptr<ui::ImageView>& CWCalendarMonthTiles::selectedImageView() {
    if (!selectedImageView_) {
        selectedImageView_ = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, 47, 45));
        selectedImageView_->setImage(selectedTileImage());
        selectedImageView_->setOpaque(false);
    }
    return selectedImageView_;
}

// White centred text with a dark shadow above it, drawn over the selected tile.
static std::shared_ptr<ui::Label> makeSelectionLabel(const gfx::Rect& frame, const std::string& text,
                                                     const gfx::Font& font) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setTextColor(gfx::Color::white());
    label->setBackgroundColor(gfx::Color::clear());
    label->setOpaque(false);
    label->setFont(font);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setShadowColor(kDarkGray);
    label->setShadowOffset(gfx::Size(0, -1));
    return label;
}

const std::shared_ptr<ui::Label>& CWCalendarMonthTiles::currentDay() {
    if (!currentDay_) {
        gfx::Rect bounds = selectedImageView()->bounds();
        currentDay_ = makeSelectionLabel(bounds.offsetBy(0, -2), "1", numberFont());
    }
    return currentDay_;
}

const std::shared_ptr<ui::Label>& CWCalendarMonthTiles::dot() {
    if (!dot_) {
        gfx::Rect bounds = selectedImageView()->bounds();
        dot_ = makeSelectionLabel(gfx::Rect(bounds.x(), bounds.y() + 29, bounds.width(), bounds.height() - 31),
                                  kDot, dotFont());
    }
    return dot_;
}

gfx::Rect CWCalendarMonthTiles::rectForCellAtIndex(int index) {
    return gfx::Rect((index % 7) * kCellWidth, (index / 7) * kCellHeight + 6, 47, 45);
}

std::string CWCalendarMonthTiles::dotString(long long mark) {
    if (mark == 0) {
        return {};
    }
    long long count = mark >= 2 ? std::min<long long>(mark, 5) : 1;
    std::string out;
    for (long long i = 0; i < count; ++i) {
        out += kDot;
    }
    return out;
}

long long CWCalendarMonthTiles::markAt(int index) const {
    // A marks array shorter than the grid is the caller's error: cells past
    // its end count as unmarked.
    if (marks_.empty() || index < 0 || index >= static_cast<int>(marks_.size())) {
        return 0;
    }
    return marks_[static_cast<std::size_t>(index)].asInteger();
}

bool CWCalendarMonthTiles::markHasEvents(int index) const {
    if (marks_.empty() || index < 0 || index >= static_cast<int>(marks_.size())) {
        return false;
    }
    return marks_[static_cast<std::size_t>(index)].asBool();
}

void CWCalendarMonthTiles::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (gfx::ImagePtr tile = calendarImage(kCWDateTileImage)) {
        ctx.saveGState();
        ctx.setFillPattern(tile);
        ctx.fillRect(bounds());
        ctx.restoreGState();
    }
    const int leading = leadingCells();
    if (today_ > 0) {
        gfx::Rect r = rectForCellAtIndex(today_ + leading - 1).offsetBy(0, -7);
        if (gfx::ImagePtr image = calendarImage(kCWTodayTileImage)) {
            ctx.drawImage(image, r);
        }
    }
    int index = 0;
    for (; index < leading; ++index) {
        drawTileInRect(ctx, rectForCellAtIndex(index), firstOfPrev_ + index, markAt(index), kGray, kGray,
                       gfx::Color::white(), numberFont(), dotFont());
    }
    for (int day = 1; day <= daysInMonth_; ++day, ++index) {
        bool isToday = day == today_;
        drawTileInRect(ctx, rectForCellAtIndex(index), day, markAt(index),
                       isToday ? gfx::Color::white() : kDayTextColor,
                       isToday ? gfx::Color::white() : kDotColor,
                       isToday ? gfx::Color::clear() : gfx::Color::white(), numberFont(), dotFont());
    }
    for (int day = 1; index % 7 != 0; ++day, ++index) {
        drawTileInRect(ctx, rectForCellAtIndex(index), day, markAt(index), kGray, kGray, gfx::Color::clear(),
                       numberFont(), dotFont());
    }
}

void CWCalendarMonthTiles::drawTileInRect(gfx::Context& ctx, const gfx::Rect& rect, int day, long long mark,
                                          const gfx::Color& textColor, const gfx::Color& dotColor,
                                          const gfx::Color& dotShadowColor, const gfx::Font& font,
                                          const gfx::Font& font2) {
    ctx.setFillColor(textColor);
    gfx::Rect numberRect(rect.x(), rect.y(), rect.width(), rect.height() - 2);
    ctx.drawText(std::to_string(day), numberRect, font, gfx::LineBreakMode::WordWrap,
                 gfx::TextAlignment::Center);
    if (mark != 0) {
        ctx.saveGState();
        ctx.setFillColor(dotColor);
        ctx.setShadow(gfx::Size(0, 1), 1, dotShadowColor);
        ctx.drawText(dotString(mark), gfx::Rect(rect.x(), rect.y() + 18, rect.width(), 10), font2,
                     gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Center);
        ctx.restoreGState();
    }
}

void CWCalendarMonthTiles::setOverlayShadow(double dy) {
    currentDay()->setShadowOffset(gfx::Size(0, dy));
    dot()->setShadowOffset(gfx::Size(0, dy));
}

void CWCalendarMonthTiles::setOverlayImage(const char* fileName, bool stretchable) {
    selectedImageView()->setImage(stretchable ? selectedTileImage() : calendarImage(fileName));
}

void CWCalendarMonthTiles::showDotIfMarked(int index) {
    if (markHasEvents(index)) {
        selectedImageView()->addSubview(dot());
    } else {
        dot()->removeFromSuperview();
    }
}

void CWCalendarMonthTiles::showOverlayForDayOfMonth(int day) {
    if (day == today_) {
        setOverlayShadow(1);
        setOverlayImage(kCWTodaySelectedTileImage, false);
        markWasOnToday_ = true;
    } else if (markWasOnToday_) {
        setOverlayShadow(-1);
        setOverlayImage(kCWDateTileSelectedImage, true);
        markWasOnToday_ = false;
    }
}

void CWCalendarMonthTiles::selectDay(int day) {
    selectedDay_ = day;
    selectedPortion_ = 1;
    const int leading = leadingCells();
    int row = (day + leading) / 7;
    int column = (day + leading) % 7 - 1;

    showOverlayForDayOfMonth(day);
    addSubview(selectedImageView());
    currentDay()->setText(std::to_string(day));
    showDotIfMarked(column + row * 7);

    gfx::Rect f = selectedImageView()->frame();
    double x = column == -1 ? 276 : column * kCellWidth;
    double y = (column == -1 ? row - 1 : row) * kCellHeight - 1;
    selectedImageView()->setFrame(gfx::Rect(x, y, f.width(), f.height()));
    updateDot();
}

void CWCalendarMonthTiles::updateDot() {
    const int leading = leadingCells();
    int index = 0;
    switch (selectedPortion_) {
    case 0:
        index = selectedDay_ - firstOfPrev_;
        break;
    case 1:
        index = leading + selectedDay_ - 1;
        break;
    default:
        index = leading + daysInMonth_ + selectedDay_ - 1;
        break;
    }
    long long mark = markAt(index);
    dot()->setText(mark >= 2 ? dotString(mark) : std::string(kDot));
}

std::optional<fnd::Date> CWCalendarMonthTiles::dateSelected() const {
    if (selectedDay_ < 1 || selectedPortion_ != 1) {
        return std::nullopt;
    }
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(monthDate_, zone);
    info.day = selectedDay_;
    info.hour = info.minute = info.second = 0;
    return dateFromDateInformation(info, zone);
}

void CWCalendarMonthTiles::reactToTouch(gfx::Point location, bool down) {
    // The action may make the owner drop this grid (a reload from its delegate).
    std::shared_ptr<ui::View> keepAlive = weak_from_this().lock();
    const gfx::Rect b = bounds();
    if (location.y > b.height() || location.y < 0) {
        return;
    }
    // A point left or right of the tile is ignored rather than clamped.
    if (location.x < 0 || location.x >= 7 * kCellWidth) {
        return;
    }
    int row = static_cast<int>(location.y / kCellHeight);
    int column = static_cast<int>(location.x / kCellWidth);
    if (row == static_cast<int>(b.height() / kCellHeight)) {
        row -= 1; // the bottom border line
    }

    int leadingColumns = startOnSunday_ ? firstWeekday_ - 1 : (firstWeekday_ == 1 ? 6 : firstWeekday_ - 2);
    int day = 0;
    int portion = 1;
    if (row == 0 && column < leadingColumns) {
        day = firstOfPrev_ + column;
        portion = 0;
    } else {
        day = column + 7 * row - firstWeekday_ + (startOnSunday_ ? 2 : 3);
        if (!startOnSunday_ && leadingColumns == 6) {
            day -= 7;
        }
        if (day > daysInMonth_) {
            day -= daysInMonth_;
            portion = 2;
        }
    }

    if (portion == 1) {
        showOverlayForDayOfMonth(day);
    } else {
        setOverlayImage(kCWDateTileGrayImage, false);
        markWasOnToday_ = true;
    }

    addSubview(selectedImageView());
    currentDay()->setText(std::to_string(day));
    showDotIfMarked(column + row * 7);
    gfx::Rect f = selectedImageView()->frame();
    selectedImageView()->setFrame(
        gfx::Rect(column * kCellWidth, row * kCellHeight - 1, f.width(), f.height()));

    if (day == selectedDay_ && portion == selectedPortion_) {
        return;
    }
    if (portion == 1) {
        selectedDay_ = day;
        selectedPortion_ = portion;
        if (action_) {
            action_({day});
        }
    } else if (down) {
        Action action = action_;
        if (action) {
            action({day, portion});
        }
        selectedDay_ = day;
        selectedPortion_ = portion;
    }
    updateDot();
}

void CWCalendarMonthTiles::touchesBegan(const ui::TouchSet& touches) {
    if (!touches.empty()) {
        reactToTouch(touches.front().locationInView(this), false);
    }
}

void CWCalendarMonthTiles::touchesMoved(const ui::TouchSet& touches) {
    if (!touches.empty()) {
        reactToTouch(touches.front().locationInView(this), false);
    }
}

void CWCalendarMonthTiles::touchesEnded(const ui::TouchSet& touches) {
    if (!touches.empty()) {
        reactToTouch(touches.front().locationInView(this), true);
    }
}

const std::vector<CWAccessibilityElement>& CWCalendarMonthTiles::accessibleElements() {
    if (accessibleElements_) {
        return *accessibleElements_;
    }
    accessibleElements_.emplace();
    if (marks_.empty()) {
        return *accessibleElements_;
    }
    fnd::DateFormatter formatter(fnd::DateFormatterStyle::Full, fnd::DateFormatterStyle::None);
    formatter.setTimeZone(systemTimeZone());
    // Calendar days from the first grid date, so a 23- or 25-hour day of a
    // clock change does not shift the labels of the cells after it.
    cachedCWDateCalendar().setTimeZone(systemTimeZone());
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        CWAccessibilityElement element;
        element.label = formatter.string(dateByAddingDays(datesArray_[0], static_cast<std::int32_t>(i)));
        element.frame = convertRectToView(rectForCellAtIndex(static_cast<int>(i)), nullptr).offsetBy(0, -6);
        element.isButton = true;
        element.value = marks_[i].asBool() ? "Has Events" : "No Events";
        accessibleElements_->push_back(std::move(element));
    }
    return *accessibleElements_;
}

std::size_t CWCalendarMonthTiles::accessibilityElementCount() {
    return accessibleElements().size();
}

std::optional<CWAccessibilityElement> CWCalendarMonthTiles::accessibilityElementAtIndex(std::size_t index) {
    const auto& elements = accessibleElements();
    if (index >= elements.size()) {
        return std::nullopt;
    }
    return elements[index];
}

long CWCalendarMonthTiles::indexOfAccessibilityElement(const CWAccessibilityElement& element) {
    const auto& elements = accessibleElements();
    auto it = std::find(elements.begin(), elements.end(), element);
    return it == elements.end() ? -1 : static_cast<long>(it - elements.begin());
}

} // namespace cw
