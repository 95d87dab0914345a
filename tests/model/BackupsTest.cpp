/*
 * Checks how a book's user data is written to timestamped backup files, how those files are listed
 * and pruned, and how a restore from them is accepted, refused or abandoned. Free helpers turn a
 * BackupResult into a plain BackupOutcome, build Prague winter-time dates for a fixed clock, and
 * dump a store as sorted text so two stores can be compared by content. The BackupsTest fixture
 * starts a book and stubs the calendar step and the Contacts sync. It also appends "MOCReset" and
 * "completion" to events_ in the order they happen, so tests can check that a restore resets the
 * context before it reports. Most tests call fillStore first, then take a backup either with
 * backupWorker on the test thread or with backup and a completion delivered through the main run
 * loop.
 */
#include "model/Backups.h"

#include "model/Contact.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/SqliteStore.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/model/BookFixture.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/model/BackupsTestApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <vector>

using namespace morvaines;

namespace {

// A backup's result as the tests look at it.
struct BackupOutcome {
    // True only when the result held a value; the path is then taken from that value and error
    // stays empty, and on failure it is the other way round.
    bool ok = false;
    std::optional<std::filesystem::path> path;
    std::optional<fnd::Error> error;
};

// A success may still carry no path, as the empty-store test below expects, so ok and path are
// checked separately.
BackupOutcome outcomeOf(const BackupResult& result) {
    if (!result)
        return {false, std::nullopt, result.error()};
    return {true, *result, std::nullopt};
}

// Local midnight in Prague (winter time, UTC+1) of a day, plus hours.
fnd::Date pragueWinterTime(int y, int m, int d, int hour, int minute = 0) {
    // Moves January and February into the previous year so each counted year starts in March and a
    // leap day falls at its end; 2026-02-01 is then day 337 of the year that starts on 2025-03-01.
    y -= m <= 2;
    // Groups years into 400-year eras of 146097 days; taking 399 off a negative year keeps the
    // division rounding down.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // (153*month+2)/5 gives the days before each month of the March-based year, so March 1 is day
    // 0 and March 15 is day 14.
    const long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // Counts days so that 1970-01-01 is day 0; for 2026-03-15 this gives 20527, the 73 days of
    // 2026 added to the 20454 days before it.
    const long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    // One hour is taken off because Prague winter time is UTC+1: 2026-03-15 at 13:00 becomes 20527
    // days plus 12 hours of Unix time. No summer-time offset is applied, and every date these
    // tests use falls in February or early March.
    return fnd::Date::fromUnixTime(double(days) * 86400 + (hour - 1) * 3600.0 + minute * 60.0);
}

// The entries only one side has, shortened, for readable failures.
std::string difference(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    // Multisets are sorted, which set_difference needs; a text present twice on one side and once
    // on the other shows up once as extra.
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string text;
    // Each entry is cut to 400 characters so that one long dump line does not flood the failure
    // message.
    for (const auto& s : onlyA)
        text += "\n  only left:  " + s.substr(0, 400);
    for (const auto& s : onlyB)
        text += "\n  only right: " + s.substr(0, 400);
    return text;
}

// Each argument is evaluated once into a local, so a dump is built once for both the comparison
// and the message; do/while(false) lets the macro stand as a single statement after an if.
#define EXPECT_SAME_DATA(a, b)                                                                               \
    do {                                                                                                     \
        const auto left_ = (a);                                                                              \
        const auto right_ = (b);                                                                             \
        EXPECT_TRUE(left_ == right_) << difference(left_, right_);                                           \
    } while (false)

// Replaces the whole environment with the fixed test one plus a clock stuck at date, so any other
// environment change made earlier is dropped as well.
void setClock(fnd::Date date) {
    auto env = testsupport::fixedEnvironment();
    env.clock = [date] { return date; };
    fnd::setEnvironment(env);
}

// Every user object as text: attributes, to-one targets by their attributes,
// to-many counts; sorted, so two stores with the same content compare equal.
std::multiset<std::string> dumpUserData(data::ManagedObjectContext& context) {
    // A multiset rather than a set, so two objects that produce identical text are both counted.
    std::multiset<std::string> out;
    // Walks the attributes in the entity's own order, so equal content always produces equal text.
    auto attributesOf = [](data::ManagedObject& object) {
        std::string text = object.entity().name() + "{";
        for (const auto& attribute : object.entity().attributes())
            text += attribute.name + "=" + object.value(attribute.name).description() + ";";
        return text + "}";
    };
    // The fetches run inside performAndWait on the context's own queue, which the private-queue
    // contexts made in the tests below require.
    context.performAndWait([&] {
        for (const char* entity : {kContactEntity, kEventEntity, kEventViewEntity, kImageEntity}) {
            // A failed fetch is reported, but the dump carries on with no objects for that entity,
            // so the comparison then shows what is missing.
            auto fetched = context.executeFetchRequest(data::FetchRequest(entity));
            EXPECT_TRUE(testsupport::succeeded(fetched));
            for (const auto& object : fetched.valueOr({})) {
                std::string text = attributesOf(*object);
                for (const auto& relationship : object->entity().relationships()) {
                    // To-many relations appear only as counts and to-one targets only as their
                    // attribute text, so the dump does not depend on object identities, which
                    // differ between two stores.
                    if (relationship.toMany) {
                        text += " " + relationship.name + "#" +
                                std::to_string(object->objectCount(relationship.name));
                    } else {
                        auto target = object->object(relationship.name);
                        // An unset to-one relation is written as "nil", so a dropped link still
                        // changes the text.
                        text += " " + relationship.name + "->" + (target ? attributesOf(*target) : "nil");
                    }
                }
                out.insert(text);
            }
        }
    });
    return out;
}

// A started book in a temporary home; the calendar step and the Contacts
// sync do nothing unless a test gives the calendar step something to do.
class BackupsTest : public modeltest::BookFixture {
protected:
    // ASSERT_NO_FATAL_FAILURE stops SetUp if the base fixture failed, so the hooks below are never
    // installed on a half-made book.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        // The calendar step calls onCalendar_ each time it runs, so a test can set or clear it
        // between runs; while it is unset the step does nothing.
        setCalendarUpdate(
            [this](ZoveVize&, data::ManagedObjectContext& context, const std::function<bool()>&, bool) {
                if (onCalendar_)
                    onCalendar_(context);
            });
        setContactsSync([](ZoveVize&, data::ManagedObjectContext&) {});
        // Every kMOCResetNotification, whatever its sender, appends "MOCReset"; together with the
        // "completion" that restore() appends, events_ records their order.
        resetToken_ = fnd::NotificationCenter::defaultCenter().addObserver(
            kMOCResetNotification, nullptr,
            [this](const fnd::Notification&) { events_.push_back("MOCReset"); });
    }

    void TearDown() override {
        // The observer's block captures this, so it is removed before the fixture is torn down.
        fnd::NotificationCenter::defaultCenter().removeObserver(resetToken_);
        BookFixture::TearDown();
    }

    // date is a yyyymmdd number such as 19850420. Birthdays and anniversaries get their fixed
    // labels and ignore name; every other type takes name, which is empty by default.
    static std::shared_ptr<Event> addEvent(data::ManagedObjectContext& context, int type, int date,
                                           const std::string& name = {}) {
        auto event = Event::createEventInManagedObjectContext(context).value();
        event->view()->setEventType(type);
        event->view()->setName(type == EventTypeBirthday      ? std::string(kBirthdayLabel)
                               : type == EventTypeAnniversary ? std::string(kABPersonAnniversaryLabel)
                                                              : name);
        event->setDate(date);
        return event;
    }

    // Saves the main-thread context on its own queue; a failed save is recorded as a test failure
    // but does not stop the test.
    static void save(ZoveVize& book) {
        auto& context = *book.mainThreadContext();
        context.performAndWait([&] {
            fnd::Error error;
            EXPECT_TRUE(testsupport::succeeded(context.save()));
        });
    }

    // Contacts of both sources with photos and notes, their events of every
    // kind, own events and a holiday row, with the alert states computed.
    void fillStore(ZoveVize& book) {
        auto& context = *book.mainThreadContext();
        context.performAndWait([&] {
            // Sources 0 and 1 give one contact of each source; Anna gets a photo, notes and
            // abHasImage, Karel gets none of these.
            auto anna = Contact::createContactWithSource(0, context).value();
            anna->setFirstName("Anna");
            anna->setLastName("Nováková");
            anna->setNotes(std::string("likes tulips"));
            anna->setAbHasImage(true);
            auto photo = Image::createImageInManagedObjectContext(context).value();
            photo->setImage(solidImage(12, 9, 0xff3366aa));
            anna->setImage(photo);
            // Anna's three events and Karel's birthday are the four events tied to a contact; the
            // trip, the club day and the holiday have none, which makes seven events in all.
            addEvent(context, EventTypeBirthday, 19850420)->setContact(anna);
            addEvent(context, EventTypeAnniversary, 20100612)->setContact(anna);
            auto nameDay = addEvent(context, EventTypeContactDate, 16040726, "Name day");
            nameDay->setContact(anna);
            nameDay->setNotes(std::string("call her"));

            auto karel = Contact::createContactWithSource(1, context).value();
            karel->setFirstName("Karel");
            karel->setLastName("Svoboda");
            auto karelBirthday = addEvent(context, EventTypeBirthday, 19700301);
            karelBirthday->setContact(karel);
            // Karel's birthday carries explicit alert settings of 1 and 0, so the round trip
            // covers values that were set, not just unset ones.
            karelBirthday->setAlert1Setting(1);
            karelBirthday->setAlert3Setting(0);

            auto trip = addEvent(context, EventTypeCustom, 20260502, "Trip to Brno");
            // Repeat 0 for the trip and 1 for the club day give one custom event of each repeat
            // setting.
            trip->setRepeat(0);
            trip->setNotes(std::string("pack the tent"));
            auto tripPhoto = Image::createImageInManagedObjectContext(context).value();
            tripPhoto->setImage(solidImage(20, 10, 0xff00aa00));
            trip->setImage(tripPhoto);
            auto yearly = addEvent(context, EventTypeCustom, 19990915, "Club day");
            yearly->setRepeat(1);
            // value() only confirms that the holiday was created; the event itself is not kept.
            Event::createHolidayEvent("christmas-eve", context).value();
        });
        // Saving both before and after updateDatabase means the store a backup copies holds the
        // filled objects and whatever the update changed.
        save(book);
        UpdatePipeline::updateDatabase(book);
        save(book);
        // Restores keep the Contacts image flags only while the sync is on.
        auto settings = book.settings();
        settings.set(kContactSyncEnabledSettingsKey, true);
        book.setSettings(settings);
    }

    // done tells restore()'s wait that the completion ran; ok and error mirror the reported
    // result.
    struct RestoreOutcome {
        bool done = false;
        bool ok = false;
        std::optional<fnd::Error> error;
    };

    RestoreOutcome restore(ZoveVize& book, const std::filesystem::path& file,
                           const std::string& origin = {}) {
        // outcome is captured by reference, so the completion must run before this function
        // returns, and the wait below makes sure it does.
        RestoreOutcome outcome;
        book.restoreWithFile(
            file, Backups::RestoreReportCompletion([&](const fnd::Result<RestoreReport>& restored) {
                events_.push_back("completion");
                outcome = {true, restored.ok(),
                           restored ? std::nullopt : std::optional<fnd::Error>(restored.error())};
            }),
            origin);
        // runUntil turns the main run loop until the completion has set done, or until the limit
        // of 60 runs out, in which case the test fails.
        EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return outcome.done; }, 60))
            << "restore never finished";
        // Drains whatever is still posted to the main queue after the completion, so the checks
        // that follow see the settled state.
        fnd::RunLoop::main().runUntilIdle();
        return outcome;
    }

    // A backup of this minute of the filled store, then an event added and
    // saved: the backup's outcome, its bytes in `bytes`.
    BackupOutcome backupThenChange(ZoveVize& book, std::string& bytes) {
        // The backup is a manual one (false), so its name carries the fixed clock's minute and no
        // _AUTO.
        fillStore(book);
        BackupOutcome first = outcomeOf(Backups(book).backupWorker(false));
        // bytes stays empty if the backup failed; callers assert first.path before relying on it.
        if (first.path)
            bytes = testsupport::readFile(*first.path);
        auto& context = *book.mainThreadContext();
        // Adding and saving a later event makes the store differ from the backup, so a second
        // backup in the same minute has different content.
        context.performAndWait([&] { addEvent(context, EventTypeCustom, 20260801, "Added later"); });
        save(book);
        return first;
    }

    // That `outcome` is an abandoned backup's, which left Documents holding
    // `files` (no backup and no partial file of its own), and the older
    // backup `older` holding its `olderBytes`.
    void expectAbandonedLeaving(const BackupOutcome& outcome, ZoveVize& book,
                                const std::set<std::string>& files, const BackupOutcome& older,
                                const std::string& olderBytes) {
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.path);
        ASSERT_TRUE(outcome.error);
        // The error must carry the backup domain's abandonment code, not some other failure.
        EXPECT_EQ(outcome.error->domain, kBackupErrorDomain);
        EXPECT_EQ(outcome.error->code, BackupErrorAbandoned);
        // files is the Documents listing taken before the abandoned backup, so equality means the
        // backup left nothing behind.
        EXPECT_EQ(documentsFiles(book), files) << "no backup and no partial file";
        EXPECT_EQ(testsupport::readFile(*older.path), olderBytes);
    }

    std::set<std::string> documentsFiles(ZoveVize& book) {
        std::set<std::string> names;
        // Reads only the top level of Documents and keeps only regular files, skipping the file
        // named kLocalABMetadataFileName.
        for (const auto& entry : std::filesystem::directory_iterator(book.applicationDocumentsDirectory()))
            if (entry.is_regular_file() && entry.path().filename() != kLocalABMetadataFileName)
                names.insert(entry.path().filename().string());
        return names;
    }

    // When set, this runs inside the calendar step of an update, with that step's context.
    std::function<void(data::ManagedObjectContext&)> onCalendar_;
    // The token of the reset observer added in SetUp, which TearDown uses to remove it.
    fnd::ObserverToken resetToken_ = 0;
    // The order in which reset notifications and restore completions arrived.
    std::vector<std::string> events_;
};

// Which files of a folder are listed as backups, and in what order.
TEST(BackupFilesTest, OnlyRegularFilesEndingInTheExtensionAreListedNewestFirst) {
    testsupport::TempDir dir;
    const std::filesystem::path documents = dir.path() / "Documents";
    // Folder entries become directories, Link entries become symlinks to a file outside Documents,
    // and File entries are one-byte files.
    struct Entry {
        const char* path;
        enum Kind { File, Folder, Link } kind;
    };
    const Entry entries[] = {
        {"2026-03-15_09-05.morvainesbackup", Entry::File},          // manual, today
        {"2026-03-15_12-30_AUTO.morvainesbackup", Entry::File},     // automatic, today
        {"2026-03-01_18-00_AUTO.morvainesbackup", Entry::File},     // automatic, earlier
        {"2025-12-24_10-00.morvainesbackup", Entry::File},          // manual, earlier
        {"2026-03-15_12-30_AUTO.morvainesbackup-wal", Entry::File}, // SQLite's side files
        {"2026-03-15_12-30_AUTO.morvainesbackup-journal", Entry::File},
        {"2026-03-10_10-00.morvainesbackup", Entry::Link},   // a link to a file
        {"2026-03-11_10-00.morvainesbackup", Entry::Folder}, // a folder of that name
        {"2026-03-11_10-00.morvainesbackup/2026-03-12_10-00.morvainesbackup", Entry::File}, // a file in it
        {"old/2024-01-01_10-00.morvainesbackup", Entry::File},                              // in a subfolder
        {"linked/2026-03-13_10-00.morvainesbackup", Entry::File}, // behind a link to a folder
        {"x.morvainesbackup", Entry::File},                       // too short to be one
        {"2026-03-14_10-00.morvainesbackup.txt", Entry::File},    // another kind of file
        {"not-a-date-at-all.morvainesbackup", Entry::File},       // listed, dated by nothing
    };
    const std::filesystem::path outside = dir.path() / "outside";
    std::filesystem::create_directories(outside);
    for (const Entry& e : entries) {
        // Only the "linked/..." entry starts with 'l', so it alone is created outside Documents;
        // Documents then reaches it only through a directory link.
        const auto path = e.path[0] == 'l' ? outside / e.path : documents / e.path;
        std::filesystem::create_directories(path.parent_path());
        if (e.kind == Entry::Folder)
            std::filesystem::create_directories(path);
        else if (e.kind == Entry::Link)
            std::filesystem::create_symlink(outside / "target", path);
        else
            testsupport::writeFile(path, "x");
    }
    testsupport::writeFile(outside / "target", "someone else's file");
    // Documents/linked is a link to a folder holding a backup-named file, and that file is
    // expected not to be listed.
    std::filesystem::create_directory_symlink(outside / "linked", documents / "linked");

    // Listed are the regular files found through subfolders, including one inside a folder named
    // like a backup and one under old/. Left out are the file link, the folder itself, the SQLite
    // side files, the .txt, the too-short name and anything behind the directory link. The order
    // matches each path's last component in descending order: "not-a-date-at-all" comes first, the
    // nested 2026-03-12 file falls between 03-15 and 03-01, and old/2024-01-01 comes last.
    EXPECT_EQ(
        Backups::backupFiles(documents),
        (std::vector<std::string>{"not-a-date-at-all.morvainesbackup",
                                  "2026-03-15_12-30_AUTO.morvainesbackup", "2026-03-15_09-05.morvainesbackup",
                                  "2026-03-11_10-00.morvainesbackup/2026-03-12_10-00.morvainesbackup",
                                  "2026-03-01_18-00_AUTO.morvainesbackup", "2025-12-24_10-00.morvainesbackup",
                                  "old/2024-01-01_10-00.morvainesbackup"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(Backups::backupFiles(dir.path() / "missing").empty());
}

TEST_F(BackupsTest, RoundTripRestoresEveryFieldAndResetsThenRecomputesAlertStates) {
    ZoveVize& book = startBook();
    fillStore(book);
    const auto original = dumpUserData(*book.mainThreadContext());
    // Two contacts, seven events, two images and the events' rows; a smaller dump would mean
    // fillStore did not fill the store.
    ASSERT_GE(original.size(), 15u);

    const BackupOutcome backup = outcomeOf(Backups(book).backupWorker(false));
    ASSERT_TRUE(backup.ok);
    ASSERT_TRUE(backup.path);
    // The fixed clock makes the name exact: 2026-03-15 at 13:00, and with no _AUTO because the
    // backup is manual.
    EXPECT_EQ(backup.path->filename(), "2026-03-15_13-00.morvainesbackup");
    EXPECT_EQ(backup.path->parent_path(), book.applicationDocumentsDirectory());
    const std::string fileBytes = testsupport::readFile(*backup.path);
    // Every SQLite database file begins with these 16 bytes, "SQLite format 3" and a NUL, so the
    // backup is a plain SQLite file.
    EXPECT_EQ(fileBytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_FALSE(std::filesystem::exists(backup.path->string() + "-wal")) << "the file alone is the backup";

    // Change everything a little: a contact gone, a name changed, an event added, a row snoozed.
    auto& context = *book.mainThreadContext();
    context.performAndWait([&] {
        auto contacts = context.executeFetchRequest(data::FetchRequest(kContactEntity)).value();
        ASSERT_FALSE(contacts.empty());
        // Deletes whichever contact the fetch returns first; either choice makes the dump differ.
        context.deleteObject(contacts.front());
        auto rows = context.executeFetchRequest(data::FetchRequest(kEventViewEntity)).value();
        for (const auto& object : rows) {
            auto row = std::dynamic_pointer_cast<EventView>(object);
            // Row names are optionals, so each is compared with an engaged optional.
            if (row && row->name() == std::optional<std::string>("Trip to Brno"))
                row->setName(std::string("Trip to Ostrava"));
            if (row && row->name() == std::optional<std::string>("Club day"))
                row->setAlertState(AlertStateCleared);
        }
        addEvent(context, EventTypeCustom, 20260701, "New one");
    });
    save(book);
    // Guards the test: if the changes had not altered the dump, restoring would prove nothing.
    ASSERT_NE(dumpUserData(context), original);

    const RestoreOutcome outcome = restore(book, *backup.path);
    ASSERT_TRUE(outcome.ok) << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_SAME_DATA(dumpUserData(context), original);
    // Exactly one reset, and it comes before the completion, so a completion handler already sees
    // the reset context.
    EXPECT_EQ(events_, (std::vector<std::string>{"MOCReset", "completion"}));
    EXPECT_FALSE(book.changingPersistentStores());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(testsupport::readFile(*backup.path), fileBytes) << "the backup file is never changed";

    // What the main context shows is what the store holds.
    auto fresh =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    fresh->setPersistentStoreCoordinator(book.persistentStoreCoordinator());
    EXPECT_SAME_DATA(dumpUserData(*fresh), original);
}

TEST_F(BackupsTest, RestoreWithContactSyncOffClearsTheContactsImageFlag) {
    ZoveVize& book = startBook();
    fillStore(book);
    const BackupOutcome backup = outcomeOf(Backups(book).backupWorker(false));
    ASSERT_TRUE(backup.path);
    auto settings = book.settings();
    // Sync is turned off after the backup was taken, while fillStore had turned it on, so the
    // backup holds abHasImage true for Anna.
    settings.set(kContactSyncEnabledSettingsKey, false);
    book.setSettings(settings);

    ASSERT_TRUE(restore(book, *backup.path).ok);
    auto& context = *book.mainThreadContext();
    context.performAndWait([&] {
        for (const auto& object : context.executeFetchRequest(data::FetchRequest(kContactEntity)).value()) {
            auto contact = std::dynamic_pointer_cast<Contact>(object);
            // NE true rather than EQ false, so an unset flag also counts as cleared.
            EXPECT_NE(contact->abHasImage(), std::optional<bool>(true)) << *contact->firstName();
        }
    });
}

TEST_F(BackupsTest, AutomaticBackupOfAnEmptyStoreWritesNothing) {
    ZoveVize& book = startBook();
    // true marks the backup as automatic; with nothing in the store it writes no file and is still
    // reported as a success.
    const BackupOutcome result = outcomeOf(Backups(book).backupWorker(true));
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.path);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(documentsFiles(book).empty());
}

TEST_F(BackupsTest, AsynchronousBackupCompletesOnTheMainQueueAndEndsItsTask) {
    ZoveVize& book = startBook();
    fillStore(book);
    // The count of live background tasks before the backup, so the end can check that the backup's
    // task was ended.
    const std::size_t tasksBefore = dev::BackgroundTasks::shared().count();
    std::optional<BackupOutcome> result;
    bool onMain = false;
    // The completion records whether it ran on the main thread; the runUntil below keeps the main
    // loop turning so the completion can be delivered.
    book.backup(true, [&](const BackupResult& r) {
        result = outcomeOf(r);
        onMain = fnd::RunLoop::isMainThread();
    });
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return result.has_value(); }, 60));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(result->ok);
    ASSERT_TRUE(result->path);
    // Automatic backups put _AUTO before the extension.
    EXPECT_EQ(result->path->filename(), "2026-03-15_13-00_AUTO.morvainesbackup");
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasksBefore);
}

// Two automatic backups a day (08:00 and 20:00) for five weeks: after each
// one, at most one automatic backup per day of the last 28, all of today's,
// none older; manual backups and foreign names are never touched.
TEST_F(BackupsTest, PruningOverAMonthOfAutomaticBackups) {
    ZoveVize& book = startBook();
    auto& context = *book.mainThreadContext();
    // One event, so the automatic backups are not skipped as empty.
    context.performAndWait([&] { addEvent(context, EventTypeBirthday, 19800101); });
    save(book);
    const auto documents = book.applicationDocumentsDirectory();
    // A manual backup and three names that are not automatic backups of the expected form; pruning
    // must leave all four in place.
    const std::vector<std::string> keep = {"2025-12-01_10-00.morvainesbackup",
                                           "2025-12-01_10-00_AUTO.notes.txt", "backup_AUTO.morvainesbackup-x",
                                           "2025-13-01_10-00_AUTO.morvainesbackup"};
    for (const auto& name : keep)
        testsupport::writeFile(documents / name, "x");

    Backups backups(book);
    // 34 days: i from 0 to 27 is February 1 to 28, and i from 28 to 33 is March 1 to 6, so i = 30
    // is March 3.
    for (int i = 0; i < 34; ++i) {
        const int month = i < 28 ? 2 : 3;
        const int day = i < 28 ? i + 1 : i - 27;
        for (int hour : {8, 20}) {
            // The clock is set to 08:00 and then 20:00 local time on that day, so each backup file
            // is named by that minute.
            setClock(pragueWinterTime(2026, month, day, hour));
            const BackupOutcome result = outcomeOf(backups.backupWorker(true));
            ASSERT_TRUE(result.ok && result.path) << month << "-" << day;
            // Day numbers are compared by difference, so Feb 6 and Mar 6 are 28 apart.
            const long today = *Backups::backupDayNumber(result.path->filename().string());
            std::map<long, int> perDay;
            for (const auto& name : documentsFiles(book)) {
                // Counts only names of the form yyyy-mm-dd_hh-mm_AUTO.morvainesbackup: 16
                // characters of date and time, 5 of _AUTO and 16 of extension make 37.
                // "backup_AUTO.morvainesbackup-x" fails the length check, and the month-13 name is
                // 37 long and is skipped only when backupDayNumber gives no day.
                if (name.find("_AUTO.morvainesbackup") == std::string::npos || name.size() != 37)
                    continue;
                const auto fileDay = Backups::backupDayNumber(name);
                if (!fileDay)
                    continue;
                ++perDay[*fileDay];
                // Nothing older than 28 days may remain: a backup 29 days old must already have
                // been pruned.
                EXPECT_LT(today - *fileDay, 29) << name << " should be gone";
            }
            for (const auto& [fileDay, count] : perDay) {
                if (fileDay != today) {
                    // Every earlier day keeps exactly one backup.
                    EXPECT_EQ(count, 1) << "day " << fileDay;
                }
            }
            // After 08:00 today has one backup and after 20:00 it has two, since the current day's
            // backups are not thinned.
            EXPECT_EQ(perDay[today], hour == 8 ? 1 : 2) << "today's backups all stay";
        }
    }
    // Last run: 2026-03-06 20:00. Kept: 6 February to 5 March (one each, the 20:00 one) and both of today.
    std::set<std::string> expected(keep.begin(), keep.end());
    // Here i counts days from February 1 starting at 1, unlike the loop above: 6 to 28 are
    // February 6 to 28 and 29 to 33 are March 1 to 5, and each day's 20:00 backup is the latest of
    // that day.
    for (int i = 6; i <= 28 + 5; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2026-%02d-%02d_20-00_AUTO.morvainesbackup", i <= 28 ? 2 : 3,
                      i <= 28 ? i : i - 28);
        expected.insert(name);
    }
    expected.insert("2026-03-06_08-00_AUTO.morvainesbackup");
    expected.insert("2026-03-06_20-00_AUTO.morvainesbackup");
    const auto files = documentsFiles(book);
    EXPECT_SAME_DATA(std::multiset<std::string>(files.begin(), files.end()),
                     std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST_F(BackupsTest, PruningRules) {
    ZoveVize& book = startBook();
    const auto documents = book.applicationDocumentsDirectory();
    struct Case {
        const char* name;
        bool kept;
    };
    // Today is 2026-03-15 in Prague.
    const std::vector<Case> cases = {
        {"2026-03-15_01-00_AUTO.morvainesbackup", true}, // today: all stay
        {"2026-03-15_09-30_AUTO.morvainesbackup", true},
        {"2026-03-15_12-59_AUTO.morvainesbackup", true},
        {"2026-03-05_07-00_AUTO.morvainesbackup", false}, // ten days ago: only the newest stays
        {"2026-03-05_21-15_AUTO.morvainesbackup", true},
        {"2026-03-05_11-40_AUTO.morvainesbackup", false},
        {"2026-02-15_10-00_AUTO.morvainesbackup", true},  // 28 days ago
        {"2026-02-14_23-59_AUTO.morvainesbackup", false}, // 29 days ago
        {"2025-06-01_10-00_AUTO.morvainesbackup", false},
        {"2024-01-01_10-00.morvainesbackup", true}, // manual: never pruned
        {"2026-03-05_06-00.morvainesbackup", true},
        {"2024-02-30_10-00_AUTO.morvainesbackup", true}, // not a date: left alone
        {"short_AUTO.morvainesbackup", true},
    };
    // Each case is a file holding just "x", so only the name can decide whether it is pruned.
    for (const auto& c : cases)
        testsupport::writeFile(documents / c.name, "x");
    std::filesystem::create_directories(documents / "old");
    testsupport::writeFile(documents / "old" / "2025-01-01_AUTO.morvainesbackup", "x");

    // With the clock on 2026-03-15, 2026-02-15 is 28 days back and stays, while 2026-02-14 is 29
    // days back and goes. Of the three 2026-03-05 automatic backups only 21:15, the latest, stays,
    // and 2024-02-30 is no real date, so it is left alone.
    Backups(book).cleanoutOldBackups();
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(documents / c.name), c.kept) << c.name;
    EXPECT_TRUE(std::filesystem::exists(documents / "old" / "2025-01-01_AUTO.morvainesbackup"))
        << "a relative path not starting with a date is not read as one";
}

TEST_F(BackupsTest, HostileBackupFilesAreRefusedAndTheDataIsKept) {
    ZoveVize& book = startBook();
    fillStore(book);
    const BackupOutcome backup = outcomeOf(Backups(book).backupWorker(false));
    ASSERT_TRUE(backup.path);
    const std::string good = testsupport::readFile(*backup.path);
    const auto before = dumpUserData(*book.mainThreadContext());

    // Copies the good backup under name in dir_ and runs sql on the copy, so each doctored file
    // differs from a valid backup by that one change only.
    auto doctor = [&](const std::string& name, const char* sql) {
        const auto path = dir_ / name;
        testsupport::writeFile(path, good);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return path;
    };
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    files.emplace_back("truncated", dir_ / "truncated.morvainesbackup");
    // Holds only the first half of the good file's bytes.
    testsupport::writeFile(files.back().second, good.substr(0, good.size() / 2));
    files.emplace_back("not a store", dir_ / "text.morvainesbackup");
    testsupport::writeFile(files.back().second, "Hello, this is no database at all.\n");
    files.emplace_back("empty", dir_ / "empty.morvainesbackup");
    testsupport::writeFile(files.back().second, "");
    {
        // A valid SQLite database whose only table is foreign to the data model.
        const auto path = dir_ / "foreign.morvainesbackup";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                               "INSERT INTO notes(body) VALUES('hi');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        files.emplace_back("foreign", path);
    }
    files.emplace_back(
        "extra trigger",
        doctor("trigger.morvainesbackup", "CREATE TRIGGER t AFTER INSERT ON ZEVENT BEGIN SELECT 1; END;"));
    files.emplace_back("extra view",
                       doctor("view.morvainesbackup", "CREATE VIEW v AS SELECT * FROM ZEVENT;"));
    files.emplace_back("extra column",
                       doctor("column.morvainesbackup", "ALTER TABLE ZEVENT ADD COLUMN ZEVIL TEXT;"));
    files.emplace_back("missing table", doctor("drop.morvainesbackup", "DROP TABLE ZIMAGE;"));
    // Only contact-bound events have a ZCONTACT to repoint: Anna's three and Karel's one, hence "4
    // of its 7 events" below.
    files.emplace_back(
        "events of a missing contact",
        doctor("dangling.morvainesbackup", "UPDATE ZEVENT SET ZCONTACT = 999 WHERE ZCONTACT IS NOT NULL;"));
    // Removes a single event row, hence "1 of its 7" below.
    files.emplace_back("an event without its row",
                       doctor("rowless.morvainesbackup",
                              "DELETE FROM ZEVENTVIEW WHERE Z_PK = (SELECT min(Z_PK) FROM ZEVENTVIEW);"));
    files.emplace_back(
        "no events",
        doctor("none.morvainesbackup",
               "DELETE FROM ZEVENT; DELETE FROM ZEVENTVIEW; DELETE FROM ZCONTACT; DELETE FROM ZIMAGE;"));
    // Never created; the restore must still complete, with an error.
    files.emplace_back("missing file", dir_ / "nowhere.morvainesbackup");

    for (const auto& [what, path] : files) {
        SCOPED_TRACE(what);
        // existed and bytes let the loop check that the file is left exactly as it was found, or
        // is still missing.
        const bool existed = std::filesystem::exists(path);
        const std::string bytes = existed ? testsupport::readFile(path) : std::string();
        // Cleared for each file so that each restore's notifications are checked on their own.
        events_.clear();
        // The check that mailing a backup asks refuses what restore refuses, for the same reason.
        const fnd::Status checked = Backups::checkBackupFile(path);
        const RestoreOutcome outcome = restore(book, path);
        EXPECT_FALSE(outcome.ok);
        ASSERT_TRUE(outcome.error);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().domain, outcome.error->domain);
        EXPECT_EQ(checked.error().code, outcome.error->code);
        // rfind(prefix, 0) == 0 tests that the restore's message begins with the check's message;
        // the restore may add more after it, such as a closing sentence.
        EXPECT_EQ(outcome.error->localizedDescription().rfind(checked.error().localizedDescription(), 0), 0u)
            << outcome.error->localizedDescription();
        EXPECT_FALSE(outcome.error->localizedDescription().empty());
        if (what == "events of a missing contact" || what == "an event without its row") {
            EXPECT_EQ(outcome.error->localizedDescription(),
                      std::string("The backup is damaged: ") + (what[0] == 'e' ? "4" : "1") +
                          " of its 7 events could not be read. Your data was kept as it was.");
        }
        if (what == "no events") {
            EXPECT_EQ(outcome.error->localizedDescription(),
                      "The backup holds no events. Your data was kept as it was.");
        }
        // A refused restore must not reset the main context.
        EXPECT_EQ(events_, std::vector<std::string>{"completion"}) << "no MOCReset after a failure";
        EXPECT_FALSE(book.changingPersistentStores());
        EXPECT_SAME_DATA(dumpUserData(*book.mainThreadContext()), before);
        EXPECT_EQ(std::filesystem::exists(path), existed);
        if (existed) {
            EXPECT_EQ(testsupport::readFile(path), bytes) << "the file is never changed";
        }
    }
    // The book still works: the good backup passes the check and restores.
    EXPECT_TRUE(Backups::checkBackupFile(*backup.path));
    EXPECT_TRUE(restore(book, *backup.path).ok);
}

// A restore given an origin writes it into the user store with the restored
// data, where a later start finds it; a refused restore (nothing restored)
// and a restore given none leave the last one.
TEST_F(BackupsTest, TheOriginOfARestoreIsInTheStoreExactlyWhenItsDataIs) {
    ZoveVize& book = startBook();
    // A freshly started book has no recorded origin.
    EXPECT_EQ(Backups(book).restoredFrom(), std::nullopt);
    fillStore(book);
    const BackupOutcome backup = outcomeOf(Backups(book).backupWorker(false));
    ASSERT_TRUE(backup.path);
    const std::filesystem::path none = dir_ / "none.morvainesbackup";
    testsupport::writeFile(none, "no store at all");

    ASSERT_TRUE(restore(book, *backup.path, "inbox copy A").ok);
    EXPECT_EQ(Backups(book).restoredFrom(), "inbox copy A");
    EXPECT_FALSE(restore(book, none, "inbox copy B").ok);
    EXPECT_EQ(Backups(book).restoredFrom(), "inbox copy A") << "nothing restored, nothing written";
    // A restore with no origin (the empty default) keeps the origin already recorded.
    ASSERT_TRUE(restore(book, *backup.path).ok);
    EXPECT_EQ(Backups(book).restoredFrom(), "inbox copy A");

    // In the file: the next start reads it.
    ZoveVizeTestApi::restartSharedBook();
    EXPECT_EQ(Backups(startBook()).restoredFrom(), "inbox copy A");
}

// A backup whose names and notes are longer than the store keeps is restored
// with them cut, and the report says how many.
TEST_F(BackupsTest, RestoreCutsOverlongTextsAndSaysHowMany) {
    ZoveVize& book = startBook();
    fillStore(book);
    const BackupOutcome backup = outcomeOf(Backups(book).backupWorker(false));
    ASSERT_TRUE(backup.path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(backup.path->c_str(), &db), SQLITE_OK);
    // 4 MB of "a" as Anna's first name, 40,000 characters of notes on the trip.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE ZCONTACT SET ZFIRSTNAME = replace(hex(zeroblob(2000000)), '0', 'a') "
                           "WHERE ZFIRSTNAME = 'Anna';"
                           "UPDATE ZEVENT SET ZNOTES = replace(hex(zeroblob(20000)), '0', 'n') "
                           "WHERE ZNOTES = 'pack the tent';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    std::optional<fnd::Result<RestoreReport>> restored;
    // Calls restoreWithFile directly, not restore(), so the whole report is kept and not just
    // whether it succeeded.
    book.restoreWithFile(*backup.path,
                         Backups::RestoreReportCompletion(
                             [&](const fnd::Result<RestoreReport>& report) { restored = report; }));
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return restored.has_value(); }, 60));
    ASSERT_TRUE(*restored);
    // Two texts were cut, the one first name and the one notes field; 2 contacts and 7 events are
    // the counts fillStore made.
    EXPECT_EQ((*restored)->textsShortened, 2u);
    EXPECT_EQ((*restored)->contacts, 2u);
    EXPECT_EQ((*restored)->events, 7u);
    auto& context = *book.mainThreadContext();
    context.performAndWait([&] {
        auto contacts = context.executeFetchRequest(data::FetchRequest(kContactEntity)).value();
        auto events = context.executeFetchRequest(data::FetchRequest(kEventEntity)).value();
        std::size_t longest = 0, longestNotes = 0;
        for (const auto& object : contacts)
            longest = std::max(longest, object->value("firstName").asString().size());
        for (const auto& object : events)
            longestNotes = std::max(longestNotes, object->value("notes").asString().size());
        // Each overlong text was cut to exactly its limit, not dropped.
        EXPECT_EQ(longest, kMaximumNameLength);
        EXPECT_EQ(longestNotes, kMaximumNotesLength);
    });
}

// How many texts were shortened is said with the plural form the count
// takes in the user's language: English has two, Czech three.
TEST(ShortenedTextsNoteTest, TheCountTakesItsLanguagesPluralForm) {
    // The English cases cover zero, one and more than one; the Czech cases expect 3 to take one
    // form and both 5 and 22 to take another.
    struct Case {
        const char* language;
        std::size_t count;
        const char* note;
    } cases[] = {
        {"en", 0, ""},
        {"en", 1, "1 name or note was longer than Morvaines+ keeps and was shortened."},
        {"en", 2, "2 names or notes were longer than Morvaines+ keeps and were shortened."},
        {"cs", 1,
         "1 jm\u00e9no nebo pozn\u00e1mka byla del\u0161\u00ed, ne\u017e Morvaines+ uchov\u00e1v\u00e1, "
         "a byla zkr\u00e1cena."},
        {"cs", 3,
         "3 jm\u00e9na nebo pozn\u00e1mky byly del\u0161\u00ed, ne\u017e Morvaines+ uchov\u00e1v\u00e1, "
         "a byly zkr\u00e1ceny."},
        {"cs", 5,
         "5 jmen nebo pozn\u00e1mek bylo del\u0161\u00edch, ne\u017e Morvaines+ uchov\u00e1v\u00e1, "
         "a bylo zkr\u00e1ceno."},
        {"cs", 22,
         "22 jmen nebo pozn\u00e1mek bylo del\u0161\u00edch, ne\u017e Morvaines+ uchov\u00e1v\u00e1, "
         "a bylo zkr\u00e1ceno."},
    };
    // Each case sets only the language, in a fresh fixed environment.
    for (const Case& c : cases) {
        auto env = testsupport::fixedEnvironment();
        env.languages = {c.language};
        fnd::setEnvironment(env);
        const std::string note = shortenedTextsNote(c.count);
        // A zero count gives an empty note; any other count puts two newlines before the sentence.
        EXPECT_EQ(note, c.count == 0 ? std::string() : "\n\n" + std::string(c.note))
            << c.language << " " << c.count;
    }
    // Restores the default environment so the last case's language does not carry into later
    // tests.
    fnd::setEnvironment(testsupport::fixedEnvironment());
}

// A second backup of the same minute is written beside the first and
// replaces it only when complete; a failed one leaves it in place.
TEST_F(BackupsTest, SameMinuteBackupReplacesTheOlderOnlyWhenComplete) {
    ZoveVize& book = startBook();
    std::string firstBytes;
    const BackupOutcome first = backupThenChange(book, firstBytes);
    ASSERT_TRUE(first.path);
    const auto current = dumpUserData(*book.mainThreadContext());

    std::optional<BackupOutcome> second;
    {
        // Hold the user store: the second backup stops while reading it.
        auto storeLock = book.localStore()->begin().value();
        // The completion comes through the main run loop, which the runUntil further down turns.
        Backups(book).backup(false, [&](const BackupResult& r) { second = outcomeOf(r); });
        bool partialSeen = false;
        // Polls Documents for about 4 seconds at most (400 times 10 ms) for a .partial file while
        // the backup is held up.
        for (int i = 0; i < 400 && !partialSeen; ++i) {
            for (const auto& name : documentsFiles(book))
                partialSeen = partialSeen || name.ends_with(".partial");
            if (!partialSeen)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(partialSeen) << "the new backup is written under another name";
        EXPECT_EQ(testsupport::readFile(*first.path), firstBytes) << "the older backup is still whole";
    }
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return second.has_value(); }, 60));
    ASSERT_TRUE(second->ok);
    // The same minute gives the same name, so the finished backup has taken the first file's
    // place.
    EXPECT_EQ(second->path, first.path);
    // A single file remains, so no .partial was left behind.
    EXPECT_EQ(documentsFiles(book), std::set<std::string>{first.path->filename().string()});

    // Its content is the newer data.
    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    data::StoreOptions options;
    // Opened as a read-only, untrusted file, without migration and in Delete journal mode.
    options.readOnly = true;
    options.untrustedFile = true;
    options.migrate = false;
    options.journalMode = data::JournalMode::Delete;
    ASSERT_TRUE(coordinator->addPersistentStore(kUserDataConfiguration, *first.path, options));
    auto reader =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    reader->setPersistentStoreCoordinator(coordinator);
    // current was dumped after "Added later" was saved, so equality shows the replacement file
    // holds the newer data.
    EXPECT_SAME_DATA(dumpUserData(*reader), current);

    // A backup that fails says so and leaves the file of that minute alone.
    const std::string secondBytes = testsupport::readFile(*first.path);
    // With the local store closed, the next backup cannot read it and must fail.
    book.localStore()->close();
    const BackupOutcome failed = outcomeOf(Backups(book).backupWorker(false));
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.path);
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(failed.error->localizedDescription().empty());
    EXPECT_EQ(testsupport::readFile(*first.path), secondBytes);
    EXPECT_EQ(documentsFiles(book), std::set<std::string>{first.path->filename().string()})
        << "no partial left";
}

// A backup the application abandons as it ends (its background task
// expires, or the abandonment comes before the backup began) stops where it
// stands and says so: no backup file is made, the same minute's older
// backup stays as it was, and the partial file it was writing goes.
TEST_F(BackupsTest, AnAbandonedBackupLeavesNoBackupAndTheOlderOneAsItWas) {
    ZoveVize& book = startBook();
    std::string firstBytes;
    const BackupOutcome first = backupThenChange(book, firstBytes);
    ASSERT_TRUE(first.path);
    const std::set<std::string> before = documentsFiles(book);

    // Counts unfinished backup files in Documents using Backups' own naming rule.
    auto partials = [&] {
        std::size_t count = 0;
        for (const auto& name : documentsFiles(book))
            count += Backups::isUnfinishedBackupName(name);
        return count;
    };
    const struct {
        const char* moment;
        bool inItsCopy;
    } cases[] = {{"before it began", false}, {"in its copy", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        // held becomes true once the hold has paused a backup's copy; it stays false if no copy
        // was ever reached.
        auto held = std::make_shared<std::atomic<bool>>(false);
        BackupsTestApi::Hold hold = BackupsTestApi::holdCopiesUntilAbandoned(held);
        std::optional<BackupOutcome> result;
        if (c.inItsCopy) {
            // Runs asynchronously so its copy can pause while the main loop stays free to notice
            // held.
            book.backup(false, [&](const BackupResult& r) { result = outcomeOf(r); });
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return held->load(); }, 60));
            EXPECT_EQ(partials(), 1u) << "the backup's file is being written";
            // Expiring the background tasks is what abandons the backup that holds one.
            dev::BackgroundTasks::shared().expire();
            ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return result.has_value(); }, 20))
                << "the abandoned backup stopped in its copy";
        } else {
            // The cancellation is already cancelled before backupWorker is called.
            auto abandonment = std::make_shared<fnd::Cancellation>();
            abandonment->cancel();
            result = outcomeOf(Backups(book).backupWorker(false, abandonment));
            EXPECT_FALSE(*held) << "nothing was copied";
        }
        // Releases the hold before the checks, so nothing stays paused into the next case.
        hold.letGo();
        expectAbandonedLeaving(*result, book, before, first, firstBytes);
    }
}

// A backup abandoned at one of its steps goes no further than that step:
// abandoned before an object of its copy, it copies no more objects and
// comes to no later step; abandoned before its save, the save into its own
// file is interrupted and it never comes to putting that file in place;
// abandoned as it is about to put its file in place, the file is not put
// there. Each ends abandoned, leaving no backup and no partial file, and the
// same minute's older backup as it was. Once the test's hold on the steps
// is gone, a backup comes to none of them.
TEST_F(BackupsTest, ABackupAbandonedAtOneOfItsStepsGoesNoFurther) {
    ZoveVize& book = startBook();
    std::string firstBytes;
    const BackupOutcome first = backupThenChange(book, firstBytes);
    ASSERT_TRUE(first.path);
    const std::set<std::string> before = documentsFiles(book);

    const struct {
        const char* moment;
        BackupStep step;
        int time; // the how-manieth time the backup comes to the step
    } cases[] = {{"before its first object", BackupStep::NextObject, 1},
                 {"before its third object", BackupStep::NextObject, 3},
                 {"before its save", BackupStep::Save, 1},
                 {"before its file is put in place", BackupStep::PutInPlace, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        auto abandonment = std::make_shared<fnd::Cancellation>();
        // backupWorker() runs on this thread: so do the steps.
        std::vector<BackupStep> reached;
        std::size_t abandonedAt = 0;
        // The hook sees every step in order. At the chosen occurrence it cancels and records how
        // many steps had been reached: "before its third object" cancels at the third NextObject,
        // with all steps before it counted.
        BackupsTestApi::Hold hold = BackupsTestApi::atEachStep([&](BackupStep step) {
            reached.push_back(step);
            if (step == c.step && std::count(reached.begin(), reached.end(), step) == c.time) {
                abandonment->cancel();
                abandonedAt = reached.size();
            }
        });
        const BackupOutcome outcome = outcomeOf(Backups(book).backupWorker(false, abandonment));
        hold.letGo();
        ASSERT_NE(abandonedAt, 0u) << "the backup came to the step";
        // Equal sizes mean no step was reported after the one that cancelled.
        EXPECT_EQ(reached.size(), abandonedAt) << "steps after the abandonment";
        expectAbandonedLeaving(outcome, book, before, first, firstBytes);
    }

    bool stepped = false;
    {
        // The hold is destroyed at this brace, so the hook it installed is gone before the next
        // backup runs.
        const BackupsTestApi::Hold hold = BackupsTestApi::atEachStep([&](BackupStep) { stepped = true; });
    }
    // A fresh cancellation that is never cancelled, so the backup runs to the end.
    const BackupOutcome whole =
        outcomeOf(Backups(book).backupWorker(false, std::make_shared<fnd::Cancellation>()));
    EXPECT_TRUE(whole.ok);
    EXPECT_FALSE(stepped) << "the hold went with its scope";
}

// A queued update that is still working (and then saves) when the restore
// is asked for: both finish, and the restored data is the backup's.
TEST_F(BackupsTest, RestoreWhileAnUpdateIsRunningCompletes) {
    ZoveVize& book = startBook();
    fillStore(book);
    const BackupOutcome backup = outcomeOf(Backups(book).backupWorker(false));
    ASSERT_TRUE(backup.path);
    const auto original = dumpUserData(*book.mainThreadContext());

    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> savedInUpdate{false};
    std::atomic<bool> mainAnswered{false};
    // Runs on the update's queue: it signals entry, waits up to about 10 seconds for release, adds
    // and saves an event, then posts to the main queue and waits up to 5 seconds for that post to
    // run.
    onCalendar_ = [&](data::ManagedObjectContext& context) {
        entered = true;
        fnd::RunLoop::main().wakeUp(); // the main thread waits for `entered`
        for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        addEvent(context, EventTypeCustom, 20261111, "Written by the update");
        savedInUpdate = context.save().ok();
        // As a save merged on the main queue would: wait for the main queue to answer.
        auto answered = std::make_shared<std::promise<void>>();
        auto future = answered->get_future();
        fnd::RunLoop::main().post([answered] { answered->set_value(); });
        // mainAnswered stays false if the main queue did not run the post within those 5 seconds.
        mainAnswered = future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    };
    book.updateDatabaseInBackground(true);
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return entered.load(); }, 60));

    // Releases the update 300 ms in, while the main thread is already inside restore() turning the
    // run loop.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    const RestoreOutcome outcome = restore(book, *backup.path);
    releaser.join();
    // Cleared so that any later calendar step does nothing.
    onCalendar_ = nullptr;
    EXPECT_TRUE(savedInUpdate);
    EXPECT_TRUE(mainAnswered) << "the restore held the main queue while the update waited for it";
    ASSERT_TRUE(outcome.ok) << (outcome.error ? outcome.error->localizedDescription() : "");
    // The event "Written by the update" is not among the restored data; the backup's content is
    // what remains.
    EXPECT_SAME_DATA(dumpUserData(*book.mainThreadContext()), original);
    // Waits for the book's queue to finish before checking changingPersistentStores.
    waitForQueue(book);
    EXPECT_FALSE(book.changingPersistentStores());
}

} // namespace
