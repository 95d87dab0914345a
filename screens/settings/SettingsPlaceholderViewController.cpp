#include "screens/settings/SettingsPlaceholderViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/device/Screen.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewSection.h"

namespace morvaines {

namespace {

std::string titleOf(SettingsPlaceholderViewController::Screen screen) {
    using Screen = SettingsPlaceholderViewController::Screen;
    switch (screen) {
    case Screen::Settings:
        return fnd::localizedString("Settings_Main_ScreenTitle", "Settings");
    case Screen::Holidays:
        return fnd::localizedString("Settings_Holidays_ScreenTitle", "Holidays");
    case Screen::ContactsSync:
        return fnd::localizedString("Placeholder_ContactsSyncTitle", "Contacts");
    case Screen::KinlinkSync:
        return fnd::localizedString("Placeholder_KinlinkSyncTitle", "Kinlink");
    }
    return {};
}

// Calls one operation of a delegate that may have gone away.
template <class Delegate>
std::function<void(ui::ViewController&)> call(std::weak_ptr<Delegate> delegate,
                                              void (Delegate::*operation)(ui::ViewController&)) {
    return [delegate = std::move(delegate), operation](ui::ViewController& vc) {
        if (auto d = delegate.lock()) {
            ((*d).*operation)(vc);
        }
    };
}

} // namespace

SettingsPlaceholderViewController::SettingsPlaceholderViewController(Screen screen) : screen_(screen) {
    setTitle(titleOf(screen));
}

std::shared_ptr<SettingsPlaceholderViewController>
SettingsPlaceholderViewController::settings(std::weak_ptr<SettingsViewControllerDelegate> delegate) {
    auto vc = std::make_shared<SettingsPlaceholderViewController>(Screen::Settings);
    vc->delegate_ = delegate.lock();
    return vc;
}

std::shared_ptr<SettingsPlaceholderViewController>
SettingsPlaceholderViewController::holidays(std::weak_ptr<SettingsHolidaysViewControllerDelegate> delegate) {
    auto vc = std::make_shared<SettingsPlaceholderViewController>(Screen::Holidays);
    vc->delegate_ = delegate.lock();
    vc->didFinish_ =
        call(delegate, &SettingsHolidaysViewControllerDelegate::settingsHolidaysViewControllerDidFinish);
    vc->didCancel_ =
        call(delegate, &SettingsHolidaysViewControllerDelegate::settingsHolidaysViewControllerDidCancel);
    return vc;
}

std::shared_ptr<SettingsPlaceholderViewController> SettingsPlaceholderViewController::contactsSync(
    std::weak_ptr<SettingsContactsSyncViewControllerDelegate> delegate) {
    auto vc = std::make_shared<SettingsPlaceholderViewController>(Screen::ContactsSync);
    vc->delegate_ = delegate.lock();
    vc->didFinish_ = call(
        delegate, &SettingsContactsSyncViewControllerDelegate::settingsContactsSyncViewControllerDidFinish);
    vc->didCancel_ = call(
        delegate, &SettingsContactsSyncViewControllerDelegate::settingsContactsSyncViewControllerDidCancel);
    return vc;
}

std::shared_ptr<SettingsPlaceholderViewController> SettingsPlaceholderViewController::kinlinkSync(
    std::weak_ptr<SettingsKinlinkSyncViewControllerDelegate> delegate) {
    auto vc = std::make_shared<SettingsPlaceholderViewController>(Screen::KinlinkSync);
    vc->delegate_ = delegate.lock();
    vc->didFinish_ = call(
        delegate, &SettingsKinlinkSyncViewControllerDelegate::settingsKinlinkSyncViewControllerDidFinish);
    vc->didCancel_ = call(
        delegate, &SettingsKinlinkSyncViewControllerDelegate::settingsKinlinkSyncViewControllerDidCancel);
    return vc;
}

void SettingsPlaceholderViewController::finish() {
    if (screen_ == Screen::Settings) {
        // The settings close by telling whoever shows them, on the main queue.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        fnd::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock()) {
                fnd::NotificationCenter::defaultCenter().post(kSettingCloseNotification, self.get());
            }
        });
    } else if (didFinish_) {
        didFinish_(*this);
    }
}

void SettingsPlaceholderViewController::cancel() {
    if (screen_ == Screen::Settings) {
        finish();
    } else if (didCancel_) {
        didCancel_(*this);
    }
}

void SettingsPlaceholderViewController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Screen::main().applicationFrame());
    view->setBackgroundColor(GroupedTableView::kBackgroundColor);
    view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    setView(view);
}

void SettingsPlaceholderViewController::viewDidLoad() {
    auto view = this->view();
    const ui::Rect b = view->bounds();
    auto note = std::make_shared<ui::Label>(ui::Rect(20, 20, b.width() - 40, b.height() - 40));
    note->setText(fnd::localizedString("Placeholder_SettingsText", "These settings will be set here."));
    note->setFont(gfx::Font("PTSans-Regular", 17));
    note->setTextColor(kGroupedTableTextColor);
    note->setShadowColor(gfx::Color::white(1, 0.5));
    note->setShadowOffset(gfx::Size(0, 1));
    note->setTextAlignment(ui::TextAlignment::Center);
    note->setNumberOfLines(0);
    note->setBackgroundColor(gfx::Color::clear());
    note->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    view->addSubview(note);

    std::weak_ptr<SettingsPlaceholderViewController> weak =
        std::static_pointer_cast<SettingsPlaceholderViewController>(shared_from_this());
    navigationItem().setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) {
                self->finish();
            }
        }));
    if (screen_ != Screen::Settings) {
        navigationItem().setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
                if (auto self = weak.lock()) {
                    self->cancel();
                }
            }));
    }
}

bool SettingsPlaceholderViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ||
           o == ui::InterfaceOrientation::Portrait;
}

} // namespace morvaines
