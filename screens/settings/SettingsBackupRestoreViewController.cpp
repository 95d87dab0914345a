/*
 * Drives the Backup & Restore page and the mail helpers that other backup pages share. A tap goes
 * through didSelectRowAtIndexPath: restore pushes SettingsRestoreViewController, while backup now
 * and email both go through writeBackup. writeBackup shows a progress alert, asks the book for a
 * backup after a delay on the main queue, and hands the written file to a continuation. The email
 * continuation passes that file to presentBackupMail, which attaches it, checks it with
 * Backups::checkBackupFile and only then presents the composer; this page, as the composer's
 * delegate, dismisses it. The restore badge and the backup-now footer read the Documents folder
 * afresh on each reload, including when the application becomes active.
 */
#include "screens/settings/SettingsBackupRestoreViewController.h"

#include "model/Backups.h"
#include "model/StoreProblem.h"
#include "model/ZoveVize.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "screens/settings/SettingsGeneralViewController.h"
#include "screens/settings/SettingsRestoreViewController.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

#include <cstdlib>

namespace morvaines {

namespace {

// The type of a mailed backup (as the backup's type is named where it is
// registered) and the mail's subject.
constexpr const char* kBackupMailType = "com.tarnwickcode.morvainesbackup";

std::string emailBackupText() {
    return fnd::localizedString("Settings_BackupRestore_EmailBackup", "Email Backup");
}

} // namespace

// Returns true with no UI when mail can be sent; otherwise it shows the untitled alert itself, so
// callers only have to stop on false.
bool settingsCanMailBackup() {
    if (msg::MailComposeViewController::canSendMail())
        return true;
    ui::AlertView::make("", fnd::localizedString("EmailNotSetup", "Email is not set up"), {},
                        fnd::localizedString("OK", "OK"))
        ->show();
    return false;
}

// The steps run in a fixed order: attach, then check restorability, then set the delegate and
// subject and present. Any failure returns before the composer is presented.
void presentBackupMail(ui::ViewController& page, const std::filesystem::path& file,
                       std::weak_ptr<msg::MailComposeViewControllerDelegate> delegate) {
    // One titled alert serves both refusals below; each passes its own explanation.
    auto notMailed = [](const std::string& why) {
        ui::AlertView::make(fnd::localizedString("Settings_BackupRestore_NotMailed", "Backup Not Mailed"),
                            why, {}, fnd::localizedString("OK", "OK"))
            ->show();
    };
    auto composer = std::make_shared<msg::MailComposeViewController>();
    // Only what mail carries is read: a larger file stays where it is, and the user is told where.
    if (fnd::Status attached = composer->addAttachmentFile(file, kBackupMailType, file.filename().string());
        !attached) {
        const fnd::Error& error = attached.error();
        // A too-large attachment gets the mail error's text plus the displayed path of the folder
        // holding the backup. Any other attachment error goes to the generic error alert with the
        // read-failure message instead.
        if (error.domain == msg::kMailErrorDomain && error.code == msg::MailErrorTooLarge)
            notMailed(fnd::errorText(error) + "\n\n" +
                      fnd::formatLocalized("Settings_BackupRestore_BackupIsInFolder",
                                           "The backup is in the folder %@: copy it from there to keep it "
                                           "elsewhere.",
                                           fnd::kDefaultStringsTable,
                                           {fnd::Value(fnd::FileManager::displayPath(file.parent_path()))}));
        else
            displayAlertForError(page.shared_from_this(),
                                 fnd::localizedString("Settings_BackupRestore_BackupNotRead",
                                                      "The backup file could not be read."),
                                 error, true);
        return;
    }
    // Only what restore takes is mailed, by restore's own check.
    if (fnd::Status restorable = Backups::checkBackupFile(file); !restorable) {
        notMailed(
            storeFailureMessage(fnd::localizedString("Settings_BackupRestore_NotRestorable",
                                                     "Morvaines+ could not restore from this backup, so it "
                                                     "was not mailed."),
                                restorable.error()));
        return;
    }
    // The delegate is attached only after both checks pass, just before presentation.
    composer->setMailComposeDelegate(std::move(delegate));
    composer->setSubject(
        fnd::localizedString("Settings_BackupRestore_MorvainesPlusBackupSubject", "Morvaines+ Backup"));
    page.presentViewController(composer, true);
}

void dismissBackupMail(msg::MailComposeViewController& controller) {
    controller.dismissViewController(true);
}

SettingsBackupRestoreViewController::SettingsBackupRestoreViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {}

void SettingsBackupRestoreViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this,
                          fnd::localizedString("Settings_BackupRestore_ScreenTitle", "Backup & Restore"));
    installSettingsBackButton(*this);
    // Registers didBecomeActive, so backup files added or removed while the application was
    // inactive show up in the badge.
    observeDidBecomeActive(&SettingsBackupRestoreViewController::didBecomeActive);
}

void SettingsBackupRestoreViewController::didBecomeActive() {
    // Files may have come or gone meanwhile.
    if (isViewLoaded())
        tableView()->reloadData();
}

// --- the table ----------------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell>
SettingsBackupRestoreViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
    auto text = cell->textLabel();
    switch (ip.section) {
    case kRestoreSection: {
        text->setText(fnd::localizedString("Settings_BackupRestore_Restore", "Restore"));
        text->setTextAlignment(gfx::TextAlignment::Left);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        // Old backups are cleaned out before counting, so the badge counts what remains. This runs
        // every time the restore cell is built, which means on every reload.
        book().cleanoutOldBackups();
        cell->setBadgeCount(
            static_cast<int>(Backups::backupFiles(book().applicationDocumentsDirectory()).size()));
        break;
    }
    case kAutomaticSection: {
        text->setText(fnd::localizedString("Settings_BackupRestore_AutomaticBackups", "Automatic"));
        text->setTextAlignment(gfx::TextAlignment::Left);
        text->setAdjustsFontSizeToFitWidth(true);
        text->setMinimumFontSize(15);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        // The switch starts from the stored default and reports its changes to
        // automaticSettingChanged; the row itself shows no selection.
        auto toggle = settingsSwitch(fnd::UserDefaults::standard().boolForKey(kAutoBackupDefaultsKey),
                                     &SettingsBackupRestoreViewController::automaticSettingChanged);
        cell->setAccessoryView(toggle);
        break;
    }
    case kBackupNowSection:
        text->setText(fnd::localizedString("Settings_BackupRestore_BackupNow", "Backup Now"));
        text->setTextAlignment(gfx::TextAlignment::Center);
        break;
    case kEmailSection:
        text->setText(emailBackupText());
        text->setTextAlignment(gfx::TextAlignment::Center);
        break;
    default:
        break;
    }
    return cell;
}

std::optional<std::string> SettingsBackupRestoreViewController::titleForHeaderInSection(ui::TableView&,
                                                                                        int section) {
    if (section == kAutomaticSection)
        return fnd::localizedString("Settings_BackupRestore_Backup", "Backup");
    if (section == kEmailSection)
        return fnd::localizedString("Settings_BackupRestore_Email", "Email");
    return std::nullopt;
}

std::optional<std::string> SettingsBackupRestoreViewController::titleForFooterInSection(ui::TableView&,
                                                                                        int section) {
    switch (section) {
    case kRestoreSection:
        return fnd::localizedString("Settings_BackupRestore_RestoreHelp", "Restore from a previous backup.");
    case kAutomaticSection:
        return fnd::localizedString("Settings_BackupRestore_AutomaticBackupHelp",
                                    "Automatic backups (4 weeks' worth).");
    case kBackupNowSection:
        // Where the files are on this computer (the phone's words named its file sharing).
        return fnd::formatString(
            fnd::localizedString("Settings_BackupRestore_BackupNowHelp",
                                 "Backup files are kept in the folder %@ on this computer."),
            {fnd::Value(fnd::FileManager::displayPath(book().applicationDocumentsDirectory()))});
    default:
        return std::nullopt;
    }
}

std::optional<ui::IndexPath>
SettingsBackupRestoreViewController::willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    // Returning nothing for the automatic row means tapping it selects nothing, leaving its switch
    // as the only control there.
    return ip.section == kAutomaticSection ? std::nullopt : std::optional<ui::IndexPath>(ip);
}

void SettingsBackupRestoreViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& ip) {
    switch (ip.section) {
    case kRestoreSection: {
        // The row stays selected until the page shows again with the new count.
        auto nav = navigationController();
        // Pushing only while this page is on top means a tap made after the restore page is
        // already pushed adds nothing.
        if (nav && nav->topViewController().get() == this)
            nav->pushViewController(std::make_shared<SettingsRestoreViewController>(services()), true);
        return;
    }
    case kBackupNowSection:
        // Here the row is deselected before the backup starts. For email it is deselected only
        // after backupToEmail returns, which may already have shown the not-set-up alert.
        table.deselectRowAtIndexPath(ip, true);
        backupNow();
        return;
    case kEmailSection:
        backupToEmail();
        table.deselectRowAtIndexPath(ip, true);
        return;
    default:
        return;
    }
}

// --- the actions --------------------------------------------------------------------------------

void SettingsBackupRestoreViewController::automaticSettingChanged(ui::Switch& sender) {
    // Example: turning the switch on writes true. If synchronize then fails, the switch animates
    // back to off, false is written back so the defaults match the switch, and the error alert
    // says the setting was not kept.
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.set(kAutoBackupDefaultsKey, fnd::Value(sender.isOn()));
    if (fnd::Status stored = defaults.synchronize(); !stored) {
        // Not kept: the switch shows what is stored, and the user is told.
        sender.setOn(!sender.isOn(), true);
        defaults.set(kAutoBackupDefaultsKey, fnd::Value(sender.isOn()));
        displayAlertForError(shared_from_this(),
                             fnd::localizedString("Settings_NotKept", "The setting could not be kept."),
                             stored.error(), true);
    }
}

// The book is held strongly and the page only weakly, so the backup goes on even if the page goes
// away; in that case the table reload is skipped.
void SettingsBackupRestoreViewController::writeBackup(
    std::function<void(const std::filesystem::path&)> written) {
    auto progress = showSettingsProgressAlert();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::shared_ptr<ZoveVize> book = services()->bookOrShared();
    fnd::DispatchQueue::main()->after(kBackupDelay, [weak, book, progress, written] {
        book->backup(false, [weak, progress, written](const BackupResult& result) {
            // The progress alert is dismissed first, so `written` and any error alert appear once
            // it is gone.
            progress->dismissWithClickedButtonIndex(0, true);
            auto self = std::static_pointer_cast<SettingsBackupRestoreViewController>(weak.lock());
            // The count follows what is there now, whatever came of it.
            if (self && self->isViewLoaded())
                self->tableView()->reloadData();
            // The result holds either an error or an optional path. A path means success, while an
            // empty optional means the backup reported success but wrote no file.
            if (result && *result) {
                written(**result);
                return;
            }
            // A backup that wrote no file is no backup.
            const fnd::Error failure = result
                                           ? fnd::Error(kBackupErrorDomain, 0,
                                                        fnd::localizedString("BackupRestore_NothingWritten",
                                                                             "No backup file was written."))
                                           : result.error();
            // Both failures share one message: the localized could-not-be-made text joined with
            // the error by storeFailureMessage. The case with no file gets a kBackupErrorDomain
            // error with code 0.
            displayErrorMessage(
                self,
                storeFailureMessage(fnd::localizedString("Settings_BackupRestore_BackupFailed",
                                                         "The backup could not be made."),
                                    failure),
                failure, true);
        });
    });
}

void SettingsBackupRestoreViewController::backupNow() {
    // The file itself is not needed here; success is only the untitled confirmation alert.
    writeBackup([](const std::filesystem::path&) {
        ui::AlertView::make(
            "", fnd::localizedString("Settings_BackupRestore_BackedUpData", "Backup successfully created"),
            {}, fnd::localizedString("OK", "OK"))
            ->show();
    });
}

void SettingsBackupRestoreViewController::backupToEmail() {
    // Mail is checked before anything is written, so no backup file is made when mail is not set
    // up.
    if (!settingsCanMailBackup())
        return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // If the page is gone by the time the backup completes, the file stays written but no composer
    // is shown; otherwise the page passes itself, held weakly, as the composer's delegate.
    writeBackup([weak](const std::filesystem::path& file) {
        if (auto self = std::static_pointer_cast<SettingsBackupRestoreViewController>(weak.lock()))
            presentBackupMail(*self, file, std::weak_ptr<msg::MailComposeViewControllerDelegate>(self));
    });
}

void SettingsBackupRestoreViewController::mailComposeControllerDidFinish(
    msg::MailComposeViewController& controller, msg::MailComposeResult, const std::optional<fnd::Error>&) {
    // The result and any error are ignored; the composer is dismissed in every case.
    dismissBackupMail(controller);
}

} // namespace morvaines
