/*
 * Puts a sync button with a count badge into the owner's navigation-bar title when Contacts or
 * Kinlink changes are counted in the settings. create builds the object and then runs setUp, which
 * wires the button's touches and a settings observer through a weak pointer. Each settings change
 * reaches updateEventChangedDetected on the main queue, which shows, re-badges or hides the
 * button. A tap opens an action sheet built from an Offer saved at tap time. Its choice is mapped
 * back through that same Offer to open a sync screen (a popover on a tablet, a modal on a phone)
 * or to clear the reminder; every sync screen's finish or cancel closes it through
 * closeSyncScreen.
 */
#include "screens/main/ChangesDetectedButton.h"

#include "model/Settings.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "screens/event/KinlinkService.h"
#include "screens/main/CalendarRows.h"
#include "screens/main/SlidingViewController.h"
#include "screens/settings/SettingsContactsSyncViewController.h"
#include "screens/settings/SettingsKinlinkSyncViewController.h"
#include "screens/settings/SettingsServices.h"
#include "widgets/BadgeView.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/WidgetStyle.h"

#include <string>
#include <vector>

namespace morvaines {

namespace {

std::string changesText(const char* key, const char* english) {
    return fnd::localizedString(key, english);
}

// The badge's growth when the count changes, and its settling back.
constexpr double kBadgeGrowDuration = 0.15;
constexpr double kBadgeSettleDuration = 0.175;
// When animated, the badge starts at scale 0, grows to 1.35 in 0.15 s, then settles back to 1 in
// 0.175 s.
constexpr double kBadgeGrownScale = 1.35;

} // namespace

// Each factory makes fresh SettingsServices over the captured book on every call, so every opened
// screen gets its own services; the screen holds its delegate weakly.
ChangesDetectedButton::SyncScreens
ChangesDetectedButton::standardSyncScreens(std::shared_ptr<ZoveVize> book) {
    SyncScreens screens;
    screens.makeContactsSync = [book](std::weak_ptr<SettingsContactsSyncViewControllerDelegate> delegate) {
        auto services = std::make_shared<SettingsServices>();
        services->book = book;
        auto page = std::make_shared<SettingsContactsSyncViewController>(std::move(services));
        page->setDelegate(std::move(delegate));
        return std::static_pointer_cast<ui::ViewController>(page);
    };
    screens.makeKinlinkSync = [book](std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate> delegate) {
        auto services = std::make_shared<SettingsServices>();
        services->book = book;
        auto sync = std::make_shared<SettingsKinlinkSyncViewController>(std::move(services));
        sync->setDelegate(std::move(delegate));
        return std::static_pointer_cast<ui::ViewController>(sync);
    };
    screens.openKinlink = [](std::weak_ptr<ui::ViewController> owner, std::function<void()> ready) {
        // When Kinlink is not configured, `ready` is never called, so no Kinlink sync screen
        // opens.
        if (kinlinkConfigured())
            openKinlinkForFriendsSync(std::move(owner), std::move(ready));
    };
    return screens;
}

// The tablet or phone path is fixed here, once, from the device.
ChangesDetectedButton::ChangesDetectedButton(std::weak_ptr<ui::ViewController> owner,
                                             std::shared_ptr<ZoveVize> book, SyncScreens screens)
    : owner_(std::move(owner)), book_(std::move(book)), screens_(std::move(screens)), tablet_(dev::isPad()) {}

ChangesDetectedButton::~ChangesDetectedButton() = default;

std::shared_ptr<ChangesDetectedButton>
ChangesDetectedButton::create(const std::shared_ptr<ui::ViewController>& owner,
                              std::shared_ptr<ZoveVize> book, SyncScreens screens) {
    std::shared_ptr<ChangesDetectedButton> made(
        new ChangesDetectedButton(owner, std::move(book), std::move(screens)));
    // setUp runs only after the shared_ptr owns the object, because weak_from_this is empty until
    // then and the observer and actions would never fire.
    made->setUp();
    return made;
}

void ChangesDetectedButton::setUp() {
    // A 66×28 badge, kept against the button's right and top edges by its flexible left and bottom
    // margins.
    badge_ = std::make_shared<BadgeView>(gfx::Rect(0, 0, 66, 28));
    badge_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                ui::Autoresizing::FlexibleBottomMargin);
    button_ =
        std::make_shared<ui::Button>(gfx::Rect(0, 0, kButtonWidth, kButtonHeight), ui::ButtonType::Custom);
    button_->setAccessibilityLabel(changesText("Accessibility_ChangesButton", "Changes"));
    // Observers and actions hold only this weak pointer, so they never keep the button alive and
    // do nothing once it is gone.
    std::weak_ptr<ChangesDetectedButton> weak = weak_from_this();
    // The settings may change on any thread: the button follows on the main queue.
    settingsChanged_ = fnd::ScopedObservation(fnd::NotificationCenter::defaultCenter(),
                                              kMorvainesSettingsDidChangeNotification, nullptr,
                                              [weak](const fnd::Notification&) {
                                                  fnd::DispatchQueue::main()->async([weak] {
                                                      if (auto self = weak.lock())
                                                          self->updateEventChangedDetected(true);
                                                  });
                                              });
    // The badge's centre sits 36 points in from the button's right edge and 6 points above its
    // middle.
    badge_->setCenter(gfx::Point(kButtonWidth - 36, kButtonHeight / 2 - 6));
    button_->addSubview(badge_);
    button_->setShowsTouchWhenHighlighted(true);
    // Each action locks the weak pointer and calls the bound member function on the live object.
    auto on = [&](unsigned event, void (ChangesDetectedButton::*action)()) {
        button_->addAction(
            [weak, action](ui::Control&) {
                if (auto self = weak.lock())
                    ((*self).*action)();
            },
            event);
    };
    on(ui::ControlEvent::TouchDown, &ChangesDetectedButton::changesButtonTouchDown);
    on(ui::ControlEvent::TouchUpOutside, &ChangesDetectedButton::changesButtonTouchUpOutside);
    on(ui::ControlEvent::TouchUpInside, &ChangesDetectedButton::changesButtonTouchUpInside);
    button_->setImage(mainScreenImage("Button_ChangesDetected.png"));

    // The first display is not animated and never shows the help alert: the button appears only
    // with the badge setting on, a positive count and a NavigationBarTitle as the title view.
    const fnd::Dictionary settings = book_->settings();
    const int count = changeCount();
    if (settingBool(settings, kSettingCheckForNewShowBadge) && count > 0) {
        if (auto title = titleView()) {
            title->setButtonView(button_);
            badge_->setBadgeString(countText(count));
            title->sizeToFit();
        }
    }
}

// Null when the owner is gone or its title view is not a NavigationBarTitle; callers then leave
// the bar alone.
std::shared_ptr<NavigationBarTitle> ChangesDetectedButton::titleView() const {
    auto owner = owner_.lock();
    return owner ? std::dynamic_pointer_cast<NavigationBarTitle>(owner->navigationItem().titleView())
                 : nullptr;
}

// Only sources whose check is on are added, summed in 64 bits and then narrowed to int; e.g.
// Contacts on with 3 and Kinlink off with 5 gives 3.
int ChangesDetectedButton::changeCount() const {
    const fnd::Dictionary settings = book_->settings();
    std::int64_t count = 0;
    if (settingBool(settings, kSettingCheckForNewContacts))
        count += settingInteger(settings, kSettingContactEventChanges);
    if (settingBool(settings, kSettingKinlinkCheckForNew))
        count += settingInteger(settings, kSettingKinlinkEventChanges);
    return static_cast<int>(count);
}

// Does nothing without a live owner and a NavigationBarTitle; otherwise hides everything when the
// badge setting is off, or else shows or hides the button by count.
void ChangesDetectedButton::updateEventChangedDetected(bool animated) {
    auto owner = owner_.lock();
    auto title = titleView();
    if (!owner || !title)
        return;
    // The bar lays out a title view it is given anew.
    auto relayoutTitle = [&] {
        owner->navigationItem().setTitleView(nullptr);
        owner->navigationItem().setTitleView(title);
    };
    const fnd::Dictionary settings = book_->settings();
    // With the badge setting off, the button and badge go without animation, whatever `animated`
    // says.
    if (!settingBool(settings, kSettingCheckForNewShowBadge)) {
        badge_->setBadgeString(std::nullopt);
        title->setButtonView(nullptr);
        relayoutTitle();
        return;
    }
    const int count = changeCount();
    if (count != 0) {
        // The help alert shows once: its flag is saved before the alert appears, so later nonzero
        // counts skip it.
        if (!settingBool(settings, kSettingCheckForNewHelpShown)) {
            book_->updateSettings(
                [](fnd::Dictionary& s) { setSettingBool(s, kSettingCheckForNewHelpShown, true); });
            ui::AlertView::make(
                changesText("ChangesDetected_PopupTitle", "Time to Sync"),
                changesText(
                    "ChangesDetected_PopupMessage",
                    "Morvaines+ has detected changes to your Contacts or Kinlink data.  The app checks "
                    "automatically for changes.  If changes are detected, a sync button will appear in "
                    "the navigation bar.  To disable this automatic check, go to the app's Settings > "
                    "Contacts or Kinlink, and switch 'Check for Changes' to Off."),
                {}, changesText("OK", "OK"))
                ->show();
        }
        title->setButtonView(button_);
        badge_->setBadgeString(countText(count));
    } else {
        title->setButtonView(nullptr);
        badge_->setBadgeString(std::nullopt);
    }
    if (animated)
        badge_->setTransform(gfx::AffineTransform::scaling(0, 0));
    title->sizeToFit();
    relayoutTitle();
    if (animated) {
        // The animation blocks hold the badge weakly, so they do nothing if it has gone.
        std::weak_ptr<BadgeView> badge = badge_;
        ui::animate(
            kBadgeGrowDuration,
            [badge] {
                if (auto b = badge.lock())
                    b->setTransform(gfx::AffineTransform::scaling(kBadgeGrownScale, kBadgeGrownScale));
            },
            [badge](bool) {
                ui::animate(kBadgeSettleDuration, [badge] {
                    if (auto b = badge.lock())
                        b->setTransform(gfx::AffineTransform::identity());
                });
            });
    }
}

// --- The button -------------------------------------------------------------

void ChangesDetectedButton::changesButtonTouchDown() {
    // The touch is the button's, not a pan of the sliding container.
    if (auto owner = owner_.lock())
        removeSlidingPanGesture(*owner);
}

// Puts back the sliding container's pan gesture that touch down removed, first removing it.
void ChangesDetectedButton::changesButtonTouchUpOutside() {
    if (auto owner = owner_.lock()) {
        removeSlidingPanGesture(*owner);
        addSlidingPanGesture(*owner);
    }
}

// A source is offered only when its check is on and its change count is nonzero.
ChangesDetectedButton::Offer ChangesDetectedButton::offer() const {
    const fnd::Dictionary settings = book_->settings();
    Offer offer;
    offer.contacts = settingBool(settings, kSettingCheckForNewContacts) &&
                     settingInteger(settings, kSettingContactEventChanges) != 0;
    offer.kinlink = settingBool(settings, kSettingKinlinkCheckForNew) &&
                    settingInteger(settings, kSettingKinlinkEventChanges) != 0;
    return offer;
}

void ChangesDetectedButton::changesButtonTouchUpInside() {
    // A tap ends like a touch that left the button: the pan gesture comes back before the sheet
    // opens.
    changesButtonTouchUpOutside();
    auto owner = owner_.lock();
    if (!owner)
        return;
    const Offer choices = offer();
    // The offer is kept so that the dismissal maps indices with the same choices the sheet was
    // built from, even if the settings change meanwhile.
    sheetOffer_ = choices;
    std::vector<std::string> buttons;
    if (choices.contacts)
        buttons.push_back(changesText("Settings_Contacts_SyncContacts", "Sync Contacts"));
    if (choices.kinlink)
        buttons.push_back(changesText("Settings_Kinlink_SyncKinlink", "Sync Kinlink"));
    // Clear Reminder is always the last of the offered buttons.
    buttons.push_back(changesText("ChangesDetected_ClearReminder", "Clear Reminder"));
    // The title stays empty when neither source is offered and the sheet holds only Clear
    // Reminder.
    std::string title;
    if (choices.contacts && choices.kinlink)
        title = changesText("ChangesDetected_ActionSheetMessageContactsAndKinlink",
                            "Morvaines+ has detected changes to your Contacts and Kinlink data.");
    else if (choices.contacts)
        title = changesText("ChangesDetected_ActionSheetMessageContacts",
                            "Morvaines+ has detected changes to your Contacts data.");
    else if (choices.kinlink)
        title = changesText("ChangesDetected_ActionSheetMessageKinlink",
                            "Morvaines+ has detected changes to your Kinlink data.");
    if (book_->useiCloud())
        title +=
            "  " + changesText("ChangesDetected_ActionSheetMessageAddendumForiCloud",
                               "If you have already synced these changes on another device, do not re-sync.  "
                               "Please wait for iCloud to update your data.");
    auto sheet = std::make_shared<MorvainesActionSheet>(
        title, weak_from_this(), changesText("Cancel", "Cancel"), std::nullopt, buttons);
    // On a tablet the sheet is anchored to the button's frame inside the title view and is not
    // shown without one; on a phone it covers the owner's view.
    if (tablet_) {
        if (auto titleView = this->titleView())
            sheet->showFromRect(button_->frame(), titleView, true);
    } else {
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
        sheet->showInView(owner->view());
    }
}

// Indices count the added buttons in order: with both offered, Contacts is 0, Kinlink 1 and Clear
// 2; with Kinlink only, Kinlink is 0 and Clear 1. A negative index or Cancel does nothing.
void ChangesDetectedButton::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex < 0 || buttonIndex == sheet.cancelButtonIndex())
        return;
    const Offer choices = sheetOffer_;
    const int contactsIndex = choices.contacts ? 0 : -1;
    const int kinlinkIndex = choices.kinlink ? (choices.contacts ? 1 : 0) : -1;
    const int clearIndex = (choices.contacts ? 1 : 0) + (choices.kinlink ? 1 : 0);
    std::weak_ptr<ChangesDetectedButton> weak = weak_from_this();
    // Kinlink first runs openKinlink, whose `ready` then opens the sync screen anchored at the
    // title; without both factories, a Kinlink choice does nothing.
    if (buttonIndex == kinlinkIndex && screens_.openKinlink && screens_.makeKinlinkSync) {
        screens_.openKinlink(owner_, [weak] {
            if (auto self = weak.lock())
                self->openSyncScreen(self->screens_.makeKinlinkSync(weak), false);
        });
    } else if (buttonIndex == contactsIndex && screens_.makeContactsSync) {
        // The Contacts sync screen is anchored at the button itself on a tablet.
        openSyncScreen(screens_.makeContactsSync(weak), true);
    } else if (buttonIndex == clearIndex) {
        clearReminder();
    }
}

void ChangesDetectedButton::clearReminder() {
    // Already off means nothing to save.
    if (!settingBool(book_->settings(), kSettingCheckForNewShowBadge))
        return;
    // The settings' notification takes the button away.
    book_->updateSettings([](fnd::Dictionary& s) { setSettingBool(s, kSettingCheckForNewShowBadge, false); });
}

// --- The sync screens -------------------------------------------------------

void ChangesDetectedButton::openSyncScreen(const std::shared_ptr<ui::ViewController>& screen,
                                           bool fromButton) {
    // A screen the factory did not produce or a vanished owner opens nothing.
    auto owner = owner_.lock();
    if (!owner || !screen)
        return;
    auto navigation = ui::NavigationController::withRoot(screen);
    if (tablet_) {
        auto title = titleView();
        // The popover is kept so closeSyncScreen can dismiss it; its delegate is this button,
        // which drops it once it is dismissed.
        popover_ = std::make_shared<ui::PopoverController>(navigation);
        popover_->setDelegate(weak_from_this());
        // Anchor: an empty rect without a title view; the button's bounds in the owner's view when
        // opened from the button; otherwise the title's bounds.
        gfx::Rect anchor = title ? title->frame() : gfx::Rect();
        if (title && fromButton)
            anchor = button_->convertRectToView(button_->bounds(), owner->view().get());
        else if (title)
            anchor = title->convertRectToView(title->bounds(), owner->view().get());
        popover_->presentFromRect(anchor, owner->view(), ui::PopoverArrowDirection::Up, true);
        return;
    }
    // On a phone the screen is presented modally over the current context, and its bar gets a
    // stretchable image capped 160 points from the left.
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    if (gfx::ImagePtr bar = mainScreenImage("NavigationBar_iPhone.png"))
        navigation->navigationBar()->setBackgroundImage(bar->stretchable(160, 0));
    owner->presentViewController(navigation, true);
}

void ChangesDetectedButton::closeSyncScreen() {
    if (tablet_) {
        // Moving the popover out clears popover_ before the dismissal starts.
        if (auto popover = std::move(popover_))
            popover->dismiss(true);
        return;
    }
    // On a phone the owner dismisses the modal it presented.
    if (auto owner = owner_.lock())
        owner->dismissViewController(true);
}

// Finishing and cancelling both close the screen the same way, for Contacts and for Kinlink alike.
void ChangesDetectedButton::settingsContactsSyncViewControllerDidFinish(ui::ViewController&) {
    closeSyncScreen();
}

void ChangesDetectedButton::settingsContactsSyncViewControllerDidCancel(ui::ViewController&) {
    closeSyncScreen();
}

void ChangesDetectedButton::settingsKinlinkSyncViewControllerDidFinish(ui::ViewController&) {
    closeSyncScreen();
}

void ChangesDetectedButton::settingsKinlinkSyncViewControllerDidCancel(ui::ViewController&) {
    closeSyncScreen();
}

void ChangesDetectedButton::popoverControllerDidDismissPopover(ui::PopoverController&) {
    // A popover dismissed by a tap outside is released here as well.
    popover_.reset();
}

} // namespace morvaines
