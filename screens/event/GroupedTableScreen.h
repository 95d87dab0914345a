#pragma once

// The base of the event screens that are one grouped table: the table is a
// GroupedTableView filling the view (rows 44 high, no separators, footers
// of height 0 unless a section has one), whose section headers and footers
// the screen takes from the table. Also the bar pieces these screens share.

#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace morvaines {

class GroupedTableView;

class GroupedTableScreen : public ui::TableViewController {
public:
    GroupedTableScreen();

    GroupedTableView* groupedTable();

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;

    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForFooterInSection(ui::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView&, int section) override;

protected:
    static bool isTablet();
    // The title in a NavigationBarTitle view.
    void setNavigationTitle(const std::string& title);
    // On a phone, the application's bar picture, stretched with `leftCap`.
    void styleNavigationBar(double leftCap);
    // A bar item of a button in one of the application's styles; `action`
    // gets this screen while it lives.
    template <class Screen>
    std::shared_ptr<ui::BarButtonItem> barButton(const std::string& title, int style,
                                                 void (Screen::*action)()) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        return barButton(title, style, [weak, action] {
            if (auto self = std::dynamic_pointer_cast<Screen>(weak.lock())) {
                ((*self).*action)();
            }
        });
    }
    static std::shared_ptr<ui::BarButtonItem> barButton(const std::string& title, int style,
                                                        std::function<void()> action);
};

} // namespace morvaines
