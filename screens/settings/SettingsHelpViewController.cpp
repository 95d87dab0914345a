#include "screens/settings/SettingsHelpViewController.h"

#include "model/ZoveVize.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/TableViewCell.h"
#include "screens/settings/SettingsHelpText.h"
#include "widgets/NavigationBarTitle.h"

namespace morvaines {

SettingsHelpViewController::SettingsHelpViewController(std::shared_ptr<const SettingsServices> services,
                                                       std::string subject, std::string content)
    : SettingsPage(std::move(services), 473), subject_(std::move(subject)), content_(std::move(content)) {
    setContentSizeForViewInPopover(gfx::Size(kSettingsPopoverWidth, book().iCloudAvailable() ? 517 : 473));
}

void SettingsHelpViewController::viewDidLoad() {
    SettingsPage::viewDidLoad();
    tableView()->setBackgroundColor(kSettingsHelpBackgroundColor);
    addHeaderToTableView();
    setNavigationBarTitle(*this, fnd::localizedString("Settings_Help_Content_ScreenTitle", "Help"));
    installSettingsBackButton(*this);
}

void SettingsHelpViewController::addHeaderToTableView() {
    auto table = tableView();
    table->setTableHeaderView(makeSettingsHelpTopicHeader(table->bounds().width(), subject_, content_));
}

std::shared_ptr<ui::TableViewCell> SettingsHelpViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                     const ui::IndexPath&) {
    return std::make_shared<ui::TableViewCell>();
}

void SettingsHelpViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
}

} // namespace morvaines
