#pragma once

// The new-events button of the top screens (the event list and the
// calendar): when the book's check found dates in Contacts or on Kinlink
// that the application has not synced, a sync button with the number of
// sources that changed sits beside the screen's title. Tapping it offers to
// sync Contacts, to sync Kinlink, or to clear the reminder; a sync opens the
// settings' sync screen over the owning screen. The first time a count is
// shown, a one-time alert explains the button.
//
// The owning screen makes it in viewDidLoad (once its title view is set),
// keeps it, and asks it to update from viewWillAppear; it follows every
// change of the settings by itself.

#include "platform/foundation/ScopedObservation.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/PopoverController.h"
#include "screens/settings/SettingsDelegates.h"

#include <functional>
#include <memory>

namespace ui {
class Button;
class ViewController;
} // namespace ui

namespace morvaines {

class BadgeView;
class MorvainesActionSheet;
class NavigationBarTitle;
class ZoveVize;

class ChangesDetectedButton : public ui::ActionSheetDelegate,
                              public ui::PopoverControllerDelegate,
                              public SettingsContactsSyncViewControllerDelegate,
                              public SettingsKinlinkSyncViewControllerDelegate,
                              public std::enable_shared_from_this<ChangesDetectedButton> {
public:
    // The sync screens it opens, answering the button.
    struct SyncScreens {
        std::function<std::shared_ptr<ui::ViewController>(
            std::weak_ptr<SettingsContactsSyncViewControllerDelegate>)>
            makeContactsSync;
        std::function<std::shared_ptr<ui::ViewController>(
            std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate>)>
            makeKinlinkSync;
        // Opens the Kinlink session and asks for the friends' birthdays;
        // runs `ready` once granted (by default the Kinlink client's login).
        std::function<void(std::weak_ptr<ui::ViewController> owner, std::function<void()> ready)> openKinlink;
    };
    // The settings' Contacts sync on `book`, the Kinlink sync and the
    // Kinlink client's login.
    static SyncScreens standardSyncScreens(std::shared_ptr<ZoveVize> book);

    static constexpr double kButtonWidth = 88;
    static constexpr double kButtonHeight = 44;

    // createChangesDetectedButton: the button and its badge, for `owner`,
    // whose navigation item shows a NavigationBarTitle.
    static std::shared_ptr<ChangesDetectedButton> create(const std::shared_ptr<ui::ViewController>& owner,
                                                         std::shared_ptr<ZoveVize> book, SyncScreens screens);
    ~ChangesDetectedButton() override;

    // The number shown: "ContactEventChanges" while "CheckForNewContacts"
    // is on, plus "KinlinkEventChanges" while "KinlinkCheckForNew" is on.
    int changeCount() const;
    // updateEventChangedDetected: shows, updates or hides the button (with
    // the badge growing and settling back when animated).
    void updateEventChangedDetected(bool animated);

    void changesButtonTouchDown();
    void changesButtonTouchUpOutside();
    void changesButtonTouchUpInside();

    const std::shared_ptr<ui::Button>& changesDetectedButton() const { return button_; }
    const std::shared_ptr<BadgeView>& changedBadgeView() const { return badge_; }
    const std::shared_ptr<ui::PopoverController>& popover() const { return popover_; }

    // The sheet's choice, by the buttons it was built with (a check that
    // ends while the sheet is up changes what a new sheet would hold, not
    // what this one's buttons do).
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void settingsContactsSyncViewControllerDidFinish(ui::ViewController& controller) override;
    void settingsContactsSyncViewControllerDidCancel(ui::ViewController& controller) override;
    void settingsKinlinkSyncViewControllerDidFinish(ui::ViewController& controller) override;
    void settingsKinlinkSyncViewControllerDidCancel(ui::ViewController& controller) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

private:
    ChangesDetectedButton(std::weak_ptr<ui::ViewController> owner, std::shared_ptr<ZoveVize> book,
                          SyncScreens screens);
    void setUp();
    std::shared_ptr<NavigationBarTitle> titleView() const;
    // The sync choices the sheet offers now.
    struct Offer {
        bool contacts = false;
        bool kinlink = false;
    };
    Offer offer() const;
    void openSyncScreen(const std::shared_ptr<ui::ViewController>& screen, bool fromButton);
    void closeSyncScreen();
    void clearReminder();

    std::weak_ptr<ui::ViewController> owner_;
    std::shared_ptr<ZoveVize> book_;
    SyncScreens screens_;
    bool tablet_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<BadgeView> badge_;
    std::shared_ptr<ui::PopoverController> popover_;
    // What the sheet on screen offers.
    Offer sheetOffer_;
    fnd::ScopedObservation settingsChanged_;
};

} // namespace morvaines
