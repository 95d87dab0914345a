/*
 * Runs a help page whose single row is a spinner until the cloud data has been checked, and a
 * Reset iCloud button afterwards. Confirming the action sheet starts a chain of timed main-queue
 * steps. When this device uses iCloud, the book moves to local storage, the cloud data is cleared,
 * the local cloud iteration is raised and the book moves back to iCloud. Otherwise the cloud data
 * is cleared and the iteration raised. bigChange_ begins at the start and ends on every path, and
 * alertView_ holds the progress alert each step retitles.
 */
#include "screens/settings/SettingsCloudHelpViewController.h"

#include "model/CloudContainer.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "widgets/MorvainesActionSheet.h"

namespace morvaines {

namespace {

// The pauses between the reset's steps, in seconds.
constexpr double kCloudResetStepDelay = 1;
constexpr double kCloudResetAfterClearingDelay = 3;
constexpr const char* kResetButtonCellIdentifier = "ResetiCloudCell";

const gfx::Color kCloudHelpSpinnerColor{0.56, 0.56, 0.58, 1};

} // namespace

SettingsCloudHelpViewController::SettingsCloudHelpViewController(
    std::shared_ptr<const SettingsServices> services, std::string subject, std::string content)
    : SettingsHelpViewController(std::move(services), std::move(subject), std::move(content)) {}

void SettingsCloudHelpViewController::viewDidAppear(bool animated) {
    SettingsHelpViewController::viewDidAppear(animated);
    if (initialized_)
        return;
    // The callback gets the page back as a parameter rather than capturing it, and it marks the
    // check done.
    checkSettingsCloudData(*this, book(), [](ui::TableViewController& page, bool exists) {
        auto& self = static_cast<SettingsCloudHelpViewController&>(page);
        self.initialized_ = true;
        self.fileExistsIniCloud_ = exists;
    });
}

std::shared_ptr<ui::TableViewCell>
SettingsCloudHelpViewController::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath&) {
    // Until the check ends, the row holds a spinner that fills the content view and resizes with
    // it, and the row can't be tapped.
    if (!initialized_) {
        auto cell = std::make_shared<ui::TableViewCell>();
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setUserInteractionEnabled(false);
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
        spinner->setColor(kCloudHelpSpinnerColor);
        spinner->setFrame(cell->contentView()->bounds());
        spinner->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        spinner->startAnimating();
        cell->contentView()->addSubview(spinner);
        return cell;
    }
    // A reused cell already has its title and action, so it is returned as it is.
    if (auto reused = table.dequeueReusableCell(kResetButtonCellIdentifier))
        return reused;
    return makeSettingsButtonCell(kResetButtonCellIdentifier,
                                  fnd::localizedString("Settings_Support_ResetiCloud", "Reset iCloud"),
                                  action(&SettingsCloudHelpViewController::resetiCloudPressed));
}

void SettingsCloudHelpViewController::resetiCloudPressed() {
    auto sheet = std::make_shared<MorvainesActionSheet>(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()),
        fnd::localizedString("Cancel", "Cancel"),
        fnd::localizedString("Settings_Support_ResetiCloud", "Reset iCloud"), std::vector<std::string>{});
    if (!dev::isPad())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    sheet->showInView(view());
}

void SettingsCloudHelpViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // A negative index, meaning the sheet closed without any button, is treated like Cancel.
    if (buttonIndex == sheet.cancelButtonIndex() || buttonIndex < 0)
        return;
    resetiCloud();
}

// --- the reset ------------------------------------------------------------------------------------
// Each step holds the page, so the reset runs to its end (and its big change
// ends) even when the page is closed meanwhile.

void SettingsCloudHelpViewController::resetiCloud() {
    // bigChange_ begins here and is ended on each of the three paths: after the clearing alone,
    // after a failed move to local storage, and one step after the move back to iCloud.
    bigChange_.begin(this);
    alertView_ = showSettingsProgressAlert(
        fnd::localizedString("Settings_CloudSync_ResettingiCloud", "Resetting iCloud"));
    auto self = std::static_pointer_cast<SettingsCloudHelpViewController>(shared_from_this());
    fnd::DispatchQueue::main()->after(kCloudResetStepDelay, [self] {
        // The stored iCloud setting picks the path. A device on iCloud must move its data off
        // before the cloud contents can be cleared.
        if (fnd::UserDefaults::standard().boolForKey(kiCloudDefaultsKey)) {
            self->retitleProgress("Settings_CloudSync_MovingFromiCloud", "Moving from iCloud");
            self->book().switchToLocal([self](bool succeeded) { self->moveBackFinished(succeeded); });
            return;
        }
        // Nothing of this device's in iCloud: its contents go, the iteration rises.
        self->book().nukeCloudData([self] {
            // The iteration is raised locally first and then copied to the cloud's key-value
            // store, so other devices can see a new iteration.
            incrementLocalCloudIteration();
            self->setCloudIterationFromLocalCloudIteration();
            self->dismissProgress();
            self->bigChange_.end(self.get());
        });
    });
}

void SettingsCloudHelpViewController::moveBackFinished(bool succeeded) {
    if (!succeeded) {
        // Nothing was cleared: the reset stops here.
        dismissProgress();
        // bigChange_ ends before the error shows, because this path ends the reset.
        bigChange_.end(this);
        showSettingsCloudMoveError(false);
        return;
    }
    retitleProgress("Settings_CloudSync_ClearingiCloudContents", "Clearing iCloud");
    book().setChangingPersistentStores(true);
    auto self = std::static_pointer_cast<SettingsCloudHelpViewController>(shared_from_this());
    fnd::DispatchQueue::main()->after(kCloudResetStepDelay, [self] {
        self->book().nukeCloudData([self] {
            // After clearing there is a pause of kCloudResetAfterClearingDelay (3 seconds) before
            // the book moves back to iCloud.
            fnd::DispatchQueue::main()->after(kCloudResetAfterClearingDelay,
                                              [self] { self->cloudCleared(); });
        });
    });
}

void SettingsCloudHelpViewController::cloudCleared() {
    incrementLocalCloudIteration();
    retitleProgress("Settings_CloudSync_MovingToiCloud", "Moving to iCloud");
    auto self = std::static_pointer_cast<SettingsCloudHelpViewController>(shared_from_this());
    book().switchToCloud(
        [self](bool succeeded, std::optional<fnd::Error> error) {
            fnd::DispatchQueue::main()->after(kCloudResetStepDelay, [self, succeeded, error] {
                self->moveToCloudFinished(succeeded, error);
            });
        },
        true, true);
}

void SettingsCloudHelpViewController::moveToCloudFinished(bool succeeded,
                                                          const std::optional<fnd::Error>& error) {
    dismissProgress();
    // On failure the iteration stays local only, and the error is shown instead.
    if (succeeded) {
        // Only a store that exists is named to the other devices.
        setCloudIterationFromLocalCloudIteration();
    } else {
        showSettingsCloudMoveError(true, error);
    }
    auto self = std::static_pointer_cast<SettingsCloudHelpViewController>(shared_from_this());
    // bigChange_ ends one step after the alert is dismissed, not at the same moment.
    fnd::DispatchQueue::main()->after(kCloudResetStepDelay, [self] { self->bigChange_.end(self.get()); });
}

void SettingsCloudHelpViewController::retitleProgress(const char* key, const char* english) {
    if (alertView_)
        alertView_->setTitle(fnd::localizedString(key, english));
}

void SettingsCloudHelpViewController::dismissProgress() {
    // Can be called with no alert showing; alertView_ ends up empty either way.
    if (alertView_)
        alertView_->dismissWithClickedButtonIndex(0, true);
    alertView_.reset();
}

void SettingsCloudHelpViewController::incrementLocalCloudIteration() {
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const fnd::Value current = defaults.object(kLocalCloudIterationKey);
    // A missing value starts the count at 1, and any other value goes up by one, so 4 becomes 5.
    defaults.set(kLocalCloudIterationKey, fnd::Value(current.isNull() ? 1 : current.asInteger() + 1));
    (void)defaults.synchronize();
}

void SettingsCloudHelpViewController::setCloudIterationFromLocalCloudIteration() {
    const auto& cloud = book().cloudContainer();
    // Without a cloud container nothing is copied, and the raised iteration stays only in the user
    // defaults.
    if (!cloud)
        return;
    cloud->setKeyValue(kCloudIterationKey,
                       fnd::Value(fnd::UserDefaults::standard().integerForKey(kLocalCloudIterationKey)));
    (void)cloud->synchronizeKeyValues();
}

} // namespace morvaines
