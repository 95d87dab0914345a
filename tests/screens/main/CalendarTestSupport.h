#pragma once

// The calendar screens over the process's real book in a fresh home (the
// fixed environment: today 2026-03-15, Europe/Prague, English), with events
// written into the book's main context as the event screens will write them.

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "screens/main/CalendarViewController.h"
#include "tests/support/UiFixture.h"
#include "widgets/GroupedTableView.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace calendartest {

class CalendarFixture : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        setEnvironment(testsupport::fixedEnvironment());
        ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
        morvaines::ZoveVize& book = morvaines::ZoveVize::sharedBook();
        book.initializeBook();
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return book.loaded() || book.storeFailure(); }, 60));
        ASSERT_FALSE(book.storeFailure());
        waitForUpdates();
    }
    void TearDown() override {
        screen_.reset();
        if (window_) {
            window_->setHidden(true);
            window_.reset();
        }
        waitForUpdates();
        morvaines::ZoveVize::resetSharedBookForTesting();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        morvaines::MorvainesDate::updateNowTrimmed();
        UiFixture::TearDown();
    }

    // Another environment (zone, locale, language) with the fixed clock.
    static void setEnvironment(fnd::Environment env) {
        fnd::setEnvironment(std::move(env));
        fnd::RunLoop::main().useVirtualClock(testsupport::fixedNow());
        morvaines::MorvainesDate::updateNowTrimmed();
    }

    static morvaines::ZoveVize& book() { return morvaines::ZoveVize::sharedBook(); }
    static data::ManagedObjectContext& context() { return *book().mainThreadContext(); }

    static void waitForUpdates() {
        auto& b = morvaines::ZoveVize::sharedBook();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                return !b.startupProcessing() && !morvaines::UpdatePipeline::backgroundUpdatesInProgress(b);
            },
            60));
        fnd::RunLoop::main().runUntilIdle();
    }

    // A person (entered in the application) with a dated event: type 0
    // birthday, 1 anniversary; the date YYYYMMDD (year 1604: no year).
    std::shared_ptr<morvaines::Event> addPersonDate(int type, const std::string& first,
                                                    const std::string& last, int date) {
        auto contact = morvaines::Contact::createContactWithSource(1, context()).value();
        contact->setFirstName(first);
        contact->setLastName(last);
        auto event = morvaines::Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(type);
        event->view()->setName(std::string(type == morvaines::EventTypeBirthday
                                               ? morvaines::kBirthdayLabel
                                               : morvaines::kABPersonAnniversaryLabel));
        event->setDate(date);
        contact->addEventsObject(event);
        return finish(event);
    }
    // One of the user's own events: once on its date, or every year on its day.
    std::shared_ptr<morvaines::Event> addOwnEvent(const std::string& title, int date, bool repeats) {
        auto event = morvaines::Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(morvaines::EventTypeCustom);
        event->view()->setName(title);
        event->setDate(date);
        event->setRepeat(repeats ? 1 : 0);
        if (repeats) {
            event->setRepeatMonth(date / 100 % 100);
            event->setRepeatDay(0); // the day of the month...
            event->setRepeatOrdinal(date % 100);
        } else {
            event->view()->setSortDate(date); // a one-time event's one date
        }
        return finish(event);
    }
    std::shared_ptr<morvaines::Event> finish(const std::shared_ptr<morvaines::Event>& event) {
        morvaines::AlertStates states(context(), morvaines::AlertSettings::fromSettings(book().settings()));
        states.updateMetadataForEvent(*event);
        return event;
    }
    static void save() { ASSERT_TRUE(context().save().ok()); }

    // The calendar screen as the menu shows it: in a navigation controller, the window's root.
    std::shared_ptr<morvaines::CalendarViewController> show() {
        screen_ = std::make_shared<morvaines::CalendarViewController>();
        navigation_ = ui::NavigationController::withRoot(screen_);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        driver_.layout();
        return screen_;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<morvaines::CalendarViewController> screen_;
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ui::Window> window_;
    ui::TestDriver driver_;
};

} // namespace calendartest
