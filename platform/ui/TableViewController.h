#pragma once

// A controller whose view is a table it is data source and delegate of.
// The table loads on the first appearance; the selected row is cleared each
// time the screen appears (when clearsSelectionOnViewWillAppear).

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    std::shared_ptr<TableView> tableView();
    void setTableView(std::shared_ptr<TableView> t);
    TableViewStyle tableViewStyle() const { return style_; }
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    int numberOfRowsInSection(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override {
        return nullptr;
    }

    std::string className() const override { return "TableViewController"; }

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
};

} // namespace ui
