#include "model/MovedAddressBooks.h"

#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/DesktopAddressBooks.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <unordered_set>

namespace morvaines {

namespace {

// Whether the source holds the cards the address book at `place` held, but
// for one in ten at the most either way.
bool holdsCardsOf(contacts::ContactsDatabase& database, ContactsMap& map, const std::string& place,
                  const contacts::Source& source) {
    // Only a book kept by its path has its cards' record ids under it.
    if (!std::filesystem::path(place).is_absolute())
        return false;
    std::unordered_set<std::string> cards;
    for (const contacts::PersonPtr& person : database.snapshot()->peopleInSource(source.recordID))
        cards.insert(person->identity());
    std::size_t linked = 0, gone = 0;
    for (const auto& [contactID, identity] : map.identities())
        if (database.heldCard(place, identity)) {
            ++linked;
            gone += cards.count(identity) == 0;
        }
    std::size_t added = 0;
    for (const std::string& identity : cards)
        added += !database.heldCard(place, identity);
    return linked > 0 && gone * 10 <= linked && added * 10 <= cards.size();
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The path as the disk resolves it, as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : real;
}

// Whether the address books read take in `path`: it is one of them or inside one.
bool readsPlace(const std::vector<contacts::AddressBookLocation>& read, const std::filesystem::path& path) {
    const std::filesystem::path real = resolved(path);
    return std::any_of(read.begin(), read.end(), [&real](const contacts::AddressBookLocation& location) {
        return contacts::isInside(real, resolved(location.path));
    });
}

// The address books the desktop's contact tools name that the database does
// not read.
std::vector<contacts::AddressBookLocation>
unreadDesktopAddressBooks(const std::vector<contacts::AddressBookLocation>& read,
                          const contacts::DesktopToolConfigurations& tools) {
    std::vector<contacts::AddressBookLocation> unread;
    for (const contacts::DesktopAddressBook& book : contacts::findDesktopAddressBooks(tools))
        if (!readsPlace(read, book.path))
            unread.emplace_back(book.path);
    return unread;
}

// Follows the chosen address books still missing to the address books the
// desktop's contact tools name that the database does not read (`unread`),
// by the same rule: the database reads them all for the while it takes,
// then keeps of them only the books followed, each by its own folder, and
// the address books chosen (the settings' list, of the program's option)
// name those folders. A chosen address book not there gives way to them
// once none of the books it held is missing still; the others stay, the
// new folders after them. Returns the books followed.
std::vector<MovedAddressBook> followToDesktopAddressBooks(ZoveVize& book,
                                                          contacts::ContactsDatabase& database,
                                                          std::vector<contacts::AddressBookLocation> unread) {
    const std::vector<contacts::AddressBookLocation> read = database.addressBooks();
    std::vector<contacts::AddressBookLocation> looking = read;
    looking.insert(looking.end(), std::make_move_iterator(unread.begin()),
                   std::make_move_iterator(unread.end()));
    database.setAddressBooks(std::move(looking));
    const std::vector<MovedAddressBook> moved = followMovedAddressBooks(book, database);
    std::vector<contacts::AddressBookLocation> kept = read;
    for (const MovedAddressBook& one : moved)
        if (!readsPlace(kept, one.to))
            kept.emplace_back(one.to);
    database.setAddressBooks(std::move(kept));
    if (moved.empty())
        return moved;

    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const std::vector<MissingAddressBook> missing =
        missingAddressBooks(book.settings().get(kSettingAddressBookGroups), database.sources());
    std::vector<std::string> chosen;
    auto choose = [&chosen](const std::string& place) {
        if (std::find(chosen.begin(), chosen.end(), place) == chosen.end())
            chosen.push_back(place);
    };
    for (const std::string& before : contacts::chosenAddressBooks(defaults)) {
        auto heldThere = [&before](const std::string& place) {
            return std::filesystem::path(before).is_absolute() && contacts::isInside(place, before);
        };
        std::vector<std::string> followed;
        for (const MovedAddressBook& one : moved)
            if (heldThere(one.from))
                followed.push_back(one.to);
        if (followed.empty() || readsPlace(read, before) ||
            std::any_of(missing.begin(), missing.end(),
                        [&heldThere](const MissingAddressBook& m) { return heldThere(m.place); }))
            choose(before);
        for (const std::string& place : followed)
            choose(place);
    }
    contacts::setChosenAddressBooks(defaults, chosen);
    return moved;
}

} // namespace

std::vector<MovedAddressBook> followMovedAddressBooks(ZoveVize& book, contacts::ContactsDatabase& database) {
    const fnd::Value groups = book.settings().get(kSettingAddressBookGroups);
    const std::vector<contacts::Source> sources = database.sources();
    ContactsMap& map = book.contactsMap();
    std::vector<MovedAddressBook> moved =
        movedAddressBooks(groups, sources, [&](const std::string& place, const contacts::Source& source) {
            return holdsCardsOf(database, map, place, source);
        });
    if (moved.empty())
        return moved;
    book.updateSettings([&](fnd::Dictionary& settings) {
        settings.set(kSettingAddressBookGroups,
                     followedAddressBookGroups(settings.get(kSettingAddressBookGroups), moved, sources));
    });
    for (const MovedAddressBook& one : moved)
        fnd::logValues(fnd::LogLevel::Info, "Contacts: the address book ", one.name,
                       " chosen for the sync moved from ", one.from, " to ", one.to, "; followed");
    return moved;
}

ChosenAddressBooksNotFound followChosenAddressBooks(ZoveVize& book, contacts::ContactsDatabase& database) {
    ChosenAddressBooksNotFound found;
    found.moved = followMovedAddressBooks(book, database);
    for (const contacts::AddressBookLocation& location : database.addressBooks())
        found.lookedIn.push_back(location.path.string());
    const auto tools = contacts::DesktopToolConfigurations::fromEnvironment();
    // Only a book kept by its path can be followed (see holdsCardsOf).
    const std::vector<MissingAddressBook> missing =
        missingAddressBooks(book.settings().get(kSettingAddressBookGroups), database.sources());
    if (std::any_of(missing.begin(), missing.end(), [](const MissingAddressBook& one) {
            return std::filesystem::path(one.place).is_absolute();
        })) {
        std::vector<contacts::AddressBookLocation> unread =
            unreadDesktopAddressBooks(database.addressBooks(), tools);
        for (const contacts::AddressBookLocation& location : unread)
            found.lookedIn.push_back(location.path.string());
        if (!unread.empty())
            for (MovedAddressBook& one : followToDesktopAddressBooks(book, database, std::move(unread)))
                found.moved.push_back(std::move(one));
    }
    found.missing = missingAddressBooks(book.settings().get(kSettingAddressBookGroups), database.sources());
    if (found.lookedIn.empty())
        for (const contacts::ToolConfigurationPlace& place : tools.placesLookedIn())
            found.lookedIn.push_back(place.path.string());
    return found;
}

std::string movedAddressBookText(const MovedAddressBook& book) {
    return fnd::formatLocalized(
        "Contacts_BookMovedMessage",
        "The address book “%@” chosen for the sync is read from %@ now, no longer from "
        "%@. It stays chosen, and its people keep their dates and alerts.",
        fnd::kDefaultStringsTable, {fnd::Value(book.name), fnd::Value(book.to), fnd::Value(book.from)});
}

std::string missingAddressBookText(const MissingAddressBook& book, const std::vector<std::string>& lookedIn,
                                   const std::string& howToChoose) {
    const std::string where = joined(lookedIn);
    // A choice stored before books were kept by place may have none to name.
    const std::string said =
        book.place.empty()
            ? fnd::formatLocalized(
                  "Contacts_BookMissingUnplacedMessage",
                  "The address book “%@” chosen for the sync is no longer among the address "
                  "books found in %@. Its people's dates are left out of the list until it is "
                  "back, and come back with it.",
                  fnd::kDefaultStringsTable, {fnd::Value(book.name), fnd::Value(where)})
            : fnd::formatLocalized(
                  "Contacts_BookMissingMessage",
                  "The address book “%@” chosen for the sync (%@) is no longer among the address "
                  "books found in %@. Its people's dates are left out of the list until it is "
                  "back, and come back with it.",
                  fnd::kDefaultStringsTable,
                  {fnd::Value(book.name), fnd::Value(book.place), fnd::Value(where)});
    return said + " " + howToChoose;
}

std::string chooseAddressBookInSettingsText() {
    const std::string settings = fnd::localizedString("Settings_Main_ScreenTitle", "Settings") + " › " +
                                 fnd::localizedString("Settings_Contacts_ScreenTitle", "Contacts");
    return fnd::formatLocalized("Contacts_BookChooseInSettings",
                                "To sync another address book, choose it in %@.", fnd::kDefaultStringsTable,
                                {fnd::Value(settings)});
}

std::string chooseAddressBookWithOptionText() {
    return fnd::localizedString("Contacts_BookChooseWithOption",
                                "To read other address books, name them with --contacts.");
}

} // namespace morvaines
