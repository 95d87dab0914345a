#pragma once

// The help about iCloud, with a "Reset iCloud" button under the text: the
// reset clears what iCloud holds for the application and starts a new
// iCloud store under a raised iteration number, which tells the user's
// other devices to leave the old one. A device keeping its data in iCloud
// first moves it to the device, and back into the new store afterwards.
// The Support page lists the topic only where iCloud is available.

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/SettingsCloudMoves.h"
#include "screens/settings/SettingsHelpViewController.h"

namespace morvaines {

class SettingsCloudHelpViewController : public SettingsHelpViewController, public ui::ActionSheetDelegate {
public:
    SettingsCloudHelpViewController(std::shared_ptr<const SettingsServices> services, std::string subject,
                                    std::string content);

    bool initialized() const { return initialized_; }
    bool fileExistsIniCloud() const { return fileExistsIniCloud_; }
    // The progress or error alert the page shows (null: none).
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }

    // Asks, in an action sheet, whether to reset.
    void resetiCloudPressed();
    // The reset itself, every step on the main queue.
    void resetiCloud();
    // "LocalCloudIteration" raised by one (1 when there is none).
    static void incrementLocalCloudIteration();
    // The device's iteration published as the one every device uses.
    void setCloudIterationFromLocalCloudIteration();

    void viewDidAppear(bool animated) override;
    std::string className() const override { return "SettingsCloudHelpViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;

private:
    void retitleProgress(const char* key, const char* english);
    void dismissProgress();
    void moveBackFinished(bool succeeded);
    void cloudCleared();
    void moveToCloudFinished(bool succeeded, const std::optional<fnd::Error>& error);

    bool initialized_ = false;
    bool fileExistsIniCloud_ = false;
    SettingsCloudBigChange bigChange_;
    std::shared_ptr<ui::AlertView> alertView_;
};

} // namespace morvaines
