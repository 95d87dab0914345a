#pragma once

// The Kinlink page: the "Kinlink" switch turns the friends' birthdays on (a
// Kinlink login with the birthday permission, then the friends sync) and off
// (after a question: every friend's birthday leaves the application, and the
// login is forgotten); while logged in "Sync Kinlink" runs the friends sync
// again and "Log out" forgets the login, otherwise "Connect with Kinlink"
// logs in; once a sync has run, "Check for Changes" looks for new friends
// now and then.

#include "platform/ui/ActionSheet.h"
#include "screens/settings/SettingsDelegates.h"
#include "screens/settings/SettingsPage.h"

namespace ui {
class Switch;
}

namespace morvaines {

class SettingsKinlinkViewController : public SettingsPage,
                                      public SettingsKinlinkSyncViewControllerDelegate,
                                      public ui::ActionSheetDelegate {
public:
    static constexpr int kEnableSection = 0;
    static constexpr int kSessionSection = 1;
    static constexpr int kCheckForChangesSection = 2;
    static constexpr int kLogOutSheetTag = 101;
    static constexpr int kDisableSheetTag = 102;

    explicit SettingsKinlinkViewController(std::shared_ptr<const SettingsServices> services = {});

    const std::shared_ptr<ui::Switch>& enableToggle() const { return enableToggle_; }

    void enabledSwitchChanged(ui::Switch& sender);
    void checkForNewSwitchChanged(ui::Switch& sender);

    void settingsKinlinkSyncViewControllerDidFinish(ui::ViewController& controller) override;
    void settingsKinlinkSyncViewControllerDidCancel(ui::ViewController& controller) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::string className() const override { return "SettingsKinlinkViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;

private:
    static bool sessionOpen();
    void pushSyncScreen();
    void turnSyncOn();
    void loginFailed(const std::optional<fnd::Error>& error, bool fromSwitch);
    void reloadSection(int section);
    void disableKinlink();

    std::shared_ptr<ui::Switch> enableToggle_;
};

} // namespace morvaines
