#include "screens/main/SettingsPasscodeViewController.h"

#include "analytics/Tallyo.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "screens/main/KeychainStore.h"
#include "screens/settings/SettingsPage.h"
#include "widgets/ErrorAlert.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

SettingsPasscodeViewController::SettingsPasscodeViewController(
    std::weak_ptr<SettingsPasscodeEntryViewControllerDataSource> dataSource)
    : ui::TableViewController(ui::TableViewStyle::Grouped), dataSource_(std::move(dataSource)) {
    setContentSizeForViewInPopover(gfx::Size(320, 416));
}

void SettingsPasscodeViewController::loadView() {
    auto table = makeSettingsTable(dev::Screen::main().applicationFrame());
    table->setRowHeight(44);
    auto self = std::static_pointer_cast<SettingsPasscodeViewController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    setTableView(table);
}

void SettingsPasscodeViewController::viewDidLoad() {
    const std::string title = passcodeText("PasscodeLockTitle", "Passcode Lock");
    setTitle(title);
    setNavigationBarTitle(*this, title);
    // Back to the page below, by its title.
    installSettingsBackButton(*this);
}

bool SettingsPasscodeViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation o) const {
    return settingsPageRotates(o);
}

void SettingsPasscodeViewController::backPressed() {
    popSettingsPage(*this);
}

void SettingsPasscodeViewController::donePressed() {
    postSettingClose(*this);
}

bool SettingsPasscodeViewController::passcodeIsSet() {
    auto source = dataSource();
    return source && source->settingsPasscodeEntryViewControllerHasPasscode(nullptr);
}

// --- Table ------------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell>
SettingsPasscodeViewController::cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default);
    auto label = cell->textLabel();
    label->setTextAlignment(ui::TextAlignment::Center);
    const bool set = passcodeIsSet();
    if (ip.section == kOnOffSection) {
        label->setText(set ? passcodeText("TurnPasscodeOffButton", "Turn Passcode Off")
                           : passcodeText("TurnPasscodeOnButton", "Turn Passcode On"));
    } else {
        label->setText(passcodeText("ChangePasscodeButton", "Change Passcode"));
        label->setTextColor(set ? kSettingsTextColor : kSettingsTextColor.withAlpha(0.5));
        if (!set) {
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            cell->setUserInteractionEnabled(false);
        }
    }
    return cell;
}

std::shared_ptr<ui::View> SettingsPasscodeViewController::viewForHeaderInSection(ui::TableView& table,
                                                                                 int section) {
    return groupedSectionHeader(table, section);
}

std::optional<double> SettingsPasscodeViewController::heightForHeaderInSection(ui::TableView& table,
                                                                               int section) {
    return groupedSectionHeaderHeight(table, section);
}

std::shared_ptr<ui::View> SettingsPasscodeViewController::viewForFooterInSection(ui::TableView& table,
                                                                                 int section) {
    return groupedSectionFooter(table, section);
}

std::optional<double> SettingsPasscodeViewController::heightForFooterInSection(ui::TableView& table,
                                                                               int section) {
    return groupedSectionFooterHeight(table, section);
}

std::optional<ui::IndexPath>
SettingsPasscodeViewController::willSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == kChangeSection && !passcodeIsSet())
        return std::nullopt;
    return ip;
}

void SettingsPasscodeViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (entry_)
        return;
    if (ip.section == kOnOffSection)
        openEntry(passcodeIsSet() ? PasscodeOperationTurnOff : PasscodeOperationSet);
    else if (passcodeIsSet())
        openEntry(PasscodeOperationChange);
}

void SettingsPasscodeViewController::openEntry(int operation) {
    auto self = std::static_pointer_cast<SettingsPasscodeViewController>(shared_from_this());
    entry_ = std::make_shared<SettingsPasscodeEntryViewController>();
    entry_->setOperation(operation);
    entry_->setDelegate(std::static_pointer_cast<SettingsPasscodeEntryViewControllerDelegate>(self));
    entry_->setDataSource(std::static_pointer_cast<SettingsPasscodeEntryViewControllerDataSource>(self));
    auto navigation = navigationController();
    if (dev::isPad() && navigation) {
        navigation->pushViewController(entry_, true);
        return;
    }
    auto entryNavigation = ui::NavigationController::withRoot(entry_);
    if (navigation)
        entryNavigation->navigationBar()->setBackgroundImage(navigation->navigationBar()->backgroundImage());
    presentViewController(entryNavigation, true);
}

void SettingsPasscodeViewController::closeEntry(std::function<void()> then) {
    auto entry = std::exchange(entry_, nullptr);
    if (!entry)
        return;
    auto navigation = navigationController();
    if (dev::isPad() && navigation && navigation->topViewController() == entry) {
        navigation->popViewController(true);
        if (then)
            then();
        return;
    }
    dismissViewController(true, std::move(then));
}

// --- The passcode screen's questions ---------------------------------------------------------

bool SettingsPasscodeViewController::settingsPasscodeEntryViewControllerHasPasscode(
    SettingsPasscodeEntryViewController* entry) {
    auto source = dataSource();
    return source && source->settingsPasscodeEntryViewControllerHasPasscode(entry);
}

PasscodeCheck SettingsPasscodeViewController::settingsPasscodeEntryViewControllerCheckPasscode(
    SettingsPasscodeEntryViewController* entry, const std::string& code) {
    if (auto source = dataSource())
        return source->settingsPasscodeEntryViewControllerCheckPasscode(entry, code);
    PasscodeCheck none;
    none.outcome = PasscodeCheck::Outcome::Unreadable;
    return none;
}

std::optional<fnd::Error> SettingsPasscodeViewController::settingsPasscodeEntryViewControllerPasscodeProblem(
    SettingsPasscodeEntryViewController* entry) {
    auto source = dataSource();
    return source ? source->settingsPasscodeEntryViewControllerPasscodeProblem(entry) : std::nullopt;
}

double SettingsPasscodeViewController::settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(
    SettingsPasscodeEntryViewController* entry) {
    auto source = dataSource();
    return source ? source->settingsPasscodeEntryViewControllerWaitBeforeNextAttempt(entry) : 0;
}

fnd::Status SettingsPasscodeViewController::settingsPasscodeEntryViewControllerSetPasscode(
    SettingsPasscodeEntryViewController* entry, const std::optional<std::string>& code) {
    auto source = dataSource();
    fnd::Status stored =
        source ? source->settingsPasscodeEntryViewControllerSetPasscode(entry, code)
               : fnd::Status(fnd::Error(kKeychainStoreErrorDomain, KeychainStoreErrorMissingArgument,
                                        std::string("The passcode can't be stored.")));
    if (stored)
        analytics::Tallyo::logEvent("SettingsPasscodeViewController_SetPasscode");
    if (auto table = tableView())
        table->reloadData();
    if (stored) {
        closeEntry();
    } else {
        // The page stays, showing the passcode off, and says why.
        auto self = std::static_pointer_cast<ViewController>(shared_from_this());
        std::optional<fnd::Error> error = stored.error();
        closeEntry([self, error] {
            displayAlertForError(self, passcodeText("PasscodeNotStored", "The passcode could not be stored."),
                                 error, true);
        });
    }
    return stored;
}

void SettingsPasscodeViewController::settingsPasscodeEntryViewControllerCancelled(
    SettingsPasscodeEntryViewController&) {
    closeEntry();
}

} // namespace morvaines
