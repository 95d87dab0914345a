#pragma once

// The device's Contacts: the user's address books, read where they are (see
// SourceScanner for the layouts), never copied. What the application keeps
// about them lives in a state folder of its own:
//   "RecordIDs.txt"     the record id of every source, group and person
//                       (see RecordIDMap), keyed by the source's path and
//                       the card's identity (its UID)
//   "AddressBook.plist" authorisation status, sort ordering, name format
//   "Cards.cache"       the cards as last read (see CardCache)
//   "Cards.marks"       the card files' marks and what the start needs
//                       besides the people (see CardMarks)
// Record ids are stable between runs: a person's key is its source and its
// card's identity (Person::identity), and an id once given is never given
// to another key.
//
// Groups are cards with KIND:group (vCard 4) or X-ADDRESSBOOKSERVER-KIND:group
// (vCard 3, as CardDAV servers write them); their members are the people of
// the same source named by MEMBER / X-ADDRESSBOOKSERVER-MEMBER
// ("urn:uuid:<UID>"). CATEGORIES are not groups.
//
// The database reads everything into an immutable snapshot that any thread
// may hold. A reading reads only the card files whose size or modification
// time changed (and of those, parses only the ones whose content changed);
// the others come from the last reading, also the last run's (the cache).
// Files larger than a limit are skipped before they are read, and one
// reading reads at most a bounded number of bytes. Broken cards and lines
// are logged (fnd::log) and left out.
//
// Once the card cache on disk holds exactly what the snapshot was made of,
// the database may let go of its people until they are next asked for
// (releasePeople): they are read back from the cache then, as the same
// snapshot (the same generation, record ids and values). Snapshots and
// people handed out before stay as they are for whoever holds them. A start
// that finds every card file as the card marks beside the cache name them
// (and the sources as they were) starts so, with its people let go, having
// read only the marks: the people are read from the cache when first asked
// for.
//
// Saving edits one card's file in place: the file is written anew through an
// exclusive temporary file and a rename, with every other card and every
// property not edited kept byte for byte. Read-only address books (so
// configured, or not writable) are never written.

#include "platform/contacts/CardFile.h"
#include "platform/contacts/NameIndex.h"
#include "platform/contacts/Person.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fnd {
class Timer;
}

namespace contacts {

struct SourceSpec;
struct CardMarks;
class CardCache;
class RecordIDMap;

inline constexpr const char* kContactsErrorDomain = "ContactsErrorDomain";
enum ContactsErrorCode : int {
    kContactsErrorNotAuthorized = 1,   // access denied or restricted
    kContactsErrorIO = 2,              // a file could not be read or written
    kContactsErrorRecordGone = 3,      // the person was removed from its file meanwhile
    kContactsErrorInvalidArgument = 4, // no such source or person
    kContactsErrorReadOnly = 5,        // the address book may not be written
    kContactsErrorNotFound = 6,        // an address book given does not exist or holds none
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
    std::filesystem::path path; // its folder, or its file for a one-file address book
    bool readOnly = false;      // never written
    // Where it lives, as a choice of sources names it for good (its name is
    // only shown, and changes): its absolute path, or for an address book
    // given a place name, that name and the path inside ("sample/Cloud").
    std::string place;
};

struct Group {
    RecordID recordID = kInvalidRecordID;
    RecordID sourceID = kInvalidRecordID;
    std::string name;
    std::string uid;
    std::vector<RecordID> members; // people of the group's source, by record id
};

using PersonPtr = std::shared_ptr<const Person>;

// An address book to read.
struct AddressBookLocation {
    AddressBookLocation(std::filesystem::path path, bool readOnly = false, std::string placeName = {})
        : path(std::move(path)), readOnly(readOnly), placeName(std::move(placeName)) {}

    std::filesystem::path path; // a folder or a .vcf file
    bool readOnly = false;      // never written, even when the files could be
    // What its sources' places start with in place of its path, for an
    // address book that may move (the sample the application ships); empty:
    // its path.
    std::string placeName;
};

// The limits of reading: a card file larger than maximumFileBytes (or than
// kLargestCardFileBytes) is skipped before it is read (logged); one reading
// reads at most maximumReadBytes (the files beyond are skipped, logged, and
// tried again at the next one).
inline constexpr std::uintmax_t kDefaultMaximumFileBytes = 128ull * 1024 * 1024;
inline constexpr std::uintmax_t kDefaultMaximumReadBytes = 1024ull * 1024 * 1024;

struct ContactsConfiguration {
    std::vector<AddressBookLocation> addressBooks;
    // The application's own folder for what it keeps about the address
    // books (created 0700 when missing).
    std::filesystem::path stateFolder;
    std::uintmax_t maximumFileBytes = kDefaultMaximumFileBytes;
    std::uintmax_t maximumReadBytes = kDefaultMaximumReadBytes;
    // Called on the reading thread while a reading runs: files read of the
    // files to read, and the people read so far.
    std::function<void(std::size_t filesRead, std::size_t filesToRead, std::size_t people)> progress;
    // Threads that read and parse card files (0: up to four, as the machine has).
    unsigned readingThreads = 0;
};

// What one reading (or save) changed, by record id: people new, people whose
// card says something else now, people gone; and whether sources or groups
// changed.
struct ContactsChange {
    std::vector<RecordID> added;
    std::vector<RecordID> changed;
    std::vector<RecordID> removed;
    bool sourcesChanged = false;
    bool empty() const { return added.empty() && changed.empty() && removed.empty() && !sourcesChanged; }
};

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
    // by record id. A person without UID (or whose UID another card of its
    // source had first) is linked only to itself.
    std::vector<PersonPtr> linkedPeople(const Person& person) const;
    // The people whose card has that identity (Person::identity), by record id.
    std::vector<PersonPtr> peopleWithIdentity(std::string_view identity) const;
    // Case- and diacritic-insensitive prefix search (see NameIndex), by record id.
    std::vector<PersonPtr> peopleWithName(std::string_view name) const;

private:
    friend class ContactsDatabase;
    std::uint64_t generation_ = 0;
    std::vector<Source> sources_;
    std::vector<Group> groups_;
    std::vector<PersonPtr> people_;
    // A person's identity and the person's place in people_, sorted: the
    // people of one identity are a run, by record id. The keys are views of
    // the people's own strings (the snapshot holds the people).
    using KeyIndex = std::vector<std::pair<std::string_view, std::size_t>>;
    // The places in people_ of that identity (by record id); withUID: only
    // those whose UID it is too (a person whose identity is its UID is found
    // by its UID so).
    std::vector<std::size_t> placesOf(std::string_view identity, bool withUID) const;
    KeyIndex byIdentity_;
    // The name index, made when first searched: folding every name is much
    // of what making a snapshot costs, and most snapshots are never searched.
    const NameIndex& names() const;
    mutable std::once_flag namesMade_;
    mutable NameIndex names_;
    unsigned nameThreads_ = 1; // the threads that make it
};

// What the database can tell of its people while they are let go after a
// start that read only the card files changed since the last run, without
// bringing them back: every person's record id, source and identity (as a
// digest, from the card marks as that start updated them), and the people
// of the files it read anew themselves. Each answer is the one the snapshot
// of the same generation gives; nullopt where that can't be told for
// certain without the snapshot (the caller asks the snapshot then).
class ReleasedView {
public:
    std::uint64_t generation() const { return generation_; }
    const std::vector<Source>& sources() const { return sources_; }
    const std::vector<Group>& groups() const { return groups_; }
    std::size_t peopleCount() const { return marked_.size(); }
    // The source of the person of that record id; nullopt when no person has it.
    std::optional<RecordID> sourceOfPerson(RecordID id) const;
    // The person of that record id when its file was read anew, null when
    // no person has it; nullopt when it is one of the others.
    std::optional<PersonPtr> person(RecordID id) const;
    // As ContactsSnapshot::linkedPeople, when every person who could be
    // among them was read anew.
    std::optional<std::vector<PersonPtr>> linkedPeople(const Person& person) const;
    // The people of the source whose record ids are among `among`, by
    // record id (ContactsSnapshot::peopleInSource less the others), when
    // each of them was read anew.
    std::optional<std::vector<PersonPtr>> peopleInSource(RecordID sourceID,
                                                         const std::unordered_set<RecordID>& among) const;

private:
    friend class ContactsDatabase;
    struct Mark {
        RecordID recordID = kInvalidRecordID;
        RecordID sourceID = kInvalidRecordID;
    };
    const Mark* mark(RecordID id) const;
    std::uint64_t generation_ = 0;
    std::vector<Source> sources_;
    std::vector<Group> groups_;
    std::vector<Mark> marked_; // every person, by record id
    // The UID digests (see CardMarks) of the people read anew, sorted; the
    // identity digest and record id of every person whose identity digest
    // is one of them, sorted (linkedPeople answers for those UIDs alone).
    std::vector<std::uint64_t> uids_;
    std::vector<std::pair<std::uint64_t, RecordID>> byIdentity_;
    std::vector<PersonPtr> people_; // those read anew, by record id
};

// The edits one handle saves at once.
struct ContactsChanges {
    std::vector<std::shared_ptr<Person>> updated;
    std::vector<std::pair<std::shared_ptr<Person>, RecordID>> added; // person, source
    std::vector<PersonPtr> removed;
};

class ContactsDatabase : public std::enable_shared_from_this<ContactsDatabase> {
public:
    // Reads the address books. Fails when the state folder can't be made or
    // an address book given does not exist or can't be read.
    static fnd::Result<std::shared_ptr<ContactsDatabase>> open(ContactsConfiguration configuration);
    // One address book (any layout) with its state in `stateFolder`.
    static fnd::Result<std::shared_ptr<ContactsDatabase>> open(const std::filesystem::path& addressBook,
                                                               const std::filesystem::path& stateFolder);
    // The device's Contacts used by AddressBook::create(); null until set.
    static std::shared_ptr<ContactsDatabase> shared();
    static void setShared(std::shared_ptr<ContactsDatabase> database);

    ~ContactsDatabase();
    // Waits until what the database writes on a thread of its own (the
    // record id file) is written, and that thread has ended: before the
    // process ends.
    void finishWriting();
    ContactsDatabase(const ContactsDatabase&) = delete;
    ContactsDatabase& operator=(const ContactsDatabase&) = delete;

    // The address books read: those of the configuration, until changed.
    std::vector<AddressBookLocation> addressBooks() const;
    // Reads these address books from now on in place of those read before:
    // the sources of the ones given now come, with their people, and those
    // of the ones no longer given go (the files known are not read again).
    // The observers are told what changed, as of any reading.
    void setAddressBooks(std::vector<AddressBookLocation> addressBooks);
    // The current snapshot; read back from the card cache when its people
    // were let go (or read from the card files anew when the cache can't
    // give them back: a new generation then, told to the observers).
    std::shared_ptr<const ContactsSnapshot> snapshot() const;
    // The current snapshot's generation, without reading anything back.
    std::uint64_t generation() const;
    // What the current snapshot shows besides its people, and their count,
    // without reading the people back when they were let go.
    std::vector<Source> sources() const;
    std::vector<Group> groups() const;
    std::size_t peopleCount() const;
    // A digest of every person's record id, source, identity, card file and
    // card digest, and whether it has a picture, in record id order: it
    // changes whenever any of them does. Without reading the people back.
    std::uint64_t peopleDigest() const;

    // Lets go of the people read (the snapshot, the card files, the record
    // ids) when the card cache and the record id file on disk hold exactly
    // them, until they are next needed. Snapshots and people held elsewhere
    // (an address book handle's view) stay with their holders. False, with
    // everything kept, when the files on disk are not current.
    bool releasePeople();
    // While the people are let go after a start that read only the card
    // files changed since the last run (and nothing was read or saved
    // since): what can be told of them without bringing them back (see
    // ReleasedView). Null otherwise: the snapshot answers.
    std::shared_ptr<const ReleasedView> releasedView() const;

    // Authorisation (kept in AddressBook.plist; a new database starts at
    // NotDetermined). requestAccess() answers at once when the status is
    // determined; otherwise it records the answer set by
    // setAccessRequestAnswer (default: granted) and calls the completion on
    // a global queue.
    AuthorizationStatus authorizationStatus() const;
    void setAuthorizationStatus(AuthorizationStatus status);
    void setAccessRequestAnswer(bool granted);
    void requestAccess(std::function<void(bool granted, const fnd::Error& error)> completion);

    // The name of the person whose card has those given and family names
    // as its formatted name (FN) writes it, when it writes the family name
    // first ("Kovács János", "毛泽东"); nullopt for the names of no such
    // person. Cheap when no card writes a name so.
    std::optional<std::string> nameAsWritten(std::string_view first, std::string_view last) const;

    SortOrdering sortOrdering() const;
    void setSortOrdering(SortOrdering ordering);
    CompositeNameFormat compositeNameFormat() const;
    void setCompositeNameFormat(CompositeNameFormat format);

    // Writes the changes (each touched file in place, the other cards of a
    // file kept byte for byte) and reads the result. Added people get their
    // record id (and a file of their own in a folder source); an edited card
    // without UID gets one. Observers other than `savingOwner` are told. A
    // file that fails (read-only, gone, not writable) is left as it was.
    fnd::Status save(const ContactsChanges& changes, const void* savingOwner);

    // Reads what changed in the files; true when anything did (observers are told).
    bool reloadIfChanged();

    // The people that may read otherwise than in the snapshot of that
    // generation, by record id: people added, changed or removed by the
    // readings and saves since, and the people linked (by UID) to them
    // before or after. None when that is not known: the generation is older
    // than this run's first reading (or than what is kept of the changes),
    // or a source or group changed since.
    std::optional<std::vector<RecordID>> peopleChangedSince(std::uint64_t generation) const;
    // Whether a card of that identity (Person::identity) was given a record
    // id in the source whose folder or file is `sourcePath` (absolute), read
    // now or before: an id once given stays with its source and card while
    // the record id file lasts, so this tells the cards an address book held
    // when it is no longer read.
    bool heldCard(const std::filesystem::path& sourcePath, const std::string& identity) const;
    // The state of the card cache ("Cards.cache", see CardCache::state) as
    // the reading of that generation left it, for a later run to ask what
    // changed since; empty when no cache on disk stands for that generation.
    std::string cacheState(std::uint64_t generation) const;
    // The state of the record id file (size, time, inode) while the ids this
    // run holds are exactly the file's (none given or moved since it was
    // read or written); empty otherwise. Equal states of two runs mean the
    // same ids for the same keys: the file is never rewritten in place.
    std::string recordIDsState() const;
    // The same across runs, since the reading that left the cache in that
    // state: the people of the card files this run's first reading read
    // anew (added or changed since the cache was written), the people sharing
    // a UID with a card of those files as it was or is, and what changed
    // since this run's first reading. People gone since the cache are not
    // listed: no snapshot of this run knows their record ids. None when the
    // state is not that of the cache this run started from (or the cache
    // could not be read), a file with groups was read anew, or the changes
    // of this run are not known.
    std::optional<std::vector<RecordID>> peopleChangedSince(std::string_view cacheState) const;

    // Observers are called on the main run loop with what changed. `owner`
    // identifies the handle, whose own saves it is not told about.
    std::uint64_t addObserver(std::function<void(const ContactsChange&)> callback, const void* owner);
    void removeObserver(std::uint64_t token);

    // Watches the address books for changes by others (inotify, checked on a
    // repeating main-loop timer; without inotify, the files' times are
    // compared on every tick).
    void startWatching(double interval = 1.0);
    void stopWatching();
    bool isWatching() const;

private:
    friend class ContactsDatabaseTestApi; // tests tell the observers of a change by another program

    struct SourceState;
    struct Reading;
    struct ReadRun;
    // What the people let go showed besides themselves.
    struct Kept {
        std::vector<Source> sources;
        std::vector<Group> groups;
        std::size_t people = 0;
        std::uint64_t peopleDigest = 0;
    };

    explicit ContactsDatabase(ContactsConfiguration configuration);

    // Reads the address books into a new snapshot when anything changed;
    // the change, or nullopt when nothing did. Holds readMutex_.
    std::optional<ContactsChange> read(bool firstReading);
    void publish(Reading& reading, bool firstReading, ContactsChange& change);
    // The snapshot of the reading's sources and their files (record ids
    // given, identities set, indexed), with no generation yet; `meanwhile`
    // runs on it once it is made. sources_ becomes the reading's. Holds
    // readMutex_.
    std::shared_ptr<ContactsSnapshot>
    makeSnapshot(Reading& reading, const std::function<void(const ContactsSnapshot&)>& meanwhile = {});
    // Brings back the people let go (see releasePeople) from the card cache
    // as the snapshot they were. False when the cache no longer holds them:
    // then there are no people, no card files and an empty snapshot of the
    // same generation, and the next reading reads every card file and tells
    // everything as changed. Holds readMutex_.
    bool restorePeople();
    // Notes what the first reading changed since the cache it started from:
    // the files read anew, as cached (none: new) and as read (none: gone).
    void noteChangesSinceCache(
        const std::vector<std::pair<std::shared_ptr<CardFile>, std::shared_ptr<CardFile>>>& files);
    // Threads that read card files and the cache.
    unsigned readingThreads() const;
    // Writes the record id file when ids were given (then lets the ids go)
    // on a thread of its own, while the start's caller goes on. Everything
    // that uses the ids waits for it (ids()); so do releasePeople (the
    // people go only while the file holds their ids) and cacheState (a
    // later run is told that state with the ids of its people). Holds
    // readMutex_.
    void writeRecordIDs();
    // Waits until the record id file is written (as far as it is).
    void waitForRecordIDs() const;
    // The same, and the writing thread ended. Holds readMutex_.
    void finishRecordIDs();
    // The record ids, once any writing of them is over. Holds readMutex_.
    RecordIDMap& ids();
    // Writes the card marks (`make` makes them, but their states) for the
    // cache and record id file in these states when the file on disk is not
    // theirs already. Holds readMutex_.
    void writeMarks(const std::string& cacheState, const std::function<CardMarks()>& make);
    // The card marks of the snapshot's people and files_, showing `kept`
    // besides them (without the states). Holds readMutex_.
    CardMarks marksOf(const ContactsSnapshot& snapshot, const Kept& kept) const;
    // The folders to watch for the sources of sources_. Holds readMutex_.
    std::vector<std::string> foldersToWatch() const;
    void notify(const ContactsChange& change, const void* exceptOwner);
    fnd::Status saveFile(const std::filesystem::path& path, const SourceSpec& source,
                         const std::vector<std::pair<const Person*, bool>>& edits);
    void readSettingsLocked();
    void writeSettingsLocked();
    // A setting read, or changed and written to the settings file, under the
    // lock. A setting given the value it holds leaves the file as it is,
    // once the file holds the settings.
    template <class T> T readSetting(const T& setting) const {
        std::lock_guard lock(mutex_);
        return setting;
    }
    template <class T> void changeSetting(T& setting, T value) {
        std::lock_guard lock(mutex_);
        if (setting == value && settingsWritten_)
            return;
        setting = value;
        writeSettingsLocked();
    }
    void updateWatchesLocked();
    void onWatchTimer();

    // Its address books change under readMutex_ and mutex_ both (setAddressBooks).
    ContactsConfiguration configuration_;

    // One reading, save or bringing back at a time; guards what follows up to mutex_.
    mutable std::mutex readMutex_;
    std::vector<std::shared_ptr<SourceState>> sources_;
    // Every card file read, by path.
    CardFiles files_;
    std::unique_ptr<RecordIDMap> ids_; // only through ids() (see writeRecordIDs)
    // Writing the record id file (see writeRecordIDs).
    std::thread idsWriter_;
    mutable std::mutex idsMutex_;
    mutable std::condition_variable idsWritten_;
    bool idsWriting_ = false; // guarded by idsMutex_
    std::unique_ptr<CardCache> cache_;
    bool cacheStale_ = false;
    std::string cacheStateRead_; // the state of the cache read at the start; empty when none was read
    // What was let go (see releasePeople), to tell that the cache on disk
    // still holds it (the record ids tell that of their file themselves).
    struct Released {
        std::string cacheState;
        std::size_t files = 0;
        std::uint64_t filesDigest = 0; // of every file's path, size, time and digest
    };
    std::optional<Released> released_;
    // The card marks read at the start, while its reading runs; the state
    // of the cache and record id file the marks on disk stand for
    // ("<cache state>\n<ids state>"), empty when unknown.
    std::unique_ptr<CardMarks> startMarks_;
    std::string marksState_;
    // The next reading tells every person and the sources as changed (the
    // people let go could not be read back).
    bool forgetChanges_ = false;

    mutable std::mutex mutex_;                         // guards everything below
    std::shared_ptr<const ContactsSnapshot> snapshot_; // null while the people are let go
    std::shared_ptr<const Kept> kept_;                 // set while the people are let go
    // Set by a start that read the changed card files alone, for the
    // generation it published (see releasedView).
    std::shared_ptr<const ReleasedView> releasedView_;
    std::uint64_t generation_ = 0;
    // The people each published snapshot changed (see peopleChangedSince),
    // oldest first, back to the snapshot of journalBase_.
    struct JournalEntry {
        std::uint64_t generation = 0;
        std::vector<RecordID> people;
        bool sourcesChanged = false;
    };
    std::vector<JournalEntry> journal_;
    std::size_t journalPeople_ = 0;
    std::uint64_t journalBase_ = 0;
    // What the first reading changed since the cache it started from (see
    // peopleChangedSince(std::string_view)), and that cache's state.
    std::optional<std::vector<RecordID>> sinceStartCache_;
    std::string startCacheState_;
    std::uint64_t firstGeneration_ = 0;
    // The cache on disk as the reading of savedGeneration_ left it.
    std::string savedCacheState_;
    std::uint64_t savedGeneration_ = 0;
    // nameAsWritten's names, by given and family name joined by a NUL; set
    // with each snapshot (and kept while the people are let go).
    std::shared_ptr<const std::unordered_map<std::string, std::string>> namesAsWritten_;
    std::atomic<bool> anyNameAsWritten_{false};
    AuthorizationStatus authorization_ = AuthorizationStatus::NotDetermined;
    // The settings file holds the settings above (it was read, or written).
    bool settingsWritten_ = false;
    bool accessAnswer_ = true;
    SortOrdering sortOrdering_ = kDefaultSortOrdering;
    CompositeNameFormat nameFormat_ = kDefaultCompositeNameFormat;

    struct Observer {
        std::function<void(const ContactsChange&)> callback;
        const void* owner;
    };
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextObserver_ = 1;

    int inotifyFD_ = -1;
    std::map<int, std::string> watches_; // watch descriptor -> folder
    std::vector<std::string> watchedFolders_;
    std::shared_ptr<fnd::Timer> timer_;
};

} // namespace contacts
