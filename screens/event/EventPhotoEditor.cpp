#include "screens/event/EventPhotoEditor.h"

#include "model/Contact.h"
#include "model/ContactsMap.h"
#include "model/Event.h"
#include "model/EventImages.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/ModelTypes.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/Person.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "widgets/GraphicsHelpers.h"

namespace morvaines {

const gfx::Color EventPhotoEditor::kFrameColor(0.56, 0.56, 0.58, 1);

gfx::ImagePtr EventPhotoEditor::framed(const gfx::ImagePtr& picture, double cornerRadius) {
    return picture ? GraphicsHelpers::framedImage(picture, kFramedSize, cornerRadius, kFrameColor) : nullptr;
}

gfx::ImagePtr EventPhotoEditor::holidayBuiltInPicture(Event& event) {
    return framed(holidayResourcePicture(event.holidayKey(), event.holidayGroup()), 5);
}

EventPhotoEditor::Sheet EventPhotoEditor::photoSheet(bool withDelete, bool cameraAvailable, bool libraryAvailable) {
    Sheet sheet;
    if (cameraAvailable) {
        sheet.takePhotoIndex = static_cast<int>(sheet.otherButtons.size());
        sheet.otherButtons.push_back(fnd::localizedString("EventView_TakePhoto", "Take Photo"));
    }
    if (libraryAvailable) {
        sheet.choosePhotoIndex = static_cast<int>(sheet.otherButtons.size());
        sheet.otherButtons.push_back(fnd::localizedString("EventView_ChoosePhoto", "Choose Photo"));
    }
    if (withDelete) {
        sheet.destructiveButton = fnd::localizedString("EventView_DeletePhoto", "Delete Photo");
    }
    return sheet;
}

bool EventPhotoEditor::canDeletePhoto(Event& event, Contact* contact) const {
    if (event.eventTypeOfView() == EventTypeHoliday && !holidayPhotoOverrideImage) {
        return false;
    }
    return !(contact && contact->source() == ContactSourceKinlink && !contact->klChangedPhoto().value_or(false));
}

void EventPhotoEditor::choose(gfx::ImagePtr blank, const gfx::ImagePtr& picture) {
    blankImage = std::move(blank);
    image = picture ? picture : blankImage;
    editedImage = image;
}

void EventPhotoEditor::beginEditing(Event& event) {
    editedImage = image;
    holidayPhotoOverrideImage = event.eventTypeOfView() == EventTypeHoliday && event.image() != nullptr;
}

void EventPhotoEditor::cancelEditing() {
    editedImage = image;
    rawImageFromEdit = nullptr;
}

void EventPhotoEditor::pickerFinished(const gfx::ImagePtr& edited, bool holiday) {
    if (!edited) {
        return;
    }
    rawImageFromEdit = edited;
    editedImage = framed(edited, 6);
    if (holiday) {
        holidayPhotoOverrideImage = true;
    }
}

void EventPhotoEditor::deleteConfirmed(Event& event) {
    if (event.eventTypeOfView() == EventTypeHoliday) {
        gfx::ImagePtr builtIn = holidayBuiltInPicture(event);
        editedImage = builtIn ? builtIn : blankImage;
        holidayPhotoOverrideImage = false;
    } else {
        editedImage = blankImage;
    }
}

namespace {

bool isContactsPerson(const std::shared_ptr<Contact>& contact) {
    return contact && contact->source() == ContactSourceAddressBook;
}

contacts::RecordID linkedRecord(ZoveVize& book, const std::shared_ptr<Contact>& contact) {
    return isContactsPerson(contact) ? book.contactsMap().recordIDForContact(*contact)
                                     : contacts::kInvalidRecordID;
}

void deleteImageObject(const std::shared_ptr<Image>& image) {
    if (image) {
        if (auto context = image->managedObjectContext()) {
            context->deleteObject(image);
        }
    }
}

fnd::Error cardError(const char* key, const char* text, const fnd::Error& cause) {
    return fnd::Error("EventPhotoEditor", 2, fnd::errorText(fnd::localizedString(key, text), cause));
}

} // namespace

void EventPhotoEditor::deleteImage(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact) {
    deleteImageObject(event.image());
    event.setImage(nullptr);
    if (!contact) {
        book.clearCachedImagesForObjectID(event.objectID());
        return;
    }
    contact->setKlChangedPhoto(false);
    deleteImageObject(contact->image());
    contact->setImage(nullptr);
    book.clearCachedImagesForObjectID(contact->objectID());
    if (const contacts::RecordID record = linkedRecord(book, contact); record != contacts::kInvalidRecordID) {
        cardChange_ = CardChange::RemovePicture;
        cardContact_ = contact;
        cardRecord_ = record;
    }
    contact->setAbHasImage(false);
}

fnd::Status EventPhotoEditor::stageSave(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact,
                                        bool addCustom, contacts::AddressBook* addressBook, bool newCard) {
    const int type = event.eventTypeOfView();
    const bool holiday = type == EventTypeHoliday;
    const bool ownPicture = holiday || type == EventTypeCustom || addCustom;
    cardChange_ = CardChange::None;
    cardContact_ = nullptr;
    cardStored_ = nullptr;

    if ((editedImage == blankImage && image != blankImage) ||
        (holiday && !holidayPhotoOverrideImage && event.image())) {
        deleteImage(book, event, contact);
    }

    if (editedImage != image && editedImage != blankImage && !(holiday && !holidayPhotoOverrideImage) &&
        rawImageFromEdit) {
        auto context = contact ? contact->managedObjectContext() : event.managedObjectContext();
        if (!context) {
            return fnd::Error("EventPhotoEditor", 1, std::string("The event is in no context"));
        }
        std::shared_ptr<Image> stored = FND_TRY(Image::createImageInManagedObjectContext(*context));

        // A Contacts person's photo lives on its card: the store links an
        // empty picture and the card gets the photo once the store is saved.
        bool onCard = false;
        if (isContactsPerson(contact) && !ownPicture && addressBook) {
            const contacts::RecordID record = linkedRecord(book, contact);
            onCard =
                newCard || (record != contacts::kInvalidRecordID && addressBook->personWithRecordID(record));
        }
        if (onCard) {
            cardChange_ = CardChange::SetPicture;
            cardContact_ = contact;
            cardStored_ = stored;
            contact->setAbHasImage(true);
        } else {
            stored->setImage(rawImageFromEdit);
        }
        if (ownPicture || !contact) {
            deleteImageObject(event.image());
            event.setImage(stored);
        } else {
            deleteImageObject(contact->image());
            contact->setImage(stored);
        }
        book.clearCachedImagesForObjectID(contact ? contact->objectID() : event.objectID());
        if (contact && contact->source() == ContactSourceKinlink) {
            contact->setKlChangedPhoto(true);
        }
    }
    return {};
}

void EventPhotoEditor::keepInStore() {
    cardStored_->setImage(rawImageFromEdit);
    cardContact_->setAbHasImage(false);
}

fnd::Status EventPhotoEditor::finishSave(ZoveVize& book, contacts::AddressBook* addressBook) {
    fnd::Status status;
    if (cardChange_ == CardChange::SetPicture) {
        // The card is looked up now: a new person got it in this save.
        const contacts::RecordID record = linkedRecord(book, cardContact_);
        auto card = addressBook && record != contacts::kInvalidRecordID ? addressBook->mutablePerson(record)
                                                                        : nullptr;
        if (!card) {
            keepInStore();
        } else {
            card->setImageData(rawImageFromEdit->jpegData(0.8));
            if (auto saved = addressBook->save(); !saved) {
                keepInStore();
                status = cardError("EventView_PhotoKeptInApp",
                                   "The photo could not be saved to the contact's card; Morvaines+ keeps it.",
                                   saved.error());
            }
        }
    } else if (cardChange_ == CardChange::RemovePicture && addressBook) {
        if (auto card = addressBook->mutablePerson(cardRecord_)) {
            card->removeImageData();
            if (auto saved = addressBook->save(); !saved) {
                status = cardError("EventView_PhotoNotRemovedFromCard",
                                   "The photo could not be removed from the contact's card.", saved.error());
            }
        }
    }
    if (cardStored_) {
        book.clearCachedImagesForObjectID(cardContact_->objectID());
    }
    cardChange_ = CardChange::None;
    cardContact_ = nullptr;
    cardStored_ = nullptr;
    image = editedImage;
    rawImageFromEdit = nullptr;
    return status;
}

} // namespace morvaines
