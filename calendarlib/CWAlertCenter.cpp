#include "calendarlib/CWAlertCenter.h"

#include "platform/device/Screen.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cw {

namespace {

constexpr double kAppearDuration = 0.15;
constexpr double kSecondsPerWord = 60.0 / 200.0;

// Moves the view so that its frame's origin lies on whole points (its size kept).
void cutOriginToWholePoints(ui::View& view) {
    const gfx::Rect f = view.frame();
    const gfx::Point c = view.center();
    view.setCenter(gfx::Point(c.x + std::trunc(f.x()) - f.x(), c.y + std::trunc(f.y()) - f.y()));
}

int currentOrientation() {
    return ui::Application::shared().statusBarOrientation();
}

} // namespace

CWAlertCenter& CWAlertCenter::defaultCenter() {
    static CWAlertCenter* center = new CWAlertCenter; // lives with the process
    return *center;
}

CWAlertCenter::CWAlertCenter()
    : alertView_(std::make_shared<CWAlertView>()), self_(std::make_shared<CWAlertCenter*>(this)) {
    alertFrame_ = keyWindowBounds();
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<CWAlertCenter*> weak = self_;
    auto observe = [&](const char* name, void (CWAlertCenter::*fn)(const fnd::Notification&)) {
        observers_.push_back(
            fnd::ScopedObservation(center, name, nullptr, [weak, fn](const fnd::Notification& n) {
                if (auto self = weak.lock()) {
                    ((*self)->*fn)(n);
                }
            }));
    };
    observe(ui::kKeyboardWillShowNotification, &CWAlertCenter::keyboardWillAppear);
    observe(ui::kKeyboardDidHideNotification, &CWAlertCenter::keyboardWillDisappear);
    observe(ui::kApplicationWillChangeStatusBarOrientationNotification,
            &CWAlertCenter::orientationWillChange);
}

CWAlertCenter::~CWAlertCenter() {
    self_.reset();
    observers_.clear();
    alertView_->removeFromSuperview();
}

gfx::Rect CWAlertCenter::keyWindowBounds() const {
    if (auto window = ui::Window::keyWindow()) {
        return window->bounds();
    }
    return dev::Screen::main().bounds();
}

double CWAlertCenter::rotationAngle(int orientation) {
    double degrees = 0;
    switch (orientation) {
    case 4: // landscape left
        degrees = -90;
        break;
    case 3: // landscape right
        degrees = 90;
        break;
    case 2: // upside down
        degrees = 180;
        break;
    default:
        break;
    }
    return degrees * std::numbers::pi / 180;
}

double CWAlertCenter::readingTime(const std::string& message) {
    const auto pieces =
        1 + std::count_if(message.begin(), message.end(), [](char c) { return c == ' ' || c == '\t'; });
    return std::max(static_cast<double>(pieces) * kSecondsPerWord, 1.0);
}

gfx::Rect CWAlertCenter::freeRect(const gfx::Rect& bounds, const gfx::Rect& keyboard) {
    gfx::Rect candidate;
    if (keyboard.origin != gfx::Point(0, 0)) {
        // The keyboard comes in from the right or the bottom: the part before it.
        const double width = keyboard.x() > 0 ? keyboard.x() : keyboard.width();
        const double height = keyboard.y() > 0 ? keyboard.y() : keyboard.height();
        candidate = gfx::Rect(0, 0, width, height);
    } else {
        const double dw = std::trunc(std::abs(keyboard.width() - bounds.width()));
        const double dh = std::trunc(std::abs(keyboard.height() - bounds.height()));
        if (dw > 0) {
            candidate = gfx::Rect(keyboard.width(), dh, dw, keyboard.height());
        } else if (dh > 0) {
            candidate = gfx::Rect(0, keyboard.height(), keyboard.width(), dh);
        } else {
            candidate = gfx::Rect(0, 0, keyboard.width(), keyboard.height());
        }
    }
    return bounds.intersection(candidate);
}

void CWAlertCenter::postAlertWithMessage(std::string message, gfx::ImagePtr image) {
    alerts_.push_back({std::move(message), std::move(image)});
    if (!active_) {
        showAlerts();
    }
}

void CWAlertCenter::showAlerts() {
    if (alerts_.empty()) {
        active_ = false;
        return;
    }
    active_ = true;
    alertView_->setTransform(gfx::AffineTransform::identity());
    alertView_->setAlpha(0);
    if (auto window = ui::Window::keyWindow()) {
        window->addSubview(alertView_);
    }
    const Alert& alert = alerts_.front();
    alertView_->setImage(alert.image);
    alertView_->setMessageText(alert.message);
    alertView_->setCenter(alertFrame_.center());
    cutOriginToWholePoints(*alertView_);
    const double angle = rotationAngle(currentOrientation());
    alertView_->setTransform(gfx::AffineTransform::rotation(angle).scaled(2, 2));

    std::weak_ptr<CWAlertCenter*> weak = self_;
    ui::animate(
        kAppearDuration,
        [this, angle] {
            alertView_->setTransform(gfx::AffineTransform::rotation(angle));
            cutOriginToWholePoints(*alertView_);
            alertView_->setAlpha(1);
        },
        [weak](bool) {
            if (auto self = weak.lock()) {
                (*self)->animationStep2();
            }
        });
}

void CWAlertCenter::animationStep2() {
    const double delay = alerts_.empty() ? 1.0 : readingTime(alerts_.front().message);
    std::weak_ptr<CWAlertCenter*> weak = self_;
    ui::beginAnimations("CWAlertCenterVanish");
    ui::setAnimationDelay(delay);
    ui::setAnimationDidStop([weak](const std::string&, bool, void*) {
        if (auto self = weak.lock()) {
            (*self)->animationStep3();
        }
    });
    alertView_->setTransform(
        gfx::AffineTransform::rotation(rotationAngle(currentOrientation())).scaled(0.5, 0.5));
    alertView_->setAlpha(0);
    ui::commitAnimations();
}

void CWAlertCenter::animationStep3() {
    alertView_->removeFromSuperview();
    if (!alerts_.empty()) {
        alerts_.pop_front();
    }
    showAlerts();
}

void CWAlertCenter::keyboardWillAppear(const fnd::Notification& n) {
    const gfx::Rect keyboard = ui::keyboardInfo(n).endFrame;
    const gfx::Rect window = keyWindowBounds();
    ui::beginAnimations("CWAlertCenterKeyboard");
    alertFrame_ = freeRect(window, keyboard);
    alertView_->setCenter(alertFrame_.center());
    ui::commitAnimations();
}

void CWAlertCenter::keyboardWillDisappear(const fnd::Notification&) {
    alertFrame_ = keyWindowBounds();
}

void CWAlertCenter::orientationWillChange(const fnd::Notification& n) {
    const int orientation =
        static_cast<int>(n.userInfo.get(ui::kApplicationStatusBarOrientationUserInfoKey).asInteger());
    ui::beginAnimations("CWAlertCenterRotate");
    alertView_->setTransform(gfx::AffineTransform::rotation(rotationAngle(orientation)));
    cutOriginToWholePoints(*alertView_);
    ui::commitAnimations();
}

} // namespace cw
