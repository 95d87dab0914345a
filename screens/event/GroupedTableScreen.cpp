#include "screens/event/GroupedTableScreen.h"

#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/graphics/ImageResources.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "widgets/ButtonStyle.h"
#include "widgets/GroupedTableView.h"
#include "widgets/NavigationBarTitle.h"

#include <algorithm>

namespace morvaines {

GroupedTableScreen::GroupedTableScreen() : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setContentSizeForViewInPopover(gfx::Size(320, 460));
}

bool GroupedTableScreen::isTablet() {
    return dev::isPad();
}

GroupedTableView* GroupedTableScreen::groupedTable() {
    return dynamic_cast<GroupedTableView*>(tableView().get());
}

void GroupedTableScreen::loadView() {
    auto table = std::make_shared<GroupedTableView>(dev::Screen::main().applicationFrame(),
                                                    ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    table->setRowHeight(44);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setSectionFooterHeight(0);
    auto self = std::dynamic_pointer_cast<GroupedTableScreen>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    setTableView(table);
}

bool GroupedTableScreen::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
    return isTablet() || o == ui::InterfaceOrientation::Portrait;
}

std::shared_ptr<ui::View> GroupedTableScreen::viewForHeaderInSection(ui::TableView& table, int section) {
    return groupedSectionHeader(table, section);
}

std::optional<double> GroupedTableScreen::heightForHeaderInSection(ui::TableView& table, int section) {
    return groupedSectionHeaderHeight(table, section);
}

std::shared_ptr<ui::View> GroupedTableScreen::viewForFooterInSection(ui::TableView& table, int section) {
    return groupedSectionFooter(table, section);
}

std::optional<double> GroupedTableScreen::heightForFooterInSection(ui::TableView& table, int section) {
    return groupedSectionFooterHeight(table, section);
}

void GroupedTableScreen::setNavigationTitle(const std::string& title) {
    setTitle(title);
    setNavigationBarTitle(*this, title);
}

void GroupedTableScreen::styleNavigationBar(double leftCap) {
    auto navigation = navigationController();
    if (isTablet() || !navigation) {
        return;
    }
    if (gfx::ImagePtr bar =
            gfx::loadImageResource("images/main/NavigationBar_iPhone", dev::Screen::main().scale())) {
        navigation->navigationBar()->setBackgroundImage(
            bar->stretchable(std::min(leftCap, std::max(0.0, bar->size().width - 1)), 0));
    }
}

std::shared_ptr<ui::BarButtonItem> GroupedTableScreen::barButton(const std::string& title, int style,
                                                                 std::function<void()> action) {
    return morvainesBarButtonItem(title, style, std::move(action));
}

} // namespace morvaines
