#pragma once

#include "platform/device/ScopedBackgroundTask.h"
#include "platform/foundation/Cancellation.h"
#include "platform/foundation/OperationQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace data {
class ManagedObjectContext;
}

namespace fnd {
struct Notification;
}

namespace morvaines {

class AlertStates;
class ContactsMap;
class ZoveVize;

// Posted around a start-up or day-change update: "will begin" on the main
// thread with the book as object, "did end" on the update operation's thread
// with the operation as object.
inline constexpr const char* kStartupProcessingWillBeginNotification = "StartupProcessingWillBegin";
inline constexpr const char* kStartupProcessingDidEndNotification = "StartupProcessingDidEnd";
// The platform's significant-time-change notification (midnight, a new time
// zone, a clock change); tests post it to simulate a day change.
inline constexpr const char* kSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

// The keys that decide whether the start-up update runs the Contacts sync.
inline constexpr const char* kAutomaticContactSyncDefaultsKey = "AutomaticContactSync"; // user defaults
inline constexpr const char* kContactSyncEnabledSettingsKey = "ContactSyncEnabled";     // settings
inline constexpr const char* kContactsSyncedSettingsKey = "ContactsSynced";             // settings
// The user default of the device-calendar copy.
inline constexpr const char* kCalendarSyncDefaultsKey = "CalendarSync";

// A background task held for as long as an operation object lives: begun
// when the operation is made, ended when it is released (on whatever thread
// lets it go last).
using BackgroundTaskID = dev::BackgroundTaskIdentifier;

// An operation of one book, holding a background task while it lives. Its
// work runs on a private context over the book's coordinator, inside that
// context's performAndWait; exceptions are logged, never passed on. The
// task's expiry (an application that ends and waits for it no longer)
// abandons the work: it stops where it can, and saves nothing more.
class BookBackgroundOperation : public fnd::Operation {
public:
    ~BookBackgroundOperation() override;

    std::weak_ptr<ZoveVize> zoveVize() const { return zoveVize_; }
    BackgroundTaskID backgroundTaskID() const { return backgroundTask_.identifier(); }

protected:
    explicit BookBackgroundOperation(std::weak_ptr<ZoveVize> zoveVize);
    // Runs `work` unless the operation is cancelled or abandoned, or the book is gone.
    void runOnPrivateContext(const std::function<void(ZoveVize&, data::ManagedObjectContext&)>& work);
    // Whether the operation's work was abandoned (its task expired).
    bool abandoned() const { return abandonment_->isCancelled(); }

private:
    std::weak_ptr<ZoveVize> zoveVize_;
    std::shared_ptr<fnd::Cancellation> abandonment_;
    dev::ScopedBackgroundTask backgroundTask_;
};

// The queued database update: the pipeline (a sync making many new
// contacts saves them in batches on the way), saved when it changed
// something, then the device-calendar copy.
class UpdateDatabaseBackgroundOperation : public BookBackgroundOperation {
public:
    explicit UpdateDatabaseBackgroundOperation(std::weak_ptr<ZoveVize> zoveVize);
    void main() override;
};

// The queued device-calendar copy (remove false: add or update the copies;
// true: remove them), saved when it changed something.
class UpdateCalendarBackgroundOperation : public BookBackgroundOperation {
public:
    explicit UpdateCalendarBackgroundOperation(std::weak_ptr<ZoveVize> zoveVize);
    void main() override;

    bool remove() const { return remove_.load(); }
    void setRemove(bool remove) { remove_.store(remove); }

private:
    std::atomic<bool> remove_{false};
};

// The database update and the work around it, for one book: the pipeline
// itself, the inline and queued runs, the start-up and day-change triggers,
// the device-calendar operation and the merge of other contexts' saves into
// the main context.
//
// The book uses this pipeline for updateDatabaseInBackground() unless it was
// given another update, and the built-in Contacts sync and calendar copy
// unless it was given other steps (ZoveVize::Collaborators);
// initializeBook() attaches the per-book wiring (the did-save and
// significant-time-change observers, the midnight timer).
class UpdatePipeline {
public:
    // The per-book wiring; initializeBook() keeps what this returns and
    // releasing it removes the observers and the timer.
    static std::shared_ptr<void> attach(ZoveVize& book);

    // The built-in steps: the sync with the device's Contacts on the book's
    // map (over the contacts the update's `states` has read, whose sort dates
    // it keeps current), and the copy into the device's calendar.
    static void syncContacts(ZoveVize& book, data::ManagedObjectContext& context, AlertStates& states);
    static void copyToCalendar(ZoveVize& book, data::ManagedObjectContext& context,
                               const std::function<bool()>& isCancelled, bool remove);

    // The pipeline on `context` (the caller holds the context or owns its
    // thread): transitioning cleared; the Contacts sync when the book's
    // automatic-sync flag is set (then cleared); passed cleared rows moved
    // on; new and idle rows refreshed; alert states; due rows regrouped.
    // Does not save. `stopRequested`, when given, stops the update once it
    // answers true: the sync between people (see ContactsSync::setStopRequest),
    // the reading and the passes between rows (see AlertStates::setStopRequest).
    // Whether it ran whole: a stopped update leaves the context's rows partly
    // done, and the caller saves none of them.
    static bool updateDatabase(ZoveVize& book, data::ManagedObjectContext& context,
                               const std::function<bool()>& stopRequested = {});
    // The update with the Contacts sync as a trial (the check for new
    // events): the sync links contacts in `map` (a scratch copy of the
    // book's map) and the passes run, on `context`, without the marks of
    // the updates and without the book's automatic-sync flag. The caller
    // holds the context and never saves it.
    static void trialUpdate(ZoveVize& book, data::ManagedObjectContext& context, ContactsMap& map);
    // updateDatabase on the main context, inside its lock.
    static void updateDatabase(ZoveVize& book);
    // Nothing while the stores are being changed, nor once the process was
    // asked to end (fnd::EndRequest). true: cancels what is
    // queued and queues an update operation (asked from another thread, the
    // request moves to the main thread first); false: the update inline on
    // the main context, saved through saveBook(), then loaded := true.
    static void updateDatabaseInBackground(ZoveVize& book, bool inBackground);
    // The start-up update: the inline update without the Contacts sync, then
    // a queued one, with the sync when the automatic sync is due. The inline
    // update yields to the process's end (fnd::EndRequest::workMustStop):
    // once the end's grace is over, or the end hurried, it stops where it
    // stands and its changes are thrown away (the main context rolled back,
    // nothing saved, the list not marked loaded: the next start does it
    // again), and nothing is queued. Whole, it is saved at once; when the
    // main context held no other change as it began (no person's), that
    // save yields to the end the same way (ZoveVize::saveBookUnlessStopped),
    // otherwise it is saved whole, as any change is.
    static void updateEventsOnStartup(ZoveVize& book);
    // The day-change update: today recomputed and an update queued, between
    // the start-up notifications.
    static void dateChanged(ZoveVize& book);
    // Merges another context's save into the main context (see attach()).
    static void mocDidSaveNotification(ZoveVize& book, const fnd::Notification& notification);

    static bool backgroundUpdatesInProgress(ZoveVize& book);
    static void cancelBackgroundOperations(ZoveVize& book);
    // Queues a calendar copy when calendar access is granted and the user
    // default "CalendarSync" is on; otherwise queues and cancels nothing.
    static void startCalendarUpdateInBackground(ZoveVize& book);
    // Removes the calendar copies at once on the calling thread.
    static void turnOffCalendar(ZoveVize& book);
    // The calendar step (the book's collaborator or the built-in copy).
    static void updateCalendarInOperation(ZoveVize& book, data::ManagedObjectContext& context,
                                          const std::function<bool()>& isCancelled, bool remove);

    // A private-queue context on the book's coordinator with the
    // store-trumps-by-property merge policy.
    static std::shared_ptr<data::ManagedObjectContext> makeBackgroundContext(ZoveVize& book);
    // Seconds from `now` to the next local midnight (the user's time zone).
    static double secondsUntilNextMidnight();

private:
    // updateDatabase on the main context, inside its lock; the changes of an
    // update that stopped are thrown away (the context rolled back). Whether
    // it ran whole.
    static bool updateOnMainContext(ZoveVize& book, const std::function<bool()>& stopRequested);

    friend class UpdatePipelineTestApi; // tests hold the start's update busy
    // What runs the first time the start's inline update looks whether it
    // must stop, given what it looks at: nothing unless a test holds it.
    using StartupHold = std::function<void(const std::function<bool()>& stopRequested)>;
    static void setStartupHold(StartupHold hold);
};

} // namespace morvaines
