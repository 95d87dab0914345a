#pragma once

#include "platform/contacts/ContactsDatabase.h"

namespace contacts {

// What tests do with an address-book database that the program never does.
// (Test support: the program never links it.)
class ContactsDatabaseTestApi {
public:
    ContactsDatabaseTestApi() = delete;

    // Reads the files again and tells every observer, as a change by another
    // program would, whether or not anything changed.
    static void fireExternalChange(ContactsDatabase& database);
    // Whether the database's people are let go (none made since, or since
    // they were let go).
    static bool peopleLetGo(const ContactsDatabase& database);
};

} // namespace contacts
