// The first start's walkthrough over the process's real book in a fresh home
// and address books of a test folder, presented as the application presents
// it: the pages and their order, Next turning into Done, the cross-fade while
// sliding, the Contacts access matrix, the first Contacts sync through the
// sources screen, a Kinlink login that opens the Kinlink sync and one that
// fails, iCloud's page when the book
// offers iCloud, and Done telling the delegate once.

#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLSession.h"
#include "model/Settings.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/FetchRequest.h"
#include "platform/device/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Window.h"
#include "screens/main/WalkthroughViewController.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "tests/screens/main/CalendarBookHome.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/UiFixture.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/kinlink/FakeKinlinkService.h"
#include "tests/support/kinlink/HeadlessBrowser.h"
#include "tests/support/model/LocalCloudContainer.h"
#include "tests/support/security/KeychainTestApi.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace apptest {
namespace {

namespace fs = std::filesystem;
using morvaines::WalkthroughViewController;

// Builds a minimal vCard 3.0 text with CRLF line ends and the surname "Test": vcard("Ann",
// "1990-03-20") gives FN "Ann Test", UID "Ann-1" and BDAY 1990-03-20, so each card's UID differs
// by its first name.
std::string vcard(const std::string& first, const std::string& birthday) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Test;" + first + ";;;\r\nFN:" + first + " Test\r\nUID:" + first +
           "-1\r\nBDAY:" + birthday + "\r\nEND:VCARD\r\n";
}

// Counts the delegate's finish calls. The test checks that the count is still 0 right after Done
// and is 1 after the run loop's next pass, and stays 1.
class Finished : public morvaines::WalkthroughViewControllerDelegate {
public:
    // Only counts; the controller passed in is not looked at.
    void walkthroughViewControllerDidFinish(WalkthroughViewController&) override { ++calls; }
    int calls = 0;
};

class WalkthroughTest : public testsupport::UiFixture {
protected:
    // Each test gets a fresh book home and an address book folder "Family" holding Ann and Bob.
    // That folder is the only one the contacts database opens, and its state is kept in the test
    // folder too. Access starts as Authorized, and a test that needs another status sets it after
    // SetUp. The database is made the shared one so the walkthrough and the sync screens find it.
    // A new analytics session means loggedEvents() sees only this test's events.
    void SetUp() override {
        UiFixture::SetUp();
        // The book home is built before the contacts so that the book exists when the shared
        // database is installed; TearDown resets it last, after the walkthrough and window are
        // gone.
        home_.emplace();
        fs::create_directories(dir_.path() / "Family");
        testsupport::writeFile(dir_.path() / "Family/displayname", "Family");
        testsupport::writeFile(dir_.path() / "Family/ann.vcf", vcard("Ann", "1990-03-20"));
        testsupport::writeFile(dir_.path() / "Family/bob.vcf", vcard("Bob", "1985-07-01"));
        contacts::ContactsConfiguration configuration;
        configuration.addressBooks.push_back({dir_.path() / "Family", false});
        configuration.stateFolder = dir_.path() / "ContactsState";
        auto opened = contacts::ContactsDatabase::open(std::move(configuration));
        ASSERT_TRUE(testsupport::succeeded(opened));
        database_ = *opened;
        database_->setAuthorizationStatus(contacts::AuthorizationStatus::Authorized);
        contacts::ContactsDatabase::setShared(database_);
        analytics::TallyoTestApi::startNewSession();
    }
    // Teardown runs in this order. The walkthrough and its window go first, and the window is
    // hidden before it is released. The run loop is drained and pending book updates are awaited
    // before the shared database and Kinlink session are unset. A step that still runs from the
    // queue would otherwise find them gone.
    void TearDown() override {
        analytics::TallyoTestApi::reset();
        walkthrough_.reset();
        if (window_) {
            window_->setHidden(true);
            window_.reset();
        }
        runUntilIdle();
        calendartest::CalendarBookHome::waitForUpdates();
        contacts::ContactsDatabase::setShared(nullptr);
        kinlink::KLSession::setActiveSession(nullptr);
        home_.reset();
        UiFixture::TearDown();
    }

    // The walkthrough as the application shows it: a form sheet over the start-up screen.
    void show() {
        // A new window on each call, so a test may call show() once per case; the previous window
        // is replaced.
        window_ = std::make_shared<ui::Window>();
        window_->setRootViewController(std::make_shared<ui::ViewController>());
        window_->makeKeyAndVisible();
        walkthrough_ = std::make_shared<WalkthroughViewController>();
        walkthrough_->setDelegate(finished_);
        // A form sheet, as the application shows it. The sync screens presented from it are
        // checked against this context.
        walkthrough_->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        // Presented without animation; settle() then completes layout and any transition.
        window_->rootViewController()->presentViewController(walkthrough_, false);
        settle();
    }
    // Lays out and drains the queue, then advances the clock by one transition so that slides and
    // fades end. It lays out and drains again for what the ended transition scheduled.
    void settle() {
        driver_.layout();
        runUntilIdle();
        advance(ui::kTransitionDuration);
        driver_.layout();
        runUntilIdle();
    }
    bool tapNext() {
        // Whether the tap reached an enabled, visible button; the caller sees the new page already
        // settled.
        const bool tapped = driver_.tap(walkthrough_->nextButton());
        settle();
        return tapped;
    }
    std::string buttonTitle() const { return walkthrough_->nextButton()->currentTitle(); }
    // Each page's title bar, in order.
    std::vector<std::string> pageTitles() const {
        std::vector<std::string> titles;
        for (const auto& page : walkthrough_->pages()) {
            auto bar = std::dynamic_pointer_cast<morvaines::NavigationBarTitle>(page->subviews().at(0));
            titles.push_back(bar && bar->title() ? *bar->title() : "<none>");
        }
        return titles;
    }
    // The sync screen over the walkthrough (null when none).
    std::shared_ptr<ui::ViewController> syncScreen() const {
        // Only a navigation controller presented over the walkthrough counts; a presented alert
        // does not.
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(walkthrough_->presentedViewController());
        return navigation ? navigation->topViewController() : nullptr;
    }
    // The names of the analytics events logged.
    static std::vector<std::string> loggedEvents() {
        std::vector<std::string> names;
        for (const auto& event : analytics::TallyoTestApi::sessionEvents())
            names.push_back(event.name);
        return names;
    }
    // Next until the page is shown.
    void goToPage(int page) {
        // Does nothing when the page is already shown or passed. An ASSERT here ends only this
        // helper, with the page it stopped at.
        while (walkthrough_->currentPage() < page)
            ASSERT_TRUE(tapNext()) << walkthrough_->currentPage();
    }

    // Optional, so SetUp builds it and TearDown destroys it before the fixture's own teardown.
    std::optional<calendartest::CalendarBookHome> home_;
    // Holds the address book, its state, and the Kinlink, keychain and cloud folders of the tests
    // below.
    testsupport::TempDir dir_;
    std::shared_ptr<contacts::ContactsDatabase> database_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<WalkthroughViewController> walkthrough_;
    // One delegate for the whole test, kept while the walkthrough holds it.
    std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();
    testsupport::TestDriver driver_;
};

TEST_F(WalkthroughTest, NextLeadsThroughFivePagesAndTurnsIntoDoneOnTheLastWhichEndsItOnce) {
    show();
    EXPECT_EQ(pageTitles(),
              (std::vector<std::string>{"Welcome", "Alerts", "Contacts", "Kinlink", "All Set"}));
    EXPECT_EQ(walkthrough_->pageAddressBook(), 2);
    EXPECT_EQ(walkthrough_->pageKinlink(), 3);
    EXPECT_EQ(walkthrough_->pageThankYou(), 4);
    EXPECT_EQ(walkthrough_->pageControl()->numberOfPages(), 5);
    // Each page is one scroll-view width wide: page n shows at offset n * width.
    const double width = walkthrough_->scrollView()->bounds().width();

    for (int page = 1; page < 5; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(buttonTitle(), "Next");
        // A second tap before the slide ends is not taken: one page per press.
        ASSERT_TRUE(driver_.tap(walkthrough_->nextButton()));
        EXPECT_FALSE(walkthrough_->nextButton()->isUserInteractionEnabled());
        driver_.tap(walkthrough_->nextButton());
        // Only the press that reaches page 4, where Next becomes Done, starts the "fade"
        // animation.
        EXPECT_EQ(static_cast<bool>(walkthrough_->nextButton()->layer()->animationForKey("fade")), page == 4)
            << "the button fades only as its title changes";
        settle();
        // For example, the third press ends at exactly 3 * width; a press the button had taken
        // twice would show 4 * width.
        EXPECT_EQ(walkthrough_->scrollView()->contentOffset().x, page * width);
        EXPECT_EQ(walkthrough_->pageControl()->currentPage(), page);
        EXPECT_TRUE(walkthrough_->nextButton()->isUserInteractionEnabled());
    }
    EXPECT_EQ(buttonTitle(), "Done");

    // Back from the last page the button reads Next again; staying on a Next page changes nothing.
    driver_.drag(walkthrough_->scrollView(), {width, 0});
    settle();
    EXPECT_EQ(walkthrough_->currentPage(), 3);
    EXPECT_EQ(buttonTitle(), "Next");
    driver_.drag(walkthrough_->scrollView(), {-width, 0});
    settle();
    EXPECT_EQ(buttonTitle(), "Done");

    ASSERT_TRUE(driver_.tapTitle("Done"));
    // The delegate is told from the queue, not inside the tap.
    EXPECT_EQ(finished_->calls, 0) << "told on the queue's next pass";
    runUntilIdle();
    EXPECT_EQ(finished_->calls, 1);
    // The view takes no more touches after Done. Calling nextPressed() directly gets past that,
    // and still no second call is made.
    EXPECT_FALSE(walkthrough_->view()->isUserInteractionEnabled());
    walkthrough_->nextPressed();
    runUntilIdle();
    EXPECT_EQ(finished_->calls, 1) << "once";
}

// Page alphas follow the scroll fraction. At 1.25 * width page 1 is 1 - 0.25 = 0.75 and page 2 is
// 0.25. The dot moves to page 2 from the halfway point on (1.5 * width). The alphas are read
// without settling, so they change as the offset is set.
TEST_F(WalkthroughTest, HalfWayBetweenTwoPagesBothShowAtHalfAndTheDotMoves) {
    show();
    auto scroll = walkthrough_->scrollView();
    const double width = scroll->bounds().width();
    struct Case {
        double offset;
        double alpha1, alpha2;
        int dot;
    } cases[] = {
        {1.25 * width, 0.75, 0.25, 1},
        {1.5 * width, 0.5, 0.5, 2},
        {1.75 * width, 0.25, 0.75, 2},
        {1.0 * width, 1.0, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        scroll->setContentOffset({c.offset, 0});
        EXPECT_NEAR(walkthrough_->pages()[1]->alpha(), c.alpha1, 0.01);
        EXPECT_NEAR(walkthrough_->pages()[2]->alpha(), c.alpha2, 0.01);
        EXPECT_EQ(walkthrough_->pageControl()->currentPage(), c.dot);
    }
}

TEST_F(WalkthroughTest, SyncNowForContactsFollowsTheAccessTheUserGives) {
    using S = contacts::AuthorizationStatus;
    // Each case is a starting status and the answer the database gives when the walkthrough asks
    // for access. Only the two cases that end with access open the sources screen.
    struct Case {
        const char* name;
        S status;
        bool granted;
        bool syncScreen;
    } cases[] = {
        {"already allowed", S::Authorized, true, true},
        {"asked and allowed", S::NotDetermined, true, true},
        {"asked and refused", S::NotDetermined, false, false},
        {"refused before", S::Denied, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since a case that asks changes the status.
        database_->setAuthorizationStatus(c.status);
        database_->setAccessRequestAnswer(c.granted);
        show();
        goToPage(walkthrough_->pageAddressBook());
        ASSERT_TRUE(driver_.tapTitle("Sync Now"));
        // Waits, up to 10 in the run loop's terms, for the sync screen or an alert, whichever
        // answer the case leads to.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] { return syncScreen() || !driver_.alertTitles().empty() || driver_.topAlert(); }, 10));
        settle();
        EXPECT_EQ(static_cast<bool>(
                      std::dynamic_pointer_cast<morvaines::SettingsContactsSyncViewController>(syncScreen())),
                  c.syncScreen);
        if (!c.syncScreen) {
            ASSERT_TRUE(driver_.topAlert());
            // A refusal is answered with an alert that points to the Privacy > Contacts setting
            // instead of a sync screen.
            EXPECT_NE(driver_.topAlert()->message().find("Privacy > Contacts"), std::string::npos);
            ASSERT_TRUE(driver_.answerAlert("OK"));
        }
        EXPECT_EQ(walkthrough_->currentPage(), walkthrough_->pageAddressBook());
        if (syncScreen()) {
            // Cancelling dismisses the screen without moving the walkthrough on.
            ASSERT_TRUE(driver_.tapTitle("Cancel")) << "cancelled, it stays on the page";
        }
        settle();
        EXPECT_FALSE(walkthrough_->presentedViewController());
        EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{}) << "the sync screen's alert went with it";
        EXPECT_EQ(walkthrough_->currentPage(), walkthrough_->pageAddressBook());
        // Clears whatever is still presented over the root, so the next case's show() starts
        // clean.
        window_->rootViewController()->dropPresentedChain();
    }
}

TEST_F(WalkthroughTest, TheFirstContactsSyncBringsThePeopleAndMovesOnToKinlink) {
    show();
    goToPage(walkthrough_->pageAddressBook());
    ASSERT_TRUE(driver_.tapTitle("Sync Now"));
    settle();
    auto sources = std::dynamic_pointer_cast<morvaines::SettingsContactsSyncViewController>(syncScreen());
    ASSERT_TRUE(sources);
    // The sources screen covers only the walkthrough's own context, not the start-up screen under
    // the sheet.
    EXPECT_EQ(walkthrough_->presentedViewController()->modalPresentationStyle(),
              ui::ModalPresentationStyle::CurrentContext);
    // One source, the "Family" folder configured in SetUp.
    ASSERT_EQ(sources->sources().size(), 1u);
    EXPECT_TRUE(sources->sources()[0].groups.at(0).selected) << "every address book ticked at first";

    ASSERT_TRUE(driver_.tapTitle("OK"));
    // The sync starts only after kSyncDelay on the test clock, so the clock is advanced before
    // waiting for the dismissal.
    advance(morvaines::SettingsContactsSyncViewController::kSyncDelay);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !walkthrough_->presentedViewController(); }, 60));
    // The imported people reach the book through queued updates, which are awaited before the
    // fetch.
    calendartest::CalendarBookHome::waitForUpdates();
    settle();
    EXPECT_EQ(walkthrough_->currentPage(), walkthrough_->pageKinlink());
    EXPECT_EQ(buttonTitle(), "Next");

    std::set<std::string> people;
    for (auto& o : calendartest::CalendarBookHome::context()
                       .executeFetchRequest(data::FetchRequest(morvaines::kContactEntity))
                       .value())
        if (auto contact = std::dynamic_pointer_cast<morvaines::Contact>(o))
            people.insert(contact->firstName().value_or(""));
    // Both cards of the folder are imported, by their first names.
    EXPECT_EQ(people, (std::set<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(morvaines::ZoveVize::sharedBook().settings().get(morvaines::kSettingContactSyncEnabled),
              fnd::Value(true));
    const auto events = loggedEvents();
    // Exactly one analytics event for this sync, though it passes through two screens.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Walkthrough_AddressBookSync"), 1);
}

TEST_F(WalkthroughTest, AKinlinkLoginThatFailsIsSaidAndTheWalkthroughStays) {
    // An application id is set so Sync Now is enabled; compare the test with an empty id.
    kinlink::KLSession::setDefaultAppID(std::string("4242"));
    // No application keeps running for the browser: the login fails at once.
    dev::Device::current().setMultitaskingSupported(false);
    show();
    goToPage(walkthrough_->pageKinlink());
    ASSERT_TRUE(driver_.tapTitle("Sync Now"));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return driver_.topAlert() != nullptr; }, 10));
    settle();
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Error"});
    // A failed login opens no sync screen, and the walkthrough stays on the Kinlink page.
    EXPECT_FALSE(walkthrough_->presentedViewController());
    EXPECT_EQ(walkthrough_->currentPage(), walkthrough_->pageKinlink());
    // The press is logged even though the login fails.
    EXPECT_EQ(loggedEvents(), std::vector<std::string>{"Walkthrough_KinlinkSync"});
    // Device and id are put back for the tests that follow.
    dev::Device::current().setMultitaskingSupported(true);
    kinlink::KLSession::setDefaultAppID(std::nullopt);
}

// The user logs in through the browser (the test plays it, against the fake
// service) and grants the friends' birthdays: the Kinlink sync screen opens;
// cancelled it leaves the walkthrough where it was, finished it moves on to
// the last page. With the login kept, a second tap before the first is
// answered asks for the permission once.
TEST_F(WalkthroughTest, AKinlinkLoginWithTheBirthdaysGrantedOpensTheKinlinkSyncWhoseEndMovesOn) {
    fs::create_directories(dir_.path() / "kinlink");
    // The fake service keeps its data in the test folder; configureClient() points the Kinlink
    // client at it, and restoreClient() undoes that at the end.
    testsupport::FakeKinlinkService service(dir_.path() / "kinlink");
    service.configureClient();
    service.addUser("1001", "Jana Nováková");
    // The browser played by the test logs in as user 1001.
    service.setBrowserUser(std::string("1001"));
    // The login is kept in a keychain file of the test folder, so the second round finds it.
    sec::KeychainTestApi::setShared(std::make_shared<sec::FileKeychain>(dir_.path() / "keychain.plist"));
    kinlink::KLSession::setServices(kinlink::KLSessionServices::standard());
    kinlink::KLLoginViews::install();
    kinlink::KLSession::setDefaultAppID(std::string("4242"));
    kinlink::KLSession::setDefaultUrlSchemeSuffix(std::string());
    // The URL scheme that goes with application id 4242 and the empty suffix set above.
    ui::Application::shared().registerURLScheme("kl4242");
    // The browser's round trip for each URL the application opens.
    std::size_t followed = 0;
    auto followBrowser = [&] {
        const auto& opened = ui::Application::shared().openedURLs();
        // Nothing new was opened: no round trip this pass.
        if (opened.size() == followed)
            return false;
        auto answer = testsupport::followInBrowser(opened[followed++]);
        // The browser's answer URL is handed to the active session, as the application would get
        // it.
        return answer && kinlink::KLSession::activeSession()->handleOpenURL(*answer);
    };
    show();
    // Both rounds run on one walkthrough. The cancelled round leaves it on the Kinlink page, so
    // the second round's goToPage() does not move.
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "finished" : "cancelled");
        goToPage(walkthrough_->pageKinlink());
        // The count before the taps, so the finished round can check that its double tap opened
        // the browser once.
        const std::size_t openedBefore = ui::Application::shared().openedURLs().size();
        ASSERT_TRUE(driver_.tapTitle("Sync Now"));
        if (finish) {
            ASSERT_TRUE(driver_.tapTitle("Sync Now"));
        }
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] {
                // Each poll follows at most one pending URL, then checks for the screen.
                followBrowser();
                return syncScreen() != nullptr;
            },
            10));
        if (finish) {
            EXPECT_EQ(ui::Application::shared().openedURLs().size(), openedBefore + 1);
        }
        settle();
        auto screen = std::dynamic_pointer_cast<morvaines::SettingsKinlinkSyncViewController>(syncScreen());
        ASSERT_TRUE(screen);
        // The grant the browser gave reaches the session's permissions.
        const auto permissions = kinlink::KLSession::activeSession()->permissions();
        EXPECT_NE(std::find(permissions.begin(), permissions.end(), "friends_birthday"), permissions.end());
        if (finish)
            screen->delegate()->settingsKinlinkSyncViewControllerDidFinish(*screen);
        else
            screen->cancelPressed();
        settle();
        EXPECT_FALSE(walkthrough_->presentedViewController());
        EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{}) << "the sync screen's alert went with it";
        // A finished sync moves on to the last page; a cancelled one stays on Kinlink.
        EXPECT_EQ(walkthrough_->currentPage(),
                  finish ? walkthrough_->pageThankYou() : walkthrough_->pageKinlink());
    }
    // Every static the test changed is put back, so later tests run with no Kinlink session,
    // services or ids.
    kinlink::KLSession::setActiveSession(nullptr);
    kinlink::KLSession::setServices({});
    kinlink::KLSession::setDefaultAppID(std::nullopt);
    kinlink::KLSession::setDefaultUrlSchemeSuffix(std::nullopt);
    testsupport::FakeKinlinkService::restoreClient();
    sec::KeychainTestApi::setShared(nullptr);
}

TEST_F(WalkthroughTest, WithoutTheApplicationsKinlinkIdItsSyncNowIsDisabled) {
    // An empty id, unlike nullopt, which puts the default back at the end.
    kinlink::KLSession::setDefaultAppID(std::string());
    show();
    goToPage(walkthrough_->pageKinlink());
    auto button = std::dynamic_pointer_cast<ui::Button>(driver_.findByTitle("Sync Now"));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    // Disabled and drawn at half alpha.
    EXPECT_EQ(button->alpha(), 0.5) << "visibly";
    kinlink::KLSession::setDefaultAppID(std::nullopt);
}

TEST_F(WalkthroughTest, WithICloudItsPageComesBeforeContactsAndUseICloudMovesOnToContacts) {
    // The shared book is replaced by one with a cloud container in the test folder. Pending
    // updates of the old book are awaited first, and the new book must be loaded before show(),
    // since its offering iCloud decides the pages.
    auto collaborators = morvaines::ZoveVize::sharedBook().collaborators();
    collaborators.cloud = std::make_shared<morvaines::LocalCloudContainer>(dir_.path() / "cloud");
    calendartest::CalendarBookHome::waitForUpdates();
    morvaines::ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
    auto& book = morvaines::ZoveVize::sharedBook();
    book.initializeBook();
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return book.loaded(); }, 60));
    calendartest::CalendarBookHome::waitForUpdates();

    show();
    EXPECT_EQ(pageTitles(),
              (std::vector<std::string>{"Welcome", "Alerts", "iCloud", "Contacts", "Kinlink", "All Set"}));
    EXPECT_EQ(walkthrough_->pageAddressBook(), 3);
    goToPage(2);
    ASSERT_TRUE(driver_.tapTitle("Use iCloud"));
    // Pressing shows an "Enabling iCloud" alert while the cloud is checked after kCloudCheckDelay
    // on the test clock.
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Enabling iCloud"});
    advance(WalkthroughViewController::kCloudCheckDelay);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !walkthrough_->alertView(); }, 60));
    calendartest::CalendarBookHome::waitForUpdates();
    settle();
    EXPECT_TRUE(driver_.alertTitles().empty());
    EXPECT_TRUE(book.useiCloud());
    // Contacts access is Authorized from SetUp, so the walkthrough lands on the Contacts page.
    EXPECT_EQ(walkthrough_->currentPage(), walkthrough_->pageAddressBook()) << "Contacts access is given";
    EXPECT_EQ(loggedEvents(), std::vector<std::string>{"Walkthrough_iCloudPressed"});
    // The choice is kept in the user defaults, so it is removed so that later tests don't start
    // with iCloud chosen.
    fnd::UserDefaults::standard().removeObject(morvaines::kiCloudDefaultsKey);
}

} // namespace
} // namespace apptest
