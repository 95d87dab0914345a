#pragma once

#include "model/Backups.h"
#include "model/Event.h"
#include "model/EventImages.h"
#include "model/MorvainesDate.h"
#include "model/OlderEditionImport.h"
#include "model/StoreProblem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace data {
struct ContextSaveInfo;
class ManagedObjectContext;
class ManagedObjectID;
class PersistentStoreCoordinator;
class SqliteStore;
} // namespace data

namespace fnd {
class OperationQueue;
class Timer;
} // namespace fnd

namespace morvaines {

class AlertStates;
class CloudContainer;
class Contact;
class ContactsChangeListener;
class ContactsMap;
class DisableSources;
class KinlinkCheckSession;

// Posted on the main queue (object: the book, no user info) when the stores
// are loaded and the load's completion has run.
inline constexpr const char* kDatabookLoadedNotification = "DatabookLoaded";
// Posted on the main queue (object: the book) instead, when a store could
// not be added: the load has ended, and storeFailure() says why (its
// kFilePathErrorKey names the file).
inline constexpr const char* kDatabookLoadFailedNotification = "DatabookLoadFailed";
// Posted on the main queue (object: the book) each time a save of the loaded
// stores failed: what was changed since the last save is not kept. Its user
// info says why: kSaveFailedProblemKey (a StoreProblem, as an integer) and
// kSaveFailedErrorKey (the error, as fnd::Error::asValue() makes it: its
// words for people are storeFailureMessage()'s).
inline constexpr const char* kDatabookSaveFailedNotification = "DatabookSaveFailed";
inline constexpr const char* kSaveFailedProblemKey = "StoreProblem";
inline constexpr const char* kSaveFailedErrorKey = "Error";

// User-defaults markers of the one-time upgrades.
inline constexpr const char* kUpgrade103Key = "Upgrade_1.0.3_Holiday";
inline constexpr const char* kUpgrade12Key = "Upgrade_1.2";
// The user's iCloud switch (user defaults); without iCloud it is never used.
inline constexpr const char* kiCloudDefaultsKey = "iCloud";
// The iCloud iteration this device uses (user defaults), and the one every
// device should use (the cloud's key-value store).
inline constexpr const char* kLocalCloudIterationKey = "LocalCloudIteration";
inline constexpr const char* kCloudIterationKey = "CloudIteration";

// Files and folders of the stores, under the Documents folder.
inline constexpr const char* kStoresDirectoryName = "CoreDataStores";
inline constexpr const char* kLocalStoreFileName = "MorvainesPlus.storedata";
inline constexpr const char* kLocalABMetadataFileName = "LocalAddressBook.mapping";
// Beside the map, in Library: the identity of each linked contact's card.
inline constexpr const char* kContactsIdentitiesFileName = "LocalAddressBook.identities";
// The bundle resource "Holidays" of type "storedata", copied into the stores
// folder as "Holidays<CFBundleVersion>.storedata".
inline constexpr const char* kHolidayStoreResourceName = "Holidays";
inline constexpr const char* kHolidayStoreResourceType = "storedata";

// The upper-case country (region) code of a locale identifier ("en_US" ->
// "US", "sr_Latn_RS" -> "RS", "es-419" -> "419", "de_DE@collation=x" ->
// "DE"); empty when the identifier names none.
std::string localeCountryCode(std::string_view localeIdentifier);

// Whether `fileName` (a name, not a path) is a copy of the holiday store of
// any version or one of its SQLite side files: "Holidays*.storedata" and the
// same with "-wal", "-shm" or "-journal".
bool isHolidayStoreFileName(std::string_view fileName);

// The one store object of the process: the object store's stack (the
// coordinator, the main-queue context every screen uses, the user store and
// the holiday store), the settings dictionary and the flags with which the
// other parts of the store coordinate.
//
// Created by sharedBook(); the application starts it with initializeBook(),
// which loads the settings and the stores on a global queue and then, on the
// main queue, marks the home country's holiday group, runs the one-time
// upgrades, saves, posts "DatabookLoaded" and queues a database update.
// Nothing may fetch or save through mainThreadContext() before that.
class ZoveVize : public EventNowDateDelegate, public std::enable_shared_from_this<ZoveVize> {
public:
    // What the book calls for the parts of its database update that reach
    // outside the store. An empty member means the built-in one: the update
    // pipeline, its Contacts sync with the device's Contacts and its copy into
    // the device's calendar. Given when the book is made (tests give stand-ins).
    struct Collaborators {
        // Starts a database update (true: queued; false: inline on the main
        // context); called by updateDatabaseInBackground().
        std::function<void(ZoveVize&, bool inBackground)> updateDatabaseInBackground;
        // The Contacts sync step of the update, on `context` (inside its lock),
        // over the rows the update has read into `states`.
        std::function<void(ZoveVize&, data::ManagedObjectContext&, AlertStates&)> contactsSync;
        // The device-calendar copy on `context`; `isCancelled` answers whether
        // the running operation was cancelled (always false without one).
        std::function<void(ZoveVize&, data::ManagedObjectContext&, const std::function<bool()>& isCancelled,
                           bool remove)>
            calendarUpdate;
        // The user's iCloud; none on this system, so iCloud is never offered.
        std::shared_ptr<CloudContainer> cloud;
        // Shows a "Please wait..." alert under `title` while the book resets
        // its iCloud store for another device; the answer takes it away.
        // Empty: nothing is shown.
        std::function<std::function<void()>(const std::string& title)> showProgressAlert;
    };

    // The process's book, created on first call (thread-safe) with the
    // built-in collaborators; it becomes Event's now-date delegate.
    static ZoveVize& sharedBook();
    static std::shared_ptr<ZoveVize> sharedBookPointer();

    const Collaborators& collaborators() const { return collaborators_; }

    ~ZoveVize() override;
    ZoveVize(const ZoveVize&) = delete;
    ZoveVize& operator=(const ZoveVize&) = delete;

    // --- Start ---------------------------------------------------------------
    // Starts the asynchronous load of the settings and the stores; returns at once.
    void initializeBook();
    // The same load, synchronously on the calling thread, under the loading
    // lock (a load in progress is waited for). Its completion still runs on
    // the main queue.
    void loadPersistentStoresWithLock();
    // Today as a day (Event's source of "today").
    std::optional<MorvainesDate> nowDate() override;
    // The current date and time.
    MorvainesDate nowDateAndTime();
    // Saves the main context when it has changes, asynchronously on the main
    // queue, inside a background task. Callable from any thread. A failed
    // save is logged ("Unresolved error ...") and becomes the book's store
    // failure.
    void saveBook();
    // The same save done now, on the main thread, before returning: for the
    // moments the process may not get back to its run loop (entering the
    // background, terminating) and for work that must see the saved store
    // (a backup started right after). The failure, when the save failed.
    fnd::Status saveBookAndWait();
    // The same save done now, given up once `stop` says so (looked at as its
    // rows are written; see data::ManagedObjectContext::saveUnlessStopped):
    // the main context's changes are then thrown away and StoreInterrupted
    // answered, which is no failure of the store. Only for changes that are
    // made again when lost (the start's update), never a person's.
    fnd::Status saveBookUnlessStopped(const std::function<bool()>& stop);

    // The failure that the book's store work cannot go on after: a store
    // that could not be added (the load then ends without "DatabookLoaded"),
    // a failed save of the main context, or of a background update. Each is
    // logged where it happens; the first is kept. The application ends on it.
    // A refused save stands only until a later save of the store that
    // refused it comes through (the disk was freed, say): from then on it is
    // forgotten, as said at the time; so also once the stores are closed (the
    // application's end asks then). A store that could not be added stands.
    std::optional<fnd::Error> storeFailure() const;
    void noteStoreFailure(const fnd::Error& error);
    // A save of the loaded stores failed: noted as above, and said to whoever
    // shows it ("DatabookSaveFailed"). From any thread.
    void noteSaveFailure(const fnd::Error& error);
    // A save of the main context failed: what it was to write is not kept.
    // The context drops its unsaved changes, so every screen shows what the
    // stores hold and no later save writes them after all; then noted and
    // said as above. Main thread.
    void noteMainContextSaveFailure(const fnd::Error& error);
    // Whether the load failed on the user store's own file (not on the
    // holiday store or the folder) because the file is damaged: then a
    // backup can take its place. A store that could not be opened for its
    // disk (full, not to be written, failing) is never replaced.
    bool localStoreDamaged() const;
    // After the load failed on a damaged user store: its file, with its log
    // and shared-memory files, is moved aside in its folder under its name
    // and ".damaged-yyyy-MM-dd_HH-mm" (kept as it was, for whoever can mend
    // it) and the failure is forgotten, so that the next load starts an
    // empty user store for a backup to come into. Until a restore has taken
    // its place (letSetAsideStoreGo()), a load that fails puts it back
    // (putSetAsideStoreBack()). The error when a file could not be moved
    // (any file moved is then back).
    fnd::Status setDamagedStoreAside();
    // The user store set aside that the book can put back: set aside by
    // setDamagedStoreAside() in this run, or found by the load beside the
    // place of a user store that is not there (the load then fails with
    // BookStoreSetAside instead of starting an empty store).
    std::optional<SetAsideStore> setAsideStore() const;
    // Moves the set-aside store back to its place (with its log and index),
    // first removing the store this run made in its stead when it was set
    // aside for a restore (empty, or what a failed restore left in it), and
    // forgets the store failure: the next load opens it. The error when it
    // could not be moved back: it then stays set aside, and the next start
    // finds it.
    fnd::Status putSetAsideStoreBack();
    // Forgets the set-aside store (its file stays where it is): the user
    // store at its place is the one from now on (a restore filled it), or,
    // when there is none, the next load makes a new one. Forgets the store
    // failure.
    void letSetAsideStoreGo();
    // Forgets the store failure of a load, so that the next load tries the
    // stores again (the disk freed, a permission given).
    void forgetStoreFailure();
    // The application returned to the foreground. Without an iCloud
    // identity there is nothing to compare: no effect.
    void applicationResumed();
    // The end of the book's work, before the process ends: the loads in
    // flight and the update queue end (what is queued cancelled), then its
    // stores close, each file whole with its log copied in, and what the
    // contexts set aside to be destroyed on another thread is gone. Nothing
    // may fetch or save through the book afterwards. Main thread.
    void close();

    // --- The stack -----------------------------------------------------------
    std::shared_ptr<data::PersistentStoreCoordinator> persistentStoreCoordinator() const {
        return coordinator_;
    }
    std::shared_ptr<data::ManagedObjectContext> mainThreadContext() const { return mainContext_; }
    // A context of its own over the stores (store values win a merge): a
    // screen's on the main queue, or background work's. Its saves are merged
    // into the main context; rolling it back touches nothing else.
    std::shared_ptr<data::ManagedObjectContext> makeOwnContext(bool onMainQueue) const;
    std::shared_ptr<data::SqliteStore> localStore() const;
    std::shared_ptr<data::SqliteStore> holidayStore() const;
    // Adds the user store unless attached; the error when it can't be.
    fnd::Status loadLocalStore();
    // Adds the holiday store unless attached. When this bundle version's copy
    // is missing, deletes the copies of other versions (by file name) and
    // copies the bundle's store in. The error when it can't be added (or,
    // with no copy in place, when the copy failed: an empty store is never
    // created in its stead).
    fnd::Status loadHolidayStore();

    // --- Paths ---------------------------------------------------------------
    std::filesystem::path applicationDocumentsDirectory() const;
    // Documents/CoreDataStores, created when missing (a failure is logged;
    // the path is returned in any case).
    std::filesystem::path applicationSandboxStoresDirectory() const;
    std::filesystem::path localStoreURL() const;
    // Documents/CoreDataStores/Holidays<CFBundleVersion>.storedata
    std::filesystem::path localHolidayStoreURL() const;
    // The bundle's holiday store, when the bundle has one.
    std::optional<std::filesystem::path> holidayStoreOriginalURL() const;
    std::filesystem::path localABMetadataURL() const;

    // --- Flags ---------------------------------------------------------------
    // YES once the first database update after loading has run (set by the
    // update pipeline).
    bool loaded() const { return loaded_.load(); }
    void setLoaded(bool v) { loaded_.store(v); }
    // YES while the stores' content is being replaced: updates, checks for
    // new events and save merges do nothing meanwhile.
    bool changingPersistentStores() const { return changingPersistentStores_.load(); }
    void setChangingPersistentStores(bool v) { changingPersistentStores_.store(v); }
    bool startupProcessing() const { return startupProcessing_.load(); }
    void setStartupProcessing(bool v) { startupProcessing_.store(v); }
    bool processCheckingForNewEvents() const { return processCheckingForNewEvents_.load(); }
    void setProcessCheckingForNewEvents(bool v) { processCheckingForNewEvents_.store(v); }
    bool automaticSyncAddressBook() const { return automaticSyncAddressBook_.load(); }
    void setAutomaticSyncAddressBook(bool v) { automaticSyncAddressBook_.store(v); }
    // The serial update queue (one operation at a time).
    fnd::OperationQueue& updateOperationQueue() const { return *updateOperationQueue_; }

    // --- Settings ------------------------------------------------------------
    // The settings dictionary, loaded first when there is none yet. Any thread.
    fnd::Dictionary settings();
    // Replaces the dictionary and stores it at once (every key written to the
    // user defaults, then "MorvainesSettingsDidChangeNotification" on the main queue).
    void setSettings(fnd::Dictionary settings);
    // Changes the dictionary in one step: `change` edits a copy of the
    // current dictionary under the book's lock, and the copy is stored as
    // setSettings() stores it. No other change comes in between the read and
    // the store, so a screen that changes one key keeps every other key as it
    // is now, whoever wrote it.
    void updateSettings(const std::function<void(fnd::Dictionary&)>& change);
    // Loads the dictionary when there is none yet.
    void initializeSettings();
    // Reads every key of the defaults from the user defaults (the default
    // where there is no value) and stores the result; stores once more when
    // a default filled a gap.
    void loadSettingsFromStorage();
    void saveSettingsToStorage();
    // YES from the start of a settings save until its main-queue completion.
    bool suspendSettingsNotifications() const { return suspendSettingsNotifications_.load(); }
    void setSuspendSettingsNotifications(bool v) { suspendSettingsNotifications_.store(v); }
    void endSuspensionOfSettingsNotificationUpdates() { setSuspendSettingsNotifications(false); }

    // --- Default alerts ------------------------------------------------------
    // Each runs on a private context of its own over the book's coordinator
    // (the store's values win a conflict) and returns once its changes are
    // saved and merged into the main context; the failure, when the save
    // failed (logged).
    // Every event back to the default alerts, its row idle, then its sort
    // date and alert state recomputed; inside a background task.
    fnd::Status resetAlerts();
    // The alert state of every event recomputed from the current alert
    // settings.
    fnd::Status updateAlertStatesAfterAlertConfigurationChanges();

    // --- iCloud --------------------------------------------------------------
    // Whether iCloud can be offered: only with a cloud container, which this
    // system has none of; so the user store and the user defaults are used
    // whatever the "iCloud" switch says.
    bool iCloudAvailable() const { return collaborators_.cloud != nullptr; }
    // The "iCloud" switch of the user defaults, where iCloud is available.
    bool useiCloud() const;
    // The container (null: none).
    const std::shared_ptr<CloudContainer>& cloudContainer() const { return collaborators_.cloud; }
    // The iCloud iteration this device uses ("LocalCloudIteration", made 1
    // when missing), after the key-value store's synchronisation.
    int cloudIteration();
    // The iCloud files of an iteration: the container's log folder
    // ("25.iCloudData.<n>") and the iCloud store, in the account's folder of
    // the stores folder ("<folder>/25.iCloudStore.storedata.<n>"; the folder
    // made when missing).
    std::filesystem::path iCloudCoreDataLogFilesURL(int iteration);
    std::filesystem::path iCloudStoreURL(int iteration);
    // The folder (a new UUID the first time) of an account's iCloud stores,
    // kept in "TokenFoldersData" of the stores folder.
    std::string folderForUbiquityToken(const std::string& token);
    // Adds the iCloud store of the current iteration (and makes its log folder).
    fnd::Status loadiCloudStore();
    std::shared_ptr<data::SqliteStore> iCloudStore() const;
    // Takes the user store and the iCloud store off the coordinator (the
    // holiday store stays).
    void dropStores();
    // Moves the user data into the iCloud store: overwrite (the device's
    // data replaces iCloud's) or not (iCloud's data is kept, the device's
    // goes); a reset starts the store of the device's own iteration. The
    // completion runs on the main queue: success, or false and the error.
    using CloudSwitchCompletion = std::function<void(bool succeeded, std::optional<fnd::Error> error)>;
    void switchToCloud(CloudSwitchCompletion completion, bool overwrite, bool forReset);
    // Moves the user data back from the iCloud store into a new user store;
    // the completion runs on the main queue. A failed move reloads the
    // stores there were.
    void switchToLocal(std::function<void(bool succeeded)> completion);
    // Whether the container holds the log folder of the iteration all
    // devices use; the answer on the main queue.
    void fileExistsIniCloud(std::function<void(bool exists)> completion);
    // Another device reset iCloud (the shared iteration is not this
    // device's): this device takes the new iteration and reloads its store,
    // behind a "Resetting iCloud" alert. Whether such a reset started.
    bool checkForCloudReset();
    // Every settings key into the shared key-value store.
    void setUbiquitousStoreToCurrentLocalSettings();
    // Another device changed the key-value store.
    void ubiquitousStoreUpdated();
    // Changes iCloud brought from another device, already in the store: the
    // changed pictures are dropped from the cache, the main context takes
    // the changes and an update follows.
    void iCloudChangesImported(const data::ContextSaveInfo& changes);
    void reloadStoresAfterSwitchingToCloudError();
    // Removes the iteration log folders from the container; the completion
    // (may be empty) runs once when all are gone.
    void nukeCloudData(std::function<void()> completion);
    void nukeAndPave();
    // Logs every file of the container.
    void debugCloudDirectory();

    // --- One-time upgrades (main queue, in the load's completion) ------------
    // Easter Sunday rows carrying the German name of Easter Monday get the
    // right name; contacts lacking one name initial take the other.
    void handle_1_0_3_upgrade();
    // Backups of earlier versions move from Documents/Backups up into Documents.
    void handle_1_2_upgrade();

    // --- Database update -----------------------------------------------------
    // Starts a database update, unless the stores are being changed: through
    // the book's collaborator when it was given one, otherwise through the
    // update pipeline (true: queue an update operation; false: run the update
    // inline on the main context).
    void updateDatabaseInBackground(bool inBackground);

    // --- Update pipeline wiring (model/UpdatePipeline) ------------------------
    // What the update pipeline keeps for this book (its save-merge and
    // time-change observers, the midnight timer); attached by
    // initializeBook() and released with the book.
    std::shared_ptr<void> updatePipelineAttachment() const;

    // --- Contacts ------------------------------------------------------------
    // The book's one Contacts map (Documents/LocalAddressBook.mapping), read
    // by the load; the update pipeline's sync, the source switches and the
    // picture lookup all work on it. A map file that could not be read is
    // replaced by an empty map and the contacts are linked again by name
    // once the stores are loaded.
    // Read from its file on first use when the load has not read it yet.
    ContactsMap& contactsMap();
    // Starts reading the map on a thread of its own while the caller goes on
    // (the start opens the device's Contacts meanwhile). Whoever needs the
    // map first, the load among them, waits for that reading to end, so a
    // map found damaged is known before the load's matchup by name.
    void readContactsMapInBackground();
    // The listening for changes of the device's Contacts (a change asks for
    // an update with the sync); registered by the load when automatic sync
    // is allowed, stopped when Contacts are turned off.
    ContactsChangeListener& contactsChangeListener() const { return *changeListener_; }
    // The Contacts sync asked for by the user: queued on the update queue
    // (never two at once, never beside a queued update), on a private
    // context, then the update pipeline and a save. The completion (may be
    // empty) runs once on the main queue: true when the sync ran and its
    // changes were saved; false when the book went away, the operation was
    // cancelled before it ran (the automatic-sync flag stays set, so the
    // next update syncs) or the save failed.
    void syncAddressBook(std::function<void(bool)> completion);
    // Take the data of the Contacts or Kinlink source out of the store (see
    // DisableSources); return at once, the completion runs on the main queue.
    void disableContacts(std::function<void()> completion);
    void disableKinlink(std::function<void()> completion);
    // The Contacts name preferences (the device's defaults when there is no
    // Contacts database): people sorted by last name, names shown last name
    // first. Contact::displayName follows displayLastNameFirst().
    static bool sortLastNameFirst();
    static bool displayLastNameFirst();
    // Whether the Contacts person linked to a contact of the Contacts source
    // (the person itself, or the first of its linked people, in a selected
    // source) has a birthday or another date. False for other sources,
    // without Contacts access and when no such person is found.
    bool doesContactHaveDatesInAddressBooks(Contact& contact);

    // --- Checks for new events (see NewEventsCheck) ----------------------------
    // All on the main thread. A request arms a 0.25 s one-shot timer (a
    // request still pending is replaced); its firing queues the checks on the
    // main queue unless the stores are being changed or a fired check is
    // waiting already; a cancel in between drops them.
    static constexpr double kCheckForNewEventsInterval = 0.25;
    static constexpr double kCheckForNewEventsDelayedInterval = 5.0;
    void checkForNewEvents();
    // Pushes a pending request back to 5 s (iCloud changes came in); no
    // effect without one.
    void delayCheckForNewEventsTimer();
    void cancelCheckForNewEvents();
    bool checkForNewEventsPending() const;
    void checkForNewTimerFired();
    // The Contacts dry run on a global queue when the automatic Contacts sync
    // is off and the Contacts are synced, enabled and to be checked; the
    // answer lands in "ContactEventChanges" on the main queue.
    void checkForNewContactEvents();
    // The Kinlink check when Kinlink is synced, enabled and to be checked:
    // the session opened without login screen, then the friends request
    // (checkForNewKinlinkFriendsWorkerMethod) and the walk on a global
    // queue; the answer lands in "KinlinkEventChanges" on the main queue.
    void checkForNewKinlinkEvents();
    void checkForNewKinlinkFriendsWorkerMethod();
    // The Kinlink session the check uses (by default one that never opens).
    void setKinlinkCheckSession(std::shared_ptr<KinlinkCheckSession> session);
    std::shared_ptr<KinlinkCheckSession> kinlinkCheckSession() const;
    // The checks begun and not yet ended (their answer stored or dropped),
    // and all the Contacts and Kinlink checks begun so far.
    int newEventsChecksRunning() const { return newEventsChecksRunning_.load(); }
    int newEventsChecksBegun() const { return newEventsChecksBegun_.load(); }
    // Counts the Contacts syncs asked for and ended: odd while one is
    // asked for or running. A Contacts check sees the store and the
    // Contacts as they stood when it began, so one that meets a sync
    // (which brings the changes in and clears the flag) tells nothing.
    unsigned addressBookSyncMark() const { return addressBookSyncMark_.load(); }

    // --- Pictures ------------------------------------------------------------
    EventImageService& imageService() const { return *imageService_; }
    // Shows (true) and hides (false) the application's network activity
    // indicator around the book's downloads; called on the downloading
    // thread. Unset: downloads show nothing.
    void setShowNetworkActivity(std::function<void(bool show)> show);
    gfx::ImagePtr rawImageForEventObjectID(const data::ManagedObjectID& eventID,
                                           const data::ManagedObjectID& contactID, bool thumbnailVersion);
    gfx::ImagePtr loadImageForEventObjectID(const data::ManagedObjectID& eventID,
                                            const data::ManagedObjectID& contactID, int size);
    gfx::ImagePtr cachedImageForEventObjectID(const data::ManagedObjectID& eventID,
                                              const data::ManagedObjectID& contactID, int size) const;
    void clearCachedImagesForObjectID(const data::ManagedObjectID& objectID);

    // --- Backups (see Backups) ------------------------------------------------
    // Writes one backup in the background; the completion runs on the main queue.
    void backup(bool automatic, Backups::BackupCompletion completion);
    // Replaces all user data with the backup's content; the completion runs
    // on the main queue.
    void restoreWithFile(const std::filesystem::path& file, Backups::RestoreCompletion completion);
    // The same, the completion told what was restored; `origin` as Backups takes it.
    void restoreWithFile(const std::filesystem::path& file, Backups::RestoreReportCompletion completion,
                         const std::string& origin = {});
    // Prunes the automatic backups (synchronous).
    void cleanoutOldBackups();

    // --- Import --------------------------------------------------------------
    // Imports the older edition's export file (see OlderEditionImport):
    // call on the main thread; returns at once, the completion runs on the
    // main thread.
    void importMorvainesClassicCustomEntries(const std::filesystem::path& file,
                                             OlderEditionImportCompletion completion);

private:
    friend class ZoveVizeTestApi; // tests make and drop the shared book

    explicit ZoveVize(Collaborators collaborators);
    // A book with these collaborators, made Event's now-date delegate and
    // Contact's source of name and access preferences.
    static std::shared_ptr<ZoveVize> makeShared(Collaborators collaborators);
    static std::mutex& sharedMutex();
    static std::shared_ptr<ZoveVize>& sharedSlot();
    void asyncLoadPersistentStores();
    // Runs `work` on the global queue as one of the pending loads (those
    // the teardown for tests waits for), with the book kept alive meanwhile.
    void runAsPendingLoad(std::function<void(ZoveVize&)> work);
    void loadPersistentStores();
    void completeLoad();
    // Saves the main context when it has changes (on its thread); a failure
    // is logged and noted as the store failure. With a stop, a save given up
    // (see saveBookUnlessStopped()) rolls the context back and is no failure.
    fnd::Status saveMainContext(const std::function<bool()>& stop = {});
    void updateHomeCountryFlags();
    // Observes the cloud's key-value store while iCloud is in use (then
    // also carrying the shared iteration into the device's on the first
    // load), and stops when it is not.
    void watchUbiquitousStore(bool inUse);
    // Main context: reset, the database update, saved, reset again (after a
    // change of the stores).
    void refreshMainContextAfterStoreChange();
    void setupContactsMap();
    void matchupRecoveredContactsMap();

    // Asynchronous loads not finished yet (the teardown for tests waits for them).
    struct PendingLoads {
        std::mutex mutex;
        std::condition_variable done;
        int count = 0;
    };

    const Collaborators collaborators_;
    std::mutex loadingLock_;
    std::shared_ptr<PendingLoads> pendingLoads_;

    std::shared_ptr<data::PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<data::ManagedObjectContext> mainContext_;
    mutable std::mutex storesMutex_;
    std::shared_ptr<data::SqliteStore> localStore_;
    std::shared_ptr<data::SqliteStore> holidayStore_;
    std::shared_ptr<data::SqliteStore> iCloudStore_;
    // The observation of the cloud's key-value store while iCloud is in use.
    std::shared_ptr<void> ubiquitousStoreObservation_;
    std::unique_ptr<fnd::OperationQueue> updateOperationQueue_;

    // The book's own monitor around the settings dictionary.
    std::recursive_mutex settingsMutex_;
    std::optional<fnd::Dictionary> settings_;

    // A failure noted (see storeFailure()); for a refused save, each store
    // that may have refused it (the one its error names, else every store
    // of the book) with the commits it had then: a later commit of one of
    // them is a save that came through.
    struct NotedFailure {
        fnd::Error error;
        std::vector<std::pair<std::weak_ptr<data::SqliteStore>, std::uint64_t>> refusedBy;
    };
    // Whether a later save came through the store that refused `failure`'s
    // save (never for a failure that is no refused save). Reads the stores:
    // called without storeFailureMutex_.
    static bool outlived(const NotedFailure& failure);
    void noteFailure(NotedFailure failure);

    mutable std::mutex storeFailureMutex_;
    // Under storeFailureMutex_; a refused save that a later save outlived
    // is forgotten when next looked at (storeFailure(), noteFailure()).
    mutable std::optional<NotedFailure> storeFailure_;
    // Under storeFailureMutex_: the set-aside store (see setAsideStore()),
    // and whether the user let the one set aside go (a new user store may
    // be made beside it).
    std::optional<SetAsideStore> setAside_;
    bool setAsideLetGo_ = false;
    // Fails with BookStoreSetAside (remembering the file) when the user
    // store is not at `store` but one is set aside beside it, unless a new
    // store may be made beside it.
    fnd::Status refuseNewStoreBesideSetAside(const std::filesystem::path& store);

    std::atomic<bool> loaded_{false};
    std::atomic<bool> changingPersistentStores_{false};
    std::atomic<bool> startupProcessing_{false};
    std::atomic<bool> processCheckingForNewEvents_{false};
    std::atomic<bool> automaticSyncAddressBook_{false};
    std::atomic<bool> suspendSettingsNotifications_{false};

    std::shared_ptr<fnd::Timer> checkForNewEventsTimer_; // main thread only
    std::atomic<int> newEventsChecksRunning_{0};
    std::atomic<int> newEventsChecksBegun_{0};
    std::atomic<unsigned> addressBookSyncMark_{0};
    mutable std::mutex kinlinkCheckSessionMutex_;
    std::shared_ptr<KinlinkCheckSession> kinlinkCheckSession_;

    std::mutex networkActivityMutex_;
    std::function<void(bool)> showNetworkActivity_;

    mutable std::mutex updatePipelineMutex_;
    std::shared_ptr<void> updatePipelineAttachment_;

    // Destroyed in reverse order: the users of the map and of the picture
    // cache go before them.
    std::unique_ptr<ContactsMap> contactsMap_;
    std::once_flag contactsMapSetup_;
    std::atomic<bool> contactsMapRecovered_{false};
    std::unique_ptr<EventImageService> imageService_;
    std::unique_ptr<ContactsChangeListener> changeListener_;
    std::unique_ptr<DisableSources> disableSources_;
};

} // namespace morvaines
