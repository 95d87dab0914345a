/*
 * Builds, compares and persists a mark of every input an update depends on: program identity,
 * today, time zone, locale and languages, settings, default alert switches, each store's commit
 * count and, optionally, a digest of the Contacts database. current() takes a mark from the live
 * book, and isCoveredBy() and differsInDayAlone() compare two marks. followsOwnSave() accepts a
 * mark whose stores moved only by a given list of writes, such as storesWithChanges() returns.
 * toValue() and fromValue() carry a mark through the user defaults under a single key.
 */
#include "model/UpdateMark.h"

#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/Digest.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/data/PersistentStoreCoordinator.h"
#include "platform/data/SqliteStore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

namespace morvaines {

namespace {

// The user default that keeps the mark.
constexpr const char* kUpdateMarkDefaultsKey = "UpdateMark";
// Moves whenever what the update computes from the same inputs changes, so
// that a mark of an earlier program is not taken for this one's.
constexpr int kUpdateMarkFormat = 1;

// Joins the format number and the bundle version with a slash, so a new build or a changed format
// never matches an older mark.
std::string programIdentity() {
    return std::to_string(kUpdateMarkFormat) + "/" + fnd::Bundle::main().version();
}

// Sixteen lower-case hex digits, zero-padded; the buffer holds them plus the terminating NUL.
std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Folds each value into one digest, each field ended so that neighbours
// can't run into each other.
class Digest {
public:
    // The state starts from a fixed seed, and each field is followed by one separator byte, so
    // ("ab", "c") and ("a", "bc") fold differently.
    Digest& add(std::string_view text) {
        state_ = contacts::digest64(text, state_);
        state_ = contacts::digest64(std::string_view("\x1f", 1), state_);
        return *this;
    }
    // As its decimal text, written in place (one per field of every person).
    Digest& add(std::int64_t number) {
        // 24 bytes hold any 64-bit integer in decimal, which needs at most 20 characters including
        // the sign.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, number).ptr;
        return add(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// Packs the switch grid into one integer, with row n and column k at bit n * row length + k. With
// rows of four, [1][2] is bit 6 (value 64).
int switchBits(const AlertSwitchDefaults& switches) {
    int bits = 0;
    for (std::size_t n = 0; n < switches.size(); ++n)
        for (std::size_t k = 0; k < switches[n].size(); ++k)
            if (switches[n][k])
                bits |= 1 << (n * switches[n].size() + k);
    return bits;
}

// The inverse of switchBits(), with the same bit layout; bits beyond the grid are ignored.
AlertSwitchDefaults switchesFromBits(std::int64_t bits) {
    AlertSwitchDefaults switches{};
    for (std::size_t n = 0; n < switches.size(); ++n)
        for (std::size_t k = 0; k < switches[n].size(); ++k)
            switches[n][k] = (bits >> (n * switches[n].size() + k)) & 1;
    return switches;
}

} // namespace

// Returns "none" without a database. Otherwise it returns the digest as 16 hex digits, a slash and
// the people count. The cached state is reused while the same database object, generation,
// authorization, sort order and name format hold.
std::string addressBooksState() {
    const auto database = contacts::ContactsDatabase::shared();
    if (!database)
        return "none";
    const auto authorization = database->authorizationStatus();
    const auto sortOrdering = database->sortOrdering();
    const auto nameFormat = database->compositeNameFormat();
    // A database's generation names one snapshot, which never changes: an
    // update asks before and after its sync, and the digest is made once for
    // both. The people let go are not read back for it (the database keeps
    // their digest).
    struct Cached {
        std::weak_ptr<const contacts::ContactsDatabase> database;
        std::uint64_t generation = 0;
        contacts::AuthorizationStatus authorization{};
        contacts::SortOrdering sortOrdering{};
        contacts::CompositeNameFormat nameFormat{};
        std::string state;
    };
    static std::mutex mutex;
    static Cached cached;
    {
        std::lock_guard lock(mutex);
        // The database is compared through the weak pointer, so once the cached database is
        // released it can never match a new one.
        if (cached.database.lock() == database && cached.generation == database->generation() &&
            cached.authorization == authorization && cached.sortOrdering == sortOrdering &&
            cached.nameFormat == nameFormat)
            return cached.state;
    }
    // The digest is computed outside the lock, so two callers may both compute it; whichever
    // stores its result last is the one kept in the cache.
    const std::uint64_t generation = database->generation();
    Digest digest;
    digest.add(static_cast<std::int64_t>(authorization))
        .add(static_cast<std::int64_t>(sortOrdering))
        .add(static_cast<std::int64_t>(nameFormat));
    // A source without a name is folded as a one-byte marker, which keeps it apart from a source
    // named by an empty string.
    for (const auto& source : database->sources())
        digest.add(source.recordID)
            .add(source.name.value_or("\x1e"))
            .add(source.type)
            .add(source.path.string())
            .add(source.readOnly);
    for (const auto& group : database->groups()) {
        digest.add(group.recordID).add(group.sourceID).add(group.name).add(group.uid);
        for (const auto member : group.members)
            digest.add(member);
    }
    // Every person's record id, source, identity, card file and digest.
    digest.add(static_cast<std::int64_t>(database->peopleDigest()));
    std::string state = hex(digest.value()) + "/" + std::to_string(database->peopleCount());
    std::lock_guard lock(mutex);
    cached = {database, generation, authorization, sortOrdering, nameFormat, state};
    return state;
}

std::vector<const data::SqliteStore*> storesWithChanges(const data::ManagedObjectContext& context) {
    // With one store every change goes to it: no need to list the changed
    // objects (a first sync has a quarter of a million of them).
    if (const auto coordinator = context.persistentStoreCoordinator()) {
        const auto all = coordinator->persistentStores();
        if (all.size() == 1)
            return context.hasChanges() ? std::vector<const data::SqliteStore*>{all.front().get()}
                                        : std::vector<const data::SqliteStore*>();
    }
    // With several stores, the set collects each store that owns an inserted, updated or deleted
    // object, once, ordered by pointer.
    std::set<const data::SqliteStore*> stores;
    for (const auto& objects : {context.insertedObjects(), context.updatedObjects(), context.deletedObjects()})
        for (const auto& object : objects)
            stores.insert(object->objectID().persistentStore());
    return {stores.begin(), stores.end()};
}

std::optional<UpdateMark> UpdateMark::current(ZoveVize& book, const fnd::Dictionary& settings,
                                              const MorvainesDate& today, bool withContacts) {
    UpdateMark mark;
    mark.program = programIdentity();
    mark.today = today.integerValue();
    mark.zone = fnd::currentTimeZoneName();
    mark.locale = fnd::currentLocaleIdentifier();
    for (const auto& language : fnd::preferredLanguages())
        mark.locale += "," + language;
    mark.settings = fnd::Value(settings);
    mark.switches = alertSwitchDefaults();
    const auto coordinator = book.persistentStoreCoordinator();
    // There is no mark at all without a coordinator, or when any store cannot tell its commit
    // count, so callers never get a mark that is missing a store.
    if (!coordinator)
        return std::nullopt;
    for (const auto& store : coordinator->persistentStores()) {
        const auto commits = store->commitCount();
        if (!commits)
            return std::nullopt;
        mark.stores.push_back({store.get(), store->path().string(), store->identifier(), *commits});
    }
    // Sorting by path makes two marks list the same stores in the same order, whatever order the
    // coordinator returns them in.
    std::sort(mark.stores.begin(), mark.stores.end(),
              [](const Store& a, const Store& b) { return a.path < b.path; });
    if (withContacts)
        mark.contacts = addressBooksState();
    return mark;
}

// With withContacts, this mark's contacts state must equal the other mark's, which must not be
// absent; without it, contacts are ignored entirely.
bool UpdateMark::isCoveredBy(const UpdateMark& mark, bool withContacts) const {
    if (withContacts && (!mark.contacts || mark.contacts != contacts))
        return false;
    return program == mark.program && today == mark.today && zone == mark.zone && locale == mark.locale &&
           switches == mark.switches && stores == mark.stores && settings == mark.settings;
}

// The copy takes the other mark's day, so the rest is compared on its own. The result is true only
// when the day differs and nothing else does, apart from contacts.
bool UpdateMark::differsInDayAlone(const UpdateMark& mark) const {
    UpdateMark sameDay = *this;
    sameDay.today = mark.today;
    return today != mark.today && sameDay.isCoveredBy(mark, false);
}

// Everything but the stores must match exactly, contacts aside. Each store must be the same
// object, path and identifier. Its commit count must be one higher if it is in `written` and
// unchanged if not: 41 before and 42 after for a written store.
bool UpdateMark::followsOwnSave(const UpdateMark& before,
                                const std::vector<const data::SqliteStore*>& written) const {
    if (program != before.program || today != before.today || zone != before.zone || locale != before.locale ||
        switches != before.switches || settings != before.settings || stores.size() != before.stores.size())
        return false;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const Store& now = stores[i];
        const Store& then = before.stores[i];
        const bool wrote = std::find(written.begin(), written.end(), now.store) != written.end();
        if (now.store != then.store || now.path != then.path || now.identifier != then.identifier ||
            now.commits != then.commits + (wrote ? 1 : 0))
            return false;
    }
    return true;
}

// Full equality means isCoveredBy() without contacts, then equal contacts states, where two absent
// states count as equal.
bool UpdateMark::operator==(const UpdateMark& other) const {
    return isCoveredBy(other, false) && contacts == other.contacts;
}

fnd::Value UpdateMark::toValue() const {
    fnd::Dictionary d;
    d.set("program", program);
    d.set("today", today);
    d.set("zone", zone);
    d.set("locale", locale);
    d.set("settings", settings);
    d.set("switches", switchBits(switches));
    fnd::Array list;
    // Only the path, identifier and commits are written, since a store pointer means nothing once
    // the process ends.
    for (const auto& s : stores) {
        fnd::Dictionary entry;
        entry.set("path", s.path);
        entry.set("identifier", s.identifier);
        // As text: the count is unsigned 64-bit.
        entry.set("commits", std::to_string(s.commits));
        list.push_back(fnd::Value(std::move(entry)));
    }
    d.set("stores", fnd::Value(std::move(list)));
    if (contacts)
        d.set("contacts", *contacts);
    return fnd::Value(std::move(d));
}

// A missing or mistyped required field, a malformed store entry or a commit count that stoull()
// rejects gives nullopt rather than a partial mark.
std::optional<UpdateMark> UpdateMark::fromValue(const fnd::Value& value) {
    if (!value.isDictionary())
        return std::nullopt;
    const fnd::Dictionary& d = value.asDictionary();
    auto text = [&d](const char* key) -> std::optional<std::string> {
        const fnd::Value& v = d.get(key);
        return v.isString() ? std::optional(v.asString()) : std::nullopt;
    };
    UpdateMark mark;
    const auto program = text("program");
    const auto zone = text("zone");
    const auto locale = text("locale");
    const fnd::Value& today = d.get("today");
    const fnd::Value& switches = d.get("switches");
    const fnd::Value& stores = d.get("stores");
    if (!program || !zone || !locale || !today.isInteger() || !switches.isInteger() || !stores.isArray() ||
        !d.find("settings"))
        return std::nullopt;
    mark.program = *program;
    mark.today = static_cast<int>(today.asInteger());
    mark.zone = *zone;
    mark.locale = *locale;
    mark.settings = d.get("settings");
    mark.switches = switchesFromBits(switches.asInteger());
    for (const auto& entry : stores.asArray()) {
        if (!entry.isDictionary())
            return std::nullopt;
        const fnd::Dictionary& e = entry.asDictionary();
        const fnd::Value& path = e.get("path");
        const fnd::Value& identifier = e.get("identifier");
        const fnd::Value& commits = e.get("commits");
        if (!path.isString() || !identifier.isString() || !commits.isString())
            return std::nullopt;
        Store store;
        store.path = path.asString();
        store.identifier = identifier.asString();
        try {
            store.commits = std::stoull(commits.asString());
        } catch (const std::exception&) {
            return std::nullopt;
        }
        mark.stores.push_back(std::move(store));
    }
    // The contacts state is optional: if it is absent or not text, the mark has none.
    mark.contacts = text("contacts");
    return mark;
}

// A missing or unreadable stored mark reads as none.
std::optional<UpdateMark> UpdateMark::stored() {
    return fromValue(fnd::UserDefaults::standard().object(kUpdateMarkDefaultsKey));
}

// Replaces the stored mark as a whole.
void UpdateMark::store() const {
    fnd::UserDefaults::standard().set(kUpdateMarkDefaultsKey, toValue());
}

void UpdateMark::clear() {
    fnd::UserDefaults::standard().removeObject(kUpdateMarkDefaultsKey);
}

} // namespace morvaines
