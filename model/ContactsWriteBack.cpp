/*
 * Writes edits made to a contact of the Contacts source back to the device's Contacts: a changed
 * birthday or labelled date, changed names, or a new card when the contact has no link.
 * writePersonToContacts is the entry point; it renames the linked person's cards or adds and links
 * a new card, stages a date change through stageDateChange and writeBackToAddressBook, then saves
 * the handle once through saveStagedChanges. A date change reaches only the cards of selected
 * sources that still hold the value as it was when editing began (cardsForChange), and
 * writeBackToPerson applies it to one card. readOnlySourceOfChangedCard runs the same edits on
 * copies, leaving the handle untouched, to report a read-only source that a change would hit.
 */
#include "model/ContactsWriteBack.h"

#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/ContactsSync.h"
#include "model/ModelTypes.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace morvaines {
namespace {

// The year takes part in the comparison, so two dates of the same month and day differ when only
// one of them has a year.
bool sameDay(const contacts::ContactDate& a, const contacts::ContactDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The row name a Contacts date has: its label in the model's spelling, or
// "date" for a date without label (as the sync names it).
std::string rowNameOf(const std::string& label) {
    // A date without a label gets the same localized name the sync gives it, so row names compare
    // like with like.
    return label.empty() ? fnd::localizedString("LowerCaseDate", "date") : modelLabel(label);
}

// The index of the entry that stands for the event, if any.
std::optional<std::size_t>
matchingEntry(const std::vector<contacts::LabeledValue<contacts::ContactDate>>& dates,
              const std::string& name, const contacts::ContactDate& originalDate) {
    // An exact name and day wins at once. Failing that, the single entry under the name is taken
    // even though its day differs; with two or more such entries nothing is taken. Example: for
    // "anniversary" 2001-05-01 and "anniversary" 2003-06-02, an original of 2001-05-01 gives index
    // 0, and an original of 1999-01-01 gives none.
    std::optional<std::size_t> onlyUnderLabel;
    int underLabel = 0;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (rowNameOf(dates[i].label) != name)
            continue;
        if (sameDay(dates[i].value, originalDate))
            return i;
        ++underLabel;
        onlyUnderLabel = i;
    }
    // With several entries under the label and none on the original day, there is no telling which
    // one is the event.
    if (underLabel == 1)
        return onlyUnderLabel;
    return std::nullopt;
}

} // namespace

contacts::ContactDate contactDateFromMorvainesDate(const MorvainesDate& date) {
    contacts::ContactDate out;
    // A yearless date leaves the year unset, so Contacts sees a date without a year.
    if (date.year() != DateNoYear)
        out.year = static_cast<int>(date.year());
    out.month = static_cast<int>(date.month());
    out.day = static_cast<int>(date.day());
    return out;
}

// Applies one edit to one card: the event may stay a birthday, move between the birthday and a
// labelled date, keep its label, be renamed, or be deleted.
void writeBackToPerson(contacts::Person& person, const ContactsWriteBackChange& change) {
    const bool saving = !change.deleting;
    const contacts::ContactDate date = contactDateFromMorvainesDate(change.date);

    // The birthday first.
    bool handled = false;
    // A birthday that stays a birthday is only re-dated; the labelled dates are not looked at.
    if (saving && change.eventType == EventTypeBirthday && change.originalEventType == EventTypeBirthday) {
        person.setBirthday(date);
        return;
    }
    // A former birthday is cleared either way. When it is saved as another type, `handled` stays
    // false, so the labelled date is added further down.
    if (change.originalEventType == EventTypeBirthday) {
        person.setBirthday(std::nullopt);
        handled = change.deleting;
    } else if (saving && change.eventType == EventTypeBirthday) {
        person.setBirthday(date);
        handled = true;
    }

    // Then the one labelled date that is this event.
    std::vector<contacts::LabeledValue<contacts::ContactDate>> dates = person.dates();
    const auto match =
        matchingEntry(dates, change.originalEventName, contactDateFromMorvainesDate(change.originalDate));
    if (match) {
        // The entry is rewritten in place unless the event is being deleted or was already placed
        // as the birthday.
        if (saving && !handled) {
            // The entry keeps its own spelling of a label that did not change.
            const std::string label = rowNameOf(dates[*match].label) == change.eventName
                                          ? dates[*match].label
                                          : contactsLabel(change.eventName);
            dates[*match] = {label, date};
        } else
            dates.erase(dates.begin() + static_cast<std::ptrdiff_t>(*match));
        handled = true;
    }
    // No entry stands for the event (a new date, or a former birthday), so one is appended under
    // the new name.
    if (!handled && saving)
        dates.push_back({contactsLabel(change.eventName), date});
    // The card is written only when its dates really differ.
    if (dates != person.dates())
        person.setDates(std::move(dates));
}

namespace {

// Whether the card holds the event's value as it was when editing began:
// the birthday of that day, or the labelled date that is the event.
bool holdsOriginalValue(const contacts::Person& card, const ContactsWriteBackChange& change) {
    if (change.originalEventType == EventTypeBirthday)
        return card.birthday() &&
               sameDay(*card.birthday(), contactDateFromMorvainesDate(change.originalDate));
    return matchingEntry(card.dates(), change.originalEventName,
                         contactDateFromMorvainesDate(change.originalDate))
        .has_value();
}

// The person's card with the record id and the cards linked with it in
// selected sources, in the handle's order.
std::vector<contacts::PersonPtr> cardsOfPerson(contacts::AddressBook& book, const contacts::Person& person,
                                               SourceSelection& selection) {
    std::vector<contacts::PersonPtr> cards;
    // The person's own card is kept even outside the selected sources; linked cards only when they
    // lie in one.
    for (const contacts::PersonPtr& linked : book.linkedPeople(person))
        if (linked->recordID() == person.recordID() || selection.isRecordInASelectedSource(book, *linked))
            cards.push_back(linked);
    return cards;
}

// The cards a date change goes to: those of selected sources holding the
// value changed; a value none holds (a new date) goes to the card with the
// record id when it is in a selected source, else to the first that is.
std::vector<contacts::PersonPtr> cardsForChange(contacts::AddressBook& book, const contacts::Person& person,
                                                SourceSelection& selection,
                                                const ContactsWriteBackChange& change) {
    std::vector<contacts::PersonPtr> selected;
    // The own card is dropped again here when its source is not selected.
    for (const contacts::PersonPtr& card : cardsOfPerson(book, person, selection))
        if (selection.isRecordInASelectedSource(book, *card))
            selected.push_back(card);
    std::vector<contacts::PersonPtr> holders;
    for (const contacts::PersonPtr& card : selected)
        if (holdsOriginalValue(*card, change))
            holders.push_back(card);
    // Every card holding the original value gets the change. With no selected card, the result is
    // empty and nothing is written.
    if (!holders.empty() || selected.empty())
        return holders;
    const auto itself = std::find_if(selected.begin(), selected.end(), [&person](const auto& card) {
        return card->recordID() == person.recordID();
    });
    // Example: the own card is unselected and two linked cards are selected, neither holding the
    // value; the change goes to the first of those two.
    return {itself != selected.end() ? *itself : selected.front()};
}

bool sameNames(const contacts::Person& card, const ContactsNames& names) {
    // A missing name and an empty one count as equal.
    return card.firstName().value_or("") == names.firstName.value_or("") &&
           card.lastName().value_or("") == names.lastName.value_or("");
}

} // namespace

int writeBackToAddressBook(contacts::AddressBook& book, contacts::RecordID recordID,
                           SourceSelection& selection, const ContactsWriteBackChange& change) {
    const contacts::PersonPtr person = book.personWithRecordID(recordID);
    if (!person)
        return 0;
    int changed = 0;
    // A card the handle will not make editable is skipped and not counted.
    for (const contacts::PersonPtr& card : cardsForChange(book, *person, selection, change))
        if (auto editable = book.mutablePerson(card->recordID())) {
            writeBackToPerson(*editable, change);
            ++changed;
        }
    return changed;
}

int writeNamesToAddressBook(contacts::AddressBook& book, contacts::RecordID recordID,
                            SourceSelection& selection, const ContactsNames& names) {
    const contacts::PersonPtr person = book.personWithRecordID(recordID);
    // The person's own card decides: when it already carries the names, no linked card is visited.
    if (!person || sameNames(*person, names))
        return 0;
    int changed = 0;
    for (const contacts::PersonPtr& card : cardsOfPerson(book, *person, selection))
        if (!sameNames(*card, names))
            if (auto editable = book.mutablePerson(card->recordID())) {
                setCardNames(*editable, names);
                ++changed;
            }
    return changed;
}

std::optional<contacts::Source>
readOnlySourceOfChangedCard(contacts::AddressBook& book, contacts::RecordID recordID,
                            SourceSelection& selection, const std::optional<ContactsWriteBackChange>& change,
                            const std::optional<ContactsNames>& names) {
    const contacts::PersonPtr person = book.personWithRecordID(recordID);
    if (!person)
        return std::nullopt;
    // Only the cards the date change would go to get it on their copy; the renaming goes to every
    // card.
    const std::vector<contacts::PersonPtr> dated =
        change ? cardsForChange(book, *person, selection, *change) : std::vector<contacts::PersonPtr>();
    const bool renamed = names && !sameNames(*person, *names);
    for (const contacts::PersonPtr& card : cardsOfPerson(book, *person, selection)) {
        // Works on a copy, so the handle holds no change afterwards.
        contacts::Person changed = *card;
        if (std::find(dated.begin(), dated.end(), card) != dated.end())
            writeBackToPerson(changed, *change);
        if (renamed)
            setCardNames(changed, *names);
        // A card the edits leave unchanged is passed over, even when its source is read-only.
        if (changed.birthday() == card->birthday() && changed.dates() == card->dates() &&
            sameNames(changed, {card->firstName(), card->lastName()}))
            continue;
        // The first read-only source met, in card order, is the one reported.
        if (auto source = book.sourceOfPerson(*card); source && source->readOnly)
            return source;
    }
    return std::nullopt;
}

ContactsNames cardNamesOf(Contact& contact) {
    // Empty names become absent, so no card is given an empty name field.
    auto name = [](const std::optional<std::string>& n) { return n && !n->empty() ? n : std::nullopt; };
    return {name(contact.firstName()), name(contact.lastName())};
}

void setCardNames(contacts::Person& person, const ContactsNames& names) {
    person.setFirstName(names.firstName);
    person.setLastName(names.lastName);
}

void stageDateChange(ZoveVize& book, contacts::AddressBook& addressBook, Contact& contact,
                     const ContactsWriteBackChange& change) {
    const contacts::RecordID recordID = book.contactsMap().recordIDForContact(contact);
    // A contact without a link has no card to write to; nothing is staged.
    if (recordID == contacts::kInvalidRecordID)
        return;
    SourceSelection selection(book.settings().get(kSettingAddressBookGroups));
    writeBackToAddressBook(addressBook, recordID, selection, change);
}

namespace {

// Where a person added to Contacts goes: the first source selected for
// syncing (so the sync keeps it), else the first writable source.
std::optional<contacts::RecordID> sourceForNewCard(contacts::AddressBook& addressBook, ZoveVize& book) {
    SourceSelection selection(book.settings().get(kSettingAddressBookGroups));
    // The fallback to any writable source applies only when no selected source can take the card.
    for (const contacts::Source& source : selection.selectedSources(addressBook))
        if (!source.readOnly)
            return source.recordID;
    for (const contacts::Source& source : addressBook.sources())
        if (!source.readOnly)
            return source.recordID;
    return std::nullopt;
}

// A new card for `contact`, saved and linked to it in the map.
fnd::Status addCardForPerson(ZoveVize& book, contacts::AddressBook& addressBook, Contact& contact) {
    auto person = std::make_shared<contacts::Person>();
    setCardNames(*person, cardNamesOf(contact));
    const auto source = sourceForNewCard(addressBook, book);
    if (!source)
        return fnd::Error(contacts::kContactsErrorDomain, contacts::kContactsErrorReadOnly,
                          "No address book to add the person to");
    // The save gives the new card its record id, which is checked next.
    FND_TRY(addressBook.addPerson(person, *source));
    FND_TRY(addressBook.save());
    if (person->recordID() == contacts::kInvalidRecordID)
        return fnd::Error(contacts::kContactsErrorDomain, contacts::kContactsErrorReadOnly,
                          "The address book kept no card for the person");
    ContactsMap& map = book.contactsMap();
    // The link is made with the card's identity, and the map is written at once, so the link is in
    // place before the staged date change looks it up.
    map.setRecordID(person->recordID(), contact.contactID().value_or(""), person->identity());
    map.writeIfChanged();
    return {};
}

} // namespace

fnd::Status writePersonToContacts(ZoveVize& book, contacts::AddressBook& addressBook, Contact& contact,
                                  bool addCard, const std::optional<ContactsWriteBackChange>& dateChange) {
    // Contacts of other sources are never written to Contacts.
    if (contact.source() != ContactSourceAddressBook)
        return {};
    const contacts::RecordID linked = book.contactsMap().recordIDForContact(contact);
    if (linked != contacts::kInvalidRecordID) {
        SourceSelection selection(book.settings().get(kSettingAddressBookGroups));
        writeNamesToAddressBook(addressBook, linked, selection, cardNamesOf(contact));
    } else if (addCard) {
        if (fnd::Status added = addCardForPerson(book, addressBook, contact); !added) {
            fnd::log(fnd::LogLevel::Error,
                     "adding the person to Contacts failed: " + added.error().localizedDescription());
            // After a failed add, the contact becomes manual and the error is returned; no date
            // change is staged and nothing is saved.
            contact.setSource(ContactSourceManual);
            return added;
        }
    }
    // Comes after the card is added, so a card made just now also receives the date.
    if (dateChange)
        stageDateChange(book, addressBook, contact, *dateChange);
    // Names and dates reach Contacts in this one save.
    return saveStagedChanges(addressBook);
}

fnd::Status saveStagedChanges(contacts::AddressBook& addressBook) {
    // With nothing staged, the result is success and no save is made.
    if (!addressBook.hasUnsavedChanges())
        return {};
    fnd::Status saved = addressBook.save();
    if (!saved)
        fnd::log(fnd::LogLevel::Error, "saving Contacts failed: " + saved.error().localizedDescription());
    return saved;
}

} // namespace morvaines
