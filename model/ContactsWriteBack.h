#pragma once

// Writes an event screen's save or deletion of a person's date back into
// the device's Contacts: the linked person's card and every card linked with
// it that lies in a source selected for syncing. A birthday lives in the
// card's birthday, any other date in its list of labelled dates. The screen
// calls writePersonToContacts once the store holds a save, or stages a
// deletion with stageDateChange before the store deletes and saves the
// handle after; it only presents what failed.

#include "model/MorvainesDate.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/Result.h"

#include <optional>
#include <string>

namespace morvaines {

class Contact;
class SourceSelection;
class ZoveVize;

struct ContactsWriteBackChange {
    bool deleting = false;
    // The event now: its row's type and name (the date's Contacts label)
    // and its date.
    int eventType = 0;
    std::string eventName;
    MorvainesDate date;
    // The event when editing began.
    int originalEventType = 0;
    std::string originalEventName;
    MorvainesDate originalDate;
};

// The Contacts form of a date (year 1604: no year).
contacts::ContactDate contactDateFromMorvainesDate(const MorvainesDate& date);

// The change on one card. Of the dates carrying the original label only the
// one that is this event changes (its original date identifies it; when no
// entry has that date, the only entry under the label is it): saved, it
// takes the current date and name, deleted, it goes. Every other entry, also
// under the same label, stays as it is. A saved date that was not there is
// appended.
void writeBackToPerson(contacts::Person& person, const ContactsWriteBackChange& change);

// The change on the cards of the person with `recordID` (its own and those
// linked with it in selected sources) that hold the value changed, so that
// a date one card holds is not copied into another; a value none holds (a
// date added) goes to the person's own card. Nothing when no such card
// exists. Returns how many cards were changed.
int writeBackToAddressBook(contacts::AddressBook& book, contacts::RecordID recordID,
                           SourceSelection& selection, const ContactsWriteBackChange& change);

// The names the person's cards take in a save.
struct ContactsNames {
    std::optional<std::string> firstName, lastName;
};

// Names that differ from those of the card with `recordID` go to that card
// and to every card linked with it in selected sources, so that the cards
// of one person keep one name. Returns how many cards were changed.
int writeNamesToAddressBook(contacts::AddressBook& book, contacts::RecordID recordID,
                            SourceSelection& selection, const ContactsNames& names);

// The names a card takes from the person: an empty name is none.
ContactsNames cardNamesOf(Contact& contact);
void setCardNames(contacts::Person& person, const ContactsNames& names);

// The read-only address book of a card that the change (or, given, the
// names) would alter among the cards writeBackToAddressBook and
// writeNamesToAddressBook write, if any.
// Contacts refuse to write it, and the next sync would bring the card's
// values back: such a change can't be made.
std::optional<contacts::Source>
readOnlySourceOfChangedCard(contacts::AddressBook& book, contacts::RecordID recordID,
                            SourceSelection& selection, const std::optional<ContactsWriteBackChange>& change,
                            const std::optional<ContactsNames>& names);

// Stages the date change on the cards of `contact` (the person's own card
// and the linked cards in selected sources); nothing when the person has no
// card. The changes wait in the handle for saveStagedChanges.
void stageDateChange(ZoveVize& book, contacts::AddressBook& addressBook, Contact& contact,
                     const ContactsWriteBackChange& change);

// Writes a person the store has just saved into the device's Contacts, in
// the order that keeps the two in step: the person's cards take their names,
// or a new person meant for Contacts (`addCard`) gets a card in the first
// writable selected source (else the first writable one) and is linked to
// it in the book's map; then the date change (when the event came from
// Contacts) and a save of the address book. A person whose card could not be
// added stays the application's own (their source becomes manual; the
// caller saves the store again). Returns what failed.
// Saves what waits in the handle, if anything; a failure is also logged.
fnd::Status saveStagedChanges(contacts::AddressBook& addressBook);

fnd::Status writePersonToContacts(ZoveVize& book, contacts::AddressBook& addressBook, Contact& contact,
                                  bool addCard, const std::optional<ContactsWriteBackChange>& dateChange);

} // namespace morvaines
