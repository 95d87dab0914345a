/*
 * Schedules and runs background checks for new events among the contacts and among the Kinlink
 * friends, and records each answer through NewEventsCheck::recordResult. checkForNewEvents arms a
 * timer on the main run loop, delayCheckForNewEventsTimer re-arms a pending one with the longer
 * interval, and cancelCheckForNewEvents drops it. When the timer fires, checkForNewTimerFired
 * raises the processCheckingForNewEvents flag and posts a step that begins both checks only if the
 * flag is still up, so a cancel in between stops them. Each check shares one
 * RunningNewEventsCheck, counted in newEventsChecksRunning_ until its last copy goes, and hands
 * its answer to recordOnMain.
 */
#include "model/NewEventsCheck.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <utility>

namespace morvaines {

namespace {

// Counts a check from its start until its answer was stored or dropped.
class RunningNewEventsCheck {
public:
    // The count rises here and falls once in the destructor; copying is deleted, so a check is
    // shared through a shared_ptr and stays counted until the last copy is destroyed.
    explicit RunningNewEventsCheck(std::atomic<int>& count) : count_(&count) { ++*count_; }
    RunningNewEventsCheck(const RunningNewEventsCheck&) = delete;
    RunningNewEventsCheck& operator=(const RunningNewEventsCheck&) = delete;
    // The last holder may be a background thread: whoever waits on the main
    // run loop for the count is woken.
    ~RunningNewEventsCheck() {
        --*count_;
        fnd::RunLoop::main().wakeUp();
    }

private:
    std::atomic<int>* count_;
};

// On the main queue: the answer (none: nothing) stored under `key`; the
// check ends there. A Contacts check begun at `syncMark` tells nothing once
// a sync was asked for since: it may have read the store half synced.
void recordOnMain(std::weak_ptr<ZoveVize> weak, const char* key, std::optional<bool> changed,
                  std::shared_ptr<RunningNewEventsCheck> running,
                  std::optional<unsigned> syncMark = std::nullopt) {
    fnd::RunLoop::main().post([weak = std::move(weak), key, changed, running = std::move(running), syncMark] {
        auto book = weak.lock();
        // An empty answer records nothing. A Kinlink check passes no mark, so only Contacts
        // answers can be dropped for a moved mark; a check begun at mark 4 is dropped if the mark
        // is anything but 4 when this step runs.
        if (book && changed && (!syncMark || book->addressBookSyncMark() == *syncMark))
            NewEventsCheck::recordResult(*book, key, *changed);
    });
}

} // namespace

void ZoveVize::checkForNewEvents() {
    // A check step already posted by an earlier timer sees the flag down and returns, so the new
    // timer is the only one left to start the checks.
    setProcessCheckingForNewEvents(false);
    // A request still pending is replaced: left armed it would still run
    // the check after a cancel.
    if (checkForNewEventsTimer_)
        checkForNewEventsTimer_->invalidate();
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    checkForNewEventsTimer_ =
        fnd::RunLoop::main().scheduleTimer(kCheckForNewEventsInterval, false, [weak](fnd::Timer&) {
            if (auto book = weak.lock())
                book->checkForNewTimerFired();
        });
}

void ZoveVize::delayCheckForNewEventsTimer() {
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    fnd::RunLoop::main().post([weak] {
        auto book = weak.lock();
        // With no timer pending there is nothing to delay, and no new timer is armed.
        if (!book || !book->checkForNewEventsPending())
            return;
        book->setProcessCheckingForNewEvents(false);
        // The timer is not null here: checkForNewEventsPending just returned true.
        book->checkForNewEventsTimer_->invalidate();
        book->checkForNewEventsTimer_ =
            fnd::RunLoop::main().scheduleTimer(kCheckForNewEventsDelayedInterval, false, [weak](fnd::Timer&) {
                if (auto b = weak.lock())
                    b->checkForNewTimerFired();
            });
    });
}

void ZoveVize::cancelCheckForNewEvents() {
    if (checkForNewEventsTimer_)
        checkForNewEventsTimer_->invalidate();
    checkForNewEventsTimer_.reset();
    setProcessCheckingForNewEvents(false);
}

bool ZoveVize::checkForNewEventsPending() const {
    // A timer counts as pending only until it fires or is invalidated.
    return checkForNewEventsTimer_ && checkForNewEventsTimer_->isValid();
}

void ZoveVize::checkForNewTimerFired() {
    if (checkForNewEventsTimer_)
        checkForNewEventsTimer_->invalidate();
    checkForNewEventsTimer_.reset();
    // The fired timer is already gone, so a skipped check is not retried until checkForNewEvents
    // is called again.
    if (changingPersistentStores() || processCheckingForNewEvents())
        return;
    setProcessCheckingForNewEvents(true);
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    fnd::RunLoop::main().post([weak] {
        auto book = weak.lock();
        if (!book || !book->processCheckingForNewEvents())
            return; // cancelled meanwhile
        book->setProcessCheckingForNewEvents(false);
        book->checkForNewContactEvents();
        book->checkForNewKinlinkEvents();
    });
}

void ZoveVize::checkForNewContactEvents() {
    if (changingPersistentStores())
        return;
    // With the automatic sync on, the sync applies the changes itself.
    if (fnd::UserDefaults::standard().boolForKey(kAutomaticContactSyncDefaultsKey))
        return;
    const fnd::Dictionary current = settings();
    if (!settingBool(current, kSettingContactsSynced) || !settingBool(current, kSettingContactSyncEnabled) ||
        !settingBool(current, kSettingCheckForNewContacts))
        return;
    // A sync asked for or running brings the changes in itself.
    const unsigned syncMark = addressBookSyncMark();
    // An even mark such as 4 lets the check run; an odd mark such as 5 skips it.
    if (syncMark % 2 != 0)
        return;
    ++newEventsChecksBegun_;
    auto running = std::make_shared<RunningNewEventsCheck>(newEventsChecksRunning_);
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    // The comparison runs on a global queue; its copy of running passes to recordOnMain, so the
    // count falls only after the answer is stored or dropped on the main run loop.
    fnd::DispatchQueue::global()->async([weak, running, syncMark] {
        auto book = weak.lock();
        if (!book)
            return;
        recordOnMain(weak, kSettingContactEventChanges, NewEventsCheck::contactEventsChanged(*book), running,
                     syncMark);
    });
}

void ZoveVize::checkForNewKinlinkEvents() {
    if (changingPersistentStores())
        return;
    const fnd::Dictionary current = settings();
    if (!settingBool(current, kSettingKinlinkSynced) || !settingBool(current, kSettingKinlinkSyncEnabled) ||
        !settingBool(current, kSettingKinlinkCheckForNew))
        return;
    ++newEventsChecksBegun_;
    auto running = std::make_shared<RunningNewEventsCheck>(newEventsChecksRunning_);
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    kinlinkCheckSession()->openActiveSessionWithoutLoginUI(
        {kKinlinkFriendsBirthdayPermission}, [weak, running](bool open) {
            // The check ends when this callback releases its copy of running.
            if (!open)
                return; // any other state ends the check silently
            fnd::RunLoop::main().post([weak, running] {
                if (auto book = weak.lock())
                    book->checkForNewKinlinkFriendsWorkerMethod();
            });
        });
}

void ZoveVize::checkForNewKinlinkFriendsWorkerMethod() {
    // A new holder keeps the check counted through the friends request. The holder from
    // checkForNewKinlinkEvents goes once the posted step that called here is destroyed.
    auto running = std::make_shared<RunningNewEventsCheck>(newEventsChecksRunning_);
    std::weak_ptr<ZoveVize> weak = weak_from_this();
    kinlinkCheckSession()->startFriendsRequest([weak, running](fnd::Result<fnd::Array> friends) {
        // A failed request records nothing; the check ends when this callback's copy of running
        // goes.
        if (!friends) {
            fnd::log(fnd::LogLevel::Error,
                     "checkForNewKinlinkFriendsWorkerMethod: the friends request failed: " +
                         friends.error().localizedDescription());
            return;
        }
        fnd::DispatchQueue::global()->async([weak, running, friends = std::move(*friends)] {
            auto book = weak.lock();
            if (!book)
                return;
            recordOnMain(weak, kSettingKinlinkEventChanges,
                         NewEventsCheck::kinlinkEventsChanged(*book, friends), running);
        });
    });
}

void ZoveVize::setKinlinkCheckSession(std::shared_ptr<KinlinkCheckSession> session) {
    // The same mutex guards the read in kinlinkCheckSession, so a reader gets either the old
    // session or the new one.
    std::lock_guard lock(kinlinkCheckSessionMutex_);
    kinlinkCheckSession_ = std::move(session);
}

std::shared_ptr<KinlinkCheckSession> ZoveVize::kinlinkCheckSession() const {
    std::lock_guard lock(kinlinkCheckSessionMutex_);
    // With no session set, a new ClosedKinlinkCheckSession is returned, so callers never receive
    // null.
    if (!kinlinkCheckSession_)
        return std::make_shared<ClosedKinlinkCheckSession>();
    return kinlinkCheckSession_;
}

} // namespace morvaines
