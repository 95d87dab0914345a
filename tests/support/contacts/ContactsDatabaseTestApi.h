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
};

} // namespace contacts
