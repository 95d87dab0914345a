#include "model/ZoveVize.h"

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/DataModel.h"
#include "model/DisableSources.h"
#include "model/HolidayGroup.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/UpdateMark.h"
#include "model/UpdatePipeline.h"
#include "platform/contacts/AddressBook.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/ObjectTable.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/SqliteStore.h"
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace morvaines {

namespace {

// The error as the log lines show it: its description and user info.
std::string describe(const fnd::Error& error) {
    return error.localizedDescription() + " (" + fnd::Value(error.userInfo).description() + ")";
}

bool isAlpha(std::string_view s) {
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}
bool isDigits(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

data::StoreOptions storeOptions(const std::filesystem::path& store) {
    data::StoreOptions options;
    options.migrate = true; // automatic migration with an inferred mapping
    // A damaged file is found at the start, before the update writes to it,
    // unless it is exactly as this program left it at its last clean close
    // (noted in the application's own folder).
    options.checkIntegrity = true;
    options.cleanCloseRecord = fnd::AppHome::library() / "Stores" / (store.filename().string() + ".closed");
    return options;
}

} // namespace

std::string localeCountryCode(std::string_view identifier) {
    // Keywords ("@calendar=...") and a POSIX code set (".UTF-8") are not components.
    identifier = identifier.substr(0, identifier.find_first_of("@."));
    std::vector<std::string_view> parts;
    while (!identifier.empty()) {
        const std::size_t cut = identifier.find_first_of("_-");
        parts.push_back(identifier.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        identifier.remove_prefix(cut + 1);
    }
    // language [_Script] [_REGION] ...
    std::size_t i = 1;
    if (i < parts.size() && parts[i].size() == 4 && isAlpha(parts[i]))
        ++i;
    if (i >= parts.size())
        return {};
    const std::string_view region = parts[i];
    if (!((region.size() == 2 && isAlpha(region)) || (region.size() == 3 && isDigits(region))))
        return {};
    std::string code(region);
    for (char& c : code)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

bool isHolidayStoreFileName(std::string_view name) {
    constexpr std::string_view prefix = "Holidays";
    if (name.substr(0, prefix.size()) != prefix)
        return false;
    for (std::string_view suffix : {".storedata", ".storedata-wal", ".storedata-shm", ".storedata-journal"})
        if (name.size() >= prefix.size() + suffix.size() &&
            name.substr(name.size() - suffix.size()) == suffix)
            return true;
    return false;
}

// --- Creation ---------------------------------------------------------------

ZoveVize& ZoveVize::sharedBook() {
    return *sharedBookPointer();
}

std::mutex& ZoveVize::sharedMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ZoveVize>& ZoveVize::sharedSlot() {
    static std::shared_ptr<ZoveVize> instance;
    return instance;
}

std::shared_ptr<ZoveVize> ZoveVize::sharedBookPointer() {
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedSlot();
    if (!instance)
        instance = makeShared({});
    return instance;
}

std::shared_ptr<ZoveVize> ZoveVize::makeShared(Collaborators collaborators) {
    auto book = std::shared_ptr<ZoveVize>(new ZoveVize(std::move(collaborators)));
    Event::setNowDateDelegate(book);
    Contact::setDisplayLastNameFirstProvider(&ZoveVize::displayLastNameFirst);
    Contact::setNameAsWrittenProvider([](std::string_view first, std::string_view last) {
        const auto database = contacts::ContactsDatabase::shared();
        return database ? database->nameAsWritten(first, last) : std::nullopt;
    });
    Contact::setAddressBookAuthorizationProvider([] {
        return std::optional<bool>(contacts::AddressBook::authorizationStatus() ==
                                   contacts::AuthorizationStatus::Authorized);
    });
    return book;
}

ZoveVize::ZoveVize(Collaborators collaborators)
    : collaborators_(std::move(collaborators)), pendingLoads_(std::make_shared<PendingLoads>()) {
    updateOperationQueue_ = std::make_unique<fnd::OperationQueue>("ZoveVize update queue");
    updateOperationQueue_->setMaxConcurrentOperationCount(1);
    // The main thread waits for the queue to drain (start-up, restores, quitting)
    // in its run loop: the last update ending must wake it.
    updateOperationQueue_->setEmptiedHandler([] { fnd::RunLoop::main().wakeUp(); });

    coordinator_ = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    mainContext_ = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::MainQueue);
    mainContext_->setName("main");
    mainContext_->setPersistentStoreCoordinator(coordinator_);
    mainContext_->setStalenessInterval(0.0);
    mainContext_->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);

    // The map is read by the load (setupContactsMap).
    // The cards' identities that check the map's record ids are the
    // application's own data, not a document.
    contactsMap_ = std::make_unique<ContactsMap>(localABMetadataURL(),
                                                 fnd::AppHome::library() / kContactsIdentitiesFileName);
    ContactsMap* map = contactsMap_.get();

    EventImageService::Options images;
    images.mainContext = mainContext_;
    images.addressBookFactory = [] { return contacts::AddressBook::create().valueOr(nullptr); };
    images.recordIDForContact = [map](const std::string& contactID) -> std::optional<std::int32_t> {
        const contacts::RecordID recordID = map->recordIDForContactID(contactID);
        if (recordID < 0)
            return std::nullopt;
        return static_cast<std::int32_t>(recordID);
    };
    images.friendPictureBaseURL = EventImageService::friendPictureBaseURLSetting();
    images.showNetworkActivity = [this](bool show) {
        std::function<void(bool)> handler;
        {
            std::lock_guard lock(networkActivityMutex_);
            handler = showNetworkActivity_;
        }
        if (handler)
            handler(show);
    };
    imageService_ = std::make_unique<EventImageService>(std::move(images));

    // The external-change callback comes on the main run loop, where the
    // update request queues its operation.
    ZoveVize* self = this;
    changeListener_ = std::make_unique<ContactsChangeListener>(
        [self] {
            if (!fnd::UserDefaults::standard().boolForKey(kAutomaticContactSyncDefaultsKey))
                return false;
            const fnd::Dictionary current = self->settings();
            const fnd::Value* enabled = current.find(kContactSyncEnabledSettingsKey);
            const fnd::Value* synced = current.find(kContactsSyncedSettingsKey);
            return enabled && enabled->asBool() && synced && synced->asBool();
        },
        [self] {
            self->setAutomaticSyncAddressBook(true);
            self->updateDatabaseInBackground(true);
        });
    ContactsChangeListener* listener = changeListener_.get();

    EventImageService* service = imageService_.get();
    DisableSources::Hooks hooks;
    hooks.clearCachedImages = [service](const data::ManagedObjectID& id) {
        service->clearCachedImagesForObjectID(id);
    };
    hooks.stopChangeListening = [listener] { listener->disableContacts(); };
    disableSources_ = std::make_unique<DisableSources>(coordinator_, *contactsMap_, std::move(hooks));
}

ZoveVize::~ZoveVize() = default;

std::optional<MorvainesDate> ZoveVize::nowDate() {
    return MorvainesDate::nowTrimmedAsMorvainesDate();
}

MorvainesDate ZoveVize::nowDateAndTime() {
    return MorvainesDate::morvainesDataWithDateAndTime(fnd::now());
}

void ZoveVize::applicationResumed() {
    // The platform offers no iCloud identity token, so there is never a
    // change of account to react to.
}

void ZoveVize::close() {
    // What runs on other threads for the book (loads, updates, saves in the
    // background) ends first, the main thread serving meanwhile what they
    // wait on it for; what is still queued is cancelled.
    fnd::BackgroundWork::finish();
    std::lock_guard loading(loadingLock_);
    for (const auto& store : coordinator_->persistentStores())
        store->close();
    data::ObjectTable::waitForObjectsDestroyedAside();
}

std::shared_ptr<data::SqliteStore> ZoveVize::localStore() const {
    std::lock_guard lock(storesMutex_);
    return localStore_;
}

std::shared_ptr<data::SqliteStore> ZoveVize::holidayStore() const {
    std::lock_guard lock(storesMutex_);
    return holidayStore_;
}

// --- Paths ------------------------------------------------------------------

std::filesystem::path ZoveVize::applicationDocumentsDirectory() const {
    return fnd::AppHome::documents();
}

std::filesystem::path ZoveVize::applicationSandboxStoresDirectory() const {
    const std::filesystem::path dir = applicationDocumentsDirectory() / kStoresDirectoryName;
    if (fnd::Status made = fnd::FileManager::createDirectory(dir); !made)
        fnd::log(fnd::LogLevel::Error, "Unable to create application sandbox stores directory: " +
                                           dir.string() + "\n\tError: " + describe(made.error()));
    return dir;
}

std::filesystem::path ZoveVize::localStoreURL() const {
    return applicationSandboxStoresDirectory() / kLocalStoreFileName;
}

std::filesystem::path ZoveVize::localHolidayStoreURL() const {
    return applicationSandboxStoresDirectory() /
           (std::string(kHolidayStoreResourceName) + fnd::Bundle::main().version() + "." +
            kHolidayStoreResourceType);
}

std::optional<std::filesystem::path> ZoveVize::holidayStoreOriginalURL() const {
    return fnd::Bundle::main().pathForResource(kHolidayStoreResourceName, kHolidayStoreResourceType);
}

std::filesystem::path ZoveVize::localABMetadataURL() const {
    return applicationDocumentsDirectory() / kLocalABMetadataFileName;
}

// --- Loading ----------------------------------------------------------------

void ZoveVize::initializeBook() {
    {
        // The update pipeline's observers and timer, once per book.
        std::lock_guard lock(updatePipelineMutex_);
        if (!updatePipelineAttachment_)
            updatePipelineAttachment_ = UpdatePipeline::attach(*this);
    }
    asyncLoadPersistentStores();
}

void ZoveVize::asyncLoadPersistentStores() {
    runAsPendingLoad([](ZoveVize& book) { book.loadPersistentStoresWithLock(); });
}

void ZoveVize::runAsPendingLoad(std::function<void(ZoveVize&)> work) {
    auto pending = pendingLoads_;
    {
        std::lock_guard lock(pending->mutex);
        ++pending->count;
    }
    fnd::DispatchQueue::global()->async(
        [self = shared_from_this(), pending, work = std::move(work)]() mutable {
            work(*self);
            // The book is let go before the load counts as done, so whoever
            // waits for it may drop the last reference.
            self.reset();
            std::lock_guard lock(pending->mutex);
            --pending->count;
            pending->done.notify_all();
        });
}

void ZoveVize::loadPersistentStoresWithLock() {
    std::lock_guard lock(loadingLock_);
    loadPersistentStores();
}

void ZoveVize::loadPersistentStores() {
    setupContactsMap();
    loadSettingsFromStorage();
    // A backup a killed run left half written is a whole copy of the data: it goes.
    Backups(*this).removeUnfinishedBackups();

    // The iCloud store in place of the user store, when the user keeps the data there.
    if (useiCloud()) {
        if (auto added = loadiCloudStore(); !added)
            fnd::log(fnd::LogLevel::Error, "Unable to add iCloud store: " + describe(added.error()));
    }
    // Without both stores the book cannot go on: the load ends here, and
    // says so on the main queue at once.
    auto fail = [this](const char* what, const fnd::Error& error) {
        fnd::log(fnd::LogLevel::Error, what + describe(error));
        // The store set aside for a restore comes back: the store that was
        // to take its place could not be made.
        if (const auto aside = setAsideStore(); aside && aside->forRestore)
            if (fnd::Status back = putSetAsideStoreBack(); !back)
                fnd::log(fnd::LogLevel::Error,
                         "The store set aside could not be put back: " + describe(back.error()));
        noteStoreFailure(error);
        std::weak_ptr<ZoveVize> weak = weak_from_this();
        fnd::DispatchQueue::main()->async([weak] {
            if (auto book = weak.lock())
                fnd::NotificationCenter::defaultCenter().post(kDatabookLoadFailedNotification, book.get());
        });
    };
    if (auto added = iCloudStore() ? fnd::Status() : loadLocalStore(); !added) {
        fail("Unable to add local store: ", added.error());
        return;
    }
    if (auto added = loadHolidayStore(); !added) {
        fail("Unable to add holiday store: ", added.error());
        return;
    }

    initializeSettings();

    std::weak_ptr<ZoveVize> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        if (auto book = weak.lock())
            book->completeLoad();
    });
}

fnd::Status ZoveVize::loadLocalStore() {
    if (localStore())
        return {};
    const std::filesystem::path url = localStoreURL();
    FND_TRY(refuseNewStoreBesideSetAside(url));
    auto store = FND_TRY(coordinator_->addPersistentStore(kUserDataConfiguration, url, storeOptions(url)));
    std::lock_guard lock(storesMutex_);
    localStore_ = std::move(store);
    return {};
}

fnd::Status ZoveVize::loadHolidayStore() {
    if (holidayStore())
        return {};
    const std::filesystem::path target = localHolidayStoreURL();
    if (!fnd::FileManager::exists(target)) {
        // Copies of earlier versions and their side files go first. They are
        // recognised by their own names only: a folder above the stores whose
        // name holds "Holidays" must not make everything in them match.
        const std::filesystem::path folder = target.parent_path();
        if (auto items = fnd::FileManager::subpaths(folder)) {
            for (const std::string& relative : *items) {
                const std::filesystem::path item = folder / relative;
                if (!isHolidayStoreFileName(item.filename().string()) || !fnd::FileManager::exists(item))
                    continue;
                if (fnd::Status removed = fnd::FileManager::remove(item); !removed)
                    logCoreDataError(kBookLogName, removed, "loadHolidayStore:");
            }
        }
        // The copy appears whole or not at all, so a broken copy is never
        // taken for this version's store at the next start.
        const auto original = holidayStoreOriginalURL();
        if (!original)
            return fnd::Error(fnd::kFileErrorDomain, 2,
                              std::string("The bundle has no resource ") + kHolidayStoreResourceName + "." +
                                  kHolidayStoreResourceType);
        // On failure, adding the store now would create an empty one under
        // this version's name, and no later start would copy the holidays in.
        const fnd::Data bytes = FND_TRY(fnd::FileManager::readFile(*original));
        FND_TRY(fnd::FileManager::atomicWrite(target, bytes));
    }
    auto store =
        FND_TRY(coordinator_->addPersistentStore(kHolidaysConfiguration, target, storeOptions(target)));
    std::lock_guard lock(storesMutex_);
    holidayStore_ = std::move(store);
    return {};
}

void ZoveVize::completeLoad() {
    updateHomeCountryFlags();
    handle_1_0_3_upgrade();
    handle_1_2_upgrade();
    matchupRecoveredContactsMap();
    if (changeListener_->addressBookForChangeListening())
        changeListener_->enableContacts();
    saveBook();
    fnd::NotificationCenter::defaultCenter().post(kDatabookLoadedNotification, this);
    updateDatabaseInBackground(true);
}

void ZoveVize::updateHomeCountryFlags() {
    const std::string country = localeCountryCode(fnd::currentLocaleIdentifier());
    // A locale without a country has no home country ("_" alone would match
    // every country group).
    const std::string prefix = country.empty() ? std::string() : country + "_";
    mainContext_->performAndWait([&] {
        auto groups = mainContext_->executeFetchRequest(data::FetchRequest(kHolidayGroupEntity));
        if (!groups) {
            logCoreDataError(kBookLogName, groups, "databookLoaded");
            return;
        }
        for (const auto& object : *groups) {
            auto group = std::dynamic_pointer_cast<HolidayGroup>(object);
            if (!group)
                continue;
            const std::string key = group->key().value_or("");
            // Country group keys begin with the country code and "_".
            const bool home = !prefix.empty() && key.compare(0, prefix.size(), prefix) == 0;
            const std::optional<bool> current = group->homeCountry();
            if (!current || *current != home)
                group->setHomeCountry(home);
        }
    });
}

// --- Saving -----------------------------------------------------------------

bool ZoveVize::outlived(const NotedFailure& failure) {
    for (const auto& [refusing, commits] : failure.refusedBy) {
        const auto store = refusing.lock();
        if (!store)
            continue;
        // Closed (the application's end closes the stores before it asks),
        // a store still answers with what it had committed until then.
        if (const auto now = store->commitCount(); now && *now > commits)
            return true;
    }
    return false;
}

std::optional<fnd::Error> ZoveVize::storeFailure() const {
    std::optional<NotedFailure> noted;
    {
        std::lock_guard lock(storeFailureMutex_);
        noted = storeFailure_;
    }
    if (!noted)
        return std::nullopt;
    if (!outlived(*noted))
        return noted->error;
    std::lock_guard lock(storeFailureMutex_);
    // Unless another failure took its place meanwhile (one that is set
    // aside, put back or let go).
    if (storeFailure_ && storeFailure_->error == noted->error)
        storeFailure_.reset();
    return storeFailure_ ? std::optional<fnd::Error>(storeFailure_->error) : std::nullopt;
}

void ZoveVize::noteFailure(NotedFailure failure) {
    std::optional<NotedFailure> noted;
    {
        std::lock_guard lock(storeFailureMutex_);
        noted = storeFailure_;
    }
    // The first failure is kept while it stands.
    const bool standing = noted && !outlived(*noted);
    std::lock_guard lock(storeFailureMutex_);
    if (!storeFailure_ || (noted && !standing && storeFailure_->error == noted->error))
        storeFailure_ = std::move(failure);
}

void ZoveVize::noteStoreFailure(const fnd::Error& error) {
    noteFailure({error, {}});
}

void ZoveVize::noteSaveFailure(const fnd::Error& error) {
    // The stores that may have refused it, with their commits now: the one
    // its error names, else each of the book's.
    NotedFailure refused{error, {}};
    const fnd::Value* named = error.userInfo.find(fnd::kFilePathErrorKey);
    // SQLite names the file by its whole path, links followed.
    auto refusedIn = [&](const data::SqliteStore& store) {
        if (!named || !named->isString())
            return true;
        std::error_code ec;
        return store.path() == named->asString() ||
               std::filesystem::equivalent(store.path(), named->asString(), ec);
    };
    for (const auto& store : {localStore(), iCloudStore(), holidayStore()}) {
        if (!store || !refusedIn(*store))
            continue;
        if (const auto commits = store->commitCount())
            refused.refusedBy.emplace_back(store, *commits);
    }
    noteFailure(std::move(refused));
    fnd::Dictionary why;
    why.set(kSaveFailedProblemKey, fnd::Value(static_cast<int>(storeProblem(error))));
    why.set(kSaveFailedErrorKey, error.asValue());
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak, why = std::move(why)] {
        if (auto book = weak.lock())
            fnd::NotificationCenter::defaultCenter().post(kDatabookSaveFailedNotification, book.get(), why);
    });
}

void ZoveVize::noteMainContextSaveFailure(const fnd::Error& error) {
    mainContext_->performAndWait([&] { mainContext_->rollback(); });
    noteSaveFailure(error);
}

std::shared_ptr<data::ManagedObjectContext> ZoveVize::makeOwnContext(bool onMainQueue) const {
    auto context = data::ManagedObjectContext::create(
        onMainQueue ? data::ManagedObjectContext::ConcurrencyType::MainQueue
                    : data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator_);
    context->setMergePolicy(data::MergePolicy::MergeByPropertyStoreTrump);
    return context;
}

fnd::Status ZoveVize::saveMainContext(const std::function<bool()>& stop) {
    if (!mainContext_->hasChanges())
        return {};
    auto saved = stop ? mainContext_->saveUnlessStopped(stop) : mainContext_->save();
    if (!saved && stop && saved.error().code == data::StoreInterrupted) {
        mainContext_->rollback();
        return saved;
    }
    if (!saved) {
        const fnd::Error& error = saved.error();
        fnd::log(fnd::LogLevel::Error, "Unresolved error " + error.localizedDescription() + ", " +
                                           fnd::Value(error.userInfo).description());
        noteMainContextSaveFailure(error);
    }
    return saved;
}

void ZoveVize::saveBook() {
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    // The save is queued from the main thread, behind the work already
    // there; a background task covers it until it has run.
    auto start = [weak] {
        auto book = weak.lock();
        if (!book)
            return;
        auto task = std::make_shared<dev::ScopedBackgroundTask>();
        book->mainContext_->perform([weak, task] {
            if (auto book = weak.lock())
                fnd::ignoreResult(book->saveMainContext(), "logged by the save");
        });
    };
    if (fnd::RunLoop::isMainThread())
        start();
    else
        fnd::RunLoop::main().post(start);
}

fnd::Status ZoveVize::saveBookAndWait() {
    return saveBookUnlessStopped({});
}

fnd::Status ZoveVize::saveBookUnlessStopped(const std::function<bool()>& stop) {
    fnd::Status result;
    mainContext_->performAndWait([&] { result = saveMainContext(stop); });
    return result;
}

// --- Database update ------------------------------------------------------------

void ZoveVize::updateDatabaseInBackground(bool inBackground) {
    if (changingPersistentStores())
        return;
    if (collaborators_.updateDatabaseInBackground)
        collaborators_.updateDatabaseInBackground(*this, inBackground);
    else
        UpdatePipeline::updateDatabaseInBackground(*this, inBackground);
}

std::shared_ptr<void> ZoveVize::updatePipelineAttachment() const {
    std::lock_guard lock(updatePipelineMutex_);
    return updatePipelineAttachment_;
}

// --- Contacts ---------------------------------------------------------------

void ZoveVize::setupContactsMap() {
    std::call_once(contactsMapSetup_, [this] {
        if (contactsMap_->setup() == ContactsMap::LoadResult::Recovered)
            contactsMapRecovered_.store(true);
    });
}

ContactsMap& ZoveVize::contactsMap() {
    setupContactsMap();
    return *contactsMap_;
}

void ZoveVize::readContactsMapInBackground() {
    // setupContactsMap reads the map once: a caller that comes while this
    // reading runs waits for it to end (std::call_once), and one that comes
    // after finds the map read.
    runAsPendingLoad([](ZoveVize& book) { book.setupContactsMap(); });
}

void ZoveVize::matchupRecoveredContactsMap() {
    // An unreadable map file was replaced by an empty map: the contacts of
    // the Contacts source are linked again by name, once.
    if (!contactsMapRecovered_.exchange(false))
        return;
    const fnd::Dictionary current = settings();
    const fnd::Value* groups = current.find(kSettingAddressBookGroups);
    mainContext_->performAndWait([&] {
        auto mapLock = contactsMap_->lock();
        ContactsSync sync(*mainContext_, *contactsMap_, groups ? *groups : fnd::Value());
        sync.matchupContactsWithLocalAddressBook();
    });
}

void ZoveVize::backup(bool automatic, Backups::BackupCompletion completion) {
    Backups(*this).backup(automatic, std::move(completion));
}

void ZoveVize::restoreWithFile(const std::filesystem::path& file, Backups::RestoreCompletion completion) {
    Backups(*this).restoreWithFile(file, std::move(completion));
}

void ZoveVize::restoreWithFile(const std::filesystem::path& file, Backups::RestoreReportCompletion completion,
                               const std::string& origin) {
    Backups(*this).restoreWithFile(file, std::move(completion), origin);
}

void ZoveVize::cleanoutOldBackups() {
    Backups(*this).cleanoutOldBackups();
}

bool ZoveVize::sortLastNameFirst() {
    const auto database = contacts::ContactsDatabase::shared();
    return (database ? database->sortOrdering() : contacts::kDefaultSortOrdering) ==
           contacts::SortOrdering::ByLastName;
}

bool ZoveVize::displayLastNameFirst() {
    const auto database = contacts::ContactsDatabase::shared();
    return (database ? database->compositeNameFormat() : contacts::kDefaultCompositeNameFormat) ==
           contacts::CompositeNameFormat::LastNameFirst;
}

bool ZoveVize::doesContactHaveDatesInAddressBooks(Contact& contact) {
    if (contact.source().value_or(-1) != ContactSourceAddressBook)
        return false;
    const auto addressBook = contacts::AddressBook::create().valueOr(nullptr);
    if (!addressBook)
        return false;
    const contacts::RecordID recordID = contactsMap().recordIDForContact(contact);
    if (recordID < 0)
        return false;
    const fnd::Dictionary current = settings();
    const fnd::Value* groups = current.find(kSettingAddressBookGroups);
    SourceSelection selection(groups ? *groups : fnd::Value());
    const contacts::PersonPtr person = selection.personWithRecordID(*addressBook, recordID);
    return person && (person->birthday() || !person->dates().empty());
}

void ZoveVize::syncAddressBook(std::function<void(bool)> completion) {
    // Should the operation be cancelled before it runs (a newer update
    // replaced it), the flag makes the next update run the sync.
    setAutomaticSyncAddressBook(true);
    addressBookSyncMark_.fetch_add(1);
    auto succeeded = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    // Held while the operation lives; its expiry abandons the sync (see
    // UpdateDatabaseBackgroundOperation): it makes no more new contacts and
    // saves nothing.
    auto abandonment = std::make_shared<fnd::Cancellation>();
    auto task =
        std::make_shared<dev::ScopedBackgroundTask>(dev::ScopedBackgroundTask::cancelling(abandonment));
    auto operation = std::make_shared<fnd::BlockOperation>([weak, succeeded, abandonment, task] {
        auto book = weak.lock();
        if (!book || book->changingPersistentStores())
            return;
        auto context = UpdatePipeline::makeBackgroundContext(*book);
        context->performAndWait([&] {
            try {
                // The pipeline runs the sync on the book's map while the flag
                // is set; asked for, it runs whole even when nothing changed.
                book->setAutomaticSyncAddressBook(true);
                UpdateMark::clear();
                book->contactsMap().setSyncPoint(std::nullopt); // everyone, not only the changed people
                UpdatePipeline::updateDatabase(*book, *context, [&] { return abandonment->isCancelled(); });
                if (abandonment->isCancelled()) {
                    fnd::log(fnd::LogLevel::Warning, "syncAddressBook: abandoned before its save");
                    return;
                }
                const fnd::Status saved = saveContextIfChanged(*context, "syncAddressBook:");
                if (!saved)
                    book->noteSaveFailure(saved.error());
                succeeded->store(saved.ok());
            } catch (const std::exception& e) {
                fnd::log(fnd::LogLevel::Error, std::string("Exception in syncAddressBook: ") + e.what());
            }
        });
    });
    // The queue runs the completion also for an operation cancelled before it started.
    operation->setCompletion([weak, succeeded, completion = std::move(completion)] {
        if (auto book = weak.lock())
            book->addressBookSyncMark_.fetch_add(1);
        if (!completion)
            return;
        const bool ok = succeeded->load();
        fnd::RunLoop::main().post([completion, ok] { completion(ok); });
    });
    updateOperationQueue_->addOperation(operation);
}

void ZoveVize::disableContacts(std::function<void()> completion) {
    contactsMap(); // read before the switch changes it
    disableSources_->disableContacts(std::move(completion));
}

void ZoveVize::disableKinlink(std::function<void()> completion) {
    contactsMap();
    disableSources_->disableKinlink(std::move(completion));
}

// --- Pictures ---------------------------------------------------------------

gfx::ImagePtr ZoveVize::rawImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                 const data::ManagedObjectID& contactID,
                                                 bool thumbnailVersion) {
    return imageService_->rawImageForEventObjectID(eventID, contactID, thumbnailVersion);
}

gfx::ImagePtr ZoveVize::loadImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                  const data::ManagedObjectID& contactID, int size) {
    return imageService_->loadImageForEventObjectID(eventID, contactID, size);
}

gfx::ImagePtr ZoveVize::cachedImageForEventObjectID(const data::ManagedObjectID& eventID,
                                                    const data::ManagedObjectID& contactID, int size) const {
    return imageService_->cachedImageForEventObjectID(eventID, contactID, size);
}

void ZoveVize::setShowNetworkActivity(std::function<void(bool show)> show) {
    std::lock_guard lock(networkActivityMutex_);
    showNetworkActivity_ = std::move(show);
}

void ZoveVize::clearCachedImagesForObjectID(const data::ManagedObjectID& objectID) {
    imageService_->clearCachedImagesForObjectID(objectID);
}

// --- Import -----------------------------------------------------------------

void ZoveVize::importMorvainesClassicCustomEntries(const std::filesystem::path& file,
                                                   OlderEditionImportCompletion completion) {
    OlderEditionImport::Configuration configuration;
    configuration.inboxDirectory = applicationDocumentsDirectory() / kInboxDirectoryName;
    ContactsMap* map = contactsMap_.get();
    configuration.contactIDForRecordID = [map](const std::string& text) -> std::optional<std::string> {
        // Only a whole decimal number names a record.
        contacts::RecordID recordID = 0;
        const char* end = text.data() + text.size();
        const auto [last, ec] = std::from_chars(text.data(), end, recordID);
        if (text.empty() || ec != std::errc() || last != end)
            return std::nullopt;
        return map->contactIDForRecordID(recordID);
    };
    configuration.alertSettings = AlertSettings::fromSettings(settings());
    configuration.today = nowDate();
    OlderEditionImport(std::move(configuration))
        .importMorvainesClassicCustomEntries(file, coordinator_, std::move(completion));
}

} // namespace morvaines
