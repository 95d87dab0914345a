#pragma once

#include "model/AlertStates.h"
#include "model/MorvainesDate.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace data {
class ManagedObjectContext;
class SqliteStore;
} // namespace data

namespace morvaines {

class ZoveVize;

// What the database update's result depends on: the program, today, the
// zone and locale, the settings, the alert switches of the user defaults,
// each store's committed writes and (for an update with the Contacts sync)
// the state of the address books. After an update has brought the list up
// to date for these inputs they are kept in the user defaults as the
// "nothing changed" mark; a later update, also in a later run, over inputs
// equal to the mark has nothing to do and reads no row.
struct UpdateMark {
    struct Store {
        const data::SqliteStore* store = nullptr; // this run's store (not kept)
        std::string path;
        std::string identifier;
        std::uint64_t commits = 0;
        bool operator==(const Store& other) const {
            return path == other.path && identifier == other.identifier && commits == other.commits;
        }
    };

    std::string program;
    int today = 0;
    std::string zone;
    std::string locale;
    fnd::Value settings;
    AlertSwitchDefaults switches{};
    std::vector<Store> stores;
    // The address books as the Contacts sync saw them; none when the mark
    // was not made by an update that ran the sync.
    std::optional<std::string> contacts;

    // The inputs now, with the address books' state when `withContacts`;
    // none when a store's count can't be read.
    static std::optional<UpdateMark> current(ZoveVize& book, const fnd::Dictionary& settings,
                                             const MorvainesDate& today, bool withContacts);
    // The mark kept by the last update that brought the list up to date.
    static std::optional<UpdateMark> stored();
    // Keeps this as the mark (written out with the user defaults).
    void store() const;
    // Forgets the mark: the next update runs whole.
    static void clear();

    // Whether an update over these inputs finds the list as the mark left
    // it: every input equal, and the address books too when `withContacts`.
    bool isCoveredBy(const UpdateMark& mark, bool withContacts) const;
    // Whether these inputs are the mark's on another day. The sync looks at
    // nothing a day's update changes, so the address books the mark's sync
    // saw are still those the list holds after that update.
    bool differsInDayAlone(const UpdateMark& mark) const;
    // These inputs after a save of this run: a save that wrote the stores
    // in `written` (one commit each) and nothing else was written since
    // `before` was taken. False when another context or process wrote too,
    // or anything else moved.
    bool followsOwnSave(const UpdateMark& before, const std::vector<const data::SqliteStore*>& written) const;

    fnd::Value toValue() const;
    static std::optional<UpdateMark> fromValue(const fnd::Value& value);

    bool operator==(const UpdateMark& other) const;
};

// A digest of the device's Contacts as the shared database reads them
// (sources, groups, every person's card and the database's settings);
// "none" without Contacts.
std::string addressBooksState();

// The stores the context's pending changes will write to.
std::vector<const data::SqliteStore*> storesWithChanges(const data::ManagedObjectContext& context);

} // namespace morvaines
