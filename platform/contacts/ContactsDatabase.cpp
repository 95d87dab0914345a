#include "platform/contacts/ContactsDatabase.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace contacts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceMetadataFile = "Source.plist";
constexpr const char* kSettingsFile = "AddressBook.plist";
constexpr const char* kIDMapFile = "RecordIDs.txt";
// The largest vCard file read; a larger one is logged and left out.
constexpr std::uintmax_t kMaximumFileBytes = 256ull * 1024 * 1024;

std::mutex sharedMutex;
std::shared_ptr<ContactsDatabase> sharedDatabase;

bool isVCardFile(const fs::path& path) {
    std::string ext = path.extension().string();
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".vcf" || ext == ".vcard";
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

// A vCard file's text as UTF-8: UTF-16 with a byte-order mark (as some
// address books export) is converted; anything else is taken as it is.
std::string vCardText(std::string bytes) {
    if (bytes.size() < 2)
        return bytes;
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    const bool little = b0 == 0xFF && b1 == 0xFE, big = b0 == 0xFE && b1 == 0xFF;
    if (!little && !big)
        return bytes;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return fnd::utf16ToUtf8(units);
}

fnd::Error makeError(int code, std::string description) {
    return fnd::Error(kContactsErrorDomain, code, std::move(description));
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

struct ContactsDatabase::FileEntry {
    fs::file_time_type mtime;
    std::uintmax_t size = 0;
    std::vector<std::shared_ptr<const Person>> people; // record ids not yet assigned
    std::vector<std::shared_ptr<const VCardCard>> groups;
};

struct ContactsDatabase::SourceEntry {
    std::optional<std::string> name;
    int type = kSourceTypeLocal;
    bool hasMetadata = false;
    fs::file_time_type metadataTime;
    std::map<std::string, std::shared_ptr<FileEntry>> files; // by file name
};

// MARK: - Snapshot

PersonPtr ContactsSnapshot::person(RecordID id) const {
    auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : people_[it->second];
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

std::vector<PersonPtr> ContactsSnapshot::linkedPeople(const Person& person) const {
    std::vector<PersonPtr> out;
    auto it = person.uid().empty() ? byUID_.end() : byUID_.find(person.uid());
    if (it == byUID_.end()) {
        if (auto self = this->person(person.recordID()))
            out.push_back(self);
        return out;
    }
    for (RecordID id : it->second)
        if (auto p = this->person(id))
            out.push_back(p);
    return out;
}

std::vector<PersonPtr> ContactsSnapshot::peopleWithName(std::string_view name) const {
    std::vector<PersonPtr> out;
    for (RecordID id : names_.search(name))
        if (auto p = person(id))
            out.push_back(p);
    return out;
}

// MARK: - Opening

ContactsDatabase::ContactsDatabase(fs::path folder)
    : folder_(std::move(folder)), snapshot_(std::make_shared<ContactsSnapshot>()) {}

ContactsDatabase::~ContactsDatabase() {
    if (timer_)
        timer_->invalidate();
    if (inotifyFD_ >= 0)
        ::close(inotifyFD_);
}

std::shared_ptr<ContactsDatabase> ContactsDatabase::open(const fs::path& folder, fnd::Error* error) {
    if (!fnd::FileManager::createDirectory(folder, error))
        return nullptr;
    std::shared_ptr<ContactsDatabase> db(new ContactsDatabase(folder));
    std::lock_guard lock(db->mutex_);
    db->readSettingsLocked();
    db->readIDMapLocked();
    db->reloadLocked(true);
    return db;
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
    std::lock_guard lock(mutex_);
    return snapshot_;
}

// MARK: - Settings

void ContactsDatabase::readSettingsLocked() {
    fs::path path = folder_ / kSettingsFile;
    if (!fnd::FileManager::exists(path))
        return;
    fnd::Error error;
    auto value = fnd::PropertyList::readFile(path, &error);
    if (!value || !value->isDictionary()) {
        fnd::logValues(fnd::LogLevel::Warning,
                       "Contacts: settings unreadable, defaults used: ", path.string());
        return;
    }
    const auto& d = value->asDictionary();
    auto integer = [&](const char* key, int low, int high, int fallback) {
        const fnd::Value& v = d.get(key);
        if (!v.isInteger())
            return fallback;
        auto i = v.asInteger();
        return i < low || i > high ? fallback : static_cast<int>(i);
    };
    authorization_ = static_cast<AuthorizationStatus>(integer("AuthorizationStatus", 0, 3, 0));
    sortOrdering_ = static_cast<SortOrdering>(integer("SortOrdering", 0, 1, static_cast<int>(kDefaultSortOrdering)));
    nameFormat_ = static_cast<CompositeNameFormat>(
        integer("CompositeNameFormat", 0, 1, static_cast<int>(kDefaultCompositeNameFormat)));
}

void ContactsDatabase::writeSettingsLocked() {
    fnd::Dictionary d;
    d.set("AuthorizationStatus", static_cast<int>(authorization_));
    d.set("SortOrdering", static_cast<int>(sortOrdering_));
    d.set("CompositeNameFormat", static_cast<int>(nameFormat_));
    fnd::Error error;
    if (!fnd::PropertyList::writeFile(folder_ / kSettingsFile, fnd::Value(std::move(d)),
                                      fnd::PropertyListFormat::Xml, &error))
        fnd::logValues(fnd::LogLevel::Error,
                       "Contacts: settings not written: ", error.localizedDescription());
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

CompositeNameFormat ContactsDatabase::compositeNameFormat() const {
    return readSetting(nameFormat_);
}

void ContactsDatabase::setCompositeNameFormat(CompositeNameFormat format) {
    changeSetting(nameFormat_, format);
}

// MARK: - Record ids

void ContactsDatabase::readIDMapLocked() {
    auto text = readWholeFile(folder_ / kIDMapFile);
    if (!text)
        return;
    std::istringstream in(*text);
    std::string line;
    std::size_t bad = 0;
    while (std::getline(in, line)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            if (!line.empty())
                ++bad;
            continue;
        }
        try {
            long id = std::stol(line.substr(0, tab));
            if (id <= 0 || id >= INT32_MAX) {
                ++bad;
                continue;
            }
            ids_[line.substr(tab + 1)] = static_cast<RecordID>(id);
            nextID_ = std::max<RecordID>(nextID_, static_cast<RecordID>(id) + 1);
        } catch (...) {
            ++bad;
        }
    }
    if (bad)
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", bad,
                       " unreadable lines in the record id map skipped");
}

bool ContactsDatabase::writeIDMapLocked() {
    std::vector<std::pair<RecordID, const std::string*>> sorted;
    sorted.reserve(ids_.size());
    for (const auto& [key, id] : ids_)
        sorted.emplace_back(id, &key);
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (const auto& [id, key] : sorted) {
        text += std::to_string(id);
        text += '\t';
        text += *key;
        text += '\n';
    }
    fnd::Error error;
    if (!fnd::FileManager::atomicWrite(folder_ / kIDMapFile, text, &error)) {
        fnd::logValues(fnd::LogLevel::Error,
                       "Contacts: record id map not written: ", error.localizedDescription());
        return false;
    }
    return true;
}

RecordID ContactsDatabase::idForKeyLocked(const std::string& key, bool& added) {
    auto it = ids_.find(key);
    if (it != ids_.end())
        return it->second;
    RecordID id = nextID_++;
    ids_.emplace(key, id);
    added = true;
    return id;
}

// MARK: - Reading

bool ContactsDatabase::reloadLocked(bool force) {
    bool changed = force;
    std::map<std::string, std::shared_ptr<SourceEntry>> sources;
    std::error_code ec;
    std::vector<std::string> folders;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !it->is_directory(ec))
            continue;
        folders.push_back(name);
    }
    if (ec)
        fnd::logValues(fnd::LogLevel::Error, "Contacts: folder unreadable: ", folder_.string(), ": ",
                       ec.message());
    std::sort(folders.begin(), folders.end());

    for (const auto& folderName : folders) {
        fs::path dir = folder_ / folderName;
        auto old = sourceEntries_.find(folderName);
        auto entry = std::make_shared<SourceEntry>();
        if (old != sourceEntries_.end())
            *entry = *old->second;
        else
            changed = true;

        fs::path meta = dir / kSourceMetadataFile;
        std::error_code mec;
        auto metaTime = fs::last_write_time(meta, mec);
        bool hasMeta = !mec;
        if (hasMeta != entry->hasMetadata || (hasMeta && metaTime != entry->metadataTime)) {
            changed = true;
            entry->hasMetadata = hasMeta;
            entry->metadataTime = metaTime;
            entry->name.reset();
            entry->type = kSourceTypeLocal;
            if (hasMeta) {
                fnd::Error error;
                auto value = fnd::PropertyList::readFile(meta, &error);
                if (value && value->isDictionary()) {
                    const auto& d = value->asDictionary();
                    if (d.get("Name").isString())
                        entry->name = d.get("Name").asString();
                    if (d.get("Type").isInteger())
                        entry->type = static_cast<int>(d.get("Type").asInteger());
                } else {
                    fnd::logValues(
                        fnd::LogLevel::Warning,
                        "Contacts: source metadata unreadable, taken as a local source: ", meta.string());
                }
            }
        }

        std::map<std::string, std::shared_ptr<FileEntry>> files;
        std::vector<fs::path> paths;
        std::error_code dec;
        for (fs::directory_iterator it(dir, dec), end; !dec && it != end; it.increment(dec))
            if (isVCardFile(it->path()) && it->is_regular_file(dec))
                paths.push_back(it->path());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::string fileName = path.filename().string();
            std::error_code sec;
            auto mtime = fs::last_write_time(path, sec);
            auto size = fs::file_size(path, sec);
            if (sec)
                continue; // gone meanwhile
            auto oldFile = entry->files.find(fileName);
            if (oldFile != entry->files.end() && oldFile->second->mtime == mtime &&
                oldFile->second->size == size) {
                files.emplace(fileName, oldFile->second);
                continue;
            }
            changed = true;
            auto parsed = parseFile(path);
            parsed->mtime = mtime;
            parsed->size = size;
            files.emplace(fileName, std::move(parsed));
        }
        if (files.size() != entry->files.size())
            changed = true;
        entry->files = std::move(files);
        sources.emplace(folderName, std::move(entry));
    }
    if (sources.size() != sourceEntries_.size())
        changed = true;
    sourceEntries_ = std::move(sources);
    if (!changed)
        return false;

    // A new snapshot: record ids, links, groups and the name index.
    auto snap = std::make_shared<ContactsSnapshot>();
    snap->generation_ = ++generation_;
    bool idsAdded = false;
    for (const auto& [folderName, entry] : sourceEntries_) {
        Source source;
        source.recordID = idForKeyLocked("source:" + folderName, idsAdded);
        source.name = entry->name;
        source.type = entry->type;
        source.folder = folder_ / folderName;
        std::set<std::string> keys;
        std::unordered_map<std::string, RecordID> byUID; // within the source, for group members
        std::vector<std::pair<std::shared_ptr<const VCardCard>, std::string>> groupCards;
        for (const auto& [fileName, file] : entry->files) {
            fs::path path = source.folder / fileName;
            for (const auto& person : file->people) {
                std::string base = person->uid().empty() ? folderName + "/" + fileName + "#" +
                                                               std::to_string(person->card()->index)
                                                         : folderName + "/" + person->uid();
                std::string key = "person:" + base;
                if (!keys.insert(key).second) {
                    fnd::logValues(fnd::LogLevel::Warning, "Contacts: UID ", person->uid(),
                                   " appears twice in source ", folderName, "; the card in ", fileName,
                                   " is taken as another person");
                    key += "#" + fileName + "#" + std::to_string(person->card()->index);
                    keys.insert(key);
                }
                RecordID id = idForKeyLocked(key, idsAdded);
                std::shared_ptr<const Person> p = person;
                if (p->recordID() != id || p->sourceID() != source.recordID || p->file() != path) {
                    auto copy = std::make_shared<Person>(*person);
                    copy->setLocation(id, source.recordID, path);
                    p = copy;
                }
                if (!p->uid().empty())
                    byUID.emplace(p->uid(), id);
                snap->people_.push_back(std::move(p));
            }
            for (const auto& g : file->groups) {
                std::string uid = normalizedUID(g->text("UID").value_or(""));
                groupCards.emplace_back(g, uid.empty() ? fileName + "#" + std::to_string(g->index) : uid);
            }
        }
        for (const auto& [card, key] : groupCards) {
            Group group;
            group.recordID = idForKeyLocked("group:" + folderName + "/" + key, idsAdded);
            group.sourceID = source.recordID;
            group.uid = normalizedUID(card->text("UID").value_or(""));
            group.name = card->text("FN").value_or("");
            if (group.name.empty()) {
                if (auto n = card->first("N"))
                    group.name = splitStructured(n->value)[0];
            }
            for (const auto& uid : groupMemberUIDs(*card)) {
                auto it = byUID.find(uid);
                if (it != byUID.end())
                    group.members.push_back(it->second);
            }
            snap->groups_.push_back(std::move(group));
        }
        snap->sources_.push_back(std::move(source));
    }
    std::sort(snap->sources_.begin(), snap->sources_.end(),
              [](const Source& a, const Source& b) { return a.recordID < b.recordID; });
    std::sort(snap->groups_.begin(), snap->groups_.end(),
              [](const Group& a, const Group& b) { return a.recordID < b.recordID; });
    std::sort(snap->people_.begin(), snap->people_.end(),
              [](const PersonPtr& a, const PersonPtr& b) { return a->recordID() < b->recordID(); });
    snap->byID_.reserve(snap->people_.size());
    for (std::size_t i = 0; i < snap->people_.size(); ++i) {
        const auto& p = snap->people_[i];
        snap->byID_.emplace(p->recordID(), i);
        if (!p->uid().empty())
            snap->byUID_[p->uid()].push_back(p->recordID());
        snap->names_.add(*p);
    }
    snap->names_.finish();
    snapshot_ = std::move(snap);
    if (idsAdded)
        writeIDMapLocked();
    updateWatchesLocked();
    return true;
}

std::shared_ptr<ContactsDatabase::FileEntry> ContactsDatabase::parseFile(const fs::path& path) {
    auto entry = std::make_shared<ContactsDatabase::FileEntry>();
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (!ec && size > kMaximumFileBytes) {
        fnd::logValues(fnd::LogLevel::Error, "Contacts: ", path.string(), " is larger than ",
                       kMaximumFileBytes, " bytes and is not read");
        return entry;
    }
    auto text = readWholeFile(path);
    if (!text) {
        fnd::logValues(fnd::LogLevel::Error, "Contacts: ", path.string(), " can't be read");
        return entry;
    }
    *text = vCardText(std::move(*text));
    VCardParseResult result = parseVCards(*text);
    for (const auto& problem : result.problems)
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", path.string(), ": card ", problem.cardIndex + 1,
                       ", line ", problem.line, ": ", problem.reason,
                       problem.reason.find("ignored") == std::string::npos ? "; card left out" : "");
    if (result.cardCount == 0)
        fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", path.string(), " holds no vCard");
    for (auto& card : result.cards) {
        auto shared = std::make_shared<const VCardCard>(std::move(card));
        if (isGroupCard(*shared)) {
            entry->groups.push_back(std::move(shared));
            continue;
        }
        std::vector<std::string> problems;
        auto person = Person::fromCard(shared, problems);
        for (const auto& problem : problems)
            fnd::logValues(fnd::LogLevel::Warning, "Contacts: ", path.string(), ": card ", shared->index + 1,
                           ": ", problem);
        if (person)
            entry->people.push_back(std::make_shared<const Person>(std::move(*person)));
    }
    return entry;
}

bool ContactsDatabase::reloadIfChanged() {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = reloadLocked(false);
    }
    if (changed)
        notify(nullptr);
    return changed;
}

void ContactsDatabase::fireExternalChange() {
    {
        std::lock_guard lock(mutex_);
        reloadLocked(false);
    }
    notify(nullptr);
}

// MARK: - Sources

RecordID ContactsDatabase::addSource(const std::optional<std::string>& name, int type, fnd::Error* error) {
    std::lock_guard lock(mutex_);
    std::string base;
    for (char c : name.value_or("Source"))
        base += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    if (base.empty() || base[0] == '_')
        base = "Source" + base;
    std::string folderName = base;
    for (int n = 2; fnd::FileManager::exists(folder_ / folderName); ++n)
        folderName = base + "-" + std::to_string(n);
    fs::path dir = folder_ / folderName;
    if (!fnd::FileManager::createDirectory(dir, error))
        return kInvalidRecordID;
    fnd::Dictionary d;
    if (name)
        d.set("Name", *name);
    d.set("Type", type);
    if (!fnd::PropertyList::writeFile(dir / kSourceMetadataFile, fnd::Value(std::move(d)),
                                      fnd::PropertyListFormat::Xml, error))
        return kInvalidRecordID;
    reloadLocked(false);
    return ids_["source:" + folderName];
}

// MARK: - Saving

bool ContactsDatabase::save(const ContactsChanges& changes, const void* savingOwner, fnd::Error* error) {
    std::unique_lock lock(mutex_);
    struct Edit {
        const Person* person;
        bool remove;
    };
    std::map<fs::path, std::vector<Edit>> byFile;
    for (const auto& p : changes.updated)
        if (p && p->card())
            byFile[p->file()].push_back({p.get(), false});
    for (const auto& p : changes.removed)
        if (p && p->card())
            byFile[p->file()].push_back({p.get(), true});

    bool ok = true;
    for (const auto& [path, edits] : byFile) {
        auto text = readWholeFile(path);
        if (!text) {
            fnd::setError(error, makeError(kContactsErrorIO, "Can't read " + path.string()));
            ok = false;
            continue;
        }
        *text = vCardText(std::move(*text)); // a UTF-16 file is written back as UTF-8
        VCardParseResult parsed = parseVCards(*text);
        std::vector<std::pair<const VCardCard*, std::string>> replacements;
        bool fileOK = true;
        for (const auto& edit : edits) {
            const VCardCard* found = nullptr;
            for (const auto& card : parsed.cards) {
                if (isGroupCard(card))
                    continue;
                std::string uid = normalizedUID(card.text("UID").value_or(""));
                bool match = edit.person->uid().empty()
                                 ? uid.empty() && card.index == edit.person->card()->index
                                 : uid == edit.person->uid();
                if (match && (!found || card.index == edit.person->card()->index))
                    found = &card;
            }
            if (!found) {
                fnd::setError(error, makeError(kContactsErrorRecordGone,
                                               "The person is no longer in " + path.filename().string()));
                fileOK = false;
                break;
            }
            auto current = std::make_shared<const VCardCard>(*found);
            replacements.emplace_back(found, edit.remove ? std::string() : edit.person->cardText(current));
        }
        if (!fileOK) {
            ok = false;
            continue;
        }
        std::sort(replacements.begin(), replacements.end(),
                  [](const auto& a, const auto& b) { return a.first->begin > b.first->begin; });
        std::string out = *text;
        for (const auto& [card, replacement] : replacements)
            out.replace(card->begin, card->end - card->begin, replacement);
        bool empty = std::all_of(out.begin(), out.end(),
                                 [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        fnd::Error writeError;
        bool written = empty ? fnd::FileManager::remove(path, &writeError)
                             : fnd::FileManager::atomicWrite(path, std::string_view(out), &writeError);
        if (!written) {
            fnd::setError(error, writeError);
            ok = false;
        }
    }

    std::vector<std::pair<std::shared_ptr<Person>, std::string>> addedKeys;
    for (const auto& [person, sourceID] : changes.added) {
        const Source* source = snapshot_->source(sourceID);
        if (!person || !source) {
            fnd::setError(error, makeError(kContactsErrorInvalidArgument, "No such source"));
            ok = false;
            continue;
        }
        if (person->uid().empty())
            person->setUID(newUUIDString());
        std::string base = fileNameFor(person->uid());
        fs::path path = source->folder / (base + ".vcf");
        for (int n = 2; fnd::FileManager::exists(path); ++n)
            path = source->folder / (base + "-" + std::to_string(n) + ".vcf");
        fnd::Error writeError;
        if (!fnd::FileManager::atomicWrite(path, std::string_view(person->cardText()), &writeError)) {
            fnd::setError(error, writeError);
            ok = false;
            continue;
        }
        addedKeys.emplace_back(person, "person:" + source->folder.filename().string() + "/" + person->uid());
    }

    reloadLocked(false);
    for (const auto& [person, key] : addedKeys) {
        auto it = ids_.find(key);
        if (it == ids_.end())
            continue;
        if (auto saved = snapshot_->person(it->second))
            person->setLocation(saved->recordID(), saved->sourceID(), saved->file());
    }
    lock.unlock();
    notify(savingOwner);
    return ok;
}

// MARK: - Observers and watching

std::uint64_t ContactsDatabase::addObserver(std::function<void()> callback, const void* owner) {
    std::lock_guard lock(mutex_);
    std::uint64_t token = nextObserver_++;
    observers_.emplace(token, Observer{std::move(callback), owner});
    return token;
}

void ContactsDatabase::removeObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void ContactsDatabase::notify(const void* exceptOwner) {
    std::vector<std::uint64_t> tokens;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, observer] : observers_)
            if (!exceptOwner || observer.owner != exceptOwner)
                tokens.push_back(token);
    }
    std::weak_ptr<ContactsDatabase> weak = weak_from_this();
    for (auto token : tokens) {
        fnd::RunLoop::main().post([weak, token] {
            auto self = weak.lock();
            if (!self)
                return;
            std::function<void()> callback;
            {
                std::lock_guard lock(self->mutex_);
                auto it = self->observers_.find(token);
                if (it == self->observers_.end())
                    return; // removed meanwhile
                callback = it->second.callback;
            }
            if (callback)
                callback();
        });
    }
}

void ContactsDatabase::updateWatchesLocked() {
    if (inotifyFD_ < 0)
        return;
    std::set<std::string> wanted{folder_.string()};
    for (const auto& [name, entry] : sourceEntries_)
        wanted.insert((folder_ / name).string());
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
            fnd::log(fnd::LogLevel::Info, "Contacts: no inotify; the folder is polled for changes");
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
