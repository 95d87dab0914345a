// The passcode page of the settings: its rows follow the stored passcode,
// each row opens the passcode screen for its operation, and a passcode that
// can't be stored is reported while the page stays.

#include "analytics/Tallyo.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "screens/main/SettingsPasscodeViewController.h"
#include "tests/screens/main/PasscodeFixture.h"
#include "tests/support/analytics/TallyoTestApi.h"

namespace apptest {
namespace {

using morvaines::SettingsPasscodeEntryViewController;
using morvaines::SettingsPasscodeViewController;

// Each test builds the page with showPage, drives it with row taps and typed codes through
// openAndType, and reads the results back through rowText, changeRowEnabled and setPasscodeEvents.
class SettingsPasscodeTest : public PasscodeFixture {
protected:
    void SetUp() override {
        PasscodeFixture::SetUp();
        // A new session for each test makes setPasscodeEvents count only what this test made the
        // page log.
        analytics::TallyoTestApi::startNewSession();
    }
    // The page pushed over a page titled "Settings".
    void showPage() {
        // The page below gives the navigation a back item titled "Settings", which the first test
        // taps by that name to go back.
        auto below = std::make_shared<ui::ViewController>();
        below->setTitle("Settings");
        navigation_ = ui::NavigationController::withRoot(below);
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        page_ = std::make_shared<SettingsPasscodeViewController>(store_);
        // The page is pushed without animation, so the layout and runUntilIdle see it already on
        // top.
        navigation_->pushViewController(page_, false);
        driver_.layout();
        runUntilIdle();
    }
    std::string rowText(int section) {
        auto cell = page_->tableView()->cellForRowAtIndexPath(ui::IndexPath{section, 0});
        return cell ? cell->textLabel()->text() : "<none>";
    }
    bool changeRowEnabled() {
        auto cell = page_->tableView()->cellForRowAtIndexPath(ui::IndexPath{1, 0});
        // The Change row counts as enabled only when it takes touches and its label is drawn at
        // full alpha. A dimmed label means disabled even if the cell takes touches.
        return cell && cell->isUserInteractionEnabled() && cell->textLabel()->textColor().alpha == 1;
    }
    // Taps a row and types into the passcode screen it opens.
    void openAndType(int section, const std::vector<std::string>& entries) {
        // (The page deselects the row as it opens the screen.)
        (void)driver_.tapRow(page_->tableView(), ui::IndexPath{section, 0});
        // The transition is waited out before entryViewController is read. ASSERT_TRUE only
        // returns from this helper, so each caller asserts entry_ again.
        advance(ui::kTransitionDuration);
        entry_ = page_->entryViewController();
        ASSERT_TRUE(entry_);
        for (const auto& code : entries) {
            type(code);
            // The slide is waited out after every entry, so the next code is typed into the screen
            // once it has moved on.
            advance(SettingsPasscodeEntryViewController::kSlideDuration);
        }
        // The closing transition and runUntilIdle end before callers read the rows, the flag and
        // the events.
        advance(ui::kTransitionDuration);
        runUntilIdle();
    }
    int setPasscodeEvents() {
        int n = 0;
        for (const auto& event : analytics::TallyoTestApi::sessionEvents())
            n += event.name == "SettingsPasscodeViewController_SetPasscode";
        return n;
    }

    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<SettingsPasscodeViewController> page_;
};

TEST_F(SettingsPasscodeTest, TurnOnChangeAndTurnOffThroughThePasscodeScreen) {
    showPage();
    EXPECT_EQ(page_->navigationItem().title(), "Passcode Lock");
    EXPECT_EQ(rowText(0), "Turn Passcode On");
    EXPECT_EQ(rowText(1), "Change Passcode");
    EXPECT_FALSE(changeRowEnabled());
    // With no passcode the Change row is disabled, so a tap on it reports false and opens no
    // screen.
    EXPECT_FALSE(driver_.tapRow(page_->tableView(), ui::IndexPath{1, 0}));
    EXPECT_FALSE(page_->entryViewController());

    // On: a passcode screen of its own, presented over the page on a phone.
    openAndType(0, {"1234", "1234"});
    ASSERT_TRUE(entry_);
    EXPECT_EQ(entry_->operation(), morvaines::PasscodeOperationSet);
    // The page has let go of its entry screen and presents nothing, but entry_ still holds it, so
    // its operation can be checked.
    EXPECT_FALSE(page_->entryViewController());
    EXPECT_FALSE(page_->presentedViewController());
    EXPECT_TRUE(flag());
    EXPECT_EQ(rowText(0), "Turn Passcode Off");
    EXPECT_TRUE(changeRowEnabled());
    EXPECT_EQ(setPasscodeEvents(), 1);

    // Change: the old one, then the new one twice.
    openAndType(1, {"1234", "5678", "5678"});
    ASSERT_TRUE(entry_);
    EXPECT_EQ(entry_->operation(), morvaines::PasscodeOperationChange);
    // The change takes the old code 1234 first, then 5678 twice to confirm it.
    EXPECT_EQ(store_->checkPasscode("5678").outcome, morvaines::PasscodeCheck::Outcome::Correct);

    // Cancel leaves everything as it was.
    (void)driver_.tapRow(page_->tableView(), ui::IndexPath{0, 0});
    advance(ui::kTransitionDuration);
    // The row opens a Turn Off screen, and Cancel closes it without typing, so the passcode stays
    // on.
    ASSERT_TRUE(driver_.tapTitle("Cancel"));
    advance(ui::kTransitionDuration);
    EXPECT_FALSE(page_->presentedViewController());
    EXPECT_TRUE(flag());

    // Off: the passcode once.
    openAndType(0, {"5678"});
    ASSERT_TRUE(entry_);
    EXPECT_EQ(entry_->operation(), morvaines::PasscodeOperationTurnOff);
    EXPECT_FALSE(flag());
    EXPECT_EQ(storedItem(), "");
    EXPECT_EQ(rowText(0), "Turn Passcode On");
    EXPECT_FALSE(changeRowEnabled());
    // The count goes from 1 to 3 over the change, the cancel and the turn-off.
    EXPECT_EQ(setPasscodeEvents(), 3);

    // Back to the page below, by its name.
    ASSERT_TRUE(driver_.tapTitle("Settings"));
    advance(ui::kTransitionDuration);
    EXPECT_EQ(navigation_->topViewController()->title(), "Settings");
}

TEST_F(SettingsPasscodeTest, PasscodeThatCantBeStoredIsReportedAndThePageStays) {
    showPage();
    // The keychain add fails with "interaction not allowed". Its reason then shows as the second
    // line of the alert's message.
    keychain_->injectFailure(testsupport::FailingKeychain::Operation::Add,
                             sec::kKeychainInteractionNotAllowed);
    openAndType(0, {"1234", "1234"});
    EXPECT_FALSE(flag());
    EXPECT_EQ(navigation_->topViewController(), page_);
    EXPECT_FALSE(page_->presentedViewController());
    EXPECT_EQ(rowText(0), "Turn Passcode On");
    EXPECT_FALSE(changeRowEnabled());
    // A passcode that wasn't stored logs no event.
    EXPECT_EQ(setPasscodeEvents(), 0);
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Error");
    EXPECT_EQ(alerts[0]->message(), "The passcode could not be stored.\nUser interaction is not allowed.");
}

TEST_F(SettingsPasscodeTest, TabletPushesThePasscodeScreenOnTheSettingsStack) {
    // The tablet is configured before showPage builds the page, so the entry screen is pushed onto
    // the settings stack instead of being presented.
    dev::Device::configureTablet(1);
    showPage();
    (void)driver_.tapRow(page_->tableView(), ui::IndexPath{0, 0});
    advance(ui::kTransitionDuration);
    entry_ = page_->entryViewController();
    ASSERT_TRUE(entry_);
    EXPECT_EQ(navigation_->topViewController(), entry_);
    // On the tablet, Cancel is the entry item's left bar button's custom view.
    EXPECT_EQ(entry_->navigationItem().leftBarButtonItem()->customView(), driver_.findByTitle("Cancel"));
    type("2468");
    advance(SettingsPasscodeEntryViewController::kSlideDuration);
    type("2468");
    // Only the transition is waited out here before the stack and flag are checked.
    advance(ui::kTransitionDuration);
    EXPECT_EQ(navigation_->topViewController(), page_);
    EXPECT_TRUE(flag());
}

} // namespace
} // namespace apptest
