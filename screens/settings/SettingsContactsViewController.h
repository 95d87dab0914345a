#pragma once

// The Contacts page: the "Contacts" switch turns the Contacts sync on (then
// the choice of sources opens) and off (after a question: every Contacts
// person and their events leave the application); "Sync Contacts" opens the
// choice of sources; once a sync has run, "Automatic Sync" follows every
// change of the address books, and without it "Check for Changes" looks for
// new dates now and then. Without access to the Contacts only the switch
// shows, with a word on how to allow it.

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/SettingsPage.h"

namespace ui {
class Switch;
}

namespace morvaines {

class SettingsContactsViewController : public SettingsPage, public ui::ActionSheetDelegate {
public:
    static constexpr int kEnableSection = 0;
    static constexpr int kSyncSection = 1;
    static constexpr int kCheckForChangesSection = 2;
    // The steps of turning the sync off, the progress alert showing meanwhile.
    static constexpr double kDisableTableDelay = kSettingsDisableTableDelay;
    static constexpr double kDisableWorkDelay = kSettingsDisableWorkDelay;
    static constexpr double kDisableEndDelay = kSettingsDisableEndDelay;

    explicit SettingsContactsViewController(std::shared_ptr<const SettingsServices> services = {});

    const std::shared_ptr<ui::Switch>& enableToggle() const { return enableToggle_; }

    void enabledSwitchChanged(ui::Switch& sender);
    void autoSyncSwitchChanged(ui::Switch& sender);
    void checkForNewSwitchChanged(ui::Switch& sender);

    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;
    std::string className() const override { return "SettingsContactsViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;

private:
    bool authorized() const;
    void pushSourcesScreen();
    void disableContacts();

    std::shared_ptr<ui::Switch> enableToggle_;
};

} // namespace morvaines
