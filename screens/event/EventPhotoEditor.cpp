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
#include "platform/foundation/Localization.h"
#include "widgets/GraphicsHelpers.h"

namespace morvaines {

namespace {

// The kind of the event's list row (-1 without one).
int rowType(Event& event) {
    auto view = event.view();
    return view ? view->eventType().value_or(-1) : -1;
}

} // namespace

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
    if (rowType(event) == EventTypeHoliday && !holidayPhotoOverrideImage) {
        return false;
    }
    return !(contact && contact->source() == ContactSourceKinlink && !contact->klChangedPhoto().value_or(false));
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
    if (rowType(event) == EventTypeHoliday) {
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

void deleteImageObject(const std::shared_ptr<Image>& image) {
    if (image) {
        if (auto context = image->managedObjectContext()) {
            context->deleteObject(image);
        }
    }
}

} // namespace

fnd::Status EventPhotoEditor::deleteImage(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact) {
    deleteImageObject(event.image());
    event.setImage(nullptr);
    fnd::Status status;
    if (contact) {
        contact->setKlChangedPhoto(false);
        deleteImageObject(contact->image());
        contact->setImage(nullptr);
        book.clearCachedImagesForObjectID(contact->objectID());
        const contacts::RecordID record =
            isContactsPerson(contact) ? book.contactsMap().recordIDForContact(*contact) : contacts::kInvalidRecordID;
        if (record != contacts::kInvalidRecordID) {
            fnd::Error error;
            if (auto addressBook = contacts::AddressBook::create(&error)) {
                if (auto person = addressBook->mutablePerson(record)) {
                    person->removeImageData();
                    if (!addressBook->save(&error)) {
                        status = fnd::Status(error);
                    }
                }
            }
        }
        contact->setAbHasImage(false);
    } else {
        book.clearCachedImagesForObjectID(event.objectID());
    }
    return status;
}

fnd::Status EventPhotoEditor::savePhoto(ZoveVize& book, Event& event, const std::shared_ptr<Contact>& contact,
                                        bool addCustom, contacts::AddressBook* addressBook) {
    const int type = rowType(event);
    const bool holiday = type == EventTypeHoliday;
    const bool ownPicture = holiday || type == EventTypeCustom || addCustom;
    fnd::Status status;

    if ((editedImage == blankImage && image != blankImage) ||
        (holiday && !holidayPhotoOverrideImage && event.image())) {
        status = deleteImage(book, event, contact);
    }

    if (editedImage != image && editedImage != blankImage && !(holiday && !holidayPhotoOverrideImage) &&
        rawImageFromEdit) {
        auto context = contact ? contact->managedObjectContext() : event.managedObjectContext();
        auto created = context ? Image::createImageInManagedObjectContext(*context)
                               : fnd::Result<std::shared_ptr<Image>>(fnd::Error("EventPhotoEditor", 1, std::string("the event is in no context")));
        if (!created) {
            return fnd::Status(created.error());
        }
        std::shared_ptr<Image> stored = *created;

        // A Contacts person's photo lives on its card; without a card to
        // write to it stays in the store.
        std::shared_ptr<contacts::Person> card;
        if (isContactsPerson(contact) && !ownPicture && addressBook) {
            const contacts::RecordID record = book.contactsMap().recordIDForContact(*contact);
            if (record != contacts::kInvalidRecordID) {
                card = addressBook->mutablePerson(record);
            }
        }
        const bool onCard = isContactsPerson(contact) && !ownPicture && card;
        if (!onCard) {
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
        if (onCard) {
            card->setImageData(rawImageFromEdit->jpegData(0.8));
            fnd::Error error;
            if (addressBook->save(&error)) {
                contact->setAbHasImage(true);
            } else {
                // The card refused it: keep the photo in the store after all.
                stored->setImage(rawImageFromEdit);
                status = fnd::Status(error);
            }
        }
    }
    image = editedImage;
    return status;
}

} // namespace morvaines
