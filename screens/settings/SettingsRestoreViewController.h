#pragma once

// The restore list: the backup files of the Documents folder, newest first
// (Backups::backupFiles), each shown by the date and time its name begins
// with ("Auto" for an automatic one, whose time is left out after its day).
// A tap asks whether to restore all data from it or to mail it; a swipe, or
// the editing mode, deletes that one file. The restore replaces the user's
// data through the book, behind "Please wait..." and the big-change
// notifications, and says how it ended. Without backups the list says how
// one is made, and Edit is off.

#include "platform/messages/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/SettingsPage.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvaines {

class SettingsRestoreViewController : public SettingsPage,
                                      public ui::ActionSheetDelegate,
                                      public ui::AlertViewDelegate,
                                      public msg::MailComposeViewControllerDelegate {
public:
    // "Please wait..." shows this long before the restore starts, and again
    // after it ended before the result is said (the lists redraw meanwhile).
    static constexpr double kRestoreDelay = 1.0;

    explicit SettingsRestoreViewController(std::shared_ptr<const SettingsServices> services = {});

    // A backup's row text, from its path relative to the Documents folder:
    // the date (short style) and, unless it is an automatic backup of
    // another day than today, the time; "%@ (Auto)" for an automatic one.
    // A name that does not begin with a date shows its first 16 characters.
    static std::string rowText(const std::string& relativePath);

    // The backups' paths relative to the Documents folder, in the rows' order.
    const std::vector<std::string>& files() const { return files_; }
    const std::filesystem::path& selectedFile() const { return selectedFile_; }

    // Lists the backups anew (after pruning the old automatic ones).
    void setupRestoreFiles();
    // Asks what to do with the selected file.
    void restore();
    void restoreSelectedFile();
    void backupToEmail();
    void editPressed();
    void didBecomeActive();

    void viewDidLoad() override;
    std::string className() const override { return "SettingsRestoreViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    // Every row deletes its file: by the delete control in editing mode or by a swipe.
    bool commitsEditingStyle(ui::TableView&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    // The question's answers (a sheet on a phone, an alert on a tablet).
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    void mailComposeControllerDidFinish(msg::MailComposeViewController& controller,
                                        msg::MailComposeResult result,
                                        const std::optional<fnd::Error>& error) override;

private:
    // The Edit (or Done) button, usable only while there are backups.
    void setEditButton(bool editing);
    // After the list changed: an empty list leaves the editing mode, turns
    // Edit off and says how a backup is made.
    void followEmptiness();

    std::vector<std::string> files_;
    std::filesystem::path selectedFile_;
};

} // namespace morvaines
