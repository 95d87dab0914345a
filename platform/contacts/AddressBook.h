#pragma once

// A handle on the device's Contacts, as the app uses it: one consistent view
// of sources, groups and people (taken when the handle first reads, renewed
// by revert() and by its own save()), edits kept in the handle until save(),
// and the external-change callback. A handle belongs to one thread at a
// time; any number of handles may be open on any threads.

#include "platform/contacts/ContactsDatabase.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace contacts {

class AddressBook {
public:
    // A handle on ContactsDatabase::shared(). An error when there is
    // no database or access is denied or restricted; with access not yet
    // determined the handle exists but shows nothing until access is granted
    // (requestAccess, then revert()).
    static fnd::Result<std::shared_ptr<AddressBook>> create();
    static fnd::Result<std::shared_ptr<AddressBook>> create(std::shared_ptr<ContactsDatabase> database);
    // The shared database's status (NotDetermined when there is none).
    static AuthorizationStatus authorizationStatus();

    ~AddressBook();
    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    const std::shared_ptr<ContactsDatabase>& database() const { return database_; }
    // The generation of the database's snapshot the handle shows (of the
    // first it answered from, when it answered some without the snapshot
    // and took one later: see released()).
    std::uint64_t generation() const;
    // Asks for access (see ContactsDatabase::requestAccess); the completion
    // runs on a global queue. The handle stays alive until it has run.
    void requestAccess(std::function<void(bool granted, const fnd::Error& error)> completion);

    std::vector<Source> sources() const;
    std::optional<Source> sourceWithRecordID(RecordID id) const;
    std::optional<Source> sourceOfPerson(const Person& person) const;
    std::vector<Group> groups() const;
    std::vector<Group> groupsInSource(RecordID sourceID) const;

    std::vector<PersonPtr> people() const;
    std::vector<PersonPtr> peopleInSource(RecordID sourceID) const;
    std::vector<PersonPtr> peopleInGroup(RecordID groupID) const;
    // People of the source whose record ids are among `among`, in the order
    // of peopleInSource: without bringing back every person where the
    // database can tell them so (see ContactsDatabase::releasedView).
    std::vector<PersonPtr> peopleInSource(RecordID sourceID, const std::unordered_set<RecordID>& among) const;
    std::size_t peopleCount() const;
    // Null when no person has that id (or it was removed in this handle).
    PersonPtr personWithRecordID(RecordID id) const;
    // The source of the person with that id; nullopt when no person has it
    // (or it was removed in this handle). Without bringing back the people
    // let go where the database can tell it so.
    std::optional<RecordID> sourceIDOfPerson(RecordID id) const;
    // The people linked to the person (same UID in any source), itself included.
    std::vector<PersonPtr> linkedPeople(const Person& person) const;
    // The people whose card has that identity (Person::identity): the card
    // a record id was given to, wherever its id is now.
    std::vector<PersonPtr> peopleWithIdentity(std::string_view identity) const;
    // People whose first, last or composite name begins with `name`, ignoring
    // case and diacritics; by record id. Indexed: O(log n + matches).
    std::vector<PersonPtr> peopleWithName(std::string_view name) const;

    SortOrdering sortOrdering() const;
    CompositeNameFormat compositeNameFormat() const;
    static std::string localizedLabel(std::string_view label);

    // Edits. mutablePerson gives this handle's editable copy of a person
    // (the same copy on every call until save or revert), which the readers
    // above return from then on.
    std::shared_ptr<Person> mutablePerson(RecordID id);
    // A new person for the source; it gets its record id at save().
    fnd::Status addPerson(std::shared_ptr<Person> person, RecordID sourceID);
    fnd::Status removePerson(RecordID id);
    bool hasUnsavedChanges() const;
    // Writes the edits; the handle then shows the saved state. On failure
    // (a file that can't be written, a person removed from its file
    // meanwhile) the error tells why, the edits are dropped and the handle
    // shows what the files hold.
    fnd::Status save();
    // Drops the edits and takes the database's current state.
    void revert();
    // Lets go of the handle's view, to be taken anew (as by revert()) when
    // it next reads, and lets the database let go of its people until then
    // (see ContactsDatabase::releasePeople): for a walk over everyone that is
    // done with them. A handle with edits keeps its view. False when the
    // people stay in memory.
    bool releasePeople();

    // The external-change callback: called on the main run loop when the
    // Contacts change through another handle or by someone else (files
    // edited, synced, removed), with the people that changed. Registering
    // starts the database's watcher (ContactsDatabase::startWatching) when
    // it isn't running. Returns a token for unregistering.
    std::uint64_t registerExternalChangeCallback(std::function<void(const ContactsChange&)> callback);
    std::uint64_t registerExternalChangeCallback(std::function<void()> callback);
    void unregisterExternalChangeCallback(std::uint64_t token);

private:
    explicit AddressBook(std::shared_ptr<ContactsDatabase> database);
    bool authorized() const;
    // The snapshot the handle shows, taken when first needed.
    const ContactsSnapshot& view() const;
    // While the handle has taken no snapshot and holds no edits, what the
    // database tells of its people let go without bringing them back (see
    // ContactsDatabase::releasedView), taken once; null otherwise (the
    // snapshot answers). Its answers are the snapshot's of its generation.
    const ReleasedView* released() const;
    PersonPtr current(const PersonPtr& p) const;
    std::vector<PersonPtr> currentAll(const std::vector<PersonPtr>& people) const;

    std::shared_ptr<ContactsDatabase> database_;
    mutable std::shared_ptr<const ContactsSnapshot> snapshot_; // null until first needed
    mutable std::shared_ptr<const ReleasedView> released_;     // see released()
    std::map<RecordID, std::shared_ptr<Person>> edited_;
    std::vector<std::pair<std::shared_ptr<Person>, RecordID>> added_;
    std::set<RecordID> removed_;
    std::set<std::uint64_t> callbacks_;
};

} // namespace contacts
