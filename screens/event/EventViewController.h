#pragma once

// The screen of one event, in three modes: info (an existing event, read
// only, with the person's addresses, notes and alerts), edit (the same event
// with every editable field open, Save and Cancel) and add (a new event made
// here, opened by the add-event screen). It never edits the main context:
// the event and its person are brought into an editing context of its own
// on the book's coordinator (overwrite merge policy), so nothing reaches the
// store before Save and Cancel simply rolls the context back.
//
// Save stores the editing context first; only once that worked are the
// names and dates written back to the person's card in Contacts (and a new
// person added there). A failed store save shows an error and leaves the
// screen editing with the user's changes.

#include "model/MorvainesDate.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/graphics/Image.h"
#include "platform/messages/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "screens/event/EventPhotoEditor.h"
#include "screens/event/EventScreenDelegates.h"
#include "screens/event/EventTableTexts.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace contacts {
class AddressBook;
}
namespace data {
class ManagedObjectContext;
}
namespace ui {
class Button;
class Switch;
} // namespace ui

namespace kinlink {
class KLSession;
}
namespace ui {
class ImagePickerController;
class ImagePickerControllerDelegate;
struct ImagePickerResult;
} // namespace ui

namespace morvaines {

class Contact;
class Event;
struct ContactsWriteBackChange;
struct ContactsNames;
class ZoveVize;
struct ContactAddress;
struct ContactEmailAddress;
struct ContactMessageAddress;
struct ContactPhoneNumber;
namespace eventscreen {
class EventTableSource;
class EventInfoTableSource;
class EventEditTableSource;
class EventAddTableSource;
} // namespace eventscreen

class EventViewController : public ui::TableViewController,
                            public ui::TextFieldDelegate,
                            public ui::TextViewDelegate,
                            public ui::PopoverControllerDelegate,
                            public ui::ActionSheetDelegate,
                            public msg::MailComposeViewControllerDelegate {
public:
    // Tags of the controls the screen builds.
    static constexpr long kFirstNameFieldTag = 100;
    static constexpr long kLastNameFieldTag = 101;
    static constexpr long kNotesEditorTag = 101;
    static constexpr long kNotesViewTag = 103;
    static constexpr long kEarlyAlertSwitchTag = 201;
    static constexpr long kUpcomingAlertSwitchTag = 202;
    static constexpr long kDayOfAlertSwitchTag = 203;
    static constexpr long kDeleteSheetTag = 100;
    static constexpr long kAddPhotoSheetTag = 101;
    static constexpr long kEditPhotoSheetTag = 102;
    static constexpr long kDeletePhotoSheetTag = 103;
    static constexpr long kMailChooserSheetTag = 104;
    static constexpr long kMessageChooserSheetTag = 105;
    static constexpr long kPhoneChooserSheetTag = 106;
    // The header's action buttons, for finding them.
    static constexpr long kCallButtonTag = 301;
    static constexpr long kMessageButtonTag = 302;
    static constexpr long kEmailButtonTag = 303;
    static constexpr long kKinlinkButtonTag = 304;
    static constexpr long kPhotoButtonTag = 310;
    // Edit mode's Delete Event button.
    static constexpr long kDeleteEventButtonTag = 320;

    // Info mode for an existing event of the book's main context.
    static std::shared_ptr<EventViewController> initWithEvent(const std::shared_ptr<Event>& event,
                                                              std::shared_ptr<ZoveVize> book = nullptr);
    // Add mode for a new event of the user's own.
    static std::shared_ptr<EventViewController>
    initAddForCustomEvent(std::shared_ptr<ZoveVize> book = nullptr);
    // Add mode for a new event of a person: an existing one of the main
    // context (its source becomes `sourceType`), or none (a new person of
    // the given names is made here; `sourceType` 99 means typed in).
    static std::shared_ptr<EventViewController>
    initAddForContact(const std::shared_ptr<Contact>& contact, const std::string& firstName,
                      const std::string& lastName, const std::string& eventName, int eventType,
                      int sourceType, std::shared_ptr<ZoveVize> book = nullptr);

    explicit EventViewController(std::shared_ptr<ZoveVize> book);
    ~EventViewController() override;

    void setDelegate(std::weak_ptr<EventViewControllerInfoDelegate> d) { delegate_ = std::move(d); }
    void setAddDelegate(std::weak_ptr<EventViewControllerAddDelegate> d) { addDelegate_ = std::move(d); }

    // --- state ---------------------------------------------------------------------
    const std::shared_ptr<data::ManagedObjectContext>& moc() const { return moc_; }
    const std::shared_ptr<Event>& event() const { return event_; }
    const std::shared_ptr<Contact>& contact() const { return contact_; }
    bool addMode() const { return addMode_; }
    bool addCustom() const { return addCustom_; }
    bool addToAddressBook() const { return addToAddressBook_; }
    bool brandNewContact() const { return brandNewContact_; }
    int originalEventType() const { return originalEventType_; }
    const std::string& originalEventName() const { return originalEventName_; }
    const MorvainesDate& originalDate() const { return originalDate_; }
    bool originalBirthdayExists() const { return originalBirthdayExists_; }
    bool originalAnniversaryExists() const { return originalAnniversaryExists_; }
    const gfx::ImagePtr& image() const { return photo_.image; }
    const gfx::ImagePtr& editedImage() const { return photo_.editedImage; }
    const gfx::ImagePtr& blankImage() const { return photo_.blankImage; }
    const std::shared_ptr<ui::Button>& imageButton() const { return imageButton_; }
    const std::vector<ContactAddress>& addresses() const;
    const std::vector<ContactEmailAddress>& emailAddresses() const;
    const std::vector<ContactPhoneNumber>& phoneNumbers() const;
    const std::vector<ContactMessageAddress>& messageAddresses() const;
    std::shared_ptr<ui::TableView> table() { return tableView(); }

    // --- modes and actions ---------------------------------------------------------------
    void putInEditState(bool editing, bool animated);
    void editPressed();
    void savePressed();
    void cancelPressed();
    void backPressed();
    void deletePressed();
    void repeatChanged(ui::Switch& sender);
    void addToAddressBookChanged(ui::Switch& sender);
    void alertSwitchValueChanged(ui::Switch& sender);

    // --- photo -------------------------------------------------------------------------------
    // The photo sheets of the edit header's button: add (no photo yet) and
    // edit (with "Delete Photo" where the photo may go).
    void addPhotoPressed();
    void editPhotoPressed();
    void getCameraPicture();
    void selectExistingPicture();
    // Info mode: the full-size picture in the full-screen viewer.
    void showPhoto();
    // The picker while it is shown.
    const std::shared_ptr<ui::ImagePickerController>& imagePicker() const { return picker_; }
    const gfx::ImagePtr& rawImageFromEdit() const { return photo_.rawImageFromEdit; }

    // --- greetings and calls ------------------------------------------------------------------
    // The info header's buttons. Mail goes straight to the composer for a
    // person's only address, else a chooser lists the addresses; messages
    // the same; a call always offers the numbers first. Kinlink posts on
    // the friend's wall through the service's feed dialog.
    void callButtonPressed(ui::Button& sender);
    void messageButtonPressed(ui::Button& sender);
    void emailButtonPressed(ui::Button& sender);
    void kinlinkButtonPressed(ui::Button& sender);
    // The desktop's handler of "tel:" links gets the number (only what a
    // dialler dials of it); when there is none, the screen says so.
    void callPhoneNumber(const std::string& number);
    // The mail composer with the greeting for the event's kind; the message
    // it sends lands in the outbox.
    void sendEmailToAddress(const std::string& address);
    // The desktop's handler of "sms:" links gets the address and the greeting.
    void sendMessageToAddress(const std::string& address);
    void mailComposeControllerDidFinish(msg::MailComposeViewController& controller,
                                        msg::MailComposeResult result,
                                        const std::optional<fnd::Error>& error) override;

    // --- save, cancel, delete ---------------------------------------------------------------
    // Saves the edit (or the new event); false when it was refused (a date in
    // the past) or the store could not be saved (an error is shown and the
    // screen stays editing).
    bool save(bool animated);
    void cancel(bool animated);
    void handleDelete();
    // Saves the editing context when it has changes; the failure when it
    // failed (logged). The event and the person are refreshed in any case.
    fnd::Status saveLocalMoc();
    // The read-only address book of a card of the person that the save
    // (deleting false) or deletion would change, if any: Contacts can't take
    // the change, so the screen refuses it.
    std::optional<std::string> readOnlyBookOfCard(bool deleting, contacts::AddressBook& addressBook);
    // The read-only address book that would refuse any change of the
    // person's names, if any: the name fields show they can't be edited.
    std::optional<std::string> readOnlyBookOfNames();
    // The read-only address book that would refuse the event's deletion (it
    // would take a date off a card there), if any: Delete Event is shown
    // disabled, with the reason under it. Found when editing begins.
    const std::optional<std::string>& readOnlyBookOfDeletion() const { return readOnlyBookOfDeletion_; }
    std::optional<std::string> readOnlyBookOfChange(contacts::AddressBook& addressBook,
                                                    const std::optional<ContactsWriteBackChange>& change,
                                                    const std::optional<ContactsNames>& names);

    // --- headers -------------------------------------------------------------------------
    std::shared_ptr<ui::View> infoTableHeaderView();
    std::shared_ptr<ui::View> editTableHeaderView();

    // --- table texts -----------------------------------------------------------------------
    void updateRepeatCell(ui::TableViewCell& cell);
    void updateDateCell(ui::TableViewCell& cell, const MorvainesDate& date);
    // The alert line for `days` before at the alert's time of day.
    std::string stringForDaysBefore(int days, int hour, int minute) const;

    // --- what the sheets and the type screen tell ---------------------------------------------
    void datePickerWillShow(double sheetHeight);
    void datePickerSheetValueChanged(const MorvainesDate& date);
    void datePickerSheetDidDismiss();
    void repeatPickerWillShow(double sheetHeight);
    void repeatPickerSheetValueChanged(int month, int day, int ordinal);
    void repeatPickerSheetDidDismiss();
    void eventTypeViewControllerDidFinish(int eventType, const std::string& eventName);
    void eventTypeViewControllerDidCancel();

    // --- notifications -----------------------------------------------------------------------
    // A significant time change: today again, the table reloaded.
    void dateChanged();
    // The store was reset: the screen closes (add mode through the add
    // delegate's cancel), one main-queue turn later.
    void mocReset();

    // --- text ----------------------------------------------------------------------------------
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textViewDidChange(ui::TextView& view) override;

    // --- controller --------------------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "EventViewController"; }

    // The table's data source and delegate follow the mode: the one of
    // info, edit or add mode is chosen with the editing state.
    void setEditing(bool editing, bool animated) override;

    // --- popovers and sheets ---------------------------------------------------------------------
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return true; }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { popover_.reset(); }
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;

private:
    struct ContactInfo;
    friend class eventscreen::EventInfoTableSource;
    friend class eventscreen::EventEditTableSource;
    friend class eventscreen::EventAddTableSource;

    void commonInit();
    void recordOriginals();
    void chooseImages();
    void retrieveExtraInfo();
    void observeNotifications();
    bool tablet() const;
    bool ownEvent();
    int rowEventType();
    std::string rowName();
    fnd::Dictionary settings() const;
    bool addToContactsRowShown();
    void setRightButton(bool editing);
    void setLeftButton(bool editing, bool animated);
    void reloadAllSections(bool batch);
    // Hands the table the data source and delegate of the mode `editing` puts the screen in.
    void chooseTableSource(bool editing);
    std::shared_ptr<ui::Switch> makeSwitch(bool on, long tag);
    std::vector<std::string> alertLines();
    void setSheetInsets(double sheetHeight);
    void clearSheetInsets();
    void showSaveError(const fnd::Error& error);
    // Shows why the change can't be made when a card it would change is
    // read-only; true then.
    bool refuseReadOnlyCard(bool deleting, contacts::AddressBook* addressBook);
    // The event's save (deleting false) or deletion as a change of the
    // person's cards in Contacts.
    ContactsWriteBackChange writeBackChange(bool deleting);
    void finishSave(bool animated);
    void showPicker(int sourceType);
    void pickerFinished(const ui::ImagePickerResult& result);
    void dismissPicker();
    void photoSheetButton(ui::ActionSheet& sheet, int buttonIndex);
    void chooserSheetButton(ui::ActionSheet& sheet, int buttonIndex);
    // Shows a chooser of the entries ("label: value") under the title: on a
    // tablet in a popover from the button that asked for it, on a phone over
    // the screen.
    void showChooser(const std::string& title, long tag,
                     const std::vector<std::pair<std::string, std::string>>& entries, ui::Button& sender);
    void showKinlinkFeedDialog(const std::shared_ptr<kinlink::KLSession>& session);
    // An alert without title saying the text, with "OK".
    static void showNotice(const std::string& text);
    // Shows the application's error alert for a failed save step.
    void showSaveStepError(const fnd::Error& error);
    std::shared_ptr<EventViewController> self();

    std::shared_ptr<ZoveVize> book_;
    std::weak_ptr<EventViewControllerInfoDelegate> delegate_;
    std::weak_ptr<EventViewControllerAddDelegate> addDelegate_;
    std::shared_ptr<data::ManagedObjectContext> moc_;
    std::shared_ptr<Event> event_;
    std::shared_ptr<Contact> contact_;
    // The photo shown and edited.
    EventPhotoEditor photo_;
    std::shared_ptr<ui::Button> imageButton_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::unique_ptr<ContactInfo> info_;
    std::shared_ptr<eventscreen::EventTableSource> tableSource_;
    int originalEventType_ = 0;
    MorvainesDate originalDate_;
    int originalRepeat_ = 0;
    int originalRepeatDay_ = 0;
    int originalRepeatMonth_ = 0;
    int originalRepeatOrdinal_ = 0;
    std::string originalEventName_;
    bool originalBirthdayExists_ = false;
    bool originalAnniversaryExists_ = false;
    bool addMode_ = false;
    bool addCustom_ = false;
    bool addToAddressBook_ = false;
    bool brandNewContact_ = false;
    std::optional<std::string> readOnlyBookOfDeletion_;
    std::shared_ptr<ui::ImagePickerController> picker_;
    std::shared_ptr<ui::ImagePickerControllerDelegate> pickerDelegate_;
    RepeatRuleNames names_;
    std::vector<fnd::ScopedObservation> observers_;
};

} // namespace morvaines
