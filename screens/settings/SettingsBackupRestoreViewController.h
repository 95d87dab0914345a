#pragma once

// The Backup & Restore page: the list of backups to restore from (its row
// counts them), the automatic backups' switch, a backup now, and a backup
// mailed through the mail composer. Backups are files in the application's
// Documents folder (see Backups::backupFiles for which files count); a
// backup is reported as made only when a file was written.

#include "platform/messages/MailComposeViewController.h"
#include "screens/settings/SettingsPage.h"

#include <filesystem>

namespace ui {
class Switch;
}

namespace morvaines {

class SettingsBackupRestoreViewController : public SettingsPage,
                                            public msg::MailComposeViewControllerDelegate {
public:
    static constexpr int kRestoreSection = 0;
    static constexpr int kAutomaticSection = 1;
    static constexpr int kBackupNowSection = 2;
    static constexpr int kEmailSection = 3;
    // After the "Please wait..." alert shows, the backup starts.
    static constexpr double kBackupDelay = 1.0;

    explicit SettingsBackupRestoreViewController(std::shared_ptr<const SettingsServices> services = {});

    void automaticSettingChanged(ui::Switch& sender);
    void backupNow();
    void backupToEmail();
    void didBecomeActive();

    void viewDidLoad() override;
    std::string className() const override { return "SettingsBackupRestoreViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return false; }
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void mailComposeControllerDidFinish(msg::MailComposeViewController& controller,
                                        msg::MailComposeResult result,
                                        const std::optional<fnd::Error>& error) override;

private:
    // Writes a manual backup behind the "Please wait..." alert; `written`
    // gets the new file once the alert is gone. A backup that wrote no file
    // is shown as the failure it is.
    void writeBackup(std::function<void(const std::filesystem::path& file)> written);
};

// The pieces the backup pages share.
// "Email is not set up", when mail can't be sent; true when it can.
bool settingsCanMailBackup();
// A mail composer with the backup file attached (its bytes, its name),
// presented by `page`. A file larger than mail carries is not read (the
// alert says where it is), one that restore would refuse is not mailed
// (Backups::checkBackupFile; the alert says why), and one that can't be
// read gets the error alert.
void presentBackupMail(ui::ViewController& page, const std::filesystem::path& file,
                       std::weak_ptr<msg::MailComposeViewControllerDelegate> delegate);
// Dismisses the composer (the delegate's answer to it, whatever the result).
void dismissBackupMail(msg::MailComposeViewController& controller);

} // namespace morvaines
