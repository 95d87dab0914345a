#include "calendarlib/CWCalendarDayTimelineView.h"

#include "calendarlib/CWCalendarMonthView.h"
#include "calendarlib/CWDateCategory.h"
#include "calendarlib/CWGlobal.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Control.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace cw {

namespace {

const gfx::Color kTimelineTitleColor = gfx::Color::fromRGBA255(59, 73, 88);

// The y of a time of day on the grid: the hour's line plus the minutes, taken
// to the nearest five, each term to the nearest whole point.
double gridY(int hour, int minute) {
    const double roundedMinute = std::round(minute / 5.0) * 5;
    return std::round(hour * CWTimelineView::kHourHeight + CWTimelineView::kHourLineTop) +
           std::round(roundedMinute / 60 * CWTimelineView::kHourHeight);
}

std::string pointText(gfx::Point p) {
    std::ostringstream s;
    s << "{" << p.x << ", " << p.y << "}";
    return s.str();
}

} // namespace

std::shared_ptr<CWCalendarDayTimelineView> CWCalendarDayTimelineView::create(const gfx::Rect& frame) {
    auto view = std::make_shared<CWCalendarDayTimelineView>(CreationKey(), frame);
    view->setup();
    return view;
}

CWCalendarDayTimelineView::CWCalendarDayTimelineView(CreationKey, const gfx::Rect& frame) : ui::View(frame) {}

void CWCalendarDayTimelineView::setup() {
    addSubview(topBackground());
    addSubview(monthYear());
    addSubview(leftArrow());
    addSubview(rightArrow());
    addSubview(scrollView());
    scrollView()->addSubview(timelineView());
}

const std::shared_ptr<ui::ImageView>& CWCalendarDayTimelineView::topBackground() {
    if (!topBackground_) {
        topBackground_ = std::make_shared<ui::ImageView>(calendarImage(kCWMonthGridTopBarImage));
    }
    return topBackground_;
}

const std::shared_ptr<ui::Label>& CWCalendarDayTimelineView::monthYear() {
    if (!monthYear_) {
        monthYear_ = std::make_shared<ui::Label>(gfx::Rect(0, 3, 320, 38));
        monthYear_->setTextAlignment(gfx::TextAlignment::Center);
        monthYear_->setBackgroundColor(gfx::Color::clear());
        monthYear_->setOpaque(false);
        monthYear_->setFont(gfx::Font::boldSystem(19));
        monthYear_->setTextColor(kTimelineTitleColor);
    }
    return monthYear_;
}

std::shared_ptr<ui::Button> CWCalendarDayTimelineView::makeArrow(long tag, const char* imageName,
                                                                 const gfx::Rect& frame,
                                                                 void (CWCalendarDayTimelineView::*step)()) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setTag(tag);
    button->setImage(imageNamedCW(imageName));
    button->setFrame(frame);
    std::weak_ptr<CWCalendarDayTimelineView> weakSelf =
        std::static_pointer_cast<CWCalendarDayTimelineView>(shared_from_this());
    button->addTarget(
        this,
        [weakSelf, step](ui::Control&) {
            if (auto self = weakSelf.lock()) {
                ((*self).*step)();
            }
        },
        ui::ControlEvent::TouchUpInside);
    return button;
}

const std::shared_ptr<ui::Button>& CWCalendarDayTimelineView::leftArrow() {
    if (!leftArrow_) {
        leftArrow_ = makeArrow(0, kCWLeftArrowImageName, gfx::Rect(0, 3, 48, 38),
                               &CWCalendarDayTimelineView::previousDay);
        leftArrow_->setAccessibilityLabel(localizedStringCW("Previous Day"));
    }
    return leftArrow_;
}

const std::shared_ptr<ui::Button>& CWCalendarDayTimelineView::rightArrow() {
    if (!rightArrow_) {
        rightArrow_ = makeArrow(1, kCWRightArrowImageName, gfx::Rect(275, 3, 48, 38),
                                &CWCalendarDayTimelineView::nextDay);
        rightArrow_->setAccessibilityLabel(localizedStringCW("Next Day"));
    }
    return rightArrow_;
}

const std::shared_ptr<ui::ImageView>& CWCalendarDayTimelineView::shadow() {
    if (!shadow_) {
        shadow_ = std::make_shared<ui::ImageView>(calendarImage(kCWMonthCalendarShadowImage));
        shadow_->setOpaque(false);
    }
    return shadow_;
}

const std::shared_ptr<ui::ScrollView>& CWCalendarDayTimelineView::scrollView() {
    if (!scrollView_) {
        const gfx::Rect b = bounds();
        scrollView_ = std::make_shared<ui::ScrollView>(
            gfx::Rect(0, kTitleBarHeight, b.width(), b.height() - kTitleBarHeight));
        scrollView_->setContentSize(gfx::Size(b.width(), CWTimelineView::kContentHeight));
        scrollView_->setScrollEnabled(true);
        scrollView_->setBackgroundColor(gfx::Color::white());
        scrollView_->setAlwaysBounceVertical(true);
    }
    return scrollView_;
}

const std::shared_ptr<CWTimelineView>& CWCalendarDayTimelineView::timelineView() {
    if (!timelineView_) {
        const gfx::Rect b = bounds();
        timelineView_ = std::make_shared<CWTimelineView>(
            gfx::Rect(b.x(), b.y(), b.width(), CWTimelineView::kContentHeight));
        timelineView_->setBackgroundColor(gfx::Color::white());
        timelineView_->setIs24hClock(is24hClock_);
        timelineView_->setDelegate(std::static_pointer_cast<CWCalendarDayTimelineView>(shared_from_this()));
    }
    return timelineView_;
}

void CWCalendarDayTimelineView::setTimelineColor(std::optional<gfx::Color> color) {
    timelineColor_ = color;
    timelineView()->setBackgroundColor(color);
}

void CWCalendarDayTimelineView::setIs24hClock(bool is24hClock) {
    is24hClock_ = is24hClock;
    timelineView()->setIs24hClock(is24hClock);
}

void CWCalendarDayTimelineView::setCurrentDay(std::optional<fnd::Date> day) {
    currentDay_ = day;
    reloadDay();
}

void CWCalendarDayTimelineView::nextDay() {
    setCurrentDay(dateByAddingDays(currentDay_.value_or(fnd::now()), 1));
}

void CWCalendarDayTimelineView::previousDay() {
    setCurrentDay(dateByAddingDays(currentDay_.value_or(fnd::now()), -1));
}

void CWCalendarDayTimelineView::didMoveToWindow() {
    if (window()) {
        reloadDay();
    }
}

void CWCalendarDayTimelineView::reloadDay() {
    auto keepAlive = shared_from_this();
    if (!currentDay_) {
        currentDay_ = fnd::now();
    }
    const auto subviews = scrollView()->subviews();
    for (const auto& view : subviews) {
        if (view != timelineView()) {
            view->removeFromSuperview();
        }
    }
    monthYear()->setText(fnd::DateFormatter::cached("EEEE  dd MM yyyy")->string(*currentDay_));
    if (auto d = delegate()) {
        events_ = d->calendarDayTimelineViewEventsForDate(*this, *currentDay_);
    }
    layOutEvents();
}

void CWCalendarDayTimelineView::layOutEvents() {
    const double columnsWidth = bounds().width() - 71;
    auto tapDelegate = std::static_pointer_cast<CWCalendarDayTimelineView>(shared_from_this());

    // The first balloon of the day always opens a group of its own.
    double previousTop = -std::numeric_limits<double>::infinity();
    double previousBottom = 0;
    std::vector<std::shared_ptr<CWCalendarDayEventView>> group;
    int columnCount = 0;
    int level = 0;
    double left = CWTimelineView::kEventsLeft;

    for (const auto& event : events_) {
        if (!event || !event->startDate() || !isSameDay(*event->startDate(), *currentDay_)) {
            continue;
        }
        const CWDateInformation start = dateInformation(*event->startDate());
        const double top = gridY(start.hour, start.minute);
        double bottom = top;
        if (event->endDate()) {
            if (isSameDay(*event->endDate(), *currentDay_)) {
                const CWDateInformation end = dateInformation(*event->endDate());
                bottom = gridY(end.hour, end.minute);
            } else {
                bottom = gridY(23, 55);
            }
        }

        if (top - previousTop <= kGroupDistance) {
            ++columnCount;
        } else {
            group.clear();
            columnCount = 0;
            level = top < previousBottom ? level + 1 : 0;
            left = CWTimelineView::kEventsLeft + kIndentStep * level;
        }
        const double width = columnsWidth / (columnCount + 1);
        event->setFrame(
            gfx::Rect(left + width * columnCount, top, width, std::max(bottom - top, kMinimumEventHeight))
                .integral());
        for (std::size_t n = 0; n < group.size(); ++n) {
            gfx::Rect f = group[n]->frame();
            group[n]->setFrame(gfx::Rect(left + width * static_cast<double>(n), f.y(), width, f.height()));
        }
        event->setDelegate(tapDelegate);
        event->setNeedsDisplay();
        scrollView()->addSubview(event);
        group.push_back(event);
        fnd::logValues(fnd::LogLevel::Debug, "hourStart: ", start.hour,
                       " minuteStart: ", static_cast<int>(std::round(start.minute / 5.0) * 5));
        previousTop = top;
        previousBottom = bottom;
    }
}

fnd::Date CWCalendarDayTimelineView::getTimeFromOffset(double y) const {
    const double h = (y - CWTimelineView::kHourLabelTop) / CWTimelineView::kHourHeight;
    const double hours = std::trunc(h);
    CWDateInformation info = dateInformation(currentDay_.value_or(fnd::now()));
    info.hour = static_cast<std::int32_t>(hours);
    info.minute = h - hours > 0.5 ? 30 : 0;
    info.second = 0;
    return dateFromDateInformation(info);
}

void CWCalendarDayTimelineView::tapDetectingViewGotSingleTapAtPoint(TapDetectingView& view, gfx::Point) {
    auto* event = dynamic_cast<CWCalendarDayEventView*>(&view);
    if (!event) {
        return;
    }
    auto keepAlive = shared_from_this();
    if (auto d = delegate()) {
        d->calendarDayTimelineViewEventViewWasSelected(*this, *event);
    }
}

void CWCalendarDayTimelineView::tapDetectingViewGotDoubleTapAtPoint(TapDetectingView& view,
                                                                    gfx::Point point) {
    auto keepAlive = shared_from_this();
    if (dynamic_cast<CWCalendarDayEventView*>(&view)) {
        point = view.convertPointToView(point, scrollView().get());
        fnd::log(fnd::LogLevel::Debug, "Double Tapped EventView at point " + pointText(point));
    } else {
        fnd::log(fnd::LogLevel::Debug, "Double Tapped TimelineView at point " + pointText(point));
    }
    if (auto d = delegate()) {
        d->calendarDayTimelineViewEventDateWasSelected(*this, getTimeFromOffset(point.y));
    }
}

} // namespace cw
