#pragma once

// The check for new events: whether a Contacts sync or a Kinlink friend sync
// would change the list, found without changing anything, for the list
// screens' changes button. The book (ZoveVize) runs the checks after a short
// timer and records their answers in the settings flags
// "ContactEventChanges" and "KinlinkEventChanges" (with
// "CheckForNewShowBadge" when a flag changes).

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvaines {

class ZoveVize;

// The read permission the check asks the Kinlink session for, the Graph path
// and the fields of its friends request.
inline constexpr const char* kKinlinkFriendsBirthdayPermission = "friends_birthday";
inline constexpr const char* kKinlinkFriendsGraphPath = "me/friends";
inline constexpr const char* kKinlinkFriendsFields = "id, first_name, last_name, name, birthday";

// What the check needs of the Kinlink client: the active session opened
// without any login screen, then the friends list read through it. The
// book's default answers that no session is open, so the Kinlink check does
// nothing until the application gives it the client's session (ZoveVize::
// setKinlinkCheckSession).
class KinlinkCheckSession {
public:
    using FriendsCompletion = std::function<void(fnd::Result<fnd::Array> friends)>;

    virtual ~KinlinkCheckSession() = default;
    // Opens the active session with these read permissions and no login
    // user interface; `handler` is called once with true when the session
    // is open, false for any other state (or not at all when nothing can
    // be opened).
    virtual void openActiveSessionWithoutLoginUI(const std::vector<std::string>& permissions,
                                                 std::function<void(bool open)> handler) = 0;
    // Reads the friends list of the open session ("me/friends" with
    // kKinlinkFriendsFields), every page of it; `completion` is called once
    // with every friend entry, in order, or the error. A page that could
    // not be read fails the whole list: a part of it is never handed on as
    // if it were all.
    virtual void startFriendsRequest(FriendsCompletion completion) = 0;
};

// The default: no Kinlink session can be opened.
class ClosedKinlinkCheckSession : public KinlinkCheckSession {
public:
    void openActiveSessionWithoutLoginUI(const std::vector<std::string>& permissions,
                                         std::function<void(bool open)> handler) override;
    void startFriendsRequest(FriendsCompletion completion) override;
};

class NewEventsCheck {
public:
    // The Contacts dry run on the calling thread: the Contacts sync and the
    // database update on a scratch context (never saved) with a copy of the
    // Contacts map, then the visible rows of Contacts people compared both
    // ways with the stored ones by eventID and date. true: a sync would
    // change the list; nullopt: no answer (the stores are being changed, a
    // fetch failed or the walk threw; logged).
    static std::optional<bool> contactEventsChanged(ZoveVize& book);
    // The Kinlink walk on the calling thread over the entries of the whole
    // friends list, read as the sync reads them (kinlinkFriendIDs): true when
    // a sync would change something (kinlinkFriendsChanged: a friend has no
    // linked contact, or a linked, shown contact has no friend); nullopt: no
    // answer.
    static std::optional<bool> kinlinkEventsChanged(ZoveVize& book, const fnd::Array& friends);
    // On the main thread: stores `changed` under `key` and
    // "CheckForNewShowBadge" YES, only when it differs from the flag stored.
    static void recordResult(ZoveVize& book, const char* key, bool changed);
};

} // namespace morvaines
