#pragma once

// What the application delegate asks of the store object: the start of the
// book, the start-up tasks, the checks for new events, the badge count and
// the notification schedule, saves, backups, background updates, restores
// and imports. ZoveVizeAppBook answers for the process's ZoveVize; tests
// give a book of their own, so the delegate's order of calls can be checked
// without stores.
//
// Every operation is called on the main thread.

#include "model/Backups.h"
#include "model/ContactsMap.h"
#include "model/MovedAddressBooks.h"
#include "model/OlderEditionImport.h"
#include "model/StoreProblem.h"
#include "platform/foundation/Result.h"
#include "platform/ui/Application.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

// Why the stores could not be loaded ("DatabookLoadFailed").
struct StoreLoadFailure {
    std::filesystem::path file; // the store that could not be added
    fnd::Error error;
    StoreProblem problem = StoreProblem::Other;
    // The user's own store is damaged, so a backup can take its place: the
    // newest backup, when there is one.
    bool replaceable = false;
    std::optional<std::filesystem::path> newestBackup;
    // StoreProblem::SetAside: the user store set aside beside its place.
    std::optional<SetAsideStore> setAside;
};

class AppBook {
public:
    using Completion = std::function<void(const fnd::Status&)>;

    virtual ~AppBook() = default;

    // The sender of "DatabookLoaded" and "DatabookLoadFailed" (the delegate
    // observes that sender only).
    virtual const void* notificationSender() const = 0;
    // Starts loading the stores and returns at once; "DatabookLoaded", or
    // "DatabookLoadFailed" when a store could not be added, follows on the
    // main queue.
    virtual void initializeBook() = 0;
    // Why the load failed, after "DatabookLoadFailed".
    virtual std::optional<StoreLoadFailure> loadFailure() const = 0;
    // After a failed load of the user's own store: sets the damaged file
    // aside (kept) and loads the stores again with an empty user store;
    // "DatabookLoaded" (or its failure) follows. The error when the file
    // could not be set aside.
    virtual fnd::Status reloadWithoutDamagedStore() = 0;
    // After a failed load: forgets the failure and loads the stores again
    // (the disk freed, a permission given); "DatabookLoaded" (or its
    // failure) follows.
    virtual void retryLoad() = 0;
    // After a load that found the user store set aside: puts it back and
    // loads the stores again. The error when it could not be put back.
    virtual fnd::Status putSetAsideStoreBack() = 0;
    // After a load that found the user store set aside: leaves it where it
    // is and loads the stores again with a new, empty user store.
    virtual void startWithoutSetAsideStore() = 0;
    // Whether the stores are loaded (life-cycle store work waits for it).
    virtual bool loaded() const = 0;
    // How the book's downloads show the network activity indicator (called
    // on the downloading thread).
    virtual void setShowNetworkActivity(std::function<void(bool show)> show) = 0;

    // The start-up update: today refreshed, "StartupProcessingWillBegin",
    // then the database update queued (with the Contacts sync when on).
    virtual void updateEventsOnStartup() = 0;
    // Asks for (or drops) a check for new Contacts and Kinlink dates.
    virtual void checkForNewEvents() = 0;
    virtual void cancelCheckForNewEvents() = 0;

    // The number of shown rows whose alert is due under a list filter (0: all).
    virtual std::int64_t alertedEventsCount(int listFilter) = 0;
    // The whole local-notification schedule; nullopt while the book is not loaded.
    virtual std::optional<std::vector<dev::LocalNotification>> notifications() = 0;

    // Calls `observer` after every save of the main-queue context the
    // screens share, for as long as the returned holder lives.
    virtual std::shared_ptr<void> observeMainContextSaves(std::function<void()> observer) = 0;
    virtual bool mainContextHasChanges() = 0;
    // Saves the main context now; the failure, when it failed (logged).
    virtual fnd::Status saveBookAndWait() = 0;
    // Writes a backup in the background (automatic: named and pruned as one).
    virtual void backup(bool automatic) = 0;

    // Whether the serial update queue holds any operation.
    virtual bool backgroundUpdatesInProgress() = 0;
    virtual void cancelBackgroundOperations() = 0;
    // Queues the copy of the events into the device's calendar when it is on.
    virtual void startCalendarUpdateInBackground() = 0;
    // The application came back to the foreground.
    virtual void applicationResumed() = 0;

    // Replaces the user data with the backup's; the completion runs on the
    // main queue with what was restored, or why nothing was (the user's
    // data is then kept). `origin` (may be empty) is written with the
    // restored data, in the same commit (see Backups::restoreWithFile).
    using RestoreCompletion = std::function<void(const fnd::Result<RestoreReport>&)>;
    virtual void restoreWithFile(const std::filesystem::path& file, const std::string& origin,
                                 RestoreCompletion completion) = 0;
    // The origin of the last restore given one that committed, in this run
    // or an earlier one; none when there was none. Once loaded.
    virtual std::optional<std::string> restoredFrom() const = 0;
    // Imports the older edition's export file; the completion runs on the
    // main queue once the import has ended, with what it did or why it
    // failed.
    using ImportCompletion = std::function<void(const fnd::Result<OlderEditionImportResult>&)>;
    virtual void importMorvainesClassicCustomEntries(const std::filesystem::path& file,
                                                     ImportCompletion completion) = 0;

    // The address books chosen for the Contacts sync that are not where the
    // choice has them, those that moved followed to their new place
    // (followChosenAddressBooks).
    virtual ChosenAddressBooksNotFound followChosenAddressBooks() { return {}; }
};

} // namespace morvaines
