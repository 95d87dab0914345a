#pragma once

// The record ids of the device's Contacts, kept in the application's own
// data: one line "<id>\t<key>" per source, group and person, where a
// person's key is its source's key and its card's identity (its UID). An id
// once given is never given to another key while the file lasts.

#include "platform/contacts/Person.h"

#include <filesystem>
#include <string>
#include <unordered_map>

namespace contacts {

class RecordIDMap {
public:
    explicit RecordIDMap(std::filesystem::path file);

    // Reads the file. Unreadable lines, and lines repeating an id or a key,
    // are skipped and logged (their keys get new ids when next seen).
    void load();
    // Writes the file atomically when ids were added or moved; false (logged)
    // on failure.
    bool writeIfChanged();

    // The key's id, given now when it has none.
    RecordID idFor(const std::string& key);
    // The key's id, or kInvalidRecordID.
    RecordID find(const std::string& key) const;
    // The id of `from` goes to `to` (a card that got a UID keeps its id).
    void rename(const std::string& from, const std::string& to);

private:
    std::filesystem::path file_;
    std::unordered_map<std::string, RecordID> ids_;
    RecordID next_ = 1;
    bool changed_ = false;
};

} // namespace contacts
