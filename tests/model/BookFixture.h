#pragma once

#include "model/MorvainesDate.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace modeltest {

// The shared book in a temporary home (dir_/"home") under the fixed
// environment, with no background-update hook. A test sets the pipeline's
// calendar and Contacts hooks it wants after BookFixture::SetUp(); TearDown
// puts the book, both hooks, the shared Contacts database, the contact-sync
// switches and the environment back.
class BookFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        morvaines::MorvainesDate::updateNowTrimmed();
        ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
        morvaines::ZoveVize::setUpdateDatabaseInBackgroundHook(nullptr);
    }

    void TearDown() override {
        morvaines::ZoveVize::resetSharedBookForTesting();
        morvaines::UpdatePipeline::setCalendarUpdateHook(nullptr);
        morvaines::UpdatePipeline::setContactsSyncHook(nullptr);
        contacts::ContactsDatabase::setShared(nullptr);
        fnd::UserDefaults::standard().removeObject(morvaines::kAutomaticContactSyncDefaultsKey);
        fnd::UserDefaults::standard().removeObject(morvaines::kContactSyncEnabledSettingsKey);
        fnd::UserDefaults::standard().synchronize();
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

    testsupport::TempDir dir_;
};

} // namespace modeltest
