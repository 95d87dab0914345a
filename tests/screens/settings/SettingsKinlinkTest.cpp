// The Kinlink page and the friends sync over the real book, the real Kinlink
// library and the fake Kinlink service on 127.0.0.1: forty friends on pages
// of seven, some matching people already in the application, one whose name
// holds SQL and LIKE characters, one whose id holds "/", one birthday without
// a year and one that does not read. The sync is turned on, the login played
// in the browser, the friends matched, saved and found in the store; an
// Unmatch survives the next sync; turning Kinlink off removes every friend
// and the login.

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLLoginViews.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLSettings.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventImages.h"
#include "model/EventView.h"
#include "model/KinlinkFriends.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/TextLayout.h"
#include "platform/security/FileKeychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "screens/settings/ContactPickerViewController.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "screens/settings/SettingsKinlinkViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/kinlink/FakeKinlinkService.h"
#include "tests/support/kinlink/FortyFriends.h"
#include "tests/support/kinlink/HeadlessBrowser.h"
#include "tests/support/security/KeychainTestApi.h"

#include <algorithm>
#include <map>

namespace settingstest {

using morvaines::Contact;
using morvaines::SettingsKinlinkSyncViewController;
using morvaines::SettingsKinlinkViewController;

using testsupport::FortyFriends;
constexpr const char* kSqlName = FortyFriends::kSqlName;
constexpr const char* kLikeName = FortyFriends::kLikeName;
constexpr const char* kSlashID = FortyFriends::kSlashID;

class SettingsKinlinkTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        sec::KeychainTestApi::setShared(std::make_shared<sec::FileKeychain>(dir_.path() / "keychain.plist"));
        service_ = std::make_unique<testsupport::FakeKinlinkService>(dir_.path());
        service_->configureClient();
        service_->addUser("1001", "Jana Nováková");
        service_->setBrowserUser(std::string("1001"));
        service_->setPageSize(7);
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setDefaultAppID(std::string(testsupport::FakeKinlinkService::kAppID));
        kinlink::KLSession::setDefaultUrlSchemeSuffix(std::string());
        kinlink::KLSession::setServices(kinlink::KLSessionServices::standard());
        kinlink::KLLoginViews::install();
        kinlink::KLDialog::setWebViewFactory(testsupport::makeHeadlessWebView);
        kinlink::KLSettings::setShouldAutoPublishInstall(false);
        ui::Application::shared().registerURLScheme("kl4242");
        fnd::UserDefaults::standard().set(morvaines::kFriendPictureBaseURLKey,
                                          fnd::Value(service_->graphBaseURL()));
    }

    void TearDown() override {
        runUntilIdle();
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::setServices({});
        kinlink::KLSession::setDefaultAppID(std::nullopt);
        kinlink::KLSession::setDefaultUrlSchemeSuffix(std::nullopt);
        kinlink::KLDialog::setWebViewFactory(nullptr);
        kinlink::KLSettings::setShouldAutoPublishInstall(true);
        fnd::UserDefaults::standard().removeObject(morvaines::kFriendPictureBaseURLKey);
        service_.reset();
        testsupport::FakeKinlinkService::restoreClient();
        sec::KeychainTestApi::setShared(nullptr);
        SettingsFixture::TearDown();
    }

    // People of the device's Contacts already in the application.
    std::shared_ptr<Contact> person(const std::string& first, const std::string& last, int birthday) {
        auto contact =
            Contact::createContactWithSource(morvaines::ContactSourceAddressBook, context()).value();
        contact->setFirstName(first);
        contact->setLastName(last);
        auto event = morvaines::Event::createEventInManagedObjectContext(context()).value();
        event->view()->setEventType(morvaines::EventTypeBirthday);
        event->view()->setName(std::string(morvaines::kBirthdayLabel));
        event->setDate(birthday);
        contact->addEventsObject(event);
        return contact;
    }

    // Forty friends and the people some of them match.
    void seedFriends() {
        FortyFriends home = FortyFriends::make();
        for (const FortyFriends::Person& p : home.people) {
            auto contact = person(p.first, p.last, p.birthday);
            if (p.friendID == FortyFriends::kByBirthdayID)
                matchedByBirthday_ = contact;
            else
                matchedByName_.push_back(contact);
        }
        ASSERT_TRUE(testsupport::succeeded(context().save()));
        service_->setFriends("1001", home.friends);
    }

    // Runs the run loop (the service answers in real time) and the virtual clock until `done`.
    static bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        for (int i = 0; i < static_cast<int>(seconds / 0.02); ++i) {
            if (done())
                return true;
            fnd::RunLoop::main().runUntil([&] { return done(); }, 0.02);
            advance(0.02);
        }
        return done();
    }

    // Plays the browser for the login and permission pages the application opens.
    void playBrowser() {
        const std::vector<std::string>& opened = ui::Application::shared().openedURLs();
        while (followed_ < opened.size()) {
            const std::string url = opened[followed_++];
            if (std::optional<std::string> answer = testsupport::followInBrowser(url))
                kinlink::KLSession::activeSession()->handleOpenURL(*answer);
        }
    }

    // Waits, playing the browser, until the friends sync shows its friends.
    std::shared_ptr<SettingsKinlinkSyncViewController> syncScreenWithFriends() {
        std::shared_ptr<SettingsKinlinkSyncViewController> sync;
        EXPECT_TRUE(waitFor([&] {
            playBrowser();
            sync = std::dynamic_pointer_cast<SettingsKinlinkSyncViewController>(top());
            return sync && !sync->alertView() &&
                   sync->friends().size() + sync->newlyFoundFriends().size() > 0;
        }));
        settle();
        return sync;
    }

    // OK on the sync screen, and the page back on top.
    void save(const std::shared_ptr<SettingsKinlinkSyncViewController>& sync) {
        sync->savePressed();
        advance(SettingsKinlinkSyncViewController::kSaveDelay);
        runUntilIdle();
        advance(SettingsKinlinkSyncViewController::kFinishDelay);
        settle();
        EXPECT_TRUE(std::dynamic_pointer_cast<SettingsKinlinkViewController>(top()));
    }

    std::vector<std::shared_ptr<Contact>> contactsWith(const char* format, fnd::Array args) {
        context().reset();
        data::FetchRequest request(morvaines::kContactEntity, data::Predicate::parse(format, args).value());
        std::vector<std::shared_ptr<Contact>> out;
        for (const auto& o : context().executeFetchRequest(request).value())
            out.push_back(std::dynamic_pointer_cast<Contact>(o));
        return out;
    }

    static std::shared_ptr<morvaines::KinlinkFriend> friendWithID(SettingsKinlinkSyncViewController& sync,
                                                                  const std::string& id) {
        for (const auto* list : {&sync.friends(), &sync.newlyFoundFriends()})
            for (const auto& f : *list)
                if (f->kinlinkID == id)
                    return f;
        return nullptr;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::FakeKinlinkService> service_;
    std::size_t followed_ = ui::Application::shared().openedURLs().size();
    std::vector<std::shared_ptr<Contact>> matchedByName_;
    std::shared_ptr<Contact> matchedByBirthday_;
};

TEST_F(SettingsKinlinkTest, FortyFriendsAreMatchedSavedKeptAcrossSyncsAndRemovedWithTheLogin) {
    seedFriends();
    auto page = std::make_shared<SettingsKinlinkViewController>();
    showPage(page);
    auto& table = *page->tableView();
    EXPECT_EQ(table.numberOfSections(), 1);

    // On: the login, the permission, then the friends, every page of them.
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    auto sync = syncScreenWithFriends();
    ASSERT_TRUE(sync);
    EXPECT_TRUE(settings().get(morvaines::kSettingKinlinkSyncEnabled).asBool());
    EXPECT_EQ(sync->friends().size() + sync->newlyFoundFriends().size(), 40u);
    // The first sync: every friend in one list, without titles.
    EXPECT_TRUE(sync->newlyFoundFriends().empty());
    for (int i = 0; i < 5; ++i) {
        auto f = friendWithID(*sync, std::to_string(1001 + i));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->matchedContactID, matchedByName_[static_cast<std::size_t>(i)]->objectID()) << i;
    }
    EXPECT_EQ(friendWithID(*sync, "1010")->matchedContactID, matchedByBirthday_->objectID());
    EXPECT_FALSE(friendWithID(*sync, "1011")->isMatched());
    EXPECT_EQ(friendWithID(*sync, "1013")->date, morvaines::MorvainesDate(1604, 12, 24));
    EXPECT_FALSE(friendWithID(*sync, "1014")->date);

    // Pictures of the rows on screen come; an id that is not plain is never asked for.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& f : sync->friends())
            if (f->thumbnail)
                return true;
        return false;
    }));
    for (const std::string& call : service_->graphCalls())
        EXPECT_EQ(call.find("2002"), std::string::npos) << call;
    // The rows on screen with their pictures, dates and matches.
    ASSERT_TRUE(waitFor([&] {
        for (const ui::IndexPath& ip : sync->tableView()->indexPathsForVisibleRows())
            if (auto f = sync->friendAt(ip); f && !f->thumbnail)
                return false;
        return true;
    }));
    advance(1);
    settle();
    EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(1), std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                                     "tests/screens/settings/renders" /
                                                                     "kinlink-sync.png"));

    save(sync);
    EXPECT_TRUE(settings().get(morvaines::kSettingKinlinkSynced).asBool());
    EXPECT_EQ(table.numberOfSections(), 3);
    // The row that opens the friends sync shows its chevron; the logout is
    // an action, centred, without one.
    EXPECT_EQ(text(table, 1, 0), "Sync Kinlink");
    EXPECT_TRUE(cell(table, 1, 0)->accessoryView());
    EXPECT_EQ(text(table, 1, 1), "Log out");
    EXPECT_FALSE(cell(table, 1, 1)->accessoryView());
    auto anna = contactsWith("klID == %@", {fnd::Value("1001")});
    ASSERT_EQ(anna.size(), 1u);
    EXPECT_EQ(anna[0]->source(), morvaines::ContactSourceAddressBook);
    auto sql = contactsWith("klID == %@", {fnd::Value("1011")});
    ASSERT_EQ(sql.size(), 1u);
    EXPECT_EQ(sql[0]->firstName(), kSqlName);
    EXPECT_EQ(sql[0]->lastName(), kLikeName);
    EXPECT_EQ(sql[0]->birthday(), morvaines::MorvainesDate(1977, 7, 7));
    EXPECT_EQ(contactsWith("klID == %@", {fnd::Value(kSlashID)}).size(), 1u);
    EXPECT_TRUE(contactsWith("klID == %@", {fnd::Value("1014")})[0]->events().empty());
    EXPECT_EQ(contactsWith("klID != nil", {}).size(), 40u);
    EXPECT_EQ(contactsWith("source == %d", {fnd::Value(morvaines::ContactSourceKinlink)}).size(), 34u);

    // A new friend who matches a new person; a known friend matched to that
    // person by hand takes the person from the new friend.
    auto zed = person("Zed", "Sova", 19700909);
    ASSERT_TRUE(testsupport::succeeded(context().save()));
    fnd::Array more = service_->friendsOf("1001");
    more.push_back(FortyFriends::entry("3000", "Zed", "Sova", "09/09/1970"));
    service_->setFriends("1001", more);
    ASSERT_TRUE(driver_.tapRow(page->tableView(), ui::IndexPath{1, 0}));
    sync = syncScreenWithFriends();
    ASSERT_TRUE(sync);
    ASSERT_EQ(sync->newlyFoundFriends().size(), 1u);
    auto newZed = sync->newlyFoundFriends()[0];
    EXPECT_EQ(newZed->matchedContactID, zed->objectID());
    auto known = friendWithID(*sync, "2000");
    ASSERT_TRUE(known && !known->isMatched());
    sync->matchPressed(known);
    settle();
    auto picker = std::dynamic_pointer_cast<morvaines::ContactPickerViewController>(top());
    ASSERT_TRUE(picker);
    sync->contactPickerViewControllerDidFinish(*picker, zed->objectID(), "Zed Sova");
    settle();
    EXPECT_EQ(top(), sync);
    EXPECT_EQ(known->matchedContactID, zed->objectID());
    EXPECT_FALSE(newZed->isMatched());

    // Unmatch Anna, save, and sync once more: she stays unmatched.
    auto annaFriend = friendWithID(*sync, "1001");
    ASSERT_TRUE(annaFriend && annaFriend->isMatched());
    sync->matchPressed(annaFriend);
    runUntilIdle();
    ASSERT_TRUE(driver_.answerAlert("Unmatch"));
    runUntilIdle();
    EXPECT_FALSE(annaFriend->isMatched());
    save(sync);
    ASSERT_TRUE(driver_.tapRow(page->tableView(), ui::IndexPath{1, 0}));
    sync = syncScreenWithFriends();
    ASSERT_TRUE(sync);
    annaFriend = friendWithID(*sync, "1001");
    ASSERT_TRUE(annaFriend);
    EXPECT_FALSE(annaFriend->isMatched());
    EXPECT_TRUE(annaFriend->noAutomatch);
    sync->cancelPressed();
    settle();

    // Off: every friend's data and the login go.
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), false));
    runUntilIdle();
    ASSERT_TRUE(driver_.answerAlert("Disable"));
    EXPECT_FALSE(kinlink::KLSession::activeSessionIfOpen());
    EXPECT_FALSE(kinlink::KLSession::activeSession()->accessToken());
    ASSERT_TRUE(waitFor([&] { return driver_.alertTitles().empty(); }));
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_TRUE(contactsWith("klID != nil", {}).empty());
    EXPECT_TRUE(contactsWith("source == %d", {fnd::Value(morvaines::ContactSourceKinlink)}).empty());
    EXPECT_FALSE(settings().get(morvaines::kSettingKinlinkSynced).asBool());
}

// The switch rows' titles shrink to fit beside their switch, but to no less
// than 15 points: a title longer than that is cut, never made smaller.
TEST_F(SettingsKinlinkTest, TheSwitchRowsTitlesShrinkToFifteenPointsAndNoFurther) {
    set(morvaines::kSettingKinlinkSyncEnabled, fnd::Value(true));
    set(morvaines::kSettingKinlinkSynced, fnd::Value(true));
    auto page = std::make_shared<SettingsKinlinkViewController>();
    showPage(page);
    auto& table = *page->tableView();
    ASSERT_EQ(table.numberOfSections(), 3);
    for (int section : {SettingsKinlinkViewController::kEnableSection,
                        SettingsKinlinkViewController::kCheckForChangesSection}) {
        SCOPED_TRACE(section);
        auto row = table.cellForRowAtIndexPath({section, 0});
        ASSERT_TRUE(row);
        row->layoutIfNeeded();
        auto& title = *row->textLabel();
        ASSERT_TRUE(title.adjustsFontSizeToFitWidth());
        ASSERT_GT(title.font().pointSize, 15);
        const double width = title.bounds().width();
        ASSERT_GT(width, 0);
        // A little too long: smaller, down to 15 at the least.
        std::string text = title.text();
        while (gfx::measureText(text, title.font()).width <= width * 1.1)
            text += " x";
        title.setText(text);
        EXPECT_LT(title.effectiveFont().pointSize, title.font().pointSize);
        EXPECT_GE(title.effectiveFont().pointSize, 15);
        // Far too long: 15 exactly.
        title.setText(text + std::string(200, 'x'));
        EXPECT_EQ(title.effectiveFont().pointSize, 15);
    }
}

// A service whose friends list never ends is asked no further once the
// list reaches its bounds: the sync screen says what failed and nothing of
// the list is written.
TEST_F(SettingsKinlinkTest, AFriendsListWithoutEndStopsAtItsBoundWithAnError) {
    seedFriends();
    service_->setPageSize(1000);
    service_->setFault("me/friends", testsupport::FakeKinlinkService::endless());
    auto page = std::make_shared<SettingsKinlinkViewController>();
    showPage(page);
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    ASSERT_TRUE(waitFor(
        [&] {
            playBrowser();
            const std::vector<std::string> titles = driver_.alertTitles();
            return std::find(titles.begin(), titles.end(), "Error") != titles.end();
        },
        120));
    auto friendPages = [&] {
        const std::vector<std::string> calls = service_->graphCalls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "GET me/friends"));
    };
    // Pages of a thousand: the bound of entries is reached first.
    const std::size_t pages = kinlink::KLPagingLimits().entries / 1000;
    EXPECT_EQ(friendPages(), pages);
    EXPECT_EQ(driver_.topAlert()->message(),
              "The list from Kinlink did not end, so it was not read. Please try again later.");
    fnd::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(friendPages(), pages) << "no page is asked for after the error";
    EXPECT_TRUE(contactsWith("klID != nil", {}).empty());
}

TEST_F(SettingsKinlinkTest, AFailedLoginTurnsOnlyTheSwitchBack) {
    auto page = std::make_shared<SettingsKinlinkViewController>();
    showPage(page);
    service_->setLoginError(std::make_pair(std::string("access_denied"), std::string("200")));
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    // Meanwhile another part of the application changes a setting.
    ASSERT_TRUE(waitFor([&] { return ui::Application::shared().openedURLs().size() > followed_; }));
    set(morvaines::kSettingContactEventChanges, fnd::Value(true));
    ASSERT_TRUE(waitFor([&] {
        playBrowser();
        return !driver_.alertTitles().empty();
    }));
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Error"});
    EXPECT_FALSE(settings().get(morvaines::kSettingKinlinkSyncEnabled).asBool());
    EXPECT_TRUE(settings().get(morvaines::kSettingContactEventChanges).asBool());
    EXPECT_EQ(page->tableView()->numberOfSections(), 1);
    EXPECT_FALSE(page->enableToggle()->isOn());
}

// A login the user left in the browser and came back without finishing:
// the switch goes back off and the alert says what failed.
TEST_F(SettingsKinlinkTest, ALoginLeftUnfinishedSaysSo) {
    auto page = std::make_shared<SettingsKinlinkViewController>();
    showPage(page);
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    ASSERT_TRUE(waitFor([&] { return ui::Application::shared().openedURLs().size() > followed_; }));
    // Back in the application (it became active) with no answer.
    kinlink::KLSession::activeSession()->handleDidBecomeActive();
    ASSERT_TRUE(waitFor([&] { return !driver_.alertTitles().empty(); }));
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Error"});
    EXPECT_EQ(driver_.topAlert()->message(),
              "The Kinlink login was not finished, so Kinlink is not connected. Please try again.");
    EXPECT_FALSE(page->enableToggle()->isOn());
}

// The browser comes back with the login's answer but no token in it: the
// switch goes back off and the alert says in words what failed.
TEST_F(SettingsKinlinkTest, ALoginAnswerWithoutATokenSaysWhatFailed) {
    auto page = std::make_shared<SettingsKinlinkViewController>();
    showPage(page);
    ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
    ASSERT_TRUE(waitFor([&] { return ui::Application::shared().openedURLs().size() > followed_; }));
    std::optional<std::string> answer =
        testsupport::followInBrowser(ui::Application::shared().openedURLs()[followed_++]);
    ASSERT_TRUE(answer);
    const std::size_t token = answer->find("access_token=");
    ASSERT_NE(token, std::string::npos) << *answer;
    answer->erase(token, answer->find('&', token) + 1 - token);
    kinlink::KLSession::activeSession()->handleOpenURL(*answer);
    ASSERT_TRUE(waitFor([&] { return !driver_.alertTitles().empty(); }));
    EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{"Error"});
    const std::string message = driver_.topAlert()->message();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("Error Domain"), std::string::npos) << message;
    EXPECT_FALSE(page->enableToggle()->isOn());
}

// Sync Kinlink on a login without the friends' birthdays asks for them in
// the browser. When Kinlink can't be reached to check the browser's answer,
// the alert says so in the user's language (not that another user gave the
// permission), and the login stays as it was.
TEST_F(SettingsKinlinkTest, SyncKinlinkWhileKinlinkCanNotBeReachedSaysSo) {
    testsupport::HttpTestServer gone;
    const std::string refusing = gone.baseURL() + "/graph";
    gone.stop();
    struct Case {
        const char* locale;
        const char* language;
        const char* title;
        const char* message;
        const char* render;
    } cases[] = {
        {"en_US", "en", "Error",
         "Kinlink could not be reached. Check the internet connection, then try again.",
         "kinlink-unreachable.png"},
        {"cs_CZ", "cs", "Chyba",
         "Kinlink není dostupný. Zkontrolujte připojení k internetu a zkuste to znovu.",
         "kinlink-unreachable_cs.png"},
    };
    set(morvaines::kSettingKinlinkSyncEnabled, fnd::Value(true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        useLocale(c.locale, c.language);
        service_->configureClient();
        // Logged in (through the browser, or the token kept from before), without the birthdays.
        kinlink::KLSession::setActiveSession(nullptr);
        kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, nullptr);
        ASSERT_TRUE(waitFor([&] {
            playBrowser();
            return kinlink::KLSession::activeSessionIfOpen() != nullptr;
        }));
        const std::string token = *kinlink::KLSession::activeSession()->accessToken();
        auto page = std::make_shared<SettingsKinlinkViewController>();
        showPage(page);
        ASSERT_TRUE(driver_.tapRow(page->tableView(),
                                   ui::IndexPath{SettingsKinlinkViewController::kSessionSection, 0}));
        ASSERT_TRUE(waitFor([&] { return ui::Application::shared().openedURLs().size() > followed_; }));
        std::optional<std::string> answer =
            testsupport::followInBrowser(ui::Application::shared().openedURLs()[followed_++]);
        ASSERT_TRUE(answer);
        // The browser answered; then the connection went.
        kinlink::KLConfiguration down = *kinlink::KLConfiguration::current();
        down.graphBaseURL = refusing;
        kinlink::KLConfiguration::set(down);
        EXPECT_TRUE(kinlink::KLSession::activeSession()->handleOpenURL(*answer));
        ASSERT_TRUE(waitFor([&] { return !driver_.alertTitles().empty(); }));
        EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{c.title});
        EXPECT_EQ(driver_.topAlert()->message(), c.message);
        settle();
        EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(1),
                                               std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                   "tests/screens/settings/renders" / c.render));
        ASSERT_TRUE(kinlink::KLSession::activeSessionIfOpen());
        EXPECT_EQ(kinlink::KLSession::activeSession()->accessToken(), token);
        EXPECT_EQ(top(), page);
        ASSERT_TRUE(driver_.answerAlert("OK"));
        runUntilIdle();
    }
}

// Without a web browser the login page can't be shown: the alert says what
// is missing and what to do, in the user's language, with no code.
TEST_F(SettingsKinlinkTest, WithoutABrowserTheLoginSaysWhatIsMissing) {
    // A desktop where no application takes web pages.
    struct NoBrowser : ui::URLOpener {
        bool openURL(const std::string&) override { return false; }
        bool canOpenURL(const std::string&) const override { return false; }
    };
    ui::Application::shared().setURLOpener(std::make_shared<NoBrowser>());
    struct Case {
        const char* locale;
        const char* language;
        const char* title;
        const char* message;
    } cases[] = {
        {"en_US", "en", "Error",
         "The Kinlink login page could not be opened: no web browser is set up on this computer to open it. "
         "Choose a default web browser in your desktop's settings, then try again."},
        {"cs_CZ", "cs", "Chyba",
         "Přihlašovací stránku Kinlinku se nepodařilo otevřít: v tomto počítači není nastaven žádný webový "
         "prohlížeč, který by ji otevřel. Nastavte výchozí webový prohlížeč v nastavení systému a zkuste to "
         "znovu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        useLocale(c.locale, c.language);
        kinlink::KLSession::setActiveSession(nullptr);
        auto page = std::make_shared<SettingsKinlinkViewController>();
        showPage(page);
        ASSERT_TRUE(driver_.setSwitch(page->enableToggle(), true));
        ASSERT_TRUE(waitFor([&] { return !driver_.alertTitles().empty(); }));
        EXPECT_EQ(driver_.alertTitles(), std::vector<std::string>{c.title});
        EXPECT_EQ(driver_.topAlert()->message(), c.message);
        EXPECT_FALSE(page->enableToggle()->isOn());
        ASSERT_TRUE(driver_.answerAlert("OK"));
        runUntilIdle();
    }
    ui::Application::shared().setURLOpener(nullptr);
}

} // namespace settingstest

namespace settingstest {

// What the picker tells its delegate.
struct PickerAnswers : morvaines::ContactPickerViewControllerDelegate {
    void contactPickerViewControllerDidFinish(morvaines::ContactPickerViewController&,
                                              const data::ManagedObjectID& contactID,
                                              const std::string& displayName) override {
        picked.emplace_back(contactID, displayName);
    }
    void contactPickerViewControllerDidCancel(morvaines::ContactPickerViewController&) override {
        ++cancelled;
    }
    std::vector<std::pair<data::ManagedObjectID, std::string>> picked;
    int cancelled = 0;
};

class ContactPickerTest : public SettingsFixture {
protected:
    std::shared_ptr<Contact> contact(int source, const std::string& first, const std::string& last) {
        auto c = Contact::createContactWithSource(source, context()).value();
        c->setFirstName(first);
        c->setLastName(last);
        return c;
    }

    std::shared_ptr<PickerAnswers> answers_ = std::make_shared<PickerAnswers>();
};

TEST_F(ContactPickerTest, OnlyShownContactsPeopleAreOfferedAndBackTellsNothing) {
    auto ann = contact(morvaines::ContactSourceAddressBook, "Ann", "Lee");
    contact(morvaines::ContactSourceAddressBook, "Hidden", "Person")->setHidden(true);
    contact(morvaines::ContactSourceAddressBook, "Gone", "Person")->setMissing(true);
    contact(morvaines::ContactSourceManual, "Typed", "In");
    contact(morvaines::ContactSourceKinlink, "Kin", "Friend");
    ASSERT_TRUE(testsupport::succeeded(context().save()));

    auto picker = std::make_shared<morvaines::ContactPickerViewController>();
    picker->setDelegate(answers_);
    showPage(picker);
    auto table = picker->tableView();
    ASSERT_EQ(table->numberOfSections(), 1);
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(text(*table, 0, 0), "Ann Lee");
    // A list shorter than the screen has no index.
    EXPECT_TRUE(picker->sectionIndexTitlesForTableView(*table).empty());

    ASSERT_TRUE(driver_.tapRow(table, ui::IndexPath{0, 0}));
    ASSERT_EQ(answers_->picked.size(), 1u);
    EXPECT_EQ(answers_->picked[0].first, ann->objectID());
    EXPECT_EQ(answers_->picked[0].second, "Ann Lee");

    tapBackButton();
    EXPECT_EQ(top()->title(), "Settings");
    EXPECT_EQ(answers_->picked.size(), 1u);
    EXPECT_EQ(answers_->cancelled, 0);
}

} // namespace settingstest
