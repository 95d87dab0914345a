#pragma once

// The local Contacts map: which Contacts person each contact of the Contacts
// source is linked to, kept in memory and in a property-list file beside the
// store; and the source selection that decides which Contacts people take
// part in the sync.

#include "platform/contacts/AddressBook.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class Contact;

// The social network's mail domain, searched for in the first mail address of
// the people of a nameless CardDAV source to tell a Kinlink source apart.
inline constexpr const char* kKinlinkMailDomain = "kinlink.com";

// Keys of the entries of the "AddressBookGroups" setting.
inline constexpr const char* kAddressBookGroupSourceType = "AddressBookGroupSourceType";
inline constexpr const char* kAddressBookGroupSourceName = "AddressBookGroupSourceName";
inline constexpr const char* kAddressBookGroupSourceRecordID = "AddressBookGroupSourceRecordID";
inline constexpr const char* kAddressBookGroupGroupName = "AddressBookGroupGroupName";
// Where the source lives (contacts::Source::place): what an entry chooses
// it by. Its name and type are only shown; they change when the address
// book is renamed (on its server, or by a "displayname" file).
inline constexpr const char* kAddressBookGroupSourcePlace = "AddressBookGroupSourcePlace";

// The "AddressBookGroups" entry selecting a source: its place, type, record
// id and name (left out when the source has none).
fnd::Value addressBookGroupEntry(const contacts::Source& source);
// An entry without place, as they were stored before places were kept.
fnd::Value addressBookGroupEntry(int type, contacts::RecordID recordID,
                                 const std::optional<std::string>& name);

// Whether an entry of the setting chooses the source: by its place; an
// entry stored before places were kept, by type, record id and name.
bool addressBookGroupEntryChooses(const fnd::Value& entry, const contacts::Source& source);

// The setting with every entry that chooses one of the sources bearing that
// source's place, and its name, type and record id as they are now: an
// entry stored before places were kept is matched by its name once, then
// kept by place. Nothing when no entry changes.
std::optional<fnd::Value> placedAddressBookGroups(const fnd::Value& addressBookGroups,
                                                  const std::vector<contacts::Source>& sources);

// An address book chosen in the setting that none of the sources is: gone,
// or moved (a folder renamed). Its name as it was shown when last seen
// (addressBookDisplayName), and its place.
struct MissingAddressBook {
    std::string name;
    std::string place;
    bool operator==(const MissingAddressBook&) const = default;
};
// Each such address book once, in the setting's order.
std::vector<MissingAddressBook> missingAddressBooks(const fnd::Value& addressBookGroups,
                                                    const std::vector<contacts::Source>& sources);

// A chosen address book found in another place than the setting's (its
// folder renamed, or a tool's configuration now naming a copy of it): its
// name, where it was and where it is now.
struct MovedAddressBook {
    std::string name;
    std::string from;
    std::string to;
    bool operator==(const MovedAddressBook&) const = default;
};
// Each address book chosen in the setting that none of the sources is
// (missingAddressBooks) and that one source alone, which no entry chooses,
// is taken for: a source of the same type and name whose cards
// `sameCards(place, source)` says are those the book held at its place. A
// source two of them could be taken for is taken for neither.
std::vector<MovedAddressBook>
movedAddressBooks(const fnd::Value& addressBookGroups, const std::vector<contacts::Source>& sources,
                  const std::function<bool(const std::string& place, const contacts::Source&)>& sameCards);
// The setting with each entry of a moved book choosing it in its new place,
// as placedAddressBookGroups keeps an entry (its group too).
fnd::Value followedAddressBookGroups(const fnd::Value& addressBookGroups,
                                     const std::vector<MovedAddressBook>& moved,
                                     const std::vector<contacts::Source>& sources);

// Map keys longer than this are contact keys (36-character UUIDs); shorter
// ones are record keys (a record id in decimal).
inline constexpr std::size_t kContactKeyMinimumLength = 31;

// The map. Two entries per linked contact: contactID -> record id, and the
// record id's decimal string -> contactID. Beside it, in a file of its own,
// the identity (UID) of each linked contact's card, so
// that a record id can be checked against the card it was given to (see
// ContactsSync: record ids come from the Contacts' own id file, which may be
// lost). Every public function takes the map's lock; a sequence that must
// see one consistent map (a sync, a matchup) holds lock() across it (the
// lock is recursive). A map made by copy() has no file (a dry run's scratch
// copy): write() does nothing there.
//
// The map on disk is its file and the identities' file, written whole, and
// the journal beside the map file ("<map>.journal"): the links changed since
// those were written, appended a few thousand at a time (a first sync's
// batches) instead of both files written anew each time. The journal names
// the files it continues (their inodes, sizes and times), and is applied
// only to those; its records are taken only whole (length and checksum), so a record
// cut short by a run that stopped while appending is dropped. A whole write
// folds the journal in (the files hold everything) and removes it.
class ContactsMap {
public:
    enum class LoadResult {
        Loaded,    // read from the file
        Created,   // no file: a new empty map, written at once
        Recovered, // the file could not be read: a new empty map, written at
                   // once; contacts are linked again by name by the next
                   // sync or matchup (as after a restore)
    };

    // A map without file.
    ContactsMap() = default;
    // A map kept in `file` (not read until setup()), the cards' identities
    // in `identitiesFile` (default: beside it, "<map>.identities").
    explicit ContactsMap(std::filesystem::path file,
                         std::optional<std::filesystem::path> identitiesFile = {});
    ContactsMap(const ContactsMap&) = delete;
    ContactsMap& operator=(const ContactsMap&) = delete;
    // Waits for a write begun by beginWrite().
    ~ContactsMap();

    // A scratch copy of the current content, without file.
    std::unique_ptr<ContactsMap> copy() const;
    const std::optional<std::filesystem::path>& file() const { return file_; }

    // Reads the file (setupLocalABMap).
    LoadResult setup();
    // Empties the map and writes the file (clearLocalABMap).
    bool clear();
    // How a write puts the map on disk.
    enum class WriteKind {
        Whole,   // both files written anew (atomically), the journal removed
        Changes, // the links changed since the map was last on disk appended to
                 // the journal; written whole when the journal cannot tell
                 // them (the map emptied or read anew since, or a great many)
    };
    // Writes the map to its files; false on failure (logged). Clears the
    // changed flag on success.
    bool write(WriteKind kind = WriteKind::Whole);
    // Writes when the map changed since it was read or last written.
    bool writeIfChanged();
    bool changed();
    // Begins write() on a thread of its own, over the tables as they stand
    // (a whole write; beginWrite(kind) for either),
    // so that the caller goes on meanwhile (a first sync's map is written
    // while the update's passes run). The map is not changed until the
    // write ends: whatever would change it, or asks whether it changed,
    // waits for the write first; reading it does not wait. false when the
    // map has no file.
    bool beginWrite();
    // Waits for the write begun by beginWrite(), if any, and tells its
    // outcome (as write()'s, logged the same way) once, even when something
    // else waited for it first; true when none was begun.
    bool beginWrite(WriteKind kind);
    bool finishWrite();
    std::optional<std::filesystem::path> journalFile() const { return journalFile_; }

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

    // Links the contact to the record (both entries), with the identity of
    // the record's card when known (a link made without it drops the one
    // the contact had).
    void setRecordID(contacts::RecordID recordID, const std::string& contactID,
                     const std::optional<std::string>& identity = std::nullopt);
    // The identity of the card the contact was linked to, when known.
    std::optional<std::string> identityForContactID(const std::string& contactID) const;
    // Every (contactID, identity).
    std::vector<std::pair<std::string, std::string>> identities() const;
    // Calls `each` with every link (contactID, record id), in no order, under
    // the map's lock; it must not change the map.
    void forEachLink(const std::function<void(std::string_view contactID, contacts::RecordID)>& each) const;
    // The record id linked to the contact, or -1.
    contacts::RecordID recordIDForContactID(const std::string& contactID) const;
    contacts::RecordID recordIDForContact(Contact& contact) const;
    // The contactID linked to the record, if any.
    std::optional<std::string> contactIDForRecordID(contacts::RecordID recordID) const;
    bool hasRecordID(contacts::RecordID recordID) const;
    // Unlinks the contact: its reverse entry goes only while it still points
    // to this contact; then its own entry.
    void removeItemsForContactID(const std::string& contactID);
    void removeItemsForContact(Contact& contact);
    // Drops the pairs of contact keys whose contact is not in `liveContactIDs`.
    void scrubDudEntries(const std::unordered_set<std::string>& liveContactIDs);
    // The same, reading the live contactIDs from the context; a failed fetch
    // is logged and nothing is dropped.
    void scrubDudEntries(data::ManagedObjectContext& context);

    // Whether the content differs from what it was when the tracking began
    // (a sync that unlinks and links a contact again changes nothing).
    // Costs in proportion to the entries touched meanwhile, not to the map.
    void beginChangeTracking();
    bool changedSinceTrackingBegan() const;
    void endChangeTracking();

    // Where the last sync left the map and the store, for the next one to
    // sync only the people changed since (see ContactsSync). Kept in memory,
    // and for the next run in a file beside the map ("<map>.syncpoint", see
    // keepSyncPoint): the map and the point stay in the same folder, and a
    // point is only worth anything beside the map it was made with.
    struct SyncPoint {
        // This run's database; none for a point kept by an earlier run.
        const contacts::ContactsDatabase* database = nullptr;
        std::uint64_t generation = 0; // of the snapshot synced with
        std::uint64_t revision = 0;   // the map's revision() after the sync (or after reading a kept point)
        std::uint64_t contacts = 0;   // digest of the Contacts source's contacts in the store
        fnd::Value groups;            // the "AddressBookGroups" setting
        std::vector<std::pair<contacts::RecordID, int>> sources; // every source: selected (1), Kinlink (2)
        std::uint64_t sourcesDigest = 0; // every source's record id, name, type, path and read-only flag
        // The card cache as the synced snapshot left it (see
        // ContactsDatabase::cacheState); empty when none stands for it.
        std::string cacheState;
        // A kept point: the stores as the save of the sync's changes left them.
        std::string store;
        // The Contacts' record id file as the synced snapshot's ids left it
        // (see ContactsDatabase::recordIDsState); empty when unknown.
        std::string recordIDs;
        // How many contacts the digest `contacts` is over (it is that count
        // mixed with a sum over them; see ContactsSync).
        std::uint64_t contactsCount = 0;
        // How many contacts of the Contacts source a sync of the changed
        // people would look at even with their person unchanged (no link,
        // missing, or not as the sync leaves a contact; see ContactsSync);
        // none when not counted.
        std::optional<std::uint64_t> lookAt;
    };
    // Sets the point (clearing it also removes the kept one's file).
    void setSyncPoint(std::optional<SyncPoint> point);
    std::optional<SyncPoint> syncPoint() const;
    // Keeps the point set by the last sync for the next run, with the state
    // of the stores (see ContactsSync::storeState) after the save of that
    // sync's changes: the caller saw that nothing else wrote since the sync.
    // Not kept (false) when the map moved since the sync or no cache state
    // stands for its snapshot. Writing the map removes the file first, so a
    // kept point always names the map file beside it; setup() reads it back
    // (a damaged or foreign file is ignored: the next sync syncs everyone).
    bool keepSyncPoint(const std::string& store);
    // Counts every change of the content (from whatever cause).
    std::uint64_t revision() const;

    // Makes room for `links` links in all (a first sync's people) without
    // growing the tables on the way.
    void reserve(std::size_t links);
    std::size_t entryCount() const;
    // The content as the file holds it (keys in sorted order).
    fnd::Value propertyList() const;
    bool contentEquals(const ContactsMap& other) const;

private:
    // The values the touched entries had when the tracking began (nullopt:
    // none); `wholesale` when the map was emptied or read anew meanwhile.
    struct Tracking {
        std::unordered_map<std::string, std::optional<contacts::RecordID>> contactToRecord;
        std::unordered_map<contacts::RecordID, std::optional<std::string>> recordToContact;
        std::unordered_map<std::string, std::optional<std::string>> identities;
        bool wholesale = false;
        // Begun on an empty map: nothing is noted, the map changed when it
        // holds anything.
        bool fromEmpty = false;
    };
    void noteContact(const std::string& contactID);
    void noteRecord(contacts::RecordID recordID);
    void noteIdentity(const std::string& contactID);
    void noteWholesale();
    // Notes a key changed since the map was last on disk, for the journal.
    void noteUnwritten(std::string_view contactID);
    void noteUnwritten(contacts::RecordID recordID);
    // The next write is whole; the keys noted for the journal are let go.
    void dueWholeWrite();
    // One entry of the map's file.
    void loadEntry(std::string_view key, const fnd::DictionaryEntryItem& value);
    // Reads the identities' file (when there is one) for the contacts linked;
    // the file's stamp (see stampOf).
    std::uint64_t loadIdentities();
    // Applies the journal when it continues the files of those stamps.
    void readJournal(std::uint64_t mapStamp, std::uint64_t identitiesStamp);
    // The journal's record of the entries changed since the map was last on
    // disk (the touched keys, each as it stands now).
    std::string journalRecord() const;
    // Applies (or, with `apply` false, only checks) one record's entries;
    // false when the record is not of this form.
    bool applyJournalRecord(std::string_view record, bool apply);
    void clearIdentities();
    void removeKeptSyncPoint();
    void readKeptSyncPoint();
    // Writes both files from the tables, then removes the journal; false on
    // failure (logged). Reads the tables only, so it may run beside readers
    // on another thread.
    bool writeFiles() const;
    // Begins a whole write or a journal append: what the map on disk will
    // be once it ends, noted now (see settleWrite). The writing itself is
    // returned, to be run here or on a thread of its own.
    std::function<bool()> prepareWrite(WriteKind kind);
    // Waits for a pending background write and takes its outcome (the
    // lock is held).
    void settleWrite();
    // Takes the outcome of the write prepared last.
    void settled(bool written);

    std::optional<std::filesystem::path> file_;
    std::optional<std::filesystem::path> identitiesFile_;
    std::optional<std::filesystem::path> syncPointFile_;
    mutable std::recursive_mutex mutex_;
    // contactID -> record id (-1 kept when the file says so)
    // Looked up by views too (a key read from a file is not copied to be found).
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // A contactID or a card's identity: kept in place when it is as short as
    // a UUID (the map's tens of thousands of them take no block each), on
    // the heap beyond.
    class InlineText {
    public:
        InlineText() noexcept { bytes_[kTag] = 0; }
        InlineText(std::string_view text) { assign(text); }
        InlineText(const InlineText& other) { assign(other.view()); }
        InlineText(InlineText&& other) noexcept { take(other); }
        InlineText& operator=(const InlineText& other) { return *this = InlineText(other); }
        InlineText& operator=(InlineText&& other) noexcept {
            if (this != &other) {
                release();
                take(other);
            }
            return *this;
        }
        InlineText& operator=(std::string_view text) { return *this = InlineText(text); }
        ~InlineText() { release(); }

        std::string_view view() const noexcept;
        operator std::string_view() const noexcept { return view(); }
        std::string str() const { return std::string(view()); }
        friend bool operator==(const InlineText& a, const InlineText& b) noexcept {
            return a.view() == b.view();
        }
        friend bool operator==(const InlineText& a, std::string_view b) noexcept { return a.view() == b; }

    private:
        // Up to 39 bytes in place; the last byte holds the length, or kOnHeap.
        static constexpr std::size_t kTag = 39;
        static constexpr unsigned char kOnHeap = 0xFF;
        void assign(std::string_view text);
        void take(InlineText& other) noexcept;
        void release() noexcept;
        alignas(char*) char bytes_[kTag + 1];
    };
    // A contact's link: its record id and the identity of that record's
    // card (none until a sync takes it). One entry holds both, so a map of
    // tens of thousands of people keeps each contactID once for them.
    struct Link {
        contacts::RecordID recordID = contacts::kInvalidRecordID;
        std::optional<InlineText> identity;
        bool operator==(const Link&) const = default;
    };
    using ContactRecords = std::unordered_map<InlineText, Link, TextHash, std::equal_to<>>;
    ContactRecords contactToRecord_;
    // record id -> contactID
    std::unordered_map<contacts::RecordID, InlineText> recordToContact_;
    bool changed_ = false;
    std::unique_ptr<Tracking> journal_;
    std::uint64_t revision_ = 0;
    std::optional<SyncPoint> syncPoint_;
    // The journal beside the map file.
    std::optional<std::filesystem::path> journalFile_;
    // The keys whose entries changed since the map was last on disk, as
    // noted (a key may be noted more than once); only while the journal can
    // take them: `wholeWriteDue_` when the next write must be whole (the map
    // emptied or read anew, a write failed, or more keys than a journal
    // record is worth).
    std::vector<InlineText> unwrittenContacts_;
    std::vector<contacts::RecordID> unwrittenRecords_;
    bool wholeWriteDue_ = false;
    // The journal on disk that continues the files as they are now: the
    // stamps of those files it names and its length; none while the files
    // have no journal (the next append begins one).
    struct JournalOnDisk {
        std::uint64_t mapStamp = 0;
        std::uint64_t identitiesStamp = 0;
        std::uint64_t length = 0;
    };
    std::optional<JournalOnDisk> journalOnDisk_;
    // The write begun and not yet settled: what the journal will be once it
    // is done (none: a whole write, after which there is no journal).
    std::optional<JournalOnDisk> journalAfterWrite_;
    // A write begun by beginWrite(), not yet waited for. Last: the tables
    // outlive it.
    std::future<bool> pendingWrite_;
    // The outcome of the last background write, until finishWrite() tells it.
    bool backgroundWritten_ = true;
};

// Which Contacts people take part: the people of the sources selected in the
// "AddressBookGroups" setting, never a searchable (directory) source nor a
// Kinlink source. One object per run: it caches its answers per source.
class SourceSelection {
public:
    // `addressBookGroups` is the setting's value (the number NO until the user
    // picks sources, then an array of dictionaries).
    explicit SourceSelection(fnd::Value addressBookGroups,
                             std::string kinlinkMailDomain = kKinlinkMailDomain);

    const fnd::Value& addressBookGroups() const { return groups_; }
    // Whether the setting is a non-empty array.
    bool hasSelection() const;

    bool isRecordInASelectedSource(const contacts::AddressBook& book, const contacts::Person& person);
    bool isKinlinkSource(const contacts::AddressBook& book, const contacts::Source& source);
    bool isKinlinkRecord(const contacts::AddressBook& book, const contacts::Person& person);
    // The people that are Kinlink records or not in a selected source.
    std::size_t kinlinkRecordCountInArray(const contacts::AddressBook& book,
                                          const std::vector<contacts::PersonPtr>& people);
    // The people that are not Kinlink records and are in a selected source, in order.
    std::vector<contacts::PersonPtr> newScrubbedContactArray(const contacts::AddressBook& book,
                                                             const std::vector<contacts::PersonPtr>& people);
    // The person of that id when it is in a selected source, else the first
    // of its linked people that is; null otherwise.
    contacts::PersonPtr personWithRecordID(const contacts::AddressBook& book, contacts::RecordID recordID);
    // The sources matching an entry of the setting (each once, in the
    // setting's order), neither searchable nor Kinlink sources.
    std::vector<contacts::Source> selectedSources(const contacts::AddressBook& book);

private:
    bool sourceSelected(const contacts::AddressBook& book, const contacts::Source& source);

    fnd::Value groups_;
    std::string domain_;
    std::unordered_map<contacts::RecordID, bool> kinlinkCache_;
    std::unordered_map<contacts::RecordID, bool> selectedCache_;
    // By a person's source id (also for an id of no source).
    std::unordered_map<contacts::RecordID, bool> recordSelectedCache_;
    std::unordered_map<contacts::RecordID, bool> recordKinlinkCache_;
};

} // namespace morvaines
