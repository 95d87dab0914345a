/*
 * Tests for the shared book's start, saves and one-time upgrades, each run in a fresh temporary
 * home. BookTest fixes the environment and home, then makes the shared book with its
 * background-update collaborator swapped for a recorder. Tests start the book through startBook,
 * which waits for the load announcement and the save that follows it. They then inspect the store
 * files, fetched rows, defaults markers and recorded update requests. TearDown drops the shared
 * book so the next test builds its own.
 */
#include "model/ZoveVize.h"

#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/HolidayData.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/model/ZoveVizeTestApi.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace morvaines;
namespace fs = std::filesystem;

namespace {

// A fresh application home in a temporary folder; the shared book is torn
// down after every test.
class BookTest : public testing::Test {
protected:
    // The environment and home are set before the book is made. The collaborator only records each
    // update request's inBackground flag, so tests can count requests without the real update
    // pipeline running. If the home path can't be set, the ASSERT stops SetUp.
    void SetUp() override {
        fnd::setEnvironment(testsupport::fixedEnvironment());
        ASSERT_TRUE(fnd::AppHome::setPath(homePath()));
        ZoveVize::Collaborators collaborators;
        collaborators.updateDatabaseInBackground = [this](ZoveVize&, bool inBackground) {
            updates_.push_back(inBackground);
        };
        ZoveVizeTestApi::makeSharedBook(std::move(collaborators));
    }

    // Resetting the shared book means the next SetUp makes a new one. The environment is restored
    // here because some tests change the locale or clock.
    void TearDown() override {
        ZoveVizeTestApi::resetSharedBook();
        (void)fnd::UserDefaults::standard().synchronize();
        fnd::setEnvironment(testsupport::fixedEnvironment());
    }

    // Virtual so that NewBundleVersionTest can place the home below folders whose names resemble
    // holiday store files.
    virtual fs::path homePath() { return dir_ / "home"; }

    fs::path storesDir() const { return fnd::AppHome::documents() / "CoreDataStores"; }
    // For example, holidayCopy("99") gives storesDir()/"Holidays99.storedata"; the bundle version
    // names the copy the book is expected to keep.
    fs::path holidayCopy(const std::string& version) const {
        return storesDir() / ("Holidays" + version + ".storedata");
    }
    static std::string bundleVersion() { return fnd::Bundle::main().version(); }

    // Starts the shared book and runs the main loop until it announced
    // "DatabookLoaded" and the save it queued has run.
    ZoveVize& startBook() {
        // The observer is added before initializeBook so an early announcement can't be missed. It
        // captures these locals by reference, so it must be removed before the function returns.
        bool announced = false;
        const void* sender = nullptr;
        auto token = fnd::NotificationCenter::defaultCenter().addObserver(
            kDatabookLoadedNotification, nullptr, [&](const fnd::Notification& n) {
                announced = true;
                sender = n.object;
            });
        ZoveVize& book = ZoveVize::sharedBook();
        book.initializeBook();
        // The book only counts as started once the announcement arrives within the limit of 60.
        // runUntilIdle then lets the queued save finish.
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced; }, 60));
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(sender, &book);
        fnd::RunLoop::main().runUntilIdle();
        return book;
    }

    // Makes a new book on the same home without deleting files, so its load finds the stores the
    // previous book wrote.
    ZoveVize& restartBook() {
        ZoveVizeTestApi::restartSharedBook();
        return startBook();
    }

    // Saves the main context through the book and waits for it.
    static void save(ZoveVize& book) {
        // saveBook only queues the work; running the main loop until idle lets it finish, which
        // the hasChanges check confirms.
        book.saveBook();
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(book.mainThreadContext()->hasChanges());
    }

    // Objects whose type isn't T are silently dropped by the dynamic cast. The predicate's value()
    // assumes the format parses. A failed fetch gives an empty result and a failed expectation,
    // not a crash.
    template <class T = data::ManagedObject>
    static std::vector<std::shared_ptr<T>> fetchAll(ZoveVize& book, const char* entity,
                                                    const char* format = nullptr,
                                                    fnd::Array args = {}) {
        data::FetchRequest request(entity);
        if (format)
            request.predicate = data::Predicate::parse(format, std::move(args)).value();
        std::vector<std::shared_ptr<T>> result;
        book.mainThreadContext()->performAndWait([&] {
            auto fetched = book.mainThreadContext()->executeFetchRequest(request);
            for (auto& object : fetched.valueOr({}))
                if (auto typed = std::dynamic_pointer_cast<T>(object))
                    result.push_back(std::move(typed));
            EXPECT_TRUE(testsupport::succeeded(fetched));
        });
        return result;
    }

    // A user event and a marker group in the holiday store, saved.
    static void addUserEventAndHolidayMarker(ZoveVize& book) {
        auto& context = *book.mainThreadContext();
        // The marker group lives in the holiday store. Seeing it after a restart shows the holiday
        // copy was kept; its absence shows the copy was replaced from the bundle.
        context.performAndWait([&] {
            auto event = Event::createEventInManagedObjectContext(context).value();
            event->setEventID(std::string("user-event"));
            HolidayGroup::groupWithKey("XX_marker", "Marker", 0, context);
        });
        save(book);
    }

    testsupport::TempDir dir_;
    // One entry per update the book requested, true when it asked for a background update.
    std::vector<bool> updates_;
};

TEST_F(BookTest, FirstStartCreatesBothStoresRunsUpgradesAndQueuesAnUpdate) {
    ASSERT_FALSE(fnd::FileManager::exists(storesDir()));
    // Baseline for the count, since saveBook holds a background task until its save ends.
    const std::size_t tasksBefore = dev::BackgroundTasks::shared().count();

    ZoveVize& book = startBook();

    EXPECT_TRUE(fnd::FileManager::exists(storesDir() / "MorvainesPlus.storedata"));
    EXPECT_TRUE(fnd::FileManager::exists(holidayCopy(bundleVersion())));
    ASSERT_TRUE(book.localStore());
    ASSERT_TRUE(book.holidayStore());
    EXPECT_EQ(book.localStore()->configuration(), kUserDataConfiguration);
    EXPECT_EQ(book.holidayStore()->configuration(), kHolidaysConfiguration);

    // The holiday store is the bundle's table.
    auto table = loadBundledHolidayData();
    ASSERT_TRUE(table);
    // A fresh holiday store holds exactly as many groups and holidays as the bundled table.
    EXPECT_EQ(fetchAll(book, kHolidayGroupEntity).size(), table->groups.size());
    EXPECT_EQ(fetchAll(book, kHolidayEntity).size(), table->holidays.size());

    // Both upgrades ran once on the empty store and left their markers.
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(kUpgrade103Key));
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(kUpgrade12Key));

    // One queued update; the save's background task has ended; the book is
    // the source of "today".
    EXPECT_EQ(updates_, std::vector<bool>{true});
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasksBefore);
    EXPECT_EQ(Event::nowDateDelegate().get(), &book);
    EXPECT_FALSE(book.loaded()); // set by the update pipeline, not the load
}

TEST_F(BookTest, SecondStartFindsBothStores) {
    addUserEventAndHolidayMarker(startBook());

    ZoveVize& book = restartBook();
    // The user event in the local store survived the restart.
    EXPECT_EQ(fetchAll(book, kEventEntity, "eventID == %@", {"user-event"}).size(), 1u);
    // The holiday copy was not replaced.
    EXPECT_EQ(fetchAll(book, kHolidayGroupEntity, "key == %@", {"XX_marker"}).size(), 1u);
}

TEST_F(BookTest, ASecondLoadAddsNoStoreAndAnnouncesAgain) {
    ZoveVize& book = startBook();
    const auto local = book.localStore();
    const auto holidays = book.holidayStore();
    // Baseline for checking that the second load adds no store to the coordinator.
    const std::size_t storeCount = book.persistentStoreCoordinator()->persistentStores().size();

    bool announced = false;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        kDatabookLoadedNotification, &book, [&](const fnd::Notification&) { announced = true; });
    book.loadPersistentStoresWithLock();
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return announced; }, 30));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(book.localStore(), local);
    EXPECT_EQ(book.holidayStore(), holidays);
    EXPECT_EQ(book.persistentStoreCoordinator()->persistentStores().size(), storeCount);
    // A repeated load asks for a second background update, giving {true, true}.
    EXPECT_EQ(updates_, (std::vector<bool>{true, true}));
}

TEST_F(BookTest, SaveBookWithoutChangesStillEndsItsTask) {
    ZoveVize& book = startBook();
    const std::size_t tasksBefore = dev::BackgroundTasks::shared().count();
    book.saveBook();
    // The task begins synchronously inside saveBook and ends only when the main loop has run the
    // save, even with nothing to save.
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasksBefore + 1);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasksBefore);
}

TEST_F(BookTest, SaveBookFromAnotherThreadSavesOnTheMainQueue) {
    ZoveVize& book = startBook();
    book.mainThreadContext()->performAndWait([&] {
        Event::createEventInManagedObjectContext(*book.mainThreadContext())
            .value()
            ->setEventID(std::string("e1"));
    });
    // The thread is joined before the loop runs, so the save can only complete through work it
    // queued for the main loop.
    std::thread([&] { book.saveBook(); }).join();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(book.mainThreadContext()->hasChanges());

    // A new book finding "e1" shows the save reached the store file, not just the context.
    ZoveVize& again = restartBook();
    EXPECT_EQ(fetchAll(again, kEventEntity, "eventID == 'e1'").size(), 1u);
}

// The save the application does on leaving and quitting is done when the
// call returns, with nothing left for the run loop.
TEST_F(BookTest, SaveBookAndWaitSavesBeforeReturning) {
    ZoveVize& book = startBook();
    book.mainThreadContext()->performAndWait([&] {
        Event::createEventInManagedObjectContext(*book.mainThreadContext())
            .value()
            ->setEventID(std::string("e2"));
    });
    // Baseline of queued main-loop work: saveBookAndWait must leave no extra task behind.
    const std::size_t pending = fnd::RunLoopTestApi::pendingTaskCount(fnd::RunLoop::main());
    EXPECT_TRUE(book.saveBookAndWait());
    EXPECT_FALSE(book.mainThreadContext()->hasChanges());
    EXPECT_EQ(fnd::RunLoopTestApi::pendingTaskCount(fnd::RunLoop::main()), pending);
    EXPECT_TRUE(book.saveBookAndWait()) << "nothing to save is no failure";

    ZoveVize& again = restartBook();
    EXPECT_EQ(fetchAll(again, kEventEntity, "eventID == 'e2'").size(), 1u);
}

TEST_F(BookTest, NoUpdateWhileStoresAreChanging) {
    ZoveVize& book = startBook();
    updates_.clear();
    // While the flag is set, both background and foreground requests are dropped. Once it is
    // cleared, the next request reaches the collaborator.
    book.setChangingPersistentStores(true);
    book.updateDatabaseInBackground(true);
    book.updateDatabaseInBackground(false);
    EXPECT_TRUE(updates_.empty());
    book.setChangingPersistentStores(false);
    book.updateDatabaseInBackground(false);
    EXPECT_EQ(updates_, std::vector<bool>{false});
}

// A new bundle version, also with a home below folders whose names look like
// the holiday store's: the old copy and its side files go, the user store
// and the other files of the stores folder stay.
class NewBundleVersionTest : public BookTest, public testing::WithParamInterface<const char*> {
protected:
    // Each parameter is a home path below the temporary folder, such as
    // "Holidays7.storedata/home".
    fs::path homePath() override { return dir_ / GetParam(); }
};

TEST_P(NewBundleVersionTest, ReplacesTheHolidayCopyAndKeepsTheUserStore) {
    // The first book writes the user event and marker. The restart leaves the new book unstarted,
    // so the files can be changed before its load.
    addUserEventAndHolidayMarker(startBook());
    ZoveVizeTestApi::restartSharedBook();

    // Make the copy one of an earlier version, with side files.
    fs::rename(holidayCopy(bundleVersion()), holidayCopy("99"));
    // Each side file is moved along if the store wrote one, otherwise created empty, so all three
    // "99" files exist before the start.
    for (const char* side : {"-wal", "-shm"}) {
        const fs::path file = holidayCopy(bundleVersion()).string() + side;
        if (fs::exists(file))
            fs::rename(file, holidayCopy("99").string() + side);
        else
            testsupport::writeFile(holidayCopy("99").string() + side, "");
    }
    // Notes.txt must survive. The journal inside the "account" subfolder matches the holiday name
    // pattern and must be removed.
    testsupport::writeFile(storesDir() / "Notes.txt", "kept");
    fs::create_directories(storesDir() / "account");
    testsupport::writeFile(storesDir() / "account" / "HolidaysOld.storedata-journal", "");

    ZoveVize& book = startBook();

    EXPECT_TRUE(fs::exists(holidayCopy(bundleVersion())));
    for (const char* side : {"", "-wal", "-shm"})
        EXPECT_FALSE(fs::exists(holidayCopy("99").string() + side)) << side;
    EXPECT_FALSE(fs::exists(storesDir() / "account" / "HolidaysOld.storedata-journal"));
    EXPECT_EQ(testsupport::readFile(storesDir() / "Notes.txt"), "kept");
    EXPECT_TRUE(fs::exists(storesDir() / "MorvainesPlus.storedata"));

    EXPECT_EQ(fetchAll(book, kEventEntity, "eventID == %@", {"user-event"}).size(), 1u);
    // The marker is gone, so the holiday data came fresh from the bundle while the user event was
    // kept.
    EXPECT_TRUE(fetchAll(book, kHolidayGroupEntity, "key == %@", {"XX_marker"}).empty());
    EXPECT_FALSE(fetchAll(book, kHolidayGroupEntity).empty());
}

// The last two homes check that folders above the home with holiday-like names are left alone.
INSTANTIATE_TEST_SUITE_P(Homes, NewBundleVersionTest,
                         testing::Values("home", "Holidays/home", "Holidays7.storedata/home"));

// The home country's group is flagged from the locale's country.
struct HomeCountryCase {
    const char* locale;
    // With nullptr, no group may carry the flag.
    const char* homeGroup; // nullptr: none
};

class HomeCountryTest : public BookTest, public testing::WithParamInterface<HomeCountryCase> {};

TEST_P(HomeCountryTest, FlagsExactlyTheGroupOfTheLocalesCountry) {
    // The locale is changed before startBook so the load reads it. TearDown restores the fixed
    // environment.
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = GetParam().locale;
    fnd::setEnvironment(env);

    ZoveVize& book = startBook();

    int flagged = 0;
    for (const auto& group : fetchAll<HolidayGroup>(book, kHolidayGroupEntity)) {
        // A group is expected to be flagged only when the case names a group and its key matches.
        // Every other group must hold false, not be empty.
        const bool expected =
            GetParam().homeGroup && group->key() == std::optional<std::string>(GetParam().homeGroup);
        EXPECT_EQ(group->homeCountry(), std::optional<bool>(expected)) << *group->key();
        // The bool adds 0 or 1, so flagged counts the matched groups.
        flagged += expected;
    }
    EXPECT_EQ(flagged, GetParam().homeGroup ? 1 : 0);
    // The flags were saved: nothing is left to write.
    EXPECT_FALSE(book.mainThreadContext()->hasChanges());
}

INSTANTIATE_TEST_SUITE_P(Locales, HomeCountryTest,
                         testing::Values(HomeCountryCase{"en_US", "US_holidays"},
                                         HomeCountryCase{"cs_CZ", "CZ_holidays"},
                                         HomeCountryCase{"de_AT@calendar=gregorian", "AT_holidays"},
                                         HomeCountryCase{"de", nullptr}));

TEST_F(BookTest, HomeCountryFollowsALocaleChangeAtTheNextStart) {
    // The first start uses the fixed locale. After switching to sv_SE, the restart must move the
    // flag so only the SE group holds it.
    startBook();
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = "sv_SE";
    fnd::setEnvironment(env);
    ZoveVize& book = restartBook();
    EXPECT_EQ(fetchAll(book, kHolidayGroupEntity, "homeCountry == YES").size(), 1u);
    EXPECT_EQ(fetchAll(book, kHolidayGroupEntity, "homeCountry == YES AND key == 'SE_holidays'").size(), 1u);
}

TEST(LocaleCountryCode, ReadsTheRegionOfTheIdentifier) {
    // Each case traces a rule: the region comes after a script ("sr_Latn_RS" gives RS), may be
    // numeric ("es-419" gives 419), and is uppercased ("de_de" gives DE). Keyword and encoding
    // suffixes are dropped. A script alone, an empty string or "POSIX" gives "".
    const std::map<std::string, std::string> cases = {
        {"en_US", "US"},       {"cs_CZ", "CZ"},
        {"sr_Latn_RS", "RS"},  {"es-419", "419"},
        {"de_de", "DE"},       {"de_DE@collation=phonebook", "DE"},
        {"en_GB.UTF-8", "GB"}, {"de", ""},
        {"zh_Hant", ""},       {"", ""},
        {"en_POSIX", ""},
    };
    for (const auto& [identifier, code] : cases)
        EXPECT_EQ(localeCountryCode(identifier), code) << identifier;
}

TEST(HolidayStoreFileName, MatchesCopiesAndSideFilesByName) {
    // The match is case-sensitive on "Holidays", allows digits or none before ".storedata", and
    // accepts the -wal, -shm and -journal suffixes. So "holidays1.storedata" and
    // "MyHolidays.storedata" don't match.
    const std::map<std::string, bool> cases = {
        {"Holidays100.storedata", true},        {"Holidays.storedata", true},
        {"Holidays99.storedata-wal", true},     {"Holidays99.storedata-shm", true},
        {"Holidays99.storedata-journal", true}, {"MorvainesPlus.storedata", false},
        {"MorvainesPlus.storedata-wal", false}, {"Holidays", false},
        {"MyHolidays.storedata", false},        {"Holidays.txt", false},
        {"holidays1.storedata", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(isHolidayStoreFileName(name), expected) << name;
}

// --- One-time upgrades ---------------------------------------------------------

class UpgradeTest : public BookTest {
protected:
    // A user store written by an earlier version, before the first start.
    void writeOldUserStore(const std::function<void(data::ManagedObjectContext&)>& fill) {
        // A separate coordinator and private-queue context write the store file before the book
        // exists. Removing the store afterwards leaves the file for the book's own load.
        fs::create_directories(storesDir());
        auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        auto store = coordinator->addPersistentStore(kUserDataConfiguration,
                                                     storesDir() / "MorvainesPlus.storedata", {});
        ASSERT_TRUE(testsupport::succeeded(store));
        auto context =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(coordinator);
        context->performAndWait([&] {
            fill(*context);
            ASSERT_TRUE(testsupport::succeeded(context->save()));
        });
        ASSERT_TRUE(testsupport::succeeded(coordinator->removePersistentStore(*store)));
    }

    static std::shared_ptr<Event> holidayEvent(data::ManagedObjectContext& context, const std::string& key,
                                               const std::string& name) {
        // The rows are keyed by holiday key, so a name can be wrong for its key.
        auto event = Event::createHolidayEvent(key, context).value();
        event->view()->setName(name);
        return event;
    }

    static std::shared_ptr<Contact> contact(data::ManagedObjectContext& context, const std::string& id,
                                            std::optional<std::string> firstInitial,
                                            std::optional<std::string> lastInitial) {
        auto c = Contact::createContactWithSource(ContactSourceManual, context).value();
        c->setContactID(id);
        c->setFirstNameInitial(std::move(firstInitial));
        c->setLastNameInitial(std::move(lastInitial));
        auto event = Event::createEventInManagedObjectContext(context).value();
        event->view()->setEventType(EventTypeBirthday);
        c->addEventsObject(event);
        // As an earlier version left them.
        event->view()->setCanonicalFirstName(std::string("first-") + id);
        event->view()->setCanonicalLastName(std::string("last-") + id);
        return c;
    }

    static std::shared_ptr<Contact> contactWithID(ZoveVize& book, const std::string& id) {
        auto found = fetchAll<Contact>(book, kContactEntity, "contactID == %@", {id});
        // nullptr unless exactly one contact has the ID.
        return found.size() == 1 ? found[0] : nullptr;
    }
};

TEST_F(UpgradeTest, FixesTheGermanEasterSundayAndMissingInitialsOnce) {
    writeOldUserStore([](data::ManagedObjectContext& context) {
        // Easter Sunday stored under Easter Monday's name is what the upgrade renames. The real
        // Easter Monday row has the same name and must stay.
        holidayEvent(context, "easterSunday", "Ostermontag");
        holidayEvent(context, "easterMonday", "Ostermontag");
        // The "-" first initial counts as missing, so the upgrade takes "N" and the canonical last
        // name. "only-first" gets "J" the other way. "both" is untouched.
        contact(context, "only-last", std::string("-"), std::string("N"));
        contact(context, "only-first", std::string("J"), std::nullopt);
        contact(context, "both", std::string("A"), std::string("B"));
    });

    ZoveVize& book = startBook();

    auto easter = fetchAll<Event>(book, kEventEntity, "holidayKey == 'easterSunday'");
    ASSERT_EQ(easter.size(), 1u);
    const auto view = easter[0]->view();
    EXPECT_EQ(view->name(), std::optional<std::string>("Easter Sunday"));
    ASSERT_TRUE(view->canonicalName());
    // After renaming, all three canonical fields of the row hold the same value.
    EXPECT_EQ(view->canonicalFirstName(), view->canonicalName());
    EXPECT_EQ(view->canonicalLastName(), view->canonicalName());
    // Another holiday with that name is not Easter Sunday's row.
    auto monday = fetchAll<Event>(book, kEventEntity, "holidayKey == 'easterMonday'");
    ASSERT_EQ(monday.size(), 1u);
    EXPECT_EQ(monday[0]->view()->name(), std::optional<std::string>("Ostermontag"));

    auto onlyLast = contactWithID(book, "only-last");
    ASSERT_TRUE(onlyLast);
    EXPECT_EQ(onlyLast->firstNameInitial(), std::optional<std::string>("N"));
    EXPECT_EQ(onlyLast->events()[0]->view()->canonicalFirstName(),
              std::optional<std::string>("last-only-last"));
    auto onlyFirst = contactWithID(book, "only-first");
    ASSERT_TRUE(onlyFirst);
    EXPECT_EQ(onlyFirst->lastNameInitial(), std::optional<std::string>("J"));
    EXPECT_EQ(onlyFirst->events()[0]->view()->canonicalLastName(),
              std::optional<std::string>("first-only-first"));
    auto both = contactWithID(book, "both");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->firstNameInitial(), std::optional<std::string>("A"));
    EXPECT_EQ(both->events()[0]->view()->canonicalFirstName(), std::optional<std::string>("first-both"));

    // The changes were saved, and the upgrade does not run again.
    book.mainThreadContext()->performAndWait([&] { view->setName(std::string("Ostermontag")); });
    save(book);
    ZoveVize& again = restartBook();
    auto still = fetchAll<Event>(again, kEventEntity, "holidayKey == 'easterSunday'");
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0]->view()->name(), std::optional<std::string>("Ostermontag"));
}

TEST_F(UpgradeTest, MovesOldBackupsUpIntoDocumentsOnce) {
    const fs::path documents = fnd::AppHome::documents();
    fs::create_directories(documents / "Backups" / "nested");
    // Backups both inside the Backups folder and directly in documents, plus a file that isn't a
    // backup.
    testsupport::writeFile(documents / "Backups" / "2025-01-02_10-00_AUTO.morvainesbackup", "auto");
    testsupport::writeFile(documents / "Backups" / "2025-01-03_11-30.morvainesbackup", "manual");
    testsupport::writeFile(documents / "Backups" / "readme.txt", "x");
    testsupport::writeFile(documents / "2025-02-01_08-00_AUTO.morvainesbackup", "old automatic");
    testsupport::writeFile(documents / "2025-02-01_09-00.morvainesbackup", "old manual");

    startBook();

    // The automatic backups are pruned first; manual ones stay.
    EXPECT_FALSE(fs::exists(documents / "2025-02-01_08-00_AUTO.morvainesbackup"));
    EXPECT_EQ(testsupport::readFile(documents / "2025-02-01_09-00.morvainesbackup"), "old manual");

    EXPECT_EQ(testsupport::readFile(documents / "2025-01-02_10-00_AUTO.morvainesbackup"), "auto");
    EXPECT_EQ(testsupport::readFile(documents / "2025-01-03_11-30.morvainesbackup"), "manual");
    // After the move, the Backups folder and readme.txt are gone, and readme.txt wasn't moved into
    // documents.
    EXPECT_FALSE(fs::exists(documents / "Backups"));
    EXPECT_FALSE(fs::exists(documents / "readme.txt"));
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(kUpgrade12Key));

    // Marked done: a Backups folder made later stays.
    fs::create_directories(documents / "Backups");
    testsupport::writeFile(documents / "Backups" / "later.morvainesbackup", "later");
    restartBook();
    EXPECT_TRUE(fs::exists(documents / "Backups" / "later.morvainesbackup"));
}

TEST_F(UpgradeTest, KeepsABackupThatCannotBeMoved) {
    const fs::path documents = fnd::AppHome::documents();
    fs::create_directories(documents / "Backups");
    // The same name exists in both places, so the move would overwrite the newer file.
    testsupport::writeFile(documents / "Backups" / "2025-01-03_11-30.morvainesbackup", "older");
    testsupport::writeFile(documents / "2025-01-03_11-30.morvainesbackup", "newer");

    startBook();

    // Neither file is overwritten, yet the upgrade is still marked done and won't retry.
    EXPECT_EQ(testsupport::readFile(documents / "2025-01-03_11-30.morvainesbackup"), "newer");
    EXPECT_EQ(testsupport::readFile(documents / "Backups" / "2025-01-03_11-30.morvainesbackup"), "older");
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(kUpgrade12Key));
}

} // namespace
