// The iCloud pages: without iCloud (this system) the sync page says so and
// has no switch; with a book given a local folder as its iCloud, the switch
// moves the data there and back (asking first when iCloud holds data, and
// for Contacts first when iCloud's data has events from them), a failed
// move is said and the switch set back, and the help page's reset clears
// iCloud and raises the iteration, moving the data out and in again when the
// device keeps it in iCloud. Every move is one big change: one did-end for
// each begin.

#include "model/Settings.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsCloudHelpViewController.h"
#include "screens/settings/SettingsCloudMoves.h"
#include "screens/settings/SettingsCloudSyncViewController.h"
#include "screens/settings/SettingsSupportViewController.h"
#include "tests/screens/settings/SettingsFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/model/BigChangeCounter.h"
#include "tests/support/model/LocalCloudContainer.h"
#include "tests/support/model/ZoveVizeTestApi.h"

namespace settingstest {
namespace {

using morvaines::SettingsCloudHelpViewController;
using morvaines::SettingsCloudSyncViewController;

class SettingsCloudTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Cleared after the base setup so a stored choice or iteration left by an earlier test
        // cannot make the page believe the device already keeps its data in iCloud.
        clearCloudDefaults();
        // Only a path is computed here; nothing is made on disk, so a test can create, fill or
        // replace the cloud folder itself.
        cloudFolder_ = folder_.path() / "iCloud";
    }
    void TearDown() override {
        // Detaches any Contacts database a test made shared, so it does not reach later tests.
        contacts::ContactsDatabase::setShared(nullptr);
        SettingsFixture::TearDown();
        // Cleared again after teardown, because a finished move stores the iCloud flag and the
        // iteration in the standard defaults.
        clearCloudDefaults();
    }
    // Removes both the iCloud-in-use flag and the local iteration, then flushes; the flush's
    // result is deliberately ignored.
    static void clearCloudDefaults() {
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        for (const char* key : {morvaines::kiCloudDefaultsKey, morvaines::kLocalCloudIterationKey})
            defaults.removeObject(key);
        (void)defaults.synchronize();
    }
    // The process's book made again with an iCloud (a local folder), loaded.
    void useCloudBook() {
        // Starts from the current book's collaborators, so the new book differs from the old one
        // only in its cloud, which becomes a container over cloudFolder_.
        auto collaborators = book().collaborators();
        cloud_ = std::make_shared<morvaines::LocalCloudContainer>(cloudFolder_);
        collaborators.cloud = cloud_;
        // The old book's pending updates are drained before it is replaced.
        calendartest::CalendarBookHome::waitForUpdates();
        morvaines::ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
        book().initializeBook();
        // initializeBook loads asynchronously, so the main run loop is spun for up to 60 seconds
        // until the book reports loaded; a failed ASSERT here leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([] { return book().loaded(); }, 60));
        calendartest::CalendarBookHome::waitForUpdates();
    }
    // Runs the main run loop until done returns true or 60 seconds pass, and reports whether done
    // became true.
    static bool waitFor(const std::function<bool()>& done) { return fnd::RunLoop::main().runUntil(done, 60); }
    // Reads the stored flag a finished move writes, not the book's current store.
    static bool usesICloud() {
        return fnd::UserDefaults::standard().boolForKey(morvaines::kiCloudDefaultsKey);
    }
    // Every visible alert's title, in order, so a test can compare the whole list and an
    // unexpected extra alert fails the check.
    static std::vector<std::string> alertTitles() {
        std::vector<std::string> out;
        for (const auto& alert : ui::AlertView::visibleAlerts())
            out.push_back(alert->title());
        return out;
    }

    std::shared_ptr<SettingsCloudSyncViewController> showSync() {
        auto page = std::make_shared<SettingsCloudSyncViewController>();
        showPage(page);
        // Waits for the page's first answer about iCloud; EXPECT rather than ASSERT so a timeout
        // is reported but the page is still returned.
        EXPECT_TRUE(waitFor([&] { return page->initialized(); }));
        settle();
        return page;
    }
    // A tap on the page's switch; the move's 2 s, and its end waited for.
    void flip(SettingsCloudSyncViewController& page) {
        // Checked first, because a page without iCloud has no switch to tap.
        ASSERT_TRUE(page.toggle());
        ASSERT_TRUE(driver_.tap(page.toggle()));
        // Lets the tap's handler run, which shows the progress alert or question and begins the
        // big change; the move's 2 s of virtual time is left for finishMove.
        runUntilIdle();
    }
    void finishMove(SettingsCloudSyncViewController& page) {
        // Passes the 2 s the move waits, then treats the disappearance of the page's progress
        // alert as the move's end.
        advance(2);
        ASSERT_TRUE(waitFor([&] { return !page.alertView(); }));
        calendartest::CalendarBookHome::waitForUpdates();
        settle();
    }

    // A temporary folder that holds the "iCloud" folder; cloud_ stays null until useCloudBook
    // runs.
    testsupport::TempDir folder_;
    std::filesystem::path cloudFolder_;
    std::shared_ptr<morvaines::LocalCloudContainer> cloud_;
};

TEST_F(SettingsCloudTest, WithoutICloudTheRowSaysSoAndHasNoSwitch) {
    auto page = showSync();
    // The process's default book has no iCloud, which this test needs as its precondition.
    ASSERT_FALSE(book().iCloudAvailable());
    auto row = cell(*page->tableView(), 0, 0);
    EXPECT_EQ(row->textLabel()->text(), "iCloud Not Available");
    EXPECT_EQ(row->textLabel()->textAlignment(), gfx::TextAlignment::Center);
    // With no accessory view there is no switch, so toggle() is null as well.
    EXPECT_FALSE(row->accessoryView());
    EXPECT_FALSE(page->toggle());
}

TEST_F(SettingsCloudTest, TheSwitchMovesTheDataToICloudAndBackAsOneBigChangeEach) {
    useCloudBook();
    // Made before the page is shown, so it counts every big change the two moves begin and end.
    morvaines::BigChangeCounter changes;
    auto page = std::make_shared<SettingsCloudSyncViewController>();
    showPage(page);
    // Before the first answer a spinner stands where the switch will be.
    if (!page->initialized()) {
        EXPECT_TRUE(std::dynamic_pointer_cast<ui::ActivityIndicatorView>(
            cell(*page->tableView(), 0, 0)->accessoryView()));
    }
    ASSERT_TRUE(waitFor([&] { return page->initialized(); }));
    settle();
    EXPECT_EQ(text(*page->tableView(), 0, 0), "Use iCloud");
    ASSERT_TRUE(page->toggle());
    EXPECT_FALSE(page->toggle()->isOn());

    flip(*page);
    // One big change has begun but not ended: the move waits 2 s of virtual time first.
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Moving to iCloud"});
    EXPECT_EQ(changes.began, 1);
    EXPECT_FALSE(page->toggle()->isUserInteractionEnabled()) << "no touches until the move starts";
    finishMove(*page);
    EXPECT_TRUE(usesICloud());
    EXPECT_TRUE(book().iCloudStore());
    EXPECT_TRUE(page->fileExistsIniCloud());
    EXPECT_TRUE(page->toggle()->isOn());
    EXPECT_TRUE(page->toggle()->isUserInteractionEnabled());
    EXPECT_EQ(changes.ended, 1);

    // Moving back out asks no question and uses its own progress title; the counts reach 2 and 2,
    // one begin and one end for each move.
    flip(*page);
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Moving from iCloud"});
    finishMove(*page);
    EXPECT_FALSE(usesICloud());
    EXPECT_TRUE(book().localStore() && !book().iCloudStore());
    EXPECT_FALSE(page->toggle()->isOn());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(changes.began, 2);
    EXPECT_EQ(changes.ended, 2);
}

TEST_F(SettingsCloudTest, WithDataInICloudTheUserChoosesAndTheSwitchTakesTouchesAfterwards) {
    useCloudBook();
    // A data folder in the cloud folder makes the page report data in iCloud, so a flip asks with
    // an action sheet instead of moving at once.
    std::filesystem::create_directories(cloudFolder_ / "25.iCloudData.1");
    auto page = showSync();
    ASSERT_TRUE(page->fileExistsIniCloud());
    // Made after the page is shown, so only the big changes started by the flips are counted.
    morvaines::BigChangeCounter changes;

    // Cancel: nothing happens, the switch is off again.
    flip(*page);
    ASSERT_TRUE(driver_.topActionSheet());
    EXPECT_EQ(driver_.topActionSheet()->title(), "Data already exists in iCloud. What would you like to do?");
    ASSERT_TRUE(driver_.answerAlert("Cancel"));
    settle();
    // The virtual clock passes the move's delay and the loop runs idle to show that no move starts
    // late after Cancel.
    advance(2);
    runUntilIdle();
    EXPECT_EQ(changes.began, 0);
    EXPECT_EQ(changes.ended, 0);
    EXPECT_FALSE(page->toggle()->isOn());
    EXPECT_TRUE(page->toggle()->isUserInteractionEnabled());

    // Taking iCloud's data: the alert stays until the book has its stores again.
    flip(*page);
    // Choosing iCloud's data keeps the data already there; the progress alert names that choice.
    ASSERT_TRUE(driver_.answerAlert("Use iCloud Data"));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Using iCloud Data"});
    finishMove(*page);
    EXPECT_TRUE(usesICloud());
    EXPECT_TRUE(page->toggle()->isOn());
    EXPECT_TRUE(page->toggle()->isUserInteractionEnabled()) << "the switch works after the move";
    EXPECT_EQ(changes.began, 1);
    EXPECT_EQ(changes.ended, 1);
}

TEST_F(SettingsCloudTest, AFailedMoveIsSaidAndTheSwitchSetBack) {
    useCloudBook();
    std::filesystem::create_directories(cloudFolder_ / "25.iCloudData.1");
    auto page = showSync();
    morvaines::BigChangeCounter changes;
    // An iCloud that takes nothing: the container's folder can't be made.
    std::filesystem::remove_all(cloudFolder_);
    testsupport::writeFile(cloudFolder_, "not a folder");

    flip(*page);
    // Overwriting is chosen so the move writes into the unusable cloud folder and fails after its
    // 2 s delay.
    ASSERT_TRUE(driver_.answerAlert("Overwrite iCloud Data"));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Overwriting iCloud data"});
    advance(2);
    ASSERT_TRUE(waitFor([&] { return alertTitles() == std::vector<std::string>{"Error"}; }));
    calendartest::CalendarBookHome::waitForUpdates();
    settle();
    // The wait above proved this is the only visible alert.
    const std::string message = ui::AlertView::visibleAlerts().front()->message();
    // What failed, then why in words: no error code, no words of the C library.
    EXPECT_EQ(
        message.rfind("An error was encountered while moving your data to iCloud. Please try again later."
                      "\n\nThe path ",
                      0),
        0u)
        << message;
    // The message ends with the folder that could not be made under the file.
    EXPECT_TRUE(message.ends_with("/25.iCloudData.1 leads through a file where a folder should be.")) << message;
    EXPECT_FALSE(page->toggle()->isOn());
    EXPECT_FALSE(usesICloud());
    EXPECT_TRUE(book().localStore());
    // Even the failed move ends its big change exactly once.
    EXPECT_EQ(changes.began, 1);
    EXPECT_EQ(changes.ended, 1);
    // Dismissed so the error alert does not stay visible into the next test.
    ASSERT_TRUE(driver_.answerAlert("OK"));
}

TEST_F(SettingsCloudTest, ContactsAreAskedForFirstWhenICloudsDataHasEventsFromThem) {
    useCloudBook();
    // A separate temporary folder, so the Contacts database's files stay apart from the cloud
    // folder.
    const testsupport::TempDir contactsFolder;
    std::filesystem::create_directories(contactsFolder.path() / "Contacts");
    auto database =
        contacts::ContactsDatabase::open(contactsFolder.path() / "Contacts", contactsFolder.path() / "State");
    ASSERT_TRUE(database);
    contacts::ContactsDatabase::setShared(*database);
    (*database)->setAuthorizationStatus(contacts::AuthorizationStatus::NotDetermined);
    // This key in the cloud's key-value store is what makes iCloud's data count as holding events
    // from Contacts.
    cloud_->setKeyValue(morvaines::kSettingContactSyncEnabled, fnd::Value(true));
    auto page = showSync();
    morvaines::BigChangeCounter changes;

    flip(*page);
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    auto question = ui::AlertView::visibleAlerts().front();
    EXPECT_EQ(question->tag(), SettingsCloudSyncViewController::kContactAccessAlertTag);
    EXPECT_EQ(question->message(),
              "The data in iCloud includes events from your contacts, requiring access to Contacts on this "
              "computer.");
    // Runs idle before counting, so a move that started without waiting for the answer would have
    // had time to begin.
    runUntilIdle();
    EXPECT_EQ(changes.began, 0) << "no move before the answer";
    ASSERT_TRUE(driver_.answerAlert("OK"));
    ASSERT_TRUE(waitFor([&] { return alertTitles() == std::vector<std::string>{"Moving to iCloud"}; }));
    // After OK the test expects Contacts access to have been asked for and granted before the move
    // starts.
    EXPECT_EQ((*database)->authorizationStatus(), contacts::AuthorizationStatus::Authorized);
    finishMove(*page);
    EXPECT_TRUE(usesICloud());
    EXPECT_EQ(changes.ended, 1);
}

class SettingsCloudHelpTest : public SettingsCloudTest {
protected:
    std::shared_ptr<SettingsCloudHelpViewController> showHelp() {
        // The page is made with a given subject and text; the first argument is null.
        auto page = std::make_shared<SettingsCloudHelpViewController>(nullptr, "Why isn't iCloud syncing?",
                                                                      "Sometimes iCloud may take a while.");
        showPage(page);
        EXPECT_TRUE(waitFor([&] { return page->initialized(); }));
        settle();
        return page;
    }
    // The button, the sheet's "Reset iCloud", and the progress alert's titles
    // until the reset's big change ends: a step waits a moment (the book's
    // moves run on other threads) for the title to change, then lets a
    // second of the virtual clock pass.
    std::vector<std::string> reset(SettingsCloudHelpViewController& page,
                                   morvaines::BigChangeCounter& changes) {
        // The first tap shows the confirming sheet; answering it with the same title starts the
        // reset.
        EXPECT_TRUE(driver_.tapTitle("Reset iCloud"));
        EXPECT_TRUE(driver_.answerAlert("Reset iCloud"));
        std::vector<std::string> titles;
        // An empty title stands for "no progress alert on the page".
        auto title = [&] { return page.alertView() ? page.alertView()->title() : std::string(); };
        // Requires at least one begin, so the loop does not stop before the reset has started.
        auto ended = [&] { return changes.began > 0 && changes.ended == changes.began; };
        // At most 60 steps: each waits up to 0.25 s of real time for a new title and records it,
        // or otherwise advances one virtual second; the same title seen twice in a row is recorded
        // once, so four distinct phases give four entries.
        for (int step = 0; step < 60 && !ended(); ++step) {
            fnd::RunLoop::main().runUntil(
                [&] { return ended() || (!title().empty() && (titles.empty() || titles.back() != title())); },
                0.25);
            // Checked again because the wait may have ended on the big change's end or on its
            // timeout instead.
            if (!title().empty() && (titles.empty() || titles.back() != title()))
                titles.push_back(title());
            else
                advance(1);
        }
        calendartest::CalendarBookHome::waitForUpdates();
        settle();
        return titles;
    }
    static int64_t localIteration() {
        return fnd::UserDefaults::standard().integerForKey(morvaines::kLocalCloudIterationKey);
    }
};

TEST_F(SettingsCloudHelpTest, WithICloudTheSupportPagesEighthTopicOpensThisPage) {
    useCloudBook();
    auto support = std::make_shared<morvaines::SettingsSupportViewController>();
    showPage(support);
    // Section 2 of the support page holds eight topics, and the iCloud topic is its last row.
    ASSERT_EQ(support->tableView()->numberOfRowsInSection(2), 8);
    ASSERT_EQ(support->iCloudHelpRow(), 7);
    ASSERT_TRUE(driver_.tapRow(support->tableView(), ui::IndexPath{2, 7}));
    settle();
    auto help = std::dynamic_pointer_cast<SettingsCloudHelpViewController>(top());
    ASSERT_TRUE(help);
    EXPECT_EQ(help->subject(), "Why isn't iCloud syncing?");
    // The help page asks for a popover 517 points high.
    EXPECT_EQ(help->contentSizeForViewInPopover().height, 517);
}

TEST_F(SettingsCloudHelpTest, OffICloudTheResetClearsICloudAndRaisesTheIteration) {
    useCloudBook();
    std::filesystem::create_directories(cloudFolder_ / "25.iCloudData.1");
    auto page = showHelp();
    morvaines::BigChangeCounter changes;
    // Removed after the book is made, so the reset starts from no stored iteration.
    fnd::UserDefaults::standard().removeObject(morvaines::kLocalCloudIterationKey);

    // Cancelled: nothing.
    ASSERT_TRUE(driver_.tapTitle("Reset iCloud"));
    ASSERT_TRUE(driver_.answerAlert("Cancel"));
    advance(2);
    runUntilIdle();
    EXPECT_EQ(changes.began, 0);
    // Cancel began no big change and left iCloud's data folder in place.
    EXPECT_TRUE(std::filesystem::exists(cloudFolder_ / "25.iCloudData.1"));

    // Off iCloud the reset only clears the cloud: a single progress title, with no move out or in.
    EXPECT_EQ(reset(*page, changes), std::vector<std::string>{"Resetting iCloud"});
    EXPECT_FALSE(std::filesystem::exists(cloudFolder_ / "25.iCloudData.1"));
    EXPECT_EQ(localIteration(), 1) << "raised from none";
    // The cloud's key-value store receives the same iteration as the local defaults.
    EXPECT_EQ(cloud_->keyValue(morvaines::kCloudIterationKey).asInteger(), 1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(changes.began, 1);
    EXPECT_EQ(changes.ended, 1);
}

TEST_F(SettingsCloudHelpTest, InICloudTheDataMovesOutAndIntoTheNewIteration) {
    useCloudBook();
    std::optional<bool> moved;
    // Moves the book into iCloud directly, without the sync page, so the help page's reset starts
    // with the data in iCloud.
    book().switchToCloud([&](bool ok, std::optional<fnd::Error>) { moved = ok; }, true, false);
    ASSERT_TRUE(waitFor([&] { return moved.has_value(); }));
    ASSERT_TRUE(*moved);
    calendartest::CalendarBookHome::waitForUpdates();
    auto page = showHelp();
    morvaines::BigChangeCounter changes;

    // In iCloud the reset moves the data out, clears iCloud and moves the data back in, all under
    // one big change.
    EXPECT_EQ(reset(*page, changes), (std::vector<std::string>{"Resetting iCloud", "Moving from iCloud",
                                                               "Clearing iCloud", "Moving to iCloud"}));
    EXPECT_TRUE(usesICloud());
    // Iteration 1 from the move in, raised to 2 by the reset; the store now lives at the path for
    // iteration 2.
    EXPECT_EQ(localIteration(), 2);
    EXPECT_EQ(cloud_->keyValue(morvaines::kCloudIterationKey).asInteger(), 2);
    EXPECT_EQ(book().iCloudStore()->path(), book().iCloudStoreURL(2));
    EXPECT_FALSE(book().changingPersistentStores());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(changes.began, 1);
    EXPECT_EQ(changes.ended, 1);
}

TEST_F(SettingsCloudHelpTest, AFailedMoveOutStopsTheResetBeforeAnythingIsCleared) {
    useCloudBook();
    std::optional<bool> moved;
    book().switchToCloud([&](bool ok, std::optional<fnd::Error>) { moved = ok; }, true, false);
    ASSERT_TRUE(waitFor([&] { return moved.has_value(); }));
    calendartest::CalendarBookHome::waitForUpdates();
    auto page = showHelp();
    morvaines::BigChangeCounter changes;
    // iCloud can't be reached any more: its store can't be added again.
    std::filesystem::remove_all(cloudFolder_);
    testsupport::writeFile(cloudFolder_, "not a folder");

    // The titles are not checked; only the error that stops the reset is.
    reset(*page, changes);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Error"});
    EXPECT_EQ(ui::AlertView::visibleAlerts().front()->message(),
              "An error was encountered while moving your data from iCloud. Please try again later.");
    // Both iterations stay at 1, showing the reset stopped before the clearing step.
    EXPECT_EQ(localIteration(), 1) << "unchanged";
    EXPECT_EQ(cloud_->keyValue(morvaines::kCloudIterationKey).asInteger(), 1);
    // Five more virtual seconds and an idle loop show that no second did-end arrives late.
    advance(5);
    runUntilIdle();
    EXPECT_EQ(changes.began, 1);
    EXPECT_EQ(changes.ended, 1) << "one did-end for the one begin";
    ASSERT_TRUE(driver_.answerAlert("OK"));
}

TEST_F(SettingsCloudHelpTest, HowThePagesLookInEnglishAndInCzech) {
    struct Case {
        const char* locale;
        const char* language;
        bool cloud;
        bool help;
        const char* picture;
        // Set only in the last two cases, which show the Contacts question over the sync page.
        bool contactsQuestion = false; // the question before iCloud's data with events from Contacts
    } cases[] = {
        {"en_US", "en", false, false, "SettingsCloudSync_notAvailable.png"},
        {"cs_CZ", "cs", false, false, "SettingsCloudSync_notAvailable_cs.png"},
        {"en_US", "en", true, false, "SettingsCloudSync.png"},
        {"cs_CZ", "cs", true, true, "SettingsCloudHelp_cs.png"},
        {"en_US", "en", true, false, "SettingsCloudSync_contactAccess.png", true},
        {"cs_CZ", "cs", true, false, "SettingsCloudSync_contactAccess_cs.png", true},
    };
    // The cases run in order and the book is never switched back: the two no-iCloud pictures come
    // first, and the first cloud case makes the cloud book the later cases reuse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        // Set before the page is made, so its strings are in that language.
        useLocale(c.locale, c.language);
        if (c.cloud && !book().iCloudAvailable())
            useCloudBook();
        if (c.help) {
            auto page = std::make_shared<SettingsCloudHelpViewController>(
                nullptr, fnd::localizedString("Help_iCloud_Topic"),
                fnd::localizedString("Help_iCloud_HelpContent"));
            showPage(page);
            ASSERT_TRUE(waitFor([&] { return page->initialized(); }));
            settle();
            // Scrolled to the end: the text's last lines over the button.
            auto table = page->tableView();
            // Clamped at zero when the content is shorter than the table; for content 900 high in
            // a table 600 high the offset is 300.
            table->setContentOffset(
                ui::Point(0, std::max(0.0, table->contentSize().height - table->bounds().height())));
        } else {
            showSync();
        }
        std::shared_ptr<ui::AlertView> question;
        if (c.contactsQuestion)
            question = morvaines::showCloudContactAccessAlert({});
        advance(1);
        settle();
        EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(1),
                                               std::filesystem::path(MORVAINES_SOURCE_DIR) /
                                                   "tests/screens/settings/renders" / c.picture));
        // Dismissed without animation, so the question does not appear in the next case's picture.
        if (question)
            question->dismissWithClickedButtonIndex(question->cancelButtonIndex(), false);
        // Hidden so the next case draws on a window that no longer shows this page.
        window_->setHidden(true);
    }
}

} // namespace
} // namespace settingstest
