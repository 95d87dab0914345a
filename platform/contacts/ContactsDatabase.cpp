#include "platform/contacts/ContactsDatabase.h"

#include "platform/contacts/CardCache.h"
#include "platform/contacts/CardFile.h"
#include "platform/contacts/Digest.h"
#include "platform/contacts/RecordIDMap.h"
#include "platform/contacts/SourceScanner.h"
#include "platform/contacts/VCard.h"
#include "platform/contacts/Workers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace contacts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "AddressBook.plist";
constexpr const char* kIDMapFile = "RecordIDs.txt";
constexpr const char* kCacheFile = "Cards.cache";
constexpr const char* kMarksFile = "Cards.marks";

std::mutex sharedMutex;
std::shared_ptr<ContactsDatabase> sharedDatabase;

fnd::Error makeError(int code, std::string description) {
    return fnd::Error(kContactsErrorDomain, code, std::move(description));
}

// The bytes of the open file `fd` read into `bytes` with no stream
// buffer; false when the file can't be read. `expected` is its size as
// listed: one read of a little more than that brings a file of that size
// whole, and no more is read (a file grown since brings more, and is read
// on to its end), with no stat of its own; a file grown beyond `limit`
// bytes since is not read.
// A reading reads tens of thousands of small files into one buffer, whose
// room stays from file to file.
bool readWholeFile(int fd, std::uintmax_t expected, std::uintmax_t limit, std::string& bytes) {
    std::size_t filled = 0;
    bytes.resize(static_cast<std::size_t>(expected) + 1);
    bool read = true;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            read = false; // a folder, a pipe with nothing in it, an I/O error
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
        if (filled == expected && filled < bytes.size())
            break; // the size listed, with room left: its end (a read for it costs as much as the file's)
        if (filled < bytes.size())
            continue; // a short read; the next one tells the end
        if (bytes.size() > limit) {
            read = false; // grown beyond the limit since it was listed
            break;
        }
        bytes.resize(bytes.size() * 2);
    }
    bytes.resize(filled);
    return read;
}

// A card file opened by its name in `folder` (or its path, AT_FDCWD);
// non-blocking: a pipe given a card's name is not waited for.
int openCardFile(int folder, const char* name) {
    return ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

bool readWholeFile(const char* path, std::string& bytes) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = openCardFile(AT_FDCWD, path);
    if (fd < 0)
        return false;
    const bool read = readWholeFile(fd, static_cast<std::uintmax_t>(st.st_size), UINTMAX_MAX, bytes);
    ::close(fd);
    return read;
}

// The most a reading keeps of its buffer from one file to the next.
constexpr std::size_t kKeptBufferBytes = 1024 * 1024;

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::string bytes;
    if (!readWholeFile(path.c_str(), bytes))
        return std::nullopt;
    return bytes;
}

std::string hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string personKey(const std::string& sourceKey, const std::string& identity) {
    return "person\t" + sourceKey + "\t" + identity;
}

// The last part of a path.
std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the card file at `path` is one of the source's (as its listing
// gives them: a one-file source's own path, or a name in its folder).
bool holdsFile(const SourceSpec& source, std::string_view path) {
    std::string_view own = source.path.native();
    if (source.singleFile)
        return path == own;
    if (!own.empty() && own.back() == '/')
        own.remove_suffix(1);
    return path.size() > own.size() + 1 && path.substr(0, own.size()) == own && path[own.size()] == '/' &&
           path.find('/', own.size() + 1) == std::string_view::npos;
}

// One digest of the files' paths, sizes, stamps and digests, in their order.
std::uint64_t digestOfFiles(const CardFiles& files) {
    WordDigest digest;
    for (const auto& file : files)
        digest.add(file->path.view())
            .add(static_cast<std::uint64_t>(file->size))
            .add(static_cast<std::uint64_t>(file->stamp.modified))
            .add(static_cast<std::uint64_t>(file->stamp.changed))
            .add(file->stamp.inode)
            .add(file->digest)
            .add(file->skipped ? 1 : 0);
    return digest.value();
}

// A person's part of peopleDigest(): the digest is the sum of its people's
// parts, so that it is updated person by person. Each part holds the
// person's record id, which no two people share, so no two parts stand for
// one another.
std::uint64_t personTerm(const Person& person) {
    return WordDigest()
        .add(static_cast<std::uint64_t>(person.recordID()))
        .add(static_cast<std::uint64_t>(person.sourceID()))
        .add(person.identity())
        .add(person.location().file())
        .add(person.location().digest)
        .add(person.hasImageData() ? 1 : 0)
        .value();
}

// One digest of what peopleDigest() stands for.
std::uint64_t digestOfPeople(const std::vector<PersonPtr>& people) {
    std::uint64_t digest = 0;
    for (const auto& person : people)
        digest += personTerm(*person);
    return digest;
}

// A digest of a text for the card marks; 0 only for no text.
std::uint64_t markOfText(std::string_view text) {
    if (text.empty())
        return 0;
    const std::uint64_t digest = WordDigest().add(text).value();
    return digest ? digest : 1;
}

// A card's identity as its card alone makes it, before another card of its
// address book with the same is looked at: its UID, or for a card without
// UID one named after its file (and, among several cards, its content), so
// reordering keeps it. `fileName` gives the card file's name.
template <class FileName>
void ownIdentity(const Person& person, FileName&& fileName, bool oneCard, std::string& identity) {
    identity.assign(person.uid());
    if (identity.empty())
        identity = "derived:" +
                   hex64(digest64(fileName(), oneCard ? 0x9e3779b97f4a7c15ULL : person.location().digest));
}

// The person's given and family name joined by a NUL, and its name as
// written, when its card writes the family name first.
std::optional<std::pair<std::string, std::string>> nameAsWrittenOf(const Person& person) {
    if (person.values().nameOrder() != NameOrder::GivenFirst)
        if (const auto first = person.values().name(PersonValues::FirstName))
            if (const auto last = person.values().name(PersonValues::LastName))
                return std::pair(std::string(*first) + '\0' + std::string(*last), person.compositeName());
    return std::nullopt;
}

// The source a snapshot shows for a source as listed (writable as it is now).
Source sourceOf(const SourceSpec& spec, RecordID recordID) {
    return {recordID, spec.name, spec.type, spec.path, spec.readOnly || !isWritable(spec), spec.place};
}

bool sameSpec(const SourceSpec& a, const SourceSpec& b) {
    return a.key == b.key && a.path == b.path && a.place == b.place && a.singleFile == b.singleFile &&
           a.name == b.name && a.type == b.type && a.readOnly == b.readOnly;
}

// A file name made of the UID's safe characters.
std::string fileNameFor(const std::string& uid) {
    std::string name;
    for (char c : uid)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            name += c;
    if (name.empty() || name.size() > 100)
        name = newUUIDString();
    return name;
}

} // namespace

struct ContactsDatabase::SourceState {
    SourceSpec spec;
    RecordID recordID = kInvalidRecordID;
    // While a reading runs (then let go):
    std::vector<std::string> files;               // its card files, sorted
    std::vector<std::shared_ptr<CardFile>> cards; // what each holds (set once read)
};

struct ContactsDatabase::Reading {
    std::vector<std::shared_ptr<SourceState>> sources;
    CardFiles files;
    bool changed = false;
};

// MARK: - Snapshot

namespace {

// Orders a snapshot's key index by key alone, for looking a key up.
struct ByKey {
    bool operator()(const std::pair<std::string_view, std::size_t>& a, std::string_view b) const {
        return a.first < b;
    }
    bool operator()(std::string_view a, const std::pair<std::string_view, std::size_t>& b) const {
        return a < b.first;
    }
};

} // namespace

PersonPtr ContactsSnapshot::person(RecordID id) const {
    // people_ is sorted by record id.
    auto it = std::lower_bound(people_.begin(), people_.end(), id,
                               [](const PersonPtr& p, RecordID wanted) { return p->recordID() < wanted; });
    return it != people_.end() && (*it)->recordID() == id ? *it : nullptr;
}

const Source* ContactsSnapshot::source(RecordID id) const {
    for (const auto& s : sources_)
        if (s.recordID == id)
            return &s;
    return nullptr;
}

const Group* ContactsSnapshot::group(RecordID id) const {
    for (const auto& g : groups_)
        if (g.recordID == id)
            return &g;
    return nullptr;
}

std::vector<PersonPtr> ContactsSnapshot::peopleInSource(RecordID sourceID) const {
    std::vector<PersonPtr> out;
    for (const auto& p : people_)
        if (p->sourceID() == sourceID)
            out.push_back(p);
    return out;
}

std::vector<std::size_t> ContactsSnapshot::placesOf(std::string_view identity, bool withUID) const {
    std::vector<std::size_t> out;
    auto [begin, end] = std::equal_range(byIdentity_.begin(), byIdentity_.end(), identity, ByKey{});
    for (auto it = begin; it != end; ++it)
        if (!withUID || people_[it->second]->uid() == identity)
            out.push_back(it->second); // in people_'s order: by record id
    return out;
}

std::vector<PersonPtr> ContactsSnapshot::linkedPeople(const Person& person) const {
    std::vector<PersonPtr> out;
    if (!person.uid().empty() && person.identity() == person.uid())
        for (std::size_t i : placesOf(person.uid(), true))
            out.push_back(people_[i]);
    if (out.empty())
        if (auto self = this->person(person.recordID()))
            out.push_back(self);
    return out;
}

std::vector<PersonPtr> ContactsSnapshot::peopleWithIdentity(std::string_view identity) const {
    std::vector<PersonPtr> out;
    for (std::size_t i : placesOf(identity, false))
        out.push_back(people_[i]);
    return out;
}

const NameIndex& ContactsSnapshot::names() const {
    // The people never change: the index made once stands for good.
    std::call_once(namesMade_, [this] { names_.build(people_, nameThreads_); });
    return names_;
}

std::vector<PersonPtr> ContactsSnapshot::peopleWithName(std::string_view name) const {
    std::vector<PersonPtr> out;
    for (RecordID id : names().search(name))
        if (auto p = person(id))
            out.push_back(p);
    return out;
}

// MARK: - The people let go, as far as told without them

const ReleasedView::Mark* ReleasedView::mark(RecordID id) const {
    auto it = std::lower_bound(marked_.begin(), marked_.end(), id,
                               [](const Mark& m, RecordID wanted) { return m.recordID < wanted; });
    return it != marked_.end() && it->recordID == id ? &*it : nullptr;
}

std::optional<RecordID> ReleasedView::sourceOfPerson(RecordID id) const {
    // The marks hold every person of the generation, each once (the start
    // updated them: the people kept and those read anew).
    const Mark* m = mark(id);
    return m ? std::optional<RecordID>(m->sourceID) : std::nullopt;
}

std::optional<PersonPtr> ReleasedView::person(RecordID id) const {
    // The people read anew are those the start wrote into the cache (from
    // these very people, with the record ids, sources and identities set
    // here): the snapshot brought back from it holds them as they are here.
    if (!mark(id))
        return PersonPtr();
    auto it = std::lower_bound(people_.begin(), people_.end(), id,
                               [](const PersonPtr& p, RecordID wanted) { return p->recordID() < wanted; });
    if (it != people_.end() && (*it)->recordID() == id)
        return *it;
    return std::nullopt;
}

std::optional<std::vector<PersonPtr>> ReleasedView::linkedPeople(const Person& person) const {
    // The snapshot's answer is the people whose identity and UID are the
    // person's UID (when it is the person's identity too), else the
    // snapshot's person of its record id. Every one of the first has that
    // identity, so its digest: when each person marked with that digest was
    // read anew, they are all among people_, and the same texts compared
    // there leave out those that share the digest alone.
    std::vector<PersonPtr> out;
    const std::string& uid = person.uid();
    if (!uid.empty() && person.identity() == uid) {
        const std::uint64_t digest = markOfText(uid);
        if (!std::binary_search(uids_.begin(), uids_.end(), digest))
            return std::nullopt; // not indexed: no person read anew has that UID
        // By record id within one digest, as the snapshot gives them.
        auto it = std::lower_bound(byIdentity_.begin(), byIdentity_.end(),
                                   std::pair(digest, std::numeric_limits<RecordID>::min()));
        for (; it != byIdentity_.end() && it->first == digest; ++it) {
            std::optional<PersonPtr> p = this->person(it->second);
            if (!p)
                return std::nullopt;
            if ((*p)->identity() == uid && (*p)->uid() == uid)
                out.push_back(std::move(*p));
        }
    }
    if (out.empty()) {
        std::optional<PersonPtr> self = this->person(person.recordID());
        if (!self)
            return std::nullopt;
        if (*self)
            out.push_back(std::move(*self));
    }
    return out;
}

std::optional<std::vector<PersonPtr>>
ReleasedView::peopleInSource(RecordID sourceID, const std::unordered_set<RecordID>& among) const {
    // Those marked in the source are its people (each person's source is
    // marked as the snapshot gives it); a record id not marked is no one's.
    std::vector<PersonPtr> out;
    for (RecordID id : among) {
        const Mark* m = mark(id);
        if (!m || m->sourceID != sourceID)
            continue;
        std::optional<PersonPtr> p = person(id);
        if (!p)
            return std::nullopt;
        out.push_back(std::move(*p));
    }
    std::sort(out.begin(), out.end(),
              [](const PersonPtr& a, const PersonPtr& b) { return a->recordID() < b->recordID(); });
    return out;
}

// MARK: - Opening

ContactsDatabase::ContactsDatabase(ContactsConfiguration configuration)
    : configuration_(std::move(configuration)), snapshot_(std::make_shared<ContactsSnapshot>()) {
    ids_ = std::make_unique<RecordIDMap>(configuration_.stateFolder / kIDMapFile);
    cache_ = std::make_unique<CardCache>(configuration_.stateFolder / kCacheFile);
}

ContactsDatabase::~ContactsDatabase() {
    finishRecordIDs();
    if (timer_)
        timer_->invalidate();
    if (inotifyFD_ >= 0)
        ::close(inotifyFD_);
}

void ContactsDatabase::finishWriting() {
    std::unique_lock reading(readMutex_);
    finishRecordIDs();
}

fnd::Result<std::shared_ptr<ContactsDatabase>> ContactsDatabase::open(ContactsConfiguration configuration) {
    if (configuration.stateFolder.empty())
        return makeError(kContactsErrorInvalidArgument, "No folder for the Contacts state was given");
    FND_TRY(fnd::FileManager::createDirectory(configuration.stateFolder));
    for (const auto& location : configuration.addressBooks)
        FND_TRY(discoverSources(location.path, location.readOnly, location.placeName));
    std::shared_ptr<ContactsDatabase> db(new ContactsDatabase(std::move(configuration)));
    {
        std::lock_guard lock(db->mutex_);
        db->readSettingsLocked();
    }
    std::lock_guard reading(db->readMutex_);
    const std::string cacheState = db->cache_->state();
    // The card marks, when they stand for the cache and the record ids as
    // they are: the first reading compares the files with them, and reads
    // the cache (and the ids) only when any file or source changed.
    std::optional<CardMarks> marks;
    if (!cacheState.empty())
        marks = loadCardMarks(db->configuration_.stateFolder / kMarksFile);
    const std::string idsState = fileState(db->ids_->file());
    if (marks && marks->cacheState == cacheState && marks->idsState == idsState) {
        // Marks of an earlier version are written anew when the people are
        // next let go.
        if (marks->hasMarked)
            db->marksState_ = cacheState + '\n' + idsState;
        db->ids_->startReleased(idsState);
        db->files_ = marks->files;
        db->startMarks_ = std::make_unique<CardMarks>(std::move(*marks));
    } else {
        db->ids().load();
        // Read on this thread alone: the reading is nearly all allocation, and
        // the program keeps one heap for all its threads, where threads that
        // allocate side by side only wait for one another.
        db->files_ = db->cache_->load(1);
    }
    // An empty cache may be one that could not be read: nothing is known then.
    if (!db->files_.empty())
        db->cacheStateRead_ = cacheState;
    db->read(true);
    return db;
}

fnd::Result<std::shared_ptr<ContactsDatabase>> ContactsDatabase::open(const fs::path& addressBook,
                                                                      const fs::path& stateFolder) {
    ContactsConfiguration configuration;
    configuration.addressBooks.push_back({addressBook, false});
    configuration.stateFolder = stateFolder;
    return open(std::move(configuration));
}

std::shared_ptr<ContactsDatabase> ContactsDatabase::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedDatabase;
}

void ContactsDatabase::setShared(std::shared_ptr<ContactsDatabase> database) {
    std::lock_guard lock(sharedMutex);
    sharedDatabase = std::move(database);
}

std::shared_ptr<const ContactsSnapshot> ContactsDatabase::snapshot() const {
    {
        std::lock_guard lock(mutex_);
        if (snapshot_)
            return snapshot_;
    }
    // The people were let go: brought back (a database is only ever made by
    // open(), never const itself).
    auto* self = const_cast<ContactsDatabase*>(this);
    std::optional<ContactsChange> change;
    std::shared_ptr<const ContactsSnapshot> current;
    {
        std::lock_guard reading(readMutex_);
        if (!self->restorePeople())
            change = self->read(false);
        // Taken before another thread may let the people go again.
        std::lock_guard lock(mutex_);
        current = snapshot_;
    }
    if (change)
        self->notify(*change, nullptr);
    return current;
}

std::uint64_t ContactsDatabase::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::vector<Source> ContactsDatabase::sources() const {
    {
        std::lock_guard lock(mutex_);
        if (kept_)
            return kept_->sources;
    }
    return snapshot()->sources();
}

std::vector<Group> ContactsDatabase::groups() const {
    {
        std::lock_guard lock(mutex_);
        if (kept_)
            return kept_->groups;
    }
    return snapshot()->groups();
}

std::size_t ContactsDatabase::peopleCount() const {
    {
        std::lock_guard lock(mutex_);
        if (kept_)
            return kept_->people;
    }
    return snapshot()->people().size();
}

std::uint64_t ContactsDatabase::peopleDigest() const {
    {
        std::lock_guard lock(mutex_);
        if (kept_)
            return kept_->peopleDigest;
    }
    return digestOfPeople(snapshot()->people());
}

// MARK: - Letting the people go

bool ContactsDatabase::releasePeople() {
    std::unique_lock reading(readMutex_);
    if (released_)
        return true;
    Released kept;
    std::shared_ptr<const ContactsSnapshot> current;
    {
        // The cache on disk stands for the snapshot: written by its reading
        // or read for it, with nothing read or saved since.
        std::lock_guard lock(mutex_);
        if (cacheStale_ || savedCacheState_.empty() || savedGeneration_ != generation_ || !snapshot_)
            return false;
        kept.cacheState = savedCacheState_;
        current = snapshot_;
    }
    // Nor replaced since; and every record id is in the id file.
    if (cache_->state() != kept.cacheState || !ids().release())
        return false;
    kept.files = files_.size();
    kept.filesDigest = digestOfFiles(files_);
    auto shown = std::make_shared<Kept>();
    shown->sources = current->sources();
    shown->groups = current->groups();
    shown->people = current->people().size();
    shown->peopleDigest = digestOfPeople(current->people());
    writeMarks(kept.cacheState, [&] { return marksOf(*current, *shown); });
    CardFiles files = std::move(files_);
    files_ = CardFiles();
    released_ = std::move(kept);
    {
        std::lock_guard lock(mutex_);
        snapshot_.reset();
        kept_ = std::move(shown);
    }
    reading.unlock();
    // Freed here, with no lock held (unless someone still holds them).
    current.reset();
    files = CardFiles();
    return true;
}

std::shared_ptr<const ReleasedView> ContactsDatabase::releasedView() const {
    // A generation stands for one set of people: the view stays true of it
    // while the people are let go again after being brought back.
    std::lock_guard lock(mutex_);
    if (kept_ && releasedView_ && releasedView_->generation_ == generation_)
        return releasedView_;
    return nullptr;
}

bool ContactsDatabase::restorePeople() {
    if (!released_)
        return true;
    Released kept = std::move(*released_);
    released_.reset();
    std::shared_ptr<const Kept> shown;
    {
        std::lock_guard lock(mutex_);
        shown = std::move(kept_);
    }
    CardFiles files;
    bool restored = false;
    if (cache_->state() == kept.cacheState && ids().asReleased()) {
        files = cache_->load(1);
        restored = files.size() == kept.files && digestOfFiles(files) == kept.filesDigest;
    }
    if (restored) {
        Reading reading;
        for (const auto& state : sources_) {
            auto again = std::make_shared<SourceState>();
            again->spec = state->spec;
            for (const auto& file : files)
                if (holdsFile(again->spec, file->path.view())) {
                    again->files.emplace_back(file->path.view());
                    again->cards.push_back(file);
                }
            reading.sources.push_back(std::move(again));
        }
        std::shared_ptr<ContactsSnapshot> snap = makeSnapshot(reading);
        // Every key had its id: the same ids as before (let go again).
        restored = ids().release();
        if (restored) {
            snap->sources_ = shown->sources;
            snap->groups_ = shown->groups;
            files_ = std::move(files);
            std::lock_guard lock(mutex_);
            snap->generation_ = generation_;
            snapshot_ = std::move(snap);
            return true;
        }
    }
    fnd::log(fnd::LogLevel::Warning,
             "Contacts: the card cache no longer holds the cards let go; every card file is read again");
    files_ = CardFiles();
    cacheStale_ = true;
    forgetChanges_ = true;
    auto empty = std::make_shared<ContactsSnapshot>();
    std::lock_guard lock(mutex_);
    empty->generation_ = generation_;
    snapshot_ = std::move(empty);
    releasedView_.reset();
    return false;
}

void ContactsDatabase::writeMarks(const std::string& cacheState, const std::function<CardMarks()>& make) {
    const fs::path idsFile = ids().file();
    const std::string idsState = fileState(idsFile);
    if (idsState.empty() || marksState_ == cacheState + '\n' + idsState)
        return;
    CardMarks marks = make();
    marks.cacheState = cacheState;
    marks.idsState = idsState;
    if (saveCardMarks(configuration_.stateFolder / kMarksFile, marks))
        marksState_ = cacheState + '\n' + idsState;
}

CardMarks ContactsDatabase::marksOf(const ContactsSnapshot& snapshot, const Kept& kept) const {
    CardMarks marks;
    for (const auto& state : sources_)
        marks.sources.push_back({state->spec, state->recordID});
    marks.groups = kept.groups;
    marks.people = kept.people;
    marks.peopleDigest = kept.peopleDigest;
    marks.files = files_;
    // In record id order: of two people of one name, the first is the one
    // nameAsWritten gives.
    for (const auto& person : snapshot.people())
        if (auto name = nameAsWrittenOf(*person))
            marks.namesAsWritten.push_back(
                {person->recordID(), std::move(name->first), std::move(name->second)});
    // Every person's marks, its card file found among the files (most
    // often the one after the last person's: ids are given in file order).
    marks.marked.reserve(snapshot.people().size());
    std::size_t next = 0;
    for (const auto& person : snapshot.people()) {
        const std::string_view file = person->location().file();
        const std::size_t at =
            next < files_.size() && files_[next]->path.view() == file ? next : files_.position(file);
        if (at >= files_.size()) {
            // Not among the files (never so): no person's marks, and a
            // start that finds files changed reads the cache.
            marks.marked.clear();
            break;
        }
        next = at + 1;
        // Its own identity: its UID, or what a card without UID is named
        // (a derived name has no '#': one kept apart is followed by '#').
        const std::string& uid = person->uid();
        const std::string_view identity = person->identity();
        const std::string_view own = uid.empty() ? identity.substr(0, identity.find('#')) : uid;
        marks.marked.push_back({person->recordID(), static_cast<std::uint32_t>(at), person->sourceID(),
                                markOfText(identity), markOfText(own), markOfText(uid), personTerm(*person)});
    }
    return marks;
}

// MARK: - Record ids

void ContactsDatabase::writeRecordIDs() {
    finishRecordIDs();
    if (!ids_->changed()) {
        // Nothing to write: let go now, as a reading with nothing new leaves them.
        ids_->release();
        return;
    }
    {
        std::lock_guard lock(idsMutex_);
        idsWriting_ = true;
    }
    // The record ids are asked for again only by a reading that changes
    // something, or a save: until then they wait in their file. Writing it
    // (and flushing it to disk) takes a while; the callers go on meanwhile.
    idsWriter_ = std::thread([this] {
        if (ids_->writeIfChanged())
            ids_->release();
        {
            std::lock_guard lock(idsMutex_);
            idsWriting_ = false;
        }
        idsWritten_.notify_all();
    });
}

void ContactsDatabase::waitForRecordIDs() const {
    std::unique_lock lock(idsMutex_);
    idsWritten_.wait(lock, [this] { return !idsWriting_; });
}

void ContactsDatabase::finishRecordIDs() {
    waitForRecordIDs();
    if (idsWriter_.joinable())
        idsWriter_.join();
}

RecordIDMap& ContactsDatabase::ids() {
    finishRecordIDs();
    return *ids_;
}

// MARK: - Settings

void ContactsDatabase::readSettingsLocked() {
    const fs::path file = configuration_.stateFolder / kSettingsFile;
    if (!fnd::FileManager::exists(file))
        return;
    auto value = fnd::PropertyList::readFile(file);
    if (!value || !value->isDictionary()) {
        fnd::logValues(fnd::LogLevel::Warning,
                       "Contacts: settings unreadable, defaults used: ", file.string());
        return;
    }
    const auto& d = value->asDictionary();
    auto integer = [&](const char* key, int fallback) {
        const fnd::Value& v = d.get(key);
        return v.isInteger() ? static_cast<int>(v.asInteger()) : fallback;
    };
    int status = integer("AuthorizationStatus", 0);
    if (status >= 0 && status <= 3)
        authorization_ = static_cast<AuthorizationStatus>(status);
    sortOrdering_ = integer("SortOrdering", static_cast<int>(kDefaultSortOrdering)) == 0
                        ? SortOrdering::ByFirstName
                        : SortOrdering::ByLastName;
    nameFormat_ = integer("CompositeNameFormat", static_cast<int>(kDefaultCompositeNameFormat)) == 1
                      ? CompositeNameFormat::LastNameFirst
                      : CompositeNameFormat::FirstNameFirst;
    settingsWritten_ = true;
}

void ContactsDatabase::writeSettingsLocked() {
    fnd::Dictionary d;
    d.set("AuthorizationStatus", static_cast<int>(authorization_));
    d.set("SortOrdering", static_cast<int>(sortOrdering_));
    d.set("CompositeNameFormat", static_cast<int>(nameFormat_));
    if (fnd::Status written =
            fnd::PropertyList::writeFile(configuration_.stateFolder / kSettingsFile, fnd::Value(std::move(d)),
                                         fnd::PropertyListFormat::Xml);
        !written)
        fnd::logValues(fnd::LogLevel::Error,
                       "Contacts: settings not written: ", written.error().localizedDescription());
    else
        settingsWritten_ = true;
}

AuthorizationStatus ContactsDatabase::authorizationStatus() const {
    return readSetting(authorization_);
}

void ContactsDatabase::setAuthorizationStatus(AuthorizationStatus status) {
    changeSetting(authorization_, status);
}

void ContactsDatabase::setAccessRequestAnswer(bool granted) {
    std::lock_guard lock(mutex_);
    accessAnswer_ = granted;
}

void ContactsDatabase::requestAccess(std::function<void(bool, const fnd::Error&)> completion) {
    bool granted;
    {
        std::lock_guard lock(mutex_);
        if (authorization_ == AuthorizationStatus::NotDetermined) {
            authorization_ = accessAnswer_ ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
            writeSettingsLocked();
        }
        granted = authorization_ == AuthorizationStatus::Authorized;
    }
    if (!completion)
        return;
    fnd::DispatchQueue::global()->async([completion = std::move(completion), granted] {
        fnd::Error error;
        if (!granted)
            error = makeError(kContactsErrorNotAuthorized, "Access to Contacts was denied");
        completion(granted, error);
    });
}

SortOrdering ContactsDatabase::sortOrdering() const {
    return readSetting(sortOrdering_);
}

void ContactsDatabase::setSortOrdering(SortOrdering ordering) {
    changeSetting(sortOrdering_, ordering);
}

std::optional<std::string> ContactsDatabase::nameAsWritten(std::string_view first,
                                                           std::string_view last) const {
    if (!anyNameAsWritten_)
        return std::nullopt;
    std::string key;
    key.reserve(first.size() + 1 + last.size());
    key.append(first).append(1, '\0').append(last);
    std::lock_guard lock(mutex_);
    const auto it = namesAsWritten_->find(key);
    return it == namesAsWritten_->end() ? std::nullopt : std::optional<std::string>(it->second);
}

CompositeNameFormat ContactsDatabase::compositeNameFormat() const {
    return readSetting(nameFormat_);
}

void ContactsDatabase::setCompositeNameFormat(CompositeNameFormat format) {
    changeSetting(nameFormat_, format);
}

// MARK: - Reading

unsigned ContactsDatabase::readingThreads() const {
    return configuration_.readingThreads ? configuration_.readingThreads
                                         : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
}

// One reading of the address books, in its steps: the sources and their
// card files listed, the changed files read, the skipped ones noted, the
// results taken into the reading, and the reading published and cached.
struct ContactsDatabase::ReadRun {
    // What became of a file to read.
    enum class Outcome : unsigned char {
        Read,      // read (or found unreadable, logged)
        Gone,      // gone since it was listed, or no regular file: left out, as a listing leaves it
        TooLarge,  // skipped: larger than a card file may be
        Refused,   // not yet read: its bytes were not left when it was claimed (see readChangedFiles)
        OverBound, // skipped: the files before it took the reading's bound
    };
    struct Wanted {
        ListedFile file; // its path is in the state's files
        std::shared_ptr<CardFile> previous;
        std::shared_ptr<CardFile> result;
        SourceState* state;
        std::size_t index; // in the state's files
        int folder = -1;   // the source's folder, open while the files are read
        Outcome outcome = Outcome::Read;
        const std::string& path() const { return state->files[index]; }
    };

    ReadRun(ContactsDatabase& database, bool first)
        : db(database), firstReading(first),
          largest(std::min(database.configuration_.maximumFileBytes, kLargestCardFileBytes)),
          bound(database.configuration_.maximumReadBytes) {}

    void listSources();
    void openFolders();
    void readChangedFiles();
    void readOne(Wanted& w, std::string& bytes, bool claim);
    void readRefusedInListingOrder();
    void noteSkipped();
    void takeResults();
    void compareWithLastReading();
    // Whether the start finds everything as its card marks name it: no file
    // to read, every marked file listed, the sources the same.
    bool asMarked(const CardMarks& marks) const;
    // The start with the people let go, as the marks name them.
    void startReleased(const CardMarks& marks);
    // The cards of the cache in place of their marks, for a start that
    // found something changed.
    void takeCardsFromCache(const CardMarks& marks);
    // The cache's files when they are those the marks name; else none, the
    // cache's files (if any) taken as the last reading's.
    std::optional<CardFiles> cacheAsMarked(const CardMarks& marks);
    // Whether the start may bring in only the changed files' people (see
    // startUpdated): the marks hold every person's, and the sources are
    // those marked.
    bool mayUpdate(const CardMarks& marks) const;
    // The start with the people let go, having read only the changed card
    // files: the cache, the marks and what the start shows besides the
    // people updated file by file. False, with nothing of the database
    // changed, when that can't be shown to give what a reading of every
    // file gives.
    bool startUpdated(const CardMarks& marks);
    // The cards of the cache in place of their marks, after the changed
    // files were read against the marks alone (startUpdated did not hold).
    void takeCardsFromCacheAfterReading(const CardMarks& marks);
    // The reading begun again, from the listing.
    void readAgain();
    // Every source's files become the reading's.
    void gatherFiles();
    void noteGoneSinceCache();
    std::optional<ContactsChange> publishAndSave();

    ContactsDatabase& db;
    const bool firstReading;
    // Files larger than this are skipped; so are those beyond the bound on
    // the bytes one reading reads.
    const std::uintmax_t largest;
    const std::uintmax_t bound;
    Reading reading;
    bool sourcesChanged = false;
    std::vector<Wanted> toRead;
    // Each source's folder, opened once while its files are read.
    std::vector<int> folders;
    std::atomic<std::uintmax_t> claimed{0};
    std::atomic<bool> refused{false};
    std::atomic<std::size_t> peopleDone{0};
    // The first reading's files read anew since the cache: as cached (none
    // when new) and as read now (none when gone).
    std::vector<std::pair<std::shared_ptr<CardFile>, std::shared_ptr<CardFile>>> sinceCache;
};

std::optional<ContactsChange> ContactsDatabase::read(bool firstReading) {
    // A reading compares with the people read before: back from the cache
    // when they were let go (or none, every file read anew, when they can't be).
    restorePeople();
    ReadRun run(*this, firstReading);
    run.sourcesChanged = std::exchange(forgetChanges_, false);
    run.listSources();
    const std::unique_ptr<CardMarks> marks = std::move(startMarks_);
    bool updating = false;
    if (marks) {
        if (run.asMarked(*marks)) {
            run.startReleased(*marks);
            return std::nullopt;
        }
        updating = run.mayUpdate(*marks);
        if (!updating)
            run.takeCardsFromCache(*marks);
    }
    run.readChangedFiles();
    run.noteSkipped();
    run.takeResults();
    if (updating) {
        if (run.startUpdated(*marks))
            return std::nullopt;
        run.takeCardsFromCacheAfterReading(*marks);
    }
    run.compareWithLastReading();
    if (firstReading)
        run.noteGoneSinceCache();
    return run.publishAndSave();
}

// The sources of every address book, and their card files: a file known
// from the last reading with the same size and stamp keeps its cards, any
// other is to be read.
void ContactsDatabase::ReadRun::listSources() {
    std::set<std::string> seenKeys;
    const CardFiles& known = db.files_;
    // Files are listed in path order, the order files_ keeps: the file
    // after the last one found there is most often the next one listed.
    std::size_t following = 0;
    for (const auto& location : db.configuration_.addressBooks) {
        fnd::Result<std::vector<SourceSpec>> found =
            discoverSources(location.path, location.readOnly, location.placeName);
        if (!found)
            fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", found.error().localizedDescription());
        std::vector<SourceSpec> specs = std::move(found).valueOr({});
        for (auto& spec : specs) {
            if (!seenKeys.insert(spec.key).second)
                continue; // the same address book given twice
            auto state = std::make_shared<SourceState>();
            state->spec = std::move(spec);
            // A file the last reading did not have is read: its reader looks
            // at its size and stamp once the file is open.
            // Listed in path order too: the file after the last one found
            // is most often the one asked about.
            std::size_t next = 0;
            std::vector<ListedFile> listed =
                listCardFiles(state->spec, db.readingThreads(), [&known, &next](std::string_view path) {
                    const std::size_t at =
                        next < known.size() && known[next]->path.view() == path ? next : known.position(path);
                    if (at < known.size())
                        next = at + 1;
                    return at < known.size();
                });
            state->files.reserve(listed.size());
            state->cards.reserve(listed.size());
            for (auto& file : listed) {
                // The path, kept once (the reference stays: the room was made).
                const std::string& path = state->files.emplace_back(std::move(file.path));
                const std::size_t at = following < known.size() && known[following]->path.view() == path
                                           ? following
                                           : known.position(path);
                if (at < known.size())
                    following = at + 1;
                std::shared_ptr<CardFile> same = at < known.size() ? known[at] : nullptr;
                if (same && !same->skipped && same->size == file.size && same->stamp == file.stamp) {
                    state->cards.push_back(std::move(same));
                    continue;
                }
                state->cards.emplace_back();
                toRead.push_back({std::move(file), same, nullptr, state.get(), state->files.size() - 1});
            }
            reading.sources.push_back(std::move(state));
        }
    }
}

bool ContactsDatabase::ReadRun::asMarked(const CardMarks& marks) const {
    if (!toRead.empty() || reading.sources.size() != marks.sources.size())
        return false;
    // Every file listed was found among the marks, the same: the same
    // files when as many marks were found as there are, each once.
    std::vector<const CardFile*> found;
    for (std::size_t i = 0; i < marks.sources.size(); ++i) {
        if (!sameSpec(reading.sources[i]->spec, marks.sources[i].spec))
            return false;
        for (const auto& file : reading.sources[i]->cards)
            found.push_back(file.get());
    }
    if (found.size() != marks.files.size())
        return false;
    // One file listed by two sources (a file source inside a folder source)
    // is found twice.
    if (reading.sources.size() > 1) {
        std::sort(found.begin(), found.end());
        if (std::adjacent_find(found.begin(), found.end()) != found.end())
            return false;
    }
    return true;
}

void ContactsDatabase::ReadRun::startReleased(const CardMarks& marks) {
    auto shown = std::make_shared<Kept>();
    for (std::size_t i = 0; i < marks.sources.size(); ++i) {
        SourceState& state = *reading.sources[i];
        state.recordID = marks.sources[i].recordID;
        shown->sources.push_back(sourceOf(state.spec, state.recordID));
        std::vector<std::string>().swap(state.files);
        std::vector<std::shared_ptr<CardFile>>().swap(state.cards);
    }
    std::sort(shown->sources.begin(), shown->sources.end(),
              [](const Source& a, const Source& b) { return a.recordID < b.recordID; });
    shown->groups = marks.groups;
    shown->people = static_cast<std::size_t>(marks.people);
    shown->peopleDigest = marks.peopleDigest;
    db.sources_ = std::move(reading.sources);
    db.released_ = Released{marks.cacheState, marks.files.size(), digestOfFiles(marks.files)};
    db.files_ = CardFiles();
    db.cacheStale_ = false;
    // In record id order: of two people of one name, the first one's.
    auto names = std::make_shared<std::unordered_map<std::string, std::string>>();
    for (const NameAsWritten& name : marks.namesAsWritten)
        names->emplace(name.names, name.written);
    std::vector<std::string> folders = db.foldersToWatch();
    std::lock_guard lock(db.mutex_);
    db.anyNameAsWritten_ = !names->empty();
    db.namesAsWritten_ = std::move(names);
    // As a first reading publishes its snapshot, and the cache it read
    // stands for it with nothing changed since.
    db.snapshot_.reset();
    db.kept_ = std::move(shown);
    db.generation_++;
    db.journal_.clear();
    db.journalPeople_ = 0;
    db.journalBase_ = db.generation_;
    if (db.cacheStateRead_.empty())
        db.sinceStartCache_.reset();
    else
        db.sinceStartCache_.emplace();
    db.startCacheState_ = db.cacheStateRead_;
    db.firstGeneration_ = db.generation_;
    db.savedCacheState_ = marks.cacheState;
    db.savedGeneration_ = db.generation_;
    db.watchedFolders_ = std::move(folders);
    db.updateWatchesLocked();
}

std::optional<CardFiles> ContactsDatabase::ReadRun::cacheAsMarked(const CardMarks& marks) {
    // The marks on disk no longer say what is (a file or a source changed):
    // written anew once the people are let go.
    db.marksState_.clear();
    CardFiles cached = db.cache_->load(1);
    if (cached.size() == marks.files.size() && digestOfFiles(cached) == digestOfFiles(marks.files))
        return cached;
    // The cache does not hold what its marks say: read as without them.
    fnd::log(fnd::LogLevel::Warning, "Contacts: the card cache is not as its marks say; it is read as it is");
    db.files_ = std::move(cached);
    if (db.files_.empty())
        db.cacheStateRead_.clear();
    return std::nullopt;
}

void ContactsDatabase::ReadRun::takeCardsFromCache(const CardMarks& marks) {
    std::optional<CardFiles> loaded = cacheAsMarked(marks);
    if (!loaded) {
        reading = Reading();
        toRead.clear();
        listSources();
        return;
    }
    CardFiles& cached = *loaded;
    // The same files in the same order: each mark's file is at the mark's place.
    std::size_t following = 0;
    auto cardsOf = [&](const std::shared_ptr<CardFile>& mark) {
        const std::size_t at = following < marks.files.size() && marks.files[following] == mark
                                   ? following
                                   : marks.files.position(mark->path.view());
        following = at + 1;
        return cached[at];
    };
    for (const auto& state : reading.sources)
        for (auto& file : state->cards)
            if (file)
                file = cardsOf(file);
    following = 0;
    for (Wanted& w : toRead)
        if (w.previous)
            w.previous = cardsOf(w.previous);
    db.files_ = std::move(cached);
}

void ContactsDatabase::ReadRun::readAgain() {
    reading = Reading();
    toRead.clear();
    sinceCache.clear();
    folders.clear();
    claimed = 0;
    refused = false;
    peopleDone = 0;
    listSources();
    readChangedFiles();
    noteSkipped();
    takeResults();
}

void ContactsDatabase::ReadRun::takeCardsFromCacheAfterReading(const CardMarks& marks) {
    std::optional<CardFiles> loaded = cacheAsMarked(marks);
    if (!loaded) {
        readAgain();
        return;
    }
    CardFiles& cached = *loaded;
    // The same files in the same order: each mark's file is at the mark's place.
    auto cachedOf = [&](const std::shared_ptr<CardFile>& file) -> std::shared_ptr<CardFile> {
        const std::size_t at = marks.files.position(file->path.view());
        return at < marks.files.size() && marks.files[at] == file ? cached[at] : nullptr;
    };
    for (const auto& state : reading.sources)
        for (auto& file : state->cards) {
            if (auto same = cachedOf(file)) {
                file = std::move(same);
                continue;
            }
            // Read with its mark to compare with: bytes found the same took
            // the mark's cards (none), as readOne takes the cached ones.
            const std::size_t at = marks.files.position(file->path.view());
            if (at == marks.files.size())
                continue;
            const CardFile& mark = *marks.files[at];
            if (!mark.skipped && !file->skipped && file->digest == mark.digest && file->people.empty() &&
                file->groups.empty()) {
                auto again = std::make_shared<CardFile>(*cached[at]);
                again->size = file->size;
                again->stamp = file->stamp;
                file = std::move(again);
            }
        }
    for (auto& [before, after] : sinceCache)
        if (before)
            if (auto same = cachedOf(before))
                before = std::move(same);
    gatherFiles();
    db.files_ = std::move(cached);
}

bool ContactsDatabase::ReadRun::mayUpdate(const CardMarks& marks) const {
    if (sourcesChanged || !marks.hasMarked || reading.sources.size() != marks.sources.size())
        return false;
    for (std::size_t i = 0; i < marks.sources.size(); ++i)
        if (!sameSpec(reading.sources[i]->spec, marks.sources[i].spec))
            return false;
    return true;
}

// Why the start so equals a reading of every file (the files listed as
// marked keep the people the cache holds for them, as a reading takes them
// from the cache):
// - The record ids: a reading gives each person the id of its key (its
//   source's and its identity); the record id file is the one the marks
//   were written with (the start checked its state), which held every
//   marked person's key with the marked id. The people kept keep their
//   identities (below), so their ids; the people read anew are given theirs
//   here in the order a reading asks for them (sources, files and cards in
//   listing order), so a key new to the file gets the id a reading gives it.
// - The identities: a reading gives a card its own identity (ownIdentity)
//   unless an earlier card of its source has it (then it is kept apart).
//   In a source whose files changed, the start goes on only when no person
//   read anew has an identity (as given or its own) of a person kept or the
//   identity of another one read anew, and no person kept apart lost a card
//   of its own identity (their digests compared: digests that differ tell
//   identities that differ). Then a reading gives every person read anew
//   its own identity (no card before or after it has it), and the people
//   kept theirs as marked: the cards of each own identity are the same
//   ones in the same order as when they were marked, and a card kept apart
//   is named after its own file and content. Other sources read as before.
// - The groups: a source whose files changed holds none, as marked and as
//   read (members are found by the people of the source).
// - The count and the digest: the people kept and those read anew, each
//   once; the digest is a sum of a part per person.
// - The names written family name first: those marked of the people kept
//   and those of the people read anew, in record id order.
// - The people changed since the cache: those read anew, and every person
//   of a UID of a card read anew or gone, as noteChangesSinceCache finds
//   them (by their UIDs' digests: a digest shared by chance names more
//   people, never fewer).
bool ContactsDatabase::ReadRun::startUpdated(const CardMarks& marks) {
    const std::optional<std::vector<MarkedPerson>> marked = readMarkedPeople(marks);
    if (!marked)
        return false;
    const CardFiles& now = reading.files;
    std::size_t listed = 0;
    for (const auto& state : reading.sources)
        listed += state->cards.size();
    if (listed != now.size())
        return false; // a file listed by two sources
    constexpr std::size_t kNone = std::string::npos;
    // The files now and their marks, both in path order: from[i], the mark
    // whose people and groups the i-th file keeps (kNone: read anew, or
    // new); kept[j], where the j-th mark's file is now when it keeps them
    // (kNone: gone, or read anew).
    std::vector<std::size_t> from(now.size(), kNone);
    std::vector<std::size_t> kept(marks.files.size(), kNone);
    for (std::size_t i = 0, j = 0; i < now.size() && j < marks.files.size();) {
        const std::string_view a = now[i]->path.view();
        const std::string_view b = marks.files[j]->path.view();
        if (a != b) {
            a < b ? ++i : ++j;
            continue;
        }
        const CardFile& file = *now[i];
        const CardFile& mark = *marks.files[j];
        // Listed as marked, or its bytes found the same (readOne took the
        // mark's cards): the cache's people and groups of the mark.
        if (now[i] == marks.files[j] || (!mark.skipped && !file.skipped && file.digest == mark.digest &&
                                         file.people.empty() && file.groups.empty())) {
            from[i] = j;
            kept[j] = i;
        }
        ++i, ++j;
    }
    // The sources whose people change.
    const std::size_t sourceCount = reading.sources.size();
    std::vector<char> affected(sourceCount, 0);
    auto sourceOf = [&](RecordID id) {
        for (std::size_t k = 0; k < sourceCount; ++k)
            if (marks.sources[k].recordID == id)
                return k;
        return kNone;
    };
    for (std::size_t j = 0; j < marks.files.size(); ++j)
        if (kept[j] == kNone) {
            std::size_t k = 0;
            while (k < sourceCount && !holdsFile(reading.sources[k]->spec, marks.files[j]->path.view()))
                ++k;
            if (k == sourceCount)
                return false;
            affected[k] = 1;
        }
    struct Anew {
        std::size_t source;
        std::size_t file; // in now
    };
    std::vector<Anew> anew;
    // A source's files are in path order, as now: most often the file after
    // the last one is the next one.
    std::size_t next = 0;
    for (std::size_t k = 0; k < sourceCount; ++k)
        for (const auto& file : reading.sources[k]->cards) {
            const std::size_t i =
                next < now.size() && now[next] == file ? next : now.position(file->path.view());
            if (i == now.size() || now[i] != file)
                return false;
            next = i + 1;
            if (from[i] != kNone)
                continue;
            if (!file->groups.empty())
                return false;
            affected[k] = 1;
            anew.push_back({k, i});
        }
    for (const Group& group : marks.groups) {
        const std::size_t k = sourceOf(group.sourceID);
        if (k == kNone || affected[k])
            return false;
    }
    // The people gone (with their files, or read anew) and their UIDs; in
    // the sources that change, the identities (as given, and their own) of
    // the people kept, and the own identities of those gone.
    std::vector<std::vector<std::uint64_t>> identities(sourceCount), gone(sourceCount);
    std::vector<RecordID> dropped;
    std::vector<std::uint64_t> uids;
    for (const MarkedPerson& person : *marked) {
        const std::size_t k = sourceOf(person.sourceID);
        if (k == kNone)
            return false;
        if (kept[person.file] == kNone) {
            dropped.push_back(person.recordID);
            if (person.uid)
                uids.push_back(person.uid);
            gone[k].push_back(person.ownIdentity);
        } else if (affected[k]) {
            identities[k].push_back(person.identity);
            identities[k].push_back(person.ownIdentity);
        }
    }
    for (std::size_t k = 0; k < sourceCount; ++k) {
        std::sort(identities[k].begin(), identities[k].end());
        std::sort(gone[k].begin(), gone[k].end());
    }
    // A person kept apart stays so while every card of its own identity
    // stays: none of them gone (none new either: below).
    for (const MarkedPerson& person : *marked) {
        const std::size_t k = sourceOf(person.sourceID);
        if (kept[person.file] != kNone && affected[k] && person.identity != person.ownIdentity &&
            std::binary_search(gone[k].begin(), gone[k].end(), person.ownIdentity))
            return false;
    }
    // The people read anew, in listing order, with their own identities:
    // none an identity of a person kept or of another one read anew.
    struct Added {
        std::shared_ptr<Person> person;
        std::size_t source;
        std::uint32_t file;
        std::string identity;
    };
    std::vector<Added> added;
    std::vector<std::vector<std::uint64_t>> identitiesAnew(sourceCount);
    for (const Anew& a : anew) {
        const CardFile& file = *now[a.file];
        const bool oneCard = file.people.size() == 1;
        for (const auto& person : file.people) {
            std::string identity;
            ownIdentity(
                *person, [&file] { return fileNameOf(file.path.view()); }, oneCard, identity);
            const std::uint64_t mark = markOfText(identity);
            if (std::binary_search(identities[a.source].begin(), identities[a.source].end(), mark) ||
                std::find(identitiesAnew[a.source].begin(), identitiesAnew[a.source].end(), mark) !=
                    identitiesAnew[a.source].end())
                return false;
            identitiesAnew[a.source].push_back(mark);
            added.push_back({person, a.source, static_cast<std::uint32_t>(a.file), std::move(identity)});
        }
    }
    // Every key of the file with its id as read (no line of it damaged).
    RecordIDMap& ids = db.ids();
    ids.reserve(0);
    if (ids.changed())
        return false;
    // The cache on disk updated: the files kept copied, those read anew written.
    if (!db.cache_->saveUpdated(marks.cacheState, marks.files, now, from))
        return false;

    CardMarks updated;
    updated.cacheState = db.cache_->state();
    updated.sources = marks.sources;
    updated.groups = marks.groups;
    updated.files = now;
    updated.marked.reserve(marked->size() - dropped.size() + added.size());
    for (MarkedPerson person : *marked)
        if (kept[person.file] != kNone) {
            person.file = static_cast<std::uint32_t>(kept[person.file]);
            updated.marked.push_back(person);
        }
    std::sort(dropped.begin(), dropped.end());
    for (const NameAsWritten& name : marks.namesAsWritten)
        if (!std::binary_search(dropped.begin(), dropped.end(), name.person))
            updated.namesAsWritten.push_back(name);
    std::vector<RecordID> changed;
    // What can be told of the people without bringing them back (see
    // ReleasedView): the marks as updated, and the people read anew, given
    // their record ids, sources and identities here as a reading gives them.
    auto view = std::make_shared<ReleasedView>();
    view->people_.reserve(added.size());
    for (Added& a : added) {
        const SourceState& state = *reading.sources[a.source];
        const RecordID id = ids.idFor(personKey(state.spec.key, a.identity));
        // Not yet in any snapshot: set in place, as a reading sets them.
        a.person->setLocation(id, marks.sources[a.source].recordID);
        a.person->setIdentity(a.identity);
        view->people_.push_back(a.person);
        const std::string& uid = a.person->uid();
        const std::uint64_t identity = markOfText(a.identity);
        updated.marked.push_back(
            {id, a.file, a.person->sourceID(), identity, identity, markOfText(uid), personTerm(*a.person)});
        if (auto name = nameAsWrittenOf(*a.person))
            updated.namesAsWritten.push_back({id, std::move(name->first), std::move(name->second)});
        if (!uid.empty())
            uids.push_back(markOfText(uid));
        changed.push_back(id);
    }
    std::stable_sort(updated.namesAsWritten.begin(), updated.namesAsWritten.end(),
                     [](const NameAsWritten& a, const NameAsWritten& b) { return a.person < b.person; });
    updated.people = updated.marked.size();
    for (const MarkedPerson& person : updated.marked)
        updated.peopleDigest += person.term;
    std::sort(uids.begin(), uids.end());
    for (const MarkedPerson& person : updated.marked)
        if (person.uid && std::binary_search(uids.begin(), uids.end(), person.uid))
            changed.push_back(person.recordID);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

    std::sort(view->people_.begin(), view->people_.end(),
              [](const PersonPtr& a, const PersonPtr& b) { return a->recordID() < b->recordID(); });
    for (const auto& person : view->people_)
        if (!person->uid().empty())
            view->uids_.push_back(markOfText(person->uid()));
    std::sort(view->uids_.begin(), view->uids_.end());
    view->uids_.erase(std::unique(view->uids_.begin(), view->uids_.end()), view->uids_.end());
    view->marked_.reserve(updated.marked.size());
    for (const MarkedPerson& person : updated.marked) {
        view->marked_.push_back({person.recordID, person.sourceID});
        if (std::binary_search(view->uids_.begin(), view->uids_.end(), person.identity))
            view->byIdentity_.emplace_back(person.identity, person.recordID);
    }
    std::sort(view->byIdentity_.begin(), view->byIdentity_.end());
    // The people kept are marked in record id order, those read anew after
    // them: only the latter are put in order, and the two merged.
    auto byRecordID = [](const ReleasedView::Mark& a, const ReleasedView::Mark& b) {
        return a.recordID < b.recordID;
    };
    const auto inOrder = std::is_sorted_until(view->marked_.begin(), view->marked_.end(), byRecordID);
    std::sort(inOrder, view->marked_.end(), byRecordID);
    std::inplace_merge(view->marked_.begin(), inOrder, view->marked_.end(), byRecordID);

    startReleased(updated);
    {
        std::lock_guard lock(db.mutex_);
        if (db.sinceStartCache_)
            db.sinceStartCache_ = std::move(changed);
        view->generation_ = db.generation_;
        view->sources_ = db.kept_->sources;
        view->groups_ = db.kept_->groups;
        db.releasedView_ = std::move(view);
    }
    // The marks written for the ids once their file holds every one. (The
    // state is a copy: the marks it is written into are taken from `updated`.)
    db.writeRecordIDs();
    const std::string cacheState = updated.cacheState;
    if (!db.ids().changed())
        db.writeMarks(cacheState, [&updated] {
            CardMarks marks = std::move(updated);
            return marks;
        });
    return true;
}

// Each file is opened by its name in its source's folder, opened once:
// the folder's path is not looked up again for every file.
void ContactsDatabase::ReadRun::openFolders() {
    std::map<const SourceState*, int> folderOf;
    for (const auto& state : reading.sources)
        if (!state->spec.singleFile)
            folderOf.emplace(state.get(), folders.emplace_back(::open(state->spec.path.c_str(),
                                                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    for (Wanted& w : toRead) {
        auto it = folderOf.find(w.state);
        w.folder = it == folderOf.end() ? -1 : it->second;
    }
}

// Reads one file to read (and parses it when its content changed), or
// notes why not. With `claim`, its bytes are first claimed from the
// reading's bound.
void ContactsDatabase::ReadRun::readOne(Wanted& w, std::string& bytes, bool claim) {
    const std::string& path = w.path();
    if (w.file.looked && w.file.size > largest) {
        w.outcome = Outcome::TooLarge;
        return;
    }
    const char* name = w.folder >= 0 ? fileNameOf(path).data() : path.c_str();
    const int folder = w.folder >= 0 ? w.folder : AT_FDCWD;
    const int fd = openCardFile(folder, name);
    if (!w.file.looked) {
        // Its size and stamp, of the file as opened (as listed when it
        // can't be opened).
        struct stat st;
        if ((fd >= 0 ? ::fstat(fd, &st) : ::fstatat(folder, name, &st, 0)) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            w.outcome = Outcome::Gone;
            return;
        }
        w.file.size = static_cast<std::uintmax_t>(st.st_size);
        w.file.stamp = fileStampOf(st);
        w.file.looked = true;
        if (w.file.size > largest) {
            if (fd >= 0)
                ::close(fd);
            w.outcome = Outcome::TooLarge;
            return;
        }
    }
    if (claim && claimed.fetch_add(w.file.size) + w.file.size > bound) {
        refused = true;
        if (fd >= 0)
            ::close(fd);
        w.outcome = Outcome::Refused;
        return;
    }
    const bool read = fd >= 0 && readWholeFile(fd, w.file.size, largest, bytes);
    if (fd >= 0)
        ::close(fd);
    if (!read) {
        fnd::logValues(fnd::LogLevel::Error, "Contacts: ", path, " can't be read");
        w.result = makeCardFile(path);
    } else if (w.previous && !w.previous->skipped && digest64(bytes) == w.previous->digest) {
        // Touched, not changed: the cards read before stand.
        w.result = std::make_shared<CardFile>(*w.previous);
    } else {
        w.result = parseCardFile(path, bytes);
    }
    w.result->size = w.file.size;
    w.result->stamp = w.file.stamp;
    if (bytes.capacity() > kKeptBufferBytes)
        std::string().swap(bytes); // a large file's room is not kept for the small ones
    w.outcome = Outcome::Read;
}

// The files that changed, read (and parsed when their content changed)
// on a few threads; skipped when too large or beyond the reading's bound.
//
// The bound leaves out the files, in listing order, whose bytes the files
// before them did not leave. The readers claim each file's bytes from one
// count as they go: while the claims stay within the bound, every file is
// read, as in that order. Once a claim is refused, the listing order
// decides after the readers are done (readRefusedInListingOrder).
void ContactsDatabase::ReadRun::readChangedFiles() {
    openFolders();
    // A few threads each read and parse whole files, taking them in small
    // batches. A thread keeps its buffer from file to file, and parsing
    // keeps its scratch room per thread, so that the threads seldom wait for
    // the program's one heap (see app/main.cpp).
    constexpr std::size_t kBatch = 16;
    const auto& progress = db.configuration_.progress;
    std::atomic<std::size_t> next{0}, filesDone{0};
    auto readAndParse = [&](bool caller) {
        std::string bytes;
        std::size_t batches = 0;
        for (std::size_t begin; (begin = next.fetch_add(kBatch)) < toRead.size();) {
            const std::size_t end = std::min(begin + kBatch, toRead.size());
            std::size_t people = 0;
            for (std::size_t n = begin; n < end; ++n) {
                readOne(toRead[n], bytes, true);
                people += toRead[n].result ? toRead[n].result->people.size() : 0;
            }
            const std::size_t files = filesDone.fetch_add(end - begin) + (end - begin);
            const std::size_t total = peopleDone.fetch_add(people) + people;
            if (caller && progress && ++batches % 8 == 0)
                progress(files, toRead.size(), total);
        }
    };
    runOnThreads(static_cast<unsigned>(std::min<std::size_t>(db.readingThreads(), toRead.size() / 64 + 1)),
                 readAndParse);
    if (refused)
        readRefusedInListingOrder();
    for (int folder : folders)
        if (folder >= 0)
            ::close(folder);
    if (progress && !toRead.empty())
        progress(toRead.size(), toRead.size(), peopleDone);
}

// The bound ran out: in listing order, a file whose bytes the files
// before it left is read (now, if its claim was refused), and one whose
// bytes they did not leave is skipped (if read, let go).
void ContactsDatabase::ReadRun::readRefusedInListingOrder() {
    std::uintmax_t left = bound;
    std::string bytes;
    for (Wanted& w : toRead) {
        if (w.outcome == Outcome::Gone || w.outcome == Outcome::TooLarge)
            continue;
        if (w.file.size > left) {
            w.outcome = Outcome::OverBound;
            w.result.reset();
            continue;
        }
        left -= w.file.size;
        if (w.outcome == Outcome::Refused)
            readOne(w, bytes, false);
    }
}

// The files skipped, in listing order: logged (once, while they stay as
// they are) and kept as skipped card files.
void ContactsDatabase::ReadRun::noteSkipped() {
    for (Wanted& w : toRead) {
        if (w.outcome != Outcome::TooLarge && w.outcome != Outcome::OverBound)
            continue;
        const bool tooLarge = w.outcome == Outcome::TooLarge;
        if (!w.previous || !w.previous->skipped || w.previous->size != w.file.size ||
            w.previous->stamp != w.file.stamp) {
            fnd::logValues(
                fnd::LogLevel::Warning, "Contacts: ", w.path(), " (", w.file.size, " bytes) is skipped: ",
                tooLarge ? "it is larger than the limit of " : "this reading has read its limit of ",
                tooLarge ? largest : bound, " bytes");
            countSkippedCardFile();
        }
        auto skipped = makeCardFile(w.path());
        skipped->size = w.file.size;
        skipped->stamp = w.file.stamp;
        skipped->skipped = true;
        w.result = std::move(skipped);
    }
}

// The files read take their places in their sources (those gone since
// they were listed left out), and every source's files, as listed, become
// the reading's.
void ContactsDatabase::ReadRun::takeResults() {
    bool anyGone = false;
    for (auto& w : toRead) {
        if (w.outcome == Outcome::Gone) {
            anyGone = true; // never known: nothing changed
            continue;
        }
        const bool same = w.previous && w.result->digest == w.previous->digest && !w.result->skipped &&
                          !w.previous->skipped && w.result->people == w.previous->people;
        if (!same)
            reading.changed = true;
        if (!same && firstReading)
            sinceCache.emplace_back(w.previous, w.result);
        db.cacheStale_ = true; // at least the times changed
        w.state->cards[w.index] = std::move(w.result);
    }
    if (anyGone)
        for (const auto& state : reading.sources) {
            // The files gone since they were listed are left out: none has its cards.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < state->cards.size(); ++i)
                if (state->cards[i]) {
                    state->files[kept].swap(state->files[i]);
                    state->cards[kept++].swap(state->cards[i]);
                }
            state->files.resize(kept);
            state->cards.resize(kept);
        }
    gatherFiles();
}

void ContactsDatabase::ReadRun::gatherFiles() {
    CardFiles::Files all;
    std::size_t count = 0;
    for (const auto& state : reading.sources)
        count += state->cards.size();
    all.reserve(count);
    for (const auto& state : reading.sources)
        all.insert(all.end(), state->cards.begin(), state->cards.end());
    reading.files = CardFiles(std::move(all));
}

// Whether the files and the sources are those of the last reading.
void ContactsDatabase::ReadRun::compareWithLastReading() {
    if (reading.changed)
        db.cacheStale_ = true;
    // Both by path: the same files when the paths match one by one.
    if (reading.files.size() != db.files_.size() ||
        !std::equal(reading.files.begin(), reading.files.end(), db.files_.begin(),
                    [](const auto& a, const auto& b) { return a->path.view() == b->path.view(); }))
        reading.changed = db.cacheStale_ = true;
    if (reading.sources.size() != db.sources_.size())
        sourcesChanged = true;
    else
        for (std::size_t i = 0; i < db.sources_.size(); ++i) {
            const SourceSpec& a = db.sources_[i]->spec;
            const SourceSpec& b = reading.sources[i]->spec;
            if (a.key != b.key || a.place != b.place || a.name != b.name || a.type != b.type ||
                a.readOnly != b.readOnly)
                sourcesChanged = true;
        }
}

// The files gone since the cache: those of files_ not read now (both by path).
void ContactsDatabase::ReadRun::noteGoneSinceCache() {
    auto now = reading.files.begin();
    for (const auto& file : db.files_) {
        const std::string_view path = file->path.view();
        while (now != reading.files.end() && (*now)->path.view() < path)
            ++now;
        if (now == reading.files.end() || (*now)->path.view() != path)
            sinceCache.emplace_back(file, nullptr);
    }
}

// The reading's files become the database's, published as a new snapshot
// when anything changed, while the cache is written; the change, or
// nullopt when there is none to tell.
std::optional<ContactsChange> ContactsDatabase::ReadRun::publishAndSave() {
    db.files_ = std::move(reading.files);
    // The cache is written (and flushed to disk) on a thread of its own
    // while the snapshot is made: it reads files_ and the values, the
    // places and the UIDs of their people, none of which publishing changes
    // (it sets the people's record ids and identities only).
    const bool saving = db.cacheStale_;
    bool saved = false;
    std::jthread saver;
    if (saving)
        saver = std::jthread([this, &saved] { saved = db.cache_->save(db.files_); });
    std::optional<ContactsChange> change;
    if (firstReading || reading.changed || sourcesChanged) {
        change.emplace();
        change->sourcesChanged = sourcesChanged;
        db.publish(reading, firstReading, *change);
    }
    if (firstReading)
        db.noteChangesSinceCache(sinceCache);
    db.writeRecordIDs();
    // Only the start's reading leaves the file to its thread: a later one
    // (a reload, a save) gives few ids, and a save's caller may open the
    // state again as soon as it returns (another handle, the next run).
    if (!firstReading)
        db.finishRecordIDs();
    if (saver.joinable())
        saver.join();
    if (saving && saved)
        db.cacheStale_ = false;
    {
        // Which snapshot the cache on disk stands for. A reading that
        // changed no file leaves it standing for the one before.
        const std::string state =
            saved || (firstReading && !db.cacheStale_) ? db.cache_->state() : std::string();
        std::lock_guard lock(db.mutex_);
        if (db.cacheStale_) {
            db.savedCacheState_.clear();
        } else if (saved || firstReading) {
            db.savedCacheState_ = state;
            db.savedGeneration_ = db.generation_;
        }
    }
    if (!change || (!firstReading && change->empty()))
        return std::nullopt;
    return change;
}

std::shared_ptr<ContactsSnapshot>
ContactsDatabase::makeSnapshot(Reading& reading,
                               const std::function<void(const ContactsSnapshot&)>& meanwhile) {
    auto snap = std::make_shared<ContactsSnapshot>();
    RecordIDMap& ids = this->ids();
    {
        // Room for every key at once (a first reading gives every one its id).
        std::size_t keys = reading.sources.size();
        for (const auto& state : reading.sources)
            for (const auto& file : state->cards)
                keys += file->people.size() + file->groups.size();
        ids.reserve(keys);
    }
    for (const auto& state : reading.sources) {
        const SourceSpec& spec = state->spec;
        state->recordID = ids.idFor(spec.key);
        snap->sources_.push_back(sourceOf(spec, state->recordID));

        // Views of the published people's own strings.
        std::unordered_set<std::string_view> identities;
        std::unordered_map<std::string_view, RecordID> byUID; // within the source, for group members
        identities.reserve(state->files.size());
        const bool hasGroups = std::any_of(state->cards.begin(), state->cards.end(),
                                           [](const auto& file) { return !file->groups.empty(); });
        // The record-id key of each person: "person\t<source>\t<identity>",
        // built in one buffer.
        std::string key = personKey(spec.key, "");
        const std::size_t keyStem = key.size();
        std::string identity;
        for (std::size_t f = 0; f < state->files.size(); ++f) {
            const std::string& path = state->files[f];
            const auto& file = state->cards[f];
            // Found when first needed (a card without UID, or one sharing
            // its UID): most cards name neither their file nor their place.
            std::string_view fileName;
            auto fileNamed = [&]() -> std::string_view {
                if (fileName.empty())
                    fileName = fileNameOf(path);
                return fileName;
            };
            const bool oneCard = file->people.size() + file->groups.size() == 1;
            for (auto& person : file->people) {
                ownIdentity(*person, fileNamed, oneCard, identity);
                if (identities.count(identity)) {
                    fnd::logValues(fnd::LogLevel::Warning, "Contacts: card ", person->location().index + 1,
                                   " of ", path,
                                   " has the UID of another card of its address book; the two are kept "
                                   "apart as two people");
                    identity.append("#")
                        .append(fileNamed())
                        .append("#")
                        .append(hex64(person->location().digest));
                    for (int n = 2; identities.count(identity); ++n)
                        identity += "#" + std::to_string(n);
                }
                key.resize(keyStem);
                key += identity;
                const RecordID id = ids.idFor(key);
                std::shared_ptr<const Person> published = person;
                if (person->recordID() != id || person->sourceID() != state->recordID ||
                    person->identity() != identity) {
                    if (person->recordID() == kInvalidRecordID) {
                        // Not yet in any snapshot: set in place.
                        person->setLocation(id, state->recordID);
                        person->setIdentity(identity);
                    } else {
                        auto copy = std::make_shared<Person>(*person);
                        copy->setLocation(id, state->recordID);
                        copy->setIdentity(identity);
                        published = copy;
                    }
                }
                if (hasGroups && !person->uid().empty() && identity == person->uid())
                    byUID.emplace(person->uid(), id);
                identities.insert(published->identity());
                snap->people_.push_back(std::move(published));
            }
        }
        for (std::size_t f = 0; hasGroups && f < state->files.size(); ++f) {
            const auto& file = state->cards[f];
            if (file->groups.empty())
                continue;
            const std::string_view fileName = fileNameOf(state->files[f]);
            for (const auto& card : file->groups) {
                Group group;
                group.recordID = ids.idFor(
                    "group\t" + spec.key + "\t" +
                    (card.uid.empty() ? std::string(fileName) + "#" + std::to_string(card.index) : card.uid));
                group.sourceID = state->recordID;
                group.uid = card.uid;
                group.name = card.name;
                for (const auto& uid : card.memberUIDs) {
                    auto it = byUID.find(uid);
                    if (it != byUID.end())
                        group.members.push_back(it->second);
                }
                snap->groups_.push_back(std::move(group));
            }
        }
    }
    std::sort(snap->sources_.begin(), snap->sources_.end(),
              [](const Source& a, const Source& b) { return a.recordID < b.recordID; });
    std::sort(snap->groups_.begin(), snap->groups_.end(),
              [](const Group& a, const Group& b) { return a.recordID < b.recordID; });
    std::sort(snap->people_.begin(), snap->people_.end(),
              [](const PersonPtr& a, const PersonPtr& b) { return a->recordID() < b->recordID(); });
    snap->nameThreads_ = readingThreads();
    snap->byIdentity_.reserve(snap->people_.size());
    for (std::size_t i = 0; i < snap->people_.size(); ++i)
        snap->byIdentity_.emplace_back(snap->people_[i]->identity(), i);
    std::sort(snap->byIdentity_.begin(), snap->byIdentity_.end());

    if (meanwhile)
        meanwhile(*snap);
    for (const auto& state : reading.sources) {
        // Their files are needed only while reading: files_ keeps them.
        std::vector<std::string>().swap(state->files);
        std::vector<std::shared_ptr<CardFile>>().swap(state->cards);
    }
    sources_ = std::move(reading.sources);
    return snap;
}

void ContactsDatabase::publish(Reading& reading, bool firstReading, ContactsChange& change) {
    const std::shared_ptr<const ContactsSnapshot> previous = snapshot();
    // What changed since the last snapshot; for the journal, also the
    // people linked to those before or after (their linked people differ).
    std::vector<RecordID> touched;
    std::shared_ptr<ContactsSnapshot> snap = makeSnapshot(reading, [&](const ContactsSnapshot& made) {
        if (firstReading)
            return;
        std::unordered_set<std::string_view> uids;
        auto noteUID = [&uids](const Person& p) {
            if (!p.uid().empty() && p.identity() == p.uid())
                uids.insert(p.uid());
        };
        for (const auto& p : made.people_) {
            const PersonPtr old = previous->person(p->recordID());
            if (!old) {
                change.added.push_back(p->recordID());
                noteUID(*p);
            } else if (old != p &&
                       (old->values() != p->values() || old->hasImageData() != p->hasImageData() ||
                        old->location().digest != p->location().digest)) {
                change.changed.push_back(p->recordID());
                noteUID(*p);
                noteUID(*old);
            }
        }
        for (const auto& p : previous->people())
            if (!made.person(p->recordID())) {
                change.removed.push_back(p->recordID());
                noteUID(*p);
            }
        touched.reserve(change.added.size() + change.changed.size() + change.removed.size());
        for (const auto* ids : {&change.added, &change.changed, &change.removed})
            touched.insert(touched.end(), ids->begin(), ids->end());
        for (std::string_view uid : uids)
            for (const ContactsSnapshot* s : {&made, previous.get()}) {
                for (std::size_t i : s->placesOf(uid, true))
                    touched.push_back(s->people_[i]->recordID());
            }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        if (made.groups_.size() != previous->groups().size())
            change.sourcesChanged = true;
        else
            for (std::size_t i = 0; i < made.groups_.size(); ++i) {
                const Group& a = made.groups_[i];
                const Group& b = previous->groups()[i];
                if (a.recordID != b.recordID || a.name != b.name || a.members != b.members)
                    change.sourcesChanged = true;
            }
    });
    std::vector<std::string> folders = foldersToWatch();
    auto namesAsWritten = std::make_shared<std::unordered_map<std::string, std::string>>();
    for (const auto& p : snap->people_)
        if (auto name = nameAsWrittenOf(*p))
            namesAsWritten->emplace(std::move(*name));
    std::lock_guard lock(mutex_);
    anyNameAsWritten_ = !namesAsWritten->empty();
    namesAsWritten_ = std::move(namesAsWritten);
    snap->generation_ = ++generation_;
    snapshot_ = std::move(snap);
    if (firstReading) {
        journal_.clear();
        journalPeople_ = 0;
        journalBase_ = generation_;
    } else {
        // Kept while it stays small beside the people: beyond, a sync of
        // everyone costs no more than reading the journal.
        journalPeople_ += touched.size();
        journal_.push_back({generation_, std::move(touched), change.sourcesChanged});
        const std::size_t limit = std::max<std::size_t>(1024, snapshot_->people_.size());
        while (!journal_.empty() && (journalPeople_ > limit || journal_.size() > 4096)) {
            journalPeople_ -= journal_.front().people.size();
            journalBase_ = journal_.front().generation;
            journal_.erase(journal_.begin());
        }
    }
    watchedFolders_ = std::move(folders);
    updateWatchesLocked();
}

std::vector<std::string> ContactsDatabase::foldersToWatch() const {
    // The sources', one-file sources' and the address books' given (where
    // new sources may appear).
    std::set<std::string> folders;
    for (const auto& location : configuration_.addressBooks) {
        std::error_code ec;
        const fs::path path = fs::absolute(location.path, ec).lexically_normal();
        folders.insert(fs::is_directory(path, ec) ? path.string() : path.parent_path().string());
    }
    for (const auto& state : sources_)
        folders.insert(state->spec.singleFile ? state->spec.path.parent_path().string()
                                              : state->spec.path.string());
    return {folders.begin(), folders.end()};
}

std::optional<std::vector<RecordID>> ContactsDatabase::peopleChangedSince(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    if (generation < journalBase_ || generation > generation_)
        return std::nullopt;
    std::vector<RecordID> people;
    for (const JournalEntry& entry : journal_) {
        if (entry.generation <= generation)
            continue;
        if (entry.sourcesChanged)
            return std::nullopt;
        people.insert(people.end(), entry.people.begin(), entry.people.end());
    }
    std::sort(people.begin(), people.end());
    people.erase(std::unique(people.begin(), people.end()), people.end());
    return people;
}

void ContactsDatabase::noteChangesSinceCache(
    const std::vector<std::pair<std::shared_ptr<CardFile>, std::shared_ptr<CardFile>>>& files) {
    std::optional<std::vector<RecordID>> people;
    if (!cacheStateRead_.empty()) {
        people.emplace();
        std::unordered_set<std::string_view> uids;
        for (const auto& [before, after] : files) {
            for (const CardFile* file : {before.get(), after.get()}) {
                if (!file)
                    continue;
                if (!file->groups.empty()) {
                    // Groups are not compared across runs.
                    people.reset();
                    break;
                }
                for (const auto& person : file->people)
                    if (!person->uid().empty())
                        uids.insert(person->uid());
            }
            if (!people)
                break;
            // Published by this reading: each has its record id.
            if (after)
                for (const auto& person : after->people)
                    people->push_back(person->recordID());
        }
        if (people) {
            // Every card of those UIDs, also one kept apart from another
            // of its UID in its source.
            for (const auto& person : snapshot()->people())
                if (!person->uid().empty() && uids.count(person->uid()))
                    people->push_back(person->recordID());
            std::sort(people->begin(), people->end());
            people->erase(std::unique(people->begin(), people->end()), people->end());
        }
    }
    std::lock_guard lock(mutex_);
    sinceStartCache_ = std::move(people);
    startCacheState_ = sinceStartCache_ ? cacheStateRead_ : std::string();
    firstGeneration_ = generation_;
}

std::string ContactsDatabase::cacheState(std::uint64_t generation) const {
    // Whoever keeps this state for a later run keeps the record ids of its
    // people with it (the Contacts sync's map): they are in their file first.
    waitForRecordIDs();
    std::lock_guard lock(mutex_);
    return generation == savedGeneration_ ? savedCacheState_ : std::string();
}

bool ContactsDatabase::heldCard(const fs::path& sourcePath, const std::string& identity) const {
    std::lock_guard reading(readMutex_);
    waitForRecordIDs();
    return ids_->find(personKey(sourceKey(sourcePath), identity)) != kInvalidRecordID;
}

std::string ContactsDatabase::recordIDsState() const {
    std::lock_guard reading(readMutex_);
    waitForRecordIDs();
    // Let go, the ids are the file's while it is as it was then; read back
    // (or never let go), the file may have moved since they were read.
    return ids_->changed() ? std::string() : ids_->releasedState();
}

std::optional<std::vector<RecordID>> ContactsDatabase::peopleChangedSince(std::string_view cacheState) const {
    std::vector<RecordID> people;
    std::uint64_t first = 0;
    {
        std::lock_guard lock(mutex_);
        if (cacheState.empty() || cacheState != startCacheState_ || !sinceStartCache_)
            return std::nullopt;
        people = *sinceStartCache_;
        first = firstGeneration_;
    }
    std::optional<std::vector<RecordID>> later = peopleChangedSince(first);
    if (!later)
        return std::nullopt;
    people.insert(people.end(), later->begin(), later->end());
    std::sort(people.begin(), people.end());
    people.erase(std::unique(people.begin(), people.end()), people.end());
    return people;
}

std::vector<AddressBookLocation> ContactsDatabase::addressBooks() const {
    std::lock_guard lock(mutex_);
    return configuration_.addressBooks;
}

void ContactsDatabase::setAddressBooks(std::vector<AddressBookLocation> addressBooks) {
    {
        // A reading lists the address books under the reading lock; the
        // accessor above takes the other.
        std::lock_guard reading(readMutex_);
        std::lock_guard lock(mutex_);
        configuration_.addressBooks = std::move(addressBooks);
    }
    reloadIfChanged();
}

bool ContactsDatabase::reloadIfChanged() {
    std::optional<ContactsChange> change;
    {
        std::lock_guard reading(readMutex_);
        change = read(false);
    }
    if (change)
        notify(*change, nullptr);
    return change.has_value();
}

// MARK: - Saving

fnd::Status ContactsDatabase::saveFile(const fs::path& path, const SourceSpec& source,
                                       const std::vector<std::pair<const Person*, bool>>& edits) {
    if (!isWritable(source)) {
        return makeError(kContactsErrorReadOnly,
                         "The address book " + source.path.string() + " is read-only");
    }
    auto bytes = readWholeFile(path);
    if (!bytes) {
        return makeError(kContactsErrorIO, "Can't read " + path.string());
    }
    const std::string text = decodeVCardFile(std::move(*bytes)); // a UTF-16 file is written back as UTF-8
    const VCardParseResult parsed = parseVCards(text);
    std::size_t personCards = 0;
    for (const auto& card : parsed.cards)
        personCards += isGroupCard(card) ? 0 : 1;

    std::vector<std::pair<const VCardCard*, std::string>> replacements;
    for (const auto& [person, remove] : edits) {
        const VCardCard* found = nullptr;
        for (const auto& card : parsed.cards) {
            if (isGroupCard(card))
                continue;
            const std::string uid = normalizedUID(card.text("UID").value_or(""));
            if (uid != person->uid())
                continue;
            const bool primary = !uid.empty() && person->identity() == uid;
            const bool same = digest64(std::string_view(text).substr(card.begin, card.end - card.begin)) ==
                              person->location().digest;
            if (primary || same || (uid.empty() && personCards == 1)) {
                found = &card;
                break;
            }
        }
        if (!found) {
            return makeError(kContactsErrorRecordGone,
                             "The person is no longer in " + path.filename().string());
        }
        std::string replacement;
        if (!remove) {
            if (person->uid().empty()) {
                // Written back, a card without UID gets one for good; its
                // record id goes with it.
                auto* edited = const_cast<Person*>(person);
                edited->setUID(newUUIDString());
                ids().rename(personKey(source.key, person->identity()), personKey(source.key, person->uid()));
            }
            replacement = person->cardText(found);
        }
        replacements.emplace_back(found, std::move(replacement));
    }
    std::sort(replacements.begin(), replacements.end(),
              [](const auto& a, const auto& b) { return a.first->begin > b.first->begin; });
    std::string out = text;
    for (const auto& [card, replacement] : replacements)
        out.replace(card->begin, card->end - card->begin, replacement);
    const bool empty = std::all_of(out.begin(), out.end(),
                                   [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    return empty ? fnd::FileManager::remove(path) : fnd::FileManager::replaceContents(path, out);
}

fnd::Status ContactsDatabase::save(const ContactsChanges& changes, const void* savingOwner) {
    std::unique_lock reading(readMutex_);
    restorePeople();
    const auto current = snapshot();
    auto sourceOf = [&](RecordID id) -> const SourceState* {
        for (const auto& s : sources_)
            if (s->recordID == id)
                return s.get();
        return nullptr;
    };

    std::map<fs::path, std::vector<std::pair<const Person*, bool>>> byFile;
    std::map<fs::path, const SourceState*> fileSources;
    for (const auto& p : changes.updated)
        if (p && p->readFromCard()) {
            byFile[p->location().file()].emplace_back(p.get(), false);
            fileSources[p->location().file()] = sourceOf(p->sourceID());
        }
    for (const auto& p : changes.removed)
        if (p && p->readFromCard()) {
            byFile[p->location().file()].emplace_back(p.get(), true);
            fileSources[p->location().file()] = sourceOf(p->sourceID());
        }

    // Every file and person is tried; the last failure is the one reported.
    std::optional<fnd::Error> failure;
    for (const auto& [path, edits] : byFile) {
        const SourceState* source = fileSources[path];
        if (!source) {
            failure = makeError(kContactsErrorRecordGone, "The person's address book is gone");
            continue;
        }
        if (auto saved = saveFile(path, source->spec, edits); !saved)
            failure = std::move(saved).error();
    }

    std::vector<std::pair<std::shared_ptr<Person>, std::string>> addedKeys;
    for (const auto& [person, sourceID] : changes.added) {
        const SourceState* source = sourceOf(sourceID);
        if (!person || !source) {
            failure = makeError(kContactsErrorInvalidArgument, "No such source");
            continue;
        }
        if (!isWritable(source->spec)) {
            failure = makeError(kContactsErrorReadOnly,
                                "The address book " + source->spec.path.string() + " is read-only");
            continue;
        }
        if (person->uid().empty())
            person->setUID(newUUIDString());
        fnd::Status written;
        if (source->spec.singleFile) {
            std::string text = readWholeFile(source->spec.path).value_or(std::string());
            text = decodeVCardFile(std::move(text));
            if (!text.empty() && text.back() != '\n')
                text += "\r\n";
            written = fnd::FileManager::replaceContents(source->spec.path, text + person->cardText(nullptr));
        } else {
            const std::string base = fileNameFor(person->uid());
            fs::path path = source->spec.path / (base + ".vcf");
            for (int n = 2; fnd::FileManager::exists(path); ++n)
                path = source->spec.path / (base + "-" + std::to_string(n) + ".vcf");
            written = fnd::FileManager::createFile(path, person->cardText(nullptr));
        }
        if (!written) {
            failure = written.error();
            continue;
        }
        addedKeys.emplace_back(person, personKey(source->spec.key, person->uid()));
    }

    std::optional<ContactsChange> change = read(false);
    for (const auto& [person, key] : addedKeys) {
        const RecordID id = ids().find(key);
        if (auto saved = snapshot()->person(id)) {
            person->setLocation(saved->recordID(), saved->sourceID());
            person->setIdentity(saved->identity());
            person->setCardLocation(saved->location());
        }
    }
    reading.unlock();
    if (change)
        notify(*change, savingOwner);
    if (failure)
        return std::move(*failure);
    return {};
}

// MARK: - Observers and watching

std::uint64_t ContactsDatabase::addObserver(std::function<void(const ContactsChange&)> callback,
                                            const void* owner) {
    std::lock_guard lock(mutex_);
    std::uint64_t token = nextObserver_++;
    observers_.emplace(token, Observer{std::move(callback), owner});
    return token;
}

void ContactsDatabase::removeObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void ContactsDatabase::notify(const ContactsChange& change, const void* exceptOwner) {
    std::vector<std::uint64_t> tokens;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, observer] : observers_)
            if (!exceptOwner || observer.owner != exceptOwner)
                tokens.push_back(token);
    }
    if (tokens.empty())
        return;
    auto shared = std::make_shared<const ContactsChange>(change);
    std::weak_ptr<ContactsDatabase> weak = weak_from_this();
    for (auto token : tokens) {
        fnd::RunLoop::main().post([weak, token, shared] {
            auto self = weak.lock();
            if (!self)
                return;
            std::function<void(const ContactsChange&)> callback;
            {
                std::lock_guard lock(self->mutex_);
                auto it = self->observers_.find(token);
                if (it == self->observers_.end())
                    return; // removed meanwhile
                callback = it->second.callback;
            }
            if (callback)
                callback(*shared);
        });
    }
}

void ContactsDatabase::updateWatchesLocked() {
    std::set<std::string> wanted(watchedFolders_.begin(), watchedFolders_.end());
    if (inotifyFD_ < 0)
        return;
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (!wanted.count(it->second)) {
            inotify_rm_watch(inotifyFD_, it->first);
            it = watches_.erase(it);
        } else {
            wanted.erase(it->second);
            ++it;
        }
    }
    for (const auto& dir : wanted) {
        int wd = inotify_add_watch(inotifyFD_, dir.c_str(),
                                   IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_ATTRIB | IN_MODIFY);
        if (wd >= 0)
            watches_[wd] = dir;
    }
}

void ContactsDatabase::startWatching(double interval) {
    std::lock_guard lock(mutex_);
    if (timer_ && timer_->isValid()) {
        if (timer_->interval() == interval)
            return;
        timer_->invalidate();
    }
    if (inotifyFD_ < 0) {
        inotifyFD_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFD_ < 0)
            fnd::log(fnd::LogLevel::Info, "Contacts: no inotify; the address books are polled for changes");
    }
    updateWatchesLocked();
    std::weak_ptr<ContactsDatabase> weak = weak_from_this();
    timer_ = fnd::RunLoop::main().scheduleTimer(interval, true, [weak](fnd::Timer& timer) {
        if (auto self = weak.lock())
            self->onWatchTimer();
        else
            timer.invalidate();
    });
}

void ContactsDatabase::stopWatching() {
    std::lock_guard lock(mutex_);
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    if (inotifyFD_ >= 0)
        ::close(inotifyFD_);
    inotifyFD_ = -1;
    watches_.clear();
}

bool ContactsDatabase::isWatching() const {
    std::lock_guard lock(mutex_);
    return timer_ && timer_->isValid();
}

void ContactsDatabase::onWatchTimer() {
    {
        std::lock_guard lock(mutex_);
        if (inotifyFD_ >= 0) {
            bool any = false;
            alignas(inotify_event) char buffer[8192];
            for (;;) {
                ssize_t n = ::read(inotifyFD_, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                any = true;
            }
            if (!any)
                return;
        }
    }
    reloadIfChanged();
}

} // namespace contacts
