// The book's iCloud machinery over a cloud whose container is a local
// folder: never used without a container; the user data moved to the iCloud
// store and back, iCloud's data kept or overwritten; a move that fails
// leaving the data where it was; the reset another device asks for; the
// changes iCloud imports; the container's iteration folders cleared once.

#include "model/Backups.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "tests/model/BookFixture.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/model/BigChangeCounter.h"
#include "tests/support/model/LocalCloudContainer.h"

namespace modeltest {
namespace {

using morvaines::ZoveVize;

// The container is the local folder dir_/"iCloud". Both defaults keys are cleared before and after
// each test, so neither the iCloud choice nor the iteration carries over to the next test.
class CloudStoreTest : public BookFixture {
protected:
    void SetUp() override {
        BookFixture::SetUp();
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        for (const char* key : {morvaines::kiCloudDefaultsKey, morvaines::kLocalCloudIterationKey})
            defaults.removeObject(key);
        cloud_ = std::make_shared<morvaines::LocalCloudContainer>(dir_ / "iCloud");
    }
    void TearDown() override {
        // The base TearDown resets the shared book first, and only then are the keys removed and
        // synchronised.
        BookFixture::TearDown();
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        for (const char* key : {morvaines::kiCloudDefaultsKey, morvaines::kLocalCloudIterationKey})
            defaults.removeObject(key);
        (void)defaults.synchronize();
    }
    // The shared book with the cloud (its other collaborators as the fixture made them).
    ZoveVize& startCloudBook() {
        // The fixture's collaborators are copied so the book keeps the overridable Contacts and
        // calendar steps. Only the cloud and the progress alert are added.
        ZoveVize::Collaborators collaborators = ZoveVize::sharedBook().collaborators();
        collaborators.cloud = cloud_;
        // The alert records its title and returns a dismiss callback that records "dismissed", so
        // progress_ shows the order in which alerts were shown and dismissed.
        collaborators.showProgressAlert = [this](const std::string& title) {
            progress_.push_back(title);
            return [this] { progress_.push_back("dismissed"); };
        };
        morvaines::ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
        return startBook();
    }
    // The event is saved on the main-thread context, inside performAndWait.
    static void addOwnEvent(ZoveVize& book, const std::string& name) {
        auto context = book.mainThreadContext();
        context->performAndWait([&] {
            auto event = morvaines::Event::createEventInManagedObjectContext(*context).value();
            event->view()->setEventType(morvaines::EventTypeCustom);
            event->view()->setName(name);
            event->setDate(20260501);
            ASSERT_TRUE(context->save().ok());
        });
    }
    // Names are sorted by name, and a view with no name is listed as "".
    static std::vector<std::string> names(ZoveVize& book) {
        std::vector<std::string> out;
        auto context = book.mainThreadContext();
        context->performAndWait([&] {
            data::FetchRequest request(morvaines::kEventViewEntity);
            request.sortDescriptors = {data::SortDescriptor("name")};
            for (const auto& object : context->executeFetchRequest(request).value())
                out.push_back(std::static_pointer_cast<morvaines::EventView>(object)->name().value_or(""));
        });
        return out;
    }
    // A move, waited for: its answer.
    static bool toCloud(ZoveVize& book, bool overwrite, bool reset = false) {
        std::optional<bool> answer;
        book.switchToCloud([&](bool ok, std::optional<fnd::Error>) { answer = ok; }, overwrite, reset);
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return answer.has_value(); }, 60));
        waitForQueue(book);
        return answer.value_or(false);
    }
    static bool toLocal(ZoveVize& book) {
        std::optional<bool> answer;
        book.switchToLocal([&](bool ok) { answer = ok; });
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return answer.has_value(); }, 60));
        waitForQueue(book);
        return answer.value_or(false);
    }
    static bool existsInCloud(ZoveVize& book) {
        std::optional<bool> answer;
        book.fileExistsIniCloud([&](bool exists) { answer = exists; });
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return answer.has_value(); }, 10));
        return answer.value_or(false);
    }
    static bool usesICloud() {
        return fnd::UserDefaults::standard().boolForKey(morvaines::kiCloudDefaultsKey);
    }

    std::shared_ptr<morvaines::LocalCloudContainer> cloud_;
    std::vector<std::string> progress_;
};

TEST_F(CloudStoreTest, WithoutAContainerTheSwitchChangesNothing) {
    // The stored preference is on, but with no container the book still stays local.
    fnd::UserDefaults::standard().set(morvaines::kiCloudDefaultsKey, fnd::Value(true));
    ZoveVize& book = startBook();
    EXPECT_FALSE(book.iCloudAvailable());
    EXPECT_FALSE(book.useiCloud());
    EXPECT_TRUE(book.localStore());
    EXPECT_FALSE(book.iCloudStore());
    EXPECT_FALSE(existsInCloud(book));
    EXPECT_FALSE(toCloud(book, true)) << "no iCloud to move to";
    EXPECT_TRUE(book.localStore());
}

TEST_F(CloudStoreTest, TheDataMovesToICloudAndBackAndICloudsDataIsKeptOrOverwritten) {
    ZoveVize& book = startCloudBook();
    ASSERT_TRUE(book.iCloudAvailable());
    addOwnEvent(book, "Anniversary trip");
    int resets = 0, loads = 0;
    fnd::ScopedObservation reset(fnd::NotificationCenter::defaultCenter(), morvaines::kMOCResetNotification,
                                 nullptr, [&](const fnd::Notification&) { ++resets; });
    fnd::ScopedObservation loaded(fnd::NotificationCenter::defaultCenter(),
                                  morvaines::kDatabookLoadedNotification, nullptr,
                                  [&](const fnd::Notification&) { ++loads; });
    EXPECT_FALSE(existsInCloud(book));

    // To iCloud: the data, the settings and the iteration go along.
    ASSERT_TRUE(toCloud(book, true));
    EXPECT_TRUE(usesICloud());
    EXPECT_TRUE(book.useiCloud());
    EXPECT_TRUE(book.iCloudStore() && !book.localStore());
    // The move removes the local store file. The iCloud store is filed under iteration 1, which is
    // written both to the cloud's key-value store and to the local defaults.
    EXPECT_FALSE(std::filesystem::exists(book.localStoreURL()));
    EXPECT_TRUE(std::filesystem::exists(book.iCloudStoreURL(1)));
    EXPECT_EQ(cloud_->keyValue(morvaines::kCloudIterationKey).asInteger(), 1);
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(morvaines::kLocalCloudIterationKey), 1);
    EXPECT_EQ(cloud_->keyValue(morvaines::kSettingAlert1Days),
              book.settings().get(morvaines::kSettingAlert1Days));
    EXPECT_TRUE(existsInCloud(book));
    EXPECT_EQ(names(book), std::vector<std::string>{"Anniversary trip"});
    // Exactly one reset and one load happen for this move.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(book.changingPersistentStores());
    // A settings change now reaches the key-value store as well.
    book.updateSettings([](fnd::Dictionary& s) { s.set(morvaines::kSettingAlert1Days, fnd::Value(21)); });
    EXPECT_EQ(cloud_->keyValue(morvaines::kSettingAlert1Days).asInteger(), 21);

    // Back: a new user store with the same data; iCloud's files stay.
    ASSERT_TRUE(toLocal(book));
    EXPECT_FALSE(usesICloud());
    EXPECT_TRUE(book.localStore() && !book.iCloudStore());
    EXPECT_EQ(names(book), std::vector<std::string>{"Anniversary trip"});
    EXPECT_TRUE(existsInCloud(book));

    // Again to iCloud, keeping iCloud's data: what was added on the device since goes.
    addOwnEvent(book, "Book club");
    ASSERT_TRUE(toCloud(book, false));
    // With overwrite false, iCloud's data replaces the device's, so "Book club" is lost.
    EXPECT_EQ(names(book), std::vector<std::string>{"Anniversary trip"});
    // Back and again, overwriting: the device's data replaces iCloud's.
    ASSERT_TRUE(toLocal(book));
    addOwnEvent(book, "Book club");
    ASSERT_TRUE(toCloud(book, true));
    EXPECT_EQ(names(book), (std::vector<std::string>{"Anniversary trip", "Book club"}));
    // One reset for each of the five moves: to iCloud, back, to iCloud, back, and to iCloud again.
    EXPECT_EQ(resets, 5);
}

TEST_F(CloudStoreTest, AMoveThatFailsLeavesTheDataWhereItWas) {
    ZoveVize& book = startCloudBook();
    addOwnEvent(book, "Anniversary trip");
    // A container that can't hold folders.
    testsupport::writeFile(dir_ / "iCloud", "not a folder");
    std::optional<fnd::Error> error;
    std::optional<bool> answer;
    book.switchToCloud(
        [&](bool ok, std::optional<fnd::Error> e) {
            answer = ok;
            error = e;
        },
        true, false);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return answer.has_value(); }, 60));
    waitForQueue(book);
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(error);
    EXPECT_FALSE(usesICloud());
    EXPECT_TRUE(book.localStore() && !book.iCloudStore());
    EXPECT_EQ(names(book), std::vector<std::string>{"Anniversary trip"});
    EXPECT_FALSE(book.changingPersistentStores());
}

TEST_F(CloudStoreTest, AResetByAnotherDeviceMovesThisOneToTheNewIteration) {
    // With a virtual clock, time moves only through advance().
    fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
    ZoveVize& book = startCloudBook();
    addOwnEvent(book, "Anniversary trip");
    ASSERT_TRUE(toCloud(book, true));
    morvaines::BigChangeCounter changes;

    // While the book writes its own settings, a change of the store is its own echo.
    book.setSuspendSettingsNotifications(true);
    cloud_->changeFromAnotherDevice(morvaines::kCloudIterationKey, fnd::Value(2));
    // The loop runs for 0.2 with a predicate that never holds, giving the change time to arrive.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(morvaines::kLocalCloudIterationKey), 1);
    book.setSuspendSettingsNotifications(false);

    cloud_->changeFromAnotherDevice(morvaines::kCloudIterationKey, fnd::Value(2));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return !progress_.empty(); }, 30));
    EXPECT_EQ(progress_, std::vector<std::string>{"Resetting iCloud"});
    EXPECT_TRUE(book.changingPersistentStores());
    // The new iteration is stored locally while the stores are still being changed.
    EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(morvaines::kLocalCloudIterationKey), 2);
    // Time is moved on by 10 before the test waits for the dismissal, which must be the second
    // entry in progress_.
    fnd::RunLoopTestApi::advance(10);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return progress_.size() == 2; }, 60));
    waitForQueue(book);
    EXPECT_EQ(progress_.back(), "dismissed");
    EXPECT_EQ(changes.began, 1);
    // Exactly one big change began and exactly one ended.
    EXPECT_EQ(changes.ended, 1);
    EXPECT_FALSE(book.changingPersistentStores());
    EXPECT_TRUE(std::filesystem::exists(book.iCloudStoreURL(2)));
    EXPECT_EQ(book.iCloudStore()->path(), book.iCloudStoreURL(2));
    EXPECT_TRUE(names(book).empty()) << "the new iteration's store starts empty on this device";
    EXPECT_FALSE(book.checkForCloudReset()) << "the iterations agree now";
}

TEST_F(CloudStoreTest, ChangesICloudImportsReachTheMainContext) {
    ZoveVize& book = startCloudBook();
    ASSERT_TRUE(toCloud(book, true));
    // Written into the store as iCloud writes what it imports: not merged by itself.
    std::shared_ptr<const data::ContextSaveInfo> imported;
    fnd::ScopedObservation saved(fnd::NotificationCenter::defaultCenter(), data::kContextDidSaveNotification,
                                 nullptr, [&](const fnd::Notification& n) {
                                     imported = std::any_cast<std::shared_ptr<const data::ContextSaveInfo>>(
                                         n.payload);
                                 });
    // The flag is held around the import's save so that save arrives the way iCloud's imports do.
    book.setChangingPersistentStores(true);
    auto importer = morvaines::UpdatePipeline::makeBackgroundContext(book);
    importer->performAndWait([&] {
        auto event = morvaines::Event::createHolidayEvent("christmasDay", *importer).value();
        event->view()->setName("Christmas Day");
        // An uninitialised alert state leaves the sort date to the update that follows the merge.
        event->view()->setAlertState(morvaines::AlertStateUninitialized);
        ASSERT_TRUE(importer->save().ok());
    });
    book.setChangingPersistentStores(false);
    ASSERT_TRUE(imported);
    auto context = book.mainThreadContext();

    book.iCloudChangesImported(*imported);
    waitForQueue(book);
    ASSERT_EQ(names(book), std::vector<std::string>{"Christmas Day"});
    int sortDate = 0;
    context->performAndWait([&] {
        auto rows = context->executeFetchRequest(data::FetchRequest(morvaines::kEventViewEntity)).value();
        sortDate = std::static_pointer_cast<morvaines::EventView>(rows.front())->sortDate().value_or(0);
    });
    // christmasDay in 2026 gives 20261225.
    EXPECT_EQ(sortDate, 20261225) << "the update that follows gave the row its date";
}

TEST_F(CloudStoreTest, ClearingICloudRemovesTheIterationFoldersAndAnswersOnce) {
    ZoveVize& book = startCloudBook();
    // Two iteration folders, one with nested content, next to a user file that must stay.
    std::filesystem::create_directories(dir_ / "iCloud" / "25.iCloudData.1" / "logs");
    std::filesystem::create_directories(dir_ / "iCloud" / "25.iCloudData.2");
    testsupport::writeFile(dir_ / "iCloud" / "Documents.txt", "the user's");
    int answers = 0;
    book.nukeCloudData([&] { ++answers; });
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "iCloud" / "25.iCloudData.1"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "iCloud" / "25.iCloudData.2"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "iCloud" / "Documents.txt"));
    // Nothing to clear: still one answer.
    book.nukeCloudData([&] { ++answers; });
    fnd::RunLoop::main().runUntilIdle();
    // The second call has nothing to clear and still answers exactly once.
    EXPECT_EQ(answers, 2);
}

} // namespace
} // namespace modeltest
