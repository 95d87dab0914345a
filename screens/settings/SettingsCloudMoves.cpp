/*
 * Keeps a single open flag per SettingsCloudBigChange, so each begin is answered by at most one
 * did-end, and both notices go out on a later main-queue turn. checkSettingsCloudData holds the
 * page only weakly while the book answers, then hands over the answer and reloads the table with a
 * fade. The Contacts helpers read iCloud's key-value store, and they run the continuation on the
 * main queue whatever the access request returns.
 */
#include "screens/settings/SettingsCloudMoves.h"

#include "model/Backups.h"
#include "model/CloudContainer.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"

namespace morvaines {

namespace {

constexpr double kCloudCheckFadeDuration = 0.25;

// Posting through async delays each notice until the current call has returned, even on the main
// queue; `page` is captured as a bare pointer that only names the notice's object, and nothing
// here keeps it alive.
void postBigChangeLater(const char* name, const void* page) {
    fnd::DispatchQueue::main()->async(
        [name, page] { fnd::NotificationCenter::defaultCenter().post(name, page); });
}

} // namespace

void SettingsCloudBigChange::begin(const void* page) {
    // The flag is set whatever its state, so two begins before an end still lead to a single
    // did-end.
    open_ = true;
    postBigChangeLater(kMorvainesBigChangeWillBeginNotification, page);
}

void SettingsCloudBigChange::end(const void* page) {
    // This guard lets several paths of one move call end; only the first of them posts.
    if (!open_)
        return;
    open_ = false;
    postBigChangeLater(kMorvainesBigChangeDidEndNotification, page);
}

void checkSettingsCloudData(ui::TableViewController& page, ZoveVize& book,
                            std::function<void(ui::TableViewController& page, bool exists)> answered) {
    // The page is held weakly, so a page closed during the check is not kept alive; weak_from_this
    // yields a ViewController, hence the dynamic cast back.
    std::weak_ptr<ui::ViewController> weak = page.weak_from_this();
    book.fileExistsIniCloud([weak, answered = std::move(answered)](bool exists) {
        auto self = std::dynamic_pointer_cast<ui::TableViewController>(weak.lock());
        // The page is gone, so the answer is dropped and nothing reloads.
        if (!self)
            return;
        // The answer is stored before the reload, so cellForRowAtIndexPath already sees the new
        // state when it rebuilds the rows.
        answered(*self, exists);
        if (auto table = self->tableView()) {
            table->reloadData();
            ui::addFadeTransition(*table->layer(), kCloudCheckFadeDuration);
        }
    });
}

void showSettingsCloudMoveError(bool toCloud, const std::optional<fnd::Error>& error) {
    std::string message =
        toCloud ? fnd::localizedString("Settings_CloudSync_ErrorMovingToiCloud",
                                       "An error was encountered while moving your data to iCloud. Please "
                                       "try again later.")
                : fnd::localizedString("Settings_CloudSync_ErrorMovingFromfiCloud",
                                       "An error was encountered while moving your data from iCloud. "
                                       "Please try again later.");
    // Only the move to iCloud gets the error's details, appended after "\n\n"; the message from
    // iCloud stays bare.
    if (toCloud)
        message = fnd::errorText(message, error, "\n\n");
    ui::AlertView::make(fnd::localizedString("Popup_ErrorTitle", "Error"), message, {},
                        fnd::localizedString("OK", "OK"))
        ->show();
}

bool cloudDataNeedsContactAccess(ZoveVize& book) {
    const auto& cloud = book.cloudContainer();
    // Without a cloud container there is nothing to read, so no access is needed.
    if (!cloud)
        return false;
    // The store is synchronised before the read, so the setting comes from the latest state the
    // container has.
    cloud->synchronizeKeyValues();
    // Denied or granted access gives false, because asking again would change nothing; only "not
    // yet asked" with contact sync on in iCloud gives true.
    return cloud->keyValue(kSettingContactSyncEnabled).asBool() &&
           contacts::AddressBook::authorizationStatus() == contacts::AuthorizationStatus::NotDetermined;
}

std::shared_ptr<ui::AlertView> showCloudContactAccessAlert(std::weak_ptr<ui::AlertViewDelegate> delegate) {
    auto alert = ui::AlertView::make(
        "",
        fnd::localizedString("Walkthrough_CloudSync_ContactAccessRequired",
                             "The data in iCloud includes events from your contacts, requiring access "
                             "to Contacts on this computer."),
        std::move(delegate), fnd::localizedString("OK", "OK"));
    alert->show();
    // The alert is returned so that the caller can keep it and tag it.
    return alert;
}

void requestContactAccessThen(std::function<void()> next) {
    // The continuation goes through the main queue, whatever queue the access answer arrives on.
    auto answered = [next = std::move(next)] { fnd::DispatchQueue::main()->async(next); };
    auto handle = contacts::AddressBook::create();
    // No address book handle could be made: `next` is still scheduled, without asking the user.
    if (!handle) {
        answered();
        return;
    }
    (*handle)->requestAccess([answered](bool, const fnd::Error&) { answered(); });
}

} // namespace morvaines
