#pragma once

#include "model/MorvainesDate.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace modeltest {

// The shared book in a temporary home (dir_/"home") under the fixed
// environment, with the real update pipeline. Its Contacts sync and calendar
// copy are the built-in ones until a test sets its own (any time, also after
// the book started); TearDown puts the book, the shared Contacts database,
// the contact-sync switches and the environment back.
class BookFixture : public ::testing::Test {
protected:
    using ContactsSync = std::function<void(morvaines::ZoveVize&, data::ManagedObjectContext&)>;
    using CalendarUpdate = std::function<void(morvaines::ZoveVize&, data::ManagedObjectContext&,
                                              const std::function<bool()>&, bool)>;

    void SetUp() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        morvaines::MorvainesDate::updateNowTrimmed();
        ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
        morvaines::ZoveVize::Collaborators collaborators;
        collaborators.contactsSync = [steps = steps_](morvaines::ZoveVize& book,
                                                      data::ManagedObjectContext& c,
                                                      morvaines::AlertStates& states) {
            if (const ContactsSync sync = steps->contactsSync())
                sync(book, c);
            else
                morvaines::UpdatePipeline::syncContacts(book, c, states);
        };
        collaborators.calendarUpdate = [steps =
                                            steps_](morvaines::ZoveVize& book, data::ManagedObjectContext& c,
                                                    const std::function<bool()>& isCancelled, bool remove) {
            if (const CalendarUpdate update = steps->calendarUpdate())
                update(book, c, isCancelled, remove);
            else
                morvaines::UpdatePipeline::copyToCalendar(book, c, isCancelled, remove);
        };
        morvaines::ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
    }

    void TearDown() override {
        morvaines::ZoveVizeTestApi::resetSharedBook();
        setContactsSync(nullptr);
        setCalendarUpdate(nullptr);
        contacts::ContactsDatabase::setShared(nullptr);
        fnd::UserDefaults::standard().removeObject(morvaines::kAutomaticContactSyncDefaultsKey);
        fnd::UserDefaults::standard().removeObject(morvaines::kContactSyncEnabledSettingsKey);
        (void)fnd::UserDefaults::standard().synchronize();
        fnd::RunLoop::main().runUntilIdle();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        morvaines::MorvainesDate::updateNowTrimmed();
    }

    // Starts the book and waits for it to load and for the update the load queued.
    morvaines::ZoveVize& startBook() {
        morvaines::ZoveVize& book = morvaines::ZoveVize::sharedBook();
        book.initializeBook();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return book.loaded(); }, 60));
        waitForQueue(book);
        return book;
    }

    // Waits until the update queue is empty, then runs the main thread's ready work.
    static void waitForQueue(morvaines::ZoveVize& book) {
        EXPECT_TRUE(fnd::RunLoop::main().runUntil(
            [&] { return !morvaines::UpdatePipeline::backgroundUpdatesInProgress(book); }, 60));
        fnd::RunLoop::main().runUntilIdle();
    }

    // The book's Contacts sync and calendar copy (empty: the built-in one).
    void setContactsSync(ContactsSync sync) { steps_->setContactsSync(std::move(sync)); }
    void setCalendarUpdate(CalendarUpdate update) { steps_->setCalendarUpdate(std::move(update)); }

    testsupport::TempDir dir_;

private:
    // Read on the update queue's threads while a test may set them.
    class Steps {
    public:
        ContactsSync contactsSync() const {
            std::lock_guard lock(mutex_);
            return contactsSync_;
        }
        CalendarUpdate calendarUpdate() const {
            std::lock_guard lock(mutex_);
            return calendarUpdate_;
        }
        void setContactsSync(ContactsSync sync) {
            std::lock_guard lock(mutex_);
            contactsSync_ = std::move(sync);
        }
        void setCalendarUpdate(CalendarUpdate update) {
            std::lock_guard lock(mutex_);
            calendarUpdate_ = std::move(update);
        }

    private:
        mutable std::mutex mutex_;
        ContactsSync contactsSync_;
        CalendarUpdate calendarUpdate_;
    };
    std::shared_ptr<Steps> steps_ = std::make_shared<Steps>();
};

} // namespace modeltest
