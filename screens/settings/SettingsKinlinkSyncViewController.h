#pragma once

// The Kinlink friends sync: reads the user's friends from Kinlink behind
// "Connecting" (Cancel leaves), matches each to the people already in the
// application, and lists them, new friends apart from known ones once there
// are known ones, each with its picture, its birthday, its match and a check
// mark. A friend's match can be undone or made by hand (the contact picker);
// a contact matched by hand is taken from any other friend. OK writes the
// outcome and tells the delegate once the store kept it; a save that fails
// says so and changes nothing. Cancel writes nothing.

#include "model/KinlinkFriends.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/ContactPickerViewController.h"
#include "screens/settings/SettingsDelegates.h"
#include "screens/settings/SettingsPage.h"

#include <memory>

namespace data {
class ManagedObjectContext;
}

namespace ui {
class ImageView;
}

namespace morvaines {

class GroupedTableViewCell;

class SettingsKinlinkSyncViewController : public SettingsPage,
                                          public ContactPickerViewControllerDelegate,
                                          public ui::ActionSheetDelegate,
                                          public ui::AlertViewDelegate {
public:
    static constexpr int kSelectSection = 0;
    static constexpr int kNewFriendsSection = 1;
    static constexpr int kFriendsSection = 2;
    static constexpr int kConnectingAlertTag = 101;
    static constexpr int kMatchButtonTag = 102;
    static constexpr double kRequestDelay = 0.4;
    static constexpr double kSaveDelay = 0.65;
    static constexpr double kFinishDelay = 0.4;
    static constexpr double kFriendRowHeight = 74;
    static constexpr int kPictureSize = 61;

    explicit SettingsKinlinkSyncViewController(std::shared_ptr<const SettingsServices> services = {});
    ~SettingsKinlinkSyncViewController() override;

    std::shared_ptr<SettingsKinlinkSyncViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate> d) { delegate_ = std::move(d); }

    const KinlinkFriendList& friends() const { return friends_; }
    const KinlinkFriendList& newlyFoundFriends() const { return newlyFoundFriends_; }
    const std::shared_ptr<data::ManagedObjectContext>& localContext() const { return localContext_; }
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }
    // Where the friends' pictures are loaded, one at a time.
    fnd::OperationQueue& imageQueue() { return *imageQueue_; }

    void cancelPressed();
    void savePressed();
    // The friend of a row of section 1 or 2 (null elsewhere).
    std::shared_ptr<KinlinkFriend> friendAt(const ui::IndexPath& ip) const;
    void matchPressed(const std::shared_ptr<KinlinkFriend>& f);
    void startDownloadingImages();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    std::string className() const override { return "SettingsKinlinkSyncViewController"; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             const ui::IndexPath& ip) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;

    // Each delegate's other dismissal callback stays in view.
    using ui::ActionSheetDelegate::didDismissWithButtonIndex;
    using ui::AlertViewDelegate::willDismissWithButtonIndex;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    void willDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void contactPickerViewControllerDidFinish(ContactPickerViewController& picker,
                                              const data::ManagedObjectID& contactID,
                                              const std::string& displayName) override;
    void contactPickerViewControllerDidCancel(ContactPickerViewController& picker) override;

private:
    void sendKinlinkFriendRequest();
    void reloadTable();
    void prepareKinlinkData(const fnd::Array& entries);
    void updateFriendCell(GroupedTableViewCell& cell, const KinlinkFriend& f);
    void processImageView(ui::ImageView& view, const KinlinkFriend& f);
    void openContactPicker();
    void saveToZoveVize();
    void showNetworkActivity(bool show);
    void endSave();

    std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate> delegate_;
    std::shared_ptr<data::ManagedObjectContext> localContext_;
    std::shared_ptr<fnd::OperationQueue> imageQueue_;
    std::shared_ptr<KinlinkFriendsRequest> request_;
    std::shared_ptr<ui::AlertView> alertView_;
    std::shared_ptr<void> backgroundTask_;
    KinlinkFriendList friends_;
    KinlinkFriendList newlyFoundFriends_;
    std::shared_ptr<KinlinkFriend> friendToMatch_;
    bool syncStarted_ = false;
    bool saving_ = false;
    fnd::ScopedObservation willResignActive_;
};

} // namespace morvaines
