/*
 * Keeps a two-way link between the app's contact keys and Contacts record ids, with an optional
 * card identity for each contact key. It stores them as a dictionary file and an identities file,
 * with a journal of changed keys appended between whole writes and a kept sync point file beside
 * them. setup reads the files, then the journal if its header names the files as they stand, then
 * the sync point. The table-changing methods note each touched key for the next journal record
 * and, while change tracking runs, each key's first prior value. Writes run now or on another
 * thread; a failed write makes the next one whole. The second half decides which Contacts sources
 * a stored array of group entries selects, matching by place or else by type, record id and name.
 */
#include "model/ContactsMap.h"

#include "model/AddressBookDisplayName.h"
#include "model/Contact.h"
#include "model/ModelTypes.h"
#include "model/TextHelpers.h"
#include "platform/contacts/Digest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <variant>

namespace morvaines {

namespace {

// The whole key must parse as a decimal RecordID: "123" gives 123, while "12a" (end stops at 'a')
// and "" (from_chars fails) give nullopt, so loadEntry logs them instead of linking a wrong
// record.
std::optional<contacts::RecordID> parseRecordKey(std::string_view key) {
    contacts::RecordID id = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (ec != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return id;
}

} // namespace

// ---------------------------------------------------------------- map

std::string_view ContactsMap::InlineText::view() const noexcept {
    // The tag byte at index kTag tells the two forms apart: any value other than kOnHeap is the
    // inline length, so "abc" is held as its three bytes with tag 3 and viewed straight from
    // bytes_.
    const auto tag = static_cast<unsigned char>(bytes_[kTag]);
    if (tag != kOnHeap)
        return {bytes_, tag};
    // Heap form: the first bytes hold the buffer pointer, then its size, both copied out with
    // memcpy because bytes_ has no alignment for them.
    const char* data = nullptr;
    std::size_t size = 0;
    std::memcpy(&data, bytes_, sizeof data);
    std::memcpy(&size, bytes_ + sizeof data, sizeof size);
    return {data, size};
}

// Texts of at most kTag bytes fit before the tag byte and go inline. A longer text is copied into
// a new array whose pointer and size are packed into bytes_, with the tag set to kOnHeap so that
// view and release know to follow the pointer.
void ContactsMap::InlineText::assign(std::string_view text) {
    if (text.size() <= kTag) {
        std::memcpy(bytes_, text.data(), text.size());
        bytes_[kTag] = static_cast<char>(text.size());
        return;
    }
    char* data = new char[text.size()];
    std::memcpy(data, text.data(), text.size());
    const std::size_t size = text.size();
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof data, &size, sizeof size);
    bytes_[kTag] = static_cast<char>(kOnHeap);
}

// A byte copy moves the heap pointer, and ownership with it. Setting other's tag to 0 makes it an
// empty inline text, so other's release no longer frees the buffer now owned here.
void ContactsMap::InlineText::take(InlineText& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kTag] = 0;
}

// Only the heap form owns memory. Resetting the tag to 0 leaves an empty inline text, so a second
// release is a no-op rather than a second delete.
void ContactsMap::InlineText::release() noexcept {
    if (static_cast<unsigned char>(bytes_[kTag]) != kOnHeap)
        return;
    char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    delete[] data;
    bytes_[kTag] = 0;
}

// The other paths come from the map file by swapping its last extension. For example,
// "dir/map.plist" gives "dir/map.identities" (unless an identities path is passed),
// "dir/map.syncpoint" and "dir/map.journal".
ContactsMap::ContactsMap(std::filesystem::path file, std::optional<std::filesystem::path> identitiesFile)
    : file_(std::move(file)), identitiesFile_(std::move(identitiesFile)) {
    if (!identitiesFile_)
        identitiesFile_ = std::filesystem::path(*file_).replace_extension(".identities");
    syncPointFile_ = std::filesystem::path(*file_).replace_extension(".syncpoint");
    journalFile_ = std::filesystem::path(*file_).replace_extension(".journal");
}

// A background write may still be running a lambda that reads the tables through this; settling
// waits for it before the members go.
ContactsMap::~ContactsMap() {
    auto guard = lock();
    settleWrite();
}

// Only the two tables are copied. The copy gets none of this map's paths, journal state, sync
// point or revision beyond what a default-constructed map has.
std::unique_ptr<ContactsMap> ContactsMap::copy() const {
    auto guard = lock();
    auto map = std::make_unique<ContactsMap>();
    map->contactToRecord_ = contactToRecord_;
    map->recordToContact_ = recordToContact_;
    return map;
}

// Bumps the revision and queues the key for the next journal record. While tracking runs on a map
// that was not empty, it saves the link the key had before its first change (nullopt when
// unlinked). Later notes of the same key keep that first value, so changedSinceTrackingBegan
// compares against the state at the start.
void ContactsMap::noteContact(const std::string& contactID) {
    ++revision_;
    noteUnwritten(contactID);
    if (!journal_ || journal_->fromEmpty || journal_->contactToRecord.count(contactID))
        return;
    auto it = contactToRecord_.find(contactID);
    journal_->contactToRecord.emplace(
        contactID,
        it == contactToRecord_.end() ? std::nullopt : std::optional<contacts::RecordID>(it->second.recordID));
}

// As noteContact, for the record table: the first prior contact key of the record, or nullopt when
// it had none.
void ContactsMap::noteRecord(contacts::RecordID recordID) {
    ++revision_;
    noteUnwritten(recordID);
    if (!journal_ || journal_->fromEmpty || journal_->recordToContact.count(recordID))
        return;
    auto it = recordToContact_.find(recordID);
    journal_->recordToContact.emplace(
        recordID, it == recordToContact_.end() ? std::nullopt : std::optional<std::string>(it->second.str()));
}

// Saves the identity the contact had before its first change, or nullopt when it had no link or no
// identity.
void ContactsMap::noteIdentity(const std::string& contactID) {
    ++revision_;
    noteUnwritten(contactID);
    if (!journal_ || journal_->fromEmpty || journal_->identities.count(contactID))
        return;
    auto it = contactToRecord_.find(contactID);
    journal_->identities.emplace(contactID, it == contactToRecord_.end() || !it->second.identity
                                                ? std::nullopt
                                                : std::optional<std::string>(it->second.identity->str()));
}

// For changes made without noting keys, such as reloading the tables. Tracking then always reports
// a change, and the next write is whole.
void ContactsMap::noteWholesale() {
    ++revision_;
    if (journal_)
        journal_->wholesale = true;
    dueWholeWrite();
}

// Swapping with empty vectors frees their capacity as well as their items, which matters after
// tens of thousands of noted keys. The keys are no longer needed because a whole write covers
// every entry.
void ContactsMap::dueWholeWrite() {
    wholeWriteDue_ = true;
    std::vector<InlineText>().swap(unwrittenContacts_);
    std::vector<contacts::RecordID>().swap(unwrittenRecords_);
}

namespace {

// The most keys a journal record stands for: beyond, the changes are many
// enough that the map is written whole (and the noted keys let go).
constexpr std::size_t kJournalMostKeys = 32768;

} // namespace

// No keys are kept when a whole write is already due (it writes everything) or when there is no
// journal path. setRecordID notes the same contact twice in a row (link, then identity), so the
// back check stores it once. Other repeats are removed when the record is built.
void ContactsMap::noteUnwritten(std::string_view contactID) {
    if (wholeWriteDue_ || !journalFile_)
        return;
    // A link and its identity change together: noted once.
    if (!unwrittenContacts_.empty() && unwrittenContacts_.back() == contactID)
        return;
    // At kJournalMostKeys noted keys, the next key switches to a whole write instead of growing
    // the list.
    if (unwrittenContacts_.size() + unwrittenRecords_.size() >= kJournalMostKeys)
        return dueWholeWrite();
    unwrittenContacts_.emplace_back(contactID);
}

// Record ids have no back check: setRecordID notes each record once per call. Repeats are sorted
// out in journalRecord.
void ContactsMap::noteUnwritten(contacts::RecordID recordID) {
    if (wholeWriteDue_ || !journalFile_)
        return;
    if (unwrittenContacts_.size() + unwrittenRecords_.size() >= kJournalMostKeys)
        return dueWholeWrite();
    unwrittenRecords_.push_back(recordID);
}

// Clearing the point also deletes the kept file, so a stale point cannot be read back by setup. A
// new point reaches disk only through keepSyncPoint.
void ContactsMap::setSyncPoint(std::optional<SyncPoint> point) {
    auto guard = lock();
    if (!point)
        removeKeptSyncPoint();
    syncPoint_ = std::move(point);
}

namespace {

// The kept point's format; moves whenever what a point vouches for changes.
constexpr std::int64_t kSyncPointFormat = 1;

// Sixteen lowercase hex digits, zero-padded: 255 gives "00000000000000ff".
std::string hexOf(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Only a non-empty string that is entirely hex digits parses. "ff" gives 255, and "0x1f" stops at
// 'x', so end falls short and it gives nullopt.
std::optional<std::uint64_t> parseHex(const fnd::Value& value) {
    if (!value.isString())
        return std::nullopt;
    const std::string_view text = value.stringView();
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return out;
}

} // namespace

// Settles first so that changed_ reflects the last write's outcome. The point is kept only if
// nothing changed the tables since it was set (same revision), the map is on disk as held
// (changed_ false) and both cacheState and store are non-empty. Otherwise it returns false and
// leaves the file as it is.
bool ContactsMap::keepSyncPoint(const std::string& store) {
    auto guard = lock();
    settleWrite();
    if (!syncPointFile_ || !syncPoint_ || syncPoint_->revision != revision_ || changed_ ||
        syncPoint_->cacheState.empty() || store.empty())
        return false;
    fnd::Dictionary d;
    d.set("format", kSyncPointFormat);
    d.set("cacheState", syncPoint_->cacheState);
    d.set("store", store);
    d.set("contacts", hexOf(syncPoint_->contacts));
    d.set("sourcesDigest", hexOf(syncPoint_->sourcesDigest));
    if (!syncPoint_->groups.isNull()) // none until the setting is made
        d.set("groups", syncPoint_->groups);
    fnd::Array sources;
    // Each source goes in as a two-item array of its record id and its flags; readKeptSyncPoint
    // expects exactly this shape.
    for (const auto& [recordID, flags] : syncPoint_->sources)
        sources.push_back(fnd::Value(fnd::Array{fnd::Value(recordID), fnd::Value(flags)}));
    d.set("sources", fnd::Value(std::move(sources)));
    // Read by a sync that looks at the changed people alone (see
    // ContactsSync); a point without them is still taken by the others.
    d.set("contactsCount", hexOf(syncPoint_->contactsCount));
    if (!syncPoint_->recordIDs.empty())
        d.set("recordIDs", syncPoint_->recordIDs);
    if (syncPoint_->lookAt)
        d.set("lookAt", hexOf(*syncPoint_->lookAt));
    if (fnd::Status written = fnd::PropertyList::writeFile(*syncPointFile_, fnd::Value(std::move(d)),
                                                           fnd::PropertyListFormat::Xml);
        !written) {
        // A half-written file could be read back as a point; removing it makes the next sync look
        // at everyone instead.
        fnd::logValues(fnd::LogLevel::Warning, "Contacts map: the sync point could not be kept: ",
                       written.error().localizedDescription());
        removeKeptSyncPoint();
        return false;
    }
    // store is set only after the file is written, so syncPoint() reports a store only for a point
    // that is on disk.
    syncPoint_->store = store;
    return true;
}

// Errors are ignored through the error_code overload: a missing file is already the wanted
// outcome.
void ContactsMap::removeKeptSyncPoint() {
    if (!syncPointFile_)
        return;
    std::error_code ec;
    std::filesystem::remove(*syncPointFile_, ec);
}

// Starts from no point, so any failure below leaves none. Every rejection also deletes the file,
// so later loads do not log it again.
void ContactsMap::readKeptSyncPoint() {
    syncPoint_.reset();
    std::error_code ec;
    if (!syncPointFile_ || !std::filesystem::exists(*syncPointFile_, ec))
        return;
    auto ignored = [this](const char* why) {
        fnd::logValues(fnd::LogLevel::Info, "Contacts map: the kept sync point is ignored (", why,
                       "); the next sync looks at everyone");
        removeKeptSyncPoint();
    };
    fnd::Result<fnd::Value> value = fnd::PropertyList::readFile(*syncPointFile_);
    if (!value || !value->isDictionary())
        return ignored("unreadable");
    const fnd::Dictionary& d = value->asDictionary();
    const fnd::Value& format = d.get("format");
    const fnd::Value& cacheState = d.get("cacheState");
    const fnd::Value& store = d.get("store");
    const fnd::Value& sources = d.get("sources");
    const fnd::Value* groups = d.find("groups");
    const auto contacts = parseHex(d.get("contacts"));
    const auto sourcesDigest = parseHex(d.get("sourcesDigest"));
    // Each required field must be present with its type and format, and cacheState and store must
    // be non-empty. A point of another format is dropped whole.
    if (!format.isInteger() || format.asInteger() != kSyncPointFormat || !cacheState.isString() ||
        cacheState.asString().empty() || !store.isString() || store.asString().empty() ||
        !sources.isArray() || !contacts || !sourcesDigest)
        return ignored("damaged or of another version");
    SyncPoint point;
    // A single malformed source entry discards the whole point rather than keeping a partial
    // source list.
    for (const fnd::Value& entry : sources.asArray()) {
        if (!entry.isArray() || entry.asArray().size() != 2 || !entry.asArray()[0].isInteger() ||
            !entry.asArray()[1].isInteger())
            return ignored("damaged");
        point.sources.emplace_back(entry.asArray()[0].asInteger(),
                                   static_cast<int>(entry.asArray()[1].asInteger()));
    }
    // The point takes the current revision because it stands for the tables just loaded. It stays
    // valid until the next noted change bumps revision_.
    point.revision = revision_;
    point.contacts = *contacts;
    point.sourcesDigest = *sourcesDigest;
    point.groups = groups ? *groups : fnd::Value();
    point.cacheState = cacheState.asString();
    point.store = store.asString();
    // Each of these is taken only whole: without them the point still holds
    // for a sync that reads every contact.
    const auto contactsCount = parseHex(d.get("contactsCount"));
    const fnd::Value& recordIDs = d.get("recordIDs");
    // contactsCount and recordIDs count only together; lookAt is read only when both are present
    // and may still come back as nullopt.
    if (contactsCount && recordIDs.isString()) {
        point.contactsCount = *contactsCount;
        point.recordIDs = recordIDs.asString();
        point.lookAt = parseHex(d.get("lookAt"));
    }
    syncPoint_ = std::move(point);
}

std::optional<ContactsMap::SyncPoint> ContactsMap::syncPoint() const {
    auto guard = lock();
    return syncPoint_;
}

std::uint64_t ContactsMap::revision() const {
    auto guard = lock();
    return revision_;
}

// Replaces any earlier tracking. fromEmpty spares saving prior values: on an empty start, any
// entry at all is a change.
void ContactsMap::beginChangeTracking() {
    auto guard = lock();
    journal_ = std::make_unique<Tracking>();
    journal_->fromEmpty = contactToRecord_.empty() && recordToContact_.empty();
}

// Without tracking, or after a wholesale change, the answer is true because nothing was saved to
// compare. Otherwise each saved first value is compared with the table now. A contact linked to 5
// at the start, relinked to 7 and back to 5 compares 5 with 5 and counts as unchanged.
bool ContactsMap::changedSinceTrackingBegan() const {
    auto guard = lock();
    if (!journal_ || journal_->wholesale)
        return true;
    if (journal_->fromEmpty)
        return !contactToRecord_.empty() || !recordToContact_.empty();
    // What an entry holds now against what it held (nullopt: no entry).
    auto differs = [](const auto& map, const auto& key, const auto& original, auto now) {
        auto it = map.find(key);
        return (it == map.end() ? std::nullopt : now(it->second)) != original;
    };
    const auto recordOf = [](const Link& link) { return std::optional<contacts::RecordID>(link.recordID); };
    const auto identityOf = [](const Link& link) {
        return link.identity ? std::optional<std::string_view>(link.identity->view()) : std::nullopt;
    };
    const auto contactOf = [](const InlineText& contactID) {
        return std::optional<std::string_view>(contactID);
    };
    for (const auto& [key, original] : journal_->contactToRecord)
        if (differs(contactToRecord_, key, original, recordOf))
            return true;
    for (const auto& [key, original] : journal_->recordToContact)
        if (differs(recordToContact_, key, original, contactOf))
            return true;
    for (const auto& [key, original] : journal_->identities)
        if (differs(contactToRecord_, key, original, identityOf))
            return true;
    return false;
}

void ContactsMap::endChangeTracking() {
    auto guard = lock();
    journal_.reset();
}

// Takes no lock and notes nothing; loadIdentities does both around it through noteWholesale and
// its caller's lock.
void ContactsMap::clearIdentities() {
    for (auto& [contactID, link] : contactToRecord_)
        link.identity.reset();
}

namespace {

// What the journal names a file by: its device, inode, size and times, as
// one digest (kNoFile when there is no file). A whole write puts a new file
// in place of the old (another inode, made later), and any write to a file
// moves its change time, which no tool can set back: files written after a
// journal never stand where those it continues stood, even when they hold
// the same bytes (the map as it was before the journal's links, say).
constexpr std::uint64_t kNoFile = 0;

// Digests device, inode, size and modification and change times. The low bit is set, so the stamp
// is odd and never equal to kNoFile.
std::uint64_t stampOf(const struct stat& st) {
    contacts::WordDigest digest;
    for (const std::uint64_t part :
         {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
          static_cast<std::uint64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ctim.tv_sec),
          static_cast<std::uint64_t>(st.st_ctim.tv_nsec)})
        digest.add(part);
    return digest.value() | 1; // never kNoFile
}

// The file's stamp; none when it cannot be looked at.
std::optional<std::uint64_t> stampOfFile(const std::filesystem::path& path) {
    // A missing file (ENOENT) stamps as kNoFile, matching a journal header written while that file
    // did not exist. Any other stat failure gives nullopt, so no journal is begun on an unknown
    // stamp.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::optional(kNoFile) : std::nullopt;
    return stampOf(st);
}

// A file's bytes and the stamp of the file they were read from.
struct StampedBytes {
    fnd::Data bytes;
    std::uint64_t stamp = kNoFile;
};

// The stamp comes from fstat on the same open descriptor as the bytes, so it names the file that
// was actually read even if the path is replaced meanwhile. Reads loop until the fstat size,
// retrying on EINTR.
fnd::Result<StampedBytes> readStamped(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fnd::FileManager::errorFor(errno, path, "read");
    StampedBytes read;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        read.stamp = stampOf(st);
        read.bytes.resize(static_cast<std::size_t>(st.st_size));
    }
    std::size_t done = 0;
    while (ok && done < read.bytes.size()) {
        const ssize_t n = ::read(fd, read.bytes.data() + done, read.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes (the file shrank after fstat) or an error ends the loop as a failure
        // instead of returning a short buffer.
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // errno is taken before close can change it, with EIO standing in when nothing set it, as
    // after a read that returned 0.
    const int saved = errno != 0 ? errno : EIO;
    ::close(fd);
    if (!ok)
        return fnd::FileManager::errorFor(saved, path, "read");
    return read;
}

// Reads a dictionary file as PropertyList::readDictionaryItems does; `stamp`
// receives the stamp of the file read.
fnd::Status readStampedDictionary(const std::filesystem::path& path,
                                  const std::function<void(std::size_t count)>& begin,
                                  const fnd::DictionaryItemReader& entry, std::uint64_t& stamp) {
    // stamp is set before parsing, so a file that reads but does not parse still reports which
    // file it was.
    fnd::Result<StampedBytes> file = readStamped(path);
    if (!file)
        return file.error();
    stamp = file->stamp;
    return fnd::PropertyList::readDictionaryItems(file->bytes, begin, entry);
}

} // namespace

// Identities attach only to contact keys already in contactToRecord_, so this runs after the map
// is loaded; values that are not text are skipped. The returned stamp is kNoFile when there is no
// file, matching stampOfFile, so a journal begun without an identities file still matches. When
// reading failed before stamping, the stamp is taken from the path.
std::uint64_t ContactsMap::loadIdentities() {
    noteWholesale();
    clearIdentities();
    std::error_code ec;
    if (!identitiesFile_ || !std::filesystem::exists(*identitiesFile_, ec))
        return kNoFile;
    std::uint64_t stamp = kNoFile;
    fnd::Status read = readStampedDictionary(
        *identitiesFile_, [](std::size_t) {},
        [this](std::string_view contactID, const fnd::DictionaryEntryItem& identity) {
            const auto* text = std::get_if<std::string_view>(&identity);
            if (!text)
                return;
            auto link = contactToRecord_.find(contactID);
            if (link != contactToRecord_.end())
                link->second.identity.emplace(*text);
        },
        stamp);
    if (!read) {
        // The links stay; they are checked again as the sync links them.
        clearIdentities();
        fnd::logValues(fnd::LogLevel::Warning, "Contacts map: the cards' identities \"",
                       identitiesFile_->string(), "\" are unreadable and are taken again at the next sync");
        // Forces the next write to be whole, so the identities file is rewritten from the tables
        // rather than staying unreadable.
        changed_ = true;
    }
    return stamp != kNoFile ? stamp : stampOfFile(*identitiesFile_).value_or(kNoFile);
}

// The key's length decides its kind. A key of at least kContactKeyMinimumLength is a contact key
// whose numeric value is the record id, and any other value is dropped silently. A shorter key
// must be a decimal record id with a non-empty contact key as its text. A repeated key replaces
// the earlier entry.
void ContactsMap::loadEntry(std::string_view key, const fnd::DictionaryEntryItem& value) {
    const auto* text = std::get_if<std::string_view>(&value);
    if (key.size() >= kContactKeyMinimumLength) {
        if (const auto* number = std::get_if<std::reference_wrapper<const fnd::Value>>(&value);
            number && number->get().isNumber())
            contactToRecord_.insert_or_assign(
                InlineText(key), Link{static_cast<contacts::RecordID>(number->get().asInteger(-1)), {}});
        return;
    }
    std::optional<contacts::RecordID> id = parseRecordKey(key);
    if (id && text && !text->empty())
        recordToContact_.insert_or_assign(*id, InlineText(*text));
    else
        fnd::logValues(fnd::LogLevel::Warning, "Contacts map: entry \"", key, "\" ignored");
}

// The order matters: any pending write is settled before the tables are cleared; the map is loaded
// before the identities, which attach to its links; the journal comes after both, since its header
// names both files' stamps; the sync point comes last. Without a path the map lives only in
// memory. A missing file is created by writing the empty map whole.
ContactsMap::LoadResult ContactsMap::setup() {
    auto guard = lock();
    settleWrite();
    noteWholesale();
    contactToRecord_.clear();
    recordToContact_.clear();
    changed_ = false;
    journalOnDisk_.reset();
    if (!file_)
        return LoadResult::Created;
    std::error_code ec;
    if (!std::filesystem::exists(*file_, ec)) {
        changed_ = true;
        write();
        return LoadResult::Created;
    }
    // Read entry by entry into the tables: a map of tens of thousands of
    // people is never a dictionary in memory.
    std::uint64_t mapStamp = kNoFile;
    fnd::Status read = readStampedDictionary(
        *file_,
        [this](std::size_t count) {
            // Two entries per link: one of each kind.
            contactToRecord_.reserve(count / 2 + 1);
            recordToContact_.reserve(count / 2 + 1);
        },
        [this](std::string_view key, const fnd::DictionaryEntryItem& value) { loadEntry(key, value); },
        mapStamp);
    if (read) {
        const std::uint64_t identitiesStamp = loadIdentities();
        if (std::filesystem::exists(*journalFile_, ec))
            readJournal(mapStamp, identitiesStamp);
        // The tables are what is on disk, unless the identities were lost.
        if (!changed_)
            wholeWriteDue_ = false;
        readKeptSyncPoint();
        return LoadResult::Loaded;
    }
    contactToRecord_.clear();
    recordToContact_.clear();
    // Without a map every person would be taken for a new one by each sync;
    // start empty, write the file, and let the contacts be linked by name.
    fnd::logValues(fnd::LogLevel::Error, "Contacts map \"", file_->string(), "\" is unreadable (",
                   read.error().localizedDescription(),
                   "); starting an empty map, contacts are linked again by name");
    changed_ = true;
    write();
    return LoadResult::Recovered;
}

// Clears both tables and writes the empty map; noteWholesale makes that write whole and removes
// any journal.
bool ContactsMap::clear() {
    auto guard = lock();
    settleWrite();
    noteWholesale();
    contactToRecord_.clear();
    recordToContact_.clear();
    changed_ = true;
    return write();
}

namespace {

// An entry of a map file, viewing the map's tables: its key, and its value's
// text or, without text, the record id. The key's first bytes are kept in
// the entry: sorting compares them without reaching into the tables, and
// the contact keys (random UUIDs) seldom share eight.
class MapEntry {
public:
    // The entry views the key and text without copying, so the tables and recordKeys must outlive
    // it. A text's length is held in number_.
    MapEntry(std::string_view key, std::string_view text)
        : prefix_(prefixOf(key)), key_(key.data()), text_(text.data()), keyLength_(length(key)),
          number_(static_cast<std::int32_t>(length(text))) {}
    MapEntry(std::string_view key, contacts::RecordID recordID)
        : prefix_(prefixOf(key)), key_(key.data()), keyLength_(length(key)), number_(recordID) {}

    std::string_view key() const { return {key_, keyLength_}; }
    // A text pointer marks a contact-key value; without one, number_ is the record id.
    fnd::DictionaryEntryValue value() const {
        if (text_)
            return std::string_view(text_, static_cast<std::size_t>(number_));
        return std::int64_t{number_};
    }
    // The prefix compares as the first eight bytes do, and a tie falls back to the full key. For
    // example, "AB" (prefix 0x4142000000000000) sorts before "AC" without reading the key bytes.
    static bool byKey(const MapEntry& a, const MapEntry& b) {
        return a.prefix_ != b.prefix_ ? a.prefix_ < b.prefix_ : a.key() < b.key();
    }

private:
    static std::uint32_t length(std::string_view text) { return static_cast<std::uint32_t>(text.size()); }
    // The first eight bytes, big-endian, zeros past the end: ordered as the
    // keys are (a key that ends there sorts first in either order).
    static std::uint64_t prefixOf(std::string_view key) {
        // Each byte is shifted in as unsigned, so bytes above 0x7f order after ASCII ones, as
        // string_view comparison orders them. A key shorter than eight bytes is padded with zeros.
        std::uint64_t prefix = 0;
        for (std::size_t i = 0; i < 8; ++i)
            prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
        return prefix;
    }

    std::uint64_t prefix_;
    const char* key_;
    const char* text_ = nullptr;
    std::uint32_t keyLength_;
    std::int32_t number_; // the record id, or the text's length
};

// The map's entries in key order; `recordKeys` holds the record keys' text.
template <class ContactRecords, class RecordContacts>
std::vector<MapEntry> sortedEntries(const ContactRecords& contactToRecord,
                                    const RecordContacts& recordToContact, std::vector<char>& recordKeys) {
    // Holds one entry for each link and one for each record. Record keys are written as decimal
    // text into fixed slots of recordKeys, so the views into it stay valid while the entries are
    // used.
    std::vector<MapEntry> entries;
    entries.reserve(contactToRecord.size() + recordToContact.size());
    for (const auto& [contactID, link] : contactToRecord)
        entries.emplace_back(contactID.view(), link.recordID);
    // Each slot has room for every digit of the largest RecordID plus a sign; to_chars writes no
    // terminator.
    constexpr std::size_t kRecordKeySize = std::numeric_limits<contacts::RecordID>::digits10 + 3;
    recordKeys.assign(recordToContact.size() * kRecordKeySize, 0);
    char* next = recordKeys.data();
    for (const auto& [recordID, contactID] : recordToContact) {
        char* end = std::to_chars(next, next + kRecordKeySize, recordID).ptr;
        entries.emplace_back(std::string_view(next, static_cast<std::size_t>(end - next)), contactID.view());
        next += kRecordKeySize;
    }
    std::sort(entries.begin(), entries.end(), MapEntry::byKey);
    // A contact key as short as a record key would be one key twice: the
    // later entry stands, as it does in a dictionary.
    const auto sameKey = [](const MapEntry& a, const MapEntry& b) { return a.key() == b.key(); };
    // Within a run of equal keys, the loop keeps the last entry in sorted order and drops the
    // others.
    if (std::adjacent_find(entries.begin(), entries.end(), sameKey) != entries.end()) {
        std::vector<MapEntry> distinct;
        distinct.reserve(entries.size());
        for (const MapEntry& entry : entries) {
            if (!distinct.empty() && distinct.back().key() == entry.key())
                distinct.back() = entry;
            else
                distinct.push_back(entry);
        }
        entries = std::move(distinct);
    }
    return entries;
}

// Copies the viewed text or id into an owned Value, because the dictionary outlives the entries'
// views.
fnd::Value valueOf(const fnd::DictionaryEntryValue& value) {
    if (const auto* text = std::get_if<std::string_view>(&value))
        return fnd::Value(std::string(*text));
    return fnd::Value(std::get<std::int64_t>(value));
}

} // namespace

// Builds the whole dictionary in memory, unlike writeFiles, which streams. recordKeys stays alive
// through the loop because the entries view it.
fnd::Value ContactsMap::propertyList() const {
    auto guard = lock();
    std::vector<char> recordKeys;
    fnd::Dictionary dictionary;
    for (const MapEntry& entry : sortedEntries(contactToRecord_, recordToContact_, recordKeys))
        dictionary.set(std::string(entry.key()), valueOf(entry.value()));
    return fnd::Value(std::move(dictionary));
}

// Settles any background write first, so writes never overlap and their outcomes are applied in
// order. prepareWrite decides the kind and empties the noted keys under the lock, and settled
// records the result.
bool ContactsMap::write(WriteKind kind) {
    auto guard = lock();
    settleWrite();
    if (!file_)
        return false;
    // A kept sync point names the map as it was: gone before the map moves.
    removeKeptSyncPoint();
    const bool written = prepareWrite(kind)();
    settled(written);
    return written;
}

bool ContactsMap::beginWrite() {
    return beginWrite(WriteKind::Whole);
}

// The write is prepared under the lock and then runs on another thread. A whole write reads the
// tables through this, which is why the methods here that change the tables wait on settleWrite
// first. The return value only means a write was begun; finishWrite reports whether it worked.
bool ContactsMap::beginWrite(WriteKind kind) {
    auto guard = lock();
    settleWrite();
    if (!file_)
        return false;
    removeKeptSyncPoint();
    std::function<bool()> writing = prepareWrite(kind);
    try {
        pendingWrite_ = std::async(std::launch::async, std::move(writing));
    } catch (const std::system_error&) {
        // No thread to be had: written here and now, its outcome taken as a
        // background write's would be.
        std::promise<bool> written;
        written.set_value(writing());
        pendingWrite_ = written.get_future();
        settleWrite();
    }
    return true;
}

// Returns the last background write's outcome and resets the flag to true. After a failed write,
// the first call gives false and a second call with no new write gives true.
bool ContactsMap::finishWrite() {
    auto guard = lock();
    settleWrite();
    return std::exchange(backgroundWritten_, true);
}

// get blocks until the write ends and leaves the future invalid, so the next call returns at once.
void ContactsMap::settleWrite() {
    if (!pendingWrite_.valid())
        return;
    backgroundWritten_ = pendingWrite_.get();
    // Nothing changed the map meanwhile (see beginWrite).
    settled(backgroundWritten_);
}

// On success, the journal state predicted by prepareWrite becomes what is on disk and the map
// counts as unchanged. On failure, changed_ keeps its value.
void ContactsMap::settled(bool written) {
    if (written) {
        journalOnDisk_ = journalAfterWrite_;
        changed_ = false;
        return;
    }
    // The files or the journal may be half written: what the disk holds is
    // not known, and the next write is whole (it removes the journal).
    journalOnDisk_.reset();
    dueWholeWrite();
}

// ---------------------------------------------------------------- journal
//
// The journal's bytes (in this machine's byte order: the journal never
// leaves it): a header of 32 bytes, "MVMJ", the format (4 bytes), the
// stamps of the map file and of the identities' file it continues (8 bytes
// each, see stampOf) and a checksum of those (8 bytes); then records, each
// its payload's length (4 bytes), a checksum of the length and payload (8
// bytes) and the payload: entries, each a kind (1 byte) and
//   kLinked:     the contact key, the record id, whether an identity
//                follows (1 byte), the identity
//   kUnlinked:   the contact key (its link gone)
//   kRecord:     the record id, the contact key it names
//   kNoRecord:   the record id (its entry gone)
// a record id as 8 bytes, a text as its length (4 bytes) and bytes. Each
// entry stands for the entry of the map as it was when the record was
// written: applied in order, the records bring the files' map to the one
// last journaled.

namespace {

// The header is these 4 bytes, then the 4-byte format, two 8-byte stamps and an 8-byte checksum:
// 32 bytes, which is kJournalHeaderSize.
constexpr char kJournalMagic[4] = {'M', 'V', 'M', 'J'};
constexpr std::uint32_t kJournalFormat = 1;
constexpr std::size_t kJournalHeaderSize = 32;
// A record's head is its 4-byte payload length plus its 8-byte checksum.
constexpr std::size_t kJournalRecordHead = 12;
enum JournalEntry : std::uint8_t { kLinked = 1, kUnlinked = 2, kRecord = 3, kNoRecord = 4 };

// Raw bytes in host order: the journal is read back only on the machine that wrote it.
template <class T> void putPlain(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// A 4-byte length, then the bytes. "abc" takes 7 bytes: the length 3, then a, b and c.
void putText(std::string& out, std::string_view text) {
    putPlain(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Covers the magic, format and both stamps, so a header cut short or partly written does not
// match.
std::uint64_t headerChecksum(std::uint64_t mapStamp, std::uint64_t identitiesStamp) {
    std::uint32_t magic = 0;
    std::memcpy(&magic, kJournalMagic, sizeof magic);
    return contacts::WordDigest().add(magic).add(kJournalFormat).add(mapStamp).add(identitiesStamp).value();
}

std::uint64_t recordChecksum(std::string_view payload) {
    return contacts::WordDigest().add(payload).value();
}

// Produces exactly kJournalHeaderSize bytes (4+4+8+8+8), so records start at offset 32.
std::string journalHeader(std::uint64_t mapStamp, std::uint64_t identitiesStamp) {
    std::string header(kJournalMagic, sizeof kJournalMagic);
    putPlain(header, kJournalFormat);
    putPlain(header, mapStamp);
    putPlain(header, identitiesStamp);
    putPlain(header, headerChecksum(mapStamp, identitiesStamp));
    return header;
}

// Reads a record's payload front to back; fails once past its end.
class JournalReader {
public:
    // On input too short for a value it returns nullopt and consumes nothing, so callers turn any
    // short field into a rejected record.
    explicit JournalReader(std::string_view bytes) : bytes_(bytes) {}
    bool done() const { return bytes_.empty(); }
    template <class T> std::optional<T> plain() {
        if (bytes_.size() < sizeof(T))
            return std::nullopt;
        T value;
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return value;
    }
    std::optional<std::string_view> text() {
        const auto size = plain<std::uint32_t>();
        if (!size || bytes_.size() < *size)
            return std::nullopt;
        const std::string_view text = bytes_.substr(0, *size);
        bytes_.remove_prefix(*size);
        return text;
    }

private:
    std::string_view bytes_;
};

// Writes `bytes` at `offset` of the journal, ends the file there and syncs
// it (`fresh`: the journal begins anew, its directory synced too, so that
// its name lasts).
bool writeJournal(const std::filesystem::path& path, const std::string& bytes, std::uint64_t offset,
                  bool fresh) {
    // A fresh journal is created or truncated. An append opens without O_CREAT, so a journal
    // removed meanwhile makes the append fail and the next write whole. pwrite at the known
    // offset, rather than appending, writes over any torn tail left by an earlier failed append.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (fresh ? O_CREAT | O_TRUNC : 0), 0600);
    bool ok = fd >= 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // Past the end: a record cut short by an append that failed before.
    ok = ok && ::ftruncate(fd, static_cast<off_t>(offset + bytes.size())) == 0 && ::fdatasync(fd) == 0;
    // errno is saved before close; it is used only when ok is false.
    const int saved = errno;
    if (fd >= 0)
        ::close(fd);
    // Syncing the directory makes the new journal's name last, not just its bytes. A failure there
    // is not reported.
    if (ok && fresh) {
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    if (!ok)
        fnd::logValues(fnd::LogLevel::Error, "Contacts map: the journal could not be written: ",
                       fnd::FileManager::errorFor(saved, path, "write").localizedDescription());
    return ok;
}

} // namespace

// Builds one record from the keys noted since the last write. Keys are sorted and repeats dropped,
// and each entry carries the table's current state, not the steps taken. For example, contact "A"
// linked to 5 without identity gives a kLinked entry of 1+4+1+8+1 = 15 bytes, and the record is 27
// bytes with its head.
std::string ContactsMap::journalRecord() const {
    std::vector<std::string_view> contactIDs(unwrittenContacts_.begin(), unwrittenContacts_.end());
    std::sort(contactIDs.begin(), contactIDs.end());
    contactIDs.erase(std::unique(contactIDs.begin(), contactIDs.end()), contactIDs.end());
    std::vector<contacts::RecordID> recordIDs = unwrittenRecords_;
    std::sort(recordIDs.begin(), recordIDs.end());
    recordIDs.erase(std::unique(recordIDs.begin(), recordIDs.end()), recordIDs.end());
    std::string payload;
    // The reserve is only a size estimate; the string grows as needed.
    payload.reserve(contactIDs.size() * 96 + recordIDs.size() * 48);
    for (std::string_view contactID : contactIDs) {
        auto it = contactToRecord_.find(contactID);
        payload.push_back(static_cast<char>(it == contactToRecord_.end() ? kUnlinked : kLinked));
        putText(payload, contactID);
        if (it == contactToRecord_.end())
            continue;
        putPlain(payload, static_cast<std::int64_t>(it->second.recordID));
        payload.push_back(it->second.identity ? 1 : 0);
        if (it->second.identity)
            putText(payload, it->second.identity->view());
    }
    for (contacts::RecordID recordID : recordIDs) {
        auto it = recordToContact_.find(recordID);
        payload.push_back(static_cast<char>(it == recordToContact_.end() ? kNoRecord : kRecord));
        putPlain(payload, static_cast<std::int64_t>(recordID));
        if (it != recordToContact_.end())
            putText(payload, it->second.view());
    }
    std::string record;
    record.reserve(kJournalRecordHead + payload.size());
    putPlain(record, static_cast<std::uint32_t>(payload.size()));
    putPlain(record, recordChecksum(payload));
    record += payload;
    return record;
}

// Each record is parsed twice: first with apply false to check every field and kind without
// touching the tables, then with apply true. A damaged record therefore changes nothing, even if
// its early entries are well formed.
bool ContactsMap::applyJournalRecord(std::string_view record, bool apply) {
    JournalReader in(record);
    // Ids stored as 8 bytes are accepted only if they fit RecordID, so an out-of-range id rejects
    // the record rather than being cut down.
    const auto recordIDOf = [](std::optional<std::int64_t> id) -> std::optional<contacts::RecordID> {
        if (!id || *id < std::numeric_limits<contacts::RecordID>::min() ||
            *id > std::numeric_limits<contacts::RecordID>::max())
            return std::nullopt;
        return static_cast<contacts::RecordID>(*id);
    };
    while (!in.done()) {
        const auto kind = in.plain<std::uint8_t>();
        if (!kind)
            return false;
        switch (*kind) {
        case kLinked: {
            const auto contactID = in.text();
            const auto recordID = recordIDOf(in.plain<std::int64_t>());
            const auto hasIdentity = in.plain<std::uint8_t>();
            // The identity flag must be exactly 0 or 1; any other byte marks a damaged record.
            if (!contactID || !recordID || !hasIdentity || *hasIdentity > 1)
                return false;
            std::optional<std::string_view> identity;
            if (*hasIdentity && !(identity = in.text()))
                return false;
            if (apply) {
                Link link{*recordID, {}};
                if (identity)
                    link.identity.emplace(*identity);
                contactToRecord_.insert_or_assign(InlineText(*contactID), std::move(link));
            }
            break;
        }
        case kUnlinked: {
            const auto contactID = in.text();
            if (!contactID)
                return false;
            if (auto it = contactToRecord_.find(*contactID); apply && it != contactToRecord_.end())
                contactToRecord_.erase(it);
            break;
        }
        case kRecord: {
            const auto recordID = recordIDOf(in.plain<std::int64_t>());
            const auto contactID = in.text();
            if (!recordID || !contactID)
                return false;
            if (apply)
                recordToContact_.insert_or_assign(*recordID, InlineText(*contactID));
            break;
        }
        case kNoRecord: {
            const auto recordID = recordIDOf(in.plain<std::int64_t>());
            if (!recordID)
                return false;
            if (apply)
                recordToContact_.erase(*recordID);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Runs after the map and identities are loaded, with their stamps. When the journal is dropped,
// journalOnDisk_ stays unset, so the next journal write starts fresh and truncates the old file.
void ContactsMap::readJournal(std::uint64_t mapStamp, std::uint64_t identitiesStamp) {
    fnd::Result<fnd::Data> read = fnd::FileManager::readFile(*journalFile_);
    if (!read) {
        fnd::logValues(fnd::LogLevel::Warning, "Contacts map: the journal is unreadable and is left out (",
                       read.error().localizedDescription(), ")");
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(read->data()), read->size());
    JournalReader header(bytes.substr(0, kJournalHeaderSize));
    header.plain<std::uint32_t>(); // the magic, compared below
    const auto format = header.plain<std::uint32_t>();
    const auto forMap = header.plain<std::uint64_t>();
    const auto forIdentities = header.plain<std::uint64_t>();
    const auto check = header.plain<std::uint64_t>();
    // If check was read, all earlier header fields were too, so the other dereferences here are
    // sound. The magic is compared only then, since a file shorter than the header leaves check
    // empty.
    if (!check || std::memcmp(bytes.data(), kJournalMagic, sizeof kJournalMagic) != 0 ||
        *format != kJournalFormat || *check != headerChecksum(*forMap, *forIdentities)) {
        // Cut short as it was begun: no record of it was ever relied on.
        fnd::log(fnd::LogLevel::Info, "Contacts map: a journal without a whole header is left out");
        return;
    }
    // Stamps are compared to the files just read. A journal left behind by a whole write that was
    // not completed names older files and is skipped here.
    if (*forMap != mapStamp || *forIdentities != identitiesStamp) {
        // The files were written whole after it: they hold what it told.
        fnd::log(fnd::LogLevel::Info, "Contacts map: a journal of files written before is left out");
        return;
    }
    std::size_t at = kJournalHeaderSize;
    std::size_t records = 0;
    // Loops while a full record head remains; a tail shorter than 12 bytes is reported below.
    while (bytes.size() - at >= kJournalRecordHead) {
        JournalReader head(bytes.substr(at, kJournalRecordHead));
        const std::uint32_t size = *head.plain<std::uint32_t>();
        const std::uint64_t sum = *head.plain<std::uint64_t>();
        // Compared against the bytes left, rather than adding to at, so a huge length in a damaged
        // head cannot overflow.
        if (size > bytes.size() - at - kJournalRecordHead)
            break;
        const std::string_view payload = bytes.substr(at + kJournalRecordHead, size);
        if (recordChecksum(payload) != sum || !applyJournalRecord(payload, false))
            break;
        // Applied only after the checksum matches and the validating pass succeeds, so the first
        // bad record stops the loop with the tables holding all the records before it.
        applyJournalRecord(payload, true);
        at += kJournalRecordHead + size;
        ++records;
    }
    if (at != bytes.size())
        fnd::logValues(fnd::LogLevel::Info, "Contacts map: the journal's last ", bytes.size() - at,
                       " bytes are no whole record and are left out");
    fnd::logValues(fnd::LogLevel::Info, "Contacts map: ", records, " journal records applied");
    // Appends go on after the last whole record.
    journalOnDisk_ = JournalOnDisk{mapStamp, identitiesStamp, at};
}

// Picks one of three writes. A Changes write with nothing noted succeeds without touching disk. A
// Changes write appends one journal record when a journal is on disk or can be begun. Everything
// else writes the files whole. The noted keys are emptied here; a write that fails makes the next
// one whole through settled, so those keys are not lost.
std::function<bool()> ContactsMap::prepareWrite(WriteKind kind) {
    if (kind == WriteKind::Changes && !wholeWriteDue_ && unwrittenContacts_.empty() &&
        unwrittenRecords_.empty()) {
        // Nothing changed since the map was last on disk.
        journalAfterWrite_ = journalOnDisk_;
        return [] { return true; };
    }
    if (kind == WriteKind::Changes && !wholeWriteDue_) {
        std::optional<JournalOnDisk> journal = journalOnDisk_;
        std::string bytes;
        bool fresh = false;
        if (!journal) {
            // The journal begins: it names the files as they are on disk,
            // which hold the map as it was when last read or written whole.
            const auto mapStamp = stampOfFile(*file_);
            const auto identitiesStamp = stampOfFile(*identitiesFile_);
            // A journal is begun only on an existing map file and with both stamps known;
            // otherwise this falls through to a whole write.
            if (mapStamp && *mapStamp != kNoFile && identitiesStamp) {
                journal = JournalOnDisk{*mapStamp, *identitiesStamp, 0};
                bytes = journalHeader(*mapStamp, *identitiesStamp);
                fresh = true;
            }
        }
        if (journal) {
            const std::uint64_t offset = journal->length;
            bytes += journalRecord();
            // The length is advanced now, but it becomes journalOnDisk_ only through settled after
            // a successful write.
            journal->length += bytes.size();
            journalAfterWrite_ = journal;
            std::vector<InlineText>().swap(unwrittenContacts_);
            std::vector<contacts::RecordID>().swap(unwrittenRecords_);
            // The lambda owns copies of the path and bytes, so a background append never reads the
            // tables.
            return [path = *journalFile_, bytes = std::move(bytes), offset, fresh] {
                return writeJournal(path, bytes, offset, fresh);
            };
        }
    }
    // The whole map from the tables: no journal once it is written.
    journalAfterWrite_.reset();
    wholeWriteDue_ = false;
    std::vector<InlineText>().swap(unwrittenContacts_);
    std::vector<contacts::RecordID>().swap(unwrittenRecords_);
    // The whole write captures this and reads the tables when it runs, possibly on another thread.
    return [this] { return writeFiles(); };
}

bool ContactsMap::writeFiles() const {
    // Both files are written straight from the tables, in key order, as
    // binary property lists streamed to the file: a map of tens of thousands
    // of people reads in a fraction of the XML form's time (either form is
    // read), and the writing, at the end of a first sync, takes little
    // memory beside the map's.
    std::vector<char> recordKeys;
    std::vector<MapEntry> entries = sortedEntries(contactToRecord_, recordToContact_, recordKeys);
    const auto writeEntries = [&entries](const std::filesystem::path& path) {
        return fnd::PropertyList::writeDictionaryEntriesToFile(
            path, entries.size(), [&entries](std::size_t i) {
                return std::pair{entries[i].key(), entries[i].value()};
            });
    };
    if (fnd::Status written = writeEntries(*file_); !written) {
        fnd::logValues(fnd::LogLevel::Error,
                       "Contacts map could not be written: ", written.error().localizedDescription());
        return false;
    }
    // recordKeys is released because the identities' entries view only the contact keys and
    // identity texts held in the tables.
    entries.clear();
    std::vector<char>().swap(recordKeys);
    for (const auto& [contactID, link] : contactToRecord_)
        if (link.identity)
            entries.emplace_back(contactID.view(), link.identity->view());
    std::sort(entries.begin(), entries.end(), MapEntry::byKey);
    // If this write fails, the map file is already new while the journal stays; its header names
    // the old map file's stamp, so setup skips it.
    if (fnd::Status written = writeEntries(*identitiesFile_); !written) {
        fnd::logValues(fnd::LogLevel::Error, "Contacts map: the cards' identities could not be written: ",
                       written.error().localizedDescription());
        return false;
    }
    // The files hold what the journal told: it goes. Left behind (the run
    // stopped here), it names the files before these and is not applied.
    std::error_code ec;
    std::filesystem::remove(*journalFile_, ec);
    return true;
}

// Writes through write's default kind, and only when the map differs from disk.
bool ContactsMap::writeIfChanged() {
    auto guard = lock();
    settleWrite();
    return changed_ ? write() : true;
}

bool ContactsMap::changed() {
    auto guard = lock();
    // Answered once a pending write ended (its outcome decides).
    settleWrite();
    return changed_;
}

// Without tracking, or when tracking began on an empty map, one try_emplace both finds and
// inserts. Otherwise the link is only looked up, so noteContact can save its old value before it
// changes. For example, when "A" is linked to 5 with identity "x", setRecordID(7, "A", nullopt)
// relinks it to 7 and clears the identity, while setRecordID(5, "A", "x") changes and notes
// nothing.
void ContactsMap::setRecordID(contacts::RecordID recordID, const std::string& contactID,
                              const std::optional<std::string>& identity) {
    auto guard = lock();
    settleWrite();
    // With no old link to note (no journal, or one begun on an empty map,
    // as on a first sync), a new contact goes in with the one look-up.
    auto it = contactToRecord_.end();
    bool added = false;
    if (journal_ && !journal_->fromEmpty)
        it = contactToRecord_.find(contactID);
    else
        std::tie(it, added) = contactToRecord_.try_emplace(InlineText(contactID), Link{recordID, {}});
    // added means the entry was just made by try_emplace: it still counts as a change to note and
    // to mark changed_, even though its record id is already set.
    if (added || it == contactToRecord_.end() || it->second.recordID != recordID) {
        noteContact(contactID);
        noteIdentity(contactID);
        if (it == contactToRecord_.end())
            it = contactToRecord_.emplace(contactID, Link{recordID, {}}).first;
        it->second.recordID = recordID;
        // A link made without the card's identity is checked once the sync
        // has taken it.
        if (!identity)
            it->second.identity.reset();
        changed_ = true;
    }
    // An identity is replaced only when one is given and differs; the change is noted before it is
    // made.
    if (identity && it->second.identity != std::string_view(*identity)) {
        noteIdentity(contactID);
        it->second.identity.emplace(*identity);
        changed_ = true;
    }
    // The same for the record's entry.
    auto rit = recordToContact_.end();
    bool addedRecord = false;
    if (journal_ && !journal_->fromEmpty)
        rit = recordToContact_.find(recordID);
    else
        std::tie(rit, addedRecord) = recordToContact_.try_emplace(recordID, contactID);
    // Only the record's own entry is relinked: a contact that pointed at this record before keeps
    // its link, and removeItemsForContactID checks for that case.
    if (addedRecord || rit == recordToContact_.end() || rit->second != contactID) {
        noteRecord(recordID);
        if (rit == recordToContact_.end())
            rit = recordToContact_.try_emplace(recordID, contactID).first;
        rit->second = contactID;
        changed_ = true;
    }
}

// kInvalidRecordID means the contact key has no link.
contacts::RecordID ContactsMap::recordIDForContactID(const std::string& contactID) const {
    auto guard = lock();
    auto it = contactToRecord_.find(contactID);
    return it == contactToRecord_.end() ? contacts::kInvalidRecordID : it->second.recordID;
}

std::optional<std::string> ContactsMap::identityForContactID(const std::string& contactID) const {
    auto guard = lock();
    auto it = contactToRecord_.find(contactID);
    if (it == contactToRecord_.end() || !it->second.identity)
        return std::nullopt;
    return it->second.identity->str();
}

// The pairs come in the hash table's order, not sorted.
std::vector<std::pair<std::string, std::string>> ContactsMap::identities() const {
    auto guard = lock();
    std::vector<std::pair<std::string, std::string>> identities;
    for (const auto& [contactID, link] : contactToRecord_)
        if (link.identity)
            identities.emplace_back(contactID.str(), link.identity->str());
    return identities;
}

void ContactsMap::forEachLink(
    const std::function<void(std::string_view contactID, contacts::RecordID)>& each) const {
    // The callback runs with the map's lock held, once for each link.
    auto guard = lock();
    for (const auto& [contactID, link] : contactToRecord_)
        each(contactID.view(), link.recordID);
}

// A contact with no contact key gets kInvalidRecordID without looking in the tables.
contacts::RecordID ContactsMap::recordIDForContact(Contact& contact) const {
    std::optional<std::string> id = contact.contactID();
    return id ? recordIDForContactID(*id) : contacts::kInvalidRecordID;
}

std::optional<std::string> ContactsMap::contactIDForRecordID(contacts::RecordID recordID) const {
    auto guard = lock();
    auto it = recordToContact_.find(recordID);
    if (it == recordToContact_.end())
        return std::nullopt;
    return it->second.str();
}

bool ContactsMap::hasRecordID(contacts::RecordID recordID) const {
    auto guard = lock();
    return recordToContact_.count(recordID) != 0;
}

// A missing key changes nothing and marks nothing. The prior values are noted before anything is
// erased.
void ContactsMap::removeItemsForContactID(const std::string& contactID) {
    auto guard = lock();
    settleWrite();
    auto it = contactToRecord_.find(contactID);
    if (it == contactToRecord_.end())
        return;
    noteContact(contactID);
    noteIdentity(contactID);
    auto rit = recordToContact_.find(it->second.recordID);
    // The record's entry goes only if it still names this contact: after the record was relinked
    // to another contact, that contact's link is left alone.
    if (rit != recordToContact_.end() && rit->second == contactID) {
        noteRecord(rit->first);
        recordToContact_.erase(rit);
    }
    contactToRecord_.erase(it);
    changed_ = true;
}

void ContactsMap::removeItemsForContact(Contact& contact) {
    if (std::optional<std::string> id = contact.contactID())
        removeItemsForContactID(*id);
}

// Keys are gathered first and removed afterwards, because erasing during the loop would invalidate
// the iteration. The one string buffer is reused for each lookup.
void ContactsMap::scrubDudEntries(const std::unordered_set<std::string>& liveContactIDs) {
    auto guard = lock();
    settleWrite();
    std::vector<std::string> dead;
    std::string id;
    for (const auto& entry : contactToRecord_) {
        id.assign(entry.first.view());
        if (!liveContactIDs.count(id))
            dead.push_back(id);
    }
    for (const std::string& id : dead)
        removeItemsForContactID(id);
}

// The fetch runs on the context's queue through performAndWait. On a failed fetch the map is left
// alone, since an empty live set would unlink every contact.
void ContactsMap::scrubDudEntries(data::ManagedObjectContext& context) {
    fnd::Status read;
    std::unordered_set<std::string> live;
    context.performAndWait([&] {
        auto contacts = context.executeFetchRequest(data::FetchRequest(kContactEntity));
        if (!contacts) {
            read = contacts.error();
            return;
        }
        for (const auto& object : *contacts)
            if (auto contact = std::dynamic_pointer_cast<Contact>(object))
                if (std::optional<std::string> id = contact->contactID())
                    live.insert(*id);
    });
    if (!read) {
        logCoreDataError("ContactsMap", read, "scrubLocalABMapForDudEntries:withLocalABMap:");
        return;
    }
    scrubDudEntries(live);
}

// room is buckets times the maximum load factor: with 1024 buckets and a factor of 1.0,
// reserve(800) leaves the table as it is and reserve(2000) grows it.
void ContactsMap::reserve(std::size_t links) {
    auto guard = lock();
    settleWrite();
    // Only ever grown: a table that has room already is left as it is.
    const auto room = [](const auto& table) {
        return static_cast<double>(table.bucket_count()) * table.max_load_factor();
    };
    if (room(contactToRecord_) < static_cast<double>(links))
        contactToRecord_.reserve(links);
    if (room(recordToContact_) < static_cast<double>(links))
        recordToContact_.reserve(links);
}

// Counts both tables, so one complete link counts as 2.
std::size_t ContactsMap::entryCount() const {
    auto guard = lock();
    return contactToRecord_.size() + recordToContact_.size();
}

bool ContactsMap::contentEquals(const ContactsMap& other) const {
    if (this == &other)
        return true;
    // scoped_lock takes both mutexes without deadlock, whichever order two callers name the maps
    // in.
    std::scoped_lock both(mutex_, other.mutex_);
    return contactToRecord_ == other.contactToRecord_ && recordToContact_ == other.recordToContact_;
}

// ---------------------------------------------------------------- source selection

fnd::Value addressBookGroupEntry(int type, contacts::RecordID recordID,
                                 const std::optional<std::string>& name) {
    // An entry holds the type and record id, and the name only when there is one.
    fnd::Dictionary entry;
    entry.set(kAddressBookGroupSourceType, type);
    entry.set(kAddressBookGroupSourceRecordID, recordID);
    if (name)
        entry.set(kAddressBookGroupSourceName, *name);
    return fnd::Value(std::move(entry));
}

fnd::Value addressBookGroupEntry(const contacts::Source& source) {
    // The place is added only when non-empty, so entryPlace treats an entry without one as matched
    // by name.
    fnd::Value entry = addressBookGroupEntry(source.type, source.recordID, source.name);
    if (!source.place.empty())
        entry.mutableDictionary().set(kAddressBookGroupSourcePlace, source.place);
    return entry;
}

namespace {

// The entry's place; none for an entry stored before places were kept.
std::optional<std::string> entryPlace(const fnd::Value& entry) {
    // An empty place counts as none, so such entries fall back to matching by name.
    const fnd::Value& place = entry[kAddressBookGroupSourcePlace];
    if (!place.isString() || place.asString().empty())
        return std::nullopt;
    return place.asString();
}

// How the entries were matched before places were kept: type, record id
// (absent as 0) and name, all as the source has them now.
bool entryMatchesByName(const fnd::Value& entry, const contacts::Source& source) {
    // For example, an entry with type 2, no record id and no name matches a source of type 2 with
    // record id 0 and no name. The same entry does not match a named source.
    const fnd::Value& type = entry[kAddressBookGroupSourceType];
    const fnd::Value& recordID = entry[kAddressBookGroupSourceRecordID];
    if (!type.isNumber() || type.asInteger() != source.type)
        return false;
    if ((recordID.isNumber() ? recordID.asInteger() : 0) != source.recordID)
        return false;
    const fnd::Value& name = entry[kAddressBookGroupSourceName];
    const bool entryHasName = name.isString();
    if (!entryHasName && !source.name)
        return true;
    return entryHasName && source.name && name.asString() == *source.name;
}

// The entry as it chooses the source now: its place, name, type and record
// id; the entry of a whole source or of one of its groups, the group stays.
fnd::Value entryChoosing(const fnd::Value& entry, const contacts::Source& source) {
    // Rebuilt from the source's current details so that the place, name and record id follow it;
    // only the group name is carried over from the old entry.
    fnd::Dictionary now = addressBookGroupEntry(source).asDictionary();
    if (const fnd::Value& group = entry[kAddressBookGroupGroupName]; !group.isNull())
        now.set(kAddressBookGroupGroupName, group);
    return fnd::Value(std::move(now));
}

} // namespace

// An entry with a place matches that place alone, ignoring type, name and record id; an entry
// without one is matched by name.
bool addressBookGroupEntryChooses(const fnd::Value& entry, const contacts::Source& source) {
    if (!entry.isDictionary())
        return false;
    if (const auto place = entryPlace(entry))
        return *place == source.place;
    return entryMatchesByName(entry, source);
}

// Brings each entry matched by a source with a place up to that source's current details; the
// first such source wins. Returns nullopt when no entry changed, so the caller need not store
// anything.
std::optional<fnd::Value> placedAddressBookGroups(const fnd::Value& addressBookGroups,
                                                  const std::vector<contacts::Source>& sources) {
    if (!addressBookGroups.isArray())
        return std::nullopt;
    fnd::Array entries = addressBookGroups.asArray();
    bool changed = false;
    for (fnd::Value& entry : entries) {
        if (!entry.isDictionary())
            continue;
        const auto source = std::find_if(sources.begin(), sources.end(), [&entry](const contacts::Source& s) {
            return !s.place.empty() && addressBookGroupEntryChooses(entry, s);
        });
        if (source == sources.end())
            continue;
        if (fnd::Value now = entryChoosing(entry, *source); now != entry) {
            entry = std::move(now);
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return fnd::Value(std::move(entries));
}

// Lists the entries no source chooses now, one for each distinct book. An entry without a numeric
// type is named as a local source.
std::vector<MissingAddressBook> missingAddressBooks(const fnd::Value& addressBookGroups,
                                                    const std::vector<contacts::Source>& sources) {
    std::vector<MissingAddressBook> missing;
    if (!addressBookGroups.isArray())
        return missing;
    for (const fnd::Value& entry : addressBookGroups.asArray()) {
        if (!entry.isDictionary())
            continue;
        if (std::any_of(sources.begin(), sources.end(), [&entry](const contacts::Source& s) {
                return addressBookGroupEntryChooses(entry, s);
            }))
            continue;
        const fnd::Value& type = entry[kAddressBookGroupSourceType];
        const fnd::Value& name = entry[kAddressBookGroupSourceName];
        const std::string place = entryPlace(entry).value_or(std::string());
        MissingAddressBook book{
            addressBookDisplayName(type.isNumber() ? static_cast<int>(type.asInteger())
                                                   : contacts::kSourceTypeLocal,
                                   name.isString() ? std::optional(name.asString()) : std::nullopt, place),
            place};
        if (std::find(missing.begin(), missing.end(), book) == missing.end())
            missing.push_back(std::move(book));
    }
    return missing;
}

// A missing book with a place counts as moved only when exactly one source with a place that no
// entry chooses has its type and display name and sameCards agrees. A source claimed by two books
// is dropped for both: if books X and Y each find only S, X is taken first, Y finds S already
// taken and refuses it, and the loop at the end removes both.
std::vector<MovedAddressBook>
movedAddressBooks(const fnd::Value& addressBookGroups, const std::vector<contacts::Source>& sources,
                  const std::function<bool(const std::string& place, const contacts::Source&)>& sameCards) {
    std::vector<MovedAddressBook> moved;
    const std::vector<MissingAddressBook> missing = missingAddressBooks(addressBookGroups, sources);
    if (missing.empty())
        return moved;
    // The sources no entry chooses, and the type each missing book had.
    std::vector<const contacts::Source*> unchosen;
    for (const contacts::Source& source : sources)
        if (!source.place.empty() &&
            std::none_of(addressBookGroups.asArray().begin(), addressBookGroups.asArray().end(),
                         [&source](const fnd::Value& e) { return addressBookGroupEntryChooses(e, source); }))
            unchosen.push_back(&source);
    // Uses the type of the first entry at that place that has a numeric type, and local otherwise.
    auto typeAt = [&addressBookGroups](const std::string& place) {
        for (const fnd::Value& entry : addressBookGroups.asArray())
            if (entryPlace(entry) == place && entry[kAddressBookGroupSourceType].isNumber())
                return static_cast<int>(entry[kAddressBookGroupSourceType].asInteger());
        return contacts::kSourceTypeLocal;
    };
    std::vector<const contacts::Source*> takenFor; // by moved[i]
    std::vector<const contacts::Source*> refused;  // sources two books could be taken for
    for (const MissingAddressBook& book : missing) {
        if (book.place.empty())
            continue;
        const contacts::Source* found = nullptr;
        int candidates = 0;
        for (const contacts::Source* source : unchosen)
            if (source->type == typeAt(book.place) && addressBookDisplayName(*source) == book.name &&
                sameCards(book.place, *source)) {
                found = source;
                ++candidates;
            }
        if (candidates != 1)
            continue;
        if (std::find(takenFor.begin(), takenFor.end(), found) != takenFor.end())
            refused.push_back(found);
        moved.push_back({book.name, book.place, found->place});
        takenFor.push_back(found);
    }
    // Erasing from the back keeps the lower indices of moved aligned with takenFor, which is never
    // erased.
    for (std::size_t i = moved.size(); i-- > 0;)
        if (std::find(refused.begin(), refused.end(), takenFor[i]) != refused.end())
            moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(i));
    return moved;
}

// Each entry whose place is a moved book's old place is rebuilt to choose the source at the new
// place, keeping its group. It is left as it was when no source has that place.
fnd::Value followedAddressBookGroups(const fnd::Value& addressBookGroups,
                                     const std::vector<MovedAddressBook>& moved,
                                     const std::vector<contacts::Source>& sources) {
    if (!addressBookGroups.isArray())
        return addressBookGroups;
    fnd::Array entries = addressBookGroups.asArray();
    for (fnd::Value& entry : entries) {
        const std::optional<std::string> place = entryPlace(entry);
        const auto book = std::find_if(moved.begin(), moved.end(),
                                       [&place](const MovedAddressBook& m) { return place == m.from; });
        if (!entry.isDictionary() || book == moved.end())
            continue;
        const auto source = std::find_if(sources.begin(), sources.end(),
                                         [&book](const contacts::Source& s) { return s.place == book->to; });
        if (source != sources.end())
            entry = entryChoosing(entry, *source);
    }
    return fnd::Value(std::move(entries));
}

SourceSelection::SourceSelection(fnd::Value addressBookGroups, std::string kinlinkMailDomain)
    : groups_(std::move(addressBookGroups)), domain_(std::move(kinlinkMailDomain)) {}

// True only for a non-empty array of entries.
bool SourceSelection::hasSelection() const {
    return groups_.isArray() && !groups_.asArray().empty();
}

// Searchable sources never qualify, and only CardDAV sources without a name (or with an empty one)
// are looked at. A source of at most 5 people counts without checking. Otherwise the first
// non-empty mail address of each person is searched for "@" plus the domain, stopping at the first
// match. The answer is cached by the source's record id.
bool SourceSelection::isKinlinkSource(const contacts::AddressBook& book, const contacts::Source& source) {
    if (source.type & contacts::kSourceTypeSearchableMask)
        return false;
    if ((source.name && !source.name->empty()) || source.type != contacts::kSourceTypeCardDAV)
        return false;
    auto cached = kinlinkCache_.find(source.recordID);
    if (cached != kinlinkCache_.end())
        return cached->second;
    std::vector<contacts::PersonPtr> people = book.peopleInSource(source.recordID);
    bool answer = people.size() <= 5;
    const std::string needle = "@" + domain_;
    for (std::size_t i = 0; !answer && i < people.size(); ++i) {
        for (const auto& email : people[i]->emails()) {
            if (email.value.empty())
                continue;
            answer = fnd::containsFolded(email.value, needle, fnd::TextMatch{true, false});
            break;
        }
    }
    kinlinkCache_[source.recordID] = answer;
    return answer;
}

// Searchable sources and those isKinlinkSource accepts are never selected; otherwise any entry
// that chooses the source selects it. Answers are cached by record id, and nothing here clears the
// cache.
bool SourceSelection::sourceSelected(const contacts::AddressBook& book, const contacts::Source& source) {
    auto cached = selectedCache_.find(source.recordID);
    if (cached != selectedCache_.end())
        return cached->second;
    bool selected = false;
    if (groups_.isArray() && !(source.type & contacts::kSourceTypeSearchableMask) &&
        !isKinlinkSource(book, source)) {
        for (const fnd::Value& entry : groups_.asArray())
            if (addressBookGroupEntryChooses(entry, source)) {
                selected = true;
                break;
            }
    }
    selectedCache_[source.recordID] = selected;
    return selected;
}

// Cached by the person's sourceID, so each source is resolved once a sync. A person whose source
// the book cannot give is not selected.
bool SourceSelection::isRecordInASelectedSource(const contacts::AddressBook& book,
                                                const contacts::Person& person) {
    // Asked for every person of a sync: answered per source.
    auto cached = recordSelectedCache_.find(person.sourceID());
    if (cached != recordSelectedCache_.end())
        return cached->second;
    std::optional<contacts::Source> source = book.sourceOfPerson(person);
    const bool selected = source && sourceSelected(book, *source);
    recordSelectedCache_.emplace(person.sourceID(), selected);
    return selected;
}

bool SourceSelection::isKinlinkRecord(const contacts::AddressBook& book, const contacts::Person& person) {
    auto cached = recordKinlinkCache_.find(person.sourceID());
    if (cached != recordKinlinkCache_.end())
        return cached->second;
    std::optional<contacts::Source> source = book.sourceOfPerson(person);
    const bool kinlink = source && isKinlinkSource(book, *source);
    recordKinlinkCache_.emplace(person.sourceID(), kinlink);
    return kinlink;
}

// Counts exactly the people newScrubbedContactArray drops, so the count plus the kept list's size
// is the input's size.
std::size_t SourceSelection::kinlinkRecordCountInArray(const contacts::AddressBook& book,
                                                       const std::vector<contacts::PersonPtr>& people) {
    std::size_t count = 0;
    for (const auto& person : people)
        if (isKinlinkRecord(book, *person) || !isRecordInASelectedSource(book, *person))
            ++count;
    return count;
}

std::vector<contacts::PersonPtr>
SourceSelection::newScrubbedContactArray(const contacts::AddressBook& book,
                                         const std::vector<contacts::PersonPtr>& people) {
    std::vector<contacts::PersonPtr> kept;
    for (const auto& person : people)
        if (!isKinlinkRecord(book, *person) && isRecordInASelectedSource(book, *person))
            kept.push_back(person);
    return kept;
}

// When the record's own source is not selected, the first linked person (in the book's order) in a
// selected source stands in for it. nullptr means no selected person is linked.
contacts::PersonPtr SourceSelection::personWithRecordID(const contacts::AddressBook& book,
                                                        contacts::RecordID recordID) {
    contacts::PersonPtr person = book.personWithRecordID(recordID);
    if (!person)
        return nullptr;
    if (isRecordInASelectedSource(book, *person))
        return person;
    for (const auto& linked : book.linkedPeople(*person))
        if (isRecordInASelectedSource(book, *linked))
            return linked;
    return nullptr;
}

// Sources come out in the order of the entries and then of the book's sources; the taken set keeps
// each source to one appearance even when several entries choose it.
std::vector<contacts::Source> SourceSelection::selectedSources(const contacts::AddressBook& book) {
    std::vector<contacts::Source> result;
    if (!groups_.isArray())
        return result;
    std::vector<contacts::Source> sources = book.sources();
    std::unordered_set<contacts::RecordID> taken;
    for (const fnd::Value& entry : groups_.asArray()) {
        for (const contacts::Source& source : sources) {
            if (taken.count(source.recordID) || (source.type & contacts::kSourceTypeSearchableMask))
                continue;
            if (!addressBookGroupEntryChooses(entry, source) || isKinlinkSource(book, source))
                continue;
            taken.insert(source.recordID);
            result.push_back(source);
        }
    }
    return result;
}

} // namespace morvaines
