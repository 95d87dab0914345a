#include "platform/ui/TableViewController.h"

#include "platform/device/Screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

std::shared_ptr<TableView> TableViewController::tableView() {
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::setTableView(std::shared_ptr<TableView> t) {
    setView(t);
}

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(dev::Screen::main().applicationFrame(), style_);
    table->setAutoresizingMask(Autoresizing::FlexibleSize);
    auto self = shared_from_this();
    table->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(self));
    table->setDelegate(std::dynamic_pointer_cast<TableViewDelegate>(self));
    setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) {
        return;
    }
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelection_) {
        if (auto ip = table->indexPathForSelectedRow()) {
            table->deselectRowAtIndexPath(*ip, animated);
        }
    }
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    if (auto table = tableView()) {
        table->setEditing(editing, animated);
    }
}

} // namespace ui
