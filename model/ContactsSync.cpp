#include "model/ContactsSync.h"

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/Predicate.h"
#include "platform/data/SqliteStore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Progress.h"
#include "platform/foundation/ScopedObservation.h"

#include <algorithm>
#include <any>
#include <array>
#include <cstdio>
#include <deque>
#include <tuple>
#include <unordered_map>

namespace morvaines {

namespace {

// A sync that made at least this many contacts lets the address book's
// people go before its map is written and its contacts are saved.
constexpr int kLetPeopleGoFromCreated = 1000;

bool nonEmpty(const std::optional<std::string>& s) {
    return s && !s->empty();
}

std::vector<std::shared_ptr<Contact>>
asContacts(const std::vector<std::shared_ptr<data::ManagedObject>>& objects) {
    std::vector<std::shared_ptr<Contact>> contacts;
    contacts.reserve(objects.size());
    for (const auto& object : objects)
        if (auto contact = std::dynamic_pointer_cast<Contact>(object))
            contacts.push_back(std::move(contact));
    return contacts;
}

data::FetchRequest contactsRequest(const char* format, fnd::Array args) {
    return data::FetchRequest(kContactEntity, data::Predicate::parse(format, std::move(args)).value());
}

bool isContactsSource(Contact& contact) {
    return contact.source().value_or(-1) == ContactSourceAddressBook;
}

// Whether removing the contact would lose something the user gave it:
// notes, a photo, a Kinlink link, alert switches of an event, or an event
// that did not come from the Contacts.
bool holdsUsersData(Contact& contact) {
    if (nonEmpty(contact.notes()) || contact.image() || contact.klChangedPhoto().value_or(false) ||
        nonEmpty(contact.klID()))
        return true;
    for (const auto& event : contact.events()) {
        for (const std::optional<int>& setting :
             {event->alert1Setting(), event->alert2Setting(), event->alert3Setting()})
            if (setting.value_or(-1) != -1)
                return true;
        if (nonEmpty(event->notes()) || event->image())
            return true;
        auto view = event->view();
        const int type = view ? view->eventType().value_or(-1) : -1;
        if (type != EventTypeBirthday && type != EventTypeAnniversary && type != EventTypeContactDate)
            return true;
    }
    return false;
}

// Gathers what the context reports changed while it lives: the changes made
// before it was made are reported first, apart (processPendingChanges), and
// what the work in between touched is reported when it ends.
class ChangeCollector {
public:
    explicit ChangeCollector(data::ManagedObjectContext& context) : context_(context) {
        context_.processPendingChanges();
        observation_ = fnd::ScopedObservation(
            fnd::NotificationCenter::defaultCenter(), data::kContextObjectsDidChangeNotification, &context_,
            [this](const fnd::Notification& n) {
                const auto* info =
                    std::any_cast<std::shared_ptr<const data::ObjectsDidChangeInfo>>(&n.payload);
                if (!info || !*info)
                    return;
                for (const auto* list : {&(*info)->inserted, &(*info)->updated, &(*info)->deleted})
                    order_.insert(order_.end(), list->begin(), list->end());
            });
    }

    ContactsSyncChanges finish() {
        context_.processPendingChanges();
        observation_ = fnd::ScopedObservation();
        ContactsSyncChanges changes;
        std::unordered_set<const data::ManagedObject*> listed;
        listed.reserve(order_.size());
        auto add = [&](const data::ManagedObject& object, bool contact) {
            if (!listed.insert(&object).second)
                return;
            // Inserted and deleted again: it never reached the store.
            if (object.isDeleted() && object.isInserted())
                return;
            auto [inserted, updated, deleted] =
                contact ? std::tie(changes.insertedContacts, changes.updatedContacts, changes.deletedContacts)
                        : std::tie(changes.insertedEvents, changes.updatedEvents, changes.deletedEvents);
            if (object.isDeleted())
                deleted.push_back(object.objectID());
            else if (object.isInserted())
                inserted.push_back(object.objectID());
            else
                updated.push_back(object.objectID());
        };
        for (const auto& object : order_) {
            if (dynamic_cast<const Contact*>(object.get()))
                add(*object, true);
            else if (dynamic_cast<const Event*>(object.get()))
                add(*object, false);
        }
        // A row's change is its event's (a deleted row goes with its event,
        // a new one came with its new event).
        for (const auto& object : order_)
            if (auto* view = dynamic_cast<EventView*>(object.get());
                view && !view->isDeleted() && !view->isInserted())
                if (auto event = view->event())
                    add(*event, false);
        return changes;
    }

private:
    data::ManagedObjectContext& context_;
    fnd::ScopedObservation observation_;
    // As reported (an object reported twice is listed once).
    std::vector<std::shared_ptr<data::ManagedObject>> order_;
};

} // namespace

// A contact as the walks over every contact see it: after a few cards
// changed only their people's contacts are made, and the others are looked
// at through the values the store holds for them. Once its object is made
// (or when it was given) the object is read instead.
struct ContactsSync::StoredContact {
    // The values the walks read, as the object reads them.
    struct Values {
        static constexpr std::array<const char*, 9> kKeys = {"contactID", "firstName",  "lastName",
                                                             "klID",      "source",     "hidden",
                                                             "missing",   "abHasImage", "klHidden"};
        std::optional<std::string> contactID;
        std::optional<std::string> firstName;
        std::optional<std::string> lastName;
        std::optional<std::string> klID;
        std::optional<int> source;
        std::optional<bool> hidden;
        std::optional<bool> missing;
        std::optional<bool> abHasImage;
        std::optional<bool> klHidden;

        explicit Values(const fnd::Dictionary& row)
            : contactID(text(row, "contactID")), firstName(text(row, "firstName")),
              lastName(text(row, "lastName")), klID(text(row, "klID")), hidden(flag(row, "hidden")),
              missing(flag(row, "missing")), abHasImage(flag(row, "abHasImage")),
              klHidden(flag(row, "klHidden")) {
            if (const fnd::Value* v = row.find("source"); v && !v->isNull())
                source = static_cast<int>(v->asInteger());
        }
        // The same from a row of the store read in place, its columns in
        // the order of kKeys: the values the dictionary would hold, with no
        // dictionary made for each contact.
        explicit Values(const data::ValueRow& row)
            : contactID(text(row, 0)), firstName(text(row, 1)), lastName(text(row, 2)), klID(text(row, 3)),
              source(row.isNull(4) ? std::nullopt : std::optional<int>(static_cast<int>(row.integer(4)))),
              hidden(flag(row, 5)), missing(flag(row, 6)), abHasImage(flag(row, 7)), klHidden(flag(row, 8)) {}
        // What the steps after the new contacts are made read of one of
        // them (see keepValuesOfNew), shared by all: the Contacts source,
        // shown, not missing, no Kinlink link.
        static std::shared_ptr<const Values> ofNewContacts() {
            static const std::shared_ptr<const Values> values = [] {
                fnd::Dictionary row;
                row.set("source", ContactSourceAddressBook);
                row.set("hidden", false);
                row.set("missing", false);
                row.set("klHidden", false);
                return std::make_shared<const Values>(row);
            }();
            return values;
        }
        static std::optional<std::string> text(const fnd::Dictionary& row, std::string_view key) {
            const fnd::Value* v = row.find(key);
            return v && v->isString() ? std::optional<std::string>(v->asString()) : std::nullopt;
        }
        static std::optional<bool> flag(const fnd::Dictionary& row, std::string_view key) {
            const fnd::Value* v = row.find(key);
            return v && !v->isNull() ? std::optional<bool>(v->asBool()) : std::nullopt;
        }
        static std::optional<std::string> text(const data::ValueRow& row, std::size_t column) {
            return row.isNull(column) ? std::nullopt : std::optional<std::string>(row.text(column));
        }
        static std::optional<bool> flag(const data::ValueRow& row, std::size_t column) {
            return row.isNull(column) ? std::nullopt : std::optional<bool>(row.integer(column) != 0);
        }
    };

    std::shared_ptr<Contact> object;
    std::shared_ptr<const Values> values; // while the object is not made
    mutable std::optional<std::string> cachedID;
    mutable bool idRead = false;

    explicit StoredContact(std::shared_ptr<Contact> made) : object(std::move(made)) {}
    explicit StoredContact(const fnd::Dictionary& row) : values(std::make_shared<const Values>(row)) {}
    explicit StoredContact(const data::ValueRow& row) : values(std::make_shared<const Values>(row)) {}

    std::optional<std::string> contactID() const {
        if (idRead)
            return cachedID;
        return object ? object->contactID() : values->contactID;
    }
    // The contactID, read once: the sync sets none (a contact's is made with it).
    const std::optional<std::string>& id() const {
        if (!idRead) {
            cachedID = contactID();
            idRead = true;
        }
        return cachedID;
    }
    std::optional<std::string> firstName() const { return object ? object->firstName() : values->firstName; }
    std::optional<std::string> lastName() const { return object ? object->lastName() : values->lastName; }
    std::optional<std::string> klID() const { return object ? object->klID() : values->klID; }
    std::optional<bool> hidden() const { return object ? object->hidden() : values->hidden; }
    std::optional<bool> missing() const { return object ? object->missing() : values->missing; }
    std::optional<bool> abHasImage() const { return object ? object->abHasImage() : values->abHasImage; }
    std::optional<bool> klHidden() const { return object ? object->klHidden() : values->klHidden; }
    // Keeps the ID of a new contact about to be saved, with the values all
    // new contacts share, and lets its object go: the context forgets a
    // saved object nothing else holds. The steps after the contacts are
    // made read no more of it (its names, picture flag and events are the
    // person's, as made); one that changes it reads it again (makeMissing),
    // or takes it back from the context when the save did not come.
    void keepValuesOfNew() {
        if (!object)
            return;
        id();
        values = Values::ofNewContacts();
        object.reset();
    }
    void takeBack(std::shared_ptr<Contact> made) {
        if (!made)
            return;
        object = std::move(made);
        values.reset();
    }
    bool isDeleted() const { return object && object->isDeleted(); }
    bool isContactsSource() const {
        return (object ? object->source() : values->source).value_or(-1) == ContactSourceAddressBook;
    }
    // A new contact let go after its save (see keepValuesOfNew): made from
    // its person and linked to it.
    bool keptAsNew() const { return !object && values == Values::ofNewContacts(); }
    // The contact's part of the sync point's digest of the Contacts source's
    // contacts (see syncPointNow): its ID and the flags the sync sets, mixed;
    // none for a contact outside it. The digest is a sum of these, so a sync
    // that touched a few contacts takes out their parts as they were and
    // puts in their parts as they are.
    std::optional<std::uint64_t> digestPart() const {
        if (isDeleted() || !isContactsSource())
            return std::nullopt;
        const std::optional<std::string>& contactID = id();
        std::uint64_t h =
            std::hash<std::string_view>{}(contactID ? std::string_view(*contactID) : std::string_view());
        h ^= (hidden().value_or(false) ? 0x9e3779b97f4a7c15ULL : 0) ^
             (missing().value_or(false) ? 0xc2b2ae3d27d4eb4fULL : 0);
        h *= 0xff51afd7ed558ccdULL;
        return h ^ (h >> 33);
    }
};

namespace {

// The sync point's digest from the sum of the contacts' parts and their count.
constexpr std::uint64_t kContactsCountFactor = 0x100000001b3ULL;
std::uint64_t contactsDigest(std::uint64_t count, std::uint64_t sum) {
    return count * kContactsCountFactor ^ sum;
}

} // namespace

ContactsSync::ContactsSync(data::ManagedObjectContext& context, ContactsMap& map,
                           fnd::Value addressBookGroups, std::function<void(Event&)> updateSortDate,
                           std::string kinlinkMailDomain)
    : context_(context), map_(map), selection_(std::move(addressBookGroups), std::move(kinlinkMailDomain)),
      updateSortDate_(std::move(updateSortDate)), dateLabel_(fnd::localizedString("LowerCaseDate", "date")) {}

ContactsSync::~ContactsSync() = default;

std::string ContactsSync::birthdayMMDD(const contacts::ContactDate& date) {
    // Two digits each, as "%02d%02d" writes them (a first sync writes one
    // for every person with a birthday).
    if (date.month < 0 || date.month > 99 || date.day < 0 || date.day > 99) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d%02d", date.month, date.day);
        return text;
    }
    const char text[4] = {static_cast<char>('0' + date.month / 10), static_cast<char>('0' + date.month % 10),
                          static_cast<char>('0' + date.day / 10), static_cast<char>('0' + date.day % 10)};
    return std::string(text, 4);
}

std::int32_t ContactsSync::dateNumber(const contacts::ContactDate& date) {
    // The day the Contacts hold is the day the app's Contacts-date rule reads
    // from the absolute date the platform hands out for it.
    return date.yearOrPlaceholder() * 10000 + date.month * 100 + date.day;
}

void ContactsSync::addZoveVizeTransientEvent(const ZoveVizeTransientEvent& event,
                                             std::vector<ZoveVizeTransientEvent>& array) {
    for (const auto& existing : array)
        if (existing.name == event.name && existing.date == event.date)
            return;
    array.push_back(event);
}

// ---------------------------------------------------------------- events

void ContactsSync::deleteEvent(Contact& contact, const std::shared_ptr<Event>& event) {
    contact.removeEventsObject(event);
    if (auto view = event->view())
        context_.deleteObject(view);
    context_.deleteObject(event);
}

bool ContactsSync::processEventsForAddressBookContact(Contact& contact, const contacts::Person& person,
                                                      bool matchMode) {
    return processEvents(contact, person, matchMode,
                         book_ ? book_->linkedPeople(person) : std::vector<contacts::PersonPtr>());
}

bool ContactsSync::processEvents(Contact& contact, const contacts::Person& person, bool matchMode,
                                 const std::vector<contacts::PersonPtr>& linkedPeople) {
    if (!isContactsSource(contact))
        return false;
    std::vector<std::shared_ptr<Event>> events = contact.events();
    std::vector<ZoveVizeTransientEvent> transients;

    bool birthdayFound = false;
    auto takeBirthday = [&](const contacts::Person& p, bool checkDuplicates) {
        if (const auto& birthday = p.birthday()) {
            ZoveVizeTransientEvent t{dateNumber(*birthday), EventTypeBirthday, kBirthdayLabel};
            if (checkDuplicates)
                addZoveVizeTransientEvent(t, transients);
            else
                transients.push_back(t);
            birthdayFound = true;
            if (!matchMode) {
                std::string mmdd = birthdayMMDD(*birthday);
                if (contact.abBirthdayMMDD() != mmdd)
                    contact.setAbBirthdayMMDD(mmdd);
            }
        } else if (!matchMode && contact.abBirthdayMMDD()) {
            contact.setAbBirthdayMMDD(std::nullopt);
        }
    };
    takeBirthday(person, false);

    if (book_) {
        for (const auto& linked : linkedPeople) {
            if (!selection_.isRecordInASelectedSource(*book_, *linked))
                continue;
            if (!birthdayFound)
                takeBirthday(*linked, false);
            for (const auto& value : linked->dates()) {
                std::string label = value.label.empty() ? dateLabel_ : modelLabel(value.label);
                ZoveVizeTransientEvent t;
                t.date = dateNumber(value.value);
                if (label == kABPersonAnniversaryLabel) {
                    t.eventType = EventTypeAnniversary;
                    t.name = kABPersonAnniversaryLabel;
                } else {
                    t.eventType = EventTypeContactDate;
                    t.name = label;
                }
                addZoveVizeTransientEvent(t, transients);
            }
        }
    }

    // Rows of the working copy, read once.
    struct Working {
        std::shared_ptr<Event> event;
        int type;
        std::optional<std::string> name;
        std::optional<int> date;
        bool claimed = false;
    };
    std::vector<Working> working;
    working.reserve(events.size());
    for (const auto& event : events) {
        auto view = event->view();
        working.push_back({event, view ? view->eventType().value_or(-1) : -1,
                           view ? view->name() : std::nullopt, event->date()});
    }
    auto pairs = [](const ZoveVizeTransientEvent& t, const Working& w) {
        return (t.eventType == EventTypeBirthday && w.type == EventTypeBirthday) ||
               (w.name && *w.name == t.name);
    };

    int additions = 0;
    int differences = 0;
    // Each date pairs with its own event: an exact one first, else the first
    // free one that pairs (so two dates under one label keep two events).
    for (const auto& t : transients) {
        Working* pair = nullptr;
        for (auto& w : working)
            if (!w.claimed && pairs(t, w) && w.date == t.date && w.type == t.eventType) {
                pair = &w;
                break;
            }
        if (!pair)
            for (auto& w : working)
                if (!w.claimed && pairs(t, w)) {
                    pair = &w;
                    break;
                }
        if (matchMode) {
            if (pair)
                pair->claimed = true;
            if (!pair || pair->date != t.date)
                ++additions;
            continue;
        }
        if (pair) {
            pair->claimed = true;
            if (pair->date != t.date || pair->type != t.eventType) {
                auto view = pair->event->view();
                pair->event->setDate(t.date);
                // A new date is a new occurrence: the row starts its alert
                // cycle afresh, as a new row would, instead of keeping the
                // state (due, snoozed, cleared) of the old date.
                if (view && pair->date != t.date)
                    view->setAlertState(AlertStateUninitialized);
                if (view) {
                    if (view->eventType() != t.eventType)
                        view->setEventType(t.eventType);
                    if (view->name() != t.name)
                        view->setName(t.name);
                }
                if (updateSortDate_)
                    updateSortDate_(*pair->event);
            }
            continue;
        }
        auto created = Event::createEventInManagedObjectContext(context_);
        if (!created) {
            logCoreDataError(kBookLogName, created, "syncWithAddressBook:withLocalABMap:");
            continue;
        }
        auto event = *created;
        auto view = event->view();
        view->setEventType(t.eventType);
        view->setName(t.name);
        event->setDate(t.date);
        contact.addEventsObject(event);
        view->setAlertState(AlertStateUninitialized);
        // A new row of a contact that is hidden or missing is not shown either.
        if (contact.hidden().value_or(false))
            contact.setHidden(true);
        else if (contact.missing().value_or(false))
            contact.setMissing(true);
        ++additions;
    }

    for (auto& w : working) {
        if (w.claimed)
            continue;
        if (matchMode) {
            ++differences;
            continue;
        }
        bool kinlinkBirthday =
            w.type == EventTypeBirthday && nonEmpty(contact.klID()) && !contact.klHidden().value_or(false);
        if (kinlinkBirthday)
            continue; // the Kinlink friend's birthday stays
        deleteEvent(contact, w.event);
        ++differences;
    }
    return additions == 0 && differences == 0;
}

// ---------------------------------------------------------------- contacts

std::shared_ptr<Contact> ContactsSync::processAddressBookRecord(const contacts::Person& person) {
    return processAddressBookRecord(person,
                                    book_ ? book_->linkedPeople(person) : std::vector<contacts::PersonPtr>());
}

std::shared_ptr<Contact>
ContactsSync::processAddressBookRecord(const contacts::Person& person,
                                       const std::vector<contacts::PersonPtr>& linked) {
    if (person.recordID() == contacts::kInvalidRecordID || (!person.firstName() && !person.lastName()))
        return nullptr;
    auto created = Contact::createContactWithSource(ContactSourceAddressBook, context_);
    if (!created) {
        logCoreDataError(kBookLogName, created, "syncWithAddressBook:withLocalABMap:");
        return nullptr;
    }
    auto contact = *created;
    if (person.firstName())
        contact->setFirstName(person.firstName());
    if (person.lastName())
        contact->setLastName(person.lastName());
    contact->setAbFirstName(person.firstName());
    contact->setAbLastName(person.lastName());
    contact->setAbHasImage(person.hasImageData());
    processEvents(*contact, person, false, linked);
    return contact;
}

void ContactsSync::updateABContactFirstLastHasImage(Contact& contact, const contacts::Person& person) {
    if (contact.firstName() != person.firstName())
        contact.setFirstName(person.firstName());
    if (contact.lastName() != person.lastName())
        contact.setLastName(person.lastName());
    if (contact.abHasImage() != std::optional<bool>(person.hasImageData()))
        contact.setAbHasImage(person.hasImageData());
}

std::vector<contacts::PersonPtr> ContactsSync::scrubbedPeopleWithName(const std::string& name) {
    if (!book_ || name.empty())
        return {};
    return selection_.newScrubbedContactArray(*book_, book_->peopleWithName(name));
}

contacts::PersonPtr ContactsSync::birthdayMatch(const std::vector<contacts::PersonPtr>& people,
                                                const std::string& mmdd) {
    for (const auto& person : people)
        if (person->birthday() && birthdayMMDD(*person->birthday()) == mmdd)
            return person;
    return nullptr;
}

bool ContactsSync::linkedElsewhere(contacts::RecordID recordID, const std::string& contactID) {
    std::optional<std::string> other = map_.contactIDForRecordID(recordID);
    return other && *other != contactID;
}

bool ContactsSync::takenByAnother(const contacts::Person& person, const std::string& contactID) {
    if (linkedElsewhere(person.recordID(), contactID))
        return true;
    if (book_)
        for (const auto& linked : book_->linkedPeople(person))
            if (linkedElsewhere(linked->recordID(), contactID))
                return true;
    return false;
}

void ContactsSync::linkAndRefresh(Contact& contact, const contacts::Person& person) {
    std::string contactID = contact.contactID().value_or(std::string());
    if (map_.recordIDForContactID(contactID) != person.recordID())
        map_.removeItemsForContactID(contactID);
    map_.setRecordID(person.recordID(), contactID, person.identity());
    updateABContactFirstLastHasImage(contact, person);
    updateEventsForAddressBookContact(contact, person);
}

bool ContactsSync::deleteDuplicate(Contact& contact) {
    if (auto id = contact.contactID())
        map_.removeItemsForContactID(*id);
    if (holdsUsersData(contact)) {
        // Kept, unlinked, as a contact whose person is gone.
        fnd::logValues(fnd::LogLevel::Info, "Contacts sync: a duplicate of another contact holds the user's ",
                       "data and is kept as missing");
        if (!contact.missing().value_or(false))
            contact.setMissing(true);
        return false;
    }
    for (const auto& event : contact.events())
        deleteEvent(contact, event);
    contact.logDebugInfo();
    context_.deleteObject(contact.shared_from_this());
    return true;
}

bool ContactsSync::updateContactIfMatchedWithFirstName(const std::optional<std::string>& firstName,
                                                       const std::optional<std::string>& lastName,
                                                       Contact& contact) {
    if (nonEmpty(firstName) && nonEmpty(lastName)) {
        if (updateContactIfMatchedWithFirstName(firstName, std::nullopt, contact))
            return true;
        return updateContactIfMatchedWithFirstName(std::nullopt, lastName, contact);
    }
    const std::optional<std::string>& name = nonEmpty(firstName) ? firstName : lastName;
    if (!nonEmpty(name))
        return false;
    std::vector<contacts::PersonPtr> people = scrubbedPeopleWithName(*name);
    contacts::PersonPtr candidate;
    if (people.size() == 1)
        candidate = people.front();
    else if (people.size() > 1 && nonEmpty(contact.abBirthdayMMDD()))
        candidate = birthdayMatch(people, *contact.abBirthdayMMDD());
    if (!candidate)
        return false;
    // One name alone never takes a person another contact is linked to:
    // sharing a first name (and a birthday) makes nobody a duplicate.
    std::string contactID = contact.contactID().value_or(std::string());
    if (takenByAnother(*candidate, contactID))
        return false;
    map_.removeItemsForContactID(contactID);
    linkAndRefresh(contact, *candidate);
    return true;
}

ContactsSync::NameSearch ContactsSync::nameSearch(Contact& contact, contacts::PersonPtr& linkedTo) {
    std::optional<std::string> first = contact.firstName();
    std::optional<std::string> last = contact.lastName();
    std::string name;
    if (nonEmpty(first))
        name = *first;
    if (nonEmpty(last))
        name += (name.empty() ? "" : " ") + *last;
    std::vector<contacts::PersonPtr> people = scrubbedPeopleWithName(name);
    contacts::PersonPtr candidate;
    if (people.size() == 1)
        candidate = people.front();
    else if (people.size() > 1 && nonEmpty(contact.abBirthdayMMDD()))
        candidate = birthdayMatch(people, *contact.abBirthdayMMDD());
    else if (people.empty()) {
        if (!updateContactIfMatchedWithFirstName(first, last, contact))
            return NameSearch::NotFound;
        if (contact.isDeleted())
            return NameSearch::Duplicate;
        linkedTo = book_->personWithRecordID(map_.recordIDForContact(contact));
        return NameSearch::Linked;
    }
    if (!candidate)
        return NameSearch::NotFound;
    if (takenByAnother(*candidate, contact.contactID().value_or(std::string())))
        return deleteDuplicate(contact) ? NameSearch::Duplicate : NameSearch::NotFound;
    linkAndRefresh(contact, *candidate);
    linkedTo = candidate;
    return NameSearch::Linked;
}

// ---------------------------------------------------------------- the sync

ContactsSyncResult ContactsSync::syncWithAddressBook() {
    auto book = contacts::AddressBook::create();
    if (!book) {
        // Without Contacts only the map's dead entries go.
        fnd::logValues(fnd::LogLevel::Info, "Contacts sync skipped: ", book.error().localizedDescription());
        auto guard = map_.lock();
        map_.scrubDudEntries(context_);
        return {};
    }
    return syncWithAddressBook(**book);
}

namespace {

// A handle without granted access shows no people: syncing with it would
// take every contact for gone.
bool accessGranted(const contacts::AddressBook& book) {
    return book.database() &&
           book.database()->authorizationStatus() == contacts::AuthorizationStatus::Authorized;
}

} // namespace

ContactsSyncResult ContactsSync::syncWithAddressBook(contacts::AddressBook& book) {
    ContactsSyncResult result;
    auto guard = map_.lock();
    mapGuard_ = &guard;
    struct ForgetGuard {
        std::unique_lock<std::recursive_mutex>*& guard;
        ~ForgetGuard() { guard = nullptr; }
    } forgetGuard{mapGuard_};
    if (!accessGranted(book)) {
        fnd::log(fnd::LogLevel::Info, "Contacts sync skipped: no access to the Contacts");
        map_.scrubDudEntries(context_);
        return result;
    }
    book_ = &book;
    context_.performAndWait([&] {
        if (!listsChanges_) {
            // The changes are reported at the same points, to no list.
            context_.processPendingChanges();
            runSync(result);
            context_.processPendingChanges();
            return;
        }
        ChangeCollector collector(context_);
        runSync(result);
        result.changes = collector.finish();
    });
    book_ = nullptr;
    return result;
}

void ContactsSync::verifyLinks() {
    // Each link names the card it was made for; a record id that now names
    // another card (the Contacts' id file was lost or damaged, and ids were
    // given anew) follows that card, found by its identity, or is dropped so
    // that the name search links the contact again. Never is one person's
    // data attached to another.
    std::vector<std::pair<std::string, contacts::RecordID>> relinks;
    std::vector<std::string> dropped;
    for (const auto& [contactID, identity] : map_.identities()) {
        const contacts::RecordID recordID = map_.recordIDForContactID(contactID);
        if (recordID == contacts::kInvalidRecordID)
            continue;
        const contacts::PersonPtr person = book_->personWithRecordID(recordID);
        if (person && person->identity() == identity)
            continue;
        const std::vector<contacts::PersonPtr> cards = book_->peopleWithIdentity(identity);
        if (!cards.empty())
            relinks.emplace_back(contactID, cards.front()->recordID());
        else if (person)
            dropped.push_back(contactID); // the id names another card now
        // Else the card is gone: the sync finds it missing.
    }
    if (relinks.empty() && dropped.empty())
        return;
    fnd::logValues(
        fnd::LogLevel::Warning, "Contacts sync: ", relinks.size() + dropped.size(),
        " record ids no longer name the cards they were given to (the Contacts' record ids were lost "
        "or damaged): ",
        relinks.size(), " contacts follow their cards by UID, ", dropped.size(), " are linked again by name");
    std::vector<std::tuple<std::string, contacts::RecordID, std::string>> wanted;
    for (const auto& [contactID, recordID] : relinks) {
        wanted.emplace_back(contactID, recordID,
                            map_.identityForContactID(contactID).value_or(std::string()));
        map_.removeItemsForContactID(contactID);
    }
    for (const std::string& contactID : dropped)
        map_.removeItemsForContactID(contactID);
    // Set after every wrong link is gone, so that none overwrites another.
    for (const auto& [contactID, recordID, identity] : wanted)
        if (!map_.contactIDForRecordID(recordID))
            map_.setRecordID(recordID, contactID, identity);
}

ContactsMap::SyncPoint ContactsSync::syncPointNow(const std::vector<const StoredContact*>& contacts,
                                                 bool countLookAt) {
    ContactsMap::SyncPoint point = syncPointOfSources();
    // Order-free: a sum of the contacts' parts.
    std::uint64_t sum = 0, lookAt = 0;
    for (const StoredContact* contact : contacts) {
        if (const auto part = contact->digestPart()) {
            sum += *part;
            ++point.contactsCount;
            if (countLookAt && looksAt(*contact))
                ++lookAt;
        }
    }
    point.contacts = contactsDigest(point.contactsCount, sum);
    if (countLookAt)
        point.lookAt = lookAt;
    return point;
}

bool ContactsSync::looksAt(const StoredContact& contact) {
    // As choosePassedOver decides for a contact whose person did not change.
    const std::optional<std::string>& contactID = contact.id();
    if (!contactID || contact.isDeleted() || !contact.isContactsSource())
        return false;
    const contacts::RecordID recordID = map_.recordIDForContactID(*contactID);
    if (recordID == contacts::kInvalidRecordID)
        return true;
    // Made from its person in this run, linked to it, and let go unchanged.
    if (contact.keptAsNew())
        return contact.missing().value_or(false);
    return !asLastSyncLeftIt(contact, recordID);
}

ContactsMap::SyncPoint ContactsSync::syncPointOfSources() {
    ContactsMap::SyncPoint point;
    point.database = book_->database().get();
    point.generation = book_->generation();
    point.revision = map_.revision();
    point.cacheState = book_->database()->cacheState(point.generation);
    point.groups = selection_.addressBookGroups();
    std::vector<contacts::Source> selected = selection_.selectedSources(*book_);
    for (const auto& source : book_->sources()) {
        std::uint64_t h = std::hash<std::string>{}(
            std::to_string(source.recordID) + '\n' + source.name.value_or("\x01") + '\n' +
            std::to_string(source.type) + '\n' + source.path.string() + '\n' + (source.readOnly ? "r" : "w"));
        point.sourcesDigest = (point.sourcesDigest ^ h) * 0x100000001b3ULL;
        bool isSelected = false;
        for (const auto& s : selected)
            isSelected = isSelected || s.recordID == source.recordID;
        point.sources.emplace_back(source.recordID, (isSelected ? 1 : 0) |
                                                        (selection_.isKinlinkSource(*book_, source) ? 2 : 0));
    }
    return point;
}

std::optional<std::unordered_set<contacts::RecordID>>
ContactsSync::peopleToSync(const StoredContacts& stored) {
    std::optional<ContactsMap::SyncPoint> last = map_.syncPoint();
    // A sync that stops half way leaves no point behind.
    map_.setSyncPoint(std::nullopt);
    if (everyone_ || !last || book_->hasUnsavedChanges())
        return std::nullopt;
    // A point of an earlier run says why it is not taken: the start's sync
    // of everyone is the costly one.
    auto everyone = [fromEarlierRun = !last->database](const char* why) {
        if (fromEarlierRun)
            fnd::logValues(fnd::LogLevel::Info, "Contacts sync: the last run's sync point does not hold (",
                           why, "); everyone is looked at");
        return std::optional<std::unordered_set<contacts::RecordID>>();
    };
    std::vector<const StoredContact*> contacts;
    contacts.reserve(stored.size());
    for (const StoredContact& contact : stored)
        contacts.push_back(&contact);
    const ContactsMap::SyncPoint now = syncPointNow(contacts, false);
    if (now.revision != last->revision)
        return everyone("the map changed");
    if (now.contacts != last->contacts)
        return everyone("the contacts in the store changed");
    if (now.groups != last->groups || now.sources != last->sources ||
        now.sourcesDigest != last->sourcesDigest)
        return everyone("the sources or their selection changed");
    std::optional<std::vector<contacts::RecordID>> changed;
    if (last->database) {
        // This run's: the database's own log since that snapshot.
        if (now.database != last->database)
            return std::nullopt;
        changed = book_->database()->peopleChangedSince(last->generation);
    } else {
        // An earlier run's: the stores as that run's save of the sync left
        // them, and the card files changed since its cache.
        if (last->store.empty() || last->store != storeState(context_))
            return everyone("the stores were written since");
        changed = book_->database()->peopleChangedSince(last->cacheState);
        if (!changed)
            return everyone("the card files since are not known");
        fnd::logValues(fnd::LogLevel::Info, "Contacts sync: ", changed->size(),
                       " people changed since the last run's sync");
    }
    if (!changed)
        return std::nullopt;
    return std::unordered_set<contacts::RecordID>(changed->begin(), changed->end());
}

std::string ContactsSync::storeState(const data::ManagedObjectContext& context) {
    const auto coordinator = context.persistentStoreCoordinator();
    if (!coordinator)
        return {};
    std::vector<std::string> stores;
    for (const auto& store : coordinator->persistentStores()) {
        const auto commits = store->commitCount();
        if (!commits)
            return {};
        stores.push_back(store->path().string() + '\n' + store->identifier() + '\n' +
                         std::to_string(*commits));
    }
    if (stores.empty())
        return {};
    std::sort(stores.begin(), stores.end());
    std::string state = fnd::Bundle::main().version();
    for (const auto& store : stores)
        state += '\n' + store;
    return state;
}

bool ContactsSync::asLastSyncLeftIt(const StoredContact& contact, contacts::RecordID stored) {
    // The person, its linked people and the contact's events are as the last
    // sync left them; what else the first pass looks at is checked here.
    if (contact.missing().value_or(false))
        return false;
    const contacts::PersonPtr person = selection_.personWithRecordID(*book_, stored);
    if (!person || person->recordID() != stored)
        return false;
    return contact.firstName() == person->firstName() && contact.lastName() == person->lastName() &&
           contact.abHasImage() == std::optional<bool>(person->hasImageData());
}

bool ContactsSync::readContacts(StoredContacts& stored,
                                std::vector<std::shared_ptr<data::ManagedObject>>& loaded) {
    // The events and rows of the Contacts source's contacts, read in two
    // queries rather than one per object (the objects stay registered in the
    // context, so the relationships below find them loaded); then the
    // contacts with their event lists, read together.
    // Each read stops inside its statement once the sync is told to stop,
    // and none begins then.
    for (const auto& [entity, format] : {std::pair{kEventEntity, "contact.source == %d"},
                                         std::pair{kEventViewEntity, "event.contact.source == %d"}}) {
        if (stopsNow())
            return false;
        data::FetchRequest request(entity,
                                   data::Predicate::parse(format, {fnd::Value(ContactSourceAddressBook)}).value());
        request.stop = stopRequested_;
        auto objects = context_.executeFetchRequest(request);
        if (!objects)
            break; // only slower: the relationships read them one by one
        loaded.insert(loaded.end(), objects->begin(), objects->end());
    }
    data::FetchRequest request(kContactEntity);
    request.relationshipKeyPathsForPrefetching = {"events"};
    request.stop = stopRequested_;
    if (stopsNow())
        return false;
    auto fetched = context_.executeFetchRequest(request);
    if (!fetched) {
        if (!stopsNow())
            logCoreDataError(kBookLogName, fetched, "syncWithAddressBook:withLocalABMap:");
        return false;
    }
    stored.clear();
    stored.reserve(fetched->size());
    for (auto& contact : asContacts(*fetched))
        stored.emplace_back(std::move(contact));
    return true;
}

bool ContactsSync::readStoredValues(StoredContacts& stored) {
    // The values stand for the objects only as saved, and only a sync that
    // may pass over people needs no more than them.
    if (everyone_ || !map_.syncPoint() || book_->hasUnsavedChanges() || context_.hasChanges())
        return false;
    stored.clear();
    if (auto count = context_.countForFetchRequest(data::FetchRequest(kContactEntity)))
        stored.reserve(static_cast<std::size_t>(*count));
    std::unordered_set<std::string_view> ids; // the values' own (each kept apart)
    ids.reserve(stored.capacity());
    // Contacts sharing a contactID share their links: the walk over them
    // can't pass over one and look at another.
    auto unique = [&ids](const StoredContact& contact) {
        const auto& id = contact.values->contactID;
        return !id || ids.insert(*id).second;
    };
    static const std::vector<std::string> kProperties = [] {
        std::vector<std::string> properties(StoredContact::Values::kKeys.begin(),
                                            StoredContact::Values::kKeys.end());
        properties.emplace_back("SELF");
        return properties;
    }();
    // Without unsaved changes the contacts are what their one store holds:
    // read there in one pass in key order, each row's values taken as the
    // row is stepped (no dictionary made for it).
    if (const auto store = context_.soleStoreOfSavedObjects(kContactEntity)) {
        data::StoreFetch fetch;
        fetch.entity = context_.persistentStoreCoordinator()->model()->entity(kContactEntity);
        std::int64_t after = 0;
        bool ordered = true;
        const fnd::Status read = store->fetchValues(fetch, kProperties, [&](const data::ValueRow& row) {
            const std::int64_t key = row.integer(StoredContact::Values::kKeys.size());
            ordered = ordered && key > after;
            after = key;
            stored.emplace_back(row);
            ordered = ordered && unique(stored.back());
        });
        // Not in key order, or an ID shared: the objects are read instead.
        return read && ordered;
    }
    // Read in key order, a few thousand at a time: the rows read as values
    // are let go before the next ones come.
    constexpr std::int64_t kBatch = 4096;
    data::FetchRequest request(kContactEntity);
    request.propertiesToFetch = kProperties;
    request.fetchLimit = kBatch;
    for (std::int64_t after = 0;;) {
        request.predicate = data::Predicate::parse("SELF > %lld", {fnd::Value(after)}).value();
        auto values = context_.executeDictionaryFetchRequest(request);
        if (!values)
            return false; // the objects are read instead
        for (const fnd::Dictionary& each : *values) {
            const fnd::Value* key = each.find("SELF");
            if (!key || !key->isInteger() || key->asInteger() <= after)
                return false; // not in key order: the objects are read instead
            after = key->asInteger();
            stored.emplace_back(each);
            if (!unique(stored.back()))
                return false;
        }
        if (values->size() < static_cast<std::size_t>(kBatch))
            return true;
    }
}

void ContactsSync::makeObjects(const std::vector<StoredContact*>& contacts) {
    // The contactIDs are unique (see readStoredValues).
    std::unordered_map<std::string, StoredContact*> byID;
    for (StoredContact* contact : contacts)
        if (const auto& id = contact->id(); !contact->object && id)
            byID.emplace(*id, contact);
    std::vector<std::string> ids;
    ids.reserve(byID.size());
    for (const auto& [id, contact] : byID)
        ids.push_back(id);
    bool complete = true; // a contact not read is logged and passed over
    for (auto& contact : contactsWithIDs(ids, complete))
        if (auto id = contact->contactID())
            if (auto it = byID.find(*id); it != byID.end())
                it->second->object = std::move(contact);
    // Made: the object is read from now on.
    for (const auto& [id, contact] : byID)
        if (contact->object)
            contact->values.reset();
}

std::vector<std::shared_ptr<Contact>> ContactsSync::contactsWithIDs(const std::vector<std::string>& ids,
                                                                    bool& complete) {
    // A few hundred contactIDs to a query, each contact read with its events
    // and their rows (by their keys, not by a join over every event).
    constexpr std::size_t kBatch = 400;
    std::vector<std::shared_ptr<Contact>> contacts;
    contacts.reserve(ids.size());
    for (std::size_t from = 0; from < ids.size(); from += kBatch) {
        fnd::Array batch;
        for (std::size_t i = from; i < std::min(ids.size(), from + kBatch); ++i)
            batch.push_back(fnd::Value(ids[i]));
        data::FetchRequest request(
            kContactEntity,
            data::Predicate::parse("contactID IN %@", {fnd::Value(std::move(batch))}).value());
        request.relationshipKeyPathsForPrefetching = {"events.view"};
        auto fetched = context_.executeFetchRequest(request);
        if (!fetched) {
            logCoreDataError(kBookLogName, fetched, "syncWithAddressBook:withLocalABMap:");
            complete = false;
            continue;
        }
        for (auto& contact : asContacts(*fetched))
            contacts.push_back(std::move(contact));
    }
    return contacts;
}

// One sync run: every contact of the context (the roster) and what the
// run's steps hand on to one another.
struct ContactsSync::SyncRun {
    explicit SyncRun(ContactsSyncResult& r) : result(r) {}

    ContactsSyncResult& result;
    StoredContacts roster;
    std::vector<std::shared_ptr<data::ManagedObject>> loaded;
    // The roster holds values only, each contact made once the run touches it.
    bool valuesOnly = false;
    // Only the people changed since the last sync, when nothing else moved.
    std::optional<std::unordered_set<contacts::RecordID>> only;
    std::unordered_set<std::string> live;
    // By contactID (contacts sharing one share their flag); the keys are
    // the contacts' own IDs, which stay put: the roster is not added to, and
    // the contacts made are kept in a deque.
    std::unordered_map<std::string_view, bool> hiddenTable;
    // Contacts whose linked cards' contacts go, and those contacts.
    std::unordered_set<std::string> keepers;
    std::vector<std::string> removals;
    // By roster index: the first pass passes over the contact.
    std::vector<char> passOver;
    std::unordered_map<std::string, std::vector<StoredContact*>> byID;
    std::deque<StoredContact> created;
    // The contacts made before this index are saved (see saveCreatedBatch).
    std::size_t createdSaved = 0;
    bool batching = false;
    std::vector<contacts::Source> sources;
    // The contacts of the Contacts source as they stand after the passes.
    std::vector<StoredContact*> inContacts;
    std::vector<StoredContact*> friends;
    // The roster holds only the contacts linked to the people changed since
    // the last sync (see readChangedRoster); the contacts of linked cards it
    // does not hold are read into `extra` when they are to go.
    bool changedOnly = false;
    std::deque<StoredContact> extra;
    // The sync point's digest before this run: its sum and count, less the
    // parts of the contacts read (as they were read).
    std::uint64_t untouchedSum = 0;
    std::uint64_t untouchedCount = 0;
    // The record id file's state as the run found it, when it asked (see
    // readChangedRoster and ContactsDatabase::recordIDsState).
    std::string recordIDs;
};

void ContactsSync::runSync(ContactsSyncResult& result) {
    // A sync of everyone takes seconds between two new people on a slow
    // machine: once told to stop it ends at its next step (see
    // setStopRequest), where its caller saves nothing of it.
    const auto stops = [this] {
        if (!stopsNow())
            return false;
        fnd::log(fnd::LogLevel::Warning, "Contacts sync: stopped where it stood; the next sync looks at everyone");
        return true;
    };
    SyncRun run(result);
    run.changedOnly = readChangedRoster(run);
    if (!run.changedOnly && !readRoster(run))
        return;
    result.ran = true;
    if (stops())
        return;

    // The map is written when this run changed its content, or when it had
    // changes not yet written (a link made by the event screen).
    const bool pendingWrite = map_.changed();
    if (!run.changedOnly) {
        run.live.reserve(run.roster.size());
        for (const StoredContact& contact : run.roster)
            if (const auto& id = contact.id())
                run.live.insert(*id);
        if (stops())
            return;
        run.only = peopleToSync(run.roster);
    }
    const std::uint64_t revisionBefore = map_.revision();
    map_.beginChangeTracking();
    struct EndTracking {
        ContactsMap& map;
        ~EndTracking() { map.endChangeTracking(); }
    } endTracking{map_};
    // Proven to change nothing when the roster is the changed people's (see
    // readChangedRoster).
    if (!run.changedOnly) {
        map_.scrubDudEntries(run.live);
        verifyLinks();
    }
    if (map_.revision() != revisionBefore)
        run.only.reset(); // links moved: everyone is looked at
    result.incremental = run.only.has_value();
    result.changedPeopleOnly = run.changedOnly;
    if (run.valuesOnly && !run.only) {
        // Everyone is looked at: every contact is made, as read anew.
        if (!readContacts(run.roster, run.loaded))
            return;
    }

    run.batching = saveBatch_ && batchPeople_ > 0 && !listsChanges_;
    // First pass: link every contact of the Contacts source to its person;
    // then which contacts are shown.
    for (void (ContactsSync::*step)(SyncRun&) :
         {&ContactsSync::choosePassedOver, &ContactsSync::linkContacts, &ContactsSync::removeContactsOfLinkedCards,
          &ContactsSync::createContactsForNewPeople, &ContactsSync::collectInContacts, &ContactsSync::decideHidden,
          &ContactsSync::applyHidden, &ContactsSync::handFriendsToKinlink}) {
        if (stops())
            return;
        (this->*step)(run);
    }
    if (stops())
        return;
    finishRun(run, pendingWrite);
}

// Why the contacts linked to the changed people alone may stand for all:
// the walk over every contact with the people changed since the last sync
// (peopleToSync, choosePassedOver) passes over each contact linked to a
// person unchanged since, when asLastSyncLeftIt holds for it, and its steps
// after the first pass (hidden flags, Kinlink friends, the point's digest)
// leave such a contact as it is. This run reads only the others, and takes
// that road only when each of these holds (else the walk as ever):
// - The stores are as the save of the last sync left them (their commit
//   counts, kept with the point), and the context holds no change: every
//   contact, event and flag is as that sync left it.
// - The map is as that sync left it (its revision), and so are the sources,
//   their selection and the groups setting.
// - The Contacts' record id file is as it was when that sync's snapshot was
//   read (its state, kept with the point; this run's ids are the file's).
//   A record id stands for one key, its source and card identity, while the
//   file lasts: a link's record id names the card it was made for or none.
//   So the check of every link against its card's identity (verifyLinks)
//   finds nothing to do once every linked record id names a person, which
//   is checked here link by link (a removed card's link does not, and its
//   contact is found missing or follows a card of its UID: the walk).
// - Every link names a contact of the store (a sync drops the links of the
//   contacts it deletes, and scrubs the others at its start; the store and
//   map are as it left them): the scrub finds nothing to do.
// - The last sync counted no contact of the Contacts source that it would
//   look at whatever changed (looksAt: no link, missing, or not as a sync
//   leaves a contact; it counted them over every contact, or, after a run
//   like this one, over the contacts it read, the others being as before).
//   The people not changed since (the card files not read anew since its
//   cache, the record ids the same) read as they did then, so every contact
//   not linked to a changed person is passed over, and no contact is
//   searched for by name.
// - A contact's hidden flag is decided from its link alone (the person's
//   source selected or not), the same as last time for the contacts passed
//   over; none of them is a Kinlink friend still to hand over (that sync
//   handed them all). So the steps after the first pass need only the
//   contacts read, the contacts of linked cards that go (read when they
//   go, see removeContactsOfLinkedCards), and the contacts made.
// The people changed since are those of the card files read anew, with
// every card sharing a UID with them, as they were or are: the linked
// people of a changed person are changed people too. A link is set only to
// a person the run reaches through a contact it reads or a changed person,
// and is taken from another contact only when that contact's person is
// linked to it: so the run changes no link of a contact it does not read.
bool ContactsSync::readChangedRoster(SyncRun& run) {
    if (contacts_ || everyone_ || book_->hasUnsavedChanges() || context_.hasChanges())
        return false;
    const std::optional<ContactsMap::SyncPoint> last = map_.syncPoint();
    if (!last || last->store.empty() || last->recordIDs.empty() || last->lookAt != std::uint64_t(0) ||
        map_.revision() != last->revision || !context_.soleStoreOfSavedObjects(kContactEntity))
        return false;
    // (Taken only here: it waits for a record id file being written, which
    // a first sync lets run beside it.)
    run.recordIDs = book_->database()->recordIDsState();
    if (run.recordIDs != last->recordIDs)
        return false;
    const ContactsMap::SyncPoint now = syncPointOfSources();
    if (now.groups != last->groups || now.sources != last->sources || now.sourcesDigest != last->sourcesDigest ||
        last->store != storeState(context_))
        return false;
    std::optional<std::vector<contacts::RecordID>> changed;
    if (last->database)
        changed = now.database == last->database ? book_->database()->peopleChangedSince(last->generation)
                                                 : std::nullopt;
    else
        changed = book_->database()->peopleChangedSince(last->cacheState);
    if (!changed)
        return false;
    const std::unordered_set<contacts::RecordID> only(changed->begin(), changed->end());
    // Every link names a person still there; the contacts linked to the
    // changed people (a record may be named by more than one link). Asked
    // by record id alone: the people let go stay so where the Contacts can
    // tell who is there without them.
    bool everyPersonThere = true;
    std::vector<std::string> ids;
    map_.forEachLink([&](std::string_view contactID, contacts::RecordID recordID) {
        if (!everyPersonThere)
            return;
        if (!book_->sourceIDOfPerson(recordID))
            everyPersonThere = false;
        else if (only.count(recordID))
            ids.emplace_back(contactID);
    });
    if (!everyPersonThere)
        return false;
    bool complete = true;
    std::vector<std::shared_ptr<Contact>> read = contactsInKeyOrder(std::move(ids), complete);
    if (!complete)
        return false;
    // A sync that stops half way leaves no point behind.
    map_.setSyncPoint(std::nullopt);
    run.roster.reserve(read.size());
    for (auto& contact : read)
        run.roster.emplace_back(std::move(contact));
    run.untouchedSum = last->contacts ^ last->contactsCount * kContactsCountFactor;
    run.untouchedCount = last->contactsCount;
    for (const StoredContact& contact : run.roster)
        if (const auto part = contact.digestPart()) {
            run.untouchedSum -= *part;
            --run.untouchedCount;
        }
    run.only = std::move(only);
    fnd::logValues(fnd::LogLevel::Info, "Contacts sync: ", run.only->size(), " people changed since the last sync, ",
                   run.roster.size(), " contacts linked to them");
    return true;
}

std::vector<std::shared_ptr<Contact>> ContactsSync::contactsInKeyOrder(std::vector<std::string> ids,
                                                                       bool& complete) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<std::shared_ptr<Contact>> contacts = contactsWithIDs(ids, complete);
    std::sort(contacts.begin(), contacts.end(), [](const auto& a, const auto& b) {
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    });
    return contacts;
}

bool ContactsSync::readRoster(SyncRun& run) {
    // Every contact of the context: made (given, or read with their events
    // and rows), or, when only the people changed since the last sync may
    // need it, their values alone, each made once the sync touches it.
    if (contacts_) {
        run.roster.reserve(contacts_->size());
        for (const auto& contact : *contacts_)
            run.roster.emplace_back(contact);
        return true;
    }
    run.valuesOnly = readStoredValues(run.roster);
    return run.valuesOnly || readContacts(run.roster, run.loaded);
}

void ContactsSync::makeMissing(std::vector<StoredContact*> contacts) {
    std::erase_if(contacts, [](const StoredContact* contact) { return contact->object != nullptr; });
    if (!contacts.empty())
        makeObjects(contacts);
}

void ContactsSync::choosePassedOver(SyncRun& run) {
    // Whether the first pass passes over the contact: one linked to a person
    // unchanged since the last sync, with nothing else changed. Decided for
    // each contact before the pass as it would be when reached: the pass
    // changes no other contact, nor any other contact's link.
    StoredContacts& roster = run.roster;
    run.hiddenTable.reserve(roster.size());
    run.passOver.assign(roster.size(), 0);
    if (!run.only)
        return;
    std::vector<StoredContact*> toMake;
    for (std::size_t i = 0; i < roster.size(); ++i) {
        StoredContact& contact = roster[i];
        if (!contact.isContactsSource() || contact.isDeleted())
            continue;
        const std::optional<std::string>& contactID = contact.id();
        if (!contactID)
            continue;
        const contacts::RecordID recordID = map_.recordIDForContactID(*contactID);
        run.passOver[i] = recordID != contacts::kInvalidRecordID && !run.only->count(recordID) &&
                          asLastSyncLeftIt(contact, recordID);
        if (!run.passOver[i])
            toMake.push_back(&contact);
    }
    makeMissing(std::move(toMake));
}

void ContactsSync::linkContacts(SyncRun& run) {
    std::size_t passed = 0;
    for (std::size_t i = 0; i < run.roster.size(); ++i) {
        if (++passed % 512 == 0)
            fnd::reportProgress("people synced with Contacts", passed, run.roster.size());
        StoredContact& entry = run.roster[i];
        if (!entry.isContactsSource() || entry.isDeleted())
            continue;
        const std::optional<std::string>& contactID = entry.id();
        if (!contactID) {
            fnd::log(fnd::LogLevel::Warning, "Contacts sync: a contact without contactID is skipped");
            continue;
        }
        run.hiddenTable[*contactID] = false;
        if (run.passOver[i])
            continue;
        if (!entry.object)
            makeMissing({&entry});
        if (!entry.object)
            continue; // logged
        linkContact(run, *entry.object, *contactID);
    }
}

void ContactsSync::linkContact(SyncRun& run, Contact& contact, const std::string& contactID) {
    contacts::PersonPtr linkedTo;
    bool found = linkToStoredPerson(contact, contactID, linkedTo);
    if (!found) {
        // Found by name, the contact takes no other contact's place:
        // the duplicates of linked cards are looked for only from a
        // contact reached through its stored record.
        contacts::PersonPtr byName;
        NameSearch search = nameSearch(contact, byName);
        if (search == NameSearch::Duplicate) {
            ++run.result.duplicatesRemoved;
            return;
        }
        found = search == NameSearch::Linked;
    }
    if (found) {
        if (contact.missing().value_or(false))
            contact.setMissing(false);
        if (linkedTo)
            noteContactsOfLinkedCards(run, *linkedTo, contactID);
    } else {
        if (!contact.missing().value_or(false))
            contact.setMissing(true);
        map_.removeItemsForContactID(contactID);
    }
}

bool ContactsSync::linkToStoredPerson(Contact& contact, const std::string& contactID,
                                      contacts::PersonPtr& linkedTo) {
    contacts::RecordID stored = map_.recordIDForContactID(contactID);
    contacts::PersonPtr person;
    if (stored != contacts::kInvalidRecordID) {
        person = selection_.personWithRecordID(*book_, stored);
        // A link that stays is set again below; only one that goes or
        // moves to a linked card is taken apart.
        if (!person || person->recordID() != stored)
            map_.removeItemsForContactID(contactID);
    }
    if (!person)
        return false;
    map_.setRecordID(person->recordID(), contactID, person->identity());
    std::optional<std::string> first = contact.firstName();
    std::optional<std::string> last = contact.lastName();
    bool namesEqual = (!person->firstName() || first == person->firstName()) &&
                      (!person->lastName() || last == person->lastName());
    if (namesEqual || (!contact.events().empty() && eventsMatchForAddressBookContact(contact, *person))) {
        updateABContactFirstLastHasImage(contact, *person);
        updateEventsForAddressBookContact(contact, *person);
        linkedTo = person;
        return true;
    }
    if (!nonEmpty(first) || !nonEmpty(last))
        return false;
    std::vector<contacts::PersonPtr> byFirst = scrubbedPeopleWithName(*first);
    if (byFirst.size() == 1) {
        updateABContactFirstLastHasImage(contact, *person);
        updateEventsForAddressBookContact(contact, *person);
        linkedTo = person;
        return true;
    }
    if (byFirst.size() > 1) {
        // Names and dates no longer match the stored person and one
        // person carries the last name: the link follows the
        // person the contact takes its names and dates from.
        std::vector<contacts::PersonPtr> byLast = scrubbedPeopleWithName(*last);
        if (byLast.size() == 1 && !linkedElsewhere(byLast.front()->recordID(), contactID)) {
            linkAndRefresh(contact, *byLast.front());
            linkedTo = byLast.front();
            return true;
        }
    }
    return false;
}

void ContactsSync::noteContactsOfLinkedCards(SyncRun& run, const contacts::Person& linkedTo,
                                             const std::string& contactID) {
    for (const auto& other : book_->linkedPeople(linkedTo)) {
        if (other->recordID() == linkedTo.recordID() || selection_.isKinlinkRecord(*book_, *other))
            continue;
        std::optional<std::string> otherID = map_.contactIDForRecordID(other->recordID());
        if (otherID && *otherID != contactID && !run.keepers.count(*otherID)) {
            run.keepers.insert(contactID);
            run.removals.push_back(*otherID);
        }
    }
}

void ContactsSync::removeContactsOfLinkedCards(SyncRun& run) {
    // Contacts linked to people linked to a keeper's person: removed, unless
    // that would lose the user's data (then kept, unlinked, as missing).
    // (A deleted contact is passed over: it is looked up only when alive.)
    if (!run.removals.empty()) {
        const std::unordered_set<std::string> removed(run.removals.begin(), run.removals.end());
        std::vector<StoredContact*> toRemove;
        auto take = [&](auto& contacts) {
            for (StoredContact& contact : contacts)
                if (!contact.isDeleted())
                    if (auto id = contact.contactID(); id && removed.count(*id)) {
                        run.byID[*id].push_back(&contact);
                        toRemove.push_back(&contact);
                    }
        };
        take(run.roster);
        if (run.changedOnly) {
            // The roster holds only the changed people's contacts: those of
            // the other IDs are read now, as the walk over every contact would
            // meet them (their parts of the digest as they were).
            std::vector<std::string> unread;
            for (const std::string& id : removed)
                if (!run.byID.count(id))
                    unread.push_back(id);
            bool complete = true; // a contact not read is logged and passed over, as by makeMissing
            for (auto& contact : contactsInKeyOrder(std::move(unread), complete)) {
                run.extra.emplace_back(std::move(contact));
                if (const auto part = run.extra.back().digestPart()) {
                    run.untouchedSum -= *part;
                    --run.untouchedCount;
                }
            }
            take(run.extra);
        }
        makeMissing(std::move(toRemove));
    }
    for (const std::string& contactID : run.removals) {
        auto it = run.byID.find(contactID);
        for (StoredContact* entry : it != run.byID.end() ? it->second : std::vector<StoredContact*>()) {
            if (!entry->object || entry->object->isDeleted())
                continue;
            Contact& duplicate = *entry->object;
            if (holdsUsersData(duplicate)) {
                fnd::log(fnd::LogLevel::Info, "Contacts sync: the contact of a linked card holds the user's "
                                              "data and is kept as missing");
                if (!duplicate.missing().value_or(false))
                    duplicate.setMissing(true);
                continue;
            }
            if (auto image = duplicate.image())
                context_.deleteObject(image);
            duplicate.logDebugInfo();
            context_.deleteObject(entry->object);
            ++run.result.duplicatesRemoved;
        }
        map_.removeItemsForContactID(contactID);
    }
}

void ContactsSync::createContactsForNewPeople(SyncRun& run) {
    // New people of the selected sources.
    run.sources = selection_.selectedSources(*book_);
    if (!selection_.hasSelection())
        return;
    // A sync of everyone may link every person: the map makes room
    // for them at once instead of growing by doubling.
    if (!run.only)
        map_.reserve(book_->peopleCount());
    for (const auto& source : run.sources) {
        std::size_t seen = 0;
        // With only the changed people to look at, only they are asked for
        // (in the same order), not every person of the source.
        const auto people = run.only ? book_->peopleInSource(source.recordID, *run.only)
                                     : book_->peopleInSource(source.recordID);
        for (const auto& person : people) {
            // (runSync says that it stopped.)
            if (stopsNow())
                return;
            if (++seen % 512 == 0)
                fnd::reportProgress("new people taken from Contacts", seen, people.size());
            // One unchanged since the last sync is known, or can't be taken.
            if (run.only && !run.only->count(person->recordID()))
                continue;
            // Read once: the new contact's dates come from them too.
            const std::vector<contacts::PersonPtr> linked = book_->linkedPeople(*person);
            if (std::any_of(linked.begin(), linked.end(),
                            [this](const auto& other) { return map_.hasRecordID(other->recordID()); }))
                continue;
            if (auto contact = processAddressBookRecord(*person, linked)) {
                map_.setRecordID(person->recordID(), *contact->contactID(), person->identity());
                run.created.emplace_back(std::move(contact));
                ++run.result.created;
                if (run.batching && run.created.size() - run.createdSaved >= batchPeople_)
                    run.batching = saveCreatedBatch(run);
            }
        }
    }
}

bool ContactsSync::saveCreatedBatch(SyncRun& run) {
    // The links of the contacts about to be saved reach the disk first: a
    // run that stops after the save leaves the next one a contact for every
    // link (a link whose contact the store lacks is dropped, and its person
    // gets a new contact, never a second one). The map file then holds no
    // sync point (the run dropped it at its start), so the next run looks
    // at everyone. Only the batch's links are written, to the map's
    // journal: the map is written whole once, at the sync's end.
    constexpr auto kChanges = ContactsMap::WriteKind::Changes;
    if (map_.file() && !(writesMapInBackground_ ? map_.beginWrite(kChanges) : map_.write(kChanges))) {
        fnd::log(fnd::LogLevel::Warning, "Contacts sync: the map could not be written; the new contacts "
                                         "are saved together at the end");
        return false;
    }
    // The later steps read these contacts' values (a new contact's flags
    // are set once, when it is made; a step that changes one reads it
    // again). Let go before the save, which forgets the saved objects that
    // nothing else holds.
    std::vector<data::ManagedObjectID> ids;
    ids.reserve(run.created.size() - run.createdSaved);
    for (std::size_t i = run.createdSaved; i < run.created.size(); ++i) {
        ids.push_back(run.created[i].object->objectID());
        run.created[i].keepValuesOfNew();
    }
    // The save posts its changes to the main context and waits for the main
    // thread to take them in, while the main thread may be waiting for the
    // map (a screen reading a link): the map is let go during the save. It
    // is on disk as the batch needs it, and the sync reads it again after.
    if (mapGuard_)
        mapGuard_->unlock();
    const bool saved = saveBatch_();
    if (mapGuard_)
        mapGuard_->lock();
    if (!saved) {
        fnd::log(fnd::LogLevel::Warning, "Contacts sync: a batch of new contacts was not saved; the rest "
                                         "are saved together at the end");
        // Still the context's (unsaved, under the IDs they were made with).
        for (std::size_t i = 0; i < ids.size(); ++i)
            run.created[run.createdSaved + i].takeBack(
                std::dynamic_pointer_cast<Contact>(context_.objectRegisteredForID(ids[i])));
        return false;
    }
    run.createdSaved = run.created.size();
    return true;
}

void ContactsSync::collectInContacts(SyncRun& run) {
    // The contacts of the Contacts source as they stand now: every contact
    // of the context was read at the start, so those plus the ones made
    // above, less the deleted ones, are what a new fetch would give (without
    // reading every row again).
    std::vector<StoredContact*>& inContacts = run.inContacts;
    inContacts.reserve(run.roster.size() + run.created.size());
    auto takeInContacts = [&inContacts](auto& list) {
        for (StoredContact& contact : list)
            if (!contact.isDeleted() && contact.isContactsSource())
                inContacts.push_back(&contact);
    };
    takeInContacts(run.roster);
    takeInContacts(run.extra);
    takeInContacts(run.created);
}

void ContactsSync::decideHidden(SyncRun& run) {
    run.hiddenTable.reserve(run.roster.size() + run.created.size());
    const fnd::Value& groups = selection_.addressBookGroups();
    if (groups.isNumber() || groups.isBool() || (groups.isArray() && groups.asArray().empty())) {
        for (const StoredContact& contact : run.roster)
            if (const auto& id = contact.id())
                run.hiddenTable[*id] = true;
        // (Read only by a run of the changed people, where the walk over
        // every contact would have them in its roster.)
        for (const StoredContact& contact : run.extra)
            if (const auto& id = contact.id())
                run.hiddenTable[*id] = true;
    } else if (groups.isArray() && run.changedOnly) {
        // The contacts read and made alone (see readChangedRoster): a person
        // is among the selected sources' people when it is in one of them.
        std::unordered_set<contacts::RecordID> sources;
        for (const auto& source : run.sources)
            sources.insert(source.recordID);
        for (const StoredContact* contact : run.inContacts)
            if (const auto& id = contact->id()) {
                const contacts::RecordID recordID = map_.recordIDForContactID(*id);
                const std::optional<contacts::RecordID> source =
                    recordID == contacts::kInvalidRecordID ? std::nullopt : book_->sourceIDOfPerson(recordID);
                run.hiddenTable[*id] = !source || !sources.count(*source);
            }
    } else if (groups.isArray()) {
        std::unordered_set<contacts::RecordID> selected;
        selected.reserve(book_->peopleCount());
        for (const auto& source : run.sources)
            for (const auto& person : book_->peopleInSource(source.recordID))
                selected.insert(person->recordID());
        for (const StoredContact* contact : run.inContacts)
            if (const auto& id = contact->id()) {
                contacts::RecordID recordID = map_.recordIDForContactID(*id);
                if (recordID == contacts::kInvalidRecordID)
                    recordID = 0;
                run.hiddenTable[*id] = !selected.count(recordID);
            }
    }
}

void ContactsSync::applyHidden(SyncRun& run) {
    // The contacts not made yet whose flag changes are made together first.
    const std::vector<StoredContact*>& inContacts = run.inContacts;
    std::vector<char> hiddenNow(inContacts.size());
    std::vector<StoredContact*> toChange;
    for (std::size_t i = 0; i < inContacts.size(); ++i) {
        const auto& id = inContacts[i]->id();
        auto it = id ? run.hiddenTable.find(*id) : run.hiddenTable.end();
        hiddenNow[i] = it != run.hiddenTable.end() && it->second;
        if (inContacts[i]->hidden() != static_cast<bool>(hiddenNow[i]))
            toChange.push_back(inContacts[i]);
    }
    makeMissing(std::move(toChange));
    for (std::size_t i = 0; i < inContacts.size(); ++i) {
        const bool hidden = hiddenNow[i];
        if (const auto& contact = inContacts[i]->object; contact && contact->hidden() != hidden)
            contact->setHidden(hidden);
    }
}

void ContactsSync::handFriendsToKinlink(SyncRun& run) {
    // Hidden Contacts people who are Kinlink friends go over to Kinlink
    // ("hidden == YES && klHidden == NO && klID != nil").
    for (StoredContact* contact : run.inContacts)
        if (contact->hidden().value_or(false) && contact->klHidden() == false && contact->klID())
            run.friends.push_back(contact);
    makeMissing(run.friends);
    for (StoredContact* entry : run.friends) {
        const auto& contact = entry->object;
        if (!contact)
            continue; // logged
        contact->logDebugInfo();
        if (!nonEmpty(contact->klID()))
            continue;
        // Shown first, while the Contacts rule still sets the rows.
        contact->setHidden(false);
        contact->setSource(ContactSourceKinlink);
        map_.removeItemsForContact(*contact);
        ++run.result.handedToKinlink;
    }
}

void ContactsSync::finishRun(SyncRun& run, bool pendingWrite) {
    std::optional<ContactsMap::SyncPoint> point;
    if (!book_->hasUnsavedChanges() && !run.changedOnly) {
        point = syncPointNow({run.inContacts.begin(), run.inContacts.end()}, true);
    } else if (!book_->hasUnsavedChanges()) {
        // The contacts not read are as before (see readChangedRoster): their
        // parts are the last point's less those of the contacts read, and
        // none of them is to be looked at.
        point = syncPointOfSources();
        std::uint64_t sum = run.untouchedSum, count = run.untouchedCount, lookAt = 0;
        auto add = [&](const auto& contacts) {
            for (const StoredContact& contact : contacts)
                if (const auto part = contact.digestPart()) {
                    sum += *part;
                    ++count;
                    lookAt += looksAt(contact) ? 1 : 0;
                }
        };
        add(run.roster);
        add(run.extra);
        add(run.created);
        point->contactsCount = count;
        point->contacts = contactsDigest(count, sum);
        point->lookAt = lookAt;
    }
    // The record id file as the synced snapshot's ids left it: written since
    // only to add ids (ids read back from a file another wrote leave none,
    // see ContactsDatabase::recordIDsState), and a save meanwhile leaves the
    // point no cache state, so that no later run takes it. One taken at the
    // start that moved since leaves the point without it all the same.
    if (point) {
        const std::string recordIDs = book_->database()->recordIDsState();
        point->recordIDs = run.recordIDs.empty() || recordIDs == run.recordIDs ? recordIDs : std::string();
    }
    // Writing the map takes memory of its own at the sync's largest moment
    // (every new contact made): what the walks kept goes first.
    const auto release = [](auto& kept) { std::remove_reference_t<decltype(kept)>().swap(kept); };
    release(run.hiddenTable);
    release(run.inContacts);
    release(run.friends);
    release(run.created);
    release(run.roster);
    release(run.extra);
    release(run.live);
    release(run.loaded);
    release(run.byID);
    // Nor is the address book read again: after a sync that made many new
    // contacts (a first sync), the people wait in the card cache while those
    // contacts are written and saved. A sync that made few keeps them: the
    // next one would only read them back.
    if (run.result.created >= kLetPeopleGoFromCreated)
        book_->releasePeople();
    if (map_.file() && (pendingWrite || map_.changedSinceTrackingBegan()))
        run.result.mapWritten = writesMapInBackground_ ? map_.beginWrite() : map_.write();
    if (point)
        map_.setSyncPoint(std::move(point));
}

// ---------------------------------------------------------------- matchup

void ContactsSync::matchupContactsWithLocalAddressBook() {
    auto book = contacts::AddressBook::create();
    if (!book) {
        auto guard = map_.lock();
        map_.scrubDudEntries(context_);
        return;
    }
    matchupContactsWithLocalAddressBook(**book);
}

void ContactsSync::matchupContactsWithLocalAddressBook(contacts::AddressBook& book) {
    auto guard = map_.lock();
    if (!accessGranted(book)) {
        map_.scrubDudEntries(context_);
        return;
    }
    book_ = &book;
    context_.performAndWait([&] {
        auto fetched = context_.executeFetchRequest(
            contactsRequest("source == %d", {fnd::Value(ContactSourceAddressBook)}));
        if (!fetched) {
            logCoreDataError(kBookLogName, fetched, "matchupContactsWithLocalAddressBook:");
            return;
        }
        auto unlinked = asContacts(*fetched);
        map_.scrubDudEntries(context_);
        verifyLinks();
        bool linked = false;
        for (const auto& contact : unlinked) {
            if (contact->isDeleted() || map_.recordIDForContact(*contact) != contacts::kInvalidRecordID)
                continue;
            contacts::PersonPtr person;
            if (nameSearch(*contact, person) == NameSearch::Linked)
                linked = true;
        }
        if (linked && map_.file())
            map_.write();
    });
    book_ = nullptr;
}

// ---------------------------------------------------------------- change listening

ContactsChangeListener::ContactsChangeListener(std::function<bool()> allowed,
                                               std::function<void()> requestSync)
    : allowed_(std::move(allowed)), requestSync_(std::move(requestSync)) {}

ContactsChangeListener::~ContactsChangeListener() {
    disableContacts();
}

std::shared_ptr<contacts::AddressBook> ContactsChangeListener::addressBookForChangeListening() {
    if (!allowed_ || !allowed_())
        return nullptr;
    std::lock_guard guard(mutex_);
    if (!book_)
        book_ = contacts::AddressBook::create().valueOr(nullptr);
    return book_;
}

void ContactsChangeListener::enableContacts() {
    std::lock_guard guard(mutex_);
    if (!book_)
        return;
    if (token_)
        book_->unregisterExternalChangeCallback(*token_);
    token_ = book_->registerExternalChangeCallback([this] { changed(); });
}

void ContactsChangeListener::disableContacts() {
    std::lock_guard guard(mutex_);
    if (book_ && token_)
        book_->unregisterExternalChangeCallback(*token_);
    token_.reset();
    book_.reset();
}

bool ContactsChangeListener::isRegistered() const {
    std::lock_guard guard(mutex_);
    return token_.has_value();
}

void ContactsChangeListener::changed() {
    if (allowed_ && allowed_() && requestSync_)
        requestSync_();
}

std::string modelLabel(const std::string& label) {
    constexpr std::string_view prefix = "_$!<", suffix = ">!$_";
    if (label.size() > prefix.size() + suffix.size() && label.compare(0, prefix.size(), prefix) == 0 &&
        label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0)
        return label.substr(0, label.size() - 2);
    return label;
}

std::string contactsLabel(const std::string& name) {
    constexpr std::string_view prefix = "_$!<", suffix = ">!";
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name + "$_";
    return name;
}

} // namespace morvaines
