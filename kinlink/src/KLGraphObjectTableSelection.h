#pragma once

#include "kinlink/src/KLGraphObjectTableDataSource.h"

#include <memory>
#include <string>
#include <vector>

namespace kinlink {

class KLGraphObjectTableSelection;

// Told, a moment after it happened, that the selection changed.
class KLGraphObjectSelectionChangedDelegate {
public:
    virtual ~KLGraphObjectSelectionChangedDelegate() = default;
    virtual void graphObjectTableSelectionDidChange(KLGraphObjectTableSelection&) = 0;
};

// The selection of a table of graph objects: one item or several, kept by
// their "id"s, shown as check marks; the table's taps select and deselect.
class KLGraphObjectTableSelection : public KLGraphObjectSelectionQueryDelegate,
                                    public ui::TableViewDelegate,
                                    public std::enable_shared_from_this<KLGraphObjectTableSelection> {
public:
    // How long after a change the delegate hears of it.
    static constexpr double kSelectionChangedDelay = 0.1;

    // Answers the data source's selection questions from now on.
    static std::shared_ptr<KLGraphObjectTableSelection>
    initWithDataSource(std::shared_ptr<KLGraphObjectTableDataSource> dataSource);
    ~KLGraphObjectTableSelection() override;

    void selectItem(const KLGraphObjectPtr& item, ui::TableViewCell* cell);
    void deselectItem(const KLGraphObjectPtr& item, ui::TableViewCell* cell, bool raiseSelectionChanged);
    void deselectItems(const std::vector<KLGraphObjectPtr>& items, ui::TableView* tableView);
    void clearSelectionInTableView(ui::TableView* tableView);
    bool selectionIncludesItem(const KLGraphObjectPtr& item) const;
    std::string description() const;

    // --- KLGraphObjectSelectionQueryDelegate
    bool graphObjectTableDataSourceSelectionIncludesItem(KLGraphObjectTableDataSource&,
                                                         const KLGraphObjectPtr& item) override {
        return selectionIncludesItem(item);
    }
    // --- ui::TableViewDelegate
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didDeselectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<KLGraphObjectTableDataSource>& dataSource() const { return dataSource_; }
    std::shared_ptr<KLGraphObjectSelectionChangedDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KLGraphObjectSelectionChangedDelegate> d) { delegate_ = std::move(d); }
    // Replaced by a new list on every change.
    const std::vector<KLGraphObjectPtr>& selection() const { return selection_; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

private:
    KLGraphObjectTableSelection() = default;
    void selectionChanged();

    std::shared_ptr<KLGraphObjectTableDataSource> dataSource_;
    std::weak_ptr<KLGraphObjectSelectionChangedDelegate> delegate_;
    std::vector<KLGraphObjectPtr> selection_;
    bool allowsMultipleSelection_ = true;
};

} // namespace kinlink
