#pragma once

// The event screens over the process's real book in a fresh home (today
// 2026-03-15, Europe/Prague, English; see CalendarBookHome), each shown in
// a navigation controller as the root of a key window.

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/screens/main/CalendarBookHome.h"
#include "tests/support/UiFixture.h"
#include "tests/support/ui/TestDriver.h"

#include <memory>
#include <optional>

namespace eventtest {

class EventScreensFixture : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home_.emplace();
    }
    void TearDown() override {
        navigation_.reset();
        if (window_) {
            window_->setHidden(true);
            window_.reset();
        }
        home_.reset();
        UiFixture::TearDown();
    }
    static data::ManagedObjectContext& context() { return calendartest::CalendarBookHome::context(); }
    // `screen` as the root of a navigation controller in a new key window.
    void showInWindow(const std::shared_ptr<ui::ViewController>& screen) {
        navigation_ = ui::NavigationController::withRoot(screen);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        driver_.layout();
    }

    std::optional<calendartest::CalendarBookHome> home_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ui::Window> window_;
    testsupport::TestDriver driver_;
};

} // namespace eventtest
