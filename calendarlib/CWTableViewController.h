#pragma once

// A table controller that makes its table in code, keeps the scroll position
// while its view is unloaded, and makes an empty-state view, a search bar
// and a search display controller when first asked (the caller places them).

#include "calendarlib/CWEmptyView.h"
#include "calendarlib/CWViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"

#include <memory>

namespace cw {

class CWTableViewController : public CWViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::SearchBarDelegate,
                              public ui::SearchDisplayDelegate {
public:
    explicit CWTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> table) { tableView_ = std::move(table); }
    ui::TableViewStyle tableViewStyle() const { return style_; }

    // Made on first use.
    const std::shared_ptr<CWEmptyView>& emptyView();
    void setEmptyView(std::shared_ptr<CWEmptyView> view) { emptyView_ = std::move(view); }
    const std::shared_ptr<ui::SearchBar>& searchBar();
    void setSearchBar(std::shared_ptr<ui::SearchBar> bar) { searchBar_ = std::move(bar); }
    const std::shared_ptr<ui::SearchDisplayController>& searchBarDisplayController();
    void setSearchBarDisplayController(std::shared_ptr<ui::SearchDisplayController> c) {
        searchBarDisplayController_ = std::move(c);
    }

    void loadView() override;
    void viewDidUnload() override;

    // Nothing to show until a subclass says otherwise.
    int numberOfSectionsInTableView(ui::TableView&) override { return 0; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return nullptr;
    }

    std::string className() const override { return "CWTableViewController"; }

private:
    void unloadSubviews();

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<CWEmptyView> emptyView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::SearchDisplayController> searchBarDisplayController_;
    ui::TableViewStyle style_;
    gfx::Point tableViewContentOffset_;
};

} // namespace cw
