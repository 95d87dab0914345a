/*
 * Keeps the set of selected graph objects behind a KLGraphObjectTableDataSource and registers
 * itself as that data source's selection delegate. Row taps toggle items, and in single-selection
 * mode they replace the previous choice. Checkmarks on visible cells are updated right away, while
 * the delegate hears of changes on the main run loop after kSelectionChangedDelay. Items are
 * matched with isSameGraphObject, and selection_ is replaced by a new vector on every edit rather
 * than changed in place.
 */
#include "kinlink/src/KLGraphObjectTableSelection.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cstdio>

namespace kinlink {

std::shared_ptr<KLGraphObjectTableSelection>
KLGraphObjectTableSelection::initWithDataSource(std::shared_ptr<KLGraphObjectTableDataSource> dataSource) {
    // The object must be owned by a shared_ptr before it registers, because the data source stores
    // a weak reference to it.
    std::shared_ptr<KLGraphObjectTableSelection> selection(new KLGraphObjectTableSelection());
    selection->dataSource_ = std::move(dataSource);
    if (selection->dataSource_)
        selection->dataSource_->setSelectionDelegate(selection);
    return selection;
}

KLGraphObjectTableSelection::~KLGraphObjectTableSelection() {
    // Unregisters so the data source stops asking a selection that is going away.
    if (dataSource_)
        dataSource_->setSelectionDelegate({});
}

bool KLGraphObjectTableSelection::selectionIncludesItem(const KLGraphObjectPtr& item) const {
    return std::any_of(selection_.begin(), selection_.end(),
                       [&](const KLGraphObjectPtr& s) { return isSameGraphObject(s, item); });
}

void KLGraphObjectTableSelection::selectItem(const KLGraphObjectPtr& item, ui::TableViewCell* cell) {
    if (!selectionIncludesItem(item)) {
        // Adding an item already selected changes nothing but still sets the checkmark and
        // notifies.
        std::vector<KLGraphObjectPtr> selection = selection_;
        selection.push_back(item);
        selection_ = std::move(selection);
    }
    if (cell)
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    selectionChanged();
}

void KLGraphObjectTableSelection::deselectItem(const KLGraphObjectPtr& item, ui::TableViewCell* cell,
                                               bool raiseSelectionChanged) {
    auto found = std::find_if(selection_.begin(), selection_.end(),
                              [&](const KLGraphObjectPtr& s) { return isSameGraphObject(s, item); });
    if (found != selection_.end()) {
        std::vector<KLGraphObjectPtr> selection = selection_;
        selection.erase(selection.begin() + (found - selection_.begin()));
        selection_ = std::move(selection);
    }
    if (cell)
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (raiseSelectionChanged)
        selectionChanged();
}

void KLGraphObjectTableSelection::deselectItems(const std::vector<KLGraphObjectPtr>& items,
                                                ui::TableView* tableView) {
    // items may be selection_ itself, which deselectItem replaces, so the loop runs over a copy.
    const std::vector<KLGraphObjectPtr> copy = items;
    for (const KLGraphObjectPtr& item : copy) {
        std::shared_ptr<ui::TableViewCell> cell;
        if (tableView && dataSource_)
            if (std::optional<ui::IndexPath> path = dataSource_->indexPathForItem(item))
                cell = tableView->cellForRowAtIndexPath(*path);
        deselectItem(item, cell.get(), false);
    }
}

void KLGraphObjectTableSelection::clearSelectionInTableView(ui::TableView* tableView) {
    if (selection_.empty())
        return;
    // Removes every item without notifying, then sends one change notification for all of them.
    deselectItems(selection_, tableView);
    selectionChanged();
}

void KLGraphObjectTableSelection::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                          const ui::IndexPath& indexPath) {
    KLGraphObjectPtr item = dataSource_ ? dataSource_->itemAtIndexPath(indexPath) : nullptr;
    if (!item)
        return;
    std::shared_ptr<ui::TableViewCell> cell = tableView.cellForRowAtIndexPath(indexPath);
    if (selectionIncludesItem(item)) {
        deselectItem(item, cell.get(), true);
        return;
    }
    // In single-selection mode the old choice is dropped quietly; selectItem then notifies once.
    if (!allowsMultipleSelection_)
        deselectItems(selection_, &tableView);
    selectItem(item, cell.get());
}

void KLGraphObjectTableSelection::didDeselectRowAtIndexPath(ui::TableView& tableView,
                                                            const ui::IndexPath& indexPath) {
    // The table's own deselection matters only in single-selection mode, and it does not notify
    // because the new selection will.
    if (allowsMultipleSelection_ || !dataSource_)
        return;
    if (KLGraphObjectPtr item = dataSource_->itemAtIndexPath(indexPath))
        deselectItem(item, tableView.cellForRowAtIndexPath(indexPath).get(), false);
}

void KLGraphObjectTableSelection::selectionChanged() {
    std::weak_ptr<KLGraphObjectTableSelection> weakSelf = weak_from_this();
    // Each change schedules its own callback, which holds the selection weakly and skips notifying
    // if the selection is gone.
    fnd::RunLoop::main().performAfter(kSelectionChangedDelay, [weakSelf] {
        std::shared_ptr<KLGraphObjectTableSelection> self = weakSelf.lock();
        if (!self)
            return;
        if (std::shared_ptr<KLGraphObjectSelectionChangedDelegate> delegate = self->delegate())
            delegate->graphObjectTableSelectionDidChange(*self);
    });
}

std::string KLGraphObjectTableSelection::description() const {
    // snprintf truncates a head longer than the buffer rather than overrunning it.
    char head[160];
    std::snprintf(head, sizeof head,
                  "<KLGraphObjectTableSelection: %p, allowsMultipleSelection: %s, delegate: %p, selection: [",
                  static_cast<const void*>(this), allowsMultipleSelection_ ? "YES" : "NO",
                  static_cast<const void*>(delegate_.lock().get()));
    std::string text = head;
    bool first = true;
    for (const KLGraphObjectPtr& item : selection_) {
        if (!first)
            text += ", ";
        first = false;
        const std::string id = graphObjectText(item, "id");
        // Items without a text "id" are shown as "<KLGraphObject>".
        text += id.empty() ? "<KLGraphObject>" : id;
    }
    return text + "]>";
}

} // namespace kinlink
