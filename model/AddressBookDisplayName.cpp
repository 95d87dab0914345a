/*
 * Chooses the name an address book is shown by from its source type, its own name and its path;
 * the second overload reads these three from a contacts source.
 */
#include "model/AddressBookDisplayName.h"

#include "platform/foundation/Localization.h"

namespace morvaines {

std::string addressBookDisplayName(int type, const std::optional<std::string>& name,
                                   const std::filesystem::path& path) {
    // An empty name counts as none.
    const bool named = name && !name->empty();
    switch (type) {
    case contacts::kSourceTypeLocal:
        if (named)
            return *name;
        // The address book of this computer (the phone's words named its model).
        return fnd::localizedString("Settings_ContactsSync_MyComputer", "My Computer");
    case contacts::kSourceTypeExchange:
        return fnd::localizedString("Settings_ContactsSync_ExchangeSource", "Exchange");
    case contacts::kSourceTypeMobileMe:
        return fnd::localizedString("MobileMe", "MobileMe");
    case contacts::kSourceTypeCardDAV:
        // Only a CardDAV book named exactly "Card" is labelled iCloud; other CardDAV books fall
        // through to the rule below.
        if (named && *name == "Card")
            return fnd::localizedString("iCloud", "iCloud");
        break;
    default:
        break;
    }
    // Other types show their name, or else the path's last component, e.g. "/x/Work.abcddb" gives
    // "Work.abcddb".
    return named ? *name : path.filename().string();
}

std::string addressBookDisplayName(const contacts::Source& source) {
    return addressBookDisplayName(source.type, source.name, source.path);
}

} // namespace morvaines
