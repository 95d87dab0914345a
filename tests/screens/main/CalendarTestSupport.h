#pragma once

// The calendar screens over the process's real book in a fresh home (see
// CalendarBookHome), on the virtual clock of the headless tests.

#include "CalendarBookHome.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/main/CalendarViewController.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/GroupedTableView.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace calendartest {

class CalendarFixture : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        home_.emplace();
    }
    void TearDown() override {
        screen_.reset();
        if (window_) {
            window_->setHidden(true);
            window_.reset();
        }
        home_.reset();
        UiFixture::TearDown();
    }

    // Another environment (zone, locale, language) with the fixed clock.
    static void setEnvironment(fnd::Environment env) {
        fnd::setEnvironment(std::move(env));
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        morvaines::MorvainesDate::updateNowTrimmed();
    }

    static morvaines::ZoveVize& book() { return CalendarBookHome::book(); }
    static data::ManagedObjectContext& context() { return CalendarBookHome::context(); }
    std::shared_ptr<morvaines::Event> addPersonDate(int type, const std::string& first,
                                                    const std::string& last, int date) {
        return home_->addPersonDate(type, first, last, date);
    }
    std::shared_ptr<morvaines::Event> addOwnEvent(const std::string& title, int date, bool repeats) {
        return home_->addOwnEvent(title, date, repeats);
    }
    static std::shared_ptr<morvaines::Event> finish(const std::shared_ptr<morvaines::Event>& event) {
        return CalendarBookHome::finish(event);
    }
    static void save() { CalendarBookHome::save(); }

    // The calendar screen as the menu shows it: in a navigation controller, the window's root.
    std::shared_ptr<morvaines::CalendarViewController> show() {
        screen_ = std::make_shared<morvaines::CalendarViewController>();
        showTopScreen(screen_);
        return screen_;
    }
    // A top screen as the menu shows it: in a navigation controller, the window's root.
    void showTopScreen(const std::shared_ptr<ui::ViewController>& screen) {
        navigation_ = ui::NavigationController::withRoot(screen);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        driver_.layout();
    }

    // A folder for the test's own files.
    testsupport::TempDir dir_;
    std::optional<CalendarBookHome> home_;
    std::shared_ptr<morvaines::CalendarViewController> screen_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ui::Window> window_;
    testsupport::TestDriver driver_;
};

} // namespace calendartest
