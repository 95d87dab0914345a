#include "screens/settings/SettingsNotificationsViewController.h"

#include "model/AlertStates.h"
#include "model/Settings.h"
#include "model/TextHelpers.h"
#include "model/ZoveVize.h"
#include "platform/device/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "screens/settings/SettingsImages.h"
#include "screens/settings/SettingsNotificationsAlertSetViewController.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/MorvainesActionSheet.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

namespace {

std::string resetAlertsText() {
    return fnd::localizedString("Settings_Notifications_ResetAlerts", "Reset Alerts");
}

} // namespace

SettingsNotificationsViewController::SettingsNotificationsViewController(
    std::shared_ptr<const SettingsServices> services)
    : SettingsPage(std::move(services), 416) {}

std::string SettingsNotificationsViewController::alertSummary(const fnd::Dictionary& settings, int alert) {
    const AlertSettings timing = AlertSettings::fromSettings(settings);
    const auto i = static_cast<std::size_t>(std::clamp(alert, 1, 3) - 1);
    return alertLineText(timing.days[i], alertTimeText(timing.hour[i], timing.minute[i]));
}

void SettingsNotificationsViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Notifications_ScreenTitle", "Notifications"));
    installSettingsBackButton(*this);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto on = [weak](void (SettingsNotificationsViewController::*method)()) {
        return [weak, method](const fnd::Notification&) {
            if (auto self = std::static_pointer_cast<SettingsNotificationsViewController>(weak.lock()))
                ((*self).*method)();
        };
    };
    auto& center = fnd::NotificationCenter::defaultCenter();
    settingsChanged_ = fnd::ScopedObservation(center, kMorvainesSettingsDidChangeNotification, nullptr,
                                              on(&SettingsNotificationsViewController::defaultsChanged));
    bookLoaded_ = fnd::ScopedObservation(center, kDatabookLoadedNotification, &book(),
                                         on(&SettingsNotificationsViewController::zoveVizeLoaded));
}

void SettingsNotificationsViewController::viewWillAppear(bool animated) {
    SettingsPage::viewWillAppear(animated);
    createHelpHeaderView(
        *tableView(), settingsImage("SettingsHelp_Notifications.png"),
        fnd::localizedString("Settings_Notifications_Help",
                             "Morvaines+ uses alerts and a badge count to notify you of events.  Choose when "
                             "you would like to receive the notifications."));
}

int SettingsNotificationsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == kAlertsSection ? 3 : section == kResetSection ? 1 : 0;
}

std::optional<double> SettingsNotificationsViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                   const ui::IndexPath& ip) {
    return ip.section == kAlertsSection ? 52 : 44;
}

std::shared_ptr<ui::TableViewCell>
SettingsNotificationsViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == kAlertsSection && ip.row >= 0 && ip.row < 3) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setText(SettingsNotificationsAlertSetViewController::alertName(ip.row + 1));
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
        cell->textLabel()->setMinimumFontSize(15);
        cell->detailTextLabel()->setText(alertSummary(book().settings(), ip.row + 1));
        return cell;
    }
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
    if (ip.section == kResetSection) {
        cell->textLabel()->setText(resetAlertsText());
        cell->textLabel()->setTextAlignment(gfx::TextAlignment::Center);
    }
    return cell;
}

std::optional<std::string> SettingsNotificationsViewController::titleForFooterInSection(ui::TableView&,
                                                                                        int section) {
    if (section == kAlertsSection)
        return fnd::localizedString("Settings_Notifications_AlertSectionFooterHelp",
                                    "Alerts for individual events can be overridden by editing the event.");
    if (section == kResetSection)
        return fnd::localizedString("Settings_Notifications_ResetSectionFooterHelp",
                                    "Reset all event alerts to your alert defaults.");
    return std::nullopt;
}

void SettingsNotificationsViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& ip) {
    if (ip.section == kAlertsSection) {
        // The row stays selected until the page shows again with the edited alert.
        auto nav = navigationController();
        if (nav && nav->topViewController().get() == this)
            nav->pushViewController(
                std::make_shared<SettingsNotificationsAlertSetViewController>(services(), ip.row + 1), true);
        return;
    }
    if (ip.section != kResetSection)
        return;
    auto sheet = std::make_shared<MorvainesActionSheet>(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()),
        fnd::localizedString("Cancel", "Cancel"), resetAlertsText());
    if (!dev::isPad())
        sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    sheet->showInView(view());
    table.deselectRowAtIndexPath(ip, true);
}

void SettingsNotificationsViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex == sheet.cancelButtonIndex())
        return;
    // The alert shows while the reset holds the main thread.
    auto progress = showSettingsProgressAlert();
    std::shared_ptr<ZoveVize> book = services()->bookOrShared();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->after(kResetStartDelay, [book, progress, weak] {
        const fnd::Status reset = book->resetAlerts();
        fnd::DispatchQueue::main()->after(kResetDismissDelay, [progress, weak, reset] {
            progress->dismissWithClickedButtonIndex(0, true);
            // The rows keep their alerts: the user learns that nothing was reset.
            if (!reset)
                displayAlertForError(weak.lock(),
                                     fnd::localizedString("Settings_Notifications_ResetFailed",
                                                          "The alerts could not be reset."),
                                     reset.error(), true);
        });
    });
}

void SettingsNotificationsViewController::defaultsChanged() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->after(kReloadDelay, [weak] {
        auto self = std::static_pointer_cast<SettingsNotificationsViewController>(weak.lock());
        auto table = self && self->isViewLoaded() ? self->tableView() : nullptr;
        if (!table)
            return;
        const std::optional<ui::IndexPath> selected = table->indexPathForSelectedRow();
        table->reloadData();
        if (selected)
            table->selectRowAtIndexPath(selected, false, ui::TableViewScrollPosition::None);
    });
}

void SettingsNotificationsViewController::zoveVizeLoaded() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        auto self = std::static_pointer_cast<SettingsNotificationsViewController>(weak.lock());
        if (!self)
            return;
        if (auto nav = self->navigationController())
            nav->popToRootViewController(true);
        if (self->isViewLoaded())
            self->tableView()->reloadData();
    });
}

} // namespace morvaines
