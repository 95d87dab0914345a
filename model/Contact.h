#pragma once

#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/data/ManagedObject.h"
#include "platform/foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace data {
class ManagedObjectContext;
}

namespace morvaines {

class Event;
class Image;

// A person whose dates are kept (entity "Contact"): from the device's
// Contacts, entered in the application, or a Kinlink friend. Owns the
// person's events and keeps the names and visibility of their list rows.
class Contact : public data::ManagedObject {
public:
    // A new contact with a new UUID contactID, shown, not missing (fails
    // when the context has no store for contacts).
    static fnd::Result<std::shared_ptr<Contact>> createContactWithSource(int source,
                                                                         data::ManagedObjectContext& context);
    // A copy in another context with its attributes, picture and events.
    static fnd::Result<std::shared_ptr<Contact>> copyContact(Contact& contact,
                                                             data::ManagedObjectContext& context);

    // Whether names are shown last name first (the Contacts preference the
    // store answers); first name first until one is set. Set before
    // background work starts.
    static void setDisplayLastNameFirstProvider(std::function<bool()> provider);
    static bool displayLastNameFirst();
    // The name as the person's card writes it when that puts the family name
    // first (the card's formatted name), which displayName shows as it is;
    // nullopt for any other names. Set by the store object.
    using NameAsWritten = std::optional<std::string> (*)(std::string_view first, std::string_view last);
    static void setNameAsWrittenProvider(NameAsWritten provider);
    // The Contacts authorisation status: true authorised, false refused,
    // none while no Contacts service has answered. Set by the Contacts layer.
    static void setAddressBookAuthorizationProvider(std::function<std::optional<bool>()> provider);
    static std::optional<bool> addressBookAuthorized();

    // Attributes.
    std::optional<std::string> contactID();
    void setContactID(std::optional<std::string> v);
    std::optional<int> source();
    void setSource(std::optional<int> v);
    std::optional<std::string> firstName();
    // Stores a changed name and keeps the initials and the rows' canonical names.
    void setFirstName(std::optional<std::string> v);
    std::optional<std::string> lastName();
    void setLastName(std::optional<std::string> v);
    std::optional<std::string> firstNameInitial();
    void setFirstNameInitial(std::optional<std::string> v);
    std::optional<std::string> lastNameInitial();
    void setLastNameInitial(std::optional<std::string> v);
    std::optional<bool> hidden();
    // The three visibility flags store their value and recompute every row's `hidden`.
    void setHidden(std::optional<bool> v);
    std::optional<bool> missing();
    void setMissing(std::optional<bool> v);
    std::optional<bool> klHidden();
    void setKlHidden(std::optional<bool> v);
    std::optional<std::string> notes();
    void setNotes(std::optional<std::string> v);
    std::optional<std::string> abFirstName();
    void setAbFirstName(std::optional<std::string> v);
    std::optional<std::string> abLastName();
    void setAbLastName(std::optional<std::string> v);
    std::optional<std::string> abBirthdayMMDD();
    void setAbBirthdayMMDD(std::optional<std::string> v);
    std::optional<bool> abHasImage();
    void setAbHasImage(std::optional<bool> v);
    std::optional<std::string> klID();
    void setKlID(std::optional<std::string> v);
    std::optional<bool> klAutomatchOff();
    void setKlAutomatchOff(std::optional<bool> v);
    std::optional<bool> klChangedPhoto();
    void setKlChangedPhoto(std::optional<bool> v);

    // Relationships.
    std::vector<std::shared_ptr<Event>> events();
    // Adds the event and gives its row this contact's canonical names.
    void addEventsObject(const std::shared_ptr<Event>& event);
    void removeEventsObject(const std::shared_ptr<Event>& event);
    std::shared_ptr<Image> image();
    void setImage(const std::shared_ptr<Image>& image);

    // Derived values.
    // The names that are not empty, joined by a space, in the display order.
    std::string displayName();
    // The same of a contact's first and last name as read from the store.
    static std::string displayName(std::string_view firstName, std::string_view lastName);
    bool imageExists();
    // The date of a birthday (anniversary) event, if the contact has one.
    std::optional<MorvainesDate> birthday();
    std::optional<MorvainesDate> anniversary();

    void logDebugInfo();

private:
    std::optional<MorvainesDate> dateOfEventType(int type);
    bool hasKlID();
    void setRowsHidden(bool hidden);
    // The initial of a name: its first character, canonical, upper-cased; none for "".
    static std::optional<std::string> initialOf(const std::optional<std::string>& name);
};

} // namespace morvaines
