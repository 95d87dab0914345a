/*
 * Implements the Contacts handle. Each reader first checks authorization, then answers either from
 * a released view of the database (only while the handle has taken no snapshot and holds no edits)
 * or from a snapshot it takes lazily once. People from the snapshot pass through current(), so
 * this handle's edited copies replace them and its removed ids hide them. Edits collect in
 * edited_, added_ and removed_ until save() hands them to the database as one ContactsChanges or
 * revert() drops them. Both then discard the snapshot and the released view, so the next read
 * takes fresh ones. Observer tokens are kept in callbacks_ so the destructor can remove them.
 */
#include "platform/contacts/AddressBook.h"

#include "platform/contacts/Labels.h"

#include <algorithm>

namespace contacts {

fnd::Result<std::shared_ptr<AddressBook>> AddressBook::create() {
    return create(ContactsDatabase::shared());
}

// A null database and Denied or Restricted access fail; NotDetermined still yields a handle whose
// readers return empty results until authorized() holds. The constructor is private, so the handle
// is built with new rather than make_shared.
fnd::Result<std::shared_ptr<AddressBook>> AddressBook::create(std::shared_ptr<ContactsDatabase> database) {
    if (!database) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorIO, "There are no Contacts on this device");
    }
    auto status = database->authorizationStatus();
    if (status == AuthorizationStatus::Denied || status == AuthorizationStatus::Restricted) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorNotAuthorized,
                          "Access to Contacts is not allowed");
    }
    return std::shared_ptr<AddressBook>(new AddressBook(std::move(database)));
}

AuthorizationStatus AddressBook::authorizationStatus() {
    auto db = ContactsDatabase::shared();
    return db ? db->authorizationStatus() : AuthorizationStatus::NotDetermined;
}

AddressBook::AddressBook(std::shared_ptr<ContactsDatabase> database) : database_(std::move(database)) {}

// The snapshot is kept in a mutable member so const readers can take it. It stays until save(),
// revert() or releasePeople() resets it, so every read in between sees one consistent state.
const ContactsSnapshot& AddressBook::view() const {
    if (!snapshot_)
        snapshot_ = database_->snapshot();
    return *snapshot_;
}

// Once a snapshot exists or any edit is pending, only the snapshot combined with the edits gives
// correct answers, so null is returned. Otherwise the released view is fetched once and cached.
const ReleasedView* AddressBook::released() const {
    if (snapshot_ || !edited_.empty() || !added_.empty() || !removed_.empty())
        return nullptr;
    if (!released_)
        released_ = database_->releasedView();
    return released_.get();
}

std::uint64_t AddressBook::generation() const {
    // A snapshot taken after answers from the view is of its generation
    // unless the database read or saved meanwhile: then the older one, so
    // that what changed since is asked of it.
    if (released_ || released())
        return released_->generation();
    return view().generation();
}

// Removes every observer this handle registered and has not unregistered; unregister erases its
// token from callbacks_ first, so no token is removed twice.
AddressBook::~AddressBook() {
    for (auto token : callbacks_)
        database_->removeObserver(token);
}

void AddressBook::requestAccess(std::function<void(bool, const fnd::Error&)> completion) {
    // The completion holds the database, so the request outlives a handle
    // released right after asking.
    auto db = database_;
    database_->requestAccess([db, completion = std::move(completion)](bool granted, const fnd::Error& error) {
        if (completion)
            completion(granted, error);
    });
}

bool AddressBook::authorized() const {
    return database_->authorizationStatus() == AuthorizationStatus::Authorized;
}

// Null for a null person or one removed in this handle; the edited copy when there is one;
// otherwise the snapshot's own person.
PersonPtr AddressBook::current(const PersonPtr& p) const {
    if (!p || removed_.count(p->recordID()))
        return nullptr;
    auto it = edited_.find(p->recordID());
    return it == edited_.end() ? p : it->second;
}

// Keeps the input order and drops people that current() hides.
std::vector<PersonPtr> AddressBook::currentAll(const std::vector<PersonPtr>& people) const {
    std::vector<PersonPtr> out;
    out.reserve(people.size());
    for (const auto& p : people)
        if (auto c = current(p))
            out.push_back(std::move(c));
    return out;
}

std::vector<Source> AddressBook::sources() const {
    if (!authorized())
        return {};
    if (const ReleasedView* r = released())
        return r->sources();
    return view().sources();
}

std::optional<Source> AddressBook::sourceWithRecordID(RecordID id) const {
    if (!authorized())
        return std::nullopt;
    // The released view only lists its sources, so the id is found by a linear search.
    if (const ReleasedView* r = released()) {
        for (const Source& s : r->sources())
            if (s.recordID == id)
                return s;
        return std::nullopt;
    }
    const Source* s = view().source(id);
    return s ? std::optional<Source>(*s) : std::nullopt;
}

std::optional<Source> AddressBook::sourceOfPerson(const Person& person) const {
    return sourceWithRecordID(person.sourceID());
}

std::vector<Group> AddressBook::groups() const {
    if (!authorized())
        return {};
    if (const ReleasedView* r = released())
        return r->groups();
    return view().groups();
}

std::vector<Group> AddressBook::groupsInSource(RecordID sourceID) const {
    std::vector<Group> out;
    for (const auto& g : groups())
        if (g.sourceID == sourceID)
            out.push_back(g);
    return out;
}

// Always goes through view(), so this takes the snapshot and stops released() from answering later
// reads.
std::vector<PersonPtr> AddressBook::people() const {
    if (!authorized())
        return {};
    return currentAll(view().people());
}

std::vector<PersonPtr> AddressBook::peopleInSource(RecordID sourceID) const {
    if (!authorized())
        return {};
    return currentAll(view().peopleInSource(sourceID));
}

std::vector<PersonPtr> AddressBook::peopleInGroup(RecordID groupID) const {
    if (!authorized())
        return {};
    std::vector<PersonPtr> out;
    // A member id for which the view returns no person is dropped by current(), since current()
    // turns null into null.
    if (const Group* g = view().group(groupID))
        for (RecordID id : g->members)
            if (auto p = current(view().person(id)))
                out.push_back(std::move(p));
    return out;
}

std::vector<PersonPtr> AddressBook::peopleInSource(RecordID sourceID,
                                                   const std::unordered_set<RecordID>& among) const {
    if (!authorized())
        return {};
    // The released view may be unable to answer (an empty optional). The code then falls back to
    // the full source list filtered by `among`, which takes the snapshot.
    if (const ReleasedView* r = released())
        if (auto people = r->peopleInSource(sourceID, among))
            return *people;
    std::vector<PersonPtr> out;
    for (auto& person : peopleInSource(sourceID))
        if (among.count(person->recordID()))
            out.push_back(std::move(person));
    return out;
}

std::size_t AddressBook::peopleCount() const {
    if (!authorized())
        return 0;
    if (const ReleasedView* r = released())
        return r->peopleCount();
    return people().size();
}

// A removed id cannot leak through the released view, because released() is null whenever removed_
// is non-empty.
PersonPtr AddressBook::personWithRecordID(RecordID id) const {
    if (!authorized())
        return nullptr;
    if (const ReleasedView* r = released())
        if (auto person = r->person(id))
            return *person;
    return current(view().person(id));
}

std::optional<RecordID> AddressBook::sourceIDOfPerson(RecordID id) const {
    if (!authorized())
        return std::nullopt;
    if (const ReleasedView* r = released())
        return r->sourceOfPerson(id);
    const PersonPtr person = personWithRecordID(id);
    return person ? std::optional<RecordID>(person->sourceID()) : std::nullopt;
}

std::vector<PersonPtr> AddressBook::linkedPeople(const Person& person) const {
    if (!authorized())
        return {};
    if (const ReleasedView* r = released())
        if (auto linked = r->linkedPeople(person))
            return *linked;
    // When the view links nobody, the person itself is returned if it still exists, so the result
    // includes it as promised.
    auto linked = currentAll(view().linkedPeople(person));
    if (linked.empty() && person.recordID() != kInvalidRecordID)
        if (auto self = personWithRecordID(person.recordID()))
            linked.push_back(self);
    return linked;
}

std::vector<PersonPtr> AddressBook::peopleWithIdentity(std::string_view identity) const {
    if (!authorized())
        return {};
    return currentAll(view().peopleWithIdentity(identity));
}

std::vector<PersonPtr> AddressBook::peopleWithName(std::string_view name) const {
    if (!authorized())
        return {};
    // The index reflects the snapshot's names. With no edits its answer stands as it is.
    auto found = currentAll(view().peopleWithName(name));
    if (edited_.empty())
        return found;
    // A name edited in this handle: search the edited copies too.
    std::string key = NameIndex::fold(name);
    auto matches = [&](const Person& p) {
        if (key.empty())
            return false;
        for (const auto& k : p.searchKeys())
            if (k.compare(0, key.size(), key) == 0)
                return true;
        return false;
    };
    // Edited copies swapped in by current() may no longer match. For example, "ann" finds person 7
    // through the index, but its copy was renamed so that none of its search keys begins with the
    // folded query any more, and it is dropped here. An empty folded query matches nothing on this
    // path.
    found.erase(std::remove_if(found.begin(), found.end(), [&](const PersonPtr& p) { return !matches(*p); }),
                found.end());
    for (const auto& entry : edited_) {
        const auto id = entry.first;
        const PersonPtr& p = entry.second;
        if (!removed_.count(id) && matches(*p) &&
            std::none_of(found.begin(), found.end(), [&](const PersonPtr& f) { return f->recordID() == id; }))
            found.push_back(p);
    }
    // Appended edited copies break the index order, so the result is sorted again by record id.
    std::sort(found.begin(), found.end(),
              [](const PersonPtr& a, const PersonPtr& b) { return a->recordID() < b->recordID(); });
    return found;
}

SortOrdering AddressBook::sortOrdering() const {
    return database_->sortOrdering();
}
CompositeNameFormat AddressBook::compositeNameFormat() const {
    return database_->compositeNameFormat();
}
std::string AddressBook::localizedLabel(std::string_view label) {
    return contacts::localizedLabel(label);
}

// Returns the existing copy when there is one, so every caller edits the same object. Otherwise
// the snapshot's person is copied, put in editing mode and recorded. Null when unauthorized,
// removed or unknown.
std::shared_ptr<Person> AddressBook::mutablePerson(RecordID id) {
    if (!authorized() || removed_.count(id))
        return nullptr;
    auto it = edited_.find(id);
    if (it != edited_.end())
        return it->second;
    auto p = view().person(id);
    if (!p)
        return nullptr;
    auto copy = std::make_shared<Person>(*p);
    copy->beginEditing();
    edited_.emplace(id, copy);
    return copy;
}

// The person must have no record id yet and the source must exist in the view. Readers do not list
// added people; they first appear in the view taken after save().
fnd::Status AddressBook::addPerson(std::shared_ptr<Person> person, RecordID sourceID) {
    if (!authorized()) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorNotAuthorized, "No access to Contacts");
    }
    if (!person || !view().source(sourceID) || person->recordID() != kInvalidRecordID) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorInvalidArgument,
                          "A new person and an existing source are needed");
    }
    added_.emplace_back(std::move(person), sourceID);
    return {};
}

// Any edited copy is dropped too, so save() never sends an update for a removed person. Removing
// the same id twice leaves one entry.
fnd::Status AddressBook::removePerson(RecordID id) {
    if (!authorized() || !view().person(id)) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorInvalidArgument, "No such person");
    }
    removed_.insert(id);
    edited_.erase(id);
    return {};
}

bool AddressBook::hasUnsavedChanges() const {
    if (!added_.empty() || !removed_.empty())
        return true;
    return std::any_of(edited_.begin(), edited_.end(), [](const auto& e) { return e.second->hasChanges(); });
}

fnd::Status AddressBook::save() {
    if (!authorized()) {
        return fnd::Error(kContactsErrorDomain, kContactsErrorNotAuthorized, "No access to Contacts");
    }
    ContactsChanges changes;
    // Copies without changes are not sent. Removed ids are turned back into the snapshot's people
    // for the database.
    for (const auto& [id, p] : edited_)
        if (p->hasChanges())
            changes.updated.push_back(p);
    changes.added = added_;
    for (RecordID id : removed_)
        if (auto p = view().person(id))
            changes.removed.push_back(p);
    fnd::Status saved;
    // With nothing to write, the database is not called and the default (successful) Status is
    // returned.
    if (!changes.updated.empty() || !changes.added.empty() || !changes.removed.empty())
        saved = database_->save(changes, this);
    // The pending state is cleared whether the save succeeded or not, so after a failure the
    // handle shows what the database holds.
    edited_.clear();
    added_.clear();
    removed_.clear();
    snapshot_.reset(); // the saved state, taken when next needed
    released_.reset();
    return saved;
}

void AddressBook::revert() {
    edited_.clear();
    added_.clear();
    removed_.clear();
    snapshot_.reset(); // the current state, taken when next needed
    released_.reset();
}

// A handle with edits refuses, because its edited copies depend on its snapshot. Otherwise both
// views are dropped before the database is asked.
bool AddressBook::releasePeople() {
    if (!edited_.empty() || !added_.empty() || !removed_.empty())
        return false;
    snapshot_.reset();
    released_.reset();
    return database_->releasePeople();
}

std::uint64_t AddressBook::registerExternalChangeCallback(std::function<void()> callback) {
    // A null callback is tolerated: the wrapper simply does nothing.
    return registerExternalChangeCallback([callback = std::move(callback)](const ContactsChange&) {
        if (callback)
            callback();
    });
}

std::uint64_t
AddressBook::registerExternalChangeCallback(std::function<void(const ContactsChange&)> callback) {
    // The token is recorded so that the destructor and unregister can remove it.
    auto token = database_->addObserver(std::move(callback), this);
    callbacks_.insert(token);
    // Changes by others are only seen while the folders are watched.
    if (!database_->isWatching())
        database_->startWatching();
    return token;
}

void AddressBook::unregisterExternalChangeCallback(std::uint64_t token) {
    // Only tokens this handle registered are passed on to the database.
    if (callbacks_.erase(token))
        database_->removeObserver(token);
}

} // namespace contacts
