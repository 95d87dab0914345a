// The user store the book cannot load: a damaged one is set aside for a
// backup and comes back when the backup does not come in; one the disk keeps
// from being opened (full, not to be written, failing) is never taken for
// damaged nor moved; one set aside by an earlier run is found, not replaced
// by an empty store. The disk's faults are put in under SQLite (FaultyDisk).

#include "BookFixture.h"
#include "model/Backups.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/data/FaultyDisk.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sqlite3.h>

namespace {

using namespace morvaines;
using datatest::DiskFault;
using datatest::ScopedDiskFault;
namespace fs = std::filesystem;

class DamagedStoreTest : public modeltest::BookFixture {
protected:
    void SetUp() override {
        datatest::FaultyDisk::install();
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        setContactsSync([](ZoveVize&, data::ManagedObjectContext&) {});
        setCalendarUpdate([](ZoveVize&, data::ManagedObjectContext&, const std::function<bool()>&, bool) {});
    }

    // Starts loading the book's stores and waits until the load ended:
    // whether it loaded them.
    static bool load(ZoveVize& book) {
        bool loaded = false, failed = false;
        fnd::ScopedObservation ok(fnd::NotificationCenter::defaultCenter(), kDatabookLoadedNotification,
                                  nullptr, [&](const fnd::Notification&) { loaded = true; });
        fnd::ScopedObservation notOk(fnd::NotificationCenter::defaultCenter(),
                                     kDatabookLoadFailedNotification, nullptr,
                                     [&](const fnd::Notification&) { failed = true; });
        book.initializeBook();
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return loaded || failed; }, 60));
        if (loaded)
            waitForQueue(book);
        fnd::RunLoop::main().runUntilIdle();
        return loaded;
    }

    // A book whose user store holds the own event `name`, closed as the
    // application closes it; the next start's book.
    ZoveVize& storeWithEvent(const std::string& name) {
        ZoveVize& book = startBook();
        auto& context = *book.mainThreadContext();
        context.performAndWait([&] {
            auto event = Event::createEventInManagedObjectContext(context).value();
            event->view()->setEventType(EventTypeCustom);
            event->view()->setName(name);
            event->setDate(20260502);
        });
        EXPECT_TRUE(testsupport::succeeded(book.saveBookAndWait()));
        return ZoveVizeTestApi::restartSharedBook();
    }

    static std::vector<std::string> eventNames(ZoveVize& book) {
        std::vector<std::string> names;
        auto& context = *book.mainThreadContext();
        context.performAndWait([&] {
            for (const auto& object :
                 context.executeFetchRequest(data::FetchRequest(kEventViewEntity)).valueOr({}))
                if (auto row = std::dynamic_pointer_cast<EventView>(object);
                    row && row->eventType() == EventTypeCustom)
                    names.push_back(row->name().value_or(""));
        });
        return names;
    }

    fs::path stores() const { return fnd::AppHome::documents() / kStoresDirectoryName; }
    fs::path store() const { return stores() / kLocalStoreFileName; }

    // The user store's files in the stores folder (set aside or not), each
    // with a digest of its bytes: what SQLite makes beside a store it reads
    // (the log's index, an empty log) is nothing of the store's.
    std::map<std::string, std::size_t> userStoreFiles() const {
        std::map<std::string, std::size_t> files;
        for (const auto& entry : fs::directory_iterator(stores())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kLocalStoreFileName) || name.ends_with("-shm"))
                continue;
            const std::string bytes = testsupport::readFile(entry.path());
            if (name.ends_with("-wal") && bytes.empty())
                continue;
            files[name] = std::hash<std::string>()(bytes);
        }
        return files;
    }

    void garbleStore() {
        ASSERT_FALSE(fs::exists(store().string() + "-wal")) << "closed whole";
        std::fstream out(store(), std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(fs::file_size(store()) / 2 / 4096 * 4096));
        out << std::string(4096, '\xAB');
    }
};

// A store the disk keeps from being opened is said as what the disk did,
// never as damaged: it is not to be replaced nor set aside, its files stay
// as they were, and once the disk is set right the same book loads it.
TEST_F(DamagedStoreTest, AStoreTheDiskKeepsFromOpeningIsNeitherDamagedNorSetAside) {
    struct Case {
        const char* name;
        DiskFault fault;
        StoreProblem expected;
    };
    const Case cases[] = {
        {"full disk",
         {DiskFault::Call::ShmMap, kLocalStoreFileName, 0, 0, SQLITE_IOERR_SHMSIZE, ENOSPC},
         StoreProblem::DiskFull},
        {"read-only file system",
         {DiskFault::Call::Open, kLocalStoreFileName, 0, 0, SQLITE_CANTOPEN, EROFS},
         StoreProblem::AccessDenied},
        {"failing disk",
         {DiskFault::Call::Read, kLocalStoreFileName, 0, 0, SQLITE_IOERR_READ, EIO},
         StoreProblem::DiskFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoveVize& book = storeWithEvent(std::string("Trip ") + c.name);
        const auto before = userStoreFiles();
        {
            ScopedDiskFault fault(c.fault);
            EXPECT_FALSE(load(book));
        }
        const auto failure = book.storeFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(static_cast<int>(storeProblem(*failure)), static_cast<int>(c.expected))
            << failure->localizedDescription();
        EXPECT_FALSE(book.localStoreDamaged());
        EXPECT_FALSE(book.setDamagedStoreAside());
        EXPECT_EQ(userStoreFiles(), before) << "nothing moved, nothing written";
        // The disk set right: loaded again, as it was.
        book.forgetStoreFailure();
        ASSERT_TRUE(load(book));
        EXPECT_EQ(eventNames(book), std::vector<std::string>{std::string("Trip ") + c.name});
        ZoveVizeTestApi::restartSharedBook();
        fs::remove_all(stores());
    }
}

// A save the full disk refuses while the book runs is said to whoever shows
// it ("DatabookSaveFailed": the disk full), and kept as the book's failure
// while it stands: a save of another store does not lift it, a later save
// of the store that refused it, with room again, does (nothing is left to
// say at the end). What it was to write is not kept: the main context shows
// what the store holds, and that later save writes only what came after.
TEST_F(DamagedStoreTest, ASaveTheFullDiskRefusesIsSaidAsSuchAndNotKept) {
    ZoveVize& book = storeWithEvent("Trip");
    ASSERT_TRUE(load(book));
    std::vector<fnd::Dictionary> said;
    fnd::ScopedObservation saveFailed(fnd::NotificationCenter::defaultCenter(),
                                      kDatabookSaveFailedNotification, &book,
                                      [&](const fnd::Notification& n) { said.push_back(n.userInfo); });
    auto& context = *book.mainThreadContext();
    auto addEvent = [&](const std::string& name) {
        context.performAndWait([&] {
            auto event = Event::createEventInManagedObjectContext(context).value();
            event->view()->setEventType(EventTypeCustom);
            event->view()->setName(name);
            event->setDate(20260601);
        });
    };
    addEvent("Concert");
    {
        ScopedDiskFault fault({DiskFault::Call::Write, kLocalStoreFileName, 0, 0, SQLITE_FULL, ENOSPC});
        EXPECT_FALSE(book.saveBookAndWait());
    }
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_EQ(said.size(), 1u);
    const fnd::Value* problem = said[0].find(kSaveFailedProblemKey);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->asInteger(), static_cast<int>(StoreProblem::DiskFull));
    const fnd::Value* error = said[0].find(kSaveFailedErrorKey);
    ASSERT_TRUE(error);
    EXPECT_EQ(fnd::Error::fromValue(*error), book.storeFailure());
    const auto failure = book.storeFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(static_cast<int>(storeProblem(*failure)), static_cast<int>(StoreProblem::DiskFull));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(eventNames(book), std::vector<std::string>{"Trip"});

    // A save of the holiday store alone says nothing of the user store's room.
    context.performAndWait([&] {
        auto groups = context.executeFetchRequest(data::FetchRequest(kHolidayGroupEntity)).valueOr({});
        ASSERT_FALSE(groups.empty());
        auto group = std::static_pointer_cast<HolidayGroup>(groups.front());
        group->setName(group->name().value_or("") + " (renamed)");
    });
    EXPECT_TRUE(testsupport::succeeded(book.saveBookAndWait()));
    EXPECT_EQ(book.storeFailure(), failure) << "the user store has not saved since";

    // Room again: the next change is saved, the refused one is not, and the
    // refusal no longer stands.
    addEvent("Party");
    EXPECT_TRUE(testsupport::succeeded(book.saveBookAndWait()));
    EXPECT_EQ(book.storeFailure(), std::nullopt);
    ZoveVize& next = ZoveVizeTestApi::restartSharedBook();
    ASSERT_TRUE(load(next));
    std::vector<std::string> stored = eventNames(next);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"Party", "Trip"}));
}

// The application's end closes the stores, then asks whether a refused save
// still stands (to say it and end non-zero): it stands exactly while the
// store that refused it has not committed since, whichever store that is,
// as it would be answered with the stores open.
TEST_F(DamagedStoreTest, ARefusedSaveAskedAboutAfterTheStoresClosedStandsUntilItsStoreCommitted) {
    enum class Store { None, User, Holidays };
    struct Case {
        const char* name;
        Store refusedBy;
        Store committedSince;
    } const cases[] = {
        {"the user store refused, nothing saved since", Store::User, Store::None},
        {"the user store refused, then saved", Store::User, Store::User},
        {"the user store refused, the holiday store saved", Store::User, Store::Holidays},
        {"the holiday store refused, nothing saved since", Store::Holidays, Store::None},
        {"the holiday store refused, then saved", Store::Holidays, Store::Holidays},
        {"the holiday store refused, the user store saved", Store::Holidays, Store::User},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoveVize& book = ZoveVizeTestApi::restartSharedBook();
        ASSERT_TRUE(load(book));
        auto& context = *book.mainThreadContext();
        // A change of the store's own objects, for its save.
        auto change = [&](Store store) {
            context.performAndWait([&] {
                const std::string name = "Change " + std::to_string(++round);
                if (store == Store::User) {
                    auto event = Event::createEventInManagedObjectContext(context).value();
                    event->view()->setEventType(EventTypeCustom);
                    event->view()->setName(name);
                    event->setDate(20260601);
                    return;
                }
                auto groups =
                    context.executeFetchRequest(data::FetchRequest(kHolidayGroupEntity)).valueOr({});
                ASSERT_FALSE(groups.empty());
                std::static_pointer_cast<HolidayGroup>(groups.front())->setName(name);
            });
        };
        change(c.refusedBy);
        {
            const fs::path file = c.refusedBy == Store::User ? store() : book.localHolidayStoreURL();
            ScopedDiskFault full(
                {DiskFault::Call::Write, file.filename().string(), 0, 0, SQLITE_FULL, ENOSPC});
            EXPECT_FALSE(book.saveBookAndWait());
        }
        if (c.committedSince != Store::None) {
            change(c.committedSince);
            EXPECT_TRUE(testsupport::succeeded(book.saveBookAndWait()));
        }
        book.close();
        const auto failure = book.storeFailure();
        if (c.committedSince == c.refusedBy) {
            EXPECT_EQ(failure, std::nullopt);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(static_cast<int>(storeProblem(*failure)), static_cast<int>(StoreProblem::DiskFull));
        }
    }
}

// A damaged store set aside for a backup comes back to its place, every
// byte as it was, when the backup does not come in: the store made for it
// could not be made (the disk full), or the restore could not be saved.
// Restored, the backup takes its place and the damaged file stays aside.
TEST_F(DamagedStoreTest, ADamagedStoreSetAsideComesBackWhenTheBackupDoesNotComeIn) {
    // The backup: a store holding "From the backup".
    fs::path backup;
    {
        ZoveVize& book = storeWithEvent("From the backup");
        ASSERT_TRUE(load(book));
        std::optional<BackupResult> made;
        book.backup(false, [&](const BackupResult& r) { made = r; });
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return made.has_value(); }, 60));
        ASSERT_TRUE(*made && made->value()) << "backup written";
        backup = *made->value();
        ZoveVizeTestApi::restartSharedBook();
    }
    enum class Outcome { StoreNotMade, RestoreNotSaved, Restored };
    for (Outcome outcome : {Outcome::StoreNotMade, Outcome::RestoreNotSaved, Outcome::Restored}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        fs::remove_all(stores());
        ZoveVize& book = storeWithEvent("Own");
        ASSERT_NO_FATAL_FAILURE(garbleStore());
        EXPECT_FALSE(load(book));
        ASSERT_TRUE(book.localStoreDamaged());
        const auto damaged = userStoreFiles();
        ASSERT_TRUE(testsupport::succeeded(book.setDamagedStoreAside()));
        ASSERT_TRUE(book.setAsideStore());
        EXPECT_FALSE(fs::exists(store()));

        if (outcome == Outcome::StoreNotMade) {
            {
                ScopedDiskFault full({DiskFault::Call::Write, "", 0, 0, SQLITE_FULL, 0});
                EXPECT_FALSE(load(book));
            }
            ASSERT_TRUE(book.storeFailure());
            EXPECT_EQ(static_cast<int>(storeProblem(*book.storeFailure())),
                      static_cast<int>(StoreProblem::DiskFull));
            EXPECT_EQ(userStoreFiles(), damaged) << "the damaged file back at its place, as it was";
            EXPECT_FALSE(book.setAsideStore());
            continue;
        }
        ASSERT_TRUE(load(book)) << "an empty store for the backup";
        std::optional<fnd::Status> restored;
        {
            std::optional<ScopedDiskFault> full;
            if (outcome == Outcome::RestoreNotSaved)
                full.emplace(DiskFault{DiskFault::Call::Write, kLocalStoreFileName, 0, 0, SQLITE_FULL, 0});
            book.restoreWithFile(backup,
                                 Backups::RestoreCompletion([&](const fnd::Status& r) { restored = r; }));
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return restored.has_value(); }, 60));
        }
        fnd::RunLoop::main().runUntilIdle();
        if (outcome == Outcome::RestoreNotSaved) {
            EXPECT_EQ(static_cast<int>(storeProblem(testsupport::failureOf(*restored))),
                      static_cast<int>(StoreProblem::DiskFull));
            EXPECT_EQ(userStoreFiles(), damaged) << "the damaged file back at its place, the new store gone";
            EXPECT_FALSE(book.setAsideStore());
            EXPECT_FALSE(book.localStore());
            // The stores load again: the damaged file, as it was.
            EXPECT_FALSE(load(book));
            EXPECT_TRUE(book.localStoreDamaged());
        } else {
            ASSERT_TRUE(testsupport::succeeded(*restored));
            EXPECT_EQ(eventNames(book), std::vector<std::string>{"From the backup"});
            EXPECT_FALSE(book.setAsideStore()) << "the backup took its place";
            // The damaged file stays where it was set aside, as it was.
            std::size_t asideFiles = 0;
            for (const auto& [name, digest] : userStoreFiles())
                if (name.find(".damaged-") != std::string::npos) {
                    ++asideFiles;
                    EXPECT_EQ(digest, damaged.at(kLocalStoreFileName));
                }
            EXPECT_EQ(asideFiles, 1u);
        }
        ZoveVizeTestApi::restartSharedBook();
    }
}

// A start that finds no user store but one set aside beside its place makes
// no empty store in its stead: the load fails saying which file it is and
// whether it reads whole. Put back, it is the store again; let go, an empty
// store starts and the file stays where it is.
TEST_F(DamagedStoreTest, AStoreSetAsideByAnEarlierRunIsFoundAndOfferedBack) {
    for (const bool garbled : {false, true}) {
        SCOPED_TRACE(garbled ? "damaged" : "whole");
        fs::remove_all(stores());
        ZoveVize& book = storeWithEvent("Own");
        if (garbled) {
            ASSERT_NO_FATAL_FAILURE(garbleStore());
        }
        const fs::path aside = store().string() + ".damaged-2026-03-14_09-30";
        fs::rename(store(), aside);
        const auto before = userStoreFiles();

        EXPECT_FALSE(load(book));
        ASSERT_TRUE(book.storeFailure());
        EXPECT_EQ(static_cast<int>(storeProblem(*book.storeFailure())),
                  static_cast<int>(StoreProblem::SetAside));
        EXPECT_FALSE(fs::exists(store())) << "no empty store in its stead";
        EXPECT_FALSE(book.localStoreDamaged());
        const auto found = book.setAsideStore();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->file, aside);
        EXPECT_EQ(found->checkFailure.has_value(), garbled);
        if (garbled) {
            EXPECT_EQ(static_cast<int>(storeProblem(*found->checkFailure)),
                      static_cast<int>(StoreProblem::Damaged));
        }
        EXPECT_EQ(userStoreFiles(), before) << "checking it wrote nothing";

        if (!garbled) {
            ASSERT_TRUE(testsupport::succeeded(book.putSetAsideStoreBack()));
            ASSERT_TRUE(load(book));
            EXPECT_EQ(eventNames(book), std::vector<std::string>{"Own"});
            EXPECT_FALSE(fs::exists(aside));
        } else {
            book.letSetAsideStoreGo();
            ASSERT_TRUE(load(book));
            EXPECT_TRUE(eventNames(book).empty());
            EXPECT_EQ(userStoreFiles().at(aside.filename().string()), before.at(aside.filename().string()));
        }
        ZoveVizeTestApi::restartSharedBook();
    }
}

} // namespace
