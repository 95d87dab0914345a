#pragma once

// Fixtures of the main screen's tests: the sliding container on a shown
// window (phone or tablet), the notifications it posts, and the drags a
// finger makes on its top screen.

#include "platform/device/Screen.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/main/SlidingViewController.h"
#include "tests/support/UiFixture.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/TestDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace mainscreentest {

// The names of the container's notifications, in the order they arrived.
class SlidingNotifications {
public:
    explicit SlidingNotifications(const void* sender) {
        auto& center = fnd::NotificationCenter::defaultCenter();
        for (const char* name : {morvaines::kSlidingViewUnderLeftWillAppearNotification,
                                 morvaines::kSlidingViewUnderRightWillAppearNotification,
                                 morvaines::kSlidingViewTopDidAnchorLeftNotification,
                                 morvaines::kSlidingViewTopDidAnchorRightNotification,
                                 morvaines::kSlidingViewTopDidResetNotification}) {
            observations_.emplace_back(center, name, sender,
                                       [this](const fnd::Notification& n) { names.push_back(n.name); });
        }
    }
    SlidingNotifications(const SlidingNotifications&) = delete;
    SlidingNotifications& operator=(const SlidingNotifications&) = delete;

    std::vector<std::string> names;

private:
    std::vector<fnd::ScopedObservation> observations_;
};

// A window (shown, key) whose root is `root`, laid out.
inline std::shared_ptr<ui::Window> showInWindow(const std::shared_ptr<ui::ViewController>& root) {
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    window->layoutTree();
    return window;
}

// The x of the top view's centre.
inline double topCenter(const morvaines::SlidingViewController& container) {
    return container.topView()->center().x;
}

// A finger on the screen (window coordinates of the key window), moving
// one step each 1/60 s.
class Finger {
public:
    Finger(std::shared_ptr<ui::Window> window, ui::Point at) : window_(std::move(window)) {
        touches_[0].windowLocation = touches_[0].previousWindowLocation = at;
        touches_[0].timestamp = time_;
        window_->sendTouches(ui::TouchPhase::Began, touches_);
    }
    void moveTo(double x) {
        time_ += 1.0 / 60;
        touches_[0].previousWindowLocation = touches_[0].windowLocation;
        touches_[0].windowLocation.x = x;
        touches_[0].timestamp = time_;
        window_->sendTouches(ui::TouchPhase::Moved, touches_);
    }
    // One last move at `velocity` points per second, then up.
    void lift(double velocity) {
        moveTo(touches_[0].windowLocation.x + velocity / 60);
        window_->sendTouches(ui::TouchPhase::Ended, touches_);
    }

private:
    std::shared_ptr<ui::Window> window_;
    ui::TouchSet touches_ = ui::TouchSet(1);
    double time_ = 1000;
};

class MainScreenFixture : public testsupport::UiFixture {
protected:
    // Drags with a finger put down at xs[0] (halfway down the screen) and
    // moved through the rest of `xs`, lifted after one last move at
    // `velocity` points per second.
    static void drag(const std::vector<double>& xs, double velocity) {
        Finger finger(ui::Window::keyWindow(), ui::Point(xs.front(), 240));
        for (std::size_t i = 1; i < xs.size(); ++i) {
            finger.moveTo(xs[i]);
        }
        finger.lift(velocity);
    }

    // The duration of the latest animation started.
    static double lastAnimationDuration() {
        const auto& log = ui::AnimationsTestApi::log();
        return log.empty() ? -1 : log.back().duration;
    }

    testsupport::TestDriver driver;
};

} // namespace mainscreentest
