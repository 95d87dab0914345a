/*
 * Lays out a scrolling list of sections and rows from a data source, keeping cells only for rows
 * inside the bounds and pooling the rest by reuse identifier. computeGeometry asks the data source
 * and delegate for counts, titles and heights and yields each section's top and row positions.
 * applyGeometry stores that and sets the content size, and layoutCells then makes, moves or
 * recycles cells, headers and footers against the bounds. Touches, a swipe recogniser and the
 * cells' editing controls drive highlight, selection and the delete button through the delegate.
 * Batched updates collect changes, check them against the freshly computed geometry, and carry
 * surviving cells to their new index paths.
 */
#include "platform/ui/TableView.h"

#include "platform/foundation/Check.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Context.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/SystemText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace ui {

namespace {

// A grouped table's rows stand this far in from either side.
constexpr double kGroupedMargin = 10;
// drawRect draws pinstripes only while the table's background is still exactly this colour.
const Color kGroupedBackground = Color::fromRGBA255(215, 220, 228);
const Color kGroupedHeaderText = Color::fromRGBA255(77, 87, 107);
const Color kPlainHeaderBackground = Color::fromRGBA255(150, 162, 177);

// Where each old index lands after deleting `deleted` (old indexes), inserting
// `inserted` (new indexes) and moving `moves` (old -> new): -1 when it goes.
std::vector<int> mapIndexes(int oldCount, int newCount, const std::set<int>& deleted,
                            const std::set<int>& inserted, const std::map<int, int>& moves) {
    // Every old index starts as gone. New slots claimed by inserts or by move targets are marked
    // taken first, so the remaining old indexes fill the free slots in order.
    std::vector<int> result(static_cast<std::size_t>(std::max(0, oldCount)), -1);
    std::vector<bool> taken(static_cast<std::size_t>(std::max(0, newCount)), false);
    for (int i : inserted) {
        if (i >= 0 && i < newCount) {
            taken[static_cast<std::size_t>(i)] = true;
        }
    }
    for (auto [o, n] : moves) {
        if (o >= 0 && o < oldCount) {
            result[static_cast<std::size_t>(o)] = n;
        }
        if (n >= 0 && n < newCount) {
            taken[static_cast<std::size_t>(n)] = true;
        }
    }
    // For example, with 4 old and 4 new, delete {1} and insert {0}: slot 0 is taken, so old 0 goes
    // to 1, old 1 is skipped, old 2 goes to 2 and old 3 goes to 3.
    int next = 0;
    for (int o = 0; o < oldCount; ++o) {
        if (deleted.count(o) || moves.count(o)) {
            continue;
        }
        while (next < newCount && taken[static_cast<std::size_t>(next)]) {
            ++next;
        }
        // Old indexes still left once the free new slots run out map to -1.
        result[static_cast<std::size_t>(o)] = next < newCount ? next : -1;
        ++next;
    }
    return result;
}

// A section header or footer made for a title.
class TitleHeaderView : public View {
public:
    // Plain titles are white on a translucent grey-blue strip. Grouped titles are transparent with
    // a white shadow: headers get one truncated line, and footers wrap and are centred.
    TitleHeaderView(const std::string& title, TableViewStyle style, bool header)
        : header_(header), style_(style) {
        label_ = std::make_shared<Label>();
        label_->setText(title);
        if (style == TableViewStyle::Plain) {
            setBackgroundColor(kPlainHeaderBackground.withAlpha(0.9));
            label_->setFont(gfx::Font::boldSystem(18));
            label_->setTextColor(Color::white());
            label_->setShadowColor(Color::black(0.4));
        } else {
            setOpaque(false);
            label_->setFont(header ? gfx::Font::boldSystem(17) : gfx::Font::system(15));
            label_->setTextColor(kGroupedHeaderText);
            label_->setShadowColor(Color::white());
            label_->setShadowOffset(Size(0, 1));
            label_->setNumberOfLines(header ? 1 : 0);
            label_->setLineBreakMode(header ? gfx::LineBreakMode::TailTruncation
                                            : gfx::LineBreakMode::WordWrap);
            if (!header) {
                label_->setTextAlignment(gfx::TextAlignment::Center);
            }
        }
        addSubview(label_);
    }
    const std::shared_ptr<Label>& label() const { return label_; }
    void layoutSubviews() override {
        const Rect b = bounds();
        if (style_ == TableViewStyle::Plain) {
            label_->setFrame(Rect(12, 0, std::max(0.0, b.width() - 24), b.height()));
        } else if (header_) {
            // A grouped header's label, 30 high, is pinned 6 above the view's bottom, so any extra
            // height becomes space above it; for example, a view 46 high puts the label at y 10.
            // The label is inset 19 from each side.
            label_->setFrame(Rect(19, b.height() - 36, std::max(0.0, b.width() - 38), 30));
        } else {
            // A grouped footer's label fills the view, less 6 at the top and bottom and 19 at each
            // side.
            label_->setFrame(Rect(19, 6, std::max(0.0, b.width() - 38), std::max(0.0, b.height() - 12)));
        }
    }
    std::string className() const override { return "TableHeaderFooterView"; }

private:
    std::shared_ptr<Label> label_;
    bool header_;
    TableViewStyle style_;
};

// The section index along the table's right edge; a touch scrolls to the section.
class SectionIndexView : public View {
public:
    explicit SectionIndexView(TableView* table) : table_(table) { setOpaque(false); }
    std::vector<std::string> titles;
    // The height is split into one equal band per title and the result is clamped, so a touch
    // dragged above or below the strip still picks the first or last title. For example, 300 high
    // with 10 titles gives bands of 30, and y 95 picks index 3.
    int indexAt(double y) const {
        if (titles.empty() || bounds().height() <= 0) {
            return -1;
        }
        const double step = bounds().height() / static_cast<double>(titles.size());
        return std::clamp(static_cast<int>((y - bounds().y()) / step), 0,
                          static_cast<int>(titles.size()) - 1);
    }
    // Every phase of the touch scrolls, so sliding a finger down the index jumps from section to
    // section.
    void touchesBegan(const TouchSet& t) override { scrollFor(t); }
    void touchesMoved(const TouchSet& t) override { scrollFor(t); }
    void touchesEnded(const TouchSet& t) override { scrollFor(t); }
    void drawRect(gfx::Context& ctx, const Rect&) override {
        if (titles.empty()) {
            return;
        }
        const gfx::Font font = gfx::Font::boldSystem(11);
        const double step = bounds().height() / static_cast<double>(titles.size());
        ctx.setFillColor(Color::fromRGBA255(80, 90, 110));
        for (std::size_t i = 0; i < titles.size(); ++i) {
            // Each title is centred in its band by moving it down half of the band's height left
            // over after one line.
            ctx.drawText(titles[i],
                         Rect(0, step * static_cast<double>(i) + (step - font.lineHeight()) / 2,
                              bounds().width(), font.lineHeight() + 1),
                         font, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
        }
    }
    std::string className() const override { return "TableSectionIndexView"; }

private:
    void scrollFor(const TouchSet& t) {
        if (!t.empty()) {
            if (int i = indexAt(t.front().locationInView(this).y); i >= 0) {
                table_->scrollToSectionIndexTitle(i);
            }
        }
    }
    TableView* table_; // the table owns this view
};

} // namespace

// A finger moving right to left across a row: once it has gone far enough,
// mostly sideways, the row offers its delete button (and the touch is no
// longer the row's). Any other movement leaves the touch to scrolling and to
// the row.
class TableView::SwipeToDelete : public GestureRecognizer {
public:
    explicit SwipeToDelete(TableView* table) : table_(table) {}
    const std::optional<IndexPath>& row() const { return row_; }
    void touchesBegan(const TouchSet& touches) override {
        GestureRecognizer::touchesBegan(touches);
        // Only a fresh recognition records its start. A touch on no row, or on a row that cannot
        // be swiped, fails at once.
        if (touches.empty() || state() != GestureRecognizerState::Possible) {
            return;
        }
        start_ = touches.front().windowLocation;
        row_ = table_->indexPathForRowAtPoint(touches.front().locationInView(table_));
        if (!row_ || !table_->canSwipeToDelete(*row_)) {
            setState(GestureRecognizerState::Failed);
        }
    }
    void touchesMoved(const TouchSet& touches) override {
        GestureRecognizer::touchesMoved(touches);
        if (touches.empty() || state() != GestureRecognizerState::Possible) {
            return;
        }
        // While the touch still counts as a possible tap, nothing is decided, so small jitters
        // neither fail nor end the swipe.
        if (touches.front().mayTap) {
            return;
        }
        const Point d = touches.front().windowLocation - start_;
        // Any rightward movement, or any path at 45 degrees or steeper, fails the swipe. For
        // example, a move of (-31, 10) ends it, (-31, 31) fails it, and (-20, 5) leaves it
        // possible.
        if (d.x >= 0 || std::fabs(d.y) >= std::fabs(d.x)) {
            setState(GestureRecognizerState::Failed);
        } else if (-d.x >= kDistance) {
            // Ending fires the table's target; when allowedToBegin refuses, the swipe fails
            // instead.
            setState(allowedToBegin() ? GestureRecognizerState::Ended : GestureRecognizerState::Failed);
        }
    }
    void touchesEnded(const TouchSet& touches) override {
        GestureRecognizer::touchesEnded(touches);
        // Lifting the finger before the distance is reached fails the swipe.
        if (state() == GestureRecognizerState::Possible) {
            setState(GestureRecognizerState::Failed);
        }
    }
    void reset() override {
        GestureRecognizer::reset();
        // The recorded row is cleared on reset, so a later recognition cannot report a stale row.
        row_.reset();
    }

    // How far right to left the finger must go.
    static constexpr double kDistance = 30;

private:
    TableView* table_; // the table owns its recogniser
    Point start_;
    std::optional<IndexPath> row_;
};

// A section ends after its last row, or after its header when it has no rows, plus its footer. For
// example, top 0, header 22, rows at 22 and 66 each 44 high, and footer 22 give a bottom of 132.
double TableView::SectionGeometry::bottom() const {
    double y = top + headerHeight;
    if (!rowTops.empty()) {
        y = rowTops.back() + rowHeights.back();
    }
    return y + footerHeight;
}

bool TableView::Updates::empty() const {
    return insertedSections.empty() && deletedSections.empty() && reloadedSections.empty() &&
           movedSections.empty() && insertedRows.empty() && deletedRows.empty() && reloadedRows.empty() &&
           movedRows.empty();
}

// Plain tables default to headers and footers 22 high; grouped ones default to 10.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame), style_(style), sectionHeaderHeight_(style == TableViewStyle::Plain ? 22 : 10),
      sectionFooterHeight_(style == TableViewStyle::Plain ? 22 : 10) {
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white() : kGroupedBackground);
    // A table follows a drag down or up even when its rows fit.
    setAlwaysBounceVertical(true);
    swipeToDelete_ = std::make_shared<SwipeToDelete>(this);
    // The target runs on every state change, so it acts only when the state is Ended and a row was
    // recorded.
    swipeToDelete_->addTarget([this](GestureRecognizer&) {
        if (auto row = swipeToDelete_->row();
            row && swipeToDelete_->state() == GestureRecognizerState::Ended) {
            userSwipeToDeleteRow(*row);
        }
    });
    addGestureRecognizer(swipeToDelete_);
}

void TableView::drawRect(gfx::Context& ctx, const Rect&) {
    // The pinstripes stand only for the default grouped colour; any other background colour shows
    // instead.
    if (style_ == TableViewStyle::Grouped && backgroundColor() == kGroupedBackground) {
        look::drawPinstripes(ctx, bounds());
    }
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    // The table delegate is also installed as the scroll delegate, so clearing it clears the
    // scrolling callbacks too.
    if (auto strong = d.lock()) {
        setScrollDelegate(std::static_pointer_cast<ScrollViewDelegate>(strong));
    } else {
        setScrollDelegate({});
    }
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    // Before the first load, geometry waits for ensureLoaded; after it, each height setter
    // recomputes everything at once.
    if (loaded_) {
        applyGeometry(computeGeometry());
    }
}

void TableView::setSectionHeaderHeight(double h) {
    sectionHeaderHeight_ = h;
    if (loaded_) {
        applyGeometry(computeGeometry());
    }
}

void TableView::setSectionFooterHeight(double h) {
    sectionFooterHeight_ = h;
    if (loaded_) {
        applyGeometry(computeGeometry());
    }
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Only cells on screen exist to redraw; cells made later pick up the new value when drawn.
    for (auto& [ip, cell] : visible_) {
        cell->setNeedsDisplay();
    }
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    for (auto& [ip, cell] : visible_) {
        cell->setNeedsDisplay();
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    replaceSubview(tableHeaderView_, std::move(v));
    if (loaded_) {
        applyGeometry(computeGeometry());
    }
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    replaceSubview(tableFooterView_, std::move(v));
    if (loaded_) {
        applyGeometry(computeGeometry());
    }
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    // Index 0 keeps the background view behind every cell, header and footer.
    replaceSubview(backgroundView_, std::move(v), 0);
    setNeedsLayout();
}

void TableView::setEditing(bool editing, bool animated) {
    // Any delete button on offer goes before the editing state changes.
    hideDeleteConfirmation(animated);
    editing_ = editing;
    for (auto& [ip, cell] : visible_) {
        // Each visible cell learns its indent and editing style before it switches mode, so it
        // enters editing with the right control.
        cell->setShouldIndentWhileEditing(indentsWhileEditing(ip));
        cell->setEditingStyle(editingStyleFor(ip));
        cell->setEditing(editing, animated);
    }
}

TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& ip) {
    auto ds = dataSource_.lock();
    // A row the data source marks as not editable has no editing style, whatever the delegate
    // says. Without a delegate, the style is Delete.
    if (ds && !ds->canEditRowAtIndexPath(*this, ip)) {
        return TableViewCellEditingStyle::None;
    }
    auto d = delegate_.lock();
    return d ? d->editingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete;
}

bool TableView::indentsWhileEditing(const IndexPath& ip) {
    auto d = delegate_.lock();
    auto ds = dataSource_.lock();
    // Without a data source, every row counts as editable.
    const bool editable = !ds || ds->canEditRowAtIndexPath(*this, ip);
    // A row indents when it shows an editing control or a move control, unless the delegate
    // declines.
    const bool control = editingStyleFor(ip) != TableViewCellEditingStyle::None ||
                         (editable && ds && ds->canMoveRowAtIndexPath(*this, ip));
    return control && (!d || d->shouldIndentWhileEditingRowAtIndexPath(*this, ip));
}

bool TableView::canSwipeToDelete(const IndexPath& ip) {
    auto ds = dataSource_.lock();
    // A swipe deletes only outside editing, with a data source that commits edits, on a valid row
    // whose style is Delete.
    return !editing_ && ds && ds->commitsEditingStyle(*this) && validIndexPath(ip) &&
           editingStyleFor(ip) == TableViewCellEditingStyle::Delete;
}

std::string TableViewDelegate::titleForDeleteConfirmationButton(TableView&, const IndexPath&) {
    return systemText("Delete");
}

// --- data ----------------------------------------------------------------------------

std::vector<TableView::SectionGeometry> TableView::computeGeometry() const {
    // Without a data source the geometry is empty, and the table shows no sections.
    std::vector<SectionGeometry> out;
    auto ds = dataSource_.lock();
    if (!ds) {
        return out;
    }
    // The data source and delegate take a mutable table, hence the const_cast in this const
    // method.
    auto self = const_cast<TableView*>(this);
    auto d = delegate_.lock();
    const int n = std::max(0, ds->numberOfSectionsInTableView(*self));
    // The first section starts below the table header view's current height.
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    out.resize(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) {
        auto& g = out[static_cast<std::size_t>(s)];
        g.rows = std::max(0, ds->numberOfRowsInSection(*self, s));
        g.headerTitle = ds->titleForHeaderInSection(*self, s);
        g.footerTitle = ds->titleForFooterInSection(*self, s);
        std::optional<double> hh = d ? d->heightForHeaderInSection(*self, s) : std::nullopt;
        std::optional<double> fh = d ? d->heightForFooterInSection(*self, s) : std::nullopt;
        if (style_ == TableViewStyle::Plain) {
            // A plain section gets a header or footer only when it has a title or the delegate
            // gives a height.
            g.headerHeight = hh.value_or(g.headerTitle ? sectionHeaderHeight_ : 0);
            g.footerHeight = fh.value_or(g.footerTitle ? sectionFooterHeight_ : 0);
        } else {
            // A grouped section always keeps a gap of the base height, with 36 more for a header
            // title and 30 more for a footer title; for example, a titled header with the default
            // base of 10 is 46 high.
            g.headerHeight = hh.value_or(g.headerTitle ? sectionHeaderHeight_ + 36 : sectionHeaderHeight_);
            g.footerHeight = fh.value_or(g.footerTitle ? sectionFooterHeight_ + 30 : sectionFooterHeight_);
        }
        // Negative heights from the delegate are raised to 0.
        g.headerHeight = std::max(0.0, g.headerHeight);
        g.footerHeight = std::max(0.0, g.footerHeight);
        g.top = y;
        y += g.headerHeight;
        g.rowTops.reserve(static_cast<std::size_t>(g.rows));
        g.rowHeights.reserve(static_cast<std::size_t>(g.rows));
        for (int r = 0; r < g.rows; ++r) {
            // Each row's height is the delegate's if given, else rowHeight_, and never below 0.
            // For example, rows 44 high after a header 22 high at top 0 start at 22, 66 and 110.
            const double h =
                std::max(0.0, d ? d->heightForRowAtIndexPath(*self, IndexPath(s, r)).value_or(rowHeight_)
                                : rowHeight_);
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        y += g.footerHeight;
    }
    return out;
}

void TableView::applyGeometry(std::vector<SectionGeometry> geometry) {
    sections_ = std::move(geometry);
    // From here on the table counts as loaded, so setters recompute and ensureLoaded does nothing.
    loaded_ = true;
    auto ds = dataSource_.lock();
    const bool hadIndex = !indexTitles_.empty();
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    // Cells relayout only when the index appears or disappears, not when its titles merely change.
    if (hadIndex != !indexTitles_.empty()) {
        // The rows on screen make room for the index, or take it back.
        for (auto& [ip, cell] : visible_) {
            cell->setNeedsLayout();
        }
    }
    // Every header and footer view is dropped, since sections may have moved; the next layout
    // makes them again for the sections on screen.
    for (auto& [s, v] : headers_) {
        v->removeFromSuperview();
    }
    for (auto& [s, v] : footers_) {
        v->removeFromSuperview();
    }
    headers_.clear();
    footers_.clear();
    // The content height is the last section's bottom, or just the table header when there are no
    // sections. The table footer view is placed there and adds its own height.
    double height = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().height() : 0)
                                      : sections_.back().bottom();
    if (tableFooterView_) {
        tableFooterView_->setFrame(Rect(0, height, bounds().width(), tableFooterView_->frame().height()));
        height += tableFooterView_->frame().height();
    }
    setContentSize(Size(bounds().width(), height));
    setNeedsLayout();
}

void TableView::ensureLoaded() const {
    if (!loaded_) {
        const_cast<TableView*>(this)->reloadData();
    }
}

void TableView::reloadData() {
    // Every on-screen cell goes back to the pool before the geometry is rebuilt.
    for (auto& [ip, cell] : std::map<IndexPath, std::shared_ptr<TableViewCell>>(visible_)) {
        recycle(cell);
    }
    visible_.clear();
    // Selection, highlight, the tracked touch row and any delete button are all reset, since their
    // index paths may no longer exist.
    selected_.reset();
    highlighted_.reset();
    touchRow_.reset();
    hideDeleteConfirmation(false);
    applyGeometry(computeGeometry());
    notifyDidReloadData();
}

int TableView::numberOfSections() const {
    ensureLoaded();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) const {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) {
        return 0;
    }
    return sections_[static_cast<std::size_t>(section)].rows;
}

bool TableView::validIndexPath(const IndexPath& ip) const {
    return ip.section >= 0 && ip.section < static_cast<int>(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[static_cast<std::size_t>(ip.section)].rows;
}

// Layout runs first, so the list matches the current scroll position.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : visible_) {
        out.push_back(cell);
    }
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) {
        out.push_back(ip);
    }
    return out;
}

// This gives only cells on screen; a valid row that is scrolled away gives null.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [ip, c] : visible_) {
        if (c.get() == &cell) {
            return ip;
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const Point& p) const {
    ensureLoaded();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& g = sections_[static_cast<std::size_t>(s)];
        // Sections that do not span the point, or that have no rows, are skipped. The first
        // section that does span it decides the answer.
        if (p.y < g.top || p.y >= g.bottom() || g.rowTops.empty()) {
            continue;
        }
        // upper_bound finds the first row starting below the point, and the row before it is the
        // candidate. For example, with tops 22 and 66, y 50 gives row 0, while y 10 falls in the
        // header and gives none.
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), p.y);
        if (it == g.rowTops.begin()) {
            return std::nullopt;
        }
        const int r = static_cast<int>(it - g.rowTops.begin()) - 1;
        // A point past the last row falls in the footer and gives none.
        if (p.y < g.rowTops[static_cast<std::size_t>(r)] + g.rowHeights[static_cast<std::size_t>(r)]) {
            return IndexPath(s, r);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// An empty pool gives null, leaving the data source to make a new cell. Otherwise the most
// recently recycled cell comes back first.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) {
        return nullptr;
    }
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    // Cells leave unhighlighted and without a delete button, so a reused cell starts plain.
    if (highlighted_ && cell == cellForRowAtIndexPath(*highlighted_)) {
        cell->setHighlighted(false);
    }
    cell->setShowingDeleteConfirmation(false, {});
    cell->removeFromSuperview();
    // Cells with an empty identifier are not pooled and are let go.
    if (!cell->reuseIdentifier().empty()) {
        reusePool_[cell->reuseIdentifier()].push_back(cell);
    }
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    layoutIfNeeded();
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) {
    layoutIfNeeded();
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

Rect TableView::rectForSection(int section) const {
    ensureLoaded();
    // A section out of range gives an empty rect here and in the other rect queries.
    if (section < 0 || section >= static_cast<int>(sections_.size())) {
        return Rect();
    }
    const auto& g = sections_[static_cast<std::size_t>(section)];
    return Rect(0, g.top, bounds().width(), g.bottom() - g.top);
}

Rect TableView::rectForHeaderInSection(int section) const {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) {
        return Rect();
    }
    const auto& g = sections_[static_cast<std::size_t>(section)];
    return Rect(0, g.top, bounds().width(), g.headerHeight);
}

Rect TableView::rectForFooterInSection(int section) const {
    ensureLoaded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) {
        return Rect();
    }
    const auto& g = sections_[static_cast<std::size_t>(section)];
    // The footer occupies the last footerHeight of the section, measured up from its bottom.
    return Rect(0, g.bottom() - g.footerHeight, bounds().width(), g.footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    ensureLoaded();
    if (!validIndexPath(ip)) {
        return Rect();
    }
    const auto& g = sections_[static_cast<std::size_t>(ip.section)];
    return Rect(0, g.rowTops[static_cast<std::size_t>(ip.row)], bounds().width(),
                g.rowHeights[static_cast<std::size_t>(ip.row)]);
}

double TableView::cellWidth() const {
    // Grouped rows are inset 10 on each side; a table 320 wide gives cells 300 wide at x 10.
    return style_ == TableViewStyle::Grouped ? std::max(0.0, bounds().width() - 2 * kGroupedMargin)
                                             : bounds().width();
}

Rect TableView::cellFrame(const IndexPath& ip) const {
    Rect r = rectForRowAtIndexPath(ip);
    if (style_ == TableViewStyle::Grouped) {
        r = Rect(r.x() + kGroupedMargin, r.y(), cellWidth(), r.height());
    }
    return r;
}

std::vector<std::string> TableView::sectionIndexTitles() {
    ensureLoaded();
    return indexTitles_;
}

void TableView::scrollToSectionIndexTitle(int index) {
    auto ds = dataSource_.lock();
    if (!ds) {
        return;
    }
    // The index titles come from the loaded data. The data source maps the chosen title to a
    // section, and a section out of range is ignored.
    const auto titles = sectionIndexTitles();
    if (index < 0 || index >= static_cast<int>(titles.size())) {
        return;
    }
    const int section =
        ds->sectionForSectionIndexTitle(*this, titles[static_cast<std::size_t>(index)], index);
    if (section < 0 || section >= numberOfSections()) {
        return;
    }
    const Rect r = rectForSection(section);
    // The section's top is brought to the top of the view, held within the scrollable range.
    setContentOffset(
        Point(contentOffset().x, std::clamp(r.y(), minimumContentOffset().y, maximumContentOffset().y)));
}

// --- layout ------------------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    // Without a data source nothing is made, and layout skips the row.
    auto ds = dataSource_.lock();
    if (!ds) {
        return nullptr;
    }
    auto cell = ds->cellForRowAtIndexPath(*this, ip);
    // A data source must return a cell for every row it counts.
    FND_CHECK(cell, "the table's data source returned no cell for row " + ip.description());
    // The cell gets its table, editing, delete-button and selection state and its frame before
    // willDisplayCell, so the delegate sees it as it will appear.
    cell->setTableView(std::static_pointer_cast<TableView>(shared_from_this()));
    cell->setShouldIndentWhileEditing(indentsWhileEditing(ip));
    cell->setEditingStyle(editingStyleFor(ip));
    cell->setEditing(editing_);
    if (deleteConfirmation_ == ip) {
        cell->setShowingDeleteConfirmation(true, deleteButtonTitle(ip));
    }
    cell->setSelected(selected_ == ip);
    cell->setFrame(cellFrame(ip));
    if (auto d = delegate_.lock()) {
        d->willDisplayCell(*this, *cell, ip);
    }
    return cell;
}

// The delegate's own view wins. Otherwise a non-empty title gets a TitleHeaderView, and an empty
// or absent title gets no view.
std::shared_ptr<View> TableView::makeSupplementary(int section, bool header) {
    auto d = delegate_.lock();
    std::shared_ptr<View> v =
        d ? (header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section))
          : nullptr;
    if (v) {
        return v;
    }
    const auto& g = sections_[static_cast<std::size_t>(section)];
    const auto& title = header ? g.headerTitle : g.footerTitle;
    if (title && !title->empty()) {
        return std::make_shared<TitleHeaderView>(*title, style_, header);
    }
    return nullptr;
}

void TableView::layoutSubviews() {
    // Any layout loads the data on first use.
    ensureLoaded();
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
    }
    if (tableHeaderView_) {
        // The table header always sits at the content's top, spanning the width.
        tableHeaderView_->setFrame(Rect(0, 0, bounds().width(), tableHeaderView_->frame().height()));
    }
    layoutCells();
    if (!indexTitles_.empty()) {
        if (!indexView_) {
            indexView_ = std::make_shared<SectionIndexView>(this);
        }
        static_cast<SectionIndexView&>(*indexView_).titles = indexTitles_;
        // The index strip is kSectionIndexWidth wide down the right of the bounds, taking the
        // bounds' top as its own.
        indexView_->setFrame(Rect(bounds().maxX() - kSectionIndexWidth, bounds().minY(), kSectionIndexWidth,
                                  bounds().height()));
        indexView_->setNeedsDisplay();
        addSubview(indexView_); // kept in front
    } else if (indexView_) {
        indexView_->removeFromSuperview();
    }
}

void TableView::layoutCells() {
    // The bounds serve as the window of content that needs cells.
    const Rect visible = bounds();
    std::set<IndexPath> needed;
    std::set<int> visibleSections;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& g = sections_[static_cast<std::size_t>(s)];
        // A section that only touches the window at an edge counts as off screen.
        if (g.bottom() <= visible.minY() || g.top >= visible.maxY()) {
            continue;
        }
        visibleSections.insert(s);
        // The search starts from the row containing the window's top, found by binary search
        // rather than by scanning from row 0.
        auto first = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), visible.minY());
        int r = std::max(0, static_cast<int>(first - g.rowTops.begin()) - 1);
        for (; r < g.rows; ++r) {
            const double top = g.rowTops[static_cast<std::size_t>(r)];
            if (top >= visible.maxY()) {
                break;
            }
            // Rows of zero height never get cells.
            if (top + g.rowHeights[static_cast<std::size_t>(r)] > visible.minY() &&
                g.rowHeights[static_cast<std::size_t>(r)] > 0) {
                needed.insert(IndexPath(s, r));
            }
        }
    }
    // Cells for rows that are no longer needed go to the pool before new cells are asked for, so
    // they can be reused in the same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!needed.count(it->first)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    // Cells go just above the background view, if there is one, so headers, footers and the index,
    // which are added later on top, stay over them.
    const std::size_t cellBase = backgroundView_ ? 1 : 0;
    for (const auto& ip : needed) {
        auto it = visible_.find(ip);
        if (it == visible_.end()) {
            auto cell = makeCell(ip);
            if (!cell) {
                continue;
            }
            visible_[ip] = cell;
            // Rows are drawn once and moved while the table scrolls.
            cell->setShouldRasterize(true);
            // Rows are inserted just above the background view.
            insertSubview(cell, cellBase);
        } else {
            // Cells already on screen are only moved to their current frames.
            it->second->setFrame(cellFrame(ip));
        }
    }
    // Section headers and footers for the visible sections, above the cells.
    auto place = [&](std::map<int, std::shared_ptr<View>>& views, bool header) {
        for (auto it = views.begin(); it != views.end();) {
            if (!visibleSections.count(it->first)) {
                it->second->removeFromSuperview();
                it = views.erase(it);
            } else {
                ++it;
            }
        }
        for (int s : visibleSections) {
            Rect r = header ? rectForHeaderInSection(s) : rectForFooterInSection(s);
            // Headers and footers of zero height get no view.
            if (r.height() <= 0) {
                continue;
            }
            if (header && style_ == TableViewStyle::Plain) {
                // Plain headers float at the top while their section is on screen.
                const auto& g = sections_[static_cast<std::size_t>(s)];
                // A plain header follows the window's top but never leaves its section: it goes no
                // higher than the section's top and no lower than just above the footer. For
                // example, a section from 100 to 400 with a header 22 high and no footer puts the
                // header at 300 at offset 300, and at 378 at offset 390.
                const double lowest = g.bottom() - g.footerHeight - r.height();
                r.origin.y = std::max(g.top, std::min(visible.minY(), lowest));
            }
            auto& v = views[s];
            if (!v) {
                v = makeSupplementary(s, header);
                if (!v) {
                    // views[s] created an empty entry, which is removed when there is nothing to
                    // show.
                    views.erase(s);
                    continue;
                }
                // A view made once is kept while its section stays visible, and is only reframed.
                v->setShouldRasterize(true);
                addSubview(v);
            }
            v->setFrame(r);
        }
    };
    place(headers_, true);
    place(footers_, false);
}

// --- scrolling and selection --------------------------------------------------------------

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    ensureLoaded();
    // Scrolling to a row that does not exist fails a check.
    FND_CHECK(validIndexPath(ip), "attempt to scroll to invalid index path " + ip.description());
    const Rect r = rectForRowAtIndexPath(ip);
    const Rect b = bounds();
    // A plain table's section header floats over the top of the view while
    // its rows pass under it: a row brought to the top goes below it.
    const double header = style_ == TableViewStyle::Plain ? rectForHeaderInSection(ip.section).height() : 0;
    double y = b.y();
    switch (position) {
    case TableViewScrollPosition::Top:
        y = r.minY() - header;
        break;
    // Middle centres the row; for example, a row from 200 to 244 in a view 400 high gives offset
    // 22.
    case TableViewScrollPosition::Middle:
        y = r.midY() - b.height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - b.height();
        break;
    case TableViewScrollPosition::None:
        // None scrolls only as far as needed: up when the row is above the window or under a
        // floating header, down when it is below. A fully visible row leaves the current offset.
        if (r.minY() < b.minY() + header) {
            y = r.minY() - header;
        } else if (r.maxY() > b.maxY()) {
            y = r.maxY() - b.height();
        }
        break;
    }
    // The offset is clamped, so rows near either end do not scroll past the content.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(Point(b.x(), y), animated);
}

void TableView::scrollToNearestSelectedRow(TableViewScrollPosition position, bool animated) {
    if (selected_) {
        scrollToRowAtIndexPath(*selected_, position, animated);
    }
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    // Selecting in code tells the delegate nothing. An empty or invalid path just clears the
    // selection.
    ensureLoaded();
    if (selected_) {
        if (auto c = cellForRowAtIndexPath(*selected_)) {
            c->setSelected(false, animated);
        }
    }
    selected_ = ip && validIndexPath(*ip) ? ip : std::nullopt;
    if (selected_) {
        if (auto c = cellForRowAtIndexPath(*selected_)) {
            c->setSelected(true, animated);
        }
        // Scrolling happens only when a row ends up selected and a position other than None is
        // asked for.
        if (position != TableViewScrollPosition::None) {
            scrollToRowAtIndexPath(*selected_, position, animated);
        }
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    // The row's cell is deselected even when that row was not the recorded selection.
    if (selected_ == ip) {
        selected_.reset();
    }
    if (auto c = cellForRowAtIndexPath(ip)) {
        c->setSelected(false, animated);
    }
}

void TableView::setHighlightedRow(const std::optional<IndexPath>& ip) {
    auto d = delegate_.lock();
    // The old row is cleared before the delegate hears of it, so the delegate sees no highlight
    // while being told.
    if (highlighted_ && highlighted_ != ip) {
        const IndexPath old = *highlighted_;
        highlighted_.reset();
        if (auto c = cellForRowAtIndexPath(old)) {
            c->setHighlighted(false);
        }
        if (d) {
            d->didUnhighlightRowAtIndexPath(*this, old);
        }
    }
    // A delegate that declines leaves no row highlighted, since the old highlight is already gone.
    if (ip && highlighted_ != ip) {
        if (d && !d->shouldHighlightRowAtIndexPath(*this, *ip)) {
            return;
        }
        highlighted_ = ip;
        if (auto c = cellForRowAtIndexPath(*ip)) {
            c->setHighlighted(true);
        }
        if (d) {
            d->didHighlightRowAtIndexPath(*this, *ip);
        }
    }
}

std::optional<IndexPath> TableView::userSelectRow(const IndexPath& ip) {
    ensureLoaded();
    // Holding a strong reference keeps the table alive through delegate calls that may release it.
    auto self = shared_from_this();
    if (!validIndexPath(ip) || !allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) {
        return std::nullopt;
    }
    auto d = delegate_.lock();
    // The row is highlighted only while willSelect runs, then unhighlighted. The delegate may
    // return another row, or none to cancel.
    setHighlightedRow(ip);
    std::optional<IndexPath> target =
        d ? d->willSelectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    setHighlightedRow(std::nullopt);
    if (!target || !validIndexPath(*target)) {
        return std::nullopt;
    }
    // Switching rows asks willDeselect, which may redirect or cancel the deselection; the new row
    // is selected either way.
    if (selected_ && *selected_ != *target) {
        const IndexPath old = *selected_;
        std::optional<IndexPath> deselect =
            d ? d->willDeselectRowAtIndexPath(*this, old) : std::optional(old);
        if (deselect) {
            deselectRowAtIndexPath(*deselect, false);
            if (d) {
                d->didDeselectRowAtIndexPath(*this, *deselect);
            }
        }
    }
    // Choosing the row that is already selected still reports didSelect.
    selected_ = target;
    if (auto c = cellForRowAtIndexPath(*target)) {
        c->setSelected(true);
    }
    if (d) {
        d->didSelectRowAtIndexPath(*this, *target);
    }
    return target;
}

bool TableView::userCommitEditingStyle(const IndexPath& ip) {
    ensureLoaded();
    auto ds = dataSource_.lock();
    // With no data source, an invalid path or no editing style, nothing is committed and false is
    // returned.
    if (!ds || !validIndexPath(ip)) {
        return false;
    }
    auto self = shared_from_this();
    const auto style = editingStyleFor(ip);
    if (style == TableViewCellEditingStyle::None) {
        return false;
    }
    // The button goes before the data source changes the rows.
    hideDeleteConfirmation(false);
    ds->commitEditingStyle(*this, style, ip);
    return true;
}

bool TableView::userSwipeToDeleteRow(const IndexPath& ip) {
    ensureLoaded();
    if (!canSwipeToDelete(ip)) {
        return false;
    }
    // A repeat swipe on the row already offering the button changes nothing, but still returns
    // true.
    if (deleteConfirmation_ != ip) {
        hideDeleteConfirmation();
        showDeleteConfirmation(ip, true);
    }
    return true;
}

void TableView::showDeleteConfirmation(const IndexPath& ip, bool swiped) {
    auto self = shared_from_this();
    // Any highlight goes, so the row does not look tapped while it offers the button.
    setHighlightedRow(std::nullopt);
    deleteConfirmation_ = ip;
    deleteConfirmationSwiped_ = swiped;
    // Only swipes bracket the button with willBegin and didEnd editing calls; buttons shown from
    // the editing control do not.
    if (auto d = delegate_.lock(); d && swiped) {
        d->willBeginEditingRowAtIndexPath(*this, ip);
    }
    if (auto cell = cellForRowAtIndexPath(ip)) {
        cell->setShowingDeleteConfirmation(true, deleteButtonTitle(ip), true);
    }
}

void TableView::hideDeleteConfirmation(bool animated) {
    if (!deleteConfirmation_) {
        return;
    }
    const IndexPath ip = *deleteConfirmation_;
    const bool swiped = deleteConfirmationSwiped_;
    // The state is cleared before the cell and delegate are told, so a call that comes back in
    // sees no button.
    deleteConfirmation_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) {
        cell->setShowingDeleteConfirmation(false, {}, animated);
    }
    if (auto d = delegate_.lock(); d && swiped) {
        d->didEndEditingRowAtIndexPath(*this, ip);
    }
}

std::string TableView::deleteButtonTitle(const IndexPath& ip) {
    auto d = delegate_.lock();
    return d ? d->titleForDeleteConfirmationButton(*this, ip) : systemText("Delete");
}

void TableView::editingControlTappedForCell(TableViewCell& cell) {
    const auto ip = indexPathForCell(cell);
    if (!ip || !editing_) {
        return;
    }
    auto self = shared_from_this();
    // A Delete control toggles the button for its row, hiding any button on another row first. An
    // Insert control commits at once.
    switch (editingStyleFor(*ip)) {
    case TableViewCellEditingStyle::Delete:
        if (deleteConfirmation_ == ip) {
            hideDeleteConfirmation();
        } else {
            hideDeleteConfirmation();
            showDeleteConfirmation(*ip, false);
        }
        break;
    case TableViewCellEditingStyle::Insert:
        userCommitEditingStyle(*ip);
        break;
    case TableViewCellEditingStyle::None:
        break;
    }
}

void TableView::deleteConfirmationTappedForCell(TableViewCell& cell) {
    const auto ip = indexPathForCell(cell);
    // Only the row currently offering the button commits.
    if (ip && ip == deleteConfirmation_) {
        userCommitEditingStyle(*ip);
    }
}

bool TableView::userMoveRow(const IndexPath& from, const IndexPath& to) {
    ensureLoaded();
    auto ds = dataSource_.lock();
    // A move the data source does not allow is refused. Otherwise the delegate may redirect the
    // target before the data source moves the row.
    if (!ds || !validIndexPath(from) || !ds->canMoveRowAtIndexPath(*this, from)) {
        return false;
    }
    auto self = shared_from_this();
    auto d = delegate_.lock();
    const IndexPath target = d ? d->targetIndexPathForMove(*this, from, to) : to;
    ds->moveRowAtIndexPath(*this, from, target);
    // The data source has moved the row already; show the new order.
    for (auto& [ip, cell] : std::map<IndexPath, std::shared_ptr<TableViewCell>>(visible_)) {
        recycle(cell);
    }
    visible_.clear();
    // The selection follows the moved row only; other selected rows keep their recorded index
    // path.
    if (selected_ == from) {
        selected_ = target;
    }
    // Geometry is recomputed from the data source's new counts, and the next layout makes fresh
    // cells for every visible row.
    applyGeometry(computeGeometry());
    return true;
}

void TableView::accessoryButtonTappedForCell(TableViewCell& cell) {
    auto ip = indexPathForCell(cell);
    if (!ip) {
        return;
    }
    if (auto d = delegate_.lock()) {
        d->accessoryButtonTappedForRowWithIndexPath(*this, *ip);
    }
}

void TableView::touchesBegan(const TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    // A touch anywhere but on the delete button takes the button away, and
    // does nothing else.
    if (deleteConfirmation_) {
        // The touch is not tracked, so its end selects nothing.
        hideDeleteConfirmation();
        touchRow_.reset();
        return;
    }
    touchRow_ = indexPathForRowAtPoint(touches.front().locationInView(this));
    // The touched row is tracked even when selection is off, but it is highlighted only when
    // selection is allowed.
    if (touchRow_ && allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_)) {
        setHighlightedRow(touchRow_);
    }
}

// A touch chooses its row only as a tap on it: once the finger has gone
// further than a tap may, in any direction, or onto another row, the row
// it came down on is no longer chosen.
bool TableView::touchStillTaps(const Touch& touch) const {
    // The tap holds only while the finger is still over the row it came down on and still counts
    // as a possible tap.
    return touchRow_ && touch.mayTap && indexPathForRowAtPoint(touch.locationInView(this)) == touchRow_;
}

void TableView::touchesMoved(const TouchSet& touches) {
    if (!touches.empty() && touchRow_ && !touchStillTaps(touches.front())) {
        setHighlightedRow(std::nullopt);
        touchRow_.reset();
    }
}

void TableView::touchesEnded(const TouchSet& touches) {
    // A touch that stopped tapping, or an end with no touches, clears the tracking and the
    // highlight and selects nothing.
    if (touches.empty() || !touchStillTaps(touches.front())) {
        touchRow_.reset();
        setHighlightedRow(std::nullopt);
        return;
    }
    // touchRow_ is cleared before selecting, so anything that comes back in during selection sees
    // no pending touch.
    const IndexPath row = *std::exchange(touchRow_, std::nullopt);
    userSelectRow(row);
}

void TableView::touchesCancelled(const TouchSet&) {
    touchRow_.reset();
    setHighlightedRow(std::nullopt);
}

// --- batched updates -------------------------------------------------------------------------

void TableView::beginUpdates() {
    // Data is loaded first, so changes are measured against loaded geometry. Calls nest, and only
    // the outermost close applies them.
    ensureLoaded();
    ++updateDepth_;
}

void TableView::insertSections(const std::set<int>& sections, TableViewRowAnimation) {
    // Each single change is its own one-step batch, or only adds to pending_ inside an open one.
    // The animation argument is not used.
    beginUpdates();
    pending_.insertedSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::deleteSections(const std::set<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.deletedSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::reloadSections(const std::set<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.reloadedSections.insert(sections.begin(), sections.end());
    endUpdates();
}

void TableView::moveSection(int from, int to) {
    beginUpdates();
    // A second move from the same section replaces the first; moveRow behaves the same.
    pending_.movedSections[from] = to;
    endUpdates();
}

void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    pending_.insertedRows.insert(rows.begin(), rows.end());
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    pending_.deletedRows.insert(rows.begin(), rows.end());
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    beginUpdates();
    pending_.reloadedRows.insert(rows.begin(), rows.end());
    endUpdates();
}

void TableView::moveRow(const IndexPath& from, const IndexPath& to) {
    beginUpdates();
    pending_.movedRows[from] = to;
    endUpdates();
}

std::optional<std::string> TableView::validate(const Updates& u,
                                               const std::vector<SectionGeometry>& next) const {
    const int oldN = static_cast<int>(sections_.size());
    const int newN = static_cast<int>(next.size());
    auto oldRows = [&](int s) { return sections_[static_cast<std::size_t>(s)].rows; };
    auto newRows = [&](int s) { return next[static_cast<std::size_t>(s)].rows; };
    // Deletes and reloads name old sections, inserts name new ones, and a move goes from an old
    // section to a new one.
    for (int s : u.deletedSections) {
        if (s < 0 || s >= oldN) {
            return std::string("attempt to delete section " + std::to_string(s) + ", but there are only " +
                               std::to_string(oldN) + " sections before the update");
        }
    }
    for (int s : u.reloadedSections) {
        if (s < 0 || s >= oldN) {
            return std::string("attempt to reload section " + std::to_string(s) + ", but there are only " +
                               std::to_string(oldN) + " sections before the update");
        }
    }
    for (int s : u.insertedSections) {
        if (s < 0 || s >= newN) {
            return std::string("attempt to insert section " + std::to_string(s) + " but there are only " +
                               std::to_string(newN) + " sections after the update");
        }
    }
    // A moved section may not also be deleted at its source or inserted at its target.
    for (auto [from, to] : u.movedSections) {
        if (from < 0 || from >= oldN || to < 0 || to >= newN || u.deletedSections.count(from) ||
            u.insertedSections.count(to)) {
            return std::string("attempt to move section " + std::to_string(from) + " to " +
                               std::to_string(to));
        }
    }
    // For example, 3 sections with one inserted and one deleted must still be 3 afterwards.
    const int expectedSections =
        oldN + static_cast<int>(u.insertedSections.size()) - static_cast<int>(u.deletedSections.size());
    if (newN != expectedSections) {
        return std::string(
            "invalid number of sections. The number of sections contained in the table view after the "
            "update (" +
            std::to_string(newN) +
            ") must be equal to the number of sections contained in the table view before the update (" +
            std::to_string(oldN) + "), plus or minus the number of sections inserted or deleted (" +
            std::to_string(u.insertedSections.size()) + " inserted, " +
            std::to_string(u.deletedSections.size()) + " deleted).");
    }
    for (const auto& ip : u.deletedRows) {
        if (ip.section < 0 || ip.section >= oldN || ip.row < 0 || ip.row >= oldRows(ip.section)) {
            return std::string(
                "attempt to delete row " + std::to_string(ip.row) + " from section " +
                std::to_string(ip.section) + " which only contains " +
                std::to_string(ip.section >= 0 && ip.section < oldN ? oldRows(ip.section) : 0) +
                " rows before the update");
        }
    }
    for (const auto& ip : u.reloadedRows) {
        if (ip.section < 0 || ip.section >= oldN || ip.row < 0 || ip.row >= oldRows(ip.section)) {
            return std::string(
                "attempt to reload row " + std::to_string(ip.row) + " from section " +
                std::to_string(ip.section) + " which only contains " +
                std::to_string(ip.section >= 0 && ip.section < oldN ? oldRows(ip.section) : 0) +
                " rows before the update");
        }
    }
    for (const auto& ip : u.insertedRows) {
        if (ip.section < 0 || ip.section >= newN || ip.row < 0 || ip.row >= newRows(ip.section)) {
            return std::string(
                "attempt to insert row " + std::to_string(ip.row) + " into section " +
                std::to_string(ip.section) + ", but there are only " +
                std::to_string(ip.section >= 0 && ip.section < newN ? newRows(ip.section) : 0) +
                " rows in section " + std::to_string(ip.section) + " after the update");
        }
    }
    for (auto [from, to] : u.movedRows) {
        if (from.section < 0 || from.section >= oldN || from.row < 0 || from.row >= oldRows(from.section) ||
            to.section < 0 || to.section >= newN || to.row < 0 || to.row >= newRows(to.section)) {
            return std::string("attempt to move index path " + from.description() + " to index path " +
                               to.description());
        }
    }
    const auto sectionMap = mapIndexes(oldN, newN, u.deletedSections, u.insertedSections, u.movedSections);
    for (int o = 0; o < oldN; ++o) {
        const int n = sectionMap[static_cast<std::size_t>(o)];
        // Row counts are checked only for sections that survive and are not reloaded, each matched
        // to its new position.
        if (n < 0 || u.reloadedSections.count(o)) {
            continue;
        }
        int inserted = 0, deleted = 0, movedIn = 0, movedOut = 0;
        for (const auto& ip : u.insertedRows) {
            // Inserts and moves in count against the new section; deletes and moves out count
            // against the old one.
            inserted += ip.section == n;
        }
        for (const auto& ip : u.deletedRows) {
            deleted += ip.section == o;
        }
        for (auto [from, to] : u.movedRows) {
            movedOut += from.section == o;
            movedIn += to.section == n;
        }
        const int before = oldRows(o);
        const int after = newRows(n);
        // For example, 5 rows with 2 inserted, 1 deleted and 1 moved out must still leave 5.
        if (after != before + inserted - deleted + movedIn - movedOut) {
            return std::string(
                "invalid number of rows in section " + std::to_string(n) +
                ". The number of rows contained in an existing section after the update (" +
                std::to_string(after) +
                ") must be equal to the number of rows contained in that section before the update (" +
                std::to_string(before) +
                "), plus or minus the number of rows inserted or deleted from that section (" +
                std::to_string(inserted) + " inserted, " + std::to_string(deleted) +
                " deleted) and plus or minus the number of rows moved into or out of that section (" +
                std::to_string(movedIn) + " moved in, " + std::to_string(movedOut) + " moved out).");
        }
    }
    return std::nullopt;
}

// Any inconsistency goes to checkFailed rather than to a reload.
void TableView::endUpdates() {
    (void)finishUpdates(false);
}

bool TableView::endUpdatesOrReload() {
    return finishUpdates(true);
}

bool TableView::finishUpdates(bool reloadWhenInconsistent) {
    // A close with no batch open is ignored.
    if (updateDepth_ == 0) {
        return true;
    }
    // Inner levels only count down; the work happens when the outermost batch closes.
    if (--updateDepth_ > 0) {
        return true;
    }
    // The rows move: a delete button offered for one of them goes.
    hideDeleteConfirmation(false);
    // pending_ is emptied for the next batch.
    const Updates u = std::move(pending_);
    pending_ = Updates();
    auto next = computeGeometry();
    // With reloading allowed, the problem is logged, the whole table is reloaded and false is
    // returned; otherwise checkFailed is called first.
    if (const std::optional<std::string> problem = validate(u, next)) {
        if (!reloadWhenInconsistent) {
            fnd::checkFailed("the update adds up", "Invalid update: " + *problem,
                             "ui::TableView::endUpdates()");
        }
        fnd::log(fnd::LogLevel::Warning,
                 "The table is reloaded: its update did not follow the data's change (" + *problem + ")");
        reloadData();
        return false;
    }
    const int oldN = static_cast<int>(sections_.size());
    const int newN = static_cast<int>(next.size());
    const auto sectionMap = mapIndexes(oldN, newN, u.deletedSections, u.insertedSections, u.movedSections);
    // Where each surviving old row goes; reloaded rows keep their place but get a new cell.
    auto mapRow = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        const int n = sectionMap[static_cast<std::size_t>(ip.section)];
        if (n < 0 || u.reloadedSections.count(ip.section) || u.reloadedRows.count(ip)) {
            return std::nullopt;
        }
        // Within the row's section, moves to another section count as deletes and moves in from
        // elsewhere as inserts. For example, rows 0 to 3 with row 1 deleted map 0 to 0, 2 to 1 and
        // 3 to 2.
        std::set<int> deleted, inserted;
        std::map<int, int> moves;
        for (const auto& d : u.deletedRows) {
            if (d.section == ip.section) {
                deleted.insert(d.row);
            }
        }
        for (const auto& i : u.insertedRows) {
            if (i.section == n) {
                inserted.insert(i.row);
            }
        }
        for (auto [from, to] : u.movedRows) {
            if (from.section == ip.section && to.section == n) {
                moves[from.row] = to.row;
            } else if (from.section == ip.section) {
                deleted.insert(from.row);
            } else if (to.section == n) {
                inserted.insert(to.row);
            }
        }
        const auto rows = mapIndexes(sections_[static_cast<std::size_t>(ip.section)].rows,
                                     next[static_cast<std::size_t>(n)].rows, deleted, inserted, moves);
        const int r = rows[static_cast<std::size_t>(ip.row)];
        if (r < 0) {
            return std::nullopt;
        }
        return IndexPath(n, r);
    };
    // Surviving cells are rekeyed to their new paths and the rest go to the pool. Layout later
    // makes cells for any rows still uncovered.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    for (auto& [ip, cell] : visible_) {
        if (auto to = mapRow(ip)) {
            kept[*to] = cell;
        } else {
            recycle(cell);
        }
    }
    visible_ = std::move(kept);
    if (selected_) {
        // A selection whose row was deleted or reloaded, or whose section went, is dropped.
        selected_ = mapRow(*selected_);
    }
    // The highlight is dropped rather than mapped.
    highlighted_.reset();
    applyGeometry(std::move(next));
    // Kept cells jump straight to their new frames once the new geometry is in place.
    for (auto& [ip, cell] : visible_) {
        cell->setFrame(cellFrame(ip));
    }
    return true;
}

} // namespace ui
