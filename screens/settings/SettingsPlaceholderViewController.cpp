#include "screens/settings/SettingsPlaceholderViewController.h"

#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationItem.h"
#include "widgets/PlaceholderView.h"

namespace morvaines {

namespace {

// Gives each screen its localized title. The return after the switch covers values outside the two
// listed enumerators.
std::string titleOf(SettingsPlaceholderViewController::Screen screen) {
    using Screen = SettingsPlaceholderViewController::Screen;
    switch (screen) {
    case Screen::ContactsSync:
        return fnd::localizedString("Placeholder_ContactsSyncTitle", "Contacts");
    case Screen::KinlinkSync:
        return fnd::localizedString("Placeholder_KinlinkSyncTitle", "Kinlink");
    }
    return {};
}

// Calls one operation of a delegate that may have gone away.
template <class Delegate>
SettingsPlaceholderViewController::Answer call(std::weak_ptr<Delegate> delegate,
                                               void (Delegate::*operation)(ui::ViewController&)) {
    // Locks the delegate on each call. If the delegate is gone, nothing is sent, so no opener
    // dismisses the screen.
    return [delegate = std::move(delegate), operation](ui::ViewController& vc) {
        if (auto d = delegate.lock()) {
            ((*d).*operation)(vc);
        }
    };
}

} // namespace

SettingsPlaceholderViewController::SettingsPlaceholderViewController(Screen screen,
                                                                     std::weak_ptr<void> delegate,
                                                                     Answer didFinish, Answer didCancel)
    : screen_(screen), delegate_(std::move(delegate)), didFinish_(std::move(didFinish)),
      didCancel_(std::move(didCancel)) {
    setTitle(titleOf(screen));
}

std::shared_ptr<SettingsPlaceholderViewController> SettingsPlaceholderViewController::contactsSync(
    std::weak_ptr<SettingsContactsSyncViewControllerDelegate> delegate) {
    using D = SettingsContactsSyncViewControllerDelegate;
    // The locked delegate converts to the weak_ptr<void> parameter, so the screen keeps no strong
    // reference. A delegate already gone at this point is stored as empty.
    return std::make_shared<SettingsPlaceholderViewController>(
        Screen::ContactsSync, delegate.lock(),
        call(delegate, &D::settingsContactsSyncViewControllerDidFinish),
        call(delegate, &D::settingsContactsSyncViewControllerDidCancel));
}

std::shared_ptr<SettingsPlaceholderViewController> SettingsPlaceholderViewController::kinlinkSync(
    std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate> delegate) {
    using D = SettingsKinlinkSyncViewControllerDelegate;
    return std::make_shared<SettingsPlaceholderViewController>(
        Screen::KinlinkSync, delegate.lock(), call(delegate, &D::settingsKinlinkSyncViewControllerDidFinish),
        call(delegate, &D::settingsKinlinkSyncViewControllerDidCancel));
}

// Answers left empty by the constructor's defaults make finish() and cancel() do nothing.
void SettingsPlaceholderViewController::finish() {
    if (didFinish_) {
        didFinish_(*this);
    }
}

void SettingsPlaceholderViewController::cancel() {
    if (didCancel_) {
        didCancel_(*this);
    }
}

void SettingsPlaceholderViewController::loadView() {
    // The placeholder fills the application frame and shows one localized sentence.
    setView(std::make_shared<PlaceholderView>(
        ui::Screen::main().applicationFrame(),
        fnd::localizedString("Placeholder_SettingsText", "These settings will be set here.")));
}

// The buttons hold the screen weakly so they do not keep it alive. The cast matches because
// shared_from_this returns this very object.
void SettingsPlaceholderViewController::viewDidLoad() {
    std::weak_ptr<SettingsPlaceholderViewController> weak =
        std::static_pointer_cast<SettingsPlaceholderViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) {
                self->finish();
            }
        }));
    navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) {
                self->cancel();
            }
        }));
}

bool SettingsPlaceholderViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    // Tablets allow every orientation and phones allow only portrait, the same rule
    // settingsPageRotates applies.
    return ui::isPad() || o == ui::InterfaceOrientation::Portrait;
}

} // namespace morvaines
