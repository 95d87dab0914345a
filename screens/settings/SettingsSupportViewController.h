#pragma once

// The Support page: "Email Support", which writes a help request (with the
// application's version, the machine, the locale and the user's settings)
// or a suggestion to the maker through the mail composer; the maker's
// support web page; and the help topics, each opening its help page (the
// alerts' own page for the first, the iCloud help for the iCloud topic
// where iCloud is available, the plain help page for the others).

#include "platform/messages/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "screens/settings/SettingsBundleInfo.h"
#include "screens/settings/SettingsPage.h"

#include <string>
#include <vector>

namespace fnd {
class UserDefaults;
}

namespace morvaines {

class SettingsSupportViewController : public SettingsPage,
                                      public ui::ActionSheetDelegate,
                                      public msg::MailComposeViewControllerDelegate {
public:
    static constexpr int kEmailSection = 0;
    static constexpr int kWebsiteSection = 1;
    static constexpr int kHelpSection = 2;

    explicit SettingsSupportViewController(std::shared_ptr<const SettingsServices> services = {});

    // What the help mails tell about where they come from.
    struct MailFacts {
        SettingsBundleInfo application;
        std::string machine;       // the hardware ("x86_64")
        std::string systemVersion; // the operating system's version
        std::string locale;        // the locale's identifier
        // This process's.
        static MailFacts current();
    };
    // "Morvaines+ Help", "Morvaines+ Beta Suggestions" ... in the user's language.
    static std::string mailSubject(const MailFacts& facts, bool suggestion);
    // The lines about the application, the machine and the locale; for a
    // help request then "~" and, for every key of `settings` (and only
    // those), the value the user defaults hold under it, and the device's
    // own switches (iCloud, passcode, calendar copy).
    static std::string mailBody(const MailFacts& facts, bool suggestion, const fnd::Dictionary& settings,
                                const fnd::UserDefaults& defaults);

    const std::vector<std::string>& helpSubjects() const { return helpSubjects_; }
    const std::vector<std::string>& helpContent() const { return helpContent_; }
    int notificationsHelpRow() const { return notificationsHelpRow_; }
    int iCloudHelpRow() const { return iCloudHelpRow_; }

    void createHelpItems();
    void supportPressed();
    // Opens the mail composer for a help request or a suggestion ("Email is
    // not set up" when mail can't be sent).
    void emailSupport(bool suggestion);

    void viewDidLoad() override;
    std::string className() const override { return "SettingsSupportViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void mailComposeControllerDidFinish(msg::MailComposeViewController& controller,
                                        msg::MailComposeResult result,
                                        const std::optional<fnd::Error>& error) override;

private:
    std::vector<std::string> helpSubjects_;
    std::vector<std::string> helpContent_;
    gfx::Font helpSubjectFont_;
    int notificationsHelpRow_ = 0;
    int iCloudHelpRow_ = -1;
};

// Opens a link through the application's URL opening; when the application
// can't open it, an alert says so.
void openSettingsLink(const std::string& url);

} // namespace morvaines
