#pragma once

// The device's Contacts as files: a folder of sources, each a folder of
// vCard files (.vcf, versions 2.1/3.0/4.0, any number of cards per file) with
// the source's name and type in "Source.plist" ("Name" string, may be
// absent; "Type" integer). Beside the sources:
//   "AddressBook.plist"  authorisation status, sort ordering, name format
//   "RecordIDs.txt"      the record id of every source, group and person ("<id>\t<key>")
// Record ids are stable between runs: a person's key is its source folder and
// its vCard UID (a card without UID: its file and position), and an id once
// given is never given to another key.
//
// Groups are cards with KIND:group (vCard 4) or X-ADDRESSBOOKSERVER-KIND:group
// (vCard 3, as CardDAV servers write them); their members are the people of
// the same source named by MEMBER / X-ADDRESSBOOKSERVER-MEMBER
// ("urn:uuid:<UID>"). CATEGORIES are not groups.
//
// The database reads everything into an immutable snapshot that any thread
// may hold; a change (a save, or a file changed by someone else) makes a new
// snapshot, re-reading only the files whose size or modification time
// changed. Broken cards and properties are logged (fnd::log) and left out.

#include "platform/contacts/NameIndex.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/Error.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fnd {
class Timer;
}

namespace contacts {

inline constexpr const char* kContactsErrorDomain = "ContactsErrorDomain";
enum ContactsErrorCode : int {
    kContactsErrorNotAuthorized = 1,  // access denied or restricted
    kContactsErrorIO = 2,             // a file could not be read or written
    kContactsErrorRecordGone = 3,     // the person was removed from its file meanwhile
    kContactsErrorInvalidArgument = 4 // no such source or person
};

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Source types; directory sources also carry the searchable bit.
inline constexpr int kSourceTypeLocal = 0;
inline constexpr int kSourceTypeExchange = 1;
inline constexpr int kSourceTypeMobileMe = 2;
inline constexpr int kSourceTypeLDAP = 3;
inline constexpr int kSourceTypeCardDAV = 4;
inline constexpr int kSourceTypeSearchableMask = 0x1000000;

struct Source {
    RecordID recordID = kInvalidRecordID;
    std::optional<std::string> name;
    int type = kSourceTypeLocal;
    std::filesystem::path folder;
};

struct Group {
    RecordID recordID = kInvalidRecordID;
    RecordID sourceID = kInvalidRecordID;
    std::string name;
    std::string uid;
    std::vector<RecordID> members; // people of the group's source, by record id
};

using PersonPtr = std::shared_ptr<const Person>;

// One consistent state of the database.
class ContactsSnapshot {
public:
    std::uint64_t generation() const { return generation_; }
    const std::vector<Source>& sources() const { return sources_; }
    const std::vector<Group>& groups() const { return groups_; }
    // Every person, by record id.
    const std::vector<PersonPtr>& people() const { return people_; }
    PersonPtr person(RecordID id) const;
    const Source* source(RecordID id) const;
    const Group* group(RecordID id) const;
    std::vector<PersonPtr> peopleInSource(RecordID sourceID) const;
    // The people sharing the person's UID in any source, the person included,
    // by record id. A person without UID is linked only to itself.
    std::vector<PersonPtr> linkedPeople(const Person& person) const;
    // Case- and diacritic-insensitive prefix search (see NameIndex), by record id.
    std::vector<PersonPtr> peopleWithName(std::string_view name) const;

private:
    friend class ContactsDatabase;
    std::uint64_t generation_ = 0;
    std::vector<Source> sources_;
    std::vector<Group> groups_;
    std::vector<PersonPtr> people_;
    std::unordered_map<RecordID, std::size_t> byID_;
    std::unordered_map<std::string, std::vector<RecordID>> byUID_;
    NameIndex names_;
};

// The edits one handle saves at once.
struct ContactsChanges {
    std::vector<std::shared_ptr<Person>> updated;
    std::vector<std::pair<std::shared_ptr<Person>, RecordID>> added; // person, source
    std::vector<PersonPtr> removed;
};

class ContactsDatabase : public std::enable_shared_from_this<ContactsDatabase> {
public:
    // Opens the folder (created 0700 when missing) and reads it.
    static std::shared_ptr<ContactsDatabase> open(const std::filesystem::path& folder,
                                                  fnd::Error* error = nullptr);
    // The device's Contacts used by AddressBook::create(); null until set.
    static std::shared_ptr<ContactsDatabase> shared();
    static void setShared(std::shared_ptr<ContactsDatabase> database);

    ~ContactsDatabase();
    ContactsDatabase(const ContactsDatabase&) = delete;
    ContactsDatabase& operator=(const ContactsDatabase&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::shared_ptr<const ContactsSnapshot> snapshot() const;

    // Authorisation (kept in AddressBook.plist; a new database starts at
    // NotDetermined). requestAccess() answers at once when the status is
    // determined; otherwise it records the answer set by
    // setAccessRequestAnswer (default: granted) and calls the completion on
    // a global queue.
    AuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(AuthorizationStatus status);
    void setAccessRequestAnswer(bool granted);
    void requestAccess(std::function<void(bool granted, const fnd::Error& error)> completion);

    SortOrdering sortOrdering() const;
    void setSortOrdering(SortOrdering ordering);
    CompositeNameFormat compositeNameFormat() const;
    void setCompositeNameFormat(CompositeNameFormat format);

    // Makes a new source folder with its metadata; its record id, or
    // kInvalidRecordID with an error.
    RecordID addSource(const std::optional<std::string>& name, int type, fnd::Error* error = nullptr);

    // Writes the changes (each touched file atomically, the other cards of a
    // file kept byte for byte) and reads the result. Added people get their
    // record id. Observers other than `savingOwner` are told. On failure
    // nothing of the failing file is written.
    bool save(const ContactsChanges& changes, const void* savingOwner, fnd::Error* error = nullptr);

    // Reads the files again; true when anything changed (observers are told).
    bool reloadIfChanged();
    // Reads the files again and tells every observer whatever changed (tests).
    void fireExternalChange();

    // Observers are called on the main run loop. `owner` identifies the
    // handle, whose own saves it is not told about.
    std::uint64_t addObserver(std::function<void()> callback, const void* owner);
    void removeObserver(std::uint64_t token);

    // Watches the folders for changes by others (inotify, checked on a
    // repeating main-loop timer; without inotify, the files' times are
    // compared on every tick).
    void startWatching(double interval = 1.0);
    void stopWatching();
    bool isWatching() const;

private:
    explicit ContactsDatabase(std::filesystem::path folder);
    struct FileEntry;
    struct SourceEntry;

    static std::shared_ptr<FileEntry> parseFile(const std::filesystem::path& path);
    bool reloadLocked(bool force);
    void notify(const void* exceptOwner);
    RecordID idForKeyLocked(const std::string& key, bool& added);
    void readSettingsLocked();
    void writeSettingsLocked();
    // A setting read, or changed and written to the settings file, under the lock.
    template <class T> T readSetting(const T& setting) const {
        std::lock_guard lock(mutex_);
        return setting;
    }
    template <class T> void changeSetting(T& setting, T value) {
        std::lock_guard lock(mutex_);
        setting = value;
        writeSettingsLocked();
    }
    void readIDMapLocked();
    bool writeIDMapLocked();
    void updateWatchesLocked();
    void onWatchTimer();

    std::filesystem::path folder_;
    mutable std::mutex mutex_; // guards everything below
    std::shared_ptr<const ContactsSnapshot> snapshot_;
    std::uint64_t generation_ = 0;
    std::map<std::string, std::shared_ptr<SourceEntry>> sourceEntries_; // by folder name
    std::unordered_map<std::string, RecordID> ids_;
    RecordID nextID_ = 1;
    AuthorizationStatus authorization_ = AuthorizationStatus::NotDetermined;
    bool accessAnswer_ = true;
    SortOrdering sortOrdering_ = kDefaultSortOrdering;
    CompositeNameFormat nameFormat_ = kDefaultCompositeNameFormat;

    struct Observer {
        std::function<void()> callback;
        const void* owner;
    };
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextObserver_ = 1;

    int inotifyFD_ = -1;
    std::map<int, std::string> watches_; // watch descriptor -> folder
    std::shared_ptr<fnd::Timer> timer_;
};

} // namespace contacts
