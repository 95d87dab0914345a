#include "model/UpdatePipeline.h"

#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "model/ZoveVize.h"
#include "platform/calendarstore/Calendar.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/data/FetchedResultsController.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/model/BookFixture.h"
#include "tests/support/ResultAssertions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/data/SqliteStoreTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/model/UpdatePipelineTestApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace morvaines;

namespace {

// A started book in a temporary home with the real pipeline; the calendar
// step and the Contacts sync are recorded instead of run.
class UpdatePipelineTest : public modeltest::BookFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BookFixture::SetUp());
        setCalendarUpdate(
            [this](ZoveVize&, data::ManagedObjectContext&, const std::function<bool()>& isCancelled, bool) {
                calendarRuns_++;
                if (onCalendar_)
                    onCalendar_(isCancelled);
            });
        setContactsSync([this](ZoveVize&, data::ManagedObjectContext&) {
            syncRuns_++;
            syncOnMainThread_ = fnd::RunLoop::isMainThread();
        });
    }

    // Starts the book (not loaded before) and waits for the update the load queued.
    ZoveVize& startBook() {
        EXPECT_FALSE(ZoveVize::sharedBook().loaded());
        return BookFixture::startBook();
    }

    // A birthday row with explicit alert switches, saved on the main context.
    static std::shared_ptr<Event> addBirthday(ZoveVize& book, int date,
                                              std::array<int, 3> alerts = {0, 0, 0}) {
        auto& context = *book.mainThreadContext();
        std::shared_ptr<Event> event;
        context.performAndWait([&] {
            event = Event::createEventInManagedObjectContext(context).value();
            event->view()->setEventType(EventTypeBirthday);
            event->view()->setName(std::string(kBirthdayLabel));
            event->setDate(date);
            event->view()->setSortDate(std::nullopt);
            event->view()->setAlertState(AlertStateUninitialized);
            event->setAlert1Setting(alerts[0]);
            event->setAlert2Setting(alerts[1]);
            event->setAlert3Setting(alerts[2]);
            fnd::Error error;
            EXPECT_TRUE(testsupport::succeeded(context.save()));
        });
        return event;
    }

    static std::optional<int> sortDateOf(ZoveVize& book, const std::shared_ptr<Event>& event) {
        std::optional<int> value;
        book.mainThreadContext()->performAndWait([&] { value = event->view()->sortDate(); });
        return value;
    }

    std::atomic<int> calendarRuns_{0};
    std::atomic<int> syncRuns_{0};
    std::atomic<bool> syncOnMainThread_{false};
    std::function<void(const std::function<bool()>&)> onCalendar_;
};

TEST_F(UpdatePipelineTest, QueuedUpdateReachesTheMainContextAndItsResultsController) {
    ZoveVize& book = startBook();
    const std::size_t tasksBefore = dev::BackgroundTasks::shared().count();
    EXPECT_EQ(calendarRuns_.load(), 1) << "the load's queued update ends with the calendar step";
    auto event = addBirthday(book, 19900416);
    EXPECT_EQ(sortDateOf(book, event), std::nullopt);

    data::FetchRequest request(kEventViewEntity, data::Predicate::parse("sortDate > 0", {}).value(),
                               {data::SortDescriptor("sortDate")});
    data::FetchedResultsController controller(request, book.mainThreadContext());
    book.mainThreadContext()->performAndWait([&] { ASSERT_TRUE(controller.performFetch()); });
    EXPECT_TRUE(controller.fetchedObjects().empty());

    book.updateDatabaseInBackground(true);
    waitForQueue(book);
    EXPECT_EQ(sortDateOf(book, event), 20260416);
    book.mainThreadContext()->performAndWait([&] { EXPECT_EQ(controller.fetchedObjects().size(), 1u); });
    EXPECT_FALSE(book.mainThreadContext()->hasChanges());
    EXPECT_EQ(calendarRuns_.load(), 2);
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasksBefore) << "each operation ends its task";

    // A row inserted and saved by another private context appears as well.
    auto other = UpdatePipeline::makeBackgroundContext(book);
    other->performAndWait([&] {
        auto e = Event::createEventInManagedObjectContext(*other).value();
        e->view()->setEventType(EventTypeBirthday);
        e->view()->setSortDate(20260501);
        EXPECT_TRUE(other->save());
    });
    book.mainThreadContext()->performAndWait([&] { EXPECT_EQ(controller.fetchedObjects().size(), 2u); });
}

TEST_F(UpdatePipelineTest, NewRequestsCancelTheQueuedOnesAndStartupEndsOnce) {
    ZoveVize& book = startBook();
    const std::size_t tasksBefore = dev::BackgroundTasks::shared().count();
    // The first operation is held inside its calendar step.
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<bool> firstSawCancel{false};
    int held = 0;
    onCalendar_ = [&](const std::function<bool()>& isCancelled) {
        std::unique_lock lock(mutex);
        if (held++ > 0)
            return;
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        firstSawCancel = isCancelled();
    };
    int ended = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        kStartupProcessingDidEndNotification, nullptr, [&](const fnd::Notification&) { ended++; });
    calendarRuns_ = 0;

    book.updateDatabaseInBackground(true);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    UpdatePipeline::dateChanged(book); // queued, then replaced by the next two
    book.updateDatabaseInBackground(true);
    UpdatePipeline::dateChanged(book);
    EXPECT_TRUE(UpdatePipeline::backgroundUpdatesInProgress(book));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    waitForQueue(book);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(calendarRuns_.load(), 2) << "the running one and the newest one";
    EXPECT_TRUE(firstSawCancel.load()) << "the running operation is marked cancelled";
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(book.startupProcessing());
    EXPECT_EQ(dev::BackgroundTasks::shared().count(), tasksBefore);
}

// The main thread, inside the main context, waits for a private context
// whose save is merging into the main context at that moment (the merge
// observer the pipeline installs). The main thread runs the merge while it
// waits.
TEST_F(UpdatePipelineTest, MainThreadWaitingOnAPrivateContextThatMergesDoesNotDeadlock) {
    ZoveVize& book = startBook();
    auto main = book.mainThreadContext();
    auto privateContext = UpdatePipeline::makeBackgroundContext(book);
    std::promise<void> inside;
    auto saver = std::async(std::launch::async, [&] {
        privateContext->performAndWait([&] {
            auto e = Event::createEventInManagedObjectContext(*privateContext).value();
            e->view()->setEventType(EventTypeBirthday);
            e->view()->setSortDate(20260601);
            inside.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the main thread waits for us now
            EXPECT_TRUE(privateContext->save());                         // merges into the main context
        });
    });
    inside.get_future().wait();
    std::int64_t count = -1;
    {
        testsupport::Watchdog watchdog("deadlock between the main context and a merging private save", 60);
        main->performAndWait([&] {
            privateContext->performAndWait([&] { EXPECT_FALSE(privateContext->hasChanges()); });
            count = main
                        ->countForFetchRequest(data::FetchRequest(
                            kEventViewEntity, data::Predicate::parse("sortDate == 20260601", {}).value()))
                        .valueOr(-1);
        });
        saver.get();
    }
    EXPECT_EQ(count, 1) << "merged before the main thread got the private context";
}

struct StartupCase {
    const char* name;
    bool automaticDefault;
    bool enabled;
    bool synced;
    int wantSyncs;
};

class StartupTest : public UpdatePipelineTest, public testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTest, InlineUpdateThenQueuedOneWithTheSyncWhenDue) {
    const StartupCase& c = GetParam();
    ZoveVize& book = startBook();
    auto event = addBirthday(book, 19900416);
    fnd::UserDefaults::standard().set(kAutomaticContactSyncDefaultsKey, c.automaticDefault);
    auto settings = book.settings();
    settings.set(kContactSyncEnabledSettingsKey, c.enabled);
    settings.set(kContactsSyncedSettingsKey, c.synced);
    book.setSettings(settings);
    fnd::RunLoop::main().runUntilIdle();

    int began = 0, ended = 0;
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto t1 = center.addObserver(kStartupProcessingWillBeginNotification, &book,
                                 [&](const fnd::Notification&) { began++; });
    auto t2 = center.addObserver(kStartupProcessingDidEndNotification, nullptr,
                                 [&](const fnd::Notification&) { ended++; });
    syncRuns_ = 0;
    UpdatePipeline::updateEventsOnStartup(book);
    // The inline update has already given the row its sort date.
    EXPECT_EQ(sortDateOf(book, event), 20260416);
    EXPECT_TRUE(book.startupProcessing());
    // The sync is left to the queued update, which may have run it by now and
    // lowered the flag: read the flag first, then whether the sync ran.
    const bool syncPending = book.automaticSyncAddressBook();
    EXPECT_EQ(syncPending || syncRuns_.load() > 0, c.wantSyncs == 1);
    waitForQueue(book);
    center.removeObserver(t1);
    center.removeObserver(t2);

    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(book.startupProcessing());
    EXPECT_EQ(syncRuns_.load(), c.wantSyncs);
    if (c.wantSyncs) {
        EXPECT_FALSE(syncOnMainThread_.load()) << "the sync runs in the queued update only";
    }
    EXPECT_FALSE(book.automaticSyncAddressBook());
    EXPECT_FALSE(book.mainThreadContext()->hasChanges());
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupTest,
                         testing::Values(StartupCase{"AllOn", true, true, true, 1},
                                         StartupCase{"DefaultOff", false, true, true, 0},
                                         StartupCase{"NotEnabled", true, false, true, 0},
                                         StartupCase{"NeverSynced", true, true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdatePipelineTest, DayChangeMovesPassedRows) {
    ZoveVize& book = startBook();
    auto tomorrow = addBirthday(book, 19900316);
    book.updateDatabaseInBackground(true);
    waitForQueue(book);
    ASSERT_EQ(sortDateOf(book, tomorrow), 20260316);

    auto env = testsupport::fixedEnvironment();
    const fnd::Date later = fnd::now().addingTimeInterval(2 * 86400.0);
    env.clock = [later] { return later; };
    fnd::setEnvironment(env);
    fnd::NotificationCenter::defaultCenter().post(kSignificantTimeChangeNotification);
    EXPECT_TRUE(book.startupProcessing());
    waitForQueue(book);
    EXPECT_EQ(sortDateOf(book, tomorrow), 20270316);
    EXPECT_FALSE(book.startupProcessing());
}

// An update reads each row of the store once, whatever its passes select;
// one over the inputs of an earlier update that found nothing to change
// reads none, until something is written or today moves.
TEST_F(UpdatePipelineTest, UpdatesReadEachRowOnceAndNoneWhenNothingChanged) {
    ZoveVize& book = startBook();
    std::vector<std::shared_ptr<Event>> events;
    for (int i = 0; i < 30; ++i)
        events.push_back(addBirthday(book, 19900301 + i % 28));
    auto userStore = book.localStore();
    ASSERT_TRUE(userStore);
    std::size_t storedRows = 0;
    book.mainThreadContext()->performAndWait([&] {
        for (const char* entity : {kEventEntity, kEventViewEntity, kContactEntity})
            storedRows += static_cast<std::size_t>(
                book.mainThreadContext()->countForFetchRequest(data::FetchRequest(entity)).value());
    });
    // Rows read by one update on a context of its own (then saved).
    auto readsOfAnUpdate = [&] {
        std::uint64_t reads = 0;
        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            const std::uint64_t before = data::SqliteStoreTestApi::rowsRead(*userStore);
            UpdatePipeline::updateDatabase(book, *context);
            reads = data::SqliteStoreTestApi::rowsRead(*userStore) - before;
            EXPECT_TRUE(testsupport::succeeded(saveContextIfChanged(*context, "test")));
        });
        return reads;
    };
    EXPECT_EQ(readsOfAnUpdate(), storedRows); // the new rows get their dates
    EXPECT_EQ(readsOfAnUpdate(), storedRows); // finds nothing to change
    EXPECT_EQ(readsOfAnUpdate(), 0u);
    EXPECT_EQ(sortDateOf(book, events[14]), 20260315);

    book.mainThreadContext()->performAndWait([&] {
        events[0]->setNotes(std::string("written"));
        EXPECT_TRUE(testsupport::succeeded(book.mainThreadContext()->save()));
    });
    EXPECT_EQ(readsOfAnUpdate(), storedRows);
    EXPECT_EQ(readsOfAnUpdate(), 0u);

    auto env = testsupport::fixedEnvironment();
    const fnd::Date tomorrow = fnd::now().addingTimeInterval(86400.0);
    env.clock = [tomorrow] { return tomorrow; };
    fnd::setEnvironment(env);
    MorvainesDate::updateNowTrimmed();
    EXPECT_EQ(readsOfAnUpdate(), storedRows);
    EXPECT_EQ(sortDateOf(book, events[14]), 20270315);
}

// A due birthday nobody clears keeps its passed date for 31 days, then moves
// on to next year and becomes due again when that one comes near; over a
// simulated year the row never stays on a date more than 31 days past.
TEST_F(UpdatePipelineTest, AnUnclearedAlertMovesOnAfter31DaysAndComesBackNextYear) {
    ZoveVize& book = startBook();
    auto birthday = addBirthday(book, 19900316, {1, 1, 1});
    book.updateDatabaseInBackground(true);
    waitForQueue(book);

    const fnd::Date start = fnd::now();
    auto rowAfter = [&](int days) {
        auto env = testsupport::fixedEnvironment();
        const fnd::Date then = start.addingTimeInterval(days * 86400.0);
        env.clock = [then] { return then; };
        fnd::setEnvironment(env);
        fnd::NotificationCenter::defaultCenter().post(kSignificantTimeChangeNotification);
        waitForQueue(book);
        std::pair<int, int> row;
        book.mainThreadContext()->performAndWait([&] {
            row = {birthday->view()->sortDate().value_or(0), birthday->view()->alertState().value_or(-1)};
        });
        return row;
    };

    EXPECT_EQ(rowAfter(0), std::make_pair(20260316, int(AlertStateDue)));
    EXPECT_EQ(rowAfter(20), std::make_pair(20260316, int(AlertStateDue))) << "kept while recently passed";
    EXPECT_EQ(rowAfter(32), std::make_pair(20260316, int(AlertStateDue))) << "31 days after the birthday";
    EXPECT_EQ(rowAfter(33), std::make_pair(20270316, int(AlertStateIdle))) << "32 days after: next year";
    for (int days = 40; days <= 365 + 40; days += 7) {
        SCOPED_TRACE(days);
        const auto [sortDate, state] = rowAfter(days);
        const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
        const int daysUntil = today.diffInDaysFromDate(MorvainesDate::morvainesDataWithInteger(sortDate));
        EXPECT_GE(daysUntil, -31);
        EXPECT_EQ(state == AlertStateDue, daysUntil <= 14) << sortDate;
    }
}

TEST_F(UpdatePipelineTest, MidnightTimerIsADayChangeAndRearms) {
    ZoveVize& book = startBook();
    auto today = addBirthday(book, 19900315);
    book.updateDatabaseInBackground(true);
    waitForQueue(book);
    ASSERT_EQ(sortDateOf(book, today), 20260315);

    int began = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        kStartupProcessingWillBeginNotification, &book, [&](const fnd::Notification&) { began++; });
    // 13:00 in Prague: midnight is 11 hours away.
    fnd::RunLoopTestApi::useVirtualClock(fnd::now());
    fnd::RunLoopTestApi::advance(11 * 3600.0 - 60);
    EXPECT_EQ(began, 0);
    fnd::RunLoopTestApi::advance(120);
    EXPECT_EQ(began, 1);
    waitForQueue(book);
    EXPECT_EQ(sortDateOf(book, today), 20270315);
    fnd::RunLoopTestApi::advance(24 * 3600.0);
    EXPECT_EQ(began, 2) << "the timer is armed again for the next midnight";
    waitForQueue(book);
    fnd::RunLoopTestApi::useRealClock();
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(UpdatePipelineTest, OnlySavesOfOtherContextsOnTheSameStoresAreMerged) {
    ZoveVize& book = startBook();
    auto main = book.mainThreadContext();
    auto registered = [&] {
        std::size_t n = 0;
        main->performAndWait([&] { n = main->registeredObjects().size(); });
        return n;
    };
    const std::size_t before = registered();
    // Another coordinator over other files: its object ids mean other rows.
    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    ASSERT_TRUE(coordinator->addPersistentStore(kUserDataConfiguration, dir_ / "other.storedata", {}));
    auto foreign =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    foreign->setPersistentStoreCoordinator(coordinator);
    foreign->performAndWait([&] {
        Event::createEventInManagedObjectContext(*foreign).value();
        EXPECT_TRUE(foreign->save());
    });
    EXPECT_EQ(registered(), before);

    // Asked from another thread, an update is handed to the main thread.
    calendarRuns_ = 0;
    std::thread([&] { book.updateDatabaseInBackground(true); }).join();
    EXPECT_TRUE(fnd::RunLoop::main().runUntil([&] { return calendarRuns_.load() == 1; }, 30));
    waitForQueue(book);
}

TEST_F(UpdatePipelineTest, AnExceptionEndsThatRunOnlyAndIsLogged) {
    ZoveVize& book = startBook();
    auto event = addBirthday(book, 19900416);
    onCalendar_ = [](const std::function<bool()>&) { throw std::runtime_error("calendar gone"); };
    fnd::ScopedLogCapture capture;
    book.updateDatabaseInBackground(true);
    waitForQueue(book);
    // The update itself was saved before the failing step.
    EXPECT_EQ(sortDateOf(book, event), 20260416);
    bool logged = false;
    for (const auto& entry : capture.entries())
        logged |= entry.message == "Exception (std::runtime_error): calendar gone";
    EXPECT_TRUE(logged);

    onCalendar_ = nullptr;
    calendarRuns_ = 0;
    book.updateDatabaseInBackground(true);
    waitForQueue(book);
    EXPECT_EQ(calendarRuns_.load(), 1) << "the next update starts afresh";
}

// An update whose task expires while it runs (the application ends and
// waits for it no longer) is abandoned, the queued one as the sync the user
// asked for: it saves nothing more and skips the calendar step. The next
// update does its work again.
TEST_F(UpdatePipelineTest, AnAbandonedUpdateSavesNothingMore) {
    ZoveVize& book = startBook();
    std::atomic<bool> syncing{false};
    std::atomic<bool> expired{false};
    setContactsSync([&](ZoveVize&, data::ManagedObjectContext&) {
        syncing = true;
        fnd::RunLoop::main().wakeUp();
        for (int i = 0; i < 2000 && !expired; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const struct {
        const char* update;
        std::function<void()> start;
    } cases[] = {{"the queued update", [&] { book.updateDatabaseInBackground(true); }},
                 {"the sync asked for", [&] { book.syncAddressBook({}); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update);
        auto event = addBirthday(book, 19900416);
        syncing = false;
        expired = false;
        calendarRuns_ = 0;
        book.setAutomaticSyncAddressBook(true);
        c.start();
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return syncing.load(); }, 30));
        dev::BackgroundTasks::shared().expire();
        expired = true;
        waitForQueue(book);
        EXPECT_EQ(sortDateOf(book, event), std::nullopt) << "nothing of the update was saved";
        EXPECT_EQ(calendarRuns_.load(), 0);

        book.updateDatabaseInBackground(true);
        waitForQueue(book);
        EXPECT_EQ(sortDateOf(book, event), 20260416);
    }
}

// The start's inline update yields to the process's end once its grace is
// over (here: hurried by a second request) and not before: stopped, it
// leaves nothing of itself in the main context or the store, the list is
// not marked loaded and nothing is queued, so the next start does it all.
// Whole within the grace, it is saved, and nothing is queued after it
// either: the application ends.
TEST_F(UpdatePipelineTest, TheStartsUpdateYieldsToAHurriedEndAndLeavesItWhole) {
    ZoveVize& book = startBook();
    struct EndGuard {
        ~EndGuard() {
            UpdatePipelineTestApi::letStartupUpdateGo();
            fnd::EndRequest::resetForTesting();
        }
    } guard;
    const struct {
        const char* end;
        void (*request)();
        bool whole;
        int birthday;
        int sortDate; // once updated
    } cases[] = {
        {"an end requested, within its grace", [] { fnd::EndRequest::request(); }, true, 19900416, 20260416},
        {"an end hurried", [] { fnd::EndRequest::hurry(); }, false, 19900418, 20260418}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        fnd::EndRequest::resetForTesting();
        book.setLoaded(false);
        auto event = addBirthday(book, c.birthday);
        // Held a moment: the update goes on once it is over, unless it must stop.
        UpdatePipelineTestApi::holdStartupUpdateUntilStopped(c.request, 0.2);
        UpdatePipeline::updateEventsOnStartup(book);
        EXPECT_EQ(book.loaded(), c.whole);
        EXPECT_EQ(sortDateOf(book, event), c.whole ? std::optional<int>(c.sortDate) : std::nullopt);
        EXPECT_FALSE(UpdatePipeline::backgroundUpdatesInProgress(book)) << "no update queued";
        EXPECT_FALSE(book.mainThreadContext()->hasChanges())
            << "a whole update is saved at once, a stopped one's changes are gone";
        auto reader = UpdatePipeline::makeBackgroundContext(book);
        long stored = -1;
        reader->performAndWait([&] {
            stored =
                reader
                    ->countForFetchRequest(data::FetchRequest(
                        kEventViewEntity, data::Predicate::parse("sortDate == %d", {c.sortDate}).value()))
                    .valueOr(-1);
        });
        EXPECT_EQ(stored, c.whole ? 1 : 0) << "as the store holds it";
    }
    UpdatePipelineTestApi::letStartupUpdateGo();
    fnd::EndRequest::resetForTesting();
    auto event = addBirthday(book, 19900420);
    UpdatePipeline::updateEventsOnStartup(book);
    EXPECT_TRUE(book.loaded());
    EXPECT_EQ(sortDateOf(book, event), 20260420) << "the next start updates";
}

// The start's update, whole, is saved at once. With its changes alone in
// the main context, that save is given up as the update is once the grace
// is over (here: hurried as the rows are about to be written): nothing of
// the update stays in the store or the context, the list is not marked
// loaded, and the next start updates. A change waiting in the main context
// beside it (a person's) is never given up: the save goes through whole.
TEST_F(UpdatePipelineTest, TheSaveOfTheStartsUpdateIsGivenUpPastTheGraceUnlessAChangeWaitsBesideIt) {
    ZoveVize& book = startBook();
    struct EndGuard {
        ~EndGuard() {
            fnd::setProgressHandler({});
            fnd::EndRequest::resetForTesting();
        }
    } guard;
    fnd::setProgressHandler([](std::string_view phase, std::size_t, std::size_t) {
        if (phase == "saving the list")
            fnd::EndRequest::hurry();
    });
    const auto stored = [&book](const char* format, const fnd::Value& value) {
        auto reader = UpdatePipeline::makeBackgroundContext(book);
        long count = -1;
        reader->performAndWait([&] {
            count = reader
                        ->countForFetchRequest(
                            data::FetchRequest(kEventViewEntity, data::Predicate::parse(format, {value}).value()))
                        .valueOr(-1);
        });
        return count;
    };
    const struct {
        const char* context;
        bool personsChange;
        int birthday;
        int sortDate; // once updated
    } cases[] = {{"the update alone", false, 19900416, 20260416},
                 {"a person's change beside it", true, 19900418, 20260418}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        fnd::EndRequest::resetForTesting();
        book.setLoaded(false);
        auto event = addBirthday(book, c.birthday);
        if (c.personsChange)
            book.mainThreadContext()->performAndWait([&] { event->view()->setName("Renamed"); });
        UpdatePipeline::updateEventsOnStartup(book);
        ASSERT_TRUE(fnd::EndRequest::isHurried()) << "hurried as the save began";
        EXPECT_EQ(book.loaded(), c.personsChange);
        EXPECT_EQ(sortDateOf(book, event), c.personsChange ? std::optional<int>(c.sortDate) : std::nullopt);
        waitForQueue(book);
        EXPECT_FALSE(book.mainThreadContext()->hasChanges());
        EXPECT_EQ(stored("sortDate == %d", c.sortDate), c.personsChange ? 1 : 0);
        EXPECT_EQ(stored("name == %@", "Renamed"), c.personsChange ? 1 : 0);
    }
    fnd::setProgressHandler({});
    fnd::EndRequest::resetForTesting();
    UpdatePipeline::updateEventsOnStartup(book);
    EXPECT_TRUE(book.loaded());
    EXPECT_EQ(stored("sortDate == %d", 20260416), 1) << "the next start updates";
}

// An update stopped once it has changed rows (between rows of its passes)
// leaves none of those changes in the main context: no later save stores
// half an update.
TEST_F(UpdatePipelineTest, AnUpdateStoppedAfterItChangedRowsLeavesNoneOfThem) {
    ZoveVize& book = startBook();
    std::vector<std::shared_ptr<Event>> events;
    for (int day = 10; day < 16; ++day)
        events.push_back(addBirthday(book, 19900400 + day));
    auto context = book.mainThreadContext();
    ASSERT_FALSE(context->hasChanges());
    bool changedWhenStopped = false;
    EXPECT_FALSE(UpdatePipelineTestApi::updateOnMainContext(
        book, [&] { return changedWhenStopped = context->hasChanges(); }));
    ASSERT_TRUE(changedWhenStopped) << "stopped once it had changed rows";
    EXPECT_FALSE(context->hasChanges());
    for (const auto& event : events)
        EXPECT_EQ(sortDateOf(book, event), std::nullopt);
}

TEST_F(UpdatePipelineTest, CalendarOperationOnlyWithAccessAndTheSwitchOn) {
    ZoveVize& book = startBook();
    std::atomic<int> removals{0};
    onCalendar_ = [](const std::function<bool()>&) {};
    setCalendarUpdate([&](ZoveVize&, data::ManagedObjectContext&, const std::function<bool()>&, bool remove) {
        calendarRuns_++;
        removals += remove ? 1 : 0;
    });
    struct Case {
        calstore::AuthorizationStatus status;
        bool calendarSync;
        int wantRuns;
    };
    const Case cases[] = {
        {calstore::AuthorizationStatus::Authorized, true, 1},
        {calstore::AuthorizationStatus::Authorized, false, 0},
        {calstore::AuthorizationStatus::Denied, true, 0},
        {calstore::AuthorizationStatus::NotDetermined, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status) * 10 + c.calendarSync);
        calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event, c.status);
        fnd::UserDefaults::standard().set(kCalendarSyncDefaultsKey, c.calendarSync);
        calendarRuns_ = 0;
        UpdatePipeline::startCalendarUpdateInBackground(book);
        EXPECT_EQ(UpdatePipeline::backgroundUpdatesInProgress(book), c.wantRuns > 0);
        waitForQueue(book);
        EXPECT_EQ(calendarRuns_.load(), c.wantRuns);
    }
    EXPECT_EQ(removals.load(), 0);
    UpdatePipeline::turnOffCalendar(book); // at once, on this thread
    EXPECT_EQ(removals.load(), 1);
    calstore::EventStore::setAuthorizationStatus(calstore::EntityType::Event,
                                                 calstore::AuthorizationStatus::NotDetermined);
    fnd::UserDefaults::standard().removeObject(kCalendarSyncDefaultsKey);
}

TEST_F(UpdatePipelineTest, StoreSwitchDropsUpdatesAndMerges) {
    ZoveVize& book = startBook();
    auto event = addBirthday(book, 19900416);
    auto main = book.mainThreadContext();
    auto privateSave = [&](int sortDate) {
        auto context = UpdatePipeline::makeBackgroundContext(book);
        context->performAndWait([&] {
            auto row = context->existingObjectWithID(event->view()->objectID()).value();
            ASSERT_TRUE(row);
            std::dynamic_pointer_cast<EventView>(row)->setSortDate(sortDate);
            EXPECT_TRUE(context->save());
        });
    };
    calendarRuns_ = 0;

    book.setChangingPersistentStores(true);
    book.updateDatabaseInBackground(true);
    book.updateDatabaseInBackground(false);
    UpdatePipeline::updateDatabaseInBackground(book, true);
    UpdatePipeline::dateChanged(book);
    EXPECT_FALSE(UpdatePipeline::backgroundUpdatesInProgress(book));
    privateSave(20260101);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calendarRuns_.load(), 0);
    EXPECT_EQ(sortDateOf(book, event), std::nullopt) << "the save was not merged";

    book.setChangingPersistentStores(false);
    privateSave(20260202);
    EXPECT_EQ(sortDateOf(book, event), 20260202);
}

} // namespace
