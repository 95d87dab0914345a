#pragma once

#include "platform/contacts/ContactsDatabase.h"

#include <filesystem>
#include <stdexcept>

namespace contacts {

// The device's Contacts, empty, sorting people by `ordering` (the order the
// application's lists follow, see ZoveVize::sortLastNameFirst) for as long
// as it lives, its files in `folder`; no device Contacts after.
class ScopedContactsSortOrdering {
public:
    ScopedContactsSortOrdering(SortOrdering ordering, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder / "Contacts");
        auto database = ContactsDatabase::open(folder / "Contacts", folder / "ContactsState");
        if (!database)
            throw std::runtime_error("cannot open the Contacts in " + folder.string());
        (*database)->setSortOrdering(ordering);
        ContactsDatabase::setShared(*database);
    }
    ~ScopedContactsSortOrdering() { ContactsDatabase::setShared(nullptr); }
    ScopedContactsSortOrdering(const ScopedContactsSortOrdering&) = delete;
    ScopedContactsSortOrdering& operator=(const ScopedContactsSortOrdering&) = delete;
};

} // namespace contacts
