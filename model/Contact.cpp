/*
 * Implements the Contact managed object: typed accessors over its stored attributes, the factories
 * that insert a new or copied contact, and the process-wide providers for name order, written
 * names and Contacts authorisation. Setters of names and visibility flags do more than store. A
 * name change refreshes the initials and the canonical sort names of each event's row, and a flag
 * change recomputes each row's hidden state from the contact's source and Kinlink link. Rows are
 * reached through events() and Event::view(), and an event without a view is skipped by every loop
 * here. Derived values such as the display name, image presence and birthday are read from the
 * stored attributes on each call.
 */
#include "model/Contact.h"

#include "model/EntityAccess.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/TextHelpers.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/Text.h"

#include <atomic>
#include <mutex>

namespace morvaines {

namespace {

// The attributes of the entity, each resolved once (see detail::keys).
namespace contactAttr {
const data::PropertyKey hidden("hidden");
const data::PropertyKey missing("missing");
const data::PropertyKey klHidden("klHidden");
const data::PropertyKey firstName("firstName");
const data::PropertyKey lastName("lastName");
const data::PropertyKey contactID("contactID");
const data::PropertyKey firstNameInitial("firstNameInitial");
const data::PropertyKey lastNameInitial("lastNameInitial");
const data::PropertyKey notes("notes");
const data::PropertyKey abFirstName("abFirstName");
const data::PropertyKey abLastName("abLastName");
const data::PropertyKey abBirthdayMMDD("abBirthdayMMDD");
const data::PropertyKey abHasImage("abHasImage");
const data::PropertyKey klID("klID");
const data::PropertyKey klAutomatchOff("klAutomatchOff");
const data::PropertyKey klChangedPhoto("klChangedPhoto");
} // namespace contactAttr

// Guards the two std::function providers. Readers copy the function under the lock and call it
// after releasing it, so a slow provider never blocks a setter, and a provider that reaches these
// setters cannot deadlock on this mutex.
std::mutex gProvidersMutex;
std::function<bool()> gDisplayLastNameFirst;
// A plain function pointer, so an atomic store and load are enough without the mutex; null means
// no provider is set.
std::atomic<Contact::NameAsWritten> gNameAsWritten{nullptr};
std::function<std::optional<bool>()> gAddressBookAuthorized;

// Treats a missing value and an empty string alike; the name setters use it to decide whether a
// person has only one name.
bool isEmpty(const std::optional<std::string>& s) {
    return !s || s->empty();
}

// Keeps a missing name missing instead of canonicalising an empty string, so a row gets no sort
// name for a name the contact lacks.
std::optional<std::string> canonicalOf(const std::optional<std::string>& s) {
    if (!s)
        return std::nullopt;
    return canonicalVersion(*s);
}

} // namespace

// Factories

fnd::Result<std::shared_ptr<Contact>> Contact::createContactWithSource(int source,
                                                                       data::ManagedObjectContext& context) {
    // FND_TRY returns the context's error at once; otherwise the fields are set in this order. The
    // source goes in before the three flags because their setters touch rows only for some
    // sources; a new contact has no rows, so here they only store false.
    auto contact = FND_TRY(context.insertNewObject<Contact>(kContactEntity));
    contact->setContactID(newUUIDString());
    contact->setSource(source);
    contact->setHidden(false);
    contact->setMissing(false);
    contact->setKlHidden(false);
    // Initials start empty; setFirstName and setLastName fill them when a name is first stored.
    contact->setFirstNameInitial(std::nullopt);
    contact->setLastNameInitial(std::nullopt);
    return contact;
}

fnd::Result<std::shared_ptr<Contact>> Contact::copyContact(Contact& contact,
                                                           data::ManagedObjectContext& context) {
    // A failure to insert the copy, copy the picture or copy any event is returned at once through
    // FND_TRY. The copy keeps the same contactID as the original.
    auto copy = FND_TRY(context.insertNewObject<Contact>(kContactEntity));
    copy->setAbBirthdayMMDD(contact.abBirthdayMMDD());
    copy->setContactID(contact.contactID());
    copy->setSource(contact.source());
    // The stored values as they are: the copy has no rows yet to update.
    copy->setBool(contactAttr::hidden, contact.hidden());
    copy->setBool(contactAttr::missing, contact.missing());
    copy->setBool(contactAttr::klHidden, contact.klHidden());
    copy->setFirstNameInitial(contact.firstNameInitial());
    copy->setLastNameInitial(contact.lastNameInitial());
    copy->setAbFirstName(contact.abFirstName());
    copy->setAbLastName(contact.abLastName());
    copy->setKlID(contact.klID());
    copy->setAbHasImage(contact.abHasImage());
    // Raw setString rather than setFirstName/setLastName, since those would recompute the initials
    // already copied above and walk rows the copy does not have yet.
    copy->setString(contactAttr::firstName, contact.firstName());
    copy->setString(contactAttr::lastName, contact.lastName());
    copy->setNotes(contact.notes());
    copy->setKlAutomatchOff(contact.klAutomatchOff());
    copy->setKlChangedPhoto(contact.klChangedPhoto());
    copy->setImage(FND_TRY(Image::copyImage(contact.image(), context)));
    // The rows keep their stored names as copied: linking through the raw
    // relation does not rename them from the contact's names.
    for (const auto& event : contact.events())
        copy->addObject("events", FND_TRY(Event::copyEvent(*event, context)));
    return copy;
}

void Contact::setDisplayLastNameFirstProvider(std::function<bool()> provider) {
    std::lock_guard lock(gProvidersMutex);
    gDisplayLastNameFirst = std::move(provider);
}

// First name first (false) until a provider is set.
bool Contact::displayLastNameFirst() {
    std::function<bool()> provider;
    {
        std::lock_guard lock(gProvidersMutex);
        provider = gDisplayLastNameFirst;
    }
    return provider ? provider() : false;
}

void Contact::setNameAsWrittenProvider(NameAsWritten provider) {
    // Takes effect for displayName calls that load the pointer after this store; a call already
    // running keeps the pointer it loaded.
    gNameAsWritten = provider;
}

void Contact::setAddressBookAuthorizationProvider(std::function<std::optional<bool>()> provider) {
    std::lock_guard lock(gProvidersMutex);
    gAddressBookAuthorized = std::move(provider);
}

std::optional<bool> Contact::addressBookAuthorized() {
    std::function<std::optional<bool>()> provider;
    {
        std::lock_guard lock(gProvidersMutex);
        provider = gAddressBookAuthorized;
    }
    // Without a provider the answer is none, the same as a Contacts service that has not answered.
    return provider ? provider() : std::nullopt;
}

// Attributes

std::optional<std::string> Contact::contactID() {
    return stringValue(contactAttr::contactID);
}
void Contact::setContactID(std::optional<std::string> v) {
    setString(contactAttr::contactID, std::move(v));
}
std::optional<int> Contact::source() {
    // The stored 64-bit integer is narrowed to int; a missing value stays missing.
    auto v = integerValue(detail::keys::source);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}
void Contact::setSource(std::optional<int> v) {
    setInteger(detail::keys::source, v ? std::optional<std::int64_t>(*v) : std::nullopt);
}
std::optional<std::string> Contact::firstName() {
    return stringValue(contactAttr::firstName);
}
std::optional<std::string> Contact::lastName() {
    return stringValue(contactAttr::lastName);
}
std::optional<std::string> Contact::firstNameInitial() {
    return stringValue(contactAttr::firstNameInitial);
}
void Contact::setFirstNameInitial(std::optional<std::string> v) {
    setString(contactAttr::firstNameInitial, std::move(v));
}
std::optional<std::string> Contact::lastNameInitial() {
    return stringValue(contactAttr::lastNameInitial);
}
void Contact::setLastNameInitial(std::optional<std::string> v) {
    setString(contactAttr::lastNameInitial, std::move(v));
}
std::optional<bool> Contact::hidden() {
    return boolValue(contactAttr::hidden);
}
std::optional<bool> Contact::missing() {
    return boolValue(contactAttr::missing);
}
std::optional<bool> Contact::klHidden() {
    return boolValue(contactAttr::klHidden);
}
std::optional<std::string> Contact::notes() {
    return stringValue(contactAttr::notes);
}
void Contact::setNotes(std::optional<std::string> v) {
    setString(contactAttr::notes, std::move(v));
}
std::optional<std::string> Contact::abFirstName() {
    return stringValue(contactAttr::abFirstName);
}
void Contact::setAbFirstName(std::optional<std::string> v) {
    setString(contactAttr::abFirstName, std::move(v));
}
std::optional<std::string> Contact::abLastName() {
    return stringValue(contactAttr::abLastName);
}
void Contact::setAbLastName(std::optional<std::string> v) {
    setString(contactAttr::abLastName, std::move(v));
}
std::optional<std::string> Contact::abBirthdayMMDD() {
    return stringValue(contactAttr::abBirthdayMMDD);
}
void Contact::setAbBirthdayMMDD(std::optional<std::string> v) {
    setString(contactAttr::abBirthdayMMDD, std::move(v));
}
std::optional<bool> Contact::abHasImage() {
    return boolValue(contactAttr::abHasImage);
}
void Contact::setAbHasImage(std::optional<bool> v) {
    setBool(contactAttr::abHasImage, v);
}
std::optional<std::string> Contact::klID() {
    return stringValue(contactAttr::klID);
}
void Contact::setKlID(std::optional<std::string> v) {
    setString(contactAttr::klID, std::move(v));
}
std::optional<bool> Contact::klAutomatchOff() {
    return boolValue(contactAttr::klAutomatchOff);
}
void Contact::setKlAutomatchOff(std::optional<bool> v) {
    setBool(contactAttr::klAutomatchOff, v);
}
std::optional<bool> Contact::klChangedPhoto() {
    return boolValue(contactAttr::klChangedPhoto);
}
void Contact::setKlChangedPhoto(std::optional<bool> v) {
    setBool(contactAttr::klChangedPhoto, v);
}

// Names

std::optional<std::string> Contact::initialOf(const std::optional<std::string>& name) {
    if (isEmpty(name))
        return std::nullopt;
    // Only the first grapheme is taken, so a letter with combining marks stays whole; it is then
    // put through canonicalVersion and upper-cased.
    return fnd::uppercased(canonicalVersion(fnd::firstGrapheme(*name)));
}

void Contact::setFirstName(std::optional<std::string> v) {
    // Only an equal name present on both sides counts as unchanged; setting a missing name to
    // missing again goes through the whole update.
    std::optional<std::string> stored = firstName();
    if (stored && v && *stored == *v)
        return;
    setString(contactAttr::firstName, v);
    std::optional<std::string> initial = initialOf(v);
    // The initial is written only when it differs or none is stored yet.
    if (std::optional<std::string> old = firstNameInitial(); !old || old != initial)
        setFirstNameInitial(initial);
    // With no last name the person sorts by the first name under both orders. The first name's
    // initial is then stored as both initials, and each row below gets the same canonical name as
    // its first and last sort name.
    const bool oneName = isEmpty(lastName());
    if (oneName)
        setLastNameInitial(initial);
    // The rows' sort names (a new contact has no rows yet).
    const std::vector<std::shared_ptr<Event>> rows = events();
    // The canonical form is computed once and shared by all rows.
    if (rows.empty())
        return;
    const std::optional<std::string> canonical = canonicalOf(v);
    for (const auto& event : rows) {
        if (auto row = event->view()) {
            row->setCanonicalFirstName(canonical);
            if (oneName)
                row->setCanonicalLastName(canonical);
        }
    }
}

void Contact::setLastName(std::optional<std::string> v) {
    std::optional<std::string> stored = lastName();
    if (stored && v && *stored == *v)
        return;
    setString(contactAttr::lastName, v);
    std::optional<std::string> initial = initialOf(v);
    if (std::optional<std::string> old = lastNameInitial(); !old || old != initial)
        setLastNameInitial(initial);
    // Mirror of setFirstName: with no first name, the last name's initial and canonical form serve
    // as both.
    const bool oneName = isEmpty(firstName());
    if (oneName)
        setFirstNameInitial(initial);
    // The rows' sort names (a new contact has no rows yet).
    const std::vector<std::shared_ptr<Event>> rows = events();
    if (rows.empty())
        return;
    const std::optional<std::string> canonical = canonicalOf(v);
    for (const auto& event : rows) {
        if (auto row = event->view()) {
            row->setCanonicalLastName(canonical);
            if (oneName)
                row->setCanonicalFirstName(canonical);
        }
    }
}

// Visibility

bool Contact::hasKlID() {
    return !klID().value_or("").empty();
}

// Rows whose event has no view are left as they are.
void Contact::setRowsHidden(bool rowsHidden) {
    for (const auto& event : events())
        if (auto row = event->view())
            row->setHidden(rowsHidden);
}

void Contact::setHidden(std::optional<bool> v) {
    setBool(contactAttr::hidden, v);
    // Only contacts of the Contacts source have their rows recomputed by this flag; for other
    // sources the value is only stored.
    if (source().value_or(0) != ContactSourceAddressBook)
        return;
    const bool value = v.value_or(false);
    // A Contacts person linked to a Kinlink friend has rows hidden only when this flag and
    // klHidden are both set. Example: hidden true with klID "k1" and klHidden false leaves the
    // rows shown, while hidden true without a klID hides them.
    setRowsHidden(hasKlID() ? value && klHidden().value_or(false) : value);
}

void Contact::setMissing(std::optional<bool> v) {
    setBool(contactAttr::missing, v);
    if (source().value_or(0) != ContactSourceAddressBook)
        return;
    const bool value = v.value_or(false);
    // Same rule as setHidden with missing as the value; the rows follow one flag at a time, so
    // whichever of hidden and missing was set last decides them.
    setRowsHidden(hasKlID() ? value && klHidden().value_or(false) : value);
}

void Contact::setKlHidden(std::optional<bool> v) {
    setBool(contactAttr::klHidden, v);
    const int contactSource = source().value_or(0);
    const bool value = v.value_or(false);
    // A Kinlink friend's rows follow klHidden alone. A Contacts person with a klID hides them only
    // when hidden is also set. A Contacts person without a klID, or any other source, only stores
    // the value.
    if (contactSource == ContactSourceKinlink)
        setRowsHidden(value);
    else if (contactSource == ContactSourceAddressBook && hasKlID())
        setRowsHidden(hidden().value_or(false) && value);
}

// Relationships

std::vector<std::shared_ptr<Event>> Contact::events() {
    std::vector<std::shared_ptr<Event>> result;
    // Objects in the relation that are not Event are dropped by the cast.
    for (const auto& object : objects("events"))
        if (auto event = std::dynamic_pointer_cast<Event>(object))
            result.push_back(std::move(event));
    return result;
}

void Contact::addEventsObject(const std::shared_ptr<Event>& event) {
    // A null event is ignored.
    if (!event)
        return;
    addObject("events", event);
    if (auto row = event->view()) {
        // The same names setFirstName/setLastName give the rows, so a
        // one-name person sorts by that name under either order here too.
        std::optional<std::string> first = firstName(), last = lastName();
        // A one-name person gets that name as both sort names, the rule the name setters follow.
        // Example: no first name and last name "Bo" give canonicalOf("Bo") to both; when both
        // names are empty, each side keeps its own value.
        row->setCanonicalFirstName(canonicalOf(isEmpty(first) && !isEmpty(last) ? last : first));
        row->setCanonicalLastName(canonicalOf(isEmpty(last) && !isEmpty(first) ? first : last));
    }
}

void Contact::removeEventsObject(const std::shared_ptr<Event>& event) {
    // The removed row's canonical names are left as they are.
    if (event)
        removeObject("events", event);
}

std::shared_ptr<Image> Contact::image() {
    return object<Image>("image");
}
void Contact::setImage(const std::shared_ptr<Image>& image) {
    setObject("image", image);
}

// Derived values

std::string Contact::displayName() {
    return displayName(firstName().value_or(""), lastName().value_or(""));
}

std::string Contact::displayName(std::string_view first, std::string_view last) {
    // A name the person's card writes family name first is shown so.
    if (const NameAsWritten asWritten = gNameAsWritten.load(); asWritten && !first.empty() && !last.empty())
        if (auto written = asWritten(first, last))
            return *std::move(written);
    // The swap happens before the empty checks, so the order preference only affects the joined
    // form. Example: "Ana" and "Bo" give "Bo Ana" with last name first and "Ana Bo" otherwise; ""
    // and "Bo" give "Bo" either way.
    if (displayLastNameFirst())
        std::swap(first, last);
    if (first.empty())
        return std::string(last);
    if (last.empty())
        return std::string(first);
    std::string name;
    name.reserve(first.size() + 1 + last.size());
    name.append(first).append(" ").append(last);
    return name;
}

bool Contact::imageExists() {
    // Outside the Contacts source only the stored picture counts.
    if (source().value_or(0) != ContactSourceAddressBook) {
        auto picture = image();
        return picture && picture->hasImage();
    }
    if (abHasImage().value_or(false))
        return true;
    if (!hasKlID()) {
        // A photo the person's card could not take, kept in the store.
        auto picture = image();
        return picture && picture->hasImage();
    }
    // A person linked to a Kinlink friend, without a Contacts photo, counts as having an image
    // unless klHidden is set; the stored picture is not checked on this path.
    return !klHidden().value_or(false);
}

std::optional<MorvainesDate> Contact::dateOfEventType(int type) {
    // The first event in events() order whose row has the type wins. Events without a row are
    // skipped, a missing type reads as 0, and a missing date is passed on as 0.
    for (const auto& event : events()) {
        auto row = event->view();
        if (row && row->eventType().value_or(0) == type)
            return MorvainesDate::morvainesDataWithInteger(event->date().value_or(0));
    }
    return std::nullopt;
}

std::optional<MorvainesDate> Contact::birthday() {
    return dateOfEventType(EventTypeBirthday);
}
std::optional<MorvainesDate> Contact::anniversary() {
    return dateOfEventType(EventTypeAnniversary);
}

void Contact::logDebugInfo() {
    for (const auto& event : events())
        event->logDebugInfo();
}

} // namespace morvaines
