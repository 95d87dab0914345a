// The event screen's photo: the add and edit photo sheets of the edit
// header's button, the picker, the photo's save, and the full-screen viewer
// of info mode.

#include "model/Contact.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/ModelTypes.h"
#include "model/ZoveVize.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationController.h"
#include "screens/event/EventPhotoEditor.h"
#include "screens/event/EventViewController.h"
#include "screens/event/PhotoViewController.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/PlaceholderTextView.h"

namespace morvaines {

namespace {

// Hands the picker's answers back to the screen, which it does not keep alive.
class PickerDelegate : public ui::ImagePickerControllerDelegate {
public:
    PickerDelegate(std::weak_ptr<EventViewController> screen,
                   std::function<void(const ui::ImagePickerResult*)> done)
        : screen_(std::move(screen)), done_(std::move(done)) {}
    void imagePickerControllerDidFinishPickingMedia(ui::ImagePickerController&,
                                                    const ui::ImagePickerResult& result) override {
        if (screen_.lock())
            done_(&result);
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController&) override {
        if (screen_.lock())
            done_(nullptr);
    }

private:
    std::weak_ptr<EventViewController> screen_;
    std::function<void(const ui::ImagePickerResult*)> done_;
};

// The photo sheet's buttons for the sources this device has.
EventPhotoEditor::Sheet devicePhotoSheet(bool withDelete) {
    return EventPhotoEditor::photoSheet(
        withDelete, ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera),
        ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::PhotoLibrary));
}

} // namespace

void EventViewController::addPhotoPressed() {
    const auto buttons = devicePhotoSheet(false);
    auto sheet = std::make_shared<MorvainesActionSheet>("", self(), fnd::localizedString("Cancel", "Cancel"),
                                                        std::nullopt, buttons.otherButtons);
    sheet->setTag(kAddPhotoSheetTag);
    if (!tablet())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void EventViewController::editPhotoPressed() {
    const auto buttons = devicePhotoSheet(photo_.canDeletePhoto(*event_, contact_.get()));
    auto sheet = std::make_shared<MorvainesActionSheet>("", self(), fnd::localizedString("Cancel", "Cancel"),
                                                        buttons.destructiveButton, buttons.otherButtons);
    sheet->setTag(kEditPhotoSheetTag);
    if (!tablet())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void EventViewController::photoSheetButton(ui::ActionSheet& sheet, int buttonIndex) {
    if (sheet.tag() == kDeletePhotoSheetTag) {
        if (buttonIndex == sheet.destructiveButtonIndex()) {
            photo_.deleteConfirmed(*event_);
            tableView()->setTableHeaderView(editTableHeaderView());
        }
        return;
    }
    if (buttonIndex == sheet.destructiveButtonIndex()) {
        const bool fromContacts = contact_ && contact_->source() == ContactSourceAddressBook;
        auto confirm = std::make_shared<MorvainesActionSheet>(
            fromContacts ? fnd::localizedString("EventView_DeletePhotoFromContactConfirmation",
                                                "Deleting the photo will remove the photo from your contact")
                         : std::string(),
            self(), fnd::localizedString("Cancel", "Cancel"),
            fnd::localizedString("EventView_DeletePhoto", "Delete Photo"));
        confirm->setTag(kDeletePhotoSheetTag);
        if (!tablet())
            confirm->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
        confirm->showInView(view());
        return;
    }
    const auto buttons = devicePhotoSheet(false);
    // The sheet's other buttons come after its destructive one, if any.
    const int other = buttonIndex - sheet.firstOtherButtonIndex();
    if (buttons.takePhotoIndex && other == *buttons.takePhotoIndex)
        getCameraPicture();
    else if (buttons.choosePhotoIndex && other == *buttons.choosePhotoIndex)
        selectExistingPicture();
}

void EventViewController::getCameraPicture() {
    showPicker(static_cast<int>(ui::ImagePickerSourceType::Camera));
}

void EventViewController::selectExistingPicture() {
    showPicker(static_cast<int>(ui::ImagePickerSourceType::PhotoLibrary));
}

void EventViewController::showPicker(int sourceType) {
    const auto source = static_cast<ui::ImagePickerSourceType>(sourceType);
    if (!ui::ImagePickerController::isSourceTypeAvailable(source))
        return;
    std::weak_ptr<EventViewController> weak = self();
    pickerDelegate_ = std::make_shared<PickerDelegate>(weak, [weak](const ui::ImagePickerResult* result) {
        if (auto screen = weak.lock()) {
            if (result)
                screen->pickerFinished(*result);
            screen->dismissPicker();
        }
    });
    picker_ = std::make_shared<ui::ImagePickerController>();
    picker_->setSourceType(source);
    picker_->setAllowsEditing(true);
    picker_->setDelegate(pickerDelegate_);
    if (tablet()) {
        popover_ = std::make_shared<ui::PopoverController>(picker_);
        popover_->setDelegate(self());
        popover_->presentFromRect(imageButton_->bounds(), imageButton_, ui::PopoverArrowDirection::Any, true);
    } else {
        presentViewController(picker_, true);
    }
}

void EventViewController::pickerFinished(const ui::ImagePickerResult& result) {
    photo_.pickerFinished(result.editedImage ? result.editedImage : result.originalImage,
                          rowEventType() == EventTypeHoliday);
    tableView()->setTableHeaderView(editTableHeaderView());
}

void EventViewController::dismissPicker() {
    if (popover_) {
        popover_->dismiss(true);
        popover_.reset();
    } else if (picker_) {
        dismissViewController(true);
    }
    picker_.reset();
}

void EventViewController::showPhoto() {
    findAndResignFirstResponder(*view());
    const data::ManagedObjectID none;
    gfx::ImagePtr picture =
        book_->rawImageForEventObjectID(event_->objectID(), contact_ ? contact_->objectID() : none, false);
    if (!picture)
        return;
    auto viewer = std::make_shared<PhotoViewController>();
    viewer->setImage(picture);
    std::weak_ptr<ui::Button> button = imageButton_;
    std::shared_ptr<ui::ViewController> over =
        std::static_pointer_cast<ui::ViewController>(navigationController());
    if (!over)
        over = shared_from_this();
    viewer->showInViewController(over, [button] {
        if (auto b = button.lock())
            b->setHighlighted(false);
    });
}

} // namespace morvaines
