/*
 * Reads the user's Kinlink friends list page by page, turns its entries into KinlinkFriend values,
 * matches them against the stored contacts and writes the outcome into the store.
 * KinlinkFriendsRequest chains one Graph request per page, gathering entries until the paging
 * ends, a limit is reached or a request fails, then calls its completion once. The sync steps feed
 * each other: matchKinlinkFriends sets each friend's match, selection and new-friend flags,
 * splitKinlinkFriends sorts on the new-friend flag, and writeKinlinkFriends acts on all of them
 * before saveKinlinkFriends saves. findKinlinkFriendChanges holds the single rule for new and lost
 * friends, used both by the write and by the quick check kinlinkFriendsChanged.
 */
#include "model/KinlinkFriends.h"

#include "kinlink/src/KLGraphItem.h"
#include "kinlink/src/KLRequest.h"
#include "kinlink/src/KLRequestConnection.h"
#include "kinlink/src/KLSession.h"
#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <set>

namespace morvaines {

namespace {

constexpr const char* kFriendsLogName = "SettingsKinlinkSyncViewController";

// Any entry value that is not a string gives none, so a numeric "id" makes fromGraph drop the
// entry.
std::optional<std::string> graphText(const fnd::Value& entry, const char* key) {
    const fnd::Value& v = entry[key];
    if (!v.isString())
        return std::nullopt;
    return v.asString();
}

// A name as it goes into the store: at most kKinlinkNameLimit characters.
std::optional<std::string> storedFriendName(const std::optional<std::string>& name, const std::string& id) {
    // Length is counted in UTF-16 units, so a 300-unit name keeps its first 256 units and a
    // 256-unit one is kept whole; an absent name stays absent.
    if (!name || fnd::utf16Length(*name) <= kKinlinkNameLimit)
        return name;
    fnd::logValues(fnd::LogLevel::Warning, "Kinlink friend ", id, ": a name of ", fnd::utf16Length(*name),
                   " characters is cut to ", kKinlinkNameLimit);
    return fnd::prefixByUtf16Units(*name, kKinlinkNameLimit);
}

std::vector<std::shared_ptr<Contact>> fetchFriendContacts(data::ManagedObjectContext& context,
                                                          const char* format, fnd::Array args,
                                                          const char* operation, bool* failed = nullptr) {
    // A failed fetch returns an empty list, the same as finding nothing; only a caller passing
    // `failed` can tell the two apart.
    data::FetchRequest request(kContactEntity, data::Predicate::parse(format, std::move(args)).value());
    auto objects = context.executeFetchRequest(request);
    // `failed` is written before the early return, so callers can read it whichever way the fetch
    // went.
    if (failed)
        *failed = !objects;
    if (!objects) {
        logCoreDataError(kFriendsLogName, objects, operation);
        return {};
    }
    std::vector<std::shared_ptr<Contact>> contacts;
    // Objects that are not Contacts are skipped rather than treated as an error.
    for (const auto& object : *objects)
        if (auto contact = std::dynamic_pointer_cast<Contact>(object))
            contacts.push_back(std::move(contact));
    return contacts;
}

std::shared_ptr<Contact> lastOf(const std::vector<std::shared_ptr<Contact>>& contacts) {
    // Where a fetch finds several contacts, only the last one it returns is used.
    return contacts.empty() ? nullptr : contacts.back();
}

fnd::Value idValue(const std::string& id) {
    return fnd::Value(id);
}

// A contact already matched by any friend in the list is taken, which is how a contact goes to the
// first friend that claims it during matchKinlinkFriends.
bool claimedByAnother(const KinlinkFriendList& friends, const data::ManagedObjectID& id) {
    return std::any_of(friends.begin(), friends.end(),
                       [&](const auto& f) { return f->matchedContactID == id; });
}

MorvainesDate withoutYear(MorvainesDate date) {
    // Setting the year to 0 on both sides makes the comparison below look only at month and day.
    date.setYear(0);
    return date;
}

// The contact that name matching offers the friend, if any.
std::shared_ptr<Contact> nameCandidate(data::ManagedObjectContext& context, const KinlinkFriend& f,
                                       const KinlinkFriendList& friends) {
    // The first four graphemes of the first name, compared with BEGINSWITH ignoring case and
    // diacritics, so "Katherine" offers a contact named "Katharina" with the same last name.
    const std::string prefix = fnd::prefixByGraphemes(*f.firstName, 4);
    std::shared_ptr<Contact> c = lastOf(fetchFriendContacts(
        context, "(firstName BEGINSWITH[cd] %@ && lastName ==[cd] %@ && source == %d && hidden == NO)",
        {fnd::Value(prefix), fnd::Value(*f.lastName), fnd::Value(ContactSourceAddressBook)},
        "prepareKinlinkData"));
    if (c && !claimedByAnother(friends, c->objectID()))
        return c;
    // Birthday matching needs the friend's date; without it only the name query above can produce
    // a candidate.
    if (!f.date)
        return nullptr;
    for (const auto& contact : fetchFriendContacts(
             context, "lastName ==[cd] %@ && source == %d && hidden == NO",
             {fnd::Value(*f.lastName), fnd::Value(ContactSourceAddressBook)}, "prepareKinlinkData")) {
        // Walks every visible address-book contact sharing the last name and takes the first
        // unclaimed one whose month and day equal the friend's.
        if (claimedByAnother(friends, contact->objectID()))
            continue;
        const std::optional<MorvainesDate> birthday = contact->birthday();
        if (birthday && withoutYear(*birthday).compare(withoutYear(*f.date)) == 0)
            return contact;
    }
    return nullptr;
}

void matchFriend(data::ManagedObjectContext& context, KinlinkFriend& f, const KinlinkFriendList& friends) {
    std::shared_ptr<Contact> found;
    bool failed = false;
    // The first look is for any contact already carrying the friend's id; `failed` keeps a fetch
    // error from being read as a new friend further down.
    std::shared_ptr<Contact> r = lastOf(
        fetchFriendContacts(context, "klID == %@", {idValue(f.kinlinkID)}, "prepareKinlinkData", &failed));
    bool nameMatch = true;
    // A shown contact from Contacts or entered by hand carries the id: it counts as the match only
    // when it has a birthday, and name matching is skipped either way.
    if (r && !r->hidden().value_or(false) && r->source().value_or(0) != ContactSourceKinlink) {
        // A person of Contacts or entered by hand carries the friend's id.
        if (auto birthday = r->birthday()) {
            f.matchedName = r->displayName();
            f.matchedContactID = r->objectID();
            f.noAutomatch = r->klAutomatchOff().value_or(false);
            f.linkedContactDate = birthday;
        }
        found = r;
        nameMatch = false;
    } else if (r && !r->hidden().value_or(false)) {
        // The friend's own record: an Unmatch the user made stays.
        found = r;
        f.noAutomatch = r->klAutomatchOff().value_or(false);
    } else if (!failed) {
        std::shared_ptr<Contact> marker = lastOf(fetchFriendContacts(
            context, "klID == %@ && hidden == YES && source == %d",
            {idValue(f.kinlinkID), fnd::Value(ContactSourceKinlink)}, "prepareKinlinkData"));
        if (marker) {
            f.noAutomatch = marker->klAutomatchOff().value_or(false);
            found = marker;
        } else {
            f.newFriend = true;
        }
    }

    // Both names must be present and non-empty because nameCandidate queries on each of them.
    if (nameMatch && f.firstName && !f.firstName->empty() && f.lastName && !f.lastName->empty()) {
        std::shared_ptr<Contact> candidate = nameCandidate(context, f, friends);
        // A name candidate replaces nothing set by the user: with a found record it is taken only
        // while automatch is on for that record.
        if (candidate && (!found || !f.noAutomatch)) {
            f.matchedContactID = candidate->objectID();
            f.matchedName = candidate->displayName();
            f.linkedContactDate = candidate->birthday();
        }
    }
    if (found) {
        // A found record decides the selection through its klHidden flag and supplies the birthday
        // shown, replacing a candidate's date even when it has none; with no record the friend
        // starts selected.
        f.selected = !found->klHidden().value_or(false);
        f.linkedContactDate = found->birthday();
    } else {
        f.selected = true;
    }
}

bool hasBirthdayEvent(Contact& contact) {
    for (const auto& event : contact.events())
        if (auto view = event->view(); view && view->eventType().value_or(-1) == EventTypeBirthday)
            return true;
    return false;
}

void addBirthday(data::ManagedObjectContext& context, Contact& contact, const MorvainesDate& date,
                 AlertStates& states) {
    auto event = Event::createEventInManagedObjectContext(context);
    // A failed create is logged and the contact is left without a birthday; the caller carries on.
    if (!event) {
        logCoreDataError(kFriendsLogName, event, "processFriend:");
        return;
    }
    (*event)->setDate(date.integerValue());
    (*event)->view()->setEventType(EventTypeBirthday);
    (*event)->view()->setName(std::string(kBirthdayLabel));
    (*event)->view()->setAlertState(AlertStateUninitialized);
    contact.addEventsObject(*event);
    states.updateMetadataForEvent(**event);
}

void deleteContactWithEvents(data::ManagedObjectContext& context, Contact& contact) {
    // Each event is detached from the contact before it and its view are deleted, then the
    // picture, then the contact itself; shared_from_this needs the contact to be owned by a
    // shared_ptr.
    for (const auto& event : contact.events()) {
        contact.removeEventsObject(event);
        if (auto view = event->view())
            context.deleteObject(view);
        context.deleteObject(event);
    }
    if (auto image = contact.image())
        context.deleteObject(image);
    context.deleteObject(contact.shared_from_this());
}

void dropPicture(ZoveVize& book, data::ManagedObjectContext& context, Contact& contact) {
    if (auto image = contact.image()) {
        contact.setImage(nullptr);
        context.deleteObject(image);
        // The cached images are cleared too, so the removed picture is not shown again from the
        // cache.
        book.clearCachedImagesForObjectID(contact.objectID());
    }
}

std::shared_ptr<Contact> newFriendRecord(data::ManagedObjectContext& context, const KinlinkFriend& f) {
    auto record = Contact::createContactWithSource(ContactSourceKinlink, context);
    if (!record) {
        logCoreDataError(kFriendsLogName, record, "processFriend:");
        return nullptr;
    }
    (*record)->setFirstName(storedFriendName(f.firstName, f.kinlinkID));
    (*record)->setLastName(storedFriendName(f.lastName, f.kinlinkID));
    (*record)->setKlID(f.kinlinkID);
    return *record;
}

// Notes the user wrote on a friend's own record, added to the contact's.
void carryNotes(Contact& contact, const std::optional<std::string>& notes) {
    if (!notes || notes->empty())
        return;
    const std::string current = contact.notes().value_or("");
    // Notes already contained in the contact's are not added twice; with "A" stored and "B"
    // carried the result is "A\nB".
    if (current.find(*notes) != std::string::npos)
        return;
    contact.setNotes(current.empty() ? *notes : current + "\n" + *notes);
}

void processFriend(ZoveVize& book, data::ManagedObjectContext& context, const KinlinkFriend& f,
                   AlertStates& states) {
    // A matched friend keeps no separate Kinlink record: its own record is deleted with its
    // events, only its notes are carried over.
    if (f.isMatched()) {
        std::optional<std::string> keptNotes;
        if (auto own = lastOf(fetchFriendContacts(context, "klID == %@ && source == %d",
                                                  {idValue(f.kinlinkID), fnd::Value(ContactSourceKinlink)},
                                                  "processFriend:"))) {
            keptNotes = own->notes();
            deleteContactWithEvents(context, *own);
        }
        auto c = std::dynamic_pointer_cast<Contact>(context.objectWithID(f.matchedContactID));
        // A matched contact that no longer resolves leaves nothing more to do, though the friend's
        // own record is already deleted.
        if (!c)
            return;
        if (f.selected) {
            // A birthday is added only when the contact has none yet, so a date the user entered
            // is never doubled or overwritten.
            if (!hasBirthdayEvent(*c) && f.date)
                addBirthday(context, *c, *f.date, states);
            c->setKlID(f.kinlinkID);
            // Automatch is switched off so a later sync keeps this link rather than looking for
            // another by name.
            c->setKlAutomatchOff(true);
            carryNotes(*c, keptNotes);
        } else {
            // Only this friend's id is cleared; a contact linked to a different friend keeps its
            // link.
            if (c->klID() == f.kinlinkID)
                c->setKlID(std::nullopt);
            dropPicture(book, context, *c);
            // An unchecked match becomes a hidden Kinlink marker, which matchFriend finds next
            // time so the friend stays unchecked.
            if (auto marker = newFriendRecord(context, f)) {
                marker->setKlHidden(true);
                // The user's notes stay with the friend.
                marker->setNotes(keptNotes);
            }
        }
        return;
    }
    if (auto linked = lastOf(fetchFriendContacts(context, "klID == %@ && source == %d",
                                                 {idValue(f.kinlinkID), fnd::Value(ContactSourceAddressBook)},
                                                 "processFriend:"))) {
        // An unmatched friend is unlinked from any address-book contact still carrying its id,
        // with automatch off so name matching does not bring it straight back.
        linked->setKlID(std::nullopt);
        linked->setKlAutomatchOff(true);
    }
    bool failed = false;
    std::shared_ptr<Contact> r =
        lastOf(fetchFriendContacts(context, "klID == %@", {idValue(f.kinlinkID)}, "processFriend:", &failed));
    // On a failed fetch nothing is created, so an error cannot produce a duplicate record.
    if (failed)
        return;
    if (!r) {
        r = newFriendRecord(context, f);
        if (!r)
            return;
        if (f.date)
            addBirthday(context, *r, *f.date, states);
    }
    // The record stays in the store either way; an unchecked friend is only hidden.
    r->setKlHidden(!f.selected);
    r->setKlAutomatchOff(f.noAutomatch);
    // A picture the user chose is kept; any other is dropped.
    if (!r->klChangedPhoto().value_or(false))
        dropPicture(book, context, *r);
}

} // namespace

bool kinlinkConfigured() {
    const auto appID = kinlink::KLSession::defaultAppID();
    // An absent and an empty app id both count as not set up.
    return appID && !appID->empty();
}

// --- Birthdays and friends ---------------------------------------------------

std::optional<MorvainesDate> parseKinlinkBirthday(std::string_view text) {
    std::string full(text);
    // "MM/dd" (5 characters) is too short to hold a year, so DateNoYear is appended as one;
    // "MM/dd/yyyy" (10) is read as it stands.
    if (full.size() <= 9)
        full += "/" + std::to_string(DateNoYear);
    // A fixed POSIX locale and UTC keep the reading independent of the user's locale, calendar and
    // time zone; thread_local gives each thread its own formatter.
    thread_local const fnd::DateFormatter formatter("MM/dd/yyyy", "en_US_POSIX", fnd::TimeZone::utc());
    const std::optional<fnd::Date> instant = formatter.date(full);
    if (!instant)
        return std::nullopt;
    thread_local const fnd::Calendar gregorian(fnd::CalendarIdentifier::Gregorian, fnd::TimeZone::utc());
    const fnd::DateComponents parts = gregorian.components(
        fnd::CalendarUnit::Year | fnd::CalendarUnit::Month | fnd::CalendarUnit::Day, *instant);
    // A year of zero or below, or any missing part, gives none.
    if (!parts.year || !parts.month || !parts.day || *parts.year <= 0)
        return std::nullopt;
    return MorvainesDate(static_cast<std::uint32_t>(*parts.year), static_cast<std::uint32_t>(*parts.month),
                         static_cast<std::uint32_t>(*parts.day));
}

std::shared_ptr<KinlinkFriend> KinlinkFriend::fromGraph(const fnd::Value& entry) {
    std::optional<std::string> id = graphText(entry, "id");
    // Entries without a non-empty string id yield no friend, so every friend has an id to link by.
    if (!id || id->empty())
        return nullptr;
    auto f = std::make_shared<KinlinkFriend>();
    f->kinlinkID = std::move(*id);
    f->firstName = graphText(entry, "first_name");
    f->lastName = graphText(entry, "last_name");
    if (std::optional<std::string> birthday = graphText(entry, "birthday")) {
        f->date = parseKinlinkBirthday(*birthday);
        // An unreadable birthday is logged and taken as none, so the friend is still kept.
        if (!f->date)
            fnd::logValues(fnd::LogLevel::Info, "Kinlink friend ", f->kinlinkID,
                           ": birthday does not read as a date; taken as none");
    }
    return f;
}

KinlinkFriendList kinlinkFriendsFromGraph(const fnd::Array& entries) {
    KinlinkFriendList friends;
    for (const fnd::Value& entry : entries)
        if (auto f = KinlinkFriend::fromGraph(entry))
            friends.push_back(std::move(f));
    return friends;
}

std::string KinlinkFriend::displayName() const {
    const std::string first = firstName.value_or("");
    const std::string last = lastName.value_or("");
    if (first.empty() || last.empty())
        return first.empty() ? last : first;
    return ZoveVize::displayLastNameFirst() ? last + " " + first : first + " " + last;
}

bool KinlinkFriend::compareForKinlinkFirstName(const KinlinkFriend& other) const {
    // value_or("") sorts a missing name together with an empty one, ahead of every other name.
    return firstName.value_or("") < other.firstName.value_or("");
}

bool KinlinkFriend::compareForKinlinkLastName(const KinlinkFriend& other) const {
    return lastName.value_or("") < other.lastName.value_or("");
}

// --- The friends request ----------------------------------------------------

KinlinkFriendsRequest::KinlinkFriendsRequest(Tag, std::shared_ptr<kinlink::KLSession> session,
                                             Completion completion, kinlink::KLPagingLimits limits)
    : session_(std::move(session)), completion_(std::move(completion)), limits_(limits) {}

std::shared_ptr<KinlinkFriendsRequest>
KinlinkFriendsRequest::start(std::shared_ptr<kinlink::KLSession> session, Completion completion,
                             kinlink::KLPagingLimits limits) {
    auto request =
        std::make_shared<KinlinkFriendsRequest>(Tag{}, std::move(session), std::move(completion), limits);
    // The first page asks for the friends fields; later pages follow the "next" links given by the
    // service.
    request->send(kinlink::KLRequest::create(request->session_, kKinlinkFriendsGraphPath,
                                             kinlink::KLRequestParameters{{"fields", kKinlinkFriendsFields}},
                                             "GET"));
    return request;
}

void KinlinkFriendsRequest::send(std::shared_ptr<kinlink::KLRequest> request) {
    connection_ = kinlink::KLRequestConnection::create();
    // The request keeps itself alive until its answer came.
    auto self = shared_from_this();
    connection_->addRequest(std::move(request), [self](kinlink::KLRequestConnection&,
                                                       const kinlink::KLGraphItem& result,
                                                       const std::optional<fnd::Error>& error) {
        // An answer that arrives after cancel() is dropped unread.
        if (self->cancelled_)
            return;
        if (error) {
            self->finish(*error);
            return;
        }
        const fnd::Value answer = result.jsonValue();
        const fnd::Value& data = answer["data"];
        // Without a "data" array the page cannot be read, so the whole list fails (code 2) rather
        // than completing with a partial list.
        if (!data.isArray()) {
            self->finish(fnd::Error("Kinlink", 2,
                                    fnd::localizedString("Settings_KinlinkSync_ListWithoutData",
                                                         "The friends list from Kinlink came without the "
                                                         "friends. Please try again later.")));
            return;
        }
        for (const fnd::Value& entry : data.asArray())
            self->entries_.push_back(entry);
        ++self->pages_;
        const fnd::Value& next = answer["paging"]["next"];
        // A missing or empty "next" link ends the list; the gathered entries are handed over in
        // page order.
        if (!next.isString() || next.stringView().empty()) {
            self->finish(std::move(self->entries_));
            return;
        }
        // allowsNextPage checks the number of pages and entries gathered so far, so a service
        // whose pages never end stops being asked and the list fails with the limit's error.
        if (!self->limits_.allowsNextPage(self->pages_, self->entries_.size())) {
            fnd::logValues(fnd::LogLevel::Warning, "Kinlink friends list: still not ended after ",
                           self->pages_, " pages and ", self->entries_.size(),
                           " entries; no more pages are asked for");
            self->finish(kinlink::KLPagingLimits::listTooLongError());
            return;
        }
        auto nextRequest = kinlink::KLRequest::requestForNextPage(next.stringView(), self->session_);
        // A "next" link that cannot be followed is an error (code 3), so a friend on the unread
        // page is not taken for one who has gone.
        if (!nextRequest) {
            self->finish(fnd::Error("Kinlink", 3,
                                    fnd::localizedString("Settings_KinlinkSync_RestNotRead",
                                                         "The rest of the friends list could not be read "
                                                         "from Kinlink. Please try again later.")));
            return;
        }
        // Each page replaces connection_ with a new connection, one connection at a time.
        self->send(std::move(nextRequest));
    });
    connection_->start();
}

void KinlinkFriendsRequest::finish(fnd::Result<fnd::Array> result) {
    // The connection is dropped first, whatever happens to the completion.
    connection_.reset();
    if (cancelled_ || !completion_)
        return;
    // The completion is moved out and the member cleared before it is called, so it runs at most
    // once even if it calls back into this request; a moved-from std::function is not guaranteed
    // empty, hence the explicit reset.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    completion(std::move(result));
}

void KinlinkFriendsRequest::cancel() {
    cancelled_ = true;
    // Clearing the completion and setting the flag both keep an answer still in flight from
    // reaching the caller.
    completion_ = nullptr;
    // The connection is moved out before it is cancelled, so connection_ is already empty if that
    // cancel leads back into this request.
    if (auto connection = std::move(connection_))
        connection->cancel();
}

// --- Matching ------------------------------------------------------------------

void matchKinlinkFriends(data::ManagedObjectContext& context, const KinlinkFriendList& friends) {
    // Friends are matched in list order, so a contact offered to two friends goes to the earlier
    // one.
    for (const auto& f : friends)
        matchFriend(context, *f, friends);
}

KinlinkFriendLists splitKinlinkFriends(const KinlinkFriendList& matched, bool byLastName) {
    KinlinkFriendLists lists;
    KinlinkFriendList known;
    for (const auto& f : matched)
        (f->newFriend ? lists.newlyFoundFriends : known).push_back(f);
    if (known.empty()) {
        lists.friends = std::move(lists.newlyFoundFriends);
        // A moved-from vector is only valid, not necessarily empty, so it is cleared.
        lists.newlyFoundFriends.clear();
    } else {
        lists.friends = std::move(known);
    }
    auto order = [byLastName](const auto& a, const auto& b) {
        return byLastName ? a->compareForKinlinkLastName(*b) : a->compareForKinlinkFirstName(*b);
    };
    // stable_sort keeps the Graph order among friends with equal names.
    std::stable_sort(lists.friends.begin(), lists.friends.end(), order);
    std::stable_sort(lists.newlyFoundFriends.begin(), lists.newlyFoundFriends.end(), order);
    return lists;
}

// --- Writing and saving -----------------------------------------------------------

void writeKinlinkFriends(ZoveVize& book, data::ManagedObjectContext& context,
                         const KinlinkFriendLists& lists) {
    std::vector<std::string> ids;
    if (!lists.friends.empty() || !lists.newlyFoundFriends.empty()) {
        // Alert states are built only when there is a friend to write; the lost-friend pass below
        // runs regardless.
        AlertStates states(context, AlertSettings::fromSettings(book.settings()));
        for (const auto* list : {&lists.friends, &lists.newlyFoundFriends})
            for (const auto& f : *list) {
                // Friends are written before the new ones, and their ids gathered, in that order.
                processFriend(book, context, *f, states);
                ids.push_back(f->kinlinkID);
            }
    }
    // Contacts whose friend is in neither list are unlinked, every one of
    // them, also when the list is empty: what the check for changes counts
    // as a lost friend is what goes here.
    fnd::Result<KinlinkFriendChanges> changes = findKinlinkFriendChanges(context, ids, false);
    if (!changes) {
        logCoreDataError(kFriendsLogName, changes, "saveToZoveVize");
        return;
    }
    // Lost friends of Kinlink's own source are hidden and keep their id; address-book contacts are
    // only unlinked and stay shown.
    for (const auto& contact : changes->lostFriends) {
        if (contact->source().value_or(0) != ContactSourceAddressBook)
            contact->setKlHidden(true);
        else
            contact->setKlID(std::nullopt);
    }
}

fnd::Status saveKinlinkFriends(ZoveVize& book, data::ManagedObjectContext& context) {
    fnd::Status saved;
    // Everything runs on the context's queue and blocks until done; with no changes nothing is
    // updated or saved.
    context.performAndWait([&] {
        if (!context.hasChanges())
            return;
        UpdatePipeline::updateDatabase(book, context);
        saved = context.save();
        if (!saved) {
            logCoreDataError(kFriendsLogName, saved, "finishUp");
            // The rollback drops every unsaved change in the context, not only this sync's.
            context.rollback();
        }
    });
    if (!saved)
        return saved;
    // The synced flags are set only after a successful save, so a failed sync never reads as done.
    book.updateSettings([](fnd::Dictionary& settings) {
        setSettingBool(settings, kSettingKinlinkEventChanges, false);
        setSettingBool(settings, kSettingKinlinkSyncEnabled, true);
        setSettingBool(settings, kSettingKinlinkSynced, true);
    });
    return saved;
}

// --- The check for changes ----------------------------------------------------------

std::vector<std::string> kinlinkFriendIDs(const fnd::Array& entries) {
    std::vector<std::string> ids;
    // Taken through kinlinkFriendsFromGraph, so entries without an id are left out exactly as the
    // sync leaves them out.
    for (const auto& f : kinlinkFriendsFromGraph(entries))
        ids.push_back(f->kinlinkID);
    return ids;
}

fnd::Result<KinlinkFriendChanges> findKinlinkFriendChanges(data::ManagedObjectContext& context,
                                                           const std::vector<std::string>& friendIDs,
                                                           bool firstOnly,
                                                           const std::function<void()>& betweenRows) {
    KinlinkFriendChanges changes;
    // New friends: a friend no contact is linked to.
    for (const std::string& id : friendIDs) {
        // betweenRows may throw, which ends the walk with no result.
        if (betweenRows)
            betweenRows();
        data::FetchRequest request(kContactEntity,
                                   data::Predicate::parse("klID == %@", {idValue(id)}).value());
        fnd::Result<std::int64_t> count = context.countForFetchRequest(request);
        // A failed count is logged and the id skipped, so that friend is counted neither new nor
        // lost.
        if (!count) {
            logCoreDataError(kBookLogName, count, "checkForNewKinlinkFriendsWorkerMethod");
            continue;
        }
        // Any contact carrying the id, hidden or not, makes the friend known; an id listed twice
        // and unknown is listed twice.
        if (*count == 0) {
            changes.newFriends.push_back(id);
            if (firstOnly)
                return changes;
        }
    }
    // Lost friends: a linked contact, still shown, with no friend.
    const std::set<std::string> ids(friendIDs.begin(), friendIDs.end());
    data::FetchRequest linked(kContactEntity, data::Predicate::parse("klID != nil", {}).value());
    auto objects = context.executeFetchRequest(linked);
    if (!objects)
        return objects.error();
    for (const auto& object : *objects) {
        if (betweenRows)
            betweenRows();
        auto contact = std::dynamic_pointer_cast<Contact>(object);
        if (!contact)
            continue;
        const std::string id = contact->klID().value_or("");
        // Hidden contacts and those with an empty id are never lost friends; a contact counts only
        // while its id is absent from the list.
        if (!id.empty() && !contact->klHidden().value_or(false) && !ids.count(id)) {
            changes.lostFriends.push_back(contact);
            if (firstOnly)
                return changes;
        }
    }
    return changes;
}

fnd::Result<bool> kinlinkFriendsChanged(data::ManagedObjectContext& context,
                                        const std::vector<std::string>& friendIDs,
                                        const std::function<void()>& betweenRows) {
    fnd::Result<KinlinkFriendChanges> changes =
        findKinlinkFriendChanges(context, friendIDs, true, betweenRows);
    if (!changes) {
        // The lost friends can't be told: what the new ones found stands.
        logCoreDataError(kBookLogName, changes, "checkForNewKinlinkFriendsWorkerMethod");
        // Any error from the change search is logged and reported as no change.
        return false;
    }
    return changes->any();
}

} // namespace morvaines
