#pragma once

// The user's Kinlink friends and their birthdays in the store: the friends
// list read from the Graph service (every page of it), each friend matched to
// the people already stored, and the outcome written back. The sync screen
// of the settings runs the whole of it; the check for new events asks only
// whether a sync would change anything.

#include "kinlink/src/KLRequest.h"
#include "model/MorvainesDate.h"
#include "model/NewEventsCheck.h"
#include "platform/data/ManagedObjectID.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace kinlink {
class KLRequestConnection;
class KLSession;
} // namespace kinlink

namespace morvaines {

class Contact;
class ZoveVize;

// The Graph path and fields of the friends list, and the permission that
// lets it carry birthdays: those of the book's check (NewEventsCheck.h).
inline constexpr const char* kKinlinkBirthdayPermission = kKinlinkFriendsBirthdayPermission;
// The longest first or last name a friend brings into the store.
inline constexpr std::size_t kKinlinkNameLimit = 256;

// Whether this build is known to Kinlink: without the application's Kinlink
// id (the bundle's "KinlinkAppID") the library makes no session, so nothing
// may ask it for one; the screens say the service is not set up instead.
bool kinlinkConfigured();

// A Kinlink birthday, "MM/dd" or "MM/dd/yyyy", read the same way whatever the
// user's locale and calendar; month and day alone give the year 1604. None
// for any other text (or a day that does not exist).
std::optional<MorvainesDate> parseKinlinkBirthday(std::string_view text);

// One friend as the sync screen shows it: what Kinlink says, and what the
// matching and the user made of it.
class KinlinkFriend {
public:
    // From one dictionary of the Graph answer; none without a text "id".
    static std::shared_ptr<KinlinkFriend> fromGraph(const fnd::Value& entry);

    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::string kinlinkID;
    // The Kinlink birthday; none when Kinlink gives none or gives a text
    // that does not read as one.
    std::optional<MorvainesDate> date;
    // The profile picture once loaded (for the life of the screen).
    gfx::ImagePtr thumbnail;
    // The contact this friend is matched to (null: unmatched), and its name.
    data::ManagedObjectID matchedContactID;
    std::optional<std::string> matchedName;
    // The birthday a stored record supplies for this friend.
    std::optional<MorvainesDate> linkedContactDate;
    bool selected = false;
    bool newFriend = false;
    bool noAutomatch = false;

    bool isMatched() const { return !matchedContactID.isNull(); }
    // The present names joined by a blank, in the user's name order.
    std::string displayName() const;
    // Orders by first (last) name; a missing name comes first.
    bool compareForKinlinkFirstName(const KinlinkFriend& other) const;
    bool compareForKinlinkLastName(const KinlinkFriend& other) const;
};

using KinlinkFriendList = std::vector<std::shared_ptr<KinlinkFriend>>;

// The friends list of a session: the first page of "me/friends" and every
// page its "next" links lead to, on the main run loop, within the paging
// limits (a list that reaches them fails with their error: a service whose
// pages never end stops being asked). The completion runs once on the main
// thread with every friend entry, in order, or the error; an answer whose
// next page can't be followed is an error too, so nobody takes a friend on a
// missing page for a friend who has gone. Not after cancel().
class KinlinkFriendsRequest : public std::enable_shared_from_this<KinlinkFriendsRequest> {
public:
    using Completion = std::function<void(fnd::Result<fnd::Array> entries)>;

    static std::shared_ptr<KinlinkFriendsRequest> start(std::shared_ptr<kinlink::KLSession> session,
                                                        Completion completion,
                                                        kinlink::KLPagingLimits limits = {});
    void cancel();
    bool cancelled() const { return cancelled_; }

    struct Tag {};
    KinlinkFriendsRequest(Tag, std::shared_ptr<kinlink::KLSession> session, Completion completion,
                          kinlink::KLPagingLimits limits);

private:
    void send(std::shared_ptr<kinlink::KLRequest> request);
    void finish(fnd::Result<fnd::Array> result);

    std::shared_ptr<kinlink::KLSession> session_;
    Completion completion_;
    std::shared_ptr<kinlink::KLRequestConnection> connection_;
    fnd::Array entries_;
    kinlink::KLPagingLimits limits_;
    std::size_t pages_ = 0;
    bool cancelled_ = false;
};

// The friends of the Graph entries, in order (entries without an id left out).
KinlinkFriendList kinlinkFriendsFromGraph(const fnd::Array& entries);

// Matches every friend, in order, against the contacts of `context`: by the
// contact that carries the friend's id, by a hidden marker, then by name and
// by birthday; a contact goes to the first friend that claims it. Sets each
// friend's match, selection and new-friend flag. Fetch failures are logged
// and count as finding nothing.
void matchKinlinkFriends(data::ManagedObjectContext& context, const KinlinkFriendList& friends);

// The two lists the sync screen shows: new friends (no stored record
// carries their id) and the others; when no friend is known yet, all of them
// are `friends` and there are no new ones. Both sorted by first name, or by
// last name when `byLastName`.
struct KinlinkFriendLists {
    KinlinkFriendList friends;
    KinlinkFriendList newlyFoundFriends;
};
KinlinkFriendLists splitKinlinkFriends(const KinlinkFriendList& matched, bool byLastName);

// Writes the outcome of the matching into `context` (nothing saved): each
// friend's birthday on its matched contact or on its own Kinlink record,
// hidden markers for unchecked matched friends, and contacts whose friend has
// gone unlinked (the lost friends of findKinlinkFriendChanges, also when
// both lists are empty), so that the check for changes finds nothing after
// a sync.
void writeKinlinkFriends(ZoveVize& book, data::ManagedObjectContext& context,
                         const KinlinkFriendLists& lists);

// The save of a sync: the database update and the save of `context`, then,
// only when the save succeeded, the flags that say Kinlink is synced. On
// failure the context's changes are rolled back and the error returned.
fnd::Status saveKinlinkFriends(ZoveVize& book, data::ManagedObjectContext& context);

// The ids of the friends in the Graph entries as a sync takes them: those
// of kinlinkFriendsFromGraph, in order. What the check compares.
std::vector<std::string> kinlinkFriendIDs(const fnd::Array& entries);

// What a sync with the friends of `friendIDs` would change, one rule for the
// check and the sync: new friends (no contact is linked to the id) and lost
// friends (a linked contact, still shown, whose id is not in the list).
struct KinlinkFriendChanges {
    std::vector<std::string> newFriends;
    std::vector<std::shared_ptr<Contact>> lostFriends;
    bool any() const { return !newFriends.empty() || !lostFriends.empty(); }
};
// Read-only. `firstOnly` stops at the first change found. A failed count is
// logged and finds nothing; a failed fetch of the linked contacts is the
// error. `betweenRows` runs before each friend and each linked contact is
// looked at, and may throw to end the walk.
fnd::Result<KinlinkFriendChanges> findKinlinkFriendChanges(data::ManagedObjectContext& context,
                                                           const std::vector<std::string>& friendIDs,
                                                           bool firstOnly,
                                                           const std::function<void()>& betweenRows = {});

// Whether a sync would change the stored friends (findKinlinkFriendChanges
// finds a change). A failed fetch of the linked contacts is logged and
// finds nothing.
fnd::Result<bool> kinlinkFriendsChanged(data::ManagedObjectContext& context,
                                        const std::vector<std::string>& friendIDs,
                                        const std::function<void()>& betweenRows = {});

} // namespace morvaines
