// The commit side of the event screen: save, cancel and delete, the save of
// the editing context, the person's contact details and the write-back of
// names and dates to Contacts.

#include "analytics/Tallyo.h"
#include "model/AddressBookDisplayName.h"
#include "model/AlertStates.h"
#include "model/Contact.h"
#include "model/ContactDetails.h"
#include "model/ContactsMap.h"
#include "model/ContactsWriteBack.h"
#include "model/Event.h"
#include "model/EventView.h"
#include "model/Image.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/data/ManagedObjectContext.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "screens/event/EventViewControllerParts.h"
#include "widgets/ErrorAlert.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/PlaceholderTextView.h"

namespace morvaines {
namespace {

const std::vector<ContactAddress> kNoAddresses;

// What Contacts refused after the store took the change, with the reason.
fnd::Error contactsRefused(const fnd::Error& error, bool personKeptInApp) {
    const std::string what =
        personKeptInApp
            ? fnd::localizedString("EventView_PersonKeptInApp",
                                   "The person could not be added to Contacts; Morvaines+ keeps them.")
            : fnd::localizedString("EventView_CardNotWritten",
                                   "The change could not be written to the person's card in Contacts; the "
                                   "next sync may bring back the card's values.");
    return fnd::Error(error.domain, error.code, fnd::errorText(what, error));
}

} // namespace

const std::vector<ContactAddress>& EventViewController::addresses() const {
    return info_ ? info_->addresses : kNoAddresses;
}
const std::vector<ContactEmailAddress>& EventViewController::emailAddresses() const {
    return info_->emailAddresses;
}
const std::vector<ContactPhoneNumber>& EventViewController::phoneNumbers() const {
    return info_->phoneNumbers;
}
const std::vector<ContactMessageAddress>& EventViewController::messageAddresses() const {
    return info_->messageAddresses;
}

void EventViewController::retrieveExtraInfo() {
    *info_ = ContactInfo();
    if (!contact_ || contact_->source() != ContactSourceAddressBook)
        return;
    auto addressBook = contacts::AddressBook::create();
    if (!addressBook)
        return;
    SourceSelection selection(settings().get(kSettingAddressBookGroups));
    ContactDetailsReader reader(**addressBook, book_->contactsMap(), selection);
    info_->addresses = reader.getMailingAddresses(*contact_);
    info_->emailAddresses = reader.getEmailAddresses(*contact_);
    info_->phoneNumbers = reader.getPhoneNumbers(*contact_);
    info_->messageAddresses = reader.getMessagingAddresses(*contact_);
}

// --- Save ---------------------------------------------------------------------------------------------

void EventViewController::savePressed() {
    if (addCustom_ && event_->repeat().value_or(0) == 0) {
        const MorvainesDate date = MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0));
        if (date.compare(MorvainesDate::nowTrimmedAsMorvainesDate()) < 0) {
            ui::AlertView::make(
                "", fnd::localizedString("EventView_DateInPast", "The date cannot be in the past"), {},
                fnd::localizedString("OK", "OK"))
                ->show();
            return;
        }
    }
    save(true);
}

std::optional<std::string>
EventViewController::readOnlyBookOfChange(contacts::AddressBook& addressBook,
                                          const std::optional<ContactsWriteBackChange>& change,
                                          const std::optional<ContactsNames>& names) {
    if (!contact_ || contact_->source() != ContactSourceAddressBook)
        return std::nullopt;
    const contacts::RecordID recordID = book_->contactsMap().recordIDForContact(*contact_);
    if (recordID == contacts::kInvalidRecordID)
        return std::nullopt;
    SourceSelection selection(settings().get(kSettingAddressBookGroups));
    const auto source = readOnlySourceOfChangedCard(addressBook, recordID, selection, change, names);
    if (!source)
        return std::nullopt;
    return addressBookDisplayName(*source);
}

std::optional<std::string> EventViewController::readOnlyBookOfNames() {
    if (!contact_ || contact_->source() != ContactSourceAddressBook)
        return std::nullopt;
    auto addressBook = contacts::AddressBook::create();
    if (!addressBook)
        return std::nullopt;
    // Any other name: whether the cards a rename goes to would take one.
    ContactsNames renamed = cardNamesOf(*contact_);
    renamed.firstName = renamed.firstName.value_or("") + "\u2060";
    return readOnlyBookOfChange(**addressBook, std::nullopt, renamed);
}

std::optional<std::string> EventViewController::readOnlyBookOfCard(bool deleting,
                                                                   contacts::AddressBook& addressBook) {
    if (!contact_ || contact_->source() != ContactSourceAddressBook)
        return std::nullopt;
    std::optional<ContactsWriteBackChange> change;
    if (event_->source() == ContactSourceAddressBook)
        change = writeBackChange(deleting);
    // The names go to the card as they are; only names changed in this
    // edit count as a change of the card.
    std::optional<ContactsNames> names;
    auto renamed = [&](const char* key, const std::optional<std::string>& now) {
        const fnd::Value committed = contact_->committedValue(key);
        return (committed.isString() ? committed.asString() : std::string()) != now.value_or("");
    };
    if (!deleting &&
        (renamed("firstName", contact_->firstName()) || renamed("lastName", contact_->lastName())))
        names = cardNamesOf(*contact_);
    return readOnlyBookOfChange(addressBook, change, names);
}

bool EventViewController::refuseReadOnlyCard(bool deleting, contacts::AddressBook* addressBook) {
    const auto readOnly = addressBook ? readOnlyBookOfCard(deleting, *addressBook) : std::nullopt;
    if (!readOnly)
        return false;
    // Nothing failed: the change is not one this card can take, and the
    // alert's title says so rather than calling it an error.
    ui::AlertView::make(
        fnd::localizedString("EventView_CardReadOnlyTitle", "Read-Only Card"),
        fnd::formatLocalized("EventView_CardReadOnly",
                             "This person's card is in the read-only address book \"%@\": its name and dates "
                             "can't be changed here.",
                             fnd::kDefaultStringsTable, {fnd::Value(*readOnly)}),
        {}, fnd::localizedString("OK", "OK"))
        ->show();
    return true;
}

bool EventViewController::save(bool animated) {
    auto keepAlive = shared_from_this();
    findAndResignFirstResponder(*view());
    std::shared_ptr<contacts::AddressBook> addressBook = contacts::AddressBook::create().valueOr(nullptr);
    // A change Contacts would refuse is refused here, before anything is
    // saved: the next sync would bring the card's values back.
    if (refuseReadOnlyCard(false, addressBook.get()))
        return false;
    auto row = event_->view();
    const bool own = ownEvent();
    if (addMode_) {
        row->setAlertState(AlertStateUninitialized);
        if (own)
            row->setSortDate(event_->date());
        else if (contact_ && event_->contact() != contact_)
            contact_->addEventsObject(event_);
    }
    if (addMode_ && own)
        analytics::Tallyo::logEvent(event_->repeat().value_or(0) != 0
                                        ? "EventViewController_AddCustom_Repeat"
                                        : "EventViewController_AddCustom_OneTime");

    // A new person meant for Contacts is one from now on; the card itself is
    // written once the store has the person.
    const bool addPersonToContacts = addMode_ && addToAddressBook_ && addressBook && contact_;
    if (addPersonToContacts)
        contact_->setSource(ContactSourceAddressBook);
    else if (addMode_ && contact_ && contact_->source() == EventSourceNone)
        contact_->setSource(ContactSourceManual);

    if (own)
        row->setSortDate(event_->date());

    if (row->hidden().value_or(false)) {
        row->setHidden(false);
        row->setAlertState(AlertStateUninitialized);
    }
    AlertStates states(*moc_, AlertSettings::fromSettings(settings()));
    if (!addMode_) {
        if (own) {
            if (event_->repeat().value_or(0) != originalRepeat_ ||
                event_->repeatDay().value_or(0) != originalRepeatDay_ ||
                event_->repeatMonth().value_or(0) != originalRepeatMonth_ ||
                event_->repeatOrdinal().value_or(0) != originalRepeatOrdinal_)
                row->setAlertState(AlertStateUninitialized);
        } else if (MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0)) != originalDate_) {
            row->setAlertState(AlertStateUninitialized);
            row->setSortDate(std::nullopt);
        }
        states.updateSortDateForEvent(*event_);
    }
    if (brandNewContact_) {
        // The alert choices follow the defaults of the event's final kind.
        const bool before[3] = {event_->alert1(), event_->alert2(), event_->alert3()};
        event_->setAlert1Setting(-1);
        event_->setAlert2Setting(-1);
        event_->setAlert3Setting(-1);
        if (event_->alert1() != before[0])
            event_->setAlert1Setting(before[0] ? 1 : 0);
        if (event_->alert2() != before[1])
            event_->setAlert2Setting(before[1] ? 1 : 0);
        if (event_->alert3() != before[2])
            event_->setAlert3Setting(before[2] ? 1 : 0);
    }
    states.updateMetadataForEvent(*event_);

    // The photo's store side goes into the same save; the person's card
    // gets the picture only once the store holds the edit, so a refused
    // save leaves Contacts as they were.
    if (const fnd::Status staged =
            photo_.stageSave(*book_, *event_, contact_, addCustom_, addressBook.get(), addPersonToContacts);
        !staged) {
        showSaveError(staged.error());
        return false;
    }
    const fnd::Status saved = saveLocalMoc();
    if (!saved) {
        showSaveError(saved.error());
        return false;
    }
    if (addressBook && contact_) {
        std::optional<ContactsWriteBackChange> dates;
        if (event_->source() == ContactSourceAddressBook)
            dates = writeBackChange(false);
        // The store holds the edit; what Contacts refused is said.
        if (const fnd::Status written =
                writePersonToContacts(*book_, *addressBook, *contact_, addMode_ && addToAddressBook_, dates);
            !written)
            showSaveStepError(contactsRefused(written.error(), contact_->source() == ContactSourceManual));
    } else if (!addMode_ && contact_ && contact_->source() == ContactSourceAddressBook) {
        fnd::log(fnd::LogLevel::Info,
                 "EventViewController: no access to Contacts, the card was left as it was");
    }
    const fnd::Status photo = photo_.finishSave(*book_, addressBook.get());
    // A person whose card could not be added stays the application's own,
    // and a photo the card did not take stays in the store: both are saved
    // now, and failing that the screen stays editing, so Save tries again.
    if (const fnd::Status again = saveLocalMoc(); !again) {
        showSaveError(again.error());
        return false;
    }
    if (!photo)
        showSaveStepError(photo.error());
    finishSave(animated);
    return true;
}

ContactsWriteBackChange EventViewController::writeBackChange(bool deleting) {
    ContactsWriteBackChange change;
    change.deleting = deleting;
    change.eventType = rowEventType();
    change.eventName = rowName();
    change.date = MorvainesDate::morvainesDataWithInteger(event_->date().value_or(0));
    change.originalEventType = originalEventType_;
    change.originalEventName = originalEventName_;
    change.originalDate = originalDate_;
    return change;
}

void EventViewController::finishSave(bool animated) {
    auto keepAlive = shared_from_this();
    if (addMode_) {
        if (auto d = addDelegate_.lock()) {
            if (!event_ && d->respondsToDidFinishWithContact())
                d->eventViewControllerDidFinishWithContact(*this, contact_);
            else
                d->eventViewControllerDidFinishWithEvent(*this, event_);
        }
        return;
    }
    if (tablet()) {
        if (auto d = delegate_.lock())
            d->eventViewControllerDidFinish(*this);
        return;
    }
    putInEditState(false, animated);
    tableView()->scrollRectToVisible(gfx::Rect(0, 0, 1, 1), true);
}

void EventViewController::showSaveError(const fnd::Error& error) {
    showSaveStepError(fnd::Error(
        error.domain, error.code,
        fnd::errorText(fnd::localizedString("EventView_SaveFailed", "The event could not be saved."),
                       error)));
}

void EventViewController::showSaveStepError(const fnd::Error& error) {
    displayAlertForError(shared_from_this(), error, true);
}

fnd::Status EventViewController::saveLocalMoc() {
    if (!moc_->hasChanges())
        return {};
    fnd::Status status;
    try {
        status = moc_->save();
        if (!status)
            logCoreDataError("EventViewController", &status.error(), "saveLocalMoc");
    } catch (const std::exception& e) {
        fnd::log(fnd::LogLevel::Error, std::string("Exception: ") + e.what());
        status = fnd::Error("EventViewController", 1, e.what());
    }
    if (event_ && !event_->isDeleted())
        moc_->refreshObject(event_, true);
    if (contact_ && !contact_->isDeleted())
        moc_->refreshObject(contact_, true);
    return status;
}

// --- Cancel -------------------------------------------------------------------------------------------

void EventViewController::cancelPressed() {
    auto keepAlive = shared_from_this();
    if (auto d = addDelegate_.lock()) {
        d->eventViewControllerDidCancel(*this);
        return;
    }
    cancel(true);
}

void EventViewController::cancel(bool animated) {
    findAndResignFirstResponder(*view());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak, animated] {
        auto self = std::static_pointer_cast<EventViewController>(weak.lock());
        if (!self)
            return;
        self->moc_->rollback();
        self->photo_.cancelEditing();
        self->putInEditState(false, animated);
        self->tableView()->scrollRectToVisible(gfx::Rect(0, 0, 1, 1), animated);
    });
}

// --- Delete -------------------------------------------------------------------------------------------

void EventViewController::deletePressed() {
    auto self = std::static_pointer_cast<EventViewController>(shared_from_this());
    if (event_->source() == ContactSourceAddressBook &&
        refuseReadOnlyCard(true, contacts::AddressBook::create().valueOr(nullptr).get()))
        return;
    const std::string title =
        event_->source() == ContactSourceAddressBook
            ? fnd::localizedString("EventView_DeleteEventContactConfirmation",
                                   "Deleting the event will remove the event from your contact")
            : std::string();
    auto sheet =
        std::make_shared<MorvainesActionSheet>(title, self, fnd::localizedString("Cancel", "Cancel"),
                                               fnd::localizedString("EventView_DeleteEvent", "Delete Event"));
    sheet->setTag(kDeleteSheetTag);
    if (!tablet())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void EventViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex == sheet.cancelButtonIndex())
        return;
    if (sheet.tag() == kDeleteSheetTag && buttonIndex == sheet.destructiveButtonIndex())
        handleDelete();
    else if (sheet.tag() == kAddPhotoSheetTag || sheet.tag() == kEditPhotoSheetTag ||
             sheet.tag() == kDeletePhotoSheetTag)
        photoSheetButton(sheet, buttonIndex);
    else if (sheet.tag() == kMailChooserSheetTag || sheet.tag() == kMessageChooserSheetTag ||
             sheet.tag() == kPhoneChooserSheetTag)
        chooserSheetButton(sheet, buttonIndex);
}

void EventViewController::handleDelete() {
    auto keepAlive = shared_from_this();
    observers_.clear();
    bool deleted = false;
    fnd::Status contactsSaved;
    moc_->performAndWait([&] {
        const int source = event_->source();
        const std::size_t eventCount = contact_ ? contact_->events().size() : 0;
        // The card's edits wait in the handle: Contacts lose the date only
        // once the store has lost the event.
        std::shared_ptr<contacts::AddressBook> addressBook =
            source == ContactSourceAddressBook ? contacts::AddressBook::create().valueOr(nullptr) : nullptr;
        if (addressBook && contact_)
            stageDateChange(*book_, *addressBook, *contact_, writeBackChange(true));
        if (contact_ && source == ContactSourceManual && eventCount <= 1) {
            if (auto picture = contact_->image())
                moc_->deleteObject(picture);
            moc_->deleteObject(contact_);
        } else if (contact_ && source == ContactSourceKinlink && eventCount <= 1) {
            contact_->setKlAutomatchOff(true);
            contact_->setKlHidden(true);
        }
        moc_->deleteObject(event_);
        const fnd::Status saved = saveLocalMoc();
        if (!saved) {
            moc_->rollback();
            showSaveError(saved.error());
            return;
        }
        deleted = true;
        if (addressBook)
            contactsSaved = saveStagedChanges(*addressBook);
    });
    if (!deleted) {
        observeNotifications();
        return;
    }
    backPressed();
    // The event is gone from the list; a card that kept its date is said.
    if (!contactsSaved)
        showSaveStepError(contactsRefused(contactsSaved.error(), false));
}

} // namespace morvaines
