#include "model/MovedAddressBooks.h"

#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/contacts/ContactsDatabase.h"
#include "platform/contacts/DesktopAddressBooks.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <filesystem>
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
    found.missing = missingAddressBooks(book.settings().get(kSettingAddressBookGroups), database.sources());
    for (const contacts::AddressBookLocation& location : database.configuration().addressBooks)
        found.lookedIn.push_back(location.path.string());
    if (found.lookedIn.empty()) {
        const auto tools = contacts::DesktopToolConfigurations::fromEnvironment();
        for (const std::filesystem::path& configuration : {tools.vdirsyncer, tools.khard})
            if (!configuration.empty())
                found.lookedIn.push_back(configuration.string());
    }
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
