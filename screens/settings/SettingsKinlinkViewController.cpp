/*
 * Drives the Kinlink settings page as a table whose shape follows two settings and the login
 * state. Turning sync on adds the login section, and a finished sync adds the check-for-changes
 * section. An open session turns the single connect row into sync and log-out rows. Taps and
 * switch flips start Kinlink login or permission requests whose callbacks hold the page weakly and
 * come back through pushSyncScreen, reloadSection or loginFailed. Action sheets, told apart by
 * tag, confirm log-out and disabling, and their answers arrive in didDismissWithButtonIndex.
 */
#include "screens/settings/SettingsKinlinkViewController.h"

#include "kinlink/src/KLSession.h"
#include "model/KinlinkFriends.h"
#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/settings/KinlinkLogin.h"
#include "screens/settings/SettingsImages.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

// The base page is given 473 either way, while the popover is made 517 high instead of 473 when
// the book reports iCloud available.
SettingsKinlinkViewController::SettingsKinlinkViewController(std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 473) {
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, book().iCloudAvailable() ? 517 : 473));
}

void SettingsKinlinkViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Kinlink", "Kinlink"));
    installSettingsBackButton(*this);
}

void SettingsKinlinkViewController::viewWillAppear(bool animated) {
    // The table is reloaded before the base class's appearance handling, keeping the selection, so
    // settings changed while another screen was on top show up.
    reloadSettingsTableKeepingSelection(*tableView());
    SettingsPage::viewWillAppear(animated);
    createHelpHeaderView(*tableView(), settingsImage("SettingsHelp_Kinlink.png"),
                         fnd::localizedString("Settings_Kinlink_Help",
                                              "Morvaines+ can sync with Kinlink to create events for your "
                                              "friends' birthdays."));
}

bool SettingsKinlinkViewController::sessionOpen() {
    // Static, as it reads only global state. kinlinkConfigured is checked first, so no session is
    // looked up when Kinlink is not set up; both must hold for the two-row login section.
    return kinlinkConfigured() && kinlink::KLSession::activeSessionIfOpen() != nullptr;
}

// --- the table ----------------------------------------------------------------------------------

int SettingsKinlinkViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Sections grow in index order: with sync off only kEnableSection (0) exists, on but never
    // synced adds kSessionSection (1), and synced adds kCheckForChangesSection (2). Section 1 may
    // therefore be absent, which reloadSection allows for.
    if (!settingIsOn(kSettingKinlinkSyncEnabled))
        return 1;
    return settingIsOn(kSettingKinlinkSynced) ? 3 : 2;
}

int SettingsKinlinkViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // With a session open, row 0 is Sync Kinlink and row 1 is Log out; when closed, the single row
    // 0 is Connect with Kinlink, and didSelectRowAtIndexPath reads the rows the same way.
    if (section == kSessionSection)
        return sessionOpen() ? 2 : 1;
    return 1;
}

std::shared_ptr<ui::TableViewCell>
SettingsKinlinkViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == kSessionSection) {
        const bool open = sessionOpen();
        const bool syncRow = open && ip.row == 0;
        auto cell = GroupedTableViewCell::make(syncRow ? ui::TableViewCellStyle::Value1
                                                       : ui::TableViewCellStyle::Default);
        if (syncRow) {
            // It opens a screen; the rows of actions (log in, log out) don't.
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
            cell->detailTextLabel()->setText("");
            cell->textLabel()->setText(fnd::localizedString("Settings_Kinlink_SyncKinlink", "Sync Kinlink"));
        } else {
            cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
            cell->textLabel()->setText(
                open ? fnd::localizedString("Settings_Kinlink_LogOut", "Log out")
                     : fnd::localizedString("Settings_Kinlink_Connect", "Connect with Kinlink"));
        }
        return cell;
    }
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    cell->detailTextLabel()->setText("");
    // Switch rows never highlight; willSelectRowAtIndexPath also refuses every row outside the
    // session section.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->textLabel()->setMinimumFontSize(15);
    if (ip.section == kEnableSection) {
        cell->textLabel()->setText(fnd::localizedString("Kinlink", "Kinlink"));
        // A new switch is made each time this cell is built and enableToggle_ is repointed to it,
        // so the switch handlers reach the switch currently on screen.
        enableToggle_ = settingsSwitch(settingIsOn(kSettingKinlinkSyncEnabled),
                                       &SettingsKinlinkViewController::enabledSwitchChanged);
        cell->setAccessoryView(enableToggle_);
    } else {
        cell->textLabel()->setText(
            fnd::localizedString("Settings_Sync_CheckForChanges", "Check for Changes"));
        cell->setAccessoryView(settingsSwitch(settingIsOn(kSettingKinlinkCheckForNew),
                                              &SettingsKinlinkViewController::checkForNewSwitchChanged));
    }
    return cell;
}

std::optional<std::string> SettingsKinlinkViewController::titleForFooterInSection(ui::TableView&,
                                                                                  int section) {
    if (section != kCheckForChangesSection)
        return std::nullopt;
    return fnd::localizedString("Settings_Kinlink_CheckForNewFooterHelp",
                                "We'll let you know when you need to sync with Kinlink again.");
}

std::optional<ui::IndexPath>
SettingsKinlinkViewController::willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Returning no index path keeps the switch rows from being selected, so only the login rows
    // reach didSelectRowAtIndexPath.
    return ip.section == kSessionSection ? std::optional<ui::IndexPath>(ip) : std::nullopt;
}

void SettingsKinlinkViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section != kSessionSection)
        return;
    // Every Kinlink callback below holds the page weakly, so an answer that arrives after the page
    // is gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto failed = [weak](const std::optional<fnd::Error>& error) {
        if (auto self = std::static_pointer_cast<SettingsKinlinkViewController>(weak.lock()))
            self->loginFailed(error, false);
    };
    // Without Kinlink set up, any login row reports the same error; the row is deselected here
    // because loginFailed, told the tap did not come from the switch, only clears a selection that
    // still exists.
    if (!kinlinkConfigured()) {
        table.deselectRowAtIndexPath(ip, true);
        failed(kinlinkNotSetUpError());
        return;
    }
    // With no session the tapped row is Connect; a successful login reloads the session section,
    // which grows from one row to two and loses its selection.
    if (!sessionOpen()) {
        openKinlinkSessionForBirthdays(
            [weak] {
                if (auto self = std::static_pointer_cast<SettingsKinlinkViewController>(weak.lock()))
                    self->reloadSection(kSessionSection);
            },
            failed);
        return;
    }
    // Row 0 of an open session asks for the birthday permission on each tap, and only a grant
    // opens the sync screen.
    if (ip.row == 0) {
        requestKinlinkBirthdayPermission(
            [weak] {
                if (auto self = std::static_pointer_cast<SettingsKinlinkViewController>(weak.lock()))
                    self->pushSyncScreen();
            },
            failed);
        return;
    }
    // Row 1 is Log out: nothing happens until the confirming sheet is answered in
    // didDismissWithButtonIndex, which tells the sheets apart by this tag.
    table.deselectRowAtIndexPath(ip, true);
    auto sheet = std::make_shared<MorvainesActionSheet>(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()),
        fnd::localizedString("Cancel", "Cancel"), fnd::localizedString("Settings_Kinlink_LogOut", "Log out"),
        std::vector<std::string>{});
    sheet->setTag(kLogOutSheetTag);
    if (!dev::isPad())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showInView(view());
}

void SettingsKinlinkViewController::reloadSection(int section) {
    // Before the view loads there is no table to update.
    if (!isViewLoaded())
        return;
    auto table = tableView();
    // The section may not exist: with sync turned off the table has a single section, and
    // reloading a missing one would be out of range.
    if (section < table->numberOfSections())
        table->reloadSections({section}, ui::TableViewRowAnimation::Automatic);
    // Clears any row still selected from the tap that started the login flow.
    if (auto selected = table->indexPathForSelectedRow())
        table->deselectRowAtIndexPath(*selected, true);
}

void SettingsKinlinkViewController::pushSyncScreen() {
    auto nav = navigationController();
    // A late grant could otherwise push the sync screen while another screen is on top, or push it
    // twice; only a page that is still topmost pushes.
    if (!nav || nav->topViewController().get() != this)
        return;
    auto sync = std::make_shared<SettingsKinlinkSyncViewController>(services());
    // The sync screen reports back through the finish and cancel delegate methods at the end of
    // this file, which pop it.
    sync->setDelegate(
        std::dynamic_pointer_cast<SettingsKinlinkSyncViewControllerDelegate>(shared_from_this()));
    nav->pushViewController(sync, true);
}

void SettingsKinlinkViewController::loginFailed(const std::optional<fnd::Error>& error, bool fromSwitch) {
    // From the switch, sync-enabled goes back off and the whole table reloads, folding away the
    // extra sections and rebuilding the switch as off; from a row tap only the highlight is
    // cleared.
    if (fromSwitch) {
        // Only the switch's own key goes back: whatever else changed
        // meanwhile stays as it is now.
        updateSettings([](fnd::Dictionary& settings) { settings.set(kSettingKinlinkSyncEnabled, false); });
        if (isViewLoaded())
            tableView()->reloadData();
    } else if (isViewLoaded()) {
        if (auto selected = tableView()->indexPathForSelectedRow())
            tableView()->deselectRowAtIndexPath(*selected, true);
    }
    // The alert is shown on both paths, also when error holds no value.
    displayAlertForError(shared_from_this(), error, true);
}

// --- the switches -------------------------------------------------------------------------------

void SettingsKinlinkViewController::enabledSwitchChanged(ui::Switch& sender) {
    // The switch stays locked until its flow unlocks it: turnSyncOn does so right away, the
    // disable question only once its sheet is dismissed.
    sender.setUserInteractionEnabled(false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const bool on = sender.isOn();
    // The state is read now and acted on in a later main-queue turn; the task holds the page
    // weakly and gives up if the page or its switch is gone.
    fnd::DispatchQueue::main()->async([weak, on] {
        auto self = std::static_pointer_cast<SettingsKinlinkViewController>(weak.lock());
        if (!self || !self->enableToggle_)
            return;
        // Turning off only asks: the setting stays on until Disable is picked in
        // didDismissWithButtonIndex.
        if (!on) {
            auto sheet = std::make_shared<MorvainesActionSheet>(
                fnd::localizedString("Settings_Contacts_DisableKinlinkMessage",
                                     "Disabling Kinlink will remove all Kinlink friends' birthdays from "
                                     "Morvaines+"),
                std::dynamic_pointer_cast<ui::ActionSheetDelegate>(self),
                fnd::localizedString("Cancel", "Cancel"), fnd::localizedString("Disable", "Disable"),
                std::vector<std::string>{});
            sheet->setTag(kDisableSheetTag);
            if (!dev::isPad())
                sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
            sheet->showInView(self->view());
            return;
        }
        self->turnSyncOn();
    });
}

void SettingsKinlinkViewController::turnSyncOn() {
    // The setting is written before any login starts; a failure turns just this key back off
    // through loginFailed with fromSwitch true.
    updateSettings([](fnd::Dictionary& settings) { settings.set(kSettingKinlinkSyncEnabled, true); });
    // enabledSwitchChanged checks enableToggle_ before calling this, so it is not null here.
    enableToggle_->setUserInteractionEnabled(true);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto failed = [weak](const std::optional<fnd::Error>& error) {
        if (auto self = std::static_pointer_cast<SettingsKinlinkViewController>(weak.lock()))
            self->loginFailed(error, true);
    };
    if (!kinlinkConfigured()) {
        failed(kinlinkNotSetUpError());
        return;
    }
    auto granted = [weak] {
        if (auto self = std::static_pointer_cast<SettingsKinlinkViewController>(weak.lock()))
            self->pushSyncScreen();
    };
    // Already logged in: the friends' birthdays still need their permission.
    if (sessionOpen())
        requestKinlinkBirthdayPermission(granted, failed);
    else
        openKinlinkSessionForBirthdays(granted, failed);
}

// This switch asks nothing: its new state goes straight into the settings.
void SettingsKinlinkViewController::checkForNewSwitchChanged(ui::Switch& sender) {
    const bool on = sender.isOn();
    updateSettings([on](fnd::Dictionary& settings) { settings.set(kSettingKinlinkCheckForNew, on); });
}

void SettingsKinlinkViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Log-out sheet: any button but Cancel closes the open session, if there is one, and reloads
    // the login section back to its single Connect row.
    if (sheet.tag() == kLogOutSheetTag) {
        if (buttonIndex != sheet.cancelButtonIndex()) {
            if (auto session = kinlink::KLSession::activeSessionIfOpen())
                session->closeAndClearTokenInformation();
            reloadSection(kSessionSection);
        }
        return;
    }
    // Disable sheet: the destructive button disables Kinlink; any other button, Cancel included,
    // animates the switch back on, undoing the user's flip.
    if (buttonIndex == sheet.destructiveButtonIndex())
        disableKinlink();
    else if (enableToggle_)
        enableToggle_->setOn(true, true);
    // Either way the switch locked in enabledSwitchChanged is unlocked on a later main-queue turn;
    // it is held weakly, so a switch already freed is left alone.
    std::weak_ptr<ui::Switch> toggle = enableToggle_;
    fnd::DispatchQueue::main()->async([toggle] {
        if (auto s = toggle.lock())
            s->setUserInteractionEnabled(true);
    });
}

void SettingsKinlinkViewController::disableKinlink() {
    // The login goes with the data: nothing of Kinlink stays behind.
    if (kinlinkConfigured())
        if (auto session = kinlink::KLSession::activeSession())
            session->closeAndClearTokenInformation();
    // disableSettingsSource is handed the login section, the change to the settings and a book
    // task that removes Kinlink's data and calls done when it finishes.
    disableSettingsSource(
        *this, kSessionSection,
        [](fnd::Dictionary& settings) {
            // The contact-changes value is looked up before the Kinlink keys are cleared; the
            // check-for-new badge goes off unless that value is a number that reads true, so a
            // badge still owed to contact changes stays.
            const fnd::Value* contactChanges = settings.find(kSettingContactEventChanges);
            settings.set(kSettingKinlinkSyncEnabled, false);
            settings.set(kSettingKinlinkSynced, false);
            settings.set(kSettingKinlinkEventChanges, false);
            if (!(contactChanges && contactChanges->isNumber() && contactChanges->asBool()))
                settings.set(kSettingCheckForNewShowBadge, false);
        },
        services()->bookOrShared(),
        [](ZoveVize& book, std::function<void()> done) { book.disableKinlink(done); });
}

// --- the friends sync ---------------------------------------------------------------------------

void SettingsKinlinkViewController::settingsKinlinkSyncViewControllerDidFinish(
    ui::ViewController& controller) {
    // A finished sync may have turned on the synced setting, adding the check-for-changes section,
    // so the table is reloaded before the sync screen is popped.
    if (isViewLoaded())
        reloadSettingsTableKeepingSelection(*tableView());
    popSettingsPage(controller);
}

void SettingsKinlinkViewController::settingsKinlinkSyncViewControllerDidCancel(
    ui::ViewController& controller) {
    // A cancelled sync leaves the settings alone, so no reload is needed.
    popSettingsPage(controller);
}

} // namespace morvaines
