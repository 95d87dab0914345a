#pragma once

// Writes an event screen's save or deletion of a date back into the
// device's Contacts: the linked person's card and every card linked with it
// that lies in a source selected for syncing. A birthday lives in the
// card's birthday, any other date in its list of labelled dates. The
// changes stay in the Address Book handle; saving it is the caller's step.

#include "model/MorvainesDate.h"
#include "platform/contacts/AddressBook.h"

#include <optional>
#include <string>

namespace morvaines {

class SourceSelection;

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

// The change on the card with `recordID` and the cards linked with it in
// selected sources, in the handle's order. Nothing when no such card exists.
// Returns how many cards were changed.
int writeBackToAddressBook(contacts::AddressBook& book, contacts::RecordID recordID,
                           SourceSelection& selection, const ContactsWriteBackChange& change);

// The names the card with the record id itself takes in a save.
struct ContactsNames {
    std::optional<std::string> firstName, lastName;
};

// The read-only address book of a card that the change (or, given, the
// names) would alter among the cards writeBackToAddressBook writes, if any.
// Contacts refuse to write it, and the next sync would bring the card's
// values back: such a change can't be made.
std::optional<contacts::Source>
readOnlySourceOfChangedCard(contacts::AddressBook& book, contacts::RecordID recordID,
                            SourceSelection& selection, const std::optional<ContactsWriteBackChange>& change,
                            const std::optional<ContactsNames>& names);

} // namespace morvaines
