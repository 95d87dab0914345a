#pragma once

// The record ids of the device's Contacts, kept in the application's own
// data: one line "<id>\t<key>" per source, group and person, where a
// person's key is its source's key and its card's identity (its UID). An id
// once given is never given to another key while the file lasts.

#include "platform/contacts/Person.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // Whether ids were added or moved since the file was last read or written.
    bool changed() const { return changed_; }
    const std::filesystem::path& file() const { return file_; }

    // Lets go of the ids while the file holds every one of them (none added
    // or moved since it was read or written): they are read from it again
    // when next asked for. False, with the ids kept, otherwise.
    bool release();
    // Starts with the ids let go, never read, as the file was in `state`
    // (fileState) when they were: they are read when first asked for.
    void startReleased(std::string state);
    // Whether the ids are those let go: none were, or the file was not
    // written since (by another map of the same file).
    bool asReleased() const;
    // The file's state when the ids were let go, while they are let go and
    // the file is still so (they are then exactly the file's); empty
    // otherwise, and for good once ids were read back from a file someone
    // else wrote (ids held from before may then differ from the file's).
    std::string releasedState() const;

    // Room for `keys` keys in all, made at once.
    void reserve(std::size_t keys);
    // The key's id, given now when it has none.
    RecordID idFor(const std::string& key);
    // The key's id, or kInvalidRecordID.
    RecordID find(const std::string& key);
    // The id of `from` goes to `to` (a card that got a UID keeps its id).
    void rename(const std::string& from, const std::string& to);

private:
    // A copy of the key in keys_.
    std::string_view keep(std::string_view key);
    // Reads the ids let go back from the file.
    void readBack();
    // Lets go of every id and key held.
    void forgetIDs();

    std::filesystem::path file_;
    // The keys' bytes, in large blocks (a key is not an allocation of its
    // own): the file as read, then the keys added since. Keys renamed away
    // stay until the next load.
    std::vector<std::unique_ptr<char[]>> keys_;
    char* keysNext_ = nullptr; // where the next key goes in the last block
    std::size_t keysFree_ = 0; // bytes left there
    std::unordered_map<std::string_view, RecordID> ids_;
    RecordID next_ = 1;
    bool changed_ = false;
    bool released_ = false;
    std::string releasedState_; // the file's state when the ids were let go (see fileState)
    bool readBackForeign_ = false; // ids were read back from a file written by someone else
};

} // namespace contacts
