#include "model/UpdatePipeline.h"

#include "model/AlertStates.h"
#include "model/CalendarExport.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/MorvainesDate.h"
#include "model/Settings.h"
#include "model/UpdateMark.h"
#include "model/ZoveVize.h"
#include "platform/calendarstore/Calendar.h"
#include "platform/calendarstore/EventStore.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/EndRequest.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/TypeName.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace morvaines {

namespace {

// What the pipeline keeps per book: its observers and the midnight timer.
struct Attachment {
    std::weak_ptr<ZoveVize> book;
    std::mutex timerMutex;
    std::shared_ptr<fnd::Timer> midnightTimer;
    fnd::ScopedObservation didSave;
    fnd::ScopedObservation timeChange;

    ~Attachment() {
        didSave.reset();
        timeChange.reset();
        std::lock_guard lock(timerMutex);
        if (midnightTimer)
            midnightTimer->invalidate();
    }

    // (Re)arms the one-shot timer at the next local midnight; each firing is
    // a day change and arms the next one.
    void armMidnightTimer() {
        std::lock_guard lock(timerMutex);
        if (midnightTimer)
            midnightTimer->invalidate();
        std::weak_ptr<ZoveVize> weak = book;
        midnightTimer = fnd::RunLoop::main().scheduleTimer(UpdatePipeline::secondsUntilNextMidnight(), false,
                                                           [weak](fnd::Timer&) {
                                                               if (auto b = weak.lock())
                                                                   UpdatePipeline::dateChanged(*b);
                                                           });
    }
};

std::shared_ptr<Attachment> attachmentOf(ZoveVize& book) {
    return std::static_pointer_cast<Attachment>(book.updatePipelineAttachment());
}

// "Exception (<type>): <what>", the type demangled where possible.
void logException(const std::exception& e) {
    fnd::log(fnd::LogLevel::Error, "Exception (" + fnd::demangledTypeName(typeid(e)) + "): " + e.what());
}

// What a test holds the start's update with (see UpdatePipeline::setStartupHold).
std::function<void(const std::function<bool()>&)>& startupHold() {
    static std::function<void(const std::function<bool()>&)> hold;
    return hold;
}

// What the start's inline update looks at to know it must stop: the
// process's end, once its grace is over or it hurries. A test's hold runs
// at the first look.
std::function<bool()> startupStopRequest() {
    std::function<bool()> stop = [] { return fnd::EndRequest::workMustStop(); };
    if (!startupHold())
        return stop;
    return [stop, held = false]() mutable {
        if (!std::exchange(held, true))
            startupHold()(stop);
        return stop();
    };
}

// The Contacts part of the mark: the address books as read, and the map
// the sync keeps its links in.
std::string contactsState(const std::string& addressBooks, ZoveVize& book) {
    return addressBooks + ";map " + std::to_string(book.contactsMap().entryCount());
}

// The passes of an update over the rows, after the sync.
void runListPasses(AlertStates& states, bool reportsProgress = true) {
    const auto report = [reportsProgress](std::size_t done) {
        if (reportsProgress)
            fnd::reportProgress("list passes done", done, 4);
    };
    report(0);
    states.updatePassedCompletedAlertsAndSortDates();
    report(1);
    states.updateSortDatesAndSetDefaultOrUnitializedAlertStates();
    report(2);
    states.updateAlertStates();
    report(3);
    states.updateSortGroupForAlertStates();
}

// The people the Contacts sync of an update makes new contacts for between
// two saves of its batches (see ContactsSync::setSavesInBatches): a first
// sync's contacts, events and rows are let go a batch at a time instead of
// held together until the update's save. The batches' commits are held and
// made as one when the sync ends (see HeldBatchCommits), so an index page
// that many batches touch (the contacts' and events' keys are random) is
// written once, not at each batch's save. 2,048 holds a first run over
// 50,000 people under 100 MB at its peak.
constexpr std::size_t kSyncBatchPeople = 2048;

// The commits of a sync's batch saves, held in the stores (see
// SqliteStore::holdCommits) from the first batch's save on and made as one
// commit by commit(), or when this goes (a sync ended by an exception keeps
// the batches it saved, as their own commits would have).
//
// Why holding them is safe: each batch's links are on disk before its rows
// (as before), so a run stopped before the commit leaves links whose
// contacts the store lacks, which the next run drops (ContactsMap's dud
// entries) before it makes those people's contacts again: nothing doubled,
// nothing lost, and no sync point is kept by a run that did not finish. The
// merges into the main context and every reader of this process read the
// store through the same connection, which sees the held rows as soon as
// their batch is saved; another process sees none of them until the commit,
// as it saw none of an unsaved batch. A save of another thread meanwhile
// commits what is held first (a whole number of batches). The update's mark
// counts the one commit (see runUpdate); any other commit in between moves
// the store's count past it, and the list is left unmarked.
class HeldBatchCommits {
public:
    explicit HeldBatchCommits(data::ManagedObjectContext& context) : context_(context) {}
    HeldBatchCommits(const HeldBatchCommits&) = delete;
    HeldBatchCommits& operator=(const HeldBatchCommits&) = delete;
    ~HeldBatchCommits() {
        if (auto committed = commit(); !committed)
            fnd::log(fnd::LogLevel::Error, "The sync's saved batches could not be committed: " +
                                               committed.error().localizedDescription());
    }

    // Before each batch's save, on the thread that saves it.
    void hold() {
        if (held_)
            return;
        held_ = true;
        if (const auto coordinator = context_.persistentStoreCoordinator())
            stores_ = coordinator->persistentStores();
        for (const auto& store : stores_)
            store->holdCommits();
    }

    // Commits what the batches saved; answers the stores it committed to.
    fnd::Result<std::vector<const data::SqliteStore*>> commit() {
        std::vector<const data::SqliteStore*> committed;
        std::optional<fnd::Error> failed;
        for (const auto& store : std::exchange(stores_, {})) {
            auto wrote = store->commitHeld();
            if (!wrote)
                failed = wrote.error();
            else if (*wrote)
                committed.push_back(store.get());
        }
        if (failed)
            return *failed;
        return committed;
    }

private:
    data::ManagedObjectContext& context_;
    bool held_ = false;
    std::vector<std::shared_ptr<data::SqliteStore>> stores_;
};

void runContactsSyncOnMap(ZoveVize& book, data::ManagedObjectContext& context, ContactsMap& map,
                          AlertStates& states, bool trial, std::function<bool()> saveBatch = {},
                          std::function<bool()> stopRequested = {});

// Saves one batch of the sync of an update: the rows of what the context
// holds unsaved get the passes that the update gives its rows after the
// sync (each pass changes only the row it works on, so a row passed now
// ends as it would below), then the context is saved, its commit held.
bool saveSyncBatch(ZoveVize& book, data::ManagedObjectContext& context, const AlertSettings& settings,
                   const MorvainesDate& today, HeldBatchCommits& held) {
    {
        AlertStates batch(context, settings, today);
        batch.useRowsOfPendingChanges();
        runListPasses(batch, false);
    } // the rows are let go before the save, which forgets what it saved
    // The links of the batch reach the disk before its rows (see saveUpdate).
    if (!book.contactsMap().finishWrite())
        return false;
    held.hold();
    return saveContextIfChanged(context, "updateDatabaseInBackground:").ok();
}

// The update on `context` (see UpdatePipeline::updateDatabase). Answers the
// inputs it brought the list up to date for when they may become the mark
// once its changes are saved (see saveUpdate); none when it was skipped,
// marked the list itself (it changed nothing) or its inputs moved under it.
// `savesBatches`: the caller saves the update (saveUpdate) on a private
// context, and the sync may save its new contacts in batches before then.
// `stopRequested`, when given, stops the update once it answers true (the
// sync between people, the reading and the passes between rows): `stopped`
// then, and the context holds rows partly done, which are not to be saved.
std::optional<UpdateMark> runUpdate(ZoveVize& book, data::ManagedObjectContext& context, bool& synced,
                                    bool& stopped, bool savesBatches,
                                    const std::function<bool()>& stopRequested = {}) {
    synced = false;
    stopped = stopRequested && stopRequested();
    if (stopped)
        return std::nullopt;
    const fnd::Dictionary settings = book.settings();
    const MorvainesDate today = MorvainesDate::nowTrimmedAsMorvainesDate();
    const bool sync = book.automaticSyncAddressBook();
    // An update over inputs equal to the mark of the last one that brought
    // the list up to date (in this run or an earlier one) would find nothing
    // to change: it is skipped, and reads no row.
    std::optional<UpdateMark> inputs;
    std::string addressBooks;
    // The list is up to date but for what the sync is about to change.
    bool onlySyncChanges = false;
    if (attachmentOf(book)) {
        inputs = UpdateMark::current(book, settings, today, false);
        if (inputs && sync) {
            addressBooks = addressBooksState();
            inputs->contacts = contactsState(addressBooks, book);
        }
        const auto mark = inputs && !context.hasChanges() ? UpdateMark::stored() : std::nullopt;
        if (mark && inputs->isCoveredBy(*mark, sync)) {
            fnd::log(fnd::LogLevel::Info, "updateDatabase: the list is up to date");
            book.setAutomaticSyncAddressBook(false);
            return std::nullopt;
        }
        onlySyncChanges = sync && mark && inputs->isCoveredBy(*mark, false);
        // A new day's update without the sync keeps the address books the
        // last sync saw in its mark: the sync that follows it at a start is
        // skipped when they did not change since, instead of running the
        // whole update a second time.
        if (!sync && mark && mark->contacts && inputs->differsInDayAlone(*mark))
            inputs->contacts = mark->contacts;
    }
    const AlertSettings alertSettings = AlertSettings::fromSettings(settings);
    AlertStates states(context, alertSettings, today);
    states.setStopRequest(stopRequested);
    if (!onlySyncChanges) {
        // Every row, event and contact is read once; the sync and the passes
        // work on them in memory.
        fnd::reportProgress("reading the list", 0, 0);
        states.loadAllRows(sync);
        states.clearTransitioningStateForAllEvents();
    }
    if (sync) {
        if (const auto& step = book.collaborators().contactsSync) {
            step(book, context, states);
        } else {
            HeldBatchCommits held(context);
            std::function<bool()> saveBatch;
            if (savesBatches)
                saveBatch = [&] { return saveSyncBatch(book, context, alertSettings, today, held); };
            runContactsSyncOnMap(book, context, book.contactsMap(), states, false, std::move(saveBatch),
                                 stopRequested);
            synced = true;
            if (auto committed = held.commit(); !committed) {
                // The saved batches are lost: the next sync looks at everyone
                // (their links, kept, name contacts the store lacks: dropped).
                book.noteSaveFailure(committed.error());
                book.contactsMap().setSyncPoint(std::nullopt);
                inputs.reset();
            } else if (inputs) {
                // The batches' one commit is the update's own (see saveUpdate).
                for (UpdateMark::Store& store : inputs->stores)
                    if (std::find(committed->begin(), committed->end(), store.store) != committed->end())
                        ++store.commits;
            }
        }
        if (onlySyncChanges) {
            // Only the rows the sync touched can be out of date.
            const std::size_t rows = states.useRowsOfPendingChanges();
            fnd::logValues(fnd::LogLevel::Info, "updateDatabase: the Contacts alone changed: ", rows,
                           " rows to bring up to date");
        } else {
            states.addInsertedRows();
        }
        book.setAutomaticSyncAddressBook(false);
        // The mark holds the map as the sync left it; address books that
        // changed meanwhile leave the list unmarked (the change asks for
        // another sync).
        if (inputs && addressBooksState() == addressBooks)
            inputs->contacts = contactsState(addressBooks, book);
        else
            inputs.reset();
    }
    runListPasses(states);
    if (states.stopped()) {
        stopped = true;
        return std::nullopt;
    }
    fnd::reportProgress("saving the list", 0, 0);
    // The matchup with the local Contacts after an iCloud store switch has
    // nothing to do: the book never uses iCloud (useiCloud() is false).
    if (inputs && !context.hasChanges()) {
        // Nothing to save: the list is up to date for these inputs, unless
        // something was written meanwhile.
        auto now = UpdateMark::current(book, book.settings(), today, false);
        if (now && now->followsOwnSave(*inputs, {})) {
            now->contacts = inputs->contacts;
            now->store();
            if (synced)
                book.contactsMap().keepSyncPoint(ContactsSync::storeState(context));
        }
        return std::nullopt;
    }
    return inputs;
}

// Saves what an update changed; when nothing but this save was written
// since the update read its inputs, they become the mark with the stores'
// counts after the save.
// A sync's point is kept for the next run (see ContactsMap::keepSyncPoint)
// when `synced` and the save was the only write since the update began.
fnd::Status saveUpdate(ZoveVize& book, data::ManagedObjectContext& context,
                       const std::optional<UpdateMark>& inputs, bool synced, const char* selector) {
    // The map the sync wrote goes to disk before the store's rows: the next
    // run takes a link to a contact the store lacks for a dead one and
    // drops it, while a contact without its link is linked again by name.
    book.contactsMap().finishWrite();
    const auto written = inputs ? storesWithChanges(context) : std::vector<const data::SqliteStore*>();
    fnd::Status saved = saveContextIfChanged(context, selector);
    if (!saved) {
        // What a sync of this update changed is lost with the save: its
        // point would let the next sync pass over the people it looked at,
        // so the next one looks at everyone.
        book.contactsMap().setSyncPoint(std::nullopt);
    }
    if (saved && inputs) {
        auto now = UpdateMark::current(book, book.settings(), MorvainesDate::nowTrimmedAsMorvainesDate(), false);
        if (now && now->followsOwnSave(*inputs, written)) {
            now->contacts = inputs->contacts;
            now->store();
            if (synced)
                book.contactsMap().keepSyncPoint(ContactsSync::storeState(context));
        }
    }
    return saved;
}

} // namespace

namespace {

// The Contacts sync of an update on `map`, over the contacts `states` has
// read, whose sort dates it keeps current. The rows to bring up to date are
// taken from the context's changes afterwards.
void runContactsSyncOnMap(ZoveVize& book, data::ManagedObjectContext& context, ContactsMap& map,
                          AlertStates& states, bool trial, std::function<bool()> saveBatch,
                          std::function<bool()> stopRequested) {
    const fnd::Dictionary settings = book.settings();
    const fnd::Value* stored = settings.find(kSettingAddressBookGroups);
    fnd::Value groups = stored ? *stored : fnd::Value();
    // The chosen address books are kept by where they live: an entry stored
    // by name takes its book's place once; a book renamed stays chosen.
    if (const auto database = contacts::ContactsDatabase::shared()) {
        const std::vector<contacts::Source> sources = database->sources();
        if (auto placed = placedAddressBookGroups(groups, sources)) {
            groups = std::move(*placed);
            if (!trial)
                book.updateSettings([&sources](fnd::Dictionary& current) {
                    if (auto again = placedAddressBookGroups(current.get(kSettingAddressBookGroups), sources))
                        current.set(kSettingAddressBookGroups, std::move(*again));
                });
        }
    }
    // The sync holds the map's lock while it runs (but for its batches' saves).
    ContactsSync sync(context, map, groups,
                      [&states](Event& event) { states.updateSortDateForEvent(event); });
    if (!states.contacts().empty())
        sync.setContacts(states.contacts());
    sync.setListsChanges(false);
    if (trial) {
        // Every person, whatever a sync point would say: a scratch copy has none.
        sync.setSyncEveryone(true);
    } else {
        // The map is written while the passes run; the update waits for it
        // before its save (see saveUpdate and updateDatabase).
        sync.setWritesMapInBackground(true);
        if (saveBatch)
            sync.setSavesInBatches(kSyncBatchPeople, std::move(saveBatch));
        if (stopRequested)
            sync.setStopRequest(std::move(stopRequested));
    }
    sync.syncWithAddressBook();
}

} // namespace

void UpdatePipeline::syncContacts(ZoveVize& book, data::ManagedObjectContext& context, AlertStates& states) {
    // The book's own map: the sync links contacts in it and writes its file.
    runContactsSyncOnMap(book, context, book.contactsMap(), states, false);
}

void UpdatePipeline::trialUpdate(ZoveVize& book, data::ManagedObjectContext& context, ContactsMap& map) {
    AlertStates states(context, AlertSettings::fromSettings(book.settings()),
                       MorvainesDate::nowTrimmedAsMorvainesDate());
    states.loadAllRows(true);
    states.clearTransitioningStateForAllEvents();
    runContactsSyncOnMap(book, context, map, states, true);
    states.addInsertedRows();
    runListPasses(states);
}

void UpdatePipeline::copyToCalendar(ZoveVize&, data::ManagedObjectContext& context,
                                    const std::function<bool()>& isCancelled, bool remove) {
    calstore::EventStore store;
    CalendarExport(context, store, CalendarExportSettings::fromUserDefaults())
        .updateCalendarInOperation(isCancelled, remove);
}

// --- Operations -------------------------------------------------------------

BookBackgroundOperation::BookBackgroundOperation(std::weak_ptr<ZoveVize> zoveVize)
    : zoveVize_(std::move(zoveVize)), abandonment_(std::make_shared<fnd::Cancellation>()),
      backgroundTask_(dev::ScopedBackgroundTask::cancelling(abandonment_)) {}

BookBackgroundOperation::~BookBackgroundOperation() = default;

void BookBackgroundOperation::runOnPrivateContext(
    const std::function<void(ZoveVize&, data::ManagedObjectContext&)>& work) {
    if (isCancelled() || abandoned())
        return;
    auto book = zoveVize_.lock();
    if (!book)
        return;
    auto context = UpdatePipeline::makeBackgroundContext(*book);
    context->performAndWait([&] {
        if (isCancelled() || abandoned())
            return;
        try {
            work(*book, *context);
        } catch (const std::exception& e) {
            logException(e);
        }
    });
}

UpdateDatabaseBackgroundOperation::UpdateDatabaseBackgroundOperation(std::weak_ptr<ZoveVize> zoveVize)
    : BookBackgroundOperation(std::move(zoveVize)) {}

void UpdateDatabaseBackgroundOperation::main() {
    runOnPrivateContext([this](ZoveVize& book, data::ManagedObjectContext& context) {
        bool synced = false;
        bool stopped = false;
        const auto inputs = runUpdate(book, context, synced, stopped, true, [this] { return abandoned(); });
        if (abandoned()) {
            // What its sync saved in batches stays; the next update does the rest again.
            fnd::log(fnd::LogLevel::Warning, "updateDatabaseInBackground: abandoned before its save");
            return;
        }
        if (auto saved = saveUpdate(book, context, inputs, synced, "updateDatabaseInBackground:"); !saved)
            book.noteSaveFailure(saved.error());
        book.setLoaded(true);
        if (book.startupProcessing()) {
            fnd::NotificationCenter::defaultCenter().post(kStartupProcessingDidEndNotification, this);
            book.setStartupProcessing(false);
        }
        UpdatePipeline::updateCalendarInOperation(
            book, context, [this] { return isCancelled() || abandoned(); }, false);
    });
}

UpdateCalendarBackgroundOperation::UpdateCalendarBackgroundOperation(std::weak_ptr<ZoveVize> zoveVize)
    : BookBackgroundOperation(std::move(zoveVize)) {}

void UpdateCalendarBackgroundOperation::main() {
    runOnPrivateContext([this](ZoveVize& book, data::ManagedObjectContext& context) {
        UpdatePipeline::updateCalendarInOperation(
            book, context, [this] { return isCancelled() || abandoned(); }, remove());
        if (auto saved = saveContextIfChanged(context, "startCalendarUpdateInBackground"); !saved)
            book.noteSaveFailure(saved.error());
    });
}

// --- Wiring -----------------------------------------------------------------

std::shared_ptr<void> UpdatePipeline::attach(ZoveVize& book) {
    auto attachment = std::make_shared<Attachment>();
    attachment->book = book.weak_from_this();
    std::weak_ptr<ZoveVize> weak = attachment->book;
    auto& center = fnd::NotificationCenter::defaultCenter();
    attachment->didSave = fnd::ScopedObservation(center, data::kContextDidSaveNotification, nullptr,
                                                 [weak](const fnd::Notification& n) {
                                                     if (auto b = weak.lock())
                                                         mocDidSaveNotification(*b, n);
                                                 });
    attachment->timeChange = fnd::ScopedObservation(center, kSignificantTimeChangeNotification, nullptr,
                                                    [weak](const fnd::Notification&) {
                                                        if (auto b = weak.lock())
                                                            dateChanged(*b);
                                                    });
    // The significant-time-change notification covers the wall clock being
    // set (settimeofday, an NTP step) and zone changes: the application
    // posts it once its system-time watch sees one. The timer covers
    // midnight; it runs on the steady clock, so dateChanged() re-arms it
    // from the new wall clock.
    attachment->armMidnightTimer();
    return attachment;
}

std::shared_ptr<data::ManagedObjectContext> UpdatePipeline::makeBackgroundContext(ZoveVize& book) {
    return book.makeOwnContext(false);
}

double UpdatePipeline::secondsUntilNextMidnight() {
    fnd::Calendar& calendar = MorvainesDate::calendar();
    const fnd::Date now = fnd::now();
    const auto next = calendar.dateByAdding(fnd::CalendarUnit::Day, 1, calendar.startOfDay(now));
    const double seconds = next ? next->timeIntervalSince(now) : 24 * 3600.0;
    // A little past midnight, so that "today" has surely changed.
    return (seconds > 0 ? seconds : 24 * 3600.0) + 1.0;
}

// --- The pipeline -----------------------------------------------------------

bool UpdatePipeline::updateDatabase(ZoveVize& book, data::ManagedObjectContext& context,
                                    const std::function<bool()>& stopRequested) {
    bool synced = false;
    bool stopped = false;
    fnd::ignoreResult(runUpdate(book, context, synced, stopped, false, stopRequested),
                      "only the scheduled update needs the mark it leaves");
    // The caller saves: the map is on disk before then (see saveUpdate).
    book.contactsMap().finishWrite();
    return !stopped;
}

void UpdatePipeline::updateDatabase(ZoveVize& book) {
    fnd::ignoreResult(updateOnMainContext(book, {}), "an update without a stop request runs whole");
}

void UpdatePipeline::updateDatabaseInBackground(ZoveVize& book, bool inBackground) {
    // An application asked to end begins no update of every row (the one
    // the stores' load queues, the one after the start's): it would only
    // hold the end up, or be abandoned; the next start does it.
    if (book.changingPersistentStores() || fnd::EndRequest::isRequested())
        return;
    if (!fnd::RunLoop::isMainThread()) {
        // The background task and the inline update belong to the main thread.
        std::weak_ptr<ZoveVize> weak = book.weak_from_this();
        fnd::RunLoop::main().post([weak, inBackground] {
            if (auto b = weak.lock())
                updateDatabaseInBackground(*b, inBackground);
        });
        return;
    }
    if (inBackground) {
        fnd::OperationQueue& queue = book.updateOperationQueue();
        queue.cancelAllOperations();
        queue.addOperation(std::make_shared<UpdateDatabaseBackgroundOperation>(book.weak_from_this()));
        return;
    }
    updateDatabase(book);
    book.saveBook();
    book.setLoaded(true);
}

bool UpdatePipeline::updateOnMainContext(ZoveVize& book, const std::function<bool()>& stopRequested) {
    auto context = book.mainThreadContext();
    bool whole = true;
    context->performAndWait([&] {
        whole = updateDatabase(book, *context, stopRequested);
        // Nothing half-done stays to be saved later.
        if (!whole)
            context->rollback();
    });
    return whole;
}

void UpdatePipeline::setStartupHold(StartupHold hold) {
    startupHold() = std::move(hold);
}

void UpdatePipeline::updateEventsOnStartup(ZoveVize& book) {
    book.setAutomaticSyncAddressBook(false);
    book.setStartupProcessing(true);
    fnd::NotificationCenter::defaultCenter().post(kStartupProcessingWillBeginNotification, &book);
    MorvainesDate::updateNowTrimmed();
    // The update queued when the book loaded is not run a second time beside
    // this one: a queued one is dropped, a running one is let finish (and
    // when it found nothing to change, the inline update is skipped).
    fnd::OperationQueue& queue = book.updateOperationQueue();
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    if (!book.changingPersistentStores()) {
        const std::function<bool()> stop = startupStopRequest();
        // With nothing else waiting in the main context to be saved (no
        // person's change), the update's save is the update's alone: it is
        // made at once, before anything else can change the context, and
        // given up as the update is (a slow machine writes every row for
        // seconds). Otherwise it is saved as any change is, whole.
        const bool aloneInContext = !book.mainThreadContext()->hasChanges();
        const auto stopped = [] {
            fnd::log(fnd::LogLevel::Warning, "updateEventsOnStartup: stopped for the end; the next start updates");
        };
        if (!updateOnMainContext(book, stop))
            return stopped();
        if (!aloneInContext) {
            book.saveBook();
        } else if (const fnd::Status saved = book.saveBookUnlessStopped(stop);
                   !saved && saved.error().code == data::StoreInterrupted) {
            return stopped();
        }
        book.setLoaded(true);
    }
    if (fnd::UserDefaults::standard().boolForKey(kAutomaticContactSyncDefaultsKey)) {
        const fnd::Dictionary settings = book.settings();
        const fnd::Value* enabled = settings.find(kContactSyncEnabledSettingsKey);
        const fnd::Value* synced = settings.find(kContactsSyncedSettingsKey);
        if (enabled && enabled->asBool() && synced && synced->asBool())
            book.setAutomaticSyncAddressBook(true);
    }
    updateDatabaseInBackground(book, true);
}

void UpdatePipeline::dateChanged(ZoveVize& book) {
    book.setStartupProcessing(true);
    fnd::NotificationCenter::defaultCenter().post(kStartupProcessingWillBeginNotification, &book);
    MorvainesDate::updateNowTrimmed();
    updateDatabaseInBackground(book, true);
    // The next midnight is measured from the new clock.
    if (auto attachment = attachmentOf(book); attachment && fnd::RunLoop::isMainThread())
        attachment->armMidnightTimer();
}

void UpdatePipeline::mocDidSaveNotification(ZoveVize& book, const fnd::Notification& notification) {
    if (book.changingPersistentStores())
        return;
    auto main = book.mainThreadContext();
    if (!main || notification.object == main.get())
        return;
    // The data layer posts this name with the saving context as object, on
    // the saving thread while that context is held: it is alive here.
    const auto* saver = static_cast<const data::ManagedObjectContext*>(notification.object);
    if (!saver || saver->persistentStoreCoordinator() != main->persistentStoreCoordinator())
        return;
    // A child context's save went into its parent, not into the stores.
    if (saver->parentContext())
        return;
    main->performAndWait([&] { main->mergeChangesFromContextDidSaveNotification(notification); });
}

// --- Queue and calendar -----------------------------------------------------

bool UpdatePipeline::backgroundUpdatesInProgress(ZoveVize& book) {
    return book.updateOperationQueue().operationCount() != 0;
}

void UpdatePipeline::cancelBackgroundOperations(ZoveVize& book) {
    book.updateOperationQueue().cancelAllOperations();
}

void UpdatePipeline::startCalendarUpdateInBackground(ZoveVize& book) {
    if (calstore::EventStore::authorizationStatusForEntityType(calstore::EntityType::Event) !=
        calstore::AuthorizationStatus::Authorized)
        return;
    if (!fnd::UserDefaults::standard().boolForKey(kCalendarSyncDefaultsKey))
        return;
    fnd::OperationQueue& queue = book.updateOperationQueue();
    queue.cancelAllOperations();
    auto operation = std::make_shared<UpdateCalendarBackgroundOperation>(book.weak_from_this());
    operation->setRemove(false);
    queue.addOperation(operation);
}

void UpdatePipeline::turnOffCalendar(ZoveVize& book) {
    auto context = makeBackgroundContext(book);
    context->performAndWait([&] {
        updateCalendarInOperation(book, *context, {}, true);
        fnd::ignoreResult(saveContextIfChanged(*context, "turnOffCalendar"), "logged by the save");
    });
}

void UpdatePipeline::updateCalendarInOperation(ZoveVize& book, data::ManagedObjectContext& context,
                                               const std::function<bool()>& isCancelled, bool remove) {
    if (const auto& update = book.collaborators().calendarUpdate)
        update(book, context, isCancelled, remove);
    else
        copyToCalendar(book, context, isCancelled, remove);
}

} // namespace morvaines
