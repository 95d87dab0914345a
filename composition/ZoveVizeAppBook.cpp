/*
 * Implements the application's book interface over the process-wide ZoveVize book, forwarding each
 * call to ZoveVize::sharedBook() or to the update pipeline on it. Loading goes through
 * initializeBook. When a store fails, loadFailure describes the failure, and each recovery call
 * changes the store's state before it initializes the book again. Reads of the main-thread context
 * run inside performAndWait, so their results are ready when the call returns.
 */
#include "composition/ZoveVizeAppBook.h"

#include "model/AlertStates.h"
#include "model/MovedAddressBooks.h"
#include "model/NotificationSchedule.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Model.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedObservation.h"
#include "screens/event/KinlinkService.h"

namespace morvaines {

// The shared book's address is the sender value that notifications of the book are matched
// against.
const void* ZoveVizeAppBook::notificationSender() const {
    return &ZoveVize::sharedBook();
}

void ZoveVizeAppBook::initializeBook() {
    // The check for new friends asks the Kinlink client (nothing without a
    // session it can open from its cached token).
    ZoveVize::sharedBook().setKinlinkCheckSession(makeKinlinkCheckSession());
    // The check session is set before this call, so it is in place once the book starts.
    ZoveVize::sharedBook().initializeBook();
}

std::optional<StoreLoadFailure> ZoveVizeAppBook::loadFailure() const {
    ZoveVize& book = ZoveVize::sharedBook();
    const auto error = book.storeFailure();
    if (!error)
        return std::nullopt;
    StoreLoadFailure failure;
    // The file is taken from the error's user info only when that entry is present and is a
    // string; otherwise failure.file keeps its default.
    if (const fnd::Value* file = error->userInfo.find(fnd::kFilePathErrorKey); file && file->isString())
        failure.file = file->asString();
    failure.error = *error;
    failure.problem = storeProblem(*error);
    // Only a damaged local store counts as replaceable, and only then is the newest backup in the
    // documents directory looked up.
    failure.replaceable = book.localStoreDamaged();
    if (failure.replaceable)
        failure.newestBackup = Backups::newestBackup(book.applicationDocumentsDirectory());
    // The set-aside store is read only for the SetAside problem.
    if (failure.problem == StoreProblem::SetAside)
        failure.setAside = book.setAsideStore();
    return failure;
}

fnd::Status ZoveVizeAppBook::reloadWithoutDamagedStore() {
    ZoveVize& book = ZoveVize::sharedBook();
    // If setting the damaged store aside fails, that status is returned and the book is not
    // initialized again.
    FND_TRY(book.setDamagedStoreAside());
    book.initializeBook();
    return {};
}

void ZoveVizeAppBook::retryLoad() {
    ZoveVize& book = ZoveVize::sharedBook();
    book.forgetStoreFailure();
    book.initializeBook();
}

fnd::Status ZoveVizeAppBook::putSetAsideStoreBack() {
    ZoveVize& book = ZoveVize::sharedBook();
    // As above, a failure to put the store back returns before the book is initialized.
    FND_TRY(book.putSetAsideStoreBack());
    book.initializeBook();
    return {};
}

void ZoveVizeAppBook::startWithoutSetAsideStore() {
    ZoveVize& book = ZoveVize::sharedBook();
    // Letting the set-aside store go returns no status, so the book is always initialized
    // afterwards.
    book.letSetAsideStoreGo();
    book.initializeBook();
}

bool ZoveVizeAppBook::loaded() const {
    return ZoveVize::sharedBook().loaded();
}

ChosenAddressBooksNotFound ZoveVizeAppBook::followChosenAddressBooks() {
    const auto database = contacts::ContactsDatabase::shared();
    // Without a Contacts database, a default-constructed result is returned and no address book is
    // followed.
    if (!database)
        return {};
    return morvaines::followChosenAddressBooks(ZoveVize::sharedBook(), *database);
}

void ZoveVizeAppBook::setShowNetworkActivity(std::function<void(bool show)> show) {
    ZoveVize::sharedBook().setShowNetworkActivity(std::move(show));
}

void ZoveVizeAppBook::updateEventsOnStartup() {
    UpdatePipeline::updateEventsOnStartup(ZoveVize::sharedBook());
}

void ZoveVizeAppBook::checkForNewEvents() {
    ZoveVize::sharedBook().checkForNewEvents();
}

void ZoveVizeAppBook::cancelCheckForNewEvents() {
    ZoveVize::sharedBook().cancelCheckForNewEvents();
}

std::int64_t ZoveVizeAppBook::alertedEventsCount(int listFilter) {
    auto context = ZoveVize::sharedBook().mainThreadContext();
    std::int64_t count = 0;
    // performAndWait runs the count on the context's queue and blocks until it ends, so count is
    // set before it is returned.
    context->performAndWait([&] { count = morvaines::alertedEventsCount(listFilter, *context); });
    return count;
}

std::optional<std::vector<dev::LocalNotification>> ZoveVizeAppBook::notifications() {
    ZoveVize& book = ZoveVize::sharedBook();
    // nullopt tells callers that the book has not loaded, which differs from an empty schedule.
    if (!book.loaded())
        return std::nullopt;
    auto context = book.mainThreadContext();
    // The alert settings are read once, outside the context block, and the block then uses them.
    const AlertSettings settings = AlertSettings::fromSettings(book.settings());
    std::vector<dev::LocalNotification> schedule;
    context->performAndWait([&] { schedule = buildNotificationSchedule(*context, settings); });
    return schedule;
}

// The returned pointer owns the observation: the observer runs for saves of the main-thread
// context only while the caller keeps that pointer.
std::shared_ptr<void> ZoveVizeAppBook::observeMainContextSaves(std::function<void()> observer) {
    return std::make_shared<fnd::ScopedObservation>(
        fnd::NotificationCenter::defaultCenter(), data::kContextDidSaveNotification,
        ZoveVize::sharedBook().mainThreadContext().get(),
        [observer = std::move(observer)](const fnd::Notification&) { observer(); });
}

bool ZoveVizeAppBook::mainContextHasChanges() {
    auto context = ZoveVize::sharedBook().mainThreadContext();
    bool changes = false;
    // hasChanges is read on the context's own queue and is known when performAndWait returns.
    context->performAndWait([&] { changes = context->hasChanges(); });
    return changes;
}

fnd::Status ZoveVizeAppBook::saveBookAndWait() {
    return ZoveVize::sharedBook().saveBookAndWait();
}

void ZoveVizeAppBook::backup(bool automatic) {
    // The book's backup is started with no completion.
    ZoveVize::sharedBook().backup(automatic, nullptr);
}

bool ZoveVizeAppBook::backgroundUpdatesInProgress() {
    return UpdatePipeline::backgroundUpdatesInProgress(ZoveVize::sharedBook());
}

void ZoveVizeAppBook::cancelBackgroundOperations() {
    UpdatePipeline::cancelBackgroundOperations(ZoveVize::sharedBook());
}

void ZoveVizeAppBook::startCalendarUpdateInBackground() {
    UpdatePipeline::startCalendarUpdateInBackground(ZoveVize::sharedBook());
}

void ZoveVizeAppBook::applicationResumed() {
    ZoveVize::sharedBook().applicationResumed();
}

void ZoveVizeAppBook::restoreWithFile(const std::filesystem::path& file, const std::string& origin,
                                      RestoreCompletion completion) {
    // The caller's completion is wrapped as Backups' restore-report completion; the origin is
    // passed after it.
    ZoveVize::sharedBook().restoreWithFile(file, Backups::RestoreReportCompletion(std::move(completion)),
                                           origin);
}

std::optional<std::string> ZoveVizeAppBook::restoredFrom() const {
    return Backups(ZoveVize::sharedBook()).restoredFrom();
}

void ZoveVizeAppBook::importMorvainesClassicCustomEntries(const std::filesystem::path& file,
                                                          ImportCompletion completion) {
    ZoveVize::sharedBook().importMorvainesClassicCustomEntries(
        file, [completion = std::move(completion)](bool success, const OlderEditionImportResult& result,
                                                   const std::optional<fnd::Error>& error) {
            // A null completion is skipped, so the import still runs and its result goes
            // unreported.
            if (!completion)
                return;
            if (success)
                completion(result);
            else
                completion(error.value_or(
                    fnd::Error(kOlderEditionImportErrorDomain, 0, "The file could not be imported.")));
        });
}

} // namespace morvaines
