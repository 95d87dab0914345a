#pragma once

// The one name an address book (a source of the device's Contacts) is shown
// by, wherever the application names it: the choice of sources, the event
// screen's notes on a read-only book, the word that a chosen book is gone.

#include "platform/contacts/ContactsDatabase.h"

#include <filesystem>
#include <optional>
#include <string>

namespace morvaines {

// This computer's own book, which has no name, is "My Computer"; Exchange and
// MobileMe books are named by their service, the CardDAV book named "Card"
// is iCloud; any other shows its own name, or without one the name of its
// folder or file (`path`).
std::string addressBookDisplayName(int type, const std::optional<std::string>& name,
                                   const std::filesystem::path& path);
std::string addressBookDisplayName(const contacts::Source& source);

} // namespace morvaines
