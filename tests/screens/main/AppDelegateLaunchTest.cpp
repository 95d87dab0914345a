/*
 * Drives AppDelegate's launch with the fixture's fakes and checks what it does and shows. Launch
 * starts the clients, registers defaults and shows the start-up screen. Finishing the book's load
 * then opens the walkthrough on a first run (no installed version), the passcode entry when one is
 * set, or else the main screen with its start-up tasks and a delayed check for new events. Further
 * tests cover how the lock meets background entries and the load, and the alerts for chosen
 * address books not found, a damaged settings file, store load failures and failed saves. Tests
 * drive it by calling finishLoading or failLoading, tapping alert buttons, calling captured
 * completions and advancing the virtual clock. Looping tests call TearDown then SetUp after each
 * case so every case starts from a fresh delegate and book.
 */
#include "platform/data/Model.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Layer.h"
#include "platform/net/URL.h"
#include "platform/ui/NavigationController.h"
#include "screens/event/PhotoViewController.h"
#include "screens/main/PinControllerContainer.h"
#include "screens/main/SlidingViewController.h"
#include "screens/main/StartupViewController.h"
#include "tests/screens/main/AppDelegateFixture.h"
#include "tests/support/foundation/ScopedLogCapture.h"

namespace apptest {
namespace {

using morvaines::AppTimings::kCheckForNewEventsDelay;

class AppDelegateLaunchTest : public AppDelegateFixture {
protected:
    // After a launch that is not a first run, and after the walkthrough ends, the
    // installed-version default is expected to equal this.
    std::string bundleVersion() const { return fnd::Bundle::main().shortVersion(); }
    // nullopt when the key is absent, which is the first-run case the walkthrough tests rely on.
    static std::optional<std::string> installedVersion() {
        return fnd::UserDefaults::standard().stringForKey(morvaines::kInstalledVersionDefaultsKey);
    }
    static void setInstalledVersion(const std::string& v) {
        fnd::UserDefaults::standard().set(morvaines::kInstalledVersionDefaultsKey, fnd::Value(v));
    }
};

// The log capture spans the whole launch, so every message written during it is checked for the
// identifiers.
TEST_F(AppDelegateLaunchTest, LaunchStartsTheClientsThenRegistersDefaultsThenShowsTheStartupScreenThenLoads) {
    fnd::ScopedLogCapture logs;
    setInstalledVersion("0.9");
    launch();

    // The exact order: analytics, crash configure with beta then live, the always button, the
    // crash manager, book initialization, then the Kinlink become-active hook. Nothing
    // load-related appears because finishLoading has not been called.
    EXPECT_EQ(log_,
              (CallLog{"analytics.startSession:QX7TR2MZBN4KLW9PHD3V",
                       "crash.configure:a3f09c1e7b2d48e6905fc7d1b84e2a6c,6e1b7d0c93fa42a8b5d7c0e19f3a84d2",
                       "crash.setShowAlwaysButton:YES", "crash.startManager", "book.initializeBook",
                       "kinlink.handleDidBecomeActive"}));
    // configure received the AppDelegate as the crash client's delegate.
    EXPECT_EQ(crash_->delegate.lock(), delegate_);
    EXPECT_EQ(delegate_->customDeviceIdentifierForUpdateManager(), std::nullopt);

    // The defaults are registered (a stored value wins) and the installed
    // version follows the bundle.
    auto& defaults = fnd::UserDefaults::standard();
    EXPECT_TRUE(defaults.boolForKey(morvaines::kAutoBackupDefaultsKey));
    EXPECT_TRUE(defaults.boolForKey("AutomaticContactSync"));
    for (const char* key :
         {"LastScreenSelected", "CalendarSync", "CalendarSyncBirthdays", "CalendarSyncKinlink"}) {
        // Each of these is registered with the value 0.
        EXPECT_EQ(defaults.object(key), fnd::Value(0)) << key;
    }
    EXPECT_EQ(installedVersion(), bundleVersion());

    // The window: black, key, the start-up screen as its root.
    auto window = delegate_->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->backgroundColor(), gfx::Color::black());
    EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::StartupViewController>(root()));

    // The service identifiers are never written out whole.
    for (const auto& entry : logs.entries())
        for (const char* id : {kAnalyticsKey, kBetaID, kLiveID})
            EXPECT_EQ(entry.message.find(id), std::string::npos) << entry.message;
    // Only a leading part of the analytics key reaches the log, never the whole value.
    EXPECT_TRUE(logs.contains("QX7T"));
}

// Setting the auto-backup default before launch shows registration does not overwrite it. The
// installed version stays absent because a first run writes it only when the walkthrough ends.
TEST_F(AppDelegateLaunchTest, TheFirstRunHasNoInstalledVersionAndAStoredDefaultWins) {
    fnd::UserDefaults::standard().set(morvaines::kAutoBackupDefaultsKey, fnd::Value(false));
    launch();
    EXPECT_EQ(installedVersion(), std::nullopt);
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey(morvaines::kAutoBackupDefaultsKey));
}

TEST_F(AppDelegateLaunchTest, LaterLaunchOpensTheMainScreenRunsTheStartupTasksAndChecksThreeSecondsLater) {
    setInstalledVersion("1.0.0");
    launch();
    // Cleared so only what finishLoading triggers is compared.
    log_.clear();
    book_->finishLoading();

    // All four happen synchronously inside finishLoading: the main screen is made, opened, the
    // save observer is registered, then the start-up update runs.
    EXPECT_EQ(log_, (CallLog{"screens.makeMainScreen", "screens.mainScreenDidOpen:TestScreen:main",
                             "book.observeMainContextSaves", "book.updateEventsOnStartup"}));
    EXPECT_EQ(rootName(), "main");
    EXPECT_TRUE(delegate_->mainScreenShown());
    // This path fades the window over 0.25 s; the walkthrough path uses 0.5 s.
    ASSERT_TRUE(delegate_->window()->layer()->animationForKey("AppDelegateWindowFade"));
    EXPECT_DOUBLE_EQ(delegate_->window()->layer()->animationForKey("AppDelegateWindowFade")->duration, 0.25);

    // Brackets the delay by 0.1 s on each side: at kCheckForNewEventsDelay - 0.1 nothing ran, and
    // at kCheckForNewEventsDelay + 0.1 the check ran exactly once.
    advance(kCheckForNewEventsDelay - 0.1);
    EXPECT_FALSE(logged("book.checkForNewEvents"));
    advance(0.2);
    EXPECT_EQ(countOf("book.checkForNewEvents"), 1);

    // The badge follows every save of the main context.
    book_->dueCount = 4;
    book_->saved();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 4);

    // "DatabookLoaded" is observed once.
    log_.clear();
    book_->finishLoading();
    EXPECT_TRUE(log_.empty());
}

// An application asked to end shows nothing more: asked while the stores
// load, it opens no main screen; asked as the main screen reads its list
// (the read stops for it), it begins no update of every row. Neither asks
// about a file handed to it.
TEST_F(AppDelegateLaunchTest, AnApplicationAskedToEndShowsNothingMoreOnceTheStoresAreIn) {
    // The end is requested before the load finishes in one case, and from inside makeMainScreen in
    // the other; in the second case makeMainScreen is therefore logged.
    const struct {
        const char* when;
        bool duringRead;
    } cases[] = {{"while the stores load", false}, {"as the main screen reads its list", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        setInstalledVersion("1.0.0");
        // The hook runs as the main screen is made, before makeMainScreen returns.
        if (c.duringRead)
            mainScreenMade_ = [] { fnd::EndRequest::request(); };
        launch();
        // A file is handed over first so the test can check no import question follows once an end
        // has been requested.
        const std::filesystem::path file = dir_ / "Old Data.mvxport";
        testsupport::writeFile(file, "data");
        ASSERT_TRUE(ui::Application::shared().handleOpenURL(net::URL::fileURL(file).absoluteString(),
                                                            "org.example.files"));
        if (!c.duringRead)
            fnd::EndRequest::request();
        log_.clear();
        book_->finishLoading();
        // Five seconds is past kCheckForNewEventsDelay, so anything the load scheduled would have
        // run by now.
        advance(5);
        EXPECT_EQ(logged("screens.makeMainScreen"), c.duringRead);
        EXPECT_FALSE(logged("book.updateEventsOnStartup"));
        EXPECT_FALSE(frontAlert()) << "no question about the file";
        TearDown();
        SetUp();
    }
}

// The main screen is a real SlidingViewController with a menu on the left, so the delegate opens
// it and the photo viewer acts on it.
TEST_F(AppDelegateLaunchTest, OnThePhoneThePhotoViewerHidesTheMenuBehindTheScreenItZoomsOver) {
    auto container = std::make_shared<morvaines::SlidingViewController>();
    auto top = ui::NavigationController::withRoot(std::make_shared<TestScreen>("list"));
    container->setLeftViewController(std::make_shared<TestScreen>("menu"));
    container->setTopViewController(top);
    mainScreen_ = container;
    setInstalledVersion("1.0.0");
    launch();
    book_->finishLoading();
    advance(1);
    auto menu = container->underLeftView();
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->isHidden());

    auto viewer = std::make_shared<morvaines::PhotoViewController>();
    // A 40 by 40 image of one repeated pixel value; only its size matters to the viewer here.
    viewer->setImage(gfx::Image::create(40, 40, std::vector<std::uint32_t>(40 * 40, 0xff3366cc)));
    viewer->showInViewController(top, nullptr);
    advance(1);
    EXPECT_TRUE(menu->isHidden());
    // While the viewer is up, the screen it zooms over is scaled 1.2 and the menu beneath is
    // hidden; done() restores both.
    EXPECT_EQ(top->view()->transform(), gfx::AffineTransform::scaling(1.2, 1.2));
    viewer->done();
    advance(1);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(top->view()->transform(), gfx::AffineTransform::identity());
    EXPECT_FALSE(top->presentedViewController());
}

// No installed version is set, so this launch is a first run.
TEST_F(AppDelegateLaunchTest, FirstRunShowsTheWalkthroughAndItsEndOpensTheMainScreenWithoutACheck) {
    launch();
    log_.clear();
    book_->finishLoading();

    EXPECT_EQ(log_, CallLog{"screens.makeWalkthrough"});
    auto startup = std::dynamic_pointer_cast<morvaines::StartupViewController>(root());
    ASSERT_TRUE(startup);
    auto walkthrough = startup->presentedViewController();
    ASSERT_TRUE(walkthrough);
    EXPECT_EQ(walkthrough->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    // The first-run fade is 0.5 s, twice the later-launch fade.
    EXPECT_DOUBLE_EQ(delegate_->window()->layer()->animationForKey("AppDelegateWindowFade")->duration, 0.5);
    // Ten seconds pass with the walkthrough up and the log unchanged.
    advance(10);
    EXPECT_EQ(log_, CallLog{"screens.makeWalkthrough"}) << "nothing starts before the walkthrough ends";

    // Ending the walkthrough writes the installed version and opens the main screen with the same
    // calls as a later launch; logFrom skips the earlier makeWalkthrough entry.
    walkthroughDone_();
    EXPECT_EQ(installedVersion(), bundleVersion());
    EXPECT_EQ(logFrom("screens.makeMainScreen"),
              (CallLog{"screens.makeMainScreen", "screens.mainScreenDidOpen:TestScreen:main",
                       "book.observeMainContextSaves", "book.updateEventsOnStartup"}));
    EXPECT_EQ(rootName(), "main");
    EXPECT_FALSE(walkthrough->presentingViewController()) << "the walkthrough went with the start-up screen";
    // Ten seconds exceed kCheckForNewEventsDelay, yet no check for new events runs on the
    // first-run path.
    advance(10);
    EXPECT_FALSE(logged("book.checkForNewEvents"));
}

// With a passcode set, finishing the load makes only the passcode entry. It is presented in the
// PinControllerContainer while the start-up screen stays the root.
TEST_F(AppDelegateLaunchTest, WithAPasscodeTheLockComesFirstAndTheUnlockOpensTheMainScreen) {
    setInstalledVersion("1.0.0");
    passcodeSet_ = true;
    launch();
    log_.clear();
    book_->finishLoading();

    EXPECT_EQ(log_, CallLog{"screens.makePasscodeEntry"});
    EXPECT_TRUE(delegate_->locked());
    auto container = delegate_->pinControllerContainer();
    ASSERT_TRUE(std::dynamic_pointer_cast<morvaines::PinControllerContainer>(container));
    auto entry = container->presentedViewController();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(std::dynamic_pointer_cast<morvaines::StartupViewController>(root()));
    advance(10);
    EXPECT_FALSE(logged("book.updateEventsOnStartup"));

    // Unlocking removes the container and its cover, opens the main screen, runs the start-up
    // update and registers the save observer once.
    authorize_();
    EXPECT_FALSE(delegate_->locked());
    EXPECT_FALSE(delegate_->pinControllerContainer());
    EXPECT_FALSE(container->view()->window()) << "the cover is gone";
    EXPECT_EQ(rootName(), "main");
    EXPECT_TRUE(logged("book.updateEventsOnStartup"));
    // The badge follows saves on this path too.
    EXPECT_EQ(book_->saveObservers, 1);
    book_->dueCount = 2;
    book_->saved();
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 2);
    // The delayed check also runs after an unlock, once, after kCheckForNewEventsDelay.
    advance(kCheckForNewEventsDelay + 0.1);
    EXPECT_EQ(countOf("book.checkForNewEvents"), 1);
}

// What the application was told of the address books chosen for the sync
// that are not where the choice has them, and what its alert says.
struct ChosenBooksCase {
    const char* name;
    const char* language;
    std::vector<morvaines::MovedAddressBook> moved;
    std::vector<morvaines::MissingAddressBook> missing;
    std::string title;
    std::string message;
};

class ChosenBooksNotFoundTest : public AppDelegateLaunchTest,
                                public testing::WithParamInterface<ChosenBooksCase> {};

// They are said once the main screen is up, never under the lock (nor
// followed), in the user's language: those followed to their new place,
// then those no longer found, with where the address books were looked for
// and where another is chosen.
TEST_P(ChosenBooksNotFoundTest, AreSaidOverTheMainScreenOnce) {
    // The case's language becomes the environment's only language, so the alert text comes out in
    // it.
    const ChosenBooksCase& c = GetParam();
    fnd::Environment environment = testsupport::fixedEnvironment();
    environment.languages = {c.language};
    fnd::setEnvironment(environment);
    setInstalledVersion("1.0.0");
    passcodeSet_ = true;
    // The third field lists the directories where address books were looked for; the messages name
    // them.
    book_->chosenBooksNotFound = {c.moved, c.missing, {"/home/u/books/B", "/home/u/vdir"}};
    launch();
    book_->finishLoading();
    // The lock is up after the load, so nothing is said and followChosenAddressBooks is not called
    // yet.
    EXPECT_FALSE(frontAlert()) << "nothing is said under the lock";
    EXPECT_EQ(book_->chosenBooksFollowed, 0) << "nor followed";
    authorize_();
    auto alert = frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), c.title);
    EXPECT_EQ(alert->message(), c.message);
    // After dismissing, a background entry raises the lock again because a passcode is set. The
    // second unlock must say nothing, and the follow count stays at 1.
    alert->tapButtonAtIndex(alert->cancelButtonIndex());
    ui::Application::shared().enterBackground();
    authorize_();
    EXPECT_FALSE(frontAlert()) << "said once";
    EXPECT_EQ(book_->chosenBooksFollowed, 1);
}

// Test names come from the name field. With missing books the title says not found; with moved
// books only, it says moved. "Work" has an empty path, so its sentence has no parenthesized path.
INSTANTIATE_TEST_SUITE_P(
    Books, ChosenBooksNotFoundTest,
    testing::Values(
        ChosenBooksCase{
            "MovedAndMissing",
            "en",
            {{"Family", "/home/u/books/A", "/home/u/books/B"}},
            {{"Friends", "/home/u/contacts/friends"}, {"Work", ""}},
            "Address Book Not Found",
            "The address book “Family” chosen for the sync is read from /home/u/books/B now, no longer from "
            "/home/u/books/A. It stays chosen, and its people keep their dates and alerts.\n\nThe address "
            "book "
            "“Friends” chosen for the sync (/home/u/contacts/friends) is no longer among the address books "
            "found "
            "in /home/u/books/B, /home/u/vdir. Its people's dates are left out of the list until it is back, "
            "and "
            "come back with it. To sync another address book, choose it in Settings › Contacts.\n\nThe "
            "address "
            "book “Work” chosen for the sync is no longer among the address books found in /home/u/books/B, "
            "/home/u/vdir. Its people's dates are left out of the list until it is back, and come back with "
            "it. To "
            "sync another address book, choose it in Settings › Contacts."},
        ChosenBooksCase{
            "MovedOnly",
            "en",
            {{"Family", "/home/u/books/A", "/home/u/books/B"}},
            {},
            "Address Book Moved",
            "The address book “Family” chosen for the sync is read from /home/u/books/B now, no longer "
            "from /home/u/books/A. It stays chosen, and its people keep their dates and alerts."},
        ChosenBooksCase{
            "InCzech",
            "cs",
            {{"Family", "/home/u/books/A", "/home/u/books/B"}},
            {{"Friends", "/home/u/contacts/friends"}},
            "Adresář nenalezen",
            "Adresář „Family“ vybraný k synchronizaci se teď čte z /home/u/books/B, už ne z /home/u/books/A. "
            "Zůstává vybraný a jeho lidé si ponechávají svá data i upozornění.\n\nAdresář „Friends“ vybraný "
            "k "
            "synchronizaci (/home/u/contacts/friends) už není mezi adresáři nalezenými v /home/u/books/B, "
            "/home/u/vdir. Data jeho lidí v seznamu chybí, dokud se nevrátí; pak se vrátí s ním. Jiný "
            "adresář k "
            "synchronizaci vyberete v Nastavení › Kontakty."}),
    [](const testing::TestParamInfo<ChosenBooksCase>& info) { return std::string(info.param.name); });

// A settings file that could not be read is said as soon as the
// application shows something, here the walkthrough of a first start (the
// settings start from their defaults), with where the damaged file was kept.
TEST_F(AppDelegateLaunchTest, ADamagedSettingsFileIsSaidOverWhatTheApplicationShowsFirst) {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.set("Alert1Days", fnd::Value(3));
    ASSERT_TRUE(defaults.synchronize());
    testsupport::writeFile(defaults.path(), "bplist00 damaged");
    ASSERT_TRUE(fnd::AppHome::setPath(dir_ / "home")); // the next start reads the file again
    // Read before launch so the test knows the kept-as path the alert must name.
    const auto damaged = fnd::UserDefaults::standard().loadFailure();
    ASSERT_TRUE(damaged);
    // No installed version is set, so the walkthrough is the first thing shown and the alert comes
    // over it.
    launch();
    book_->finishLoading();
    EXPECT_TRUE(logged("screens.makeWalkthrough"));
    auto alert = frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Settings Could Not Be Read");
    EXPECT_NE(alert->message().find("It was kept as " + damaged->keptAs.string() + ", and the settings start"),
              std::string::npos)
        << alert->message();
    // The damaged file is kept with its bytes unchanged.
    EXPECT_EQ(testsupport::readFile(damaged->keptAs), "bplist00 damaged");
}

// The launch-time lock, a background entry, then the unlock: the main
// screen still opens, once.
TEST_F(AppDelegateLaunchTest, AnUnlockAfterABackgroundEntryUnderTheLaunchLockStillOpensTheMainScreen) {
    setInstalledVersion("1.0.0");
    passcodeSet_ = true;
    launch();
    book_->finishLoading();
    // The lock from launch is already up when the application goes to the background and back;
    // backgroundLock reports it, and no second passcode entry is made.
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    EXPECT_TRUE(delegate_->backgroundLock());
    EXPECT_EQ(countOf("screens.makePasscodeEntry"), 1) << "the lock was up already";

    log_.clear();
    // The unlock still opens the main screen and runs the start-up update, each once.
    authorize_();
    EXPECT_EQ(rootName(), "main");
    EXPECT_EQ(countOf("screens.makeMainScreen"), 1);
    EXPECT_EQ(countOf("book.updateEventsOnStartup"), 1);

    // A later lock and unlock open nothing more.
    ui::Application::shared().enterBackground();
    ASSERT_TRUE(delegate_->locked());
    authorize_();
    EXPECT_EQ(countOf("screens.makeMainScreen"), 1);
}

// The lock raised by a background entry while the stores load: the load
// opens the main screen under it, and the unlock opens nothing more.
TEST_F(AppDelegateLaunchTest, TheLoadEndingUnderALockOpensTheMainScreenBelowIt) {
    setInstalledVersion("1.0.0");
    passcodeSet_ = true;
    launch();
    // A background entry before the load finishes raises the lock; finishLoading then opens the
    // main screen beneath it.
    ui::Application::shared().enterBackground();
    ASSERT_TRUE(delegate_->locked());
    book_->finishLoading();

    EXPECT_EQ(rootName(), "main");
    auto window = delegate_->window();
    auto cover = delegate_->pinControllerContainer()->presentedViewController()->view();
    ASSERT_TRUE(cover->window());
    // The cover's window must sit above the delegate's window, or the new root would show over the
    // lock.
    EXPECT_GT(cover->window()->windowLevel(), window->windowLevel()) << "the lock stays above the new root";
    authorize_();
    EXPECT_EQ(countOf("screens.makeMainScreen"), 1);
    EXPECT_EQ(countOf("book.updateEventsOnStartup"), 1);
}

// The unlock happens before the stores are in, so it opens nothing; the later load opens the main
// screen without asking for the passcode again.
TEST_F(AppDelegateLaunchTest, AnUnlockBeforeTheLoadIsNotAskedForAgainWhenTheLoadEnds) {
    setInstalledVersion("1.0.0");
    passcodeSet_ = true;
    launch();
    ui::Application::shared().enterBackground();
    ui::Application::shared().enterForeground();
    authorize_();
    EXPECT_FALSE(logged("screens.makeMainScreen")) << "nothing to open before the stores are in";

    book_->finishLoading();
    EXPECT_EQ(countOf("screens.makePasscodeEntry"), 1);
    EXPECT_EQ(rootName(), "main");
}

// A failure of the stores' load as the book reports it: of the user's store
// `store`, replaceable by `backup` when damaged.
morvaines::StoreLoadFailure loadFailure(const std::filesystem::path& store, morvaines::StoreProblem problem,
                                        std::optional<std::filesystem::path> backup = std::nullopt,
                                        std::optional<morvaines::SetAsideStore> aside = std::nullopt) {
    morvaines::StoreLoadFailure failure;
    failure.file = store;
    failure.error = fnd::Error("MorvainesStoreErrorDomain", 4, "The store file is damaged");
    failure.problem = problem;
    failure.replaceable = problem == morvaines::StoreProblem::Damaged;
    failure.newestBackup = std::move(backup);
    failure.setAside = std::move(aside);
    return failure;
}

// A user store that cannot be read is said at once; with a backup the
// user may restore the newest one: the damaged file goes aside, the stores
// load again and the backup comes in before the main screen opens. Without
// one, or when the user declines, the application quits.
TEST_F(AppDelegateLaunchTest, AStoreThatCannotBeReadIsSaidAndTheNewestBackupOffered) {
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> backup;
        const char* answer;
        std::string message;
    };
    const std::filesystem::path store = "/home/u/Documents/CoreDataStores/MorvainesPlus.storedata";
    const std::filesystem::path backup = "/home/u/Documents/2026-03-12_18-00_AUTO.morvainesbackup";
    const Case cases[] = {
        {"restored", backup, "Restore",
         "The file " + store.string() +
             " is damaged and cannot be read. It was left as it is.\n\nRestore your "
             "data from the newest backup, 2026-03-12_18-00_AUTO.morvainesbackup? The file that cannot be "
             "read is kept."},
        {"declined", backup, "Quit", ""},
        {"no backup", std::nullopt, "Quit",
         "The file " + store.string() +
             " is damaged and cannot be read. It was left as it is.\n\nThere is no backup to restore your "
             "data from."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInstalledVersion("1.0");
        launch();
        book_->failure = loadFailure(store, morvaines::StoreProblem::Damaged, c.backup);
        log_.clear();
        book_->failLoading();
        auto alert = frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), morvaines::kStoreFailureAlertTag);
        EXPECT_EQ(alert->title(), "Data Cannot Be Read");
        // An empty expected message means the case does not check the text.
        if (!c.message.empty()) {
            EXPECT_EQ(alert->message(), c.message);
        }
        // The Restore button exists exactly when a backup is offered; Try Again never does for a
        // damaged store.
        EXPECT_EQ(alert->indexOfButtonWithTitle("Restore") >= 0, c.backup.has_value());
        EXPECT_LT(alert->indexOfButtonWithTitle("Try Again"), 0) << "the same file would be read again";
        alert->tapButtonAtIndex(alert->indexOfButtonWithTitle(c.answer));
        if (std::string(c.answer) == "Quit") {
            EXPECT_EQ(log_, CallLog{"quit"});
        } else {
            EXPECT_EQ(log_, CallLog{"book.reloadWithoutDamagedStore"});
            book_->finishLoading();
            // After the reload the main screen waits: a "Please wait..." alert shows until the
            // restore finishes.
            EXPECT_NE(rootName(), "main") << "the backup comes in first";
            ASSERT_TRUE(frontAlert());
            EXPECT_EQ(frontAlert()->message(), "Please wait...");
            // Two seconds let the delegate start the restore, which the fake parks in
            // pendingRestore.
            advance(2);
            ASSERT_TRUE(book_->pendingRestore);
            EXPECT_EQ(book_->restoredFile, backup);
            // A default RestoreReport completes the restore as a success, after which the restored
            // message and the main screen appear.
            book_->pendingRestore(morvaines::RestoreReport{});
            advance(1);
            ASSERT_TRUE(frontAlert());
            EXPECT_NE(frontAlert()->message().find("Your data has been restored."), std::string::npos);
            EXPECT_EQ(rootName(), "main");
            // Once that is read, a file handed on is asked about.
            frontAlert()->tapButtonAtIndex(frontAlert()->cancelButtonIndex());
            const std::filesystem::path file = dir_ / "Old Data.mvxport";
            testsupport::writeFile(file, "data");
            ASSERT_TRUE(ui::Application::shared().handleOpenURL(net::URL::fileURL(file).absoluteString(),
                                                                "org.example.files"));
            advance(2);
            ASSERT_TRUE(frontAlert()) << "the file handed after the recovery is asked about";
            EXPECT_EQ(frontAlert()->tag(), morvaines::kImportQuestionAlertTag);
        }
        // Resets the delegate, book and defaults before the next case.
        TearDown();
        SetUp();
    }
}

// The backup chosen for a damaged store that does not come in (the disk
// full, say): the user is told why, and once they have read it the stores
// load again (the model put the damaged file back), saying what they find;
// nothing opens on the store made for the backup.
TEST_F(AppDelegateLaunchTest, ABackupThatCannotBeRestoredIsSaidAndTheStoresLoadAgain) {
    setInstalledVersion("1.0");
    launch();
    const std::filesystem::path store = fnd::AppHome::documents() / "CoreDataStores/MorvainesPlus.storedata";
    book_->failure = loadFailure(store, morvaines::StoreProblem::Damaged,
                                 fnd::AppHome::documents() / "2026-03-12_18-00.morvainesbackup");
    book_->failLoading();
    ASSERT_TRUE(frontAlert());
    frontAlert()->tapButtonAtIndex(frontAlert()->indexOfButtonWithTitle("Restore"));
    book_->finishLoading();
    advance(2);
    ASSERT_TRUE(book_->pendingRestore);
    log_.clear();
    // The alert gives the disk-full advice, not the raw error text.
    book_->pendingRestore(fnd::Error("MorvainesStoreErrorDomain", 13, "commit: database or disk is full"));
    advance(1);
    auto said = frontAlert();
    ASSERT_TRUE(said);
    EXPECT_EQ(said->message(),
              "Your data could not be restored from the backup.\nThe disk is full: free some "
              "space, then try again.");
    // The retry waits for the dismissal, and then retryLoad is the only call.
    EXPECT_TRUE(log_.empty()) << "nothing before the user has read it";
    said->tapButtonAtIndex(said->cancelButtonIndex());
    EXPECT_EQ(log_, CallLog{"book.retryLoad"});
    EXPECT_NE(rootName(), "main");
    // The damaged store is found again, with its offer.
    book_->failure = loadFailure(store, morvaines::StoreProblem::Damaged,
                                 fnd::AppHome::documents() / "2026-03-12_18-00.morvainesbackup");
    book_->failLoading();
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->title(), "Data Cannot Be Read");
    EXPECT_GE(frontAlert()->indexOfButtonWithTitle("Restore"), 0);
}

// A store the disk keeps from being opened (full, not to be written or
// read, failing) is no damaged store: it is said in words with what to do, no
// backup is offered in its place, and the window waits for the user to try
// again (the stores load again) or quit.
TEST_F(AppDelegateLaunchTest, AStoreTheDiskKeepsFromBeingOpenedIsSaidAndTriedAgain) {
    struct Case {
        const char* name;
        morvaines::StoreProblem problem;
        std::string message;
    };
    const std::filesystem::path store = fnd::AppHome::documents() / "CoreDataStores/MorvainesPlus.storedata";
    const Case cases[] = {
        {"disk full", morvaines::StoreProblem::DiskFull,
         "The disk holding ~/Documents/CoreDataStores is full, so your data cannot be opened or saved. Free "
         "some "
         "space, then try again. Your data was left as it is."},
        {"read-only", morvaines::StoreProblem::AccessDenied,
         "The file ~/Documents/CoreDataStores/MorvainesPlus.storedata or its folder cannot be written: it is "
         "read-only, or you may not write it. Allow it to be written, then try again. Your data was left as "
         "it is."},
        {"not to be read", morvaines::StoreProblem::ReadDenied,
         "The file ~/Documents/CoreDataStores/MorvainesPlus.storedata or its folder may not be read: you "
         "have "
         "no permission to read it. Allow it to be read, then try again. Your data was left as it is."},
        {"disk failing", morvaines::StoreProblem::DiskFailed,
         "The disk failed to read or write the file ~/Documents/CoreDataStores/MorvainesPlus.storedata. "
         "Check "
         "the "
         "disk, then try again. Your data was left as it is."},
    };
    // The outer loop is the answer, so each problem is tried with both buttons.
    for (const char* answer : {"Try Again", "Quit"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + answer);
            setInstalledVersion("1.0");
            launch();
            book_->failure = loadFailure(store, c.problem);
            log_.clear();
            book_->failLoading();
            auto alert = frontAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->tag(), morvaines::kStoreFailureAlertTag);
            EXPECT_EQ(alert->title(), "Data Cannot Be Opened");
            EXPECT_EQ(alert->message(), c.message);
            EXPECT_LT(alert->indexOfButtonWithTitle("Restore"), 0);
            alert->tapButtonAtIndex(alert->indexOfButtonWithTitle(answer));
            EXPECT_EQ(log_, CallLog{std::string(answer) == "Quit" ? "quit" : "book.retryLoad"});
            if (std::string(answer) != "Quit") {
                book_->finishLoading();
                EXPECT_EQ(rootName(), "main");
            }
            TearDown();
            SetUp();
        }
    }
}

// A save that fails while the application runs is said, with what the disk
// did in words (else the error's own words: a store's from its kind, naming
// the file as the user knows it, never what SQLite said), in one alert
// however many saves fail while it shows.
TEST_F(AppDelegateLaunchTest, ASaveThatFailsWhileRunningIsSaidOnce) {
    setInstalledVersion("1.0");
    launch();
    book_->finishLoading();
    // Posts what a failed save posts: the problem storeProblem derives from the error, as an int,
    // and the error itself.
    auto saveFailed = [&](const fnd::Error& error) {
        fnd::Dictionary why;
        why.set(morvaines::kSaveFailedProblemKey,
                fnd::Value(static_cast<int>(morvaines::storeProblem(error))));
        why.set(morvaines::kSaveFailedErrorKey, error.asValue());
        fnd::NotificationCenter::defaultCenter().post(morvaines::kDatabookSaveFailedNotification,
                                                      book_->notificationSender(), why);
    };
    const std::filesystem::path store = fnd::AppHome::documents() / "CoreDataStores/MorvainesPlus.storedata";
    // A store error that carries the store path and a driver message; the expected SqlError text
    // names the file by its "~" path and leaves that driver message out.
    auto storeFailure = [&](data::StoreError code) {
        return data::storeError(code, "commit: SQLite's own words", {}, store);
    };
    const std::string notKept = "Your latest changes could not be saved, and are not kept.";
    struct Case {
        fnd::Error error;
        std::string message;
    } cases[] = {
        {storeFailure(data::StoreDiskFull), notKept + "\nThe disk is full: free some space, then try again."},
        {storeFailure(data::StoreAccessDenied),
         notKept + "\nA file or folder of your data cannot be written."},
        {storeFailure(data::StoreReadDenied), notKept + "\nA file or folder of your data may not be read."},
        {storeFailure(data::StoreSqlError),
         notKept +
             "\nThe data in the file ~/Documents/CoreDataStores/MorvainesPlus.storedata could not be read "
             "or written."},
        {fnd::Error("org.example.locks", 1, "The store is locked by another run."),
         notKept + "\nThe store is locked by another run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Two posts in a row: the second must not add an alert while the first still shows.
        saveFailed(c.error);
        saveFailed(c.error);
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->tag(), morvaines::kSaveFailedAlertTag);
        EXPECT_EQ(alerts[0]->title(), "Changes Not Saved");
        EXPECT_EQ(alerts[0]->message(), c.message);
        // Dismissing leaves no alert, so the next case must raise a new one.
        alerts[0]->tapButtonAtIndex(alerts[0]->cancelButtonIndex());
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

// A start that finds no user store but one set aside beside its place says
// so, whole or damaged, and offers it back: put back (the stores load
// again), start with an empty store (the file stays), or quit.
TEST_F(AppDelegateLaunchTest, AStoreSetAsideIsOfferedBack) {
    const std::filesystem::path store = fnd::AppHome::documents() / "CoreDataStores/MorvainesPlus.storedata";
    // The set-aside file is the store's path with a suffix appended, shown in the alert with "~"
    // for the home.
    const std::filesystem::path aside = store.string() + ".damaged-2026-03-14_09-30";
    struct Case {
        const char* name;
        std::optional<fnd::Error> checkFailure;
        const char* answer;
        std::string message;
        CallLog calls;
    };
    const std::string asideShown =
        "~/Documents/CoreDataStores/MorvainesPlus.storedata.damaged-2026-03-14_09-30";
    // Put Back succeeds because putBack is default-constructed, and Start Empty clears the
    // failure, so in both cases the next load opens the main screen.
    const Case cases[] = {
        {"whole, put back",
         std::nullopt,
         "Put Back",
         "Your data file is missing, but " + asideShown +
             " was set aside beside its place, and it reads whole. Put it back to go on with it, or start "
             "with "
             "no data (the file stays where it is).",
         {"book.putSetAsideStoreBack"}},
        {"damaged, started empty",
         fnd::Error("MorvainesStoreErrorDomain", 4, "damaged"),
         "Start Empty",
         "Your data file is missing, but " + asideShown +
             " was set aside beside its place because it is damaged. Put it back, or start with no data (the "
             "file stays where it is).",
         {"book.startWithoutSetAsideStore"}},
        {"quit", std::nullopt, "Quit", "", {"quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setInstalledVersion("1.0");
        launch();
        book_->failure = loadFailure(store, morvaines::StoreProblem::SetAside, std::nullopt,
                                     morvaines::SetAsideStore{aside, false, c.checkFailure});
        log_.clear();
        book_->failLoading();
        auto alert = frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Data Set Aside");
        // The quit case leaves the message empty and it is not checked.
        if (!c.message.empty()) {
            EXPECT_EQ(alert->message(), c.message);
        }
        alert->tapButtonAtIndex(alert->indexOfButtonWithTitle(c.answer));
        EXPECT_EQ(log_, c.calls);
        if (std::string(c.answer) != "Quit") {
            book_->finishLoading();
            EXPECT_EQ(rootName(), "main");
        }
        TearDown();
        SetUp();
    }
    // A file that cannot be put back is said; the user can only quit.
    setInstalledVersion("1.0");
    launch();
    book_->failure = loadFailure(store, morvaines::StoreProblem::SetAside, std::nullopt,
                                 morvaines::SetAsideStore{aside, false, std::nullopt});
    // With putBack an Error, putSetAsideStoreBack keeps the failure and the delegate says the
    // error's description under its own sentence.
    book_->putBack = fnd::Error("NSCocoaErrorDomain", 13, "Permission denied");
    book_->failLoading();
    frontAlert()->tapButtonAtIndex(frontAlert()->indexOfButtonWithTitle("Put Back"));
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(frontAlert()->message(), "The file set aside could not be put back.\nPermission denied");
    log_.clear();
    // That alert's cancel button is the only way on, and it quits.
    frontAlert()->tapButtonAtIndex(frontAlert()->cancelButtonIndex());
    EXPECT_EQ(log_, CallLog{"quit"});
}

} // namespace
} // namespace apptest
