#pragma once

// The passcode tests run in a home of their own with a file keychain in it
// (never the desktop's keyring), on the virtual clock, with stores that make
// cheap hashes so that many entries can be checked quickly.

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "screens/main/PasscodeControllerLabel.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/security/FailingKeychain.h"
#include "tests/support/security/KeychainTestApi.h"
#include "tests/support/ui/TestDriver.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace apptest {

class PasscodeFixture : public testsupport::UiFixture {
protected:
    static constexpr int kCheapHash = 1000;

    void SetUp() override {
        UiFixture::SetUp();
        fnd::setEnvironment(testsupport::fixedEnvironment());
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        ASSERT_TRUE(fnd::AppHome::setPath(home_.path()));
        keychain_ = std::make_shared<testsupport::FailingKeychain>(
            std::make_shared<sec::FileKeychain>(home_ / "keychain.plist"));
        sec::KeychainTestApi::setShared(keychain_);
        store_ = std::make_shared<morvaines::PasscodeStore>(kCheapHash);
    }
    void TearDown() override {
        auto& defaults = fnd::UserDefaults::standard();
        for (const char* key :
             {morvaines::kPasscodeDefaultsKey, morvaines::kPasscodeFailedAttemptsDefaultsKey,
              morvaines::kPasscodeLastFailedAttemptDefaultsKey})
            defaults.removeObject(key);
        (void)defaults.synchronize();
        sec::KeychainTestApi::setShared(nullptr);
        UiFixture::TearDown();
    }

    // The keychain item's data as stored (empty when there is none).
    std::string storedItem() const {
        auto item = keychain_->copyMatching(sec::GenericPasswordQuery{morvaines::kPasscodeKeychainService,
                                                                      morvaines::kPasscodeKeychainAccount,
                                                                      {}},
                                            true);
        return item ? std::string(item->data.begin(), item->data.end()) : std::string();
    }
    static bool flag() { return fnd::UserDefaults::standard().boolForKey(morvaines::kPasscodeDefaultsKey); }

    // An entry screen for `operation` over the cheap store, shown in a
    // navigation controller in a key window.
    std::shared_ptr<morvaines::SettingsPasscodeEntryViewController>
    showEntry(int operation,
              std::shared_ptr<morvaines::SettingsPasscodeEntryViewControllerDataSource> source = {}) {
        entry_ = std::make_shared<morvaines::SettingsPasscodeEntryViewController>();
        entry_->setOperation(operation);
        entry_->setDataSource(source ? source : store_);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(ui::NavigationController::withRoot(entry_));
        window_->makeKeyAndVisible();
        driver_.layout();
        runUntilIdle();
        return entry_;
    }
    // Types into the screen's hidden field; how many characters it took.
    std::size_t type(const std::string& digits) { return driver_.type(entry_->textField(), digits); }
    // The current pane's prompt, status and boxes.
    std::string prompt() const {
        return morvaines::SettingsPasscodeEntryViewController::promptLabel(*entry_->currentPane())->text();
    }
    std::string status() const {
        return morvaines::SettingsPasscodeEntryViewController::statusLabel(*entry_->currentPane())->text();
    }
    std::string boxes() const {
        std::string shown;
        for (int i = 0; i < 4; ++i)
            shown += morvaines::SettingsPasscodeEntryViewController::digitBox(*entry_->currentPane(), i)
                             ->text()
                             .empty()
                         ? "_"
                         : "X";
        return shown;
    }

    testsupport::TempDir home_;
    std::shared_ptr<testsupport::FailingKeychain> keychain_;
    std::shared_ptr<morvaines::PasscodeStore> store_;
    std::shared_ptr<morvaines::SettingsPasscodeEntryViewController> entry_;
    std::shared_ptr<ui::Window> window_;
    testsupport::TestDriver driver_;
};

} // namespace apptest
