#pragma once

// A contact's mail addresses, phone numbers, message addresses and postal
// addresses as the device's Contacts hold them, for the greeting actions.

#include "platform/contacts/AddressBook.h"

#include <string>
#include <vector>

namespace morvaines {

class Contact;
class ContactsMap;
class SourceSelection;

struct ContactEmailAddress {
    std::string label;
    std::string email;
    bool operator==(const ContactEmailAddress&) const = default;
};

struct ContactPhoneNumber {
    std::string label;
    std::string number;
    bool operator==(const ContactPhoneNumber&) const = default;
};

// A phone number or a mail address to send a message to.
struct ContactMessageAddress {
    std::string label;
    std::string address;
    bool operator==(const ContactMessageAddress&) const = default;
};

// address1: street line; address2: second street line or city line;
// address3: city line or empty.
struct ContactAddress {
    std::string label;
    std::string address1;
    std::string address2;
    std::string address3;
    bool operator==(const ContactAddress&) const = default;
};

// Reads a Contacts contact's details from the person the map links it to and
// that person's linked people in the selected sources (in the order the
// Contacts give them), without repeats. Contacts of other sources, unlinked
// contacts and people gone give empty lists.
class ContactDetailsReader {
public:
    ContactDetailsReader(const contacts::AddressBook& book, const ContactsMap& map,
                         SourceSelection& selection);

    // Equal mail addresses ignore diacritics; letter case counts.
    std::vector<ContactEmailAddress> getEmailAddresses(Contact& contact);
    // Equal numbers have the same digits.
    std::vector<ContactPhoneNumber> getPhoneNumbers(Contact& contact);
    // The phone numbers, then the mail addresses.
    std::vector<ContactMessageAddress> getMessagingAddresses(Contact& contact);
    // Equal addresses have the same first line, ignoring diacritics.
    std::vector<ContactAddress> getMailingAddresses(Contact& contact);

    // The lines of one postal address (label left empty).
    static ContactAddress addressLines(const contacts::PostalAddress& address);

private:
    std::vector<contacts::PersonPtr> people(Contact& contact);

    const contacts::AddressBook& book_;
    const ContactsMap& map_;
    SourceSelection& selection_;
};

} // namespace morvaines
