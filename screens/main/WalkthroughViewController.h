#pragma once

// The first start's tour: a row of full-screen pages the user swipes through
// or moves along with Next (welcome, alerts, iCloud when the book offers it,
// Contacts, Kinlink, the closing page). The Contacts and Kinlink pages' "Sync
// Now" run the first syncs through the settings' sync screens; a finished
// sync moves on to the next page. Done on the last page tells the delegate,
// once, and the view takes no more touches.

#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "screens/settings/SettingsDelegates.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Button;
class PageControl;
class View;
} // namespace ui

namespace gfx {
class Image;
}

namespace morvaines {

class NavigationBarTitle;
class WalkthroughViewController;
class ZoveVize;

class WalkthroughViewControllerDelegate {
public:
    virtual ~WalkthroughViewControllerDelegate() = default;
    virtual void walkthroughViewControllerDidFinish(WalkthroughViewController& walkthrough) = 0;
};

class WalkthroughViewController : public ui::ViewController,
                                  public SettingsContactsSyncViewControllerDelegate,
                                  public SettingsKinlinkSyncViewControllerDelegate,
                                  public ui::ScrollViewDelegate,
                                  public ui::AlertViewDelegate {
public:
    // The sync screens it opens, answering the walkthrough (tests give their own).
    struct Screens {
        using Maker = std::function<std::shared_ptr<ui::ViewController>(WalkthroughViewController&)>;
        Maker makeContactsSyncScreen;
        Maker makeKinlinkSyncScreen;
        static Screens standard();
    };

    // The cross-fade of the Next button as it turns into Done and back.
    static constexpr double kButtonFade = 0.15;
    // From "Enabling iCloud" to the look for iCloud's data.
    static constexpr double kCloudCheckDelay = 2;
    // The cross-fade of the pages when iCloud's data was taken.
    static constexpr double kCloudDataFade = 0.35;

    // `book`: the book whose iCloud the iCloud page offers (null: the process's).
    explicit WalkthroughViewController(std::shared_ptr<ZoveVize> book = {});

    std::shared_ptr<WalkthroughViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WalkthroughViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setScreens(Screens screens) { screens_ = std::move(screens); }

    const std::vector<std::shared_ptr<ui::View>>& pages() const { return pages_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<ui::Button>& nextButton() const { return nextButton_; }
    const std::shared_ptr<NavigationBarTitle>& appLogo() const { return appLogo_; }
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }
    int pageAddressBook() const { return pageAddressBook_; }
    int pageKinlink() const { return pageKinlink_; }
    int pageThankYou() const { return pageThankYou_; }
    // The page the scroll view rests on (whole part of offset / width).
    int currentPage() const;

    // The buttons' actions.
    void nextPressed();
    void useiCloudPressed();
    void addressBookSyncNowPressed();
    void kinlinkSyncPressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    std::string className() const override { return "WalkthroughViewController"; }

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

    void settingsContactsSyncViewControllerDidFinish(ui::ViewController& controller) override;
    void settingsContactsSyncViewControllerDidCancel(ui::ViewController& controller) override;
    void settingsKinlinkSyncViewControllerDidFinish(ui::ViewController& controller) override;
    void settingsKinlinkSyncViewControllerDidCancel(ui::ViewController& controller) override;

private:
    std::shared_ptr<ui::View> welcomePage();
    std::shared_ptr<ui::View> alertsPage();
    std::shared_ptr<ui::View> iCloudPage();
    std::shared_ptr<ui::View> addressBookPage();
    std::shared_ptr<ui::View> kinlinkPage();
    std::shared_ptr<ui::View> thankYouPage();
    // A page of the view's size with its title bar; with the text, the
    // picture and the button (each when given) below it.
    std::shared_ptr<ui::View> setupPageWithTitle(const std::string& title);
    std::shared_ptr<ui::View> topAlignedLabelWithText(const std::string& text);
    std::shared_ptr<ui::View> imageViewWithImage(const std::shared_ptr<const gfx::Image>& image);
    std::shared_ptr<ui::Button> pageButton(const std::string& title,
                                           void (WalkthroughViewController::*pressed)());
    std::shared_ptr<ui::View> contentPage(const std::string& title, const std::string& text,
                                          const std::string& imageName);

    void updateButton(int page);
    void handleDone();
    void startAddressBookSync();
    void launchAddressBookSyncScreen();
    void startupiCloud();
    // iCloud's answer to the switch: the closing page with iCloud's data, the
    // next sync page without, the error otherwise.
    void cloudSwitchEnded(bool succeeded, const std::optional<fnd::Error>& error, bool existed);
    void showPrivacyHelp();
    // The sync screen in a navigation controller with the settings' bar, over the walkthrough.
    void presentSyncScreen(const std::shared_ptr<ui::ViewController>& screen);
    void openKinlinkSyncScreen();
    void scrollToPage(int page, bool animated);
    // Places the pages side by side at the scroll view's size, showing `page`.
    void layoutPages(int page);
    // Calls `step` with this walkthrough on the main queue's next pass, while it lives.
    void onMainQueue(std::function<void(WalkthroughViewController&)> step);
    ZoveVize& book() const;

    std::weak_ptr<WalkthroughViewControllerDelegate> delegate_;
    std::shared_ptr<ZoveVize> book_;
    Screens screens_;
    std::vector<std::shared_ptr<ui::View>> pages_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<ui::Button> nextButton_;
    std::shared_ptr<NavigationBarTitle> appLogo_;
    std::shared_ptr<ui::AlertView> alertView_;
    int pageAddressBook_ = -1;
    int pageKinlink_ = -1;
    int pageThankYou_ = -1;
    bool finished_ = false;
};

} // namespace morvaines
