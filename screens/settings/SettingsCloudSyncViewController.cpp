/*
 * Drives the page's single "Use iCloud" row. viewDidAppear asks once whether iCloud holds data,
 * and until that answer arrives the row shows a spinner instead of a switch. A change of the
 * switch may first go through the Contacts access alert; handleiCloudToggleChanged then either
 * asks in an action sheet or starts a move at once. startMove shows the progress alert, begins the
 * big change and runs the move 2 s later. Each end of a move (the book's callback, or its reload
 * notification) dismisses the alert and ends the big change, and a failure shows the error and
 * puts the switch back.
 */
#include "screens/settings/SettingsCloudSyncViewController.h"

#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "screens/settings/SettingsImages.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

// From the question to the move, in seconds.
constexpr double kCloudMoveDelay = 2;
const gfx::Color kCloudNotAvailableColor{0.44, 0.47, 0.475, 1};
const gfx::Color kCloudSyncSpinnerColor{0.56, 0.56, 0.58, 1};

} // namespace

SettingsCloudSyncViewController::SettingsCloudSyncViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {}

void SettingsCloudSyncViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    tableView()->setRowHeight(44);
    setNavigationBarTitle(*this, fnd::localizedString("iCloud", "iCloud"));
    installSettingsBackButton(*this);
}

void SettingsCloudSyncViewController::viewWillAppear(bool animated) {
    SettingsPage::viewWillAppear(animated);
    createHelpHeaderView(
        *tableView(), settingsImage("SettingsHelp_iCloud.png"),
        fnd::localizedString("Settings_CloudSync_Help",
                             "iCloud stores your information and wirelessly pushes it to all "
                             "your devices."));
}

void SettingsCloudSyncViewController::viewDidAppear(bool animated) {
    SettingsPage::viewDidAppear(animated);
    // The answer is kept for the page's whole life, so reappearing does not ask again.
    if (initialized_)
        return;
    checkSettingsCloudData(*this, book(), [](ui::TableViewController& page, bool exists) {
        // The callback receives the very page passed in, which is why a static cast is enough to
        // get back to this type.
        auto& self = static_cast<SettingsCloudSyncViewController&>(page);
        self.initialized_ = true;
        self.fileExistsIniCloud_ = exists;
    });
}

std::shared_ptr<ui::TableViewCell>
SettingsCloudSyncViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Availability is checked before initialized_, so an unavailable iCloud shows its message even
    // while the check is still running.
    if (!book().iCloudAvailable()) {
        cell->textLabel()->setText(
            fnd::localizedString("Settings_CloudSync_iCloudNotAvailable", "iCloud Not Available"));
        cell->textLabel()->setTextAlignment(gfx::TextAlignment::Center);
        cell->textLabel()->setTextColor(kCloudNotAvailableColor);
        return cell;
    }
    cell->textLabel()->setText(fnd::localizedString("Settings_CloudSync_UseiCloud", "Use iCloud"));
    cell->textLabel()->setTextColor(kSettingsTextColor);
    // Until the check answers, a spinner stands in for the switch; the check's reload then
    // rebuilds this cell with the switch.
    if (!initialized_) {
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        spinner->setColor(kCloudSyncSpinnerColor);
        spinner->startAnimating();
        cell->setAccessoryView(spinner);
        return cell;
    }
    auto changed = action(&SettingsCloudSyncViewController::useiCloudChanged);
    // Each build of the cell makes a new switch and replaces toggle_. Its position comes from the
    // stored default, so a reload shows that default and not a position the user has just moved.
    toggle_ = makeSettingsSwitch(fnd::UserDefaults::standard().boolForKey(kiCloudDefaultsKey),
                                 [changed](ui::Switch&) { changed(); });
    cell->setAccessoryView(toggle_);
    return cell;
}

void SettingsCloudSyncViewController::useiCloudChanged() {
    // Only turning iCloud on can need Contacts; turning it off goes straight on.
    if (toggle_ && toggle_->isOn() && cloudDataNeedsContactAccess(book())) {
        // iCloud's data has events from Contacts: the access is asked for first.
        alertView_ =
            showCloudContactAccessAlert(std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        // The tag lets the dismissal handler tell this alert apart from the progress alert and the
        // error alert.
        alertView_->setTag(kContactAccessAlertTag);
        return;
    }
    handleiCloudToggleChanged();
}

void SettingsCloudSyncViewController::didDismissWithButtonIndex(ui::AlertView& alert, int) {
    // The tag is read before alertView_ is reset, because that reset could drop the last reference
    // to `alert`.
    const bool askForContacts = alert.tag() == kContactAccessAlertTag;
    // Only the alert the page holds is released; any other alert that closes leaves alertView_ as
    // it is.
    if (alertView_.get() == &alert)
        alertView_.reset();
    if (!askForContacts)
        return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // If the page is closed while Contacts is being asked, the continuation finds nothing and no
    // move starts.
    requestContactAccessThen([weak] {
        if (auto self = std::static_pointer_cast<SettingsCloudSyncViewController>(weak.lock()))
            self->handleiCloudToggleChanged();
    });
}

void SettingsCloudSyncViewController::handleiCloudToggleChanged() {
    // While the check is still running there is no switch, so there is nothing to act on.
    if (!toggle_)
        return;
    // The switch stays untouchable until the sheet is cancelled or the move starts, so a second
    // change cannot overlap this one.
    setToggleTouchable(false);
    // iCloud already holds data, so the sheet decides: its destructive button overwrites, and its
    // one other button takes iCloud's data.
    if (toggle_->isOn() && fileExistsIniCloud_) {
        auto sheet = std::make_shared<MorvainesActionSheet>(
            fnd::localizedString("Settings_CloudSync_DataAlreadyExists",
                                 "Data already exists in iCloud. What would you like to do?"),
            std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()),
            fnd::localizedString("Cancel", "Cancel"),
            fnd::localizedString("Settings_CloudSync_OverwriteiCloud", "Overwrite iCloud Data"),
            std::vector<std::string>{
                fnd::localizedString("Settings_CloudSync_UseiCloudData", "Use iCloud Data")});
        if (!dev::isPad())
            sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
        sheet->showInView(view());
        return;
    }
    // The shared self in the move's closures keeps the page alive until the book answers.
    auto self = std::static_pointer_cast<SettingsCloudSyncViewController>(shared_from_this());
    if (toggle_->isOn()) {
        // iCloud holds no data here, so this is an overwrite that does not wait for a reload.
        startMove("Settings_CloudSync_MovingToiCloud", "Moving to iCloud",
                  [self] { self->moveToCloud(true, false); });
        return;
    }
    startMove("Settings_CloudSync_MovingFromiCloud", "Moving from iCloud", [self] {
        self->book().switchToLocal([self](bool succeeded) {
            self->dismissProgress();
            self->bigChange_.end(self.get());
            if (!succeeded) {
                showSettingsCloudMoveError(false);
                // The move off iCloud failed, so the switch goes back on, matching where the data
                // still is.
                if (self->toggle_)
                    self->toggle_->setOn(true, true);
            }
        });
    });
}

void SettingsCloudSyncViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    auto self = std::static_pointer_cast<SettingsCloudSyncViewController>(shared_from_this());
    // "Overwrite" gives overwrite=true, waitForReload=true; "Use iCloud Data" gives
    // overwrite=false, waitForReload=true.
    if (buttonIndex == sheet.destructiveButtonIndex()) {
        startMove("Settings_CloudSync_OverwritingiCloudData", "Overwriting iCloud data",
                  [self] { self->moveToCloud(true, true); });
        return;
    }
    // A negative index (the sheet closed without any button) falls through to the cancel path,
    // like Cancel itself.
    if (buttonIndex >= 0 && buttonIndex != sheet.cancelButtonIndex()) {
        startMove("Settings_CloudSync_UsingiCloudData", "Using iCloud Data",
                  [self] { self->moveToCloud(false, true); });
        return;
    }
    // No move and no big change were begun, so undoing the switch and making it touchable is all
    // that is left.
    if (toggle_)
        toggle_->setOn(false, true);
    setToggleTouchable(true);
}

// Each move holds the page, so it ends (and its big change with it) even
// when the page is closed meanwhile.
void SettingsCloudSyncViewController::startMove(const char* titleKey, const char* title,
                                                std::function<void()> move) {
    // The order is alert, then will-begin, then 2 s later a touchable switch followed by the move.
    alertView_ = showSettingsProgressAlert(fnd::localizedString(titleKey, title));
    bigChange_.begin(this);
    auto self = std::static_pointer_cast<SettingsCloudSyncViewController>(shared_from_this());
    fnd::DispatchQueue::main()->after(kCloudMoveDelay, [self, move = std::move(move)] {
        self->setToggleTouchable(true);
        move();
    });
}

void SettingsCloudSyncViewController::moveToCloud(bool overwrite, bool waitForReload) {
    // Waiting means observing this book's loaded notification; bookLoaded_ holds the observation
    // until it is reset, and assigning a new one replaces the old.
    if (waitForReload) {
        // The alert stays until the book has its stores again.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        bookLoaded_ = fnd::ScopedObservation(
            fnd::NotificationCenter::defaultCenter(), kDatabookLoadedNotification, &book(),
            [weak](const fnd::Notification&) {
                if (auto self = std::static_pointer_cast<SettingsCloudSyncViewController>(weak.lock()))
                    self->zoveVizeLoaded();
            });
    }
    auto self = std::static_pointer_cast<SettingsCloudSyncViewController>(shared_from_this());
    book().switchToCloud(
        [self, waitForReload](bool succeeded, std::optional<fnd::Error> error) {
            if (succeeded) {
                self->fileExistsIniCloud_ = true;
                // After a success, the wait continues only while the observation is live. If the
                // load notification came first, zoveVizeLoaded has already dismissed, ended and
                // reset; the code below then finds no alert and no open change, and does nothing
                // more.
                if (waitForReload && self->bookLoaded_.isObserving())
                    return;
            }
            // After a failure the observation is dropped too, so a later load notification cannot
            // reach zoveVizeLoaded.
            self->bookLoaded_.reset();
            self->dismissProgress();
            self->bigChange_.end(self.get());
            if (!succeeded) {
                showSettingsCloudMoveError(true, error);
                if (self->toggle_)
                    self->toggle_->setOn(false, true);
            }
        },
        overwrite, false);
}

void SettingsCloudSyncViewController::zoveVizeLoaded() {
    dismissProgress();
    bookLoaded_.reset();
    bigChange_.end(this);
}

void SettingsCloudSyncViewController::dismissProgress() {
    // Button 0 closes the progress alert; a second call finds alertView_ null and does nothing.
    if (alertView_)
        alertView_->dismissWithClickedButtonIndex(0, true);
    alertView_.reset();
}

void SettingsCloudSyncViewController::setToggleTouchable(bool touchable) {
    // Does nothing until the check has built a switch.
    if (toggle_)
        toggle_->setUserInteractionEnabled(touchable);
}

} // namespace morvaines
