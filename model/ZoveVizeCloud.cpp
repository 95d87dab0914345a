// The book's iCloud machinery: the iCloud store in place of the user store,
// the moves of the user data to and from it, the reset another device asks
// for through the shared iteration number, the settings shared through the
// cloud's key-value store, and the changes iCloud imports. All of it waits
// behind iCloudAvailable(), which only a book given a cloud container answers
// yes to; this system gives none.
#include "model/Backups.h"
#include "model/CloudContainer.h"
#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/TypeName.h"
#include "platform/foundation/UserDefaults.h"

#include <exception>
#include <utility>

namespace morvaines {

namespace {

// The store file and log folder names take ".N" for the iteration through iterationName. For
// example, iteration 3 gives the store "25.iCloudStore.storedata.3" and the log folder
// "25.iCloudData.3".
constexpr const char* kCloudStoreBaseName = "25.iCloudStore.storedata";
constexpr const char* kCloudLogFolderBaseName = "25.iCloudData";
// This file sits in the sandbox stores directory. It holds a keyed archive of one dictionary that
// maps each ubiquity identity token to a folder name; folderForUbiquityToken reads and extends it.
constexpr const char* kTokenFoldersFileName = "TokenFoldersData";
// How long the reset another device asked for waits before it adds the new store.
constexpr double kCloudResetDelay = 10;
// Imported objects are read in a context that is reset after this many.
constexpr int kImportedObjectsPerReset = 40;

// The base name and the iteration are joined by a dot. For example, ("25.iCloudData", 2) gives
// "25.iCloudData.2".
std::string iterationName(const char* base, int iteration) {
    return std::string(base) + "." + std::to_string(iteration);
}

// Both the book's iCloud store and the separate copy stack add their stores with these options, so
// both open with migration turned on.
data::StoreOptions cloudStoreOptions() {
    data::StoreOptions options;
    options.migrate = true;
    return options;
}

// The side files SQLite keeps beside a store file.
void removeStoreFile(const std::filesystem::path& file) {
    // The empty suffix removes the store file itself first, then each side file. Missing items are
    // skipped and failed removals are only logged, so a caller that needs the file gone checks for
    // it afterwards, as switchToLocal does.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path item = file.string() + suffix;
        if (!fnd::FileManager::exists(item))
            continue;
        if (fnd::Status removed = fnd::FileManager::remove(item); !removed)
            logCoreDataError(kBookLogName, removed, "removeStoreFile");
    }
}

// A store of its own over the user store file, for copying.
struct SeparateStack {
    // The stack keeps its own coordinator over the data model, so copying from or into the user
    // store file never touches the book's coordinator_ or mainContext_.
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::ManagedObjectContext> context;
    std::shared_ptr<data::SqliteStore> store;

    // When adding the store fails, FND_TRY returns that error and the half-built stack is dropped.
    // On success the caller owns the stack and must call close() once it is done.
    static fnd::Result<SeparateStack> open(const std::filesystem::path& file) {
        SeparateStack stack;
        stack.coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
        stack.context =
            data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        stack.context->setPersistentStoreCoordinator(stack.coordinator);
        // On a merge conflict, the object's in-memory properties win over what is stored.
        stack.context->setMergePolicy(data::MergePolicy::MergeByPropertyObjectTrump);
        stack.store =
            FND_TRY(stack.coordinator->addPersistentStore(kUserDataConfiguration, file, cloudStoreOptions()));
        return stack;
    }
    void close() {
        // The context is reset on its own queue before the store is removed, so no registered
        // object still points into the removed store. The result of the removal is ignored.
        context->performAndWait([&] { context->reset(); });
        fnd::ignoreResult(coordinator->removePersistentStore(store),
                          data::PersistentStoreCoordinator::kStoreOfThisCoordinator);
    }
};

// What every store switch ends with: the mark cleared, the task ended. A
// switch releases it before it posts its answer, so that whoever hears the
// answer finds the stores no longer changing.
struct SwitchEnd {
    // The book is held by reference, so it must outlive the switch. The switch closures keep a
    // shared_ptr to it, which keeps it alive.
    ZoveVize& book;
    // The background task lives exactly as long as the switch that owns this object.
    dev::ScopedBackgroundTask task;
    bool released = false;
    // The mark is set as soon as the object is built. The destructor clears it on any early
    // return, and release() clears it at most once, because std::exchange makes a second call do
    // nothing.
    explicit SwitchEnd(ZoveVize& b) : book(b) { book.setChangingPersistentStores(true); }
    ~SwitchEnd() { release(); }
    void release() {
        if (!std::exchange(released, true))
            book.setChangingPersistentStores(false);
    }
};

} // namespace

bool ZoveVize::useiCloud() const {
    // Both the user's stored choice and iCloud's availability must be true. A stored yes alone
    // does nothing.
    return fnd::UserDefaults::standard().boolForKey(kiCloudDefaultsKey) && iCloudAvailable();
}

std::shared_ptr<data::SqliteStore> ZoveVize::iCloudStore() const {
    // The stores are swapped from background queues by loadiCloudStore and dropStores, so the
    // pointer is read only under storesMutex_.
    std::lock_guard lock(storesMutex_);
    return iCloudStore_;
}

int ZoveVize::cloudIteration() {
    // The key-value store is synchronized first, and a failure is ignored. The value returned is
    // still the local iteration, not the shared one.
    if (collaborators_.cloud)
        fnd::ignoreResult(collaborators_.cloud->synchronizeKeyValues(),
                          CloudContainer::kExchangedLaterAnyway);
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    // A device that has never stored an iteration starts at 1, and that 1 is written so later
    // calls agree.
    if (defaults.object(kLocalCloudIterationKey).isNull()) {
        defaults.set(kLocalCloudIterationKey, fnd::Value(1));
        fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
    }
    return static_cast<int>(defaults.integerForKey(kLocalCloudIterationKey));
}

std::filesystem::path ZoveVize::iCloudCoreDataLogFilesURL(int iteration) {
    // With no cloud collaborator the container path is empty, so the result is only the relative
    // folder name, such as "25.iCloudData.1".
    const std::filesystem::path container =
        collaborators_.cloud ? collaborators_.cloud->ubiquityURL() : std::filesystem::path();
    return container / iterationName(kCloudLogFolderBaseName, iteration);
}

std::string ZoveVize::folderForUbiquityToken(const std::string& token) {
    const std::filesystem::path file = applicationSandboxStoresDirectory() / kTokenFoldersFileName;
    fnd::Dictionary folders;
    // A missing or unreadable file, or an archive that holds no dictionary, leaves folders empty.
    // The token then gets a new folder.
    if (auto bytes = fnd::FileManager::readFile(file)) {
        if (auto archived = fnd::KeyedUnarchiver::unarchive(*bytes, {});
            archived && archived->value().isDictionary())
            folders = archived->value().asDictionary();
    }
    // A token seen before keeps its folder, so a given iCloud identity always finds the stores it
    // made earlier.
    if (const fnd::Value* folder = folders.find(token); folder && folder->isString())
        return folder->asString();
    // A new token gets a fresh UUID folder name. If archiving or writing fails, the failure is
    // only logged and the name is still returned, but it is not remembered for the next call.
    const std::string folder = newUUIDString();
    folders.set(token, fnd::Value(folder));
    auto bytes = fnd::KeyedArchiver::archivedData(fnd::ArchiveItem(fnd::Value(folders)));
    if (!bytes)
        logCoreDataError(kBookLogName, bytes, "folderForUbiquityToken:");
    else if (fnd::Status written = fnd::FileManager::atomicWrite(file, *bytes); !written)
        logCoreDataError(kBookLogName, written, "folderForUbiquityToken:");
    return folder;
}

std::filesystem::path ZoveVize::iCloudStoreURL(int iteration) {
    // Without a cloud collaborator or an identity token, the empty string serves as the token and
    // gets a folder of its own like any other.
    const std::string token =
        collaborators_.cloud ? collaborators_.cloud->identityToken().value_or("") : std::string();
    const std::filesystem::path folder = applicationSandboxStoresDirectory() / folderForUbiquityToken(token);
    // Failure to create the directory is only logged. Adding the store inside it then fails in
    // loadiCloudStore.
    if (fnd::Status made = fnd::FileManager::createDirectory(folder); !made)
        fnd::log(fnd::LogLevel::Error,
                 "Unable to create iCloud store directory: " + made.error().localizedDescription());
    return folder / iterationName(kCloudStoreBaseName, iteration);
}

fnd::Status ZoveVize::loadiCloudStore() {
    // An iCloud store that is already loaded counts as success, so calling this twice adds one
    // store, not two.
    if (iCloudStore())
        return {};
    if (!collaborators_.cloud)
        return fnd::Error(kBackupErrorDomain, 20, "iCloud is not available.");
    // The iteration is the local one from cloudIteration. Switch and reset code therefore set the
    // local key before calling this, and the store and log names follow it.
    const int iteration = cloudIteration();
    const std::filesystem::path store = iCloudStoreURL(iteration);
    const std::filesystem::path logs = iCloudCoreDataLogFilesURL(iteration);
    fnd::log(fnd::LogLevel::Info,
             "\n\nStore:" + store.string() + "\nDataLog:" + logs.string() +
                 "\nUbiquitousContentName:" + iterationName("25.iCloudStore", iteration) + "\n\n");
    // The store's content, as the other devices find it in the container.
    FND_TRY(fnd::FileManager::createDirectory(logs));
    auto added =
        FND_TRY(coordinator_->addPersistentStore(kUserDataConfiguration, store, cloudStoreOptions()));
    // The lock is taken only after the store is added, so storesMutex_ is not held while the
    // coordinator adds the store.
    std::lock_guard lock(storesMutex_);
    iCloudStore_ = std::move(added);
    return {};
}

void ZoveVize::dropStores() {
    // The lock is held for both removals, so a reader never sees one store gone and the other
    // still present.
    std::lock_guard lock(storesMutex_);
    if (localStore_) {
        // The pointer is reset even when removal fails. A later load therefore adds a new store,
        // and it does not try to remove this one again.
        if (fnd::Status removed = coordinator_->removePersistentStore(localStore_); !removed)
            fnd::log(fnd::LogLevel::Error,
                     "Error removing local store: " + removed.error().localizedDescription());
        localStore_.reset();
    }
    if (iCloudStore_) {
        if (fnd::Status removed = coordinator_->removePersistentStore(iCloudStore_); !removed)
            fnd::log(fnd::LogLevel::Error,
                     "Error removing iCloud Store: " + removed.error().localizedDescription());
        iCloudStore_.reset();
    }
}

void ZoveVize::refreshMainContextAfterStoreChange() {
    // The first reset drops objects from the old stores before updateDatabase reads the new ones.
    // The last reset drops whatever the update loaded, so the main context starts empty.
    mainContext_->performAndWait([&] {
        mainContext_->reset();
        UpdatePipeline::updateDatabase(*this, *mainContext_);
        if (auto saved = saveContextIfChanged(*mainContext_, "refreshMainContextAfterStoreChange"); !saved)
            noteSaveFailure(saved.error());
        mainContext_->reset();
    });
}

void ZoveVize::reloadStoresAfterSwitchingToCloudError() {
    // This rebuilds whatever stores loadPersistentStoresWithLock chooses, then refreshes the main
    // context to match them.
    loadPersistentStoresWithLock();
    refreshMainContextAfterStoreChange();
}

// --- the moves ----------------------------------------------------------------------------------

void ZoveVize::switchToCloud(CloudSwitchCompletion completion, bool overwrite, bool forReset) {
    auto cloud = collaborators_.cloud;
    // Every answer reaches the completion on the main queue, never on the caller's queue. An empty
    // completion is allowed.
    auto finish = [completion](bool succeeded, std::optional<fnd::Error> error) {
        fnd::DispatchQueue::main()->async([completion, succeeded, error] {
            if (completion)
                completion(succeeded, error);
        });
    };
    if (!cloud) {
        finish(false, fnd::Error(kBackupErrorDomain, 20, "iCloud is not available."));
        return;
    }
    fnd::ignoreResult(cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
    // The task is shared so that it outlives both async hops below. It ends when the last closure
    // holding it goes away.
    auto task = std::make_shared<dev::ScopedBackgroundTask>();
    // Background work stops before the stores are dropped under it.
    UpdatePipeline::cancelBackgroundOperations(*this);
    std::shared_ptr<ZoveVize> self = shared_from_this();
    // fileExistsIniCloud answers on the main queue. The switch itself then runs on a global queue
    // so the main queue stays free.
    fileExistsIniCloud([self, cloud, finish, overwrite, forReset, task](bool existsInCloud) {
        fnd::DispatchQueue::global()->async([self, cloud, finish, overwrite, forReset, existsInCloud, task] {
            ZoveVize& book = *self;
            SwitchEnd end(book);
            // report clears the changing mark before it posts the answer, as SwitchEnd requires.
            // Code that reacts to the answer therefore finds the stores settled.
            auto report = [&](bool succeeded, std::optional<fnd::Error> error) {
                end.release();
                finish(succeeded, std::move(error));
            };
            book.dropStores();
            fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
            // Outside a reset, the device adopts the shared iteration and creates it as 1 if no
            // device has set it. For example, a shared 3 makes the local key 3, and
            // loadiCloudStore then opens "….storedata.3".
            if (!forReset) {
                // Every device uses the iteration the key-value store names.
                fnd::Value shared = cloud->keyValue(kCloudIterationKey);
                if (shared.isNull()) {
                    shared = fnd::Value(1);
                    cloud->setKeyValue(kCloudIterationKey, shared);
                    fnd::ignoreResult(cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
                }
                defaults.set(kLocalCloudIterationKey, fnd::Value(shared.asInteger()));
                fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
            }
            // On failure both stores are already gone, so the stores are rebuilt before the answer
            // is reported.
            if (fnd::Status added = book.loadiCloudStore(); !added) {
                fnd::log(fnd::LogLevel::Error,
                         "Unable to add iCloud store: " + added.error().localizedDescription());
                book.reloadStoresAfterSwitchingToCloudError();
                report(false, added.error());
                return;
            }
            // The device's settings go to the key-value store when iCloud has no data yet or is
            // being overwritten. A reset keeps the shared settings.
            if ((!existsInCloud || overwrite) && !forReset)
                book.setUbiquitousStoreToCurrentLocalSettings();
            if (overwrite) {
                // iCloud's data goes, the device's comes in.
                auto cloudContext = UpdatePipeline::makeBackgroundContext(book);
                // Each step runs only if the step before it succeeded. The cloud's objects are
                // deleted and saved, the local file is opened on its own, and its data is copied
                // into the cloud context. The first failure is what gets reported.
                fnd::Status moved = Backups::deleteAllObjectsInContext(*cloudContext);
                if (moved)
                    cloudContext->performAndWait([&] { moved = cloudContext->save(); });
                logCoreDataError(kBookLogName, moved, "switchToCloud:overwrite:forReset:");
                if (moved) {
                    auto local = SeparateStack::open(book.localStoreURL());
                    if (!local) {
                        moved = local.error();
                    } else {
                        moved = Backups::migrateDataFromContext(*local->context, *cloudContext);
                        // The separate stack is closed whether or not the copy succeeded.
                        local->close();
                    }
                    if (!moved)
                        fnd::log(fnd::LogLevel::Error,
                                 "Unable to add local store: " + moved.error().localizedDescription());
                }
                // The book's own stores were dropped at the start, so dropping again here removes
                // the iCloud store added above before the stores are rebuilt.
                if (!moved) {
                    book.dropStores();
                    book.reloadStoresAfterSwitchingToCloudError();
                    report(false, moved.error());
                    return;
                }
            } else {
                // The links to Contacts belong to the data left behind.
                ContactsMap& map = book.contactsMap();
                auto mapLock = map.lock();
                map.clear();
            }
            // The local file is removed only after its data is in iCloud, or, when not
            // overwriting, when the cloud's data is kept.
            removeStoreFile(book.localStoreURL());
            book.dropStores();
            // The stored choice is flipped before settings and stores reload, so the reload picks
            // the iCloud side.
            defaults.set(kiCloudDefaultsKey, fnd::Value(true));
            fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
            fnd::ignoreResult(cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
            book.loadSettingsFromStorage();
            book.loadPersistentStoresWithLock();
            book.refreshMainContextAfterStoreChange();
            // The reset notice is queued on the main queue before report queues the answer.
            fnd::DispatchQueue::main()->async(
                [self] { fnd::NotificationCenter::defaultCenter().post(kMOCResetNotification, self.get()); });
            report(true, std::nullopt);
        });
    });
}

void ZoveVize::switchToLocal(std::function<void(bool)> completion) {
    // Background work stops before anything below touches the stores.
    UpdatePipeline::cancelBackgroundOperations(*this);
    std::shared_ptr<ZoveVize> self = shared_from_this();
    fnd::DispatchQueue::global()->async([self, completion] {
        ZoveVize& book = *self;
        SwitchEnd end(book);
        // On success the reset notice is posted on the main queue just before the completion runs.
        // A failure posts no notice.
        auto finish = [&](bool succeeded) {
            end.release();
            fnd::DispatchQueue::main()->async([self, completion, succeeded] {
                if (succeeded)
                    fnd::NotificationCenter::defaultCenter().post(kMOCResetNotification, self.get());
                if (completion)
                    completion(succeeded);
            });
        };
        book.dropStores();
        // A failed move leaves the stores there were (the iCloud store).
        auto fail = [&](const std::string& what, const fnd::Error& error) {
            fnd::log(fnd::LogLevel::Error, what + error.localizedDescription());
            book.dropStores();
            book.reloadStoresAfterSwitchingToCloudError();
            finish(false);
        };
        // The local file is cleared first so that the copy fills an empty store. If the file is
        // still there, the move fails with code 21 rather than mixing the two sets of data.
        removeStoreFile(book.localStoreURL());
        if (fnd::FileManager::exists(book.localStoreURL()))
            return fail("Unable to remove local store: ",
                        fnd::Error(kBackupErrorDomain, 21, "The file stays."));
        // The iCloud store for the current local iteration is added again as the source of the
        // copy.
        if (fnd::Status added = book.loadiCloudStore(); !added)
            return fail("Unable to add iCloud store: ", added.error());
        // Opening the separate stack over the now absent file makes a fresh local store to copy
        // into.
        auto local = SeparateStack::open(book.localStoreURL());
        if (!local)
            return fail("Unable to add local store: ", local.error());
        auto cloudContext = UpdatePipeline::makeBackgroundContext(book);
        const fnd::Status moved = Backups::migrateDataFromContext(*cloudContext, *local->context);
        // The copy stack is closed before the result is checked, so its store is removed on both
        // paths.
        local->close();
        if (!moved) {
            // A copy that fails partway leaves its file removed, so that no half-filled local
            // store survives.
            removeStoreFile(book.localStoreURL());
            return fail("Unable to add local store: ", moved.error());
        }
        book.dropStores();
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        // Only after the copy succeeds does the stored choice turn to local. Settings and stores
        // are then reloaded from that side.
        defaults.set(kiCloudDefaultsKey, fnd::Value(false));
        fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
        book.loadSettingsFromStorage();
        book.loadPersistentStoresWithLock();
        book.refreshMainContextAfterStoreChange();
        finish(true);
    });
}

void ZoveVize::fileExistsIniCloud(std::function<void(bool)> completion) {
    // Without a cloud collaborator the answer is false. It still arrives on the main queue, like
    // every other answer.
    bool exists = false;
    if (collaborators_.cloud) {
        fnd::ignoreResult(collaborators_.cloud->synchronizeKeyValues(),
                          CloudContainer::kExchangedLaterAnyway);
        const fnd::Value shared = collaborators_.cloud->keyValue(kCloudIterationKey);
        // The shared iteration is used, defaulting to 1. The answer is whether that iteration's
        // log folder exists; loadiCloudStore creates that folder on some device.
        const int iteration = shared.isNull() ? 1 : static_cast<int>(shared.asInteger());
        exists = fnd::FileManager::exists(iCloudCoreDataLogFilesURL(iteration));
    }
    fnd::DispatchQueue::main()->async([completion, exists] {
        if (completion)
            completion(exists);
    });
}

// --- another device -------------------------------------------------------------------------------

bool ZoveVize::checkForCloudReset() {
    auto cloud = collaborators_.cloud;
    if (!cloud)
        return false;
    fnd::ignoreResult(cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const fnd::Value local = defaults.object(kLocalCloudIterationKey);
    const fnd::Value shared = cloud->keyValue(kCloudIterationKey);
    // No reset happens unless the user has iCloud on, both iterations are set, and they differ.
    // For example, with local 2 and shared 3 the local key becomes 3, the stores are dropped, and
    // true is returned at once.
    if (!defaults.boolForKey(kiCloudDefaultsKey) || local.isNull() || shared.isNull() ||
        local.asInteger() == shared.asInteger())
        return false;
    defaults.set(kLocalCloudIterationKey, fnd::Value(shared.asInteger()));
    fnd::ignoreResult(defaults.synchronize(), fnd::UserDefaults::kWrittenLaterAnyway);
    // The mark is set on the calling thread and cleared only on the main queue at the very end,
    // after the alert is dismissed. It stays set for the whole delay.
    setChangingPersistentStores(true);
    UpdatePipeline::cancelBackgroundOperations(*this);
    dropStores();
    auto task = std::make_shared<dev::ScopedBackgroundTask>();
    std::shared_ptr<ZoveVize> self = shared_from_this();
    fnd::DispatchQueue::main()->async([self, task] {
        ZoveVize& book = *self;
        fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeWillBeginNotification, self.get());
        // Listeners first hear that a big change is beginning. The main context is then emptied,
        // because the stores behind it are gone.
        book.mainContext_->reset();
        std::function<void()> dismiss;
        // showProgressAlert is optional. The function it returns closes the alert later, and it is
        // empty when there is no alert.
        if (book.collaborators_.showProgressAlert)
            dismiss = book.collaborators_.showProgressAlert(
                fnd::localizedString("Settings_CloudSync_ResettingiCloud", "Resetting iCloud"));
        book.loadSettingsFromStorage();
        // The new store is added only after kCloudResetDelay, and then on a global queue.
        // loadiCloudStore reads the local key updated above, so it opens the shared iteration.
        fnd::DispatchQueue::main()->after(kCloudResetDelay, [self, task, dismiss] {
            fnd::DispatchQueue::global()->async([self, task, dismiss] {
                ZoveVize& book = *self;
                if (fnd::Status added = book.loadiCloudStore(); added) {
                    // A failure to add the holiday store is only logged. The reset still counts as
                    // done and its notices are posted.
                    if (fnd::Status holidays = book.loadHolidayStore(); !holidays)
                        fnd::log(fnd::LogLevel::Error,
                                 "Unable to add holiday store: " + holidays.error().localizedDescription());
                    book.refreshMainContextAfterStoreChange();
                    fnd::DispatchQueue::main()->async([self] {
                        auto& center = fnd::NotificationCenter::defaultCenter();
                        center.post(kMorvainesBigChangeDidEndNotification, self.get());
                        center.post(kMOCResetNotification, self.get());
                    });
                } else {
                    fnd::log(fnd::LogLevel::Error,
                             "Unable to add iCloud store: " + added.error().localizedDescription());
                    // When adding the iCloud store fails, the stores are rebuilt and neither the
                    // end notice nor the reset notice is posted.
                    book.reloadStoresAfterSwitchingToCloudError();
                }
                // This runs on success and on failure. The task captured here is released with
                // this last closure.
                fnd::DispatchQueue::main()->async([self, task, dismiss] {
                    if (dismiss)
                        dismiss();
                    self->setChangingPersistentStores(false);
                });
            });
        });
    });
    return true;
}

// --- settings through the key-value store ------------------------------------------------------------

void ZoveVize::setUbiquitousStoreToCurrentLocalSettings() {
    // Without a cloud collaborator nothing is written.
    if (!collaborators_.cloud)
        return;
    // Null settings are skipped, so a null local value never overwrites a value in the key-value
    // store.
    for (const auto& [key, value] : settings())
        if (!value.isNull())
            collaborators_.cloud->setKeyValue(key, value);
    fnd::ignoreResult(collaborators_.cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
}

void ZoveVize::watchUbiquitousStore(bool inUse) {
    // Turning the watch on or off happens under settingsMutex_, so the observation is never
    // swapped out while another thread holds it.
    std::lock_guard lock(settingsMutex_);
    if (!inUse) {
        ubiquitousStoreObservation_.reset();
        return;
    }
    CloudContainer* cloud = collaborators_.cloud.get();
    // The observer holds only a weak pointer, so the observation does not keep the book alive. A
    // notice that arrives after the book is gone does nothing.
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    ubiquitousStoreObservation_ = std::make_shared<fnd::ScopedObservation>(
        fnd::NotificationCenter::defaultCenter(), kCloudKeyValueStoreDidChangeExternallyNotification, cloud,
        [weak](const fnd::Notification&) {
            if (auto book = weak.lock())
                book->ubiquitousStoreUpdated();
        });
    fnd::ignoreResult(cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
    // Before the book has loaded, the local iteration follows the shared one, which is created as
    // 1 if missing. The first load then opens the same iteration as the other devices.
    if (!loaded()) {
        fnd::Value shared = cloud->keyValue(kCloudIterationKey);
        if (shared.isNull()) {
            shared = fnd::Value(1);
            cloud->setKeyValue(kCloudIterationKey, shared);
            fnd::ignoreResult(cloud->synchronizeKeyValues(), CloudContainer::kExchangedLaterAnyway);
        }
        fnd::UserDefaults::standard().set(kLocalCloudIterationKey, fnd::Value(shared.asInteger()));
    }
}

void ZoveVize::ubiquitousStoreUpdated() {
    // While settings notices are suspended, changes from other devices are ignored rather than
    // queued.
    if (suspendSettingsNotifications())
        return;
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    // The work runs on a global queue. The reset check goes first, so settings are read after any
    // reset it starts.
    fnd::DispatchQueue::global()->async([weak] {
        if (auto book = weak.lock()) {
            book->checkForCloudReset();
            book->loadSettingsFromStorage();
        }
    });
}

// --- imported changes ---------------------------------------------------------------------------------

void ZoveVize::iCloudChangesImported(const data::ContextSaveInfo& changes) {
    // A pending check for new events is pushed back until the imported changes have settled.
    delayCheckForNewEventsTimer(); // a pending check waits for the imported changes to settle
    // Updated, deleted and inserted ids are gathered into one list, in that order. Only the Image
    // entities among them are acted on below.
    std::vector<data::ManagedObjectID> ids = changes.updated;
    ids.insert(ids.end(), changes.deleted.begin(), changes.deleted.end());
    ids.insert(ids.end(), changes.inserted.begin(), changes.inserted.end());
    mainContext_->performAndWait([&] {
        fnd::log(fnd::LogLevel::Info, "iCloudChangesImported (" + std::to_string(ids.size()) + " Objects)");
        // The pictures that changed are drawn afresh: their cached forms go.
        auto reader = UpdatePipeline::makeBackgroundContext(*this);
        reader->performAndWait([&] {
            try {
                int read = 0;
                for (const data::ManagedObjectID& id : ids) {
                    if (!id.entity() || id.entity()->name() != kImageEntity)
                        continue;
                    // An object the reader already has is used as it is. Otherwise it is fetched,
                    // and a fetch that fails yields null, which is skipped.
                    auto image = std::dynamic_pointer_cast<Image>(reader->objectRegisteredForID(id));
                    if (!image)
                        image = std::dynamic_pointer_cast<Image>(
                            reader->existingObjectWithID(id).valueOr(nullptr));
                    if (image) {
                        // The event's cache is cleared when the image has an event. The contact's
                        // cache is cleared only when it has no event.
                        if (auto event = image->event())
                            clearCachedImagesForObjectID(event->objectID());
                        else if (auto contact = image->contact())
                            clearCachedImagesForObjectID(contact->objectID());
                    }
                    // Only image ids reach this count. For example, with 100 image ids the reader
                    // is reset after the 40th and the 80th, which bounds how many objects it holds
                    // at once.
                    if (++read % kImportedObjectsPerReset == 0)
                        reader->reset();
                }
            } catch (const std::exception& e) {
                fnd::log(fnd::LogLevel::Error,
                         "Exception (" + fnd::demangledTypeName(typeid(e)) + "): " + e.what());
            }
        });
        // The changes are merged into the main context on its own queue, after the caches are
        // cleared.
        mainContext_->mergeChangesFromSaveInfo(changes);
    });
    // The background update runs after the merge, so it sees the imported changes.
    updateDatabaseInBackground(true);
}

// --- the container's files ----------------------------------------------------------------------------

void ZoveVize::nukeCloudData(std::function<void()> completion) {
    if (collaborators_.cloud) {
        const std::filesystem::path container = collaborators_.cloud->ubiquityURL();
        // The container's entries are listed once, before anything is removed. Only paths that
        // contain the log folder name are removed.
        if (auto items = fnd::FileManager::subpaths(container)) {
            for (const std::string& relative : *items) {
                const std::filesystem::path item = container / relative;
                // A folder goes with what is in it: its contents are found gone.
                if (relative.find(kCloudLogFolderBaseName) == std::string::npos ||
                    !fnd::FileManager::exists(item))
                    continue;
                if (fnd::Status removed = fnd::FileManager::remove(item); !removed)
                    logCoreDataError(kBookLogName, removed, "nukeCloudData:");
            }
        }
    }
    // Once, when everything is gone.
    if (completion)
        fnd::DispatchQueue::main()->async(std::move(completion));
}

void ZoveVize::nukeAndPave() {
    // This removes the same files as nukeCloudData but gives no completion, so the caller is not
    // told when they are gone.
    nukeCloudData({});
}

void ZoveVize::debugCloudDirectory() {
    if (!collaborators_.cloud)
        return;
    const std::filesystem::path container = collaborators_.cloud->ubiquityURL();
    fnd::log(fnd::LogLevel::Info, "iCloud Path: " + container.string());
    // Each entry is logged by its path relative to the container. A failed listing logs nothing
    // beyond the container's path.
    if (auto items = fnd::FileManager::subpaths(container))
        for (const std::string& relative : *items)
            fnd::log(fnd::LogLevel::Info, "file: " + relative);
}

} // namespace morvaines
