#include "model/Backups.h"

#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/DataModel.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace morvaines {

namespace {

constexpr const char* kClassName = "ZoveVize";
constexpr double kRestorePollSeconds = 0.1;

enum BackupErrorCode {
    BackupErrorStoreNotAdded = 1,
    BackupErrorCopyFailed = 2,
    BackupErrorRenameFailed = 3,
    BackupErrorException = 4,
    BackupErrorBookGone = 10,
};

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

std::optional<int> readNumber(std::string_view s, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

// Today's day number in the user's time zone.
long todayDayNumber() {
    const auto c = fnd::Calendar::currentGregorian().components(
        fnd::CalendarUnit::Year | fnd::CalendarUnit::Month | fnd::CalendarUnit::Day, fnd::now());
    return fnd::daysFromCivil(c.year.value_or(1970), c.month.value_or(1), c.day.value_or(1));
}

void logDeletionFailure(const fnd::Error& error) {
    fnd::log(fnd::LogLevel::Error, "error = " + error.localizedDescription());
}

std::vector<std::shared_ptr<data::ManagedObject>> fetchAll(data::ManagedObjectContext& context,
                                                           const char* entity, fnd::Error* error,
                                                           data::PredicatePtr predicate = nullptr) {
    data::FetchRequest request(entity);
    request.predicate = std::move(predicate);
    return context.executeFetchRequest(request, error);
}

// The copy without the save: contacts (with what comes along), then the
// events without contact. Both contexts' locks are taken.
bool copyAllObjects(data::ManagedObjectContext& source, data::ManagedObjectContext& destination,
                    fnd::Error* error) {
    bool ok = true;
    source.performAndWait([&] {
        destination.performAndWait([&] {
            fnd::Error fetchError;
            auto contacts = fetchAll(source, kContactEntity, &fetchError);
            if (!fetchError.domain.empty()) {
                logCoreDataError(kClassName, &fetchError, "migrateDataFromContext:toContext:");
                fnd::setError(error, fetchError);
                ok = false;
                return;
            }
            for (const auto& object : contacts)
                if (auto contact = std::dynamic_pointer_cast<Contact>(object))
                    Contact::copyContact(*contact, destination);
            auto events = fetchAll(source, kEventEntity, &fetchError);
            if (!fetchError.domain.empty()) {
                logCoreDataError(kClassName, &fetchError, "migrateDataFromContext:toContext:");
                fnd::setError(error, fetchError);
                ok = false;
                return;
            }
            for (const auto& object : events)
                if (auto event = std::dynamic_pointer_cast<Event>(object); event && !event->contact())
                    Event::copyEvent(*event, destination);
        });
    });
    return ok;
}

// The exception's type name, demangled where possible.
std::string exceptionName(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}

bool hasError(const fnd::Error& error) {
    return !error.domain.empty() || error.code != 0;
}

} // namespace

// --- Names and days -----------------------------------------------------------

std::string Backups::backupFileName(fnd::Date date, bool automatic) {
    const auto c = fnd::Calendar::currentGregorian().components(
        fnd::CalendarUnit::Year | fnd::CalendarUnit::Month | fnd::CalendarUnit::Day | fnd::CalendarUnit::Hour |
            fnd::CalendarUnit::Minute,
        date);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d_%02d-%02d", c.year.value_or(0), c.month.value_or(0),
                  c.day.value_or(0), c.hour.value_or(0), c.minute.value_or(0));
    return std::string(buffer) + (automatic ? kAutomaticBackupMarker : "") + kBackupFileExtension;
}

std::optional<long> Backups::backupDayNumber(std::string_view name) {
    if (name.size() < 16 || name[4] != '-' || name[7] != '-' || name[10] != '_' || name[13] != '-')
        return std::nullopt;
    const auto year = readNumber(name, 0, 4);
    const auto month = readNumber(name, 5, 2);
    const auto day = readNumber(name, 8, 2);
    const auto hour = readNumber(name, 11, 2);
    const auto minute = readNumber(name, 14, 2);
    if (!year || !month || !day || !hour || !minute)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59)
        return std::nullopt;
    return fnd::daysFromCivil(*year, *month, *day);
}

// --- Copy and delete --------------------------------------------------------------

bool Backups::migrateDataFromContext(data::ManagedObjectContext& source, data::ManagedObjectContext& destination,
                                     fnd::Error* error) {
    if (!copyAllObjects(source, destination, error))
        return false;
    bool saved = false;
    destination.performAndWait([&] {
        fnd::Error saveError;
        saved = destination.save(&saveError);
        if (!saved) {
            fnd::log(fnd::LogLevel::Error, "Unable to migrate to local store: " + saveError.localizedDescription());
            fnd::setError(error, saveError);
        }
    });
    return saved;
}

bool Backups::deleteAllObjectsInContext(data::ManagedObjectContext& context, fnd::Error* error) {
    bool ok = true;
    context.performAndWait([&] {
        for (const char* entity : {kContactEntity, kEventEntity, kEventViewEntity, kImageEntity}) {
            fnd::Error fetchError;
            auto objects = fetchAll(context, entity, &fetchError);
            if (hasError(fetchError)) {
                logCoreDataError(kClassName, &fetchError, "deleteAllObjectsInContext:error:");
                fnd::setError(error, fetchError);
                ok = false;
                return;
            }
            for (const auto& object : objects)
                if (!object->isDeleted())
                    context.deleteObject(object);
        }
    });
    return ok;
}

// --- Writing a backup -------------------------------------------------------------

BackupResult Backups::backupWorker(bool automatic) {
    BackupResult result;
    cleanoutOldBackups();

    const std::filesystem::path documents = book_.applicationDocumentsDirectory();
    const std::string name = backupFileName(fnd::now(), automatic);
    const std::filesystem::path finalPath = documents / name;
    // Written beside the final name and renamed over it only when complete,
    // so a same-minute backup is replaced only by a good one. The name is
    // not one the pruning takes for a backup.
    const std::filesystem::path partialPath = documents / ("." + newUUIDString() + ".partial");

    // Whatever ends the write early (a failure, an exception) takes the partial file with it.
    struct PartialFile {
        std::filesystem::path path;
        ~PartialFile() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } partial{partialPath};

    auto source = UpdatePipeline::makeBackgroundContext(book_);
    if (automatic) {
        std::optional<std::int64_t> rows;
        fnd::Error countError;
        source->performAndWait(
            [&] { rows = source->countForFetchRequest(data::FetchRequest(kEventViewEntity), &countError); });
        if (!rows) {
            logCoreDataError(kClassName, &countError, "backupWorker:");
            result.error = countError;
            return result;
        }
        if (*rows == 0) {
            result.ok = true;  // nothing to back up
            return result;
        }
    }

    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    auto destination = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    destination->setPersistentStoreCoordinator(coordinator);
    destination->setMergePolicy(data::MergePolicy::MergeByPropertyObjectTrump);
    data::StoreOptions options;
    options.journalMode = data::JournalMode::Delete;
    fnd::Error addError;
    auto store = coordinator->addPersistentStore(kUserDataConfiguration, partialPath, options, &addError);
    if (!store) {
        fnd::log(fnd::LogLevel::Error, "Unable to add backup store: " + addError.localizedDescription());
        fnd::FileManager::remove(partialPath);
        result.error = hasError(addError) ? addError
                                          : fnd::Error(kBackupErrorDomain, BackupErrorStoreNotAdded,
                                                       "The backup file could not be created.");
        return result;
    }

    fnd::Error copyError;
    const bool copied = migrateDataFromContext(*source, *destination, &copyError);
    destination->performAndWait([&] { destination->reset(); });
    coordinator->removePersistentStore(store);
    store.reset();
    if (!copied) {
        fnd::FileManager::remove(partialPath);
        result.error = hasError(copyError)
                           ? copyError
                           : fnd::Error(kBackupErrorDomain, BackupErrorCopyFailed, "The backup could not be written.");
        return result;
    }
    fnd::Error moveError;
    std::error_code ec;
    std::filesystem::rename(partialPath, finalPath, ec);
    if (ec) {
        fnd::FileManager::remove(partialPath);
        fnd::log(fnd::LogLevel::Error, "Unable to add backup store: " + ec.message());
        result.error = fnd::Error(kBackupErrorDomain, BackupErrorRenameFailed,
                                  "The backup file could not be put in place: " + ec.message());
        return result;
    }
    result.ok = true;
    result.path = finalPath;
    return result;
}

void Backups::backup(bool automatic, BackupCompletion completion) {
    const ui::BackgroundTaskIdentifier task = ui::Application::shared().beginBackgroundTask();
    std::weak_ptr<ZoveVize> weak = book_.weak_from_this();
    fnd::DispatchQueue::global()->async([weak, automatic, completion = std::move(completion), task] {
        BackupResult result;
        if (auto book = weak.lock()) {
            try {
                result = Backups(*book).backupWorker(automatic);
            } catch (const std::exception& e) {
                fnd::log(fnd::LogLevel::Error, "EXCEPTION (" + exceptionName(e) + "): " + e.what());
                result = BackupResult{};
                result.error = fnd::Error(kBackupErrorDomain, BackupErrorException, e.what());
            }
        } else {
            result.error = fnd::Error(kBackupErrorDomain, BackupErrorBookGone, "The store is gone.");
        }
        // The application object belongs to the main thread: the task ends there, after the completion.
        fnd::RunLoop::main().post([completion, result, task] {
            if (completion)
                completion(result);
            ui::Application::shared().endBackgroundTask(task);
        });
    });
}

// --- Pruning ------------------------------------------------------------------------

void Backups::cleanoutOldBackups() {
    const std::filesystem::path documents = book_.applicationDocumentsDirectory();
    const auto paths = fnd::FileManager::subpaths(documents);
    if (!paths)
        return;
    const long today = todayDayNumber();
    std::map<long, std::vector<std::string>> byDay;
    auto remove = [&](const std::string& relative) {
        fnd::Error error;
        if (!fnd::FileManager::remove(documents / relative, &error))
            logDeletionFailure(error);
    };
    for (const std::string& relative : *paths) {
        if (relative.size() < 27 || relative.find(kBackupFileExtension) == std::string::npos ||
            relative.find(kAutomaticBackupMarker) == std::string::npos)
            continue;
        const auto day = backupDayNumber(relative);
        if (!day || *day == today)
            continue;
        if (today - *day < 29)
            byDay[*day].push_back(relative);
        else
            remove(relative);
    }
    for (auto& [day, names] : byDay) {
        if (names.size() < 2)
            continue;
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return morvainesRestoreCompare(a, b) < 0; });
        for (std::size_t i = 1; i < names.size(); ++i)
            remove(names[i]);
    }
}

// --- Restore --------------------------------------------------------------------------

namespace {

void finishRestore(const std::shared_ptr<ZoveVize>& book, const Backups::RestoreCompletion& completion, bool ok,
                   std::optional<fnd::Error> error) {
    fnd::RunLoop::main().post([book, completion, ok, error] {
        if (ok)
            fnd::NotificationCenter::defaultCenter().post(kMOCResetNotification, book.get());
        if (completion)
            completion(ok, error);
    });
}

// The restore proper, on the main queue with the update queue empty and
// changingPersistentStores set.
void restoreOnMainQueue(const std::shared_ptr<ZoveVize>& book, const std::filesystem::path& file,
                        const Backups::RestoreCompletion& completion) {
    auto main = book->mainThreadContext();
    std::optional<fnd::Error> failure;
    bool failed = false;
    auto fail = [&](const fnd::Error& error, const char* selector) {
        logCoreDataError(kClassName, &error, selector);
        failed = true;
        if (hasError(error))
            failure = error;
    };

    // The backup, through the checked read-only path for files from outside.
    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    auto backupContext = data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    backupContext->setPersistentStoreCoordinator(coordinator);
    data::StoreOptions options;
    options.readOnly = true;
    options.untrustedFile = true;
    options.migrate = false;
    options.journalMode = data::JournalMode::Delete;

    main->performAndWait([&] {
        // Saves of other contexts were not merged while the stores were
        // being changed: start from what the store holds.
        main->reset();

        fnd::Error error;
        auto store = coordinator->addPersistentStore(kUserDataConfiguration, file, options, &error);
        if (!store) {
            if (!hasError(error))
                error = fnd::Error(kBackupErrorDomain, BackupErrorStoreNotAdded, "The backup file cannot be read.");
            fail(error, "restoreWithFile:completion:");
            return;
        }
        if (!Backups::deleteAllObjectsInContext(*main, &error)) {
            fail(error, "restoreWithFile:completion:");
            return;
        }
        if (!copyAllObjects(*backupContext, *main, &error)) {
            fail(error, "restoreWithFile:completion:");
            return;
        }
        // Every row's alert state is computed afresh by the update below.
        auto rows = fetchAll(*main, kEventViewEntity, &error);
        if (hasError(error)) {
            fail(error, "restoreWithFile:completion:");
            return;
        }
        for (const auto& object : rows)
            if (auto row = std::dynamic_pointer_cast<EventView>(object)) {
                row->setAlertState(AlertStateUninitialized);
                row->setAlertStateChangedDate(std::nullopt);
            }
        const fnd::Dictionary settings = book->settings();
        const fnd::Value* syncEnabled = settings.find(kContactSyncEnabledSettingsKey);
        if (!(syncEnabled && syncEnabled->asBool())) {
            auto contacts = fetchAll(*main, kContactEntity, &error, data::Predicate::parse("source == %d", {0}));
            if (hasError(error)) {
                fail(error, "restoreWithFile:completion:");
                return;
            }
            for (const auto& object : contacts)
                if (auto contact = std::dynamic_pointer_cast<Contact>(object))
                    contact->setAbHasImage(false);
        }
        // One save of everything: a failure before it leaves the previous data in the store.
        if (!main->save(&error)) {
            fnd::log(fnd::LogLevel::Error, "Unable to migrate to local store: " + error.localizedDescription());
            fail(error, "restoreWithFile:completion:");
            return;
        }
        backupContext->performAndWait([&] { backupContext->reset(); });
        coordinator->removePersistentStore(store);
    });

    if (failed) {
        main->performAndWait([&] { main->reset(); });
        book->setChangingPersistentStores(false);
        finishRestore(book, completion, false, failure);
        return;
    }

    // The links to Contacts refer to the replaced contacts. The book's own
    // map is cleared (and written), so no holder of it writes old links back.
    ContactsMap& map = book->contactsMap();
    {
        auto mapLock = map.lock();
        map.clear();
    }
    book->setChangingPersistentStores(false);

    main->performAndWait([&] {
        const fnd::Dictionary settings = book->settings();
        AlertStates states(*main, AlertSettings::fromSettings(settings));
        states.updatePassedCompletedAlertsAndSortDates();
        const fnd::Value* groups = settings.find(kSettingAddressBookGroups);
        {
            auto mapLock = map.lock();
            ContactsSync(*main, map, groups ? *groups : fnd::Value(),
                         [&states](Event& event) { states.updateSortDateForEvent(event); })
                .matchupContactsWithLocalAddressBook();
        }
        UpdatePipeline::updateDatabase(*book, *main);
    });
    book->saveBook();
    finishRestore(book, completion, true, std::nullopt);
}

} // namespace

void Backups::restoreWithFile(const std::filesystem::path& file, RestoreCompletion completion) {
    std::shared_ptr<ZoveVize> book = book_.shared_from_this();
    // Updates, checks and save merges stop now; a running update's save is
    // then not merged into the main context, so nothing waits for the main
    // queue while the queue drains (the wait itself is off the main queue).
    book->setChangingPersistentStores(true);
    UpdatePipeline::cancelBackgroundOperations(*book);
    fnd::DispatchQueue::global()->async([book, file, completion = std::move(completion)] {
        while (UpdatePipeline::backgroundUpdatesInProgress(*book))
            std::this_thread::sleep_for(std::chrono::duration<double>(kRestorePollSeconds));
        fnd::RunLoop::main().post([book, file, completion] { restoreOnMainQueue(book, file, completion); });
    });
}

} // namespace morvaines
