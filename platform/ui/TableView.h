#pragma once

// A scrolling list of sections of rows (plain or grouped), filled by a data
// source and steered by a delegate (abstract classes whose optional methods
// have default bodies). Cells are made for the visible rows only and reused
// by identifier. Batched updates are checked against the data source the way
// the platform checks them: an update that does not add up is a fault of the
// code that made it and ends the process, naming what did not add up. Updates
// that follow changes of saved data (a merge reported row by row) end with
// endUpdatesOrReload() instead: data that changed again meanwhile reloads
// the table.

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {

class TableView;

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // Must return a cell (a null cell ends the process).
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string&, int index) { return index; }
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual bool canMoveRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    // A data source that commits editing (deletes the row it is asked to)
    // says so here: only then does a swipe across a row offer to delete it.
    virtual bool commitsEditingStyle(TableView&) { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    virtual void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Heights: nullopt means "not answered" (the table's own value is used).
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual void didHighlightRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didUnhighlightRowAtIndexPath(TableView&, const IndexPath&) {}
    // nullopt vetoes the selection; another index path selects that row instead.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) { return ip; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, const IndexPath& ip) {
        return ip;
    }
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&);
    // Whether a row's content moves right while the table edits. Only rows
    // with an editing control (a delete or insert control, or a reorder
    // control) ever do; this can keep those from it too.
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual IndexPath targetIndexPathForMove(TableView&, const IndexPath& from, const IndexPath& proposed) {
        return proposed;
    }
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = Rect(0, 0, 320, 460),
                       TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }

    void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    const Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    // --- data ---------------------------------------------------------------------
    // Forgets the cells and asks the data source again.
    void reloadData();
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    // Cells for visible rows in order; the cell of a visible row (null otherwise).
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(const Point& p) const;
    // A reusable cell with the identifier, or null when none is waiting.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The header/footer view of a visible section (the delegate's, or a label for a title).
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);

    Rect rectForSection(int section) const;
    Rect rectForHeaderInSection(int section) const;
    Rect rectForFooterInSection(int section) const;
    Rect rectForRowAtIndexPath(const IndexPath& ip) const;
    // The width of a row's cell: the table's, less a grouped table's margins.
    double cellWidth() const;

    // The data source's index titles, read on reload; shown along the right edge.
    std::vector<std::string> sectionIndexTitles();
    std::shared_ptr<View> sectionIndexView() const { return indexView_; }
    // The width the index takes along the right edge (0 without one): rows
    // lay out their content and accessory clear of it.
    double sectionIndexWidth() const { return indexTitles_.empty() ? 0 : kSectionIndexWidth; }
    // What a touch on the index does: asks the data source for the section and scrolls to it.
    void scrollToSectionIndexTitle(int index);

    // --- scrolling and selection ------------------------------------------------------
    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated);
    void scrollToNearestSelectedRow(TableViewScrollPosition position, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Programmatic selection: no delegate calls.
    void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    // A user's tap on a row: highlight, will-select (which may veto or redirect),
    // deselect of the old row (with its delegate calls), select, did-select.
    // Returns the row selected (nullopt when vetoed or not allowed).
    std::optional<IndexPath> userSelectRow(const IndexPath& ip);
    // A user's tap on a row's delete confirmation button (or on its insert
    // control): commits the editing style through the data source when the
    // row may be edited.
    bool userCommitEditingStyle(const IndexPath& ip);
    // A user's swipe across a row outside editing mode: the row shows its
    // delete button when the data source commits editing and the row's
    // editing style is delete. Whether it shows.
    bool userSwipeToDeleteRow(const IndexPath& ip);
    // The row showing its delete button, if any. A touch anywhere else in the
    // table, leaving editing mode and reloading hide it.
    std::optional<IndexPath> indexPathForDeleteConfirmation() const { return deleteConfirmation_; }
    void hideDeleteConfirmation(bool animated = true);
    // What the taps on a row's editing control and on its delete button do:
    // the delete control shows the button (or hides it again), the insert
    // control commits; the button commits the deletion.
    void editingControlTappedForCell(TableViewCell& cell);
    void deleteConfirmationTappedForCell(TableViewCell& cell);
    // A user's drag of a row in editing mode; the delegate may retarget it.
    bool userMoveRow(const IndexPath& from, const IndexPath& to);
    void accessoryButtonTappedForCell(TableViewCell& cell);

    // --- batched updates -----------------------------------------------------------------
    void beginUpdates();
    // Checks and applies the updates; ends the process when they do not add up.
    void endUpdates();
    // The same for updates that follow what saved data did (a fetched
    // results controller's report of a save or merge): when they do not add
    // up, the table is reloaded from its data source and what did not add up
    // is logged. False when it reloaded.
    bool endUpdatesOrReload();
    void insertSections(const std::set<int>& sections, TableViewRowAnimation a = TableViewRowAnimation::Fade);
    void deleteSections(const std::set<int>& sections, TableViewRowAnimation a = TableViewRowAnimation::Fade);
    void reloadSections(const std::set<int>& sections, TableViewRowAnimation a = TableViewRowAnimation::Fade);
    void moveSection(int from, int to);
    void insertRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation a = TableViewRowAnimation::Fade);
    void deleteRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation a = TableViewRowAnimation::Fade);
    void reloadRows(const std::vector<IndexPath>& rows,
                    TableViewRowAnimation a = TableViewRowAnimation::Fade);
    void moveRow(const IndexPath& from, const IndexPath& to);

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void layoutSubviews() override;
    // A grouped table's own background is the pinstriped one.
    void drawRect(gfx::Context& ctx, const Rect& rect) override;
    std::string className() const override { return "TableView"; }

private:
    class SwipeToDelete;
    // The row's editing style: none when the data source may not edit it,
    // else the delegate's (delete by default).
    TableViewCellEditingStyle editingStyleFor(const IndexPath& ip);
    // Whether the row's cell indents while editing (see the delegate's
    // shouldIndentWhileEditingRowAtIndexPath).
    bool indentsWhileEditing(const IndexPath& ip);
    // Whether a swipe across the row may offer to delete it.
    bool canSwipeToDelete(const IndexPath& ip);
    // Whether the touch may still choose the row it came down on.
    bool touchStillTaps(const Touch& touch) const;
    void showDeleteConfirmation(const IndexPath& ip, bool swiped);
    // The delegate's title for the row's delete button.
    std::string deleteButtonTitle(const IndexPath& ip);
    struct SectionGeometry {
        int rows = 0;
        double top = 0; // the section's top (its header's top)
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        double bottom() const;
    };
    struct Updates {
        std::set<int> insertedSections, deletedSections, reloadedSections;
        std::map<int, int> movedSections; // old -> new
        std::set<IndexPath> insertedRows, deletedRows, reloadedRows;
        std::map<IndexPath, IndexPath> movedRows; // old -> new
        bool empty() const;
    };

    void ensureLoaded() const;
    // Reads counts, titles and heights from the data source and delegate.
    std::vector<SectionGeometry> computeGeometry() const;
    void applyGeometry(std::vector<SectionGeometry> geometry);
    // What does not add up in the updates, if anything.
    std::optional<std::string> validate(const Updates& u,
                                        const std::vector<SectionGeometry>& newGeometry) const;
    bool finishUpdates(bool reloadWhenInconsistent);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& ip);
    std::shared_ptr<View> makeSupplementary(int section, bool header);
    void layoutCells();
    Rect cellFrame(const IndexPath& ip) const;
    void setHighlightedRow(const std::optional<IndexPath>& ip);
    bool validIndexPath(const IndexPath& ip) const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.88);
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    mutable bool loaded_ = false;
    std::vector<SectionGeometry> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    std::map<int, std::shared_ptr<View>> headers_;
    std::map<int, std::shared_ptr<View>> footers_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::optional<IndexPath> touchRow_; // the row a touch came down on, while it may still choose it
    std::optional<IndexPath> deleteConfirmation_;
    bool deleteConfirmationSwiped_ = false; // shown by a swipe, not by the editing control
    std::shared_ptr<SwipeToDelete> swipeToDelete_;
    int updateDepth_ = 0;
    Updates pending_;
    static constexpr double kSectionIndexWidth = 30;
    std::vector<std::string> indexTitles_;
    std::shared_ptr<View> indexView_;
};

} // namespace ui
