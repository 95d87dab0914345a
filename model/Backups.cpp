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
#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/TypeName.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace morvaines {

namespace {

constexpr double kRestorePollSeconds = 0.1;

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

fnd::Result<std::vector<std::shared_ptr<data::ManagedObject>>>
fetchAll(data::ManagedObjectContext& context, const char* entity, data::PredicatePtr predicate = nullptr) {
    data::FetchRequest request(entity);
    request.predicate = std::move(predicate);
    return context.executeFetchRequest(request);
}

// A backup that could not be written, in the log's words alone: the person
// reads what the caller says of it ("The backup could not be made.").
fnd::Error backupFailure(int code, std::string description) {
    fnd::Dictionary info;
    info.set(fnd::kDebugDescriptionErrorKey, fnd::Value(std::move(description)));
    return fnd::Error(kBackupErrorDomain, code, std::move(info));
}

// What a test holds a backup with between its steps (see Backups::setStepHold).
std::function<void(BackupStep, const fnd::Cancellation&)>& stepHold() {
    static std::function<void(BackupStep, const fnd::Cancellation&)> hold;
    return hold;
}

// A backup that may be abandoned (given `abandonment`) comes to `step`.
void reachStep(BackupStep step, const fnd::Cancellation& abandonment) {
    if (const auto& hold = stepHold())
        hold(step, abandonment);
}

fnd::Error abandonedBackup() {
    return backupFailure(BackupErrorAbandoned, "The backup was abandoned before it was written.");
}

// Whether a copy given `stop` failed because it was asked to stop (not worth a line in the log).
bool stopped(const fnd::Cancellation* stop) {
    return stop && stop->isCancelled();
}

// Whether a copy that may be stopped is to stop before its next object.
bool stopsBeforeNextObject(const fnd::Cancellation* stop) {
    if (!stop)
        return false;
    reachStep(BackupStep::NextObject, *stop);
    return stop->isCancelled();
}

// The copy without the save: contacts (with what comes along), then the
// events without contact; one given a cancellation stops between objects.
fnd::Status copyObjects(data::ManagedObjectContext& source, data::ManagedObjectContext& destination,
                        const fnd::Cancellation* stop = nullptr) {
    for (const auto& object : FND_TRY(fetchAll(source, kContactEntity))) {
        if (stopsBeforeNextObject(stop))
            return abandonedBackup();
        if (auto contact = std::dynamic_pointer_cast<Contact>(object))
            FND_TRY(Contact::copyContact(*contact, destination));
    }
    for (const auto& object : FND_TRY(fetchAll(source, kEventEntity))) {
        auto event = std::dynamic_pointer_cast<Event>(object);
        if (!event || event->contact())
            continue;
        if (stopsBeforeNextObject(stop))
            return abandonedBackup();
        FND_TRY(Event::copyEvent(*event, destination));
    }
    return {};
}

// How many objects of each kind of the user data.
struct ObjectCounts {
    std::int64_t contacts = 0;
    std::int64_t events = 0;
    std::int64_t rows = 0;
    std::int64_t images = 0;
    bool operator==(const ObjectCounts&) const = default;
};

// What the context's stores hold (inside its lock).
fnd::Result<ObjectCounts> storedObjectCounts(data::ManagedObjectContext& context) {
    ObjectCounts counts;
    for (auto [entity, count] : {std::pair{kContactEntity, &counts.contacts},
                                 {kEventEntity, &counts.events},
                                 {kEventViewEntity, &counts.rows},
                                 {kImageEntity, &counts.images}})
        *count = FND_TRY(context.countForFetchRequest(data::FetchRequest(entity)));
    return counts;
}

// What the context has inserted and not yet saved.
ObjectCounts insertedObjectCounts(data::ManagedObjectContext& context) {
    ObjectCounts counts;
    for (const auto& object : context.insertedObjects()) {
        const std::string& entity = object->entity().name();
        ++*(entity == kContactEntity     ? &counts.contacts
            : entity == kEventEntity     ? &counts.events
            : entity == kEventViewEntity ? &counts.rows
                                         : &counts.images);
    }
    return counts;
}

// Cuts the texts of `objects` longer than the store keeps (notes to
// kMaximumNotesLength, every other text to kMaximumNameLength); how many.
std::size_t shortenLongTexts(const std::vector<std::shared_ptr<data::ManagedObject>>& objects) {
    std::size_t shortened = 0;
    for (const auto& object : objects)
        for (const auto& attribute : object->entity().attributes()) {
            if (attribute.type != data::AttributeType::String)
                continue;
            fnd::Value value = object->value(attribute.name);
            if (!value.isString())
                continue;
            std::string text = value.asString();
            if (fnd::truncateToUtf16Units(text, attribute.name == "notes" ? kMaximumNotesLength
                                                                          : kMaximumNameLength)) {
                object->setValue(attribute.name, fnd::Value(std::move(text)));
                ++shortened;
            }
        }
    return shortened;
}

fnd::Error refusedBackup(int code, const std::string& description) {
    return fnd::Error(kBackupErrorDomain, code, description);
}

// The same inside both contexts; a failure is logged.
fnd::Status copyAllObjects(data::ManagedObjectContext& source, data::ManagedObjectContext& destination,
                           const fnd::Cancellation* stop = nullptr) {
    fnd::Status copied;
    source.performAndWait(
        [&] { destination.performAndWait([&] { copied = copyObjects(source, destination, stop); }); });
    if (!stopped(stop))
        logCoreDataError(kBookLogName, copied, "migrateDataFromContext:toContext:");
    return copied;
}

// A backup file as restore reads it: opened through the checked read-only
// path for files from outside, in a private context of its own, with what
// it holds.
struct OpenedBackup {
    std::shared_ptr<data::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<data::ManagedObjectContext> context;
    std::shared_ptr<data::SqliteStore> store;
    ObjectCounts held;

    // Lets go of the file.
    void close() {
        context->performAndWait([&] { context->reset(); });
        fnd::ignoreResult(coordinator->removePersistentStore(store),
                          data::PersistentStoreCoordinator::kStoreOfThisCoordinator);
    }
};

// Opens the backup; one that holds no events is refused (BackupErrorEmpty).
fnd::Result<OpenedBackup> openBackup(const std::filesystem::path& file) {
    OpenedBackup backup;
    backup.coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    backup.context =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    backup.context->setPersistentStoreCoordinator(backup.coordinator);
    data::StoreOptions options;
    options.readOnly = true;
    options.untrustedFile = true;
    options.migrate = false;
    options.journalMode = data::JournalMode::Delete;
    backup.store = FND_TRY(backup.coordinator->addPersistentStore(kUserDataConfiguration, file, options));
    fnd::Result<ObjectCounts> held = ObjectCounts();
    backup.context->performAndWait([&] { held = storedObjectCounts(*backup.context); });
    backup.held = FND_TRY(std::move(held));
    if (backup.held.events == 0)
        return refusedBackup(BackupErrorEmpty, fnd::localizedString("BackupRestore_EmptyBackup",
                                                                    "The backup holds no events."));
    return backup;
}

// Copies what the backup holds into `destination` (without saving). A
// backup of which not all could be copied (an event of a contact the backup
// does not hold, a row that is not there) is refused (BackupErrorDamaged).
fnd::Status copyBackup(OpenedBackup& backup, data::ManagedObjectContext& destination) {
    FND_TRY(copyAllObjects(*backup.context, destination));
    const ObjectCounts& inBackup = backup.held;
    ObjectCounts copied;
    destination.performAndWait([&] { copied = insertedObjectCounts(destination); });
    if (copied == inBackup)
        return {};
    fnd::logValues(fnd::LogLevel::Error, "Backup refused: it holds ", inBackup.contacts, " contacts, ",
                   inBackup.events, " events, ", inBackup.rows, " rows and ", inBackup.images,
                   " pictures, of which ", copied.contacts, ", ", copied.events, ", ", copied.rows, " and ",
                   copied.images, " could be read");
    // The events that did not come whole: not copied, or without their row.
    const std::int64_t unread =
        std::max<std::int64_t>(inBackup.events - std::min(copied.events, inBackup.rows), 1);
    return refusedBackup(BackupErrorDamaged,
                         fnd::formatString(fnd::localizedString("BackupRestore_DamagedBackup",
                                                                "The backup is damaged: %d of its %d events "
                                                                "could not be read."),
                                           {fnd::Value(unread), fnd::Value(inBackup.events)}));
}

// A refusal as restore says it: the user's data was kept as well.
fnd::Error dataKept(fnd::Error error) {
    if (error.domain != kBackupErrorDomain ||
        (error.code != BackupErrorEmpty && error.code != BackupErrorDamaged))
        return error;
    return refusedBackup(static_cast<int>(error.code),
                         error.localizedDescription() + " " +
                             fnd::localizedString("BackupRestore_DataKept", "Your data was kept as it was."));
}

} // namespace

std::string shortenedTextsNote(std::size_t shortened) {
    if (shortened == 0)
        return {};
    const auto count = static_cast<std::int64_t>(shortened);
    return "\n\n" + fnd::formatLocalizedCount(
                        "Restore_TextsShortened", count,
                        "%d name or note was longer than Morvaines+ keeps and was shortened.",
                        "%d names or notes were longer than Morvaines+ keeps and were shortened.",
                        fnd::kDefaultStringsTable, {fnd::Value(count)});
}

// --- Names and days -----------------------------------------------------------

std::string Backups::backupFileName(fnd::Date date, bool automatic) {
    const auto c = fnd::Calendar::currentGregorian().components(
        fnd::CalendarUnit::Year | fnd::CalendarUnit::Month | fnd::CalendarUnit::Day |
            fnd::CalendarUnit::Hour | fnd::CalendarUnit::Minute,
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
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59)
        return std::nullopt;
    return fnd::daysFromCivil(*year, *month, *day);
}

std::optional<std::filesystem::path> Backups::newestBackup(const std::filesystem::path& folder) {
    const auto names = fnd::FileManager::contentsOfDirectory(folder);
    if (!names)
        return std::nullopt;
    std::optional<std::string> newest;
    for (const std::string& name : *names) {
        if (!name.ends_with(kBackupFileExtension) || !backupDayNumber(name) ||
            (newest && morvainesRestoreCompare(name, *newest) >= 0))
            continue;
        std::error_code ec;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name, ec)))
            newest = name;
    }
    if (!newest)
        return std::nullopt;
    return folder / *newest;
}

std::vector<std::string> Backups::backupFiles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // Links to folders are not followed (the iterator's default).
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        if (!name.ends_with(kBackupFileExtension) || !it->is_regular_file(sec) || it->is_symlink(sec))
            continue;
        std::string relative = it->path().lexically_relative(folder).string();
        if (relative.size() >= 32)
            files.push_back(std::move(relative));
    }
    auto nameOf = [](const std::string& relative) {
        const std::size_t slash = relative.rfind('/');
        return std::string_view(relative).substr(slash == std::string::npos ? 0 : slash + 1);
    };
    std::stable_sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
        return morvainesRestoreCompare(nameOf(a), nameOf(b)) < 0;
    });
    return files;
}

// --- Copy and delete --------------------------------------------------------------

fnd::Status Backups::migrateDataFromContext(data::ManagedObjectContext& source,
                                            data::ManagedObjectContext& destination,
                                            const fnd::Cancellation* cancellation) {
    FND_TRY(copyAllObjects(source, destination, cancellation));
    if (cancellation)
        reachStep(BackupStep::Save, *cancellation);
    fnd::Status saved;
    destination.performAndWait([&] {
        saved = destination.save();
        if (!saved && !stopped(cancellation))
            fnd::log(fnd::LogLevel::Error,
                     "Unable to migrate to local store: " + saved.error().localizedDescription());
    });
    return saved;
}

fnd::Status Backups::deleteAllObjectsInContext(data::ManagedObjectContext& context) {
    fnd::Status deleted;
    context.performAndWait([&] {
        for (const char* entity : {kContactEntity, kEventEntity, kEventViewEntity, kImageEntity}) {
            auto objects = fetchAll(context, entity);
            if (!objects) {
                logCoreDataError(kBookLogName, objects, "deleteAllObjectsInContext:error:");
                deleted = objects.error();
                return;
            }
            for (const auto& object : *objects)
                if (!object->isDeleted())
                    context.deleteObject(object);
        }
    });
    return deleted;
}

// --- Writing a backup -------------------------------------------------------------

namespace {

// The suffix of a backup's file while it is written (after "." and a UUID).
constexpr std::string_view kPartialBackupSuffix = ".partial";

} // namespace

bool Backups::isUnfinishedBackupName(std::string_view name) {
    constexpr std::size_t kUUIDLength = 36;
    if (name.size() < 1 + kUUIDLength + kPartialBackupSuffix.size() || name[0] != '.')
        return false;
    for (std::size_t i = 1; i <= kUUIDLength; ++i) {
        const char c = name[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const std::string_view rest = name.substr(1 + kUUIDLength);
    if (!rest.starts_with(kPartialBackupSuffix))
        return false;
    const std::string_view side = rest.substr(kPartialBackupSuffix.size());
    return side.empty() || side == "-journal" || side == "-wal" || side == "-shm";
}

void Backups::removeUnfinishedBackups() {
    const std::filesystem::path documents = book_.applicationDocumentsDirectory();
    const auto names = fnd::FileManager::contentsOfDirectory(documents);
    if (!names)
        return;
    for (const std::string& name : *names) {
        if (!isUnfinishedBackupName(name))
            continue;
        if (fnd::Status removed = fnd::FileManager::remove(documents / name); !removed)
            logDeletionFailure(removed.error());
        else
            fnd::log(fnd::LogLevel::Warning, "Removed " + name + ", left by a backup that never finished");
    }
}

void Backups::setStepHold(StepHold hold) {
    stepHold() = std::move(hold);
}

BackupResult Backups::backupWorker(bool automatic, std::shared_ptr<const fnd::Cancellation> abandonment) {
    // Without one, the backup is never abandoned.
    if (!abandonment)
        abandonment = std::make_shared<const fnd::Cancellation>();
    auto abandoned = [] {
        fnd::log(fnd::LogLevel::Warning,
                 "The backup was abandoned: the application ended before it was written");
        return abandonedBackup();
    };
    if (abandonment->isCancelled())
        return abandoned();
    cleanoutOldBackups();

    const std::filesystem::path documents = book_.applicationDocumentsDirectory();
    const std::string name = backupFileName(fnd::now(), automatic);
    const std::filesystem::path finalPath = documents / name;
    // Written beside the final name and renamed over it only when complete,
    // so a same-minute backup is replaced only by a good one. The name is
    // not one the pruning takes for a backup.
    const std::filesystem::path partialPath =
        documents / ("." + newUUIDString() + std::string(kPartialBackupSuffix));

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
        fnd::Result<std::int64_t> rows = std::int64_t(0);
        source->performAndWait(
            [&] { rows = source->countForFetchRequest(data::FetchRequest(kEventViewEntity)); });
        if (!rows) {
            logCoreDataError(kBookLogName, rows, "backupWorker:");
            return rows.error();
        }
        if (*rows == 0)
            return std::optional<std::filesystem::path>(); // nothing to back up
    }

    auto coordinator = std::make_shared<data::PersistentStoreCoordinator>(dataModel());
    auto destination =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    destination->setPersistentStoreCoordinator(coordinator);
    destination->setMergePolicy(data::MergePolicy::MergeByPropertyObjectTrump);
    data::StoreOptions options;
    options.journalMode = data::JournalMode::Delete;
    // The save into the backup's file stops once the backup is abandoned
    // (its transaction rolls back), as the copy does between its objects.
    options.interruption = abandonment;
    auto store = coordinator->addPersistentStore(kUserDataConfiguration, partialPath, options);
    if (!store) {
        if (abandonment->isCancelled())
            return abandoned();
        fnd::log(fnd::LogLevel::Error, "Unable to add backup store: " + store.error().localizedDescription());
        return store.error();
    }

    const fnd::Status copied = migrateDataFromContext(*source, *destination, abandonment.get());
    destination->performAndWait([&] { destination->reset(); });
    fnd::ignoreResult(coordinator->removePersistentStore(*store),
                      data::PersistentStoreCoordinator::kStoreOfThisCoordinator);
    store = std::shared_ptr<data::SqliteStore>();
    if (!copied)
        return abandonment->isCancelled() ? abandoned() : copied.error();
    std::error_code ec;
    // Put in place wholly before the backup is abandoned, or not at all.
    reachStep(BackupStep::PutInPlace, *abandonment);
    if (!abandonment->unlessCancelled([&] { std::filesystem::rename(partialPath, finalPath, ec); }))
        return abandoned();
    if (ec) {
        fnd::log(fnd::LogLevel::Error, "Unable to add backup store: " + ec.message());
        fnd::Dictionary info;
        info.set(fnd::kLocalizedDescriptionKey,
                 fnd::Value(fnd::formatLocalized(
                     "BackupRestore_NotPutInPlace", "The backup file %@ could not be put in place.",
                     fnd::kDefaultStringsTable, {fnd::Value(fnd::FileManager::displayPath(finalPath))})));
        info.set(fnd::kLocalizedFailureReasonErrorKey, fnd::Value("rename: " + ec.message()));
        info.set(fnd::kFilePathErrorKey, fnd::Value(finalPath.string()));
        return fnd::Error(kBackupErrorDomain, BackupErrorRenameFailed, std::move(info));
    }
    return std::optional<std::filesystem::path>(finalPath);
}

void Backups::backup(bool automatic, BackupCompletion completion) {
    // Held until the completion has run on the main thread; its expiry
    // abandons the backup.
    auto abandonment = std::make_shared<fnd::Cancellation>();
    auto task =
        std::make_shared<dev::ScopedBackgroundTask>(dev::ScopedBackgroundTask::cancelling(abandonment));
    std::weak_ptr<ZoveVize> weak = book_.weak_from_this();
    fnd::DispatchQueue::global()->async(
        [weak, automatic, abandonment, completion = std::move(completion), task]() mutable {
            BackupResult result = backupFailure(BackupErrorBookGone, "The store is gone.");
            if (auto book = weak.lock()) {
                try {
                    result = Backups(*book).backupWorker(automatic, abandonment);
                } catch (const std::exception& e) {
                    fnd::log(fnd::LogLevel::Error,
                             "EXCEPTION (" + fnd::demangledTypeName(typeid(e)) + "): " + e.what());
                    result = backupFailure(BackupErrorException, e.what());
                }
            }
            fnd::RunLoop::main().post([completion, result, task = std::move(task)] {
                if (completion)
                    completion(result);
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
        if (fnd::Status removed = fnd::FileManager::remove(documents / relative); !removed)
            logDeletionFailure(removed.error());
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
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return morvainesRestoreCompare(a, b) < 0;
        });
        for (std::size_t i = 1; i < names.size(); ++i)
            remove(names[i]);
    }
}

// --- Restore --------------------------------------------------------------------------

namespace {

void finishRestore(const std::shared_ptr<ZoveVize>& book, const Backups::RestoreReportCompletion& completion,
                   fnd::Result<RestoreReport> restored) {
    fnd::RunLoop::main().post([book, completion, restored] {
        if (restored)
            fnd::NotificationCenter::defaultCenter().post(kMOCResetNotification, book.get());
        if (completion)
            completion(restored);
    });
}

// The store the user's events are saved into: the one a restore's origin is written to.
std::shared_ptr<data::SqliteStore> userDataStore(const data::ManagedObjectContext& context) {
    const auto coordinator = context.persistentStoreCoordinator();
    const data::EntityDescription* events =
        coordinator ? coordinator->model()->entity(kEventEntity) : nullptr;
    return events ? coordinator->storeForEntity(events) : nullptr;
}

// The restore proper, on the main queue with the update queue empty and
// changingPersistentStores set.
void restoreOnMainQueue(const std::shared_ptr<ZoveVize>& book, const std::filesystem::path& file,
                        const Backups::RestoreReportCompletion& completion, const std::string& origin) {
    auto main = book->mainThreadContext();

    RestoreReport report;
    auto replace = [&]() -> fnd::Status {
        // What the backup holds is checked before anything is replaced.
        fnd::Result<OpenedBackup> opened = openBackup(file);
        if (!opened)
            return dataKept(opened.error());
        OpenedBackup& backup = *opened;
        FND_TRY(Backups::deleteAllObjectsInContext(*main));
        if (fnd::Status copied = copyBackup(backup, *main); !copied)
            return dataKept(copied.error());
        report.contacts = static_cast<std::size_t>(backup.held.contacts);
        report.events = static_cast<std::size_t>(backup.held.events);
        report.textsShortened = shortenLongTexts(main->insertedObjects());
        if (report.textsShortened > 0)
            fnd::logValues(fnd::LogLevel::Warning, "Restore: ", report.textsShortened,
                           " texts longer than the store keeps were cut");
        // Every row's alert state is computed afresh by the update below.
        for (const auto& object : FND_TRY(fetchAll(*main, kEventViewEntity)))
            if (auto row = std::dynamic_pointer_cast<EventView>(object)) {
                row->setAlertState(AlertStateUninitialized);
                row->setAlertStateChangedDate(std::nullopt);
            }
        const fnd::Dictionary settings = book->settings();
        const fnd::Value* syncEnabled = settings.find(kContactSyncEnabledSettingsKey);
        if (!(syncEnabled && syncEnabled->asBool())) {
            auto manual = data::Predicate::parse("source == %d", {0}).value();
            for (const auto& object : FND_TRY(fetchAll(*main, kContactEntity, manual)))
                if (auto contact = std::dynamic_pointer_cast<Contact>(object))
                    contact->setAbHasImage(false);
        }
        // One save of everything, the origin with it: a failure before it
        // leaves the previous data in the store.
        const fnd::Status saved =
            origin.empty()
                ? main->save()
                : main->save(data::StoreMetadata{userDataStore(*main), kRestoredFromMetadataKey, origin});
        if (!saved) {
            fnd::log(fnd::LogLevel::Error,
                     "Unable to migrate to local store: " + saved.error().localizedDescription());
            return saved;
        }
        backup.close();
        return {};
    };
    fnd::Status restored;
    main->performAndWait([&] {
        // Saves of other contexts were not merged while the stores were
        // being changed: start from what the store holds.
        main->reset();
        restored = replace();
        logCoreDataError(kBookLogName, restored, "restoreWithFile:completion:");
    });

    if (!restored) {
        main->performAndWait([&] { main->reset(); });
        // A store set aside for this restore comes back to its place as it
        // was (the store made for the backup goes): nothing is lost.
        if (const auto aside = book->setAsideStore(); aside && aside->forRestore)
            if (fnd::Status back = book->putSetAsideStoreBack(); !back)
                logCoreDataError(kBookLogName, back, "restoreWithFile:completion:");
        book->setChangingPersistentStores(false);
        finishRestore(book, completion, restored.error());
        return;
    }
    // The backup took the place of a store set aside for it, which stays
    // where it is.
    if (book->setAsideStore())
        book->letSetAsideStoreGo();

    // The links to Contacts follow the restored contacts: a restored contact
    // the map links (a backup of this book keeps its contacts' identities)
    // stays linked to its person as the map says, also when the person's
    // name changed since; the links of contacts the backup does not hold go
    // (and are written), so no holder of the map writes them back. The
    // others are linked by name below; none is added twice by a sync.
    ContactsMap& map = book->contactsMap();
    {
        auto mapLock = map.lock();
        main->performAndWait([&] { map.scrubDudEntries(*main); });
        fnd::ignoreResult(map.write(), "logged by the map; its links are made again by the next sync");
    }
    book->setChangingPersistentStores(false);

    main->performAndWait([&] {
        const fnd::Dictionary settings = book->settings();
        AlertStates states(*main, AlertSettings::fromSettings(settings));
        states.updatePassedCompletedAlertsAndSortDates();
        const fnd::Value* groups = settings.find(kSettingAddressBookGroups);
        {
            auto mapLock = map.lock();
            ContactsSync(*main, map, groups ? *groups : fnd::Value(), [&states](Event& event) {
                states.updateSortDateForEvent(event);
            }).matchupContactsWithLocalAddressBook();
        }
        UpdatePipeline::updateDatabase(*book, *main);
    });
    book->saveBook();
    finishRestore(book, completion, report);
}

} // namespace

fnd::Status Backups::checkBackupFile(const std::filesystem::path& file) {
    OpenedBackup backup = FND_TRY(openBackup(file));
    // The copy goes into a scratch context over the backup's own store, never saved.
    auto scratch =
        data::ManagedObjectContext::create(data::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    scratch->setPersistentStoreCoordinator(backup.coordinator);
    const fnd::Status copied = copyBackup(backup, *scratch);
    scratch->performAndWait([&] { scratch->reset(); });
    backup.close();
    return copied;
}

void Backups::restoreWithFile(const std::filesystem::path& file, RestoreCompletion completion) {
    restoreWithFile(file, RestoreReportCompletion([completion = std::move(completion)](
                                                      const fnd::Result<RestoreReport>& restored) {
                        if (!completion)
                            return;
                        if (restored)
                            completion(fnd::Status());
                        else
                            completion(restored.error());
                    }));
}

std::optional<std::string> Backups::restoredFrom() const {
    const auto main = book_.mainThreadContext();
    const auto store = main ? userDataStore(*main) : nullptr;
    if (!store)
        return std::nullopt;
    fnd::Result<std::optional<std::string>> origin = store->metadataValue(kRestoredFromMetadataKey);
    logCoreDataError(kBookLogName, origin, "restoredFrom");
    return origin ? *origin : std::nullopt;
}

void Backups::restoreWithFile(const std::filesystem::path& file, RestoreReportCompletion completion,
                              const std::string& origin) {
    std::shared_ptr<ZoveVize> book = book_.shared_from_this();
    // Updates, checks and save merges stop now; a running update's save is
    // then not merged into the main context, so nothing waits for the main
    // queue while the queue drains (the wait itself is off the main queue).
    book->setChangingPersistentStores(true);
    UpdatePipeline::cancelBackgroundOperations(*book);
    fnd::DispatchQueue::global()->async([book, file, completion = std::move(completion), origin] {
        while (UpdatePipeline::backgroundUpdatesInProgress(*book))
            std::this_thread::sleep_for(std::chrono::duration<double>(kRestorePollSeconds));
        fnd::RunLoop::main().post(
            [book, file, completion, origin] { restoreOnMainQueue(book, file, completion, origin); });
    });
}

} // namespace morvaines
