#pragma once

// What becomes of an address book chosen for the Contacts sync that is not
// found where the choice has it: followed to its new place when it moved
// (the same name, the same cards), else said to be no longer among the
// address books found; and the words that say either, as the window and
// the listing say them.

#include "model/ContactsMap.h"

#include <string>
#include <vector>

namespace contacts {
class ContactsDatabase;
}

namespace morvaines {

class ZoveVize;

// Follows the chosen address books that moved (movedAddressBooks): a found
// source holds the cards a book held when all but one in ten at the most of
// the cards the book's contacts were linked to are in it, and all but one
// in ten at the most of its cards were given their record ids in the book
// (cards added or removed meanwhile). The setting then chooses each in its
// new place, and its contacts, their dates and alerts stay as they are
// (the sync links them to the same cards there). Returns them.
std::vector<MovedAddressBook> followMovedAddressBooks(ZoveVize& book, contacts::ContactsDatabase& database);

// The address books chosen for the sync that are not where the choice has
// them: those that moved, followed to their new place (the choice names it
// now, see followMovedAddressBooks), and those no longer found (gone, or
// their folder renamed); with where the address books were looked for.
// They are looked for among the address books the database reads, then,
// while any is still missing, among those the desktop's contact tools name
// that it does not read (a book chosen by its path whose folder moved to
// one khard's or vdirsyncer's configuration names): the database reads
// each book followed there from then on, by its own folder, and the address
// books chosen (contacts::chosenAddressBooks) name it. Where they were
// looked for: the address books of both kinds, or when there are none, the
// desktop contact tools' configurations.
struct ChosenAddressBooksNotFound {
    std::vector<MovedAddressBook> moved;
    std::vector<MissingAddressBook> missing;
    std::vector<std::string> lookedIn;
};
ChosenAddressBooksNotFound followChosenAddressBooks(ZoveVize& book, contacts::ContactsDatabase& database);

// The words for a chosen address book followed to its new place.
std::string movedAddressBookText(const MovedAddressBook& book);
// The words for a chosen address book no longer found, where the address
// books were looked for, and `howToChoose` (one of the two below).
std::string missingAddressBookText(const MissingAddressBook& book, const std::vector<std::string>& lookedIn,
                                   const std::string& howToChoose);
// How another address book is chosen: in the window's settings, or with
// the program's option.
std::string chooseAddressBookInSettingsText();
std::string chooseAddressBookWithOptionText();

} // namespace morvaines
