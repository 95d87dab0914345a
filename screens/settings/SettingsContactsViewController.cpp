/*
 * Runs the Contacts settings page, whose table holds one section when the Contacts can't be read
 * or the sync is off, and up to three otherwise. The section and row counts, cells and footers are
 * all worked out again from the stored settings, the "automatic contact sync" user default and the
 * Contacts authorization whenever the table asks. So each switch handler only stores a value and
 * then reloads or reshapes the table. Turning the sync on stores the setting and opens the choice
 * of sources. Turning it off first asks through an action sheet, whose answer comes back in
 * didDismissWithButtonIndex.
 */
#include "screens/settings/SettingsContactsViewController.h"

#include "model/Backups.h"
#include "model/Settings.h"
#include "model/UpdatePipeline.h"
#include "model/ZoveVize.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsImages.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

// The same text serves as the Enable footer when access is refused and as the alert shown when the
// switch is turned on without access.
std::string contactsPrivacyHelp() {
    return fnd::localizedString("Settings_Contacts_PrivacyHelp",
                                "To enable access to your Contacts, go to the device's Settings > Privacy > "
                                "Contacts, and switch Morvaines+ to On.");
}

// This value lives in the user defaults, not in the settings dictionary that settingIsOn and
// updateSettings work on.
bool automaticContactSync() {
    return fnd::UserDefaults::standard().boolForKey(kAutomaticContactSyncDefaultsKey);
}

} // namespace

SettingsContactsViewController::SettingsContactsViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 473) {
    // The popover gets 517 points of height instead of the 473 given to the base page when the
    // book reports iCloud as available.
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, book().iCloudAvailable() ? 517 : 473));
}

void SettingsContactsViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Contacts_ScreenTitle", "Contacts"));
    installSettingsBackButton(*this);
}

void SettingsContactsViewController::viewWillAppear(bool animated) {
    // Back from the choice of sources: the rows that follow a first sync
    // appear first, then the row that opened it lets go of its selection.
    reloadSettingsTableKeepingSelection(*tableView());
    SettingsPage::viewWillAppear(animated);
    // The help header is built on every appearance, after the base page's own appearance work.
    createHelpHeaderView(*tableView(), settingsImage("SettingsHelp_Contacts.png"),
                         fnd::localizedString("Settings_Contacts_Help",
                                              "Morvaines+ can sync events from Contacts to create events for "
                                              "birthdays, anniversaries and other events."));
}

bool SettingsContactsViewController::authorized() const {
    return contacts::AddressBook::authorizationStatus() == contacts::AuthorizationStatus::Authorized;
}

// --- the table ----------------------------------------------------------------------------------

int SettingsContactsViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Example: with access, the sync on, a first sync done and Automatic Sync off, the table has 3
    // sections. Turning Automatic Sync on, or having no first sync yet, drops "Check for Changes"
    // and leaves 2.
    if (!authorized() || !settingIsOn(kSettingContactSyncEnabled))
        return 1;
    return automaticContactSync() || !settingIsOn(kSettingContactsSynced) ? 2 : 3;
}

int SettingsContactsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // Row 0 opens the choice of sources. The "Automatic Sync" row is added only once a sync has
    // run.
    if (section == kSyncSection)
        return settingIsOn(kSettingContactsSynced) ? 2 : 1;
    return section == kEnableSection || section == kCheckForChangesSection ? 1 : 0;
}

std::shared_ptr<ui::TableViewCell>
SettingsContactsViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Value1);
    cell->detailTextLabel()->setText("");
    auto text = cell->textLabel();
    text->setAdjustsFontSizeToFitWidth(true);
    // The "Sync Contacts" row is the only selectable row, and it keeps the default selection
    // style. Every other row is shown only for its switch.
    if (ip.section == kSyncSection && ip.row == 0) {
        text->setText(fnd::localizedString("Settings_Contacts_SyncContacts", "Sync Contacts"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (ip.section == kEnableSection) {
        text->setText(fnd::localizedString("Settings_Contacts_ScreenTitle", "Contacts"));
        // A new switch replaces enableToggle_ each time this cell is built, so the handlers and
        // the action sheet always reach the switch that is on screen.
        enableToggle_ = settingsSwitch(settingIsOn(kSettingContactSyncEnabled),
                                       &SettingsContactsViewController::enabledSwitchChanged);
        cell->setAccessoryView(enableToggle_);
    } else if (ip.section == kSyncSection) {
        text->setText(fnd::localizedString("Settings_Sync_AutomaticSync", "Automatic Sync"));
        cell->setAccessoryView(
            settingsSwitch(automaticContactSync(), &SettingsContactsViewController::autoSyncSwitchChanged));
    } else {
        text->setText(fnd::localizedString("Settings_Sync_CheckForChanges", "Check for Changes"));
        cell->setAccessoryView(settingsSwitch(settingIsOn(kSettingCheckForNewContacts),
                                              &SettingsContactsViewController::checkForNewSwitchChanged));
    }
    return cell;
}

std::optional<std::string> SettingsContactsViewController::titleForFooterInSection(ui::TableView&,
                                                                                   int section) {
    switch (section) {
    case kEnableSection: {
        // The privacy help shows only for Restricted and Denied. A status that has not been asked
        // yet gets no footer.
        const auto status = contacts::AddressBook::authorizationStatus();
        if (status == contacts::AuthorizationStatus::Restricted ||
            status == contacts::AuthorizationStatus::Denied)
            return contactsPrivacyHelp();
        return std::nullopt;
    }
    case kSyncSection:
        // Before the first sync there is no "Automatic Sync" row, so there is nothing to explain
        // here.
        if (!settingIsOn(kSettingContactsSynced))
            return std::nullopt;
        if (automaticContactSync())
            return fnd::localizedString("Settings_Contacts_AutomaticSyncFooterHelp",
                                        "Morvaines+ will sync changes with your Contacts automatically.");
        return fnd::localizedString(
            "Settings_Contacts_ManualSyncFooterHelp",
            "Changes to your Contacts come into Morvaines+ when you tap Sync Contacts.");
    case kCheckForChangesSection:
        return fnd::localizedString("Settings_Contacts_CheckForNewFooterHelp",
                                    "We'll let you know when you need to sync with your Contacts again.");
    default:
        return std::nullopt;
    }
}

std::optional<ui::IndexPath>
SettingsContactsViewController::willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Returning nullopt for the switch rows keeps a tap on them from highlighting the row.
    return ip.section == kSyncSection && ip.row == 0 ? std::optional<ui::IndexPath>(ip) : std::nullopt;
}

void SettingsContactsViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == kSyncSection && ip.row == 0)
        pushSourcesScreen();
}

void SettingsContactsViewController::pushSourcesScreen() {
    auto nav = navigationController();
    // Pushing only while this page is on top stops a second tap, or the enable path racing a row
    // tap, from stacking two choice screens.
    if (nav && nav->topViewController().get() == this)
        nav->pushViewController(std::make_shared<SettingsContactsSyncViewController>(services()), true);
}

// --- the switches -------------------------------------------------------------------------------

void SettingsContactsViewController::enabledSwitchChanged(ui::Switch& sender) {
    // The switch stays locked until the change is settled. When turning off, it is unlocked only
    // after the action sheet is dismissed.
    sender.setUserInteractionEnabled(false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    const bool on = sender.isOn();
    // The work is deferred to a later pass of the main queue and holds the page weakly, so a page
    // that has already gone is skipped.
    fnd::DispatchQueue::main()->async([weak, on] {
        auto self = std::static_pointer_cast<SettingsContactsViewController>(weak.lock());
        if (!self || !self->enableToggle_)
            return;
        // Turning off only asks here. The settings change happens in didDismissWithButtonIndex
        // once Disable is chosen.
        if (!on) {
            auto sheet = std::make_shared<MorvainesActionSheet>(
                fnd::localizedString("Settings_Contacts_DisableContactsMessage",
                                     "Disabling Contacts will remove all Contact events from Morvaines+"),
                std::dynamic_pointer_cast<ui::ActionSheetDelegate>(self),
                fnd::localizedString("Cancel", "Cancel"), fnd::localizedString("Disable", "Disable"),
                std::vector<std::string>{});
            if (!dev::isPad())
                sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
            sheet->showInView(self->view());
            return;
        }
        self->enableToggle_->setUserInteractionEnabled(true);
        if (!self->authorized()) {
            ui::AlertView::make("", contactsPrivacyHelp(), {}, fnd::localizedString("OK", "OK"))->show();
            // Without access, the switch goes back off with animation and nothing is stored.
            self->enableToggle_->setOn(false, true);
            return;
        }
        self->updateSettings(
            [](fnd::Dictionary& settings) { settings.set(kSettingContactSyncEnabled, true); });
        // Once the sync is on, the user is taken straight to the choice of sources.
        self->pushSourcesScreen();
    });
}

void SettingsContactsViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Any button other than Disable, including Cancel, puts the switch back on, because turning it
    // off changed nothing.
    if (buttonIndex == sheet.destructiveButtonIndex())
        disableContacts();
    else if (enableToggle_)
        enableToggle_->setOn(true, true);
    std::weak_ptr<ui::Switch> toggle = enableToggle_;
    // The switch is unlocked on a later main-queue pass through a weak reference, which covers
    // both answers.
    fnd::DispatchQueue::main()->async([toggle] {
        if (auto s = toggle.lock())
            s->setUserInteractionEnabled(true);
    });
}

void SettingsContactsViewController::disableContacts() {
    disableSettingsSource(
        *this, kSyncSection,
        [](fnd::Dictionary& settings) {
            // This value is read before the Contacts flags change. The check-for-new badge is
            // cleared only when the Kinlink event-changes flag is not a true number, so a badge
            // still owed to that source stays.
            const fnd::Value* kinlinkChanges = settings.find(kSettingKinlinkEventChanges);
            settings.set(kSettingContactSyncEnabled, false);
            settings.set(kSettingContactsSynced, false);
            settings.set(kSettingContactEventChanges, false);
            if (!(kinlinkChanges && kinlinkChanges->isNumber() && kinlinkChanges->asBool()))
                settings.set(kSettingCheckForNewShowBadge, false);
        },
        services()->bookOrShared(),
        [](ZoveVize& book, std::function<void()> done) { book.disableContacts(done); });
}

void SettingsContactsViewController::autoSyncSwitchChanged(ui::Switch& sender) {
    const bool on = sender.isOn();
    // A value equal to the stored one, such as a switch set from code, changes nothing.
    if (on == automaticContactSync())
        return;
    sender.setUserInteractionEnabled(false);
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.set(kAutomaticContactSyncDefaultsKey, fnd::Value(on));
    // synchronize is what tells whether the value was kept. On failure the in-memory value is set
    // back too, so the default, the switch and the table still agree.
    if (fnd::Status stored = defaults.synchronize(); !stored) {
        // Not kept: the switch shows what is stored, and the user is told.
        defaults.set(kAutomaticContactSyncDefaultsKey, fnd::Value(!on));
        sender.setOn(!on, true);
        sender.setUserInteractionEnabled(true);
        displayAlertForError(shared_from_this(),
                             fnd::localizedString("Settings_NotKept", "The setting could not be kept."),
                             stored.error(), true);
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::weak_ptr<ui::Switch> toggle = std::static_pointer_cast<ui::Switch>(sender.shared_from_this());
    // The deferred block unlocks the switch even when the page is gone. It reshapes the table only
    // while the view is loaded.
    fnd::DispatchQueue::main()->async([weak, toggle] {
        if (auto s = toggle.lock())
            s->setUserInteractionEnabled(true);
        auto self = std::static_pointer_cast<SettingsContactsViewController>(weak.lock());
        if (!self || !self->isViewLoaded())
            return;
        auto table = self->tableView();
        // The table's current section count is compared with the count the data source now gives.
        // Example: a first sync has run, and turning Automatic Sync on makes wanted false while
        // shown is true (3 > 2), so section 2 is deleted; turning it off inserts the section
        // again.
        const bool shown = table->numberOfSections() > kCheckForChangesSection;
        const bool wanted = self->numberOfSectionsInTableView(*table) > kCheckForChangesSection;
        // The sync section's footer says how changes come in: it is laid
        // out anew with the sections.
        table->beginUpdates();
        if (wanted && !shown)
            table->insertSections({kCheckForChangesSection}, ui::TableViewRowAnimation::Automatic);
        else if (shown && !wanted)
            table->deleteSections({kCheckForChangesSection}, ui::TableViewRowAnimation::Automatic);
        table->endUpdates();
    });
}

void SettingsContactsViewController::checkForNewSwitchChanged(ui::Switch& sender) {
    const bool on = sender.isOn();
    // No section depends on this setting, so it is only stored and the table stays as it is.
    updateSettings([on](fnd::Dictionary& settings) { settings.set(kSettingCheckForNewContacts, on); });
}

} // namespace morvaines
