/*
 * Lists the backups in the documents directory, lets the user delete them in edit mode, and on a
 * tap asks whether to restore the backup or mail it. files_ holds paths relative to the documents
 * directory. It is reloaded at construction and whenever the app becomes active, and the rows,
 * footer and Edit button all follow it. A tap stores selectedFile_, which the alert or
 * action-sheet handlers then use. A restore posts the big-change notifications around the book's
 * restoreWithFile and shows a progress alert until the outcome is reported.
 */
#include "screens/settings/SettingsRestoreViewController.h"

#include "model/Backups.h"
#include "model/StoreProblem.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "screens/settings/SettingsBackupRestoreViewController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"

#include <cerrno>
#include <unistd.h>

namespace morvaines {

namespace {

// The date and time a backup's name begins with.
constexpr const char* kBackupNameDateFormat = "yyyy-MM-dd_HH-mm";
// The length of a name's date prefix, matching the format above: four year digits plus four
// two-digit fields and four separators make 16.
constexpr std::size_t kBackupNameDateLength = 16;

std::string restoreText() {
    return fnd::localizedString("Settings_BackupRestore_Restore", "Restore");
}

std::string restoreQuestion() {
    return fnd::localizedString(
        "BackupRestore_RestoreWarningMessage",
        "Restoring will replace current data in Morvaines+ with data from your backup file.");
}

} // namespace

SettingsRestoreViewController::SettingsRestoreViewController(std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {
    setupRestoreFiles();
}

// Takes the last path component and uses its first 16 characters as the stamp, or the whole name
// if it is shorter. If the stamp parses, it shows the short date and short time, except that
// automatic backups from before today show the date only. If parsing fails, the raw stamp is
// shown. Automatic backups also get " (Auto)" appended.
std::string SettingsRestoreViewController::rowText(const std::string& relativePath) {
    const std::size_t slash = relativePath.rfind('/');
    const std::string name = relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string stamp = name.substr(0, std::min(name.size(), kBackupNameDateLength));
    // The marker is looked for anywhere in the relative path, folder names included.
    const bool automatic = relativePath.find(kAutomaticBackupMarker) != std::string::npos;
    // Read as written: digits and the Gregorian calendar, whatever the user's locale.
    const auto date = fnd::DateFormatter::cached(kBackupNameDateFormat, "en_US_POSIX")->date(stamp);
    std::string text = stamp;
    if (date) {
        const bool today = fnd::Calendar::currentGregorian().isDateInToday(*date);
        text = fnd::DateFormatter::cached(fnd::DateFormatterStyle::Short,
                                          automatic && !today ? fnd::DateFormatterStyle::None
                                                              : fnd::DateFormatterStyle::Short)
                   ->string(*date);
    }
    if (automatic)
        text += " (" + fnd::localizedString("Settings_BackupRestore_Auto", "Auto") + ")";
    return text;
}

void SettingsRestoreViewController::setupRestoreFiles() {
    // Old backups are cleaned out before listing, so removed ones never get a row.
    book().cleanoutOldBackups();
    files_ = Backups::backupFiles(book().applicationDocumentsDirectory());
}

void SettingsRestoreViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Restore_ScreenTitle", "Restore"));
    installSettingsBackButton(*this);
    // Starts in non-editing mode, with the Edit button enabled only when there are backups.
    setEditButton(false);
    observeDidBecomeActive(&SettingsRestoreViewController::didBecomeActive);
}

// Reloads the list even if the view never loaded. The table is refreshed only once it exists, and
// followEmptiness ends editing if no files remain.
void SettingsRestoreViewController::didBecomeActive() {
    setupRestoreFiles();
    if (isViewLoaded()) {
        tableView()->reloadData();
        followEmptiness();
    }
}

// --- the table ----------------------------------------------------------------------------------

int SettingsRestoreViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // Section 0 holds one row per backup, and every other section is empty.
    return section == 0 ? static_cast<int>(files_.size()) : 0;
}

std::shared_ptr<ui::TableViewCell>
SettingsRestoreViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
    // A row index outside files_ gives a cell with no text.
    if (ip.row >= 0 && ip.row < static_cast<int>(files_.size()))
        cell->textLabel()->setText(rowText(files_[static_cast<std::size_t>(ip.row)]));
    return cell;
}

std::optional<std::string> SettingsRestoreViewController::titleForFooterInSection(ui::TableView&,
                                                                                  int section) {
    // Only section 0 has a footer. It shows the how-to text when there are no backups and the help
    // line otherwise.
    if (section != 0)
        return std::nullopt;
    if (files_.empty())
        return fnd::localizedString("Settings_Restore_NoBackups",
                                    "There are no backups yet. To make one, tap Backup Now on the Backup & "
                                    "Restore page, or switch Automatic on there to have one made when you "
                                    "leave Morvaines+.");
    return fnd::localizedString("Settings_BackupRestore_RestoreHelp", "Restore from a previous backup.");
}

void SettingsRestoreViewController::commitEditingStyle(ui::TableView& table,
                                                       ui::TableViewCellEditingStyle style,
                                                       const ui::IndexPath& ip) {
    // Only deletions of rows that still exist in files_ are handled.
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row < 0 ||
        ip.row >= static_cast<int>(files_.size()))
        return;
    const std::filesystem::path file =
        book().applicationDocumentsDirectory() / files_[static_cast<std::size_t>(ip.row)];
    // That one file, never what a link or a folder of its name holds. A
    // file that is gone already has left the list too; one that stays keeps
    // its row, and the user is told why.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        // errno is saved before the calls below can change it.
        const int error = errno;
        const fnd::Error cause = fnd::FileManager::errorFor(error, file, "remove");
        displayAlertForError(
            shared_from_this(),
            fnd::formatLocalized("Settings_BackupRestore_DeleteFailed", "The backup %@ could not be deleted.",
                                 fnd::kDefaultStringsTable, {fnd::Value(file.filename().string())}),
            cause, true);
        return;
    }
    // files_ shrinks before the row is deleted, so the row count the table asks for afterwards
    // matches. followEmptiness then leaves editing if the list became empty.
    files_.erase(files_.begin() + ip.row);
    table.deleteRows({ip}, ui::TableViewRowAnimation::Automatic);
    followEmptiness();
}

void SettingsRestoreViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    // The highlight is cleared first, even for a stale row.
    table.deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= static_cast<int>(files_.size()))
        return;
    // Stores the full path, which stays selected until the next tap.
    selectedFile_ = book().applicationDocumentsDirectory() / files_[static_cast<std::size_t>(ip.row)];
    restore();
}

// --- editing ------------------------------------------------------------------------------------

void SettingsRestoreViewController::setEditButton(bool editing) {
    // Not editing uses the plain style. Editing uses the popover Done style on a tablet and the
    // dark Done style on a phone.
    const int style = !editing       ? ButtonStyleButtonItem
                      : dev::isPad() ? ButtonStylePopoverDoneButtonItem
                                     : ButtonStyleDarkDoneButtonItem;
    const std::string title =
        editing ? fnd::localizedString("Done", "Done") : fnd::localizedString("Edit", "Edit");
    auto item = morvainesBarButtonItem(title, style, action(&SettingsRestoreViewController::editPressed));
    // Nothing to edit in an empty list.
    setMorvainesBarButtonItemEnabled(*item, !files_.empty());
    navigationItem().setRightBarButtonItem(item);
}

// Leaves editing when the list is empty, then rebuilds the button to match the table's editing
// state and file count.
void SettingsRestoreViewController::followEmptiness() {
    auto table = tableView();
    if (files_.empty() && table && table->isEditing())
        table->setEditing(false, true);
    setEditButton(table && table->isEditing());
}

void SettingsRestoreViewController::editPressed() {
    auto table = tableView();
    if (!table)
        return;
    // Toggles editing on the table and makes the button's title and style match.
    const bool editing = !table->isEditing();
    table->setEditing(editing, true);
    setEditButton(editing);
}

// --- the question -------------------------------------------------------------------------------

void SettingsRestoreViewController::restore() {
    const std::string cancel = fnd::localizedString("Cancel", "Cancel");
    // On a tablet an alert asks, with Cancel plus Restore and Email Backup as its other buttons.
    // Their order sets the indexes the alert handler below checks.
    if (dev::isPad()) {
        ui::AlertView::make(
            "", restoreQuestion(), std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
            cancel,
            {restoreText(), fnd::localizedString("Settings_BackupRestore_EmailBackup", "Email Backup")})
            ->show();
        return;
    }
    auto sheet = std::make_shared<MorvainesActionSheet>(
        restoreQuestion(), std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()), cancel,
        restoreText(),
        std::vector<std::string>{fnd::localizedString("Settings_BackupRestore_EmailBackup", "Email Backup")});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    sheet->showInView(view());
}

void SettingsRestoreViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // On the sheet, Restore is the destructive button and Email is the first other. Cancel matches
    // neither and does nothing.
    if (buttonIndex == sheet.destructiveButtonIndex())
        restoreSelectedFile();
    else if (buttonIndex == sheet.firstOtherButtonIndex())
        backupToEmail();
}

void SettingsRestoreViewController::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    // Restore is the first other button and Email the one after it, as the alert in restore()
    // lists them.
    if (buttonIndex == alert.firstOtherButtonIndex())
        restoreSelectedFile();
    else if (buttonIndex == alert.firstOtherButtonIndex() + 1)
        backupToEmail();
}

// --- restoring and mailing ----------------------------------------------------------------------

void SettingsRestoreViewController::restoreSelectedFile() {
    // Does nothing if no row was ever tapped.
    if (selectedFile_.empty())
        return;
    auto progress = showSettingsProgressAlert();
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post(kMorvainesBigChangeWillBeginNotification, this);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The book is captured strongly, so the restore runs and completes even if the page is freed.
    std::shared_ptr<ZoveVize> book = services()->bookOrShared();
    // The page as the object of both notifications, also if it went away meanwhile.
    const void* sender = this;
    const std::filesystem::path file = selectedFile_;
    fnd::DispatchQueue::main()->after(kRestoreDelay, [weak, book, progress, file, sender] {
        book->restoreWithFile(
            file, Backups::RestoreReportCompletion([weak, progress,
                                                    sender](const fnd::Result<RestoreReport>& restored) {
                // Did-end is posted as soon as the restore reports, before the delay and before
                // the alert is dismissed.
                fnd::NotificationCenter::defaultCenter().post(kMorvainesBigChangeDidEndNotification, sender);
                // After another kRestoreDelay, the progress alert goes and the outcome is shown.
                // The result is copied into the block.
                fnd::DispatchQueue::main()->after(kRestoreDelay, [weak, progress, restored] {
                    progress->dismissWithClickedButtonIndex(0, true);
                    // On success, the confirmation text gets a note about shortened texts
                    // appended.
                    if (restored) {
                        ui::AlertView::make(
                            "",
                            fnd::localizedString("BackupRestore_DataRestored",
                                                 "Your data has been restored.\n\nYou may need to sync "
                                                 "with your Contacts to re-link events to their "
                                                 "contacts and update photos.") +
                                shortenedTextsNote(restored->textsShortened),
                            {}, std::nullopt, {fnd::localizedString("OK", "OK")})
                            ->show();
                        return;
                    }
                    // On failure, a fixed sentence is combined with storeFailureMessage for the
                    // store error and shown against the page, if it still lives.
                    displayErrorMessage(
                        weak.lock(),
                        storeFailureMessage(
                            fnd::localizedString("BackupRestore_RestoreFailed",
                                                 "Your data could not be restored from the backup."),
                            restored.error()),
                        restored.error(), true);
                });
            }));
    });
}

void SettingsRestoreViewController::backupToEmail() {
    // Mailing needs a selected file and a device able to send mail. Otherwise nothing happens.
    if (selectedFile_.empty() || !settingsCanMailBackup())
        return;
    presentBackupMail(*this, selectedFile_,
                      std::dynamic_pointer_cast<msg::MailComposeViewControllerDelegate>(shared_from_this()));
}

void SettingsRestoreViewController::mailComposeControllerDidFinish(msg::MailComposeViewController& controller,
                                                                   msg::MailComposeResult,
                                                                   const std::optional<fnd::Error>&) {
    // Dismisses the mail composer whatever the result or error.
    dismissBackupMail(controller);
}

} // namespace morvaines
