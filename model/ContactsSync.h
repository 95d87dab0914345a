#pragma once

// Keeps the store's contacts of the Contacts source in step with the people
// of the device's Contacts: links each contact to a person through the
// Contacts map, refreshes names, picture flag and dated events, creates
// contacts for new people of the selected sources, marks contacts whose
// person is gone as missing, hides contacts outside the selected sources,
// removes duplicates and hands hidden contacts with a Kinlink link over to
// the Kinlink source. Runs synchronously in the caller's context; the caller
// saves.

#include "model/ContactsMap.h"
#include "model/ZoveVizeTransientEvent.h"
#include "platform/contacts/AddressBook.h"
#include "platform/data/ManagedObjectID.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace data {
class ManagedObject;
class ManagedObjectContext;
} // namespace data

namespace morvaines {

class Contact;
class Event;

// The contacts and events one sync run inserted, changed and deleted in its
// context (not yet saved), by object ID, so that what is built from them (the
// list's rows) can be brought up to date without reading the others. An
// event counts as changed when its row (EventView) changed; a deleted
// contact's events are listed as deleted. Each ID is listed once, in the
// order the context reported it; an object inserted and deleted in the same
// run is in no list.
struct ContactsSyncChanges {
    std::vector<data::ManagedObjectID> insertedContacts;
    std::vector<data::ManagedObjectID> updatedContacts;
    std::vector<data::ManagedObjectID> deletedContacts;
    std::vector<data::ManagedObjectID> insertedEvents;
    std::vector<data::ManagedObjectID> updatedEvents;
    std::vector<data::ManagedObjectID> deletedEvents;
    bool empty() const {
        return insertedContacts.empty() && updatedContacts.empty() && deletedContacts.empty() &&
               insertedEvents.empty() && updatedEvents.empty() && deletedEvents.empty();
    }
};

// What one sync run did (for logs and tests).
struct ContactsSyncResult {
    bool ran = false; // false: the first fetch failed or there are no Contacts
    int created = 0;  // contacts made for new people
    int duplicatesRemoved = 0;
    int handedToKinlink = 0;
    // The map was written; with the map written in the background (see
    // ContactsSync::setWritesMapInBackground), its write was begun, and
    // ContactsMap::finishWrite() tells how it went.
    bool mapWritten = false;
    // Only the people changed since the last sync were synced (the map and
    // the store were as that sync left them).
    bool incremental = false;
    // Of those, only the contacts linked to the changed people were read
    // (the others were proven as the last sync left them).
    bool changedPeopleOnly = false;
    ContactsSyncChanges changes; // what the run touched in the context (unless not asked for)
};

// Row names keep standard labels in the model's spelling ("_$!<Other>!");
// the Contacts write them "_$!<Other>!$_". A custom label is the same in both.
std::string modelLabel(const std::string& label);
std::string contactsLabel(const std::string& name);

class ContactsSync {
public:
    // `addressBookGroups`: the "AddressBookGroups" setting. `updateSortDate`
    // recomputes a changed event's sort date (the alert-state pass); may be empty.
    ContactsSync(data::ManagedObjectContext& context, ContactsMap& map, fnd::Value addressBookGroups,
                 std::function<void(Event&)> updateSortDate = {},
                 std::string kinlinkMailDomain = kKinlinkMailDomain);
    ~ContactsSync();

    // The whole sync with a new Contacts handle on the shared database (does
    // nothing when none can be made), or with the given handle.
    ContactsSyncResult syncWithAddressBook();

    // The stores of the context as they stand: each one's path, identifier
    // and committed writes, and the program; empty when a count can't be
    // read. A point kept for the next run holds it (see
    // ContactsMap::keepSyncPoint): equal then, nothing wrote meanwhile.
    static std::string storeState(const data::ManagedObjectContext& context);
    ContactsSyncResult syncWithAddressBook(contacts::AddressBook& book);

    // Links the contacts of the Contacts source that have no link by name
    // (after a restore, a store switch or an unreadable map); writes the map
    // when a link was made.
    void matchupContactsWithLocalAddressBook();
    void matchupContactsWithLocalAddressBook(contacts::AddressBook& book);

    // The person's dates (with its linked people in the selected sources)
    // against the contact's events. Apply mode changes the events and answers
    // whether nothing was added or removed; match mode changes nothing and
    // answers whether they are the same.
    bool processEventsForAddressBookContact(Contact& contact, const contacts::Person& person, bool matchMode);
    bool updateEventsForAddressBookContact(Contact& contact, const contacts::Person& person) {
        return processEventsForAddressBookContact(contact, person, false);
    }
    bool eventsMatchForAddressBookContact(Contact& contact, const contacts::Person& person) {
        return processEventsForAddressBookContact(contact, person, true);
    }
    // Appends unless an entry with an equal name and date is there.
    static void addZoveVizeTransientEvent(const ZoveVizeTransientEvent& event,
                                          std::vector<ZoveVizeTransientEvent>& array);
    // A new contact for the person, or null for an unsaved or nameless one.
    std::shared_ptr<Contact> processAddressBookRecord(const contacts::Person& person);
    void updateABContactFirstLastHasImage(Contact& contact, const contacts::Person& person);
    // Name matching with one name at a time; true when the contact was linked
    // or removed as a duplicate.
    bool updateContactIfMatchedWithFirstName(const std::optional<std::string>& firstName,
                                             const std::optional<std::string>& lastName, Contact& contact);

    // Needs a handle for the operations above when used on their own.
    void setAddressBook(contacts::AddressBook* book) { book_ = book; }
    // Every contact of the context, read already with their lists of events
    // (the update pipeline's one read): the sync then reads none itself.
    void setContacts(std::vector<std::shared_ptr<Contact>> contacts) { contacts_ = std::move(contacts); }
    SourceSelection& selection() { return selection_; }
    // Syncs every person even when only some changed since the last sync
    // (a sync the user asked for).
    void setSyncEveryone(bool everyone) { everyone_ = everyone; }
    // Whether ContactsSyncResult::changes is filled (the default). A caller
    // that asks the context for its pending changes itself saves listing
    // every object a first sync makes.
    void setListsChanges(bool lists) { listsChanges_ = lists; }
    // Whether the map is written on a thread of its own (ContactsMap::
    // beginWrite) while the caller goes on; the caller waits for it
    // (ContactsMap::finishWrite) before it saves, so that the map is on disk
    // before the store's rows, as with the write in place (the default).
    void setWritesMapInBackground(bool background) { writesMapInBackground_ = background; }
    // Whether the new contacts are saved and let go every `people` made,
    // instead of held until the caller's save: `saveBatch` brings what the
    // context holds up to date and saves it, answering whether it did. The
    // batch's links are written before it (appended to the map's journal:
    // on disk before the rows, as the whole map before the caller's save); written in the background,
    // `saveBatch` waits for it (ContactsMap::finishWrite) before it saves, and saves nothing when the write
    // failed. A batch not saved ends the batches: the rest waits for the caller's save as without them. Only
    // a sync that lists no changes (setListsChanges(false)) saves batches; the sync point is left to the
    // caller's last save as ever, so a run that stops between batches leaves the next one to look at
    // everyone. The map's lock is let go while `saveBatch` runs (its save waits for the main thread to merge
    // it): a caller that holds the map's lock itself around the sync holds it through the saves.
    void setSavesInBatches(std::size_t people, std::function<bool()> saveBatch) {
        batchPeople_ = people;
        saveBatch_ = std::move(saveBatch);
    }
    // Asked between the sync's steps, as its reads of the store's contacts
    // step, and before each new person it would make a contact for: once it
    // answers true (the sync's work is abandoned), the sync ends where it
    // stands, with the contacts it made, and leaves no sync point and writes
    // no map. Its caller saves nothing more then: the batches saved stay,
    // and the next sync, which looks at everyone, drops the links of the
    // contacts not saved and makes their people's contacts again.
    void setStopRequest(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }

    // "%02d%02d" of a birthday's month and day.
    static std::string birthdayMMDD(const contacts::ContactDate& date);
    // The YYYYMMDD form of a Contacts date (year 1604 without a year).
    static std::int32_t dateNumber(const contacts::ContactDate& date);

private:
    // The same with the person's linked people (as AddressBook::linkedPeople
    // gives them) read already.
    bool processEvents(Contact& contact, const contacts::Person& person, bool matchMode,
                       const std::vector<contacts::PersonPtr>& linked);
    std::shared_ptr<Contact> processAddressBookRecord(const contacts::Person& person,
                                                      const std::vector<contacts::PersonPtr>& linked);
    enum class NameSearch { NotFound, Linked, Duplicate };
    NameSearch nameSearch(Contact& contact, contacts::PersonPtr& linkedTo);
    void linkAndRefresh(Contact& contact, const contacts::Person& person);
    // Removes a contact found to duplicate another one's person, with its
    // events; one holding the user's data is kept as missing instead.
    // Either way it loses its link. True when it was deleted.
    bool deleteDuplicate(Contact& contact);
    void deleteEvent(Contact& contact, const std::shared_ptr<Event>& event);
    contacts::PersonPtr birthdayMatch(const std::vector<contacts::PersonPtr>& people,
                                      const std::string& mmdd);
    std::vector<contacts::PersonPtr> scrubbedPeopleWithName(const std::string& name);
    bool linkedElsewhere(contacts::RecordID recordID, const std::string& contactID);
    // Whether another contact is linked to the person or to a card linked to it.
    bool takenByAnother(const contacts::Person& person, const std::string& contactID);
    // One contact of the store as the walks over every contact see it (see
    // ContactsSync.cpp).
    struct StoredContact;
    using StoredContacts = std::vector<StoredContact>;
    void runSync(ContactsSyncResult& result);
    // Whether the sync ends where it stands (see setStopRequest).
    bool stopsNow() const { return stopRequested_ && stopRequested_(); }
    // One run's state, and the steps of runSync() over it in their order.
    struct SyncRun;
    bool readRoster(SyncRun& run);
    void choosePassedOver(SyncRun& run);
    void linkContacts(SyncRun& run);
    void linkContact(SyncRun& run, Contact& contact, const std::string& contactID);
    // Links the contact through its stored record: true when linked, with
    // `linkedTo` the person it now follows.
    bool linkToStoredPerson(Contact& contact, const std::string& contactID, contacts::PersonPtr& linkedTo);
    // The contacts of cards linked to `linkedTo` are to go (see removeContactsOfLinkedCards).
    void noteContactsOfLinkedCards(SyncRun& run, const contacts::Person& linkedTo,
                                   const std::string& contactID);
    void removeContactsOfLinkedCards(SyncRun& run);
    void createContactsForNewPeople(SyncRun& run);
    // Saves the contacts made since the last batch (see setSavesInBatches)
    // and keeps their values alone; false when the batches end.
    bool saveCreatedBatch(SyncRun& run);
    void collectInContacts(SyncRun& run);
    void decideHidden(SyncRun& run);
    void applyHidden(SyncRun& run);
    void handFriendsToKinlink(SyncRun& run);
    // The sync point, and the map written when it changed (or had changes
    // pending, `pendingWrite`).
    void finishRun(SyncRun& run, bool pendingWrite);
    // Makes the objects of those of the given contacts not made yet.
    void makeMissing(std::vector<StoredContact*> contacts);
    // Every contact of the context, made with its events and their rows.
    bool readContacts(StoredContacts& stored, std::vector<std::shared_ptr<data::ManagedObject>>& loaded);
    // Every contact's values alone, read from the store without making its
    // object; false when a sync of everyone is due anyway or the values
    // can't stand for the objects (unsaved changes, contactIDs shared).
    bool readStoredValues(StoredContacts& stored);
    // Makes the objects of the given contacts (values read), each with its
    // events and their rows.
    void makeObjects(const std::vector<StoredContact*>& contacts);
    // Where the sync stands now: the map's sync point it would leave, taken
    // from the contacts of the Contacts source in the store.
    // With `countLookAt`, the point also counts the contacts a sync of the
    // changed people would look at whatever changed (see looksAt).
    ContactsMap::SyncPoint syncPointNow(const std::vector<const StoredContact*>& contacts, bool countLookAt);
    // The same without the contacts' digest.
    ContactsMap::SyncPoint syncPointOfSources();
    // Whether a sync of the changed people would look at the contact even
    // when its person did not change: no link, missing, or not as a sync
    // leaves a contact (see asLastSyncLeftIt).
    bool looksAt(const StoredContact& contact);
    // Takes the run to the contacts linked to the people changed since the
    // last sync alone, when that is proven to leave what the walk over every
    // contact leaves (see ContactsSync.cpp); false, with nothing read or
    // changed, otherwise.
    bool readChangedRoster(SyncRun& run);
    // Every contact of those contactIDs, each made with its events and their
    // rows; `complete` is cleared when a read failed (logged) and some may
    // be left out.
    std::vector<std::shared_ptr<Contact>> contactsWithIDs(const std::vector<std::string>& ids, bool& complete);
    // The same, in key order (as the walk over every contact meets them).
    std::vector<std::shared_ptr<Contact>> contactsInKeyOrder(std::vector<std::string> ids, bool& complete);
    // The people changed since the last sync, when the map and the store are
    // as that sync left them and the same sources are selected; none when
    // everyone is to be synced.
    std::optional<std::unordered_set<contacts::RecordID>> peopleToSync(const StoredContacts& stored);
    // Whether syncing the contact (linked to `stored`, which did not change
    // since the last sync) would change nothing.
    bool asLastSyncLeftIt(const StoredContact& contact, contacts::RecordID stored);
    // Checks every link against the identity of the card it was made for.
    void verifyLinks();

    data::ManagedObjectContext& context_;
    ContactsMap& map_;
    SourceSelection selection_;
    std::function<void(Event&)> updateSortDate_;
    contacts::AddressBook* book_ = nullptr;
    std::string dateLabel_;
    std::optional<std::vector<std::shared_ptr<Contact>>> contacts_;
    bool everyone_ = false;
    bool listsChanges_ = true;
    bool writesMapInBackground_ = false;
    std::size_t batchPeople_ = 0;
    std::function<bool()> saveBatch_;
    std::function<bool()> stopRequested_;
    // The map's lock the running sync holds (see saveCreatedBatch).
    std::unique_lock<std::recursive_mutex>* mapGuard_ = nullptr;
};

// The process-wide listening for Contacts changes: a Contacts handle kept
// while automatic sync is allowed, whose external-change callback asks for a
// sync. `allowed` answers whether "AutomaticContactSync" (user defaults) and
// "ContactSyncEnabled" and "ContactsSynced" (settings) are all on; it is
// asked again when a change arrives. `requestSync` sets the store's
// automatic-sync flag and queues an update.
class ContactsChangeListener {
public:
    ContactsChangeListener(std::function<bool()> allowed, std::function<void()> requestSync);
    ~ContactsChangeListener();

    // The listening handle, made on first use; null while not allowed or
    // without Contacts.
    std::shared_ptr<contacts::AddressBook> addressBookForChangeListening();
    // (Re)registers the callback when the handle exists (never twice).
    void enableContacts();
    // Unregisters the callback and releases the handle (Contacts turned off).
    void disableContacts();
    bool isRegistered() const;

private:
    void changed();

    std::function<bool()> allowed_;
    std::function<void()> requestSync_;
    mutable std::mutex mutex_;
    std::shared_ptr<contacts::AddressBook> book_;
    std::optional<std::uint64_t> token_;
};

} // namespace morvaines
