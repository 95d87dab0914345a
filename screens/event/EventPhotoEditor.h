#pragma once

// The photo of an event screen: the picture shown, the edited one, the
// placeholder and the unframed picture the picker returned, and whether a
// holiday shows a photo of the user's own. The screen keeps one and reads
// its pictures from it; it asks it which buttons the photo sheets carry,
// hands it the picker's result and the confirmed deletion, and lets it save
// the photo with the event: into the store, into the person's card in
// Contacts (as JPEG), or both.
//
// A new photo of a person from Contacts goes to the person's card; when the
// person has no card to write to (its link is gone, the card was deleted,
// or there is no Contacts access) the photo is kept in the store instead,
// so a picked photo is never silently dropped.

#include "platform/foundation/Result.h"
#include "platform/graphics/Image.h"

#include <cstdint>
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
class Image;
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

    // The framed picture shown in info mode, the one shown while editing,
    // the framed placeholder, and the unframed picture the picker returned.
    gfx::ImagePtr image, editedImage, blankImage, rawImageFromEdit;
    bool holidayPhotoOverrideImage = false;

    // The screen's pictures when it loads: `picture`, else the placeholder.
    void choose(gfx::ImagePtr blank, const gfx::ImagePtr& picture);
    // Editing starts from the picture shown; a holiday with a stored
    // picture of its own shows the user's photo.
    void beginEditing(Event& event);
    // The edit was cancelled: the picture shown stays, the picked one goes.
    void cancelEditing();
    // The picker's result: the edited picture framed with radius 6.
    void pickerFinished(const gfx::ImagePtr& edited, bool holiday);
    // "Delete Photo" confirmed: a holiday gets its own picture back, any
    // other event the placeholder.
    void deleteConfirmed(Event& event);

    // Saving the photo with the event, in two steps around the store's save,
    // so that Contacts only change once the store holds the edit:
    //
    // stageSave (before the store is saved) makes the store's side: the
    // deleted photo unlinked and deleted, a new photo stored and linked. A
    // new photo of a Contacts person meant for their card is linked as an
    // empty picture (the card holds it); that happens when `addressBook` (may
    // be null: no access) has the person's card, or `newCard` says the
    // person gets a card in this save. Fails only when the store can't take
    // a new picture.
    fnd::Status stageSave(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact,
                          bool addCustom, contacts::AddressBook* addressBook, bool newCard);
    // finishSave (once the store was saved, and a new card was added) writes
    // the card's picture (JPEG 0.8) or removes it, then image := editedImage.
    // When the person has no card after all, or the card refuses the
    // picture, the picture goes into the store instead (the store then has
    // changes to save). Fails when Contacts refused the write.
    fnd::Status finishSave(ZoveVize& book, contacts::AddressBook* addressBook);

private:
    // What the card gets once the store was saved.
    enum class CardChange { None, SetPicture, RemovePicture };
    void deleteImage(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact);
    void keepInStore();

    CardChange cardChange_ = CardChange::None;
    std::shared_ptr<Contact> cardContact_;
    std::shared_ptr<Image> cardStored_;
    std::int32_t cardRecord_ = -1; // a removal's card
};

} // namespace morvaines
