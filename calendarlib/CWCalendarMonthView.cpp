#include "calendarlib/CWCalendarMonthView.h"

#include "calendarlib/CWDateCategory.h"
#include "calendarlib/CWGlobal.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Control.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <map>

namespace cw {

namespace {

const gfx::Color kMonthTitleColor = gfx::Color::fromRGBA255(59, 73, 88);
constexpr double kTileBoxTop = 44;

// Accessibility names of the English short weekday names.
std::string fullWeekdayName(const std::string& shortName) {
    static const std::map<std::string, std::string> names = {
        {"Sun", "Sunday"},   {"Mon", "Monday"}, {"Tue", "Tuesday"},  {"Wed", "Wednesday"},
        {"Thu", "Thursday"}, {"Fri", "Friday"}, {"Sat", "Saturday"},
    };
    auto it = names.find(shortName);
    return it == names.end() ? std::string() : it->second;
}

} // namespace

std::shared_ptr<CWCalendarMonthView> CWCalendarMonthView::create(bool sundayAsFirst) {
    auto view = std::make_shared<CWCalendarMonthView>(CreationKey(), sundayAsFirst);
    view->build();
    return view;
}

CWCalendarMonthView::CWCalendarMonthView(CreationKey, bool sundayAsFirst)
    : ui::View(gfx::Rect()), sunday_(sundayAsFirst) {
    setBackgroundColor(gfx::Color::white(0.5));
}

void CWCalendarMonthView::build() {
    // The first grid has no marks: the owner reloads once it is the data source.
    currentTile_ = makeTile(firstOfMonth(fnd::now()));

    gfx::Rect box(0, kTileBoxTop, 320, currentTile_->frame().height());
    setFrame(gfx::Rect(0, 0, box.width(), box.y() + box.height()));

    addSubview(topBackground());
    if (const auto& image = topBackground()->image()) {
        topBackground()->setFrame(gfx::Rect(0, 0, bounds().width(), image->size().height));
    }
    tileBox()->addSubview(currentTile_);
    addSubview(tileBox());
    monthYear()->setText(monthYearString(fnd::now()));
    addSubview(monthYear());
    addSubview(leftArrow());
    addSubview(rightArrow());
    addSubview(shadow());
    placeShadow();

    // Weekday names from 5 to 11 December 2010, a Sunday to a Saturday.
    fnd::TimeZone zone = systemTimeZone();
    fnd::DateFormatter formatter("eee");
    formatter.setTimeZone(zone);
    std::vector<std::string> names;
    for (int day = 5; day <= 11; ++day) {
        CWDateInformation info;
        info.day = day;
        info.month = 12;
        info.year = 2010;
        names.push_back(formatter.string(dateFromDateInformation(info, zone)));
    }
    if (!sunday_) {
        std::rotate(names.begin(), names.begin() + 1, names.end());
    }
    for (int i = 0; i < 7; ++i) {
        auto label = std::make_shared<ui::Label>(gfx::Rect(i * 46, 29, 46, 15));
        label->setText(names[static_cast<std::size_t>(i)]);
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setShadowColor(gfx::Color::white());
        label->setShadowOffset(gfx::Size(0, 1));
        label->setFont(gfx::Font("PTSans-Regular", 11));
        label->setBackgroundColor(gfx::Color::clear());
        label->setOpaque(false);
        label->setTextColor(kMonthTitleColor);
        std::string accessibilityName = fullWeekdayName(label->text());
        if (!accessibilityName.empty()) {
            label->setAccessibilityLabel(accessibilityName);
        }
        weekdayLabels_.push_back(label);
        addSubview(label);
    }
    addSubview(todayButton());
}

std::shared_ptr<CWCalendarMonthTiles> CWCalendarMonthView::makeTile(fnd::Date month) {
    auto tile = std::make_shared<CWCalendarMonthTiles>(month, marksFor(month), sunday_);
    std::weak_ptr<CWCalendarMonthView> weakSelf =
        std::static_pointer_cast<CWCalendarMonthView>(shared_from_this());
    tile->setTarget([weakSelf](const std::vector<int>& touched) {
        if (auto self = weakSelf.lock()) {
            self->tile(touched);
        }
    });
    return tile;
}

fnd::Array CWCalendarMonthView::marksFor(fnd::Date month) {
    auto source = dataSource();
    if (!source) {
        return {};
    }
    auto range = CWCalendarMonthTiles::rangeOfDatesInMonthGrid(month, sunday_);
    return source->calendarMonthViewMarksFromDateToDate(*this, range[0], range[1]);
}

const std::shared_ptr<ui::ImageView>& CWCalendarMonthView::topBackground() {
    if (!topBackground_) {
        topBackground_ = std::make_shared<ui::ImageView>(calendarImage(kCWMonthGridTopBarImage));
    }
    return topBackground_;
}

const std::shared_ptr<ui::View>& CWCalendarMonthView::tileBox() {
    if (!tileBox_) {
        double height = currentTile_ ? currentTile_->frame().height() : 0;
        tileBox_ = std::make_shared<ui::View>(gfx::Rect(0, kTileBoxTop, 320, height));
        tileBox_->setClipsToBounds(true);
        tileBox_->setOpaque(false);
    }
    return tileBox_;
}

const std::shared_ptr<ui::Label>& CWCalendarMonthView::monthYear() {
    if (!monthYear_) {
        monthYear_ = std::make_shared<ui::Label>(gfx::Rect(0, 0, 320, 38).insetBy(40, 6));
        monthYear_->setTextAlignment(gfx::TextAlignment::Center);
        monthYear_->setBackgroundColor(gfx::Color::clear());
        monthYear_->setOpaque(false);
        monthYear_->setFont(gfx::Font("PTSans-Bold", 22));
        monthYear_->setTextColor(kMonthTitleColor);
    }
    return monthYear_;
}

const std::shared_ptr<ui::Button>& CWCalendarMonthView::leftArrow() {
    if (!leftArrow_) {
        leftArrow_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        leftArrow_->setTag(0);
        leftArrow_->setAccessibilityLabel(localizedStringCW("Previous Month"));
        leftArrow_->setImage(imageNamedCW(kCWLeftArrowImageName));
        leftArrow_->setFrame(gfx::Rect(0, 0, 48, 38));
        std::weak_ptr<CWCalendarMonthView> weakSelf =
            std::static_pointer_cast<CWCalendarMonthView>(shared_from_this());
        leftArrow_->addTarget(
            this,
            [weakSelf](ui::Control& sender) {
                if (auto self = weakSelf.lock()) {
                    self->changeMonth(static_cast<ui::Button&>(sender));
                }
            },
            ui::ControlEvent::TouchUpInside);
    }
    return leftArrow_;
}

const std::shared_ptr<ui::Button>& CWCalendarMonthView::rightArrow() {
    if (!rightArrow_) {
        rightArrow_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        rightArrow_->setTag(1);
        rightArrow_->setAccessibilityLabel(localizedStringCW("Next Month"));
        rightArrow_->setImage(imageNamedCW(kCWRightArrowImageName));
        rightArrow_->setFrame(gfx::Rect(275, 0, 48, 38));
        std::weak_ptr<CWCalendarMonthView> weakSelf =
            std::static_pointer_cast<CWCalendarMonthView>(shared_from_this());
        rightArrow_->addTarget(
            this,
            [weakSelf](ui::Control& sender) {
                if (auto self = weakSelf.lock()) {
                    self->changeMonth(static_cast<ui::Button&>(sender));
                }
            },
            ui::ControlEvent::TouchUpInside);
    }
    return rightArrow_;
}

const std::shared_ptr<ui::ImageView>& CWCalendarMonthView::shadow() {
    if (!shadow_) {
        shadow_ = std::make_shared<ui::ImageView>(calendarImage(kCWMonthCalendarShadowImage));
        shadow_->setOpaque(false);
    }
    return shadow_;
}

const std::shared_ptr<ui::Button>& CWCalendarMonthView::todayButton() {
    if (!todayButton_) {
        todayButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        todayButton_->setTag(kCWTodayButtonTag);
        todayButton_->setFrame(gfx::Rect(45, 0, 230, 38));
        std::weak_ptr<CWCalendarMonthView> weakSelf =
            std::static_pointer_cast<CWCalendarMonthView>(shared_from_this());
        todayButton_->addTarget(
            this,
            [weakSelf](ui::Control& sender) {
                if (auto self = weakSelf.lock()) {
                    self->goToToday(static_cast<ui::Button&>(sender));
                }
            },
            ui::ControlEvent::TouchUpInside);
    }
    return todayButton_;
}

void CWCalendarMonthView::placeShadow() {
    double imageHeight = shadow()->image() ? shadow()->image()->size().height : 0;
    shadow()->setFrame(gfx::Rect(0, bounds().height() - imageHeight + 21, bounds().width(), imageHeight));
}

void CWCalendarMonthView::setHeight(double height) {
    gfx::Rect f = frame();
    setFrame(gfx::Rect(f.x(), f.y(), f.width(), height));
}

std::optional<fnd::Date> CWCalendarMonthView::dateSelected() const {
    return currentTile_->dateSelected();
}

fnd::Date CWCalendarMonthView::monthDate() const {
    return currentTile_->monthDate();
}

fnd::Date CWCalendarMonthView::dateForMonthChange(const ui::Button& sender) const {
    fnd::Date shown = currentTile_->monthDate();
    fnd::Date d = sender.tag() == 1 ? nextMonth(shown) : previousMonth(shown);
    fnd::TimeZone zone = systemTimeZone();
    return dateFromDateInformation(dateInformation(d, zone));
}

void CWCalendarMonthView::changeMonth(ui::Button& sender) {
    auto keepAlive = shared_from_this();
    fnd::Date d = dateForMonthChange(sender);
    if (auto del = delegate(); del && !del->calendarMonthViewMonthShouldChange(*this, d, true)) {
        return;
    }
    if (auto del = delegate()) {
        del->calendarMonthViewMonthWillChange(*this, d, true);
    }
    changeMonthAnimation(sender);
    if (auto del = delegate()) {
        del->calendarMonthViewMonthDidChange(*this, currentTile_->monthDate(), true);
    }
}

void CWCalendarMonthView::changeMonthAnimation(const ui::Button& sender) {
    // A slide still running is cut short: its outgoing grid goes now.
    if (oldTile_) {
        oldTile_->removeFromSuperview();
        oldTile_.reset();
    }
    std::shared_ptr<CWCalendarMonthTiles> t = currentTile_;
    const bool forward = sender.tag() == 1;
    fnd::Date m = forward ? nextMonth(t->monthDate()) : previousMonth(t->monthDate());
    std::shared_ptr<CWCalendarMonthTiles> n = makeTile(m);
    const auto& range = n->datesArray();

    double overlap = 44;
    if (forward) {
        overlap = n->monthDate() == range[0] ? 0 : 44;
    } else {
        overlap = t->monthDate() > range[1] ? 0 : 44;
    }
    const double oldHeight = t->frame().height();
    const double newHeight = n->frame().height();
    gfx::Rect nf = n->frame();
    nf.origin.y = forward ? oldHeight - overlap : -newHeight + overlap + 2;
    n->setFrame(nf);
    n->setAlpha(0);
    tileBox()->addSubview(n);
    ui::animate(0.1, [n] { n->setAlpha(1); });

    setUserInteractionEnabled(false);

    std::weak_ptr<CWCalendarMonthView> weakSelf =
        std::static_pointer_cast<CWCalendarMonthView>(shared_from_this());
    ui::beginAnimations("CWCalendarMonthViewSlide");
    ui::setAnimationDelay(0.1);
    ui::setAnimationDuration(0.4);
    ui::setAnimationCurve(ui::AnimationOptions::CurveEaseInOut);
    ui::setAnimationDidStop([weakSelf](const std::string&, bool, void*) {
        if (auto self = weakSelf.lock()) {
            self->animationEnded();
        }
    });
    gfx::Rect tf = t->frame();
    nf = n->frame();
    if (forward) {
        tf.origin.y = overlap - oldHeight + 2;
        nf.origin.y = 1;
    } else {
        nf.origin.y = 1;
        tf.origin.y = newHeight - overlap;
    }
    t->setFrame(tf);
    n->setFrame(nf);
    gfx::Rect box = tileBox()->frame();
    box.size.height = newHeight;
    tileBox()->setFrame(box);
    setHeight(box.y() + box.height());
    placeShadow();
    ui::commitAnimations();

    oldTile_ = t;
    currentTile_ = n;
    monthYear()->setText(monthYearString(m));
}

void CWCalendarMonthView::animationEnded() {
    setUserInteractionEnabled(true);
    if (oldTile_) {
        oldTile_->removeFromSuperview();
        oldTile_.reset();
    }
}

void CWCalendarMonthView::tile(const std::vector<int>& touched) {
    auto keepAlive = shared_from_this();
    if (touched.size() == 1) {
        std::optional<fnd::Date> selected = dateSelected();
        if (auto del = delegate(); del && selected) {
            del->calendarMonthViewDidSelectDate(*this, *selected);
        }
        return;
    }
    if (touched.size() != 2) {
        return;
    }
    const int day = touched[0];
    const int portion = touched[1];
    const ui::Button& button = portion == 0 ? *leftArrow() : *rightArrow();
    fnd::Date d = dateForMonthChange(button);
    if (auto del = delegate(); del && !del->calendarMonthViewMonthShouldChange(*this, d, true)) {
        return;
    }
    if (auto del = delegate()) {
        del->calendarMonthViewMonthWillChange(*this, d, true);
    }
    changeMonthAnimation(button);
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(currentTile_->monthDate(), zone);
    info.day = day;
    info.hour = info.minute = info.second = 0;
    fnd::Date s = dateFromDateInformation(info, zone);
    currentTile_->selectDay(day);
    if (auto del = delegate()) {
        del->calendarMonthViewDidSelectDate(*this, s);
    }
    if (auto del = delegate()) {
        del->calendarMonthViewMonthDidChange(*this, s, true);
    }
}

void CWCalendarMonthView::selectDate(fnd::Date date) {
    auto keepAlive = shared_from_this();
    fnd::TimeZone zone = systemTimeZone();
    CWDateInformation info = dateInformation(date, zone);
    fnd::Date first = firstOfMonth(date);
    if (first == currentTile_->monthDate()) {
        currentTile_->selectDay(info.day);
        return;
    }
    if (auto del = delegate(); del && !del->calendarMonthViewMonthShouldChange(*this, first, true)) {
        return;
    }
    if (auto del = delegate()) {
        del->calendarMonthViewMonthWillChange(*this, first, true);
    }
    std::shared_ptr<CWCalendarMonthTiles> n = makeTile(first);
    currentTile_->removeFromSuperview();
    tileBox()->addSubview(n);
    currentTile_ = n;
    tileBox()->setFrame(gfx::Rect(0, kTileBoxTop, n->frame().width(), n->frame().height()));
    setHeight(tileBox()->frame().y() + tileBox()->frame().height());
    placeShadow();
    monthYear()->setText(monthYearString(date));
    n->selectDay(info.day);
    if (auto del = delegate()) {
        del->calendarMonthViewMonthDidChange(*this, date, false);
    }
}

void CWCalendarMonthView::goToToday(ui::Button&) {
    auto keepAlive = shared_from_this();
    fnd::Date now = fnd::now();
    if (auto del = delegate()) {
        del->calendarMonthViewMonthWillChange(*this, now, true);
    }
    selectDate(now);
    if (auto del = delegate()) {
        del->calendarMonthViewMonthDidChange(*this, currentTile_->monthDate(), true);
    }
    // What the view showed before the tap cross-fades into today's month.
    ui::addFadeTransition(*layer(), kCWMonthViewFadeDuration, kCWMonthViewFadeAnimation);
}

void CWCalendarMonthView::reload() {
    auto keepAlive = shared_from_this();
    std::shared_ptr<CWCalendarMonthTiles> n = makeTile(currentTile_->monthDate());
    tileBox()->addSubview(n);
    currentTile_->removeFromSuperview();
    currentTile_ = n;
}

} // namespace cw
