#pragma once

// The photo of an event screen while it is edited: the picture shown, the
// edited one, the placeholder and the unframed picture the picker returned,
// and whether a holiday shows a photo of the user's own. The screen asks it
// which buttons the photo sheets carry, hands it the picker's result and
// the confirmed deletion, and lets it save the photo with the event: into
// the store, into the person's card in Contacts (as JPEG), or both.
//
// A new photo of a person from Contacts goes to the person's card; when the
// person has no card to write to (its link is gone, the card was deleted,
// or there is no Contacts access) the photo is kept in the store instead,
// so a picked photo is never silently dropped.

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace contacts {
class AddressBook;
}

namespace morvaines {

class Contact;
class Event;
class ZoveVize;

class EventPhotoEditor {
public:
    // Size, corner radius and frame colour of the screen's framed pictures.
    static constexpr int kFramedSize = 88;
    static const gfx::Color kFrameColor;
    static gfx::ImagePtr framed(const gfx::ImagePtr& picture, double cornerRadius);
    // A holiday's own picture ("HOLIDAY_<key>", else "HOLIDAY_GROUP_<group>"), framed with radius 5.
    static gfx::ImagePtr holidayBuiltInPicture(Event& event);

    // The buttons of the add (no delete) and edit photo sheets, in order,
    // and which index does what.
    struct Sheet {
        std::vector<std::string> otherButtons; // "Take Photo", "Choose Photo" as there are sources
        std::optional<std::string> destructiveButton; // "Delete Photo"
        std::optional<int> takePhotoIndex, choosePhotoIndex;
    };
    static Sheet photoSheet(bool withDelete, bool cameraAvailable, bool libraryAvailable);
    // Whether the edit sheet offers "Delete Photo": not for a holiday still
    // showing its own picture, nor for a Kinlink friend's picture the user
    // did not replace.
    bool canDeletePhoto(Event& event, Contact* contact) const;

    gfx::ImagePtr image, editedImage, blankImage, rawImageFromEdit;
    bool holidayPhotoOverrideImage = false;

    // The picker's result: the edited picture framed with radius 6.
    void pickerFinished(const gfx::ImagePtr& edited, bool holiday);
    // "Delete Photo" confirmed: a holiday gets its own picture back, any
    // other event the placeholder.
    void deleteConfirmed(Event& event);

    // The photo step of saving the event: deletes the stored photo the user
    // deleted, stores a new one, then image := editedImage. `addressBook`
    // (may be null) is the handle a new photo of a Contacts person is written
    // through; a deletion opens a handle of its own. Fails when Contacts
    // refused the write (the store side is done).
    fnd::Status savePhoto(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact, bool addCustom,
                          contacts::AddressBook* addressBook);
    // Unlinks and deletes the stored photo of the event and its person, and
    // removes the person's card photo in Contacts.
    fnd::Status deleteImage(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact);
};

} // namespace morvaines
