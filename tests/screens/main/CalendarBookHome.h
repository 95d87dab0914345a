#pragma once

// The process's real book in a fresh home (the fixed environment: today
// 2026-03-15, Europe/Prague, English), with events written into its main
// context as the event screens will write them. For the calendar's headless
// tests and its window tests alike.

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
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace calendartest {

class CalendarBookHome {
public:
    // Starts the book on a fresh home and waits for its load and first update
    // (a virtual clock of the run loop stays, at the fixed now).
    CalendarBookHome() {
        const bool virtualClock = fnd::RunLoop::main().isVirtualClock();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        if (virtualClock) {
            fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        }
        morvaines::MorvainesDate::updateNowTrimmed();
        EXPECT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
        morvaines::ZoveVize& b = book();
        b.initializeBook();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return b.loaded() || b.storeFailure(); }, 60));
        EXPECT_FALSE(b.storeFailure());
        waitForUpdates();
    }
    ~CalendarBookHome() {
        waitForUpdates();
        morvaines::ZoveVizeTestApi::resetSharedBook();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        morvaines::MorvainesDate::updateNowTrimmed();
    }
    CalendarBookHome(const CalendarBookHome&) = delete;
    CalendarBookHome& operator=(const CalendarBookHome&) = delete;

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

    // These write into the process's book, whoever started it.
    // A person (entered in the application, unless `source` says another) with
    // a dated event: type 0 birthday, 1 anniversary; the date YYYYMMDD (year
    // 1604: no year).
    static std::shared_ptr<morvaines::Event>
    addPersonDate(int type, const std::string& first, const std::string& last, int date, int source = 1) {
        auto contact = morvaines::Contact::createContactWithSource(source, context()).value();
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
    static std::shared_ptr<morvaines::Event> addOwnEvent(const std::string& title, int date, bool repeats) {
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
    static void save() { EXPECT_TRUE(context().save().ok()); }

    // The row's sort date, section and alert state, as the event screen's
    // save sets them: the next occurrence first, so that the alert state is
    // judged by it.
    static std::shared_ptr<morvaines::Event> finish(const std::shared_ptr<morvaines::Event>& event) {
        morvaines::AlertStates states(context(), morvaines::AlertSettings::fromSettings(book().settings()));
        states.updateSortDateForEvent(*event);
        states.updateMetadataForEvent(*event);
        return event;
    }

private:
    testsupport::TempDir dir_;
};

} // namespace calendartest
