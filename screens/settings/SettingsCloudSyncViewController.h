#pragma once

// The page on which the user keeps the data on the device or in iCloud: one
// row with the "Use iCloud" switch. On, the data moves into iCloud (asking
// first, when iCloud holds data already, whether to overwrite it or to take
// it); off, it moves back to the device. Each move is one big change behind
// a "Please wait..." alert. Where iCloud is not available (always on this
// system) the row says so and has no switch.

#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/SettingsCloudMoves.h"
#include "screens/settings/SettingsPage.h"

namespace ui {
class Switch;
}

namespace morvaines {

class SettingsCloudSyncViewController : public SettingsPage,
                                        public ui::ActionSheetDelegate,
                                        public ui::AlertViewDelegate {
public:
    // The tag of the alert asking for Contacts before the move.
    static constexpr long kContactAccessAlertTag = 123;

    explicit SettingsCloudSyncViewController(std::shared_ptr<const SettingsServices> services = {});

    bool initialized() const { return initialized_; }
    bool fileExistsIniCloud() const { return fileExistsIniCloud_; }
    const std::shared_ptr<ui::Switch>& toggle() const { return toggle_; }
    // The progress, question or error alert the page shows (null: none).
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }

    void useiCloudChanged();
    void handleiCloudToggleChanged();
    void zoveVizeLoaded();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    std::string className() const override { return "SettingsCloudSyncViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    // The progress alert, the big change begun, and 2 s later `move`.
    void startMove(const char* titleKey, const char* title, std::function<void()> move);
    void moveToCloud(bool overwrite, bool waitForReload);
    void dismissProgress();
    void setToggleTouchable(bool touchable);

    bool initialized_ = false;
    bool fileExistsIniCloud_ = false;
    std::shared_ptr<ui::Switch> toggle_;
    std::shared_ptr<ui::AlertView> alertView_;
    SettingsCloudBigChange bigChange_;
    fnd::ScopedObservation bookLoaded_;
};

} // namespace morvaines
