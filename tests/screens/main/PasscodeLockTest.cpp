// The application's own passcode lock in the application delegate: raised
// over the start-up screen at launch and on every background entry, opened
// only by the stored passcode typed into it.

#include "platform/device/Device.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NumberPad.h"
#include "platform/ui/PopoverController.h"
#include "screens/main/PasscodeControllerLabel.h"
#include "screens/main/PasscodeStore.h"
#include "screens/main/SettingsPasscodeEntryViewController.h"
#include "screens/main/StartupViewController.h"
#include "tests/screens/main/AppDelegateFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/security/KeychainTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"
#include "tests/support/ui/TestDriver.h"

namespace apptest {
namespace {

using morvaines::SettingsPasscodeEntryViewController;

// Launches the real AppDelegate over the test screens, but with the application's own passcode
// lock. The keychain is a file in the fixture's directory, and the clock is virtual, so the
// authorize delay and lockout waits only pass through advance.
class PasscodeLockTest : public AppDelegateFixture {
protected:
    void SetUp() override {
        AppDelegateFixture::SetUp();
        // The waits run on the virtual clock (the fixed environment stops it).
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        // The keychain file lives under dir_, so each test starts with no stored passcode. It is
        // made the shared keychain, so the passcodes set through PasscodeStore::shared() land in
        // this file.
        keychain_ = std::make_shared<sec::FileKeychain>(dir_ / "keychain.plist");
        sec::KeychainTestApi::setShared(keychain_);
        fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value("1.0"));
    }
    void TearDown() override {
        // The failure count and the time of the last failure are kept in the user defaults, so
        // they are removed after each test. The restart test shows they outlive a new delegate, so
        // they would otherwise carry a lockout into the next test.
        for (const char* key : {morvaines::kPasscodeFailedAttemptsDefaultsKey,
                                morvaines::kPasscodeLastFailedAttemptDefaultsKey})
            fnd::UserDefaults::standard().removeObject(key);
        sec::KeychainTestApi::setShared(nullptr);
        AppDelegateFixture::TearDown();
    }
    // The test's screens, but the application's own lock.
    morvaines::AppScreens lockScreens() {
        // Starts from the fixture's test screens and swaps in only the two lock hooks, so every
        // other screen stays the logged fake.
        morvaines::AppScreens screens = testScreens();
        const morvaines::AppScreens standard = morvaines::AppScreens::standard();
        screens.passcodeIsSet = standard.passcodeIsSet;
        // Wraps the standard factory. It logs each entry screen made, and logs "lock.didAuthorize"
        // just before passing the success on to the delegate's callback.
        screens.makePasscodeEntry = [this,
                                     make = standard.makePasscodeEntry](std::function<void()> didAuthorize) {
            log_.push_back("screens.makePasscodeEntry");
            return make([this, didAuthorize] {
                log_.push_back("lock.didAuthorize");
                didAuthorize();
            });
        };
        return screens;
    }
    // Builds the delegate from fakes that write to log_, with the kinlink hooks stubbed out, then
    // installs it and launches. Calling it again after restart gives a fresh delegate over the
    // same keychain file and defaults.
    void launchApp() {
        morvaines::AppDelegate::Services services;
        services.book = book_;
        services.analytics = std::make_shared<FakeAnalytics>(log_);
        services.crashReporting = std::make_shared<FakeCrashClient>(log_);
        services.screens = lockScreens();
        services.kinlink.handleOpenURL = [](const std::string&) { return false; };
        services.kinlink.handleDidBecomeActive = [] {};
        delegate_ = std::make_shared<morvaines::AppDelegate>(std::move(services));
        ui::Application::shared().setDelegate(delegate_);
        ui::Application::shared().launch();
    }
    // The entry screen of the lock now up (null when none).
    std::shared_ptr<SettingsPasscodeEntryViewController> lockEntry() const {
        // The lock is found as a navigation controller presented by the delegate's pin container,
        // with the entry screen on top. Any missing link, or a top screen of another type, yields
        // null.
        auto container = delegate_->pinControllerContainer();
        auto navigation =
            container
                ? std::dynamic_pointer_cast<ui::NavigationController>(container->presentedViewController())
                : nullptr;
        return navigation ? std::dynamic_pointer_cast<SettingsPasscodeEntryViewController>(
                                navigation->topViewController())
                          : nullptr;
    }
    // The entry is only judged after the screen's authorize delay, so the virtual clock is
    // advanced by it after typing. ASSERT_TRUE in a helper returns only from the helper, so a
    // missing lock fails the test but the caller goes on.
    void typeIntoLock(const std::string& code) {
        auto entry = lockEntry();
        ASSERT_TRUE(entry);
        driver_.type(entry->textField(), code);
        advance(SettingsPasscodeEntryViewController::kAuthorizeDelay);
    }
    // Returns "<no lock>" instead of failing, so an expectation prints a readable mismatch when
    // the lock is gone.
    std::string lockStatus() const {
        auto entry = lockEntry();
        return entry ? SettingsPasscodeEntryViewController::statusLabel(*entry->currentPane())->text()
                     : "<no lock>";
    }
    std::string lockPrompt() const {
        auto entry = lockEntry();
        return entry ? SettingsPasscodeEntryViewController::promptLabel(*entry->currentPane())->text()
                     : "<no lock>";
    }
    // Simulates a new start: the delegate and application state are dropped, and the book and log
    // are replaced. The keychain file and user defaults are left as they are, which is what lets a
    // passcode and a wait carry over.
    void restart() {
        ui::Application::shared().setDelegate(nullptr);
        delegate_.reset();
        ui::ApplicationTestApi::reset();
        book_ = std::make_shared<FakeBook>(log_);
        log_.clear();
        launchApp();
    }

    std::shared_ptr<sec::FileKeychain> keychain_;
    testsupport::TestDriver driver_;
};

TEST_F(PasscodeLockTest, LaunchLocksOverTheStartupScreenAndTheCodeOpensTheApplication) {
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("4071"));
    launchApp();
    book_->finishLoading();
    ASSERT_TRUE(delegate_->locked());
    auto entry = lockEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->operation(), morvaines::PasscodeOperationEnter);
    EXPECT_EQ(entry->navigationItem().title(), "Morvaines+");
    EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::StartupViewController>(root()));
    EXPECT_FALSE(driver_.findByTitle("Cancel")) << "no way out but the passcode";
    // The number pad is up for it.
    EXPECT_TRUE(entry->textField()->isFirstResponder());
    EXPECT_TRUE(ui::Keyboard::window());

    // A wrong code leaves the lock up with a count of 1, and the book's startup update stays held
    // back.
    typeIntoLock("0000");
    EXPECT_TRUE(delegate_->locked());
    EXPECT_EQ(lockStatus(), "1 Failed Passcode Attempt");
    EXPECT_FALSE(logged("book.updateEventsOnStartup"));

    typeIntoLock("4071");
    EXPECT_TRUE(logged("lock.didAuthorize"));
    EXPECT_FALSE(delegate_->locked());
    EXPECT_EQ(rootName(), "main");
    EXPECT_TRUE(logged("book.updateEventsOnStartup"));
    EXPECT_FALSE(ui::Keyboard::window()) << "the number pad went with the lock";
    // The new-events check runs after the unlock; stepping 0.1 s past its delay shows it ran
    // exactly once.
    advance(morvaines::AppTimings::kCheckForNewEventsDelay + 0.1);
    EXPECT_EQ(countOf("book.checkForNewEvents"), 1);

    // Leaving locks again: a new entry screen, its own count from 0.
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    ASSERT_TRUE(delegate_->locked());
    ASSERT_NE(lockEntry(), entry);
    EXPECT_EQ(lockEntry()->failedAttempts(), 0);
    typeIntoLock("4071");
    EXPECT_FALSE(delegate_->locked());
    EXPECT_EQ(countOf("screens.makeMainScreen"), 1);
}

// Clicks on the drawn number pad open the lock on a phone and on a tablet
// alike: with only a mouse they are the way in.
TEST_F(PasscodeLockTest, TheNumberPadsKeysOpenTheLockOnEveryDevice) {
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("4071"));
    // The tablet pass runs first and the phone pass uses restart, so the isPad check confirms the
    // reset left the tablet set-up behind.
    for (const bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        if (tablet) {
            dev::Device::configureTablet(1);
            launchApp();
        } else {
            restart(); // back on the phone
        }
        EXPECT_EQ(dev::isPad(), tablet);
        book_->finishLoading();
        ASSERT_TRUE(delegate_->locked());
        // The pad is taken as the first subview of the keyboard window, which must fill the
        // keyboard frame. A missing window or one with no subviews gives null and fails.
        auto window = ui::Keyboard::window();
        auto pad = window && !window->subviews().empty()
                       ? std::dynamic_pointer_cast<ui::NumberPad>(window->subviews().front())
                       : nullptr;
        ASSERT_TRUE(pad) << "no number pad to click";
        EXPECT_EQ(window->frame(), ui::Keyboard::frame());
        // Each digit is tapped as a control on the drawn pad, not typed into the hidden field.
        for (const char* key : {"4", "0", "7", "1"}) {
            auto control = pad->keyNamed(key);
            ASSERT_TRUE(control) << key;
            EXPECT_TRUE(driver_.tap(control)) << key;
        }
        advance(SettingsPasscodeEntryViewController::kAuthorizeDelay);
        EXPECT_FALSE(delegate_->locked());
        EXPECT_EQ(rootName(), "main");
    }
}

// A popover (a tablet's settings, or an event beside the calendar) stands in
// a window of its own above the main window: the lock covers it too, and a
// touch there reaches the lock, not the popover.
TEST_F(PasscodeLockTest, TheLockCoversAPopoverOpenWhenTheApplicationLeft) {
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("4071"));
    dev::Device::configureTablet(1);
    launchApp();
    book_->finishLoading();
    typeIntoLock("4071");
    ASSERT_EQ(rootName(), "main");
    // A 320x400 button fills the popover content and counts its taps, so any touch that reaches
    // the popover shows up in taps.
    auto content = std::make_shared<ui::ViewController>();
    auto button = std::make_shared<ui::Button>(gfx::Rect(0, 0, 320, 400));
    int taps = 0;
    button->addAction([&](ui::Control&) { ++taps; }, ui::ControlEvent::TouchUpInside);
    content->view()->addSubview(button);
    content->setContentSizeForViewInPopover(gfx::Size(320, 400));
    auto popover = std::make_shared<ui::PopoverController>(content);
    popover->presentFromRect(gfx::Rect(10, 10, 10, 10), root()->view(), ui::PopoverArrowDirection::Any,
                             false);
    driver_.layout();
    // The popover takes a tap before the application leaves, so an unchanged count later can only
    // mean the lock stopped the touch.
    ASSERT_TRUE(driver_.tap(button));
    ASSERT_EQ(taps, 1);

    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    ASSERT_TRUE(delegate_->locked());
    auto cover = delegate_->pinControllerContainer()->view();
    ASSERT_TRUE(cover->window());
    // The cover's window must stand above the window that holds the popover's button.
    EXPECT_GT(cover->window()->windowLevel(), button->window()->windowLevel());
    // The tap's result is ignored; only the count decides.
    driver_.tap(button);
    EXPECT_EQ(taps, 1) << "the popover took a touch through the lock";

    typeIntoLock("4071");
    EXPECT_FALSE(delegate_->locked());
    // Once open, the cover is out of any window.
    EXPECT_FALSE(cover->window());
    advance(1);
    EXPECT_TRUE(driver_.tap(button));
    EXPECT_EQ(taps, 2) << "the popover is usable again";
    // The popover is dismissed without animation at the end.
    popover->dismiss(false);
}

// The flag still says a passcode is set, so the lock goes up even though the item is gone. Every
// entry, the right one included, is answered with the unreadable status, and the main screen and
// startup update never run.
TEST_F(PasscodeLockTest, UnreadablePasscodeKeepsTheLockUpAndSaysSo) {
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("4071"));
    // The keychain item is gone (another keychain now, a keyring reset...).
    ASSERT_TRUE(keychain_->remove(sec::GenericPasswordQuery{}));
    launchApp();
    book_->finishLoading();
    ASSERT_TRUE(delegate_->locked());
    EXPECT_EQ(lockStatus(), "The passcode can't be read");
    for (const char* code : {"4071", "0000", "1234"}) {
        typeIntoLock(code);
        EXPECT_EQ(lockStatus(), "The passcode can't be read");
    }
    EXPECT_TRUE(delegate_->locked());
    EXPECT_FALSE(logged("screens.makeMainScreen"));
    EXPECT_FALSE(logged("book.updateEventsOnStartup"));
}

// A settings file damaged between runs forgets that a passcode is set; the
// passcode in the keychain keeps the lock up all the same, and once it is
// open the user is told what became of the settings file.
TEST_F(PasscodeLockTest, ADamagedSettingsFileKeepsTheLockUpAndIsSaidAfterTheUnlock) {
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("4071"));
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    ASSERT_TRUE(defaults.synchronize());
    const std::filesystem::path settings = defaults.path();
    std::string bytes = testsupport::readFile(settings);
    // Every byte from the ninth on is overwritten with a value that varies with its position, so
    // the file no longer parses; the first 8 bytes are left as they were.
    for (std::size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0x5A ^ i);
    testsupport::writeFile(settings, bytes);
    // The next start reads the file again.
    ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home"));
    ASSERT_TRUE(fnd::UserDefaults::standard().loadFailure());
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey(morvaines::kPasscodeDefaultsKey));

    launchApp();
    book_->finishLoading();
    ASSERT_TRUE(delegate_->locked());
    EXPECT_FALSE(frontAlert()) << "nothing is said under the lock";
    typeIntoLock("4071");
    EXPECT_FALSE(delegate_->locked());
    auto alert = frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Settings Could Not Be Read");
    // keptAs is where the damaged file was kept. The message must name that path, and the kept
    // file must hold exactly the damaged bytes.
    const auto kept = fnd::UserDefaults::standard().loadFailure()->keptAs;
    EXPECT_EQ(alert->message(), "The settings file was damaged and could not be read. It was kept as " +
                                    kept.string() +
                                    ", and the settings start from their defaults: check your alerts and "
                                    "choose your Contacts sources again.");
    EXPECT_EQ(testsupport::readFile(kept), bytes);
}

// Five wrong codes bring a one-minute wait that is kept outside the delegate. After restart, the
// new lock shows the same prompt and refuses even the right code until 60 seconds pass.
TEST_F(PasscodeLockTest, TheWaitAfterRepeatedFailuresOutlivesARestart) {
    ASSERT_TRUE(morvaines::PasscodeStore::shared()->setPasscodeInSystem("4071"));
    launchApp();
    book_->finishLoading();
    for (const char* code : {"0000", "1111", "2222", "3333", "4444"})
        typeIntoLock(code);
    EXPECT_EQ(lockPrompt(), "Try again in 1 minute");

    restart();
    book_->finishLoading();
    ASSERT_TRUE(delegate_->locked());
    EXPECT_EQ(lockPrompt(), "Try again in 1 minute");
    typeIntoLock("4071");
    EXPECT_TRUE(delegate_->locked()) << "no entry is checked during the wait";
    // Exactly 60 virtual seconds end the wait, so the same code now opens the lock.
    advance(60);
    typeIntoLock("4071");
    EXPECT_FALSE(delegate_->locked());
    EXPECT_EQ(rootName(), "main");
}

} // namespace
} // namespace apptest
