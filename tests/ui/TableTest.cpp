/*
 * Exercises the table view through a shared `Model` that serves as both its data source and its
 * delegate. `Model` keeps the row titles, records delegate calls as strings, and counts the cells
 * it builds. Each test fills `model->sections`, then calls `reloadData()` and `layoutIfNeeded()`
 * before it queries geometry or cells. Update tests change the data first and call the table's
 * update second, so the table checks its new counts against data that has already changed.
 * `TableDeleteGestureTests` places the table in a key window and drives taps, pans and swipes
 * through `driver`, checking selection, delete confirmation and the delegate log together.
 */
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "tests/support/foundation/ScopedLogCapture.h"
#include "tests/support/ui/TestDriver.h"
#include "tests/support/ui/ViewCounters.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

// A cell that counts how often the table prepared it for reuse.
struct CountingCell : TableViewCell {
    using TableViewCell::TableViewCell;
    // Increments the counter before calling the base, so the base's reset of the cell still runs
    // on every reuse.
    void prepareForReuse() override {
        ++reuses;
        TableViewCell::prepareForReuse();
    }
    // Summed over the visible cells after a scroll to tell reused cells (one or more reuses) from
    // newly built ones (zero).
    int reuses = 0;
};

// A data source over a list of sections of row titles, recording the delegate calls.
struct Model : TableViewDataSource, TableViewDelegate {
    // Outer index is the section, inner index is the row; the section and row counts the table
    // sees are the sizes of these vectors.
    std::vector<std::vector<std::string>> sections;
    // Only the rows listed here get a height of their own; the others return nullopt and take the
    // table's default.
    std::map<IndexPath, double> heights;
    // Holds entries such as "willSelect [0, 1]"; tests compare whole sequences, so both the order
    // and the number of entries matter.
    std::vector<std::string> calls;
    // Compared only with the row number, so the same row index is vetoed in every section.
    std::optional<int> vetoRow;
    std::optional<int> lockedRow; // a row that may not be edited
    bool commits = true;          // whether swipes may offer deletion
    // When false, a delete changes only the data and never tells the table, so the table's counts
    // fall behind until its next checked update.
    bool deleteUpdatesTable = true;
    int cellRequests = 0; // cells the table asked for

    // The cast is needed because the table works with `int` counts while `size()` is unsigned.
    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return static_cast<int>(sections[s].size()); }
    // Builds a `CountingCell` only when the table has no cell queued under "row". Because of this,
    // `cellRequests` counts every request while `reuses` counts only recycled cells. The title is
    // set on every call, because a reused cell still carries its old text.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        ++cellRequests;
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<CountingCell>(TableViewCellStyle::Default, "row");
        }
        cell->textLabel()->setText(sections[ip.section][ip.row]);
        return cell;
    }
    // Every section gets a title, so the plain table shows a 22-point header above each section,
    // as the layout tests expect.
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        return "Section " + std::to_string(s);
    }
    // Returning nullopt for an unlisted row lets the table fall back to its default height (44 in
    // the layout test).
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        auto it = heights.find(ip);
        return it == heights.end() ? std::nullopt : std::optional(it->second);
    }
    // The call is logged before the veto check, so a refused row still shows up in `calls`.
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        calls.push_back("willSelect " + ip.description());
        if (vetoRow && ip.row == *vetoRow) {
            return std::nullopt;
        }
        return ip;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        calls.push_back("didSelect " + ip.description());
    }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        calls.push_back("didDeselect " + ip.description());
    }
    // Comparing an `int` with an empty `optional` yields true, so every row can be edited until
    // `lockedRow` is set.
    bool canEditRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.row != lockedRow; }
    bool commitsEditingStyle(TableView&) override { return commits; }
    void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        calls.push_back("willBeginEditing " + ip.description());
    }
    void didEndEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        calls.push_back("didEndEditing " + ip.description());
    }
    // Deletes the row from the data before calling `deleteRows`, so the table's count check sees
    // the smaller section. The Insert style is logged but leaves the data unchanged.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, const IndexPath& ip) override {
        calls.push_back("commit " + ip.description());
        if (style == TableViewCellEditingStyle::Delete) {
            sections[ip.section].erase(sections[ip.section].begin() + ip.row);
            if (deleteUpdatesTable) {
                t.deleteRows({ip});
            }
        }
    }
};

// Builds titles made of the prefix and the index: `rows(3, "b")` gives b0, b1, b2, and a count of
// zero or less gives an empty list.
std::vector<std::string> rows(int n, const std::string& prefix = "row") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(prefix + std::to_string(i));
    }
    return out;
}

// Gives each test a fresh model and a 320×460 plain table, wired to the model but not placed in
// any window.
class TableTests : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        model = std::make_shared<Model>();
        table = std::make_shared<TableView>(Rect(0, 0, 320, 460));
        table->setDataSource(model);
        table->setDelegate(model);
    }
    // Lists the texts in the order the table returns its visible cells; the tests read the first
    // and last entries as the rows at the top and bottom.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (auto& c : table->visibleCells()) {
            out.push_back(c->textLabel()->text());
        }
        return out;
    }
    std::shared_ptr<Model> model;
    std::shared_ptr<TableView> table;
};

TEST_F(TableTests, LaysOutOnlyVisibleRowsAndReusesCells) {
    model->sections = {rows(100)};
    // The one 100-point row pushes every later row 56 points below where the 44-point default
    // would put it.
    model->heights[IndexPath(0, 1)] = 100;
    table->reloadData();
    table->layoutIfNeeded();
    // Header 22, row 0 at 22, row 1 (100 high) at 66, then 44 each from 166.
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath(0, 1)), Rect(0, 66, 320, 100));
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath(0, 2)), Rect(0, 166, 320, 44));
    // Height is one header of 22, 99 rows of 44 (4356) and the tall row of 100, which adds up to
    // 4478.
    EXPECT_EQ(table->contentSize().height, 22 + 99 * 44 + 100);
    auto texts = visibleTexts();
    ASSERT_EQ(texts.size(), 9u); // rows 0..8: row 8 starts at 430 < 460
    EXPECT_EQ(texts.front(), "row0");
    EXPECT_EQ(texts.back(), "row8");
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 1))->frame(), Rect(0, 66, 320, 100));
    EXPECT_EQ(table->headerViewForSection(0)->frame(), Rect(0, 0, 320, 22));
    // The point at y 70 falls inside row 1's span of 66–166; the point at y 10 lies in the header,
    // which belongs to no row.
    EXPECT_EQ(table->indexPathForRowAtPoint(Point(5, 70)), IndexPath(0, 1));
    EXPECT_EQ(table->indexPathForRowAtPoint(Point(5, 10)), std::nullopt); // the header

    // Takes a snapshot so the next check counts only the cells requested for the rows that scroll
    // into view.
    const int made = model->cellRequests;
    // Row 50 starts at 166 + 48×44 = 2278, so the expected offset is 2278 − 22 = 2256 to leave
    // room for the floating header.
    table->scrollToRowAtIndexPath(IndexPath(0, 50), TableViewScrollPosition::Top, false);
    table->layoutIfNeeded();
    // The row stands below the floating header.
    EXPECT_EQ(table->contentOffset().y, table->rectForRowAtIndexPath(IndexPath(0, 50)).y() - 22);
    texts = visibleTexts();
    EXPECT_EQ(texts.front(), "row49");
    // Each newly visible row is asked for exactly once.
    EXPECT_EQ(model->cellRequests, made + static_cast<int>(texts.size()));
    // The plain section header floats at the top.
    EXPECT_EQ(table->headerViewForSection(0)->frame().y(), table->contentOffset().y);
    // The first screen's nine cells were reused; the rest were made.
    int reused = 0;
    // The first screen held nine cells; each of them went through reuse once, so their counts add
    // up to nine.
    for (auto& c : table->visibleCells()) {
        reused += std::static_pointer_cast<CountingCell>(c)->reuses;
    }
    EXPECT_EQ(reused, 9);
    // Scrolling past the end is clamped.
    table->scrollToRowAtIndexPath(IndexPath(0, 99), TableViewScrollPosition::Top, false);
    // The largest offset is 4478 − 460 = 4018, so asking to put the last row at the top stops
    // there.
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 460);
    // The threadsafe style runs the dying statement in a fresh run of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Row 100 is one past the last of the 100 rows (0–99).
    EXPECT_DEATH(table->scrollToRowAtIndexPath(IndexPath(0, 100), TableViewScrollPosition::Top, false),
                 "attempt to scroll to invalid index path");
}

// A row scrolled to shows whole: in a plain table below its section's
// floating header, which would otherwise hide its top.
TEST_F(TableTests, ARowScrolledToShowsWholeBelowItsFloatingHeader) {
    model->sections = {rows(30), rows(30)};
    table->reloadData();
    // Section 0 ends at 22 + 30×44 = 1342, section 1's header fills 1342–1364, and row (1, r)
    // starts at 1364 + 44r.
    table->layoutIfNeeded();
    struct Case {
        double offset;
        IndexPath row;
        TableViewScrollPosition position;
    };
    // At offset 1440, row (1, 2) starts at 1452, beneath the header floating over 1440–1462. At
    // offset 1300, row (1, 4) spans 1540–1584, already fully in view below the header.
    const Case cases[] = {
        {0, IndexPath(1, 20), TableViewScrollPosition::Top},
        {2000, IndexPath(1, 3), TableViewScrollPosition::Top},
        {2000, IndexPath(1, 3), TableViewScrollPosition::None}, // above the view
        {0, IndexPath(1, 20), TableViewScrollPosition::None},   // below it
        {1440, IndexPath(1, 2), TableViewScrollPosition::None}, // its top under the header
        {1300, IndexPath(1, 4), TableViewScrollPosition::None}, // in sight already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.description() + " from " + std::to_string(c.offset));
        // The starting offset is set and laid out first, so the scroll begins from that position
        // and not from the previous case's.
        table->setContentOffset(Point(0, c.offset), false);
        table->layoutIfNeeded();
        table->scrollToRowAtIndexPath(c.row, c.position, false);
        table->layoutIfNeeded();
        // Both frames are read in the table's content coordinates, so the row's top can be
        // compared directly with the floating header's bottom.
        const Rect row = table->cellForRowAtIndexPath(c.row)->frame();
        const Rect header = table->headerViewForSection(c.row.section)->frame();
        EXPECT_GE(row.minY(), header.maxY());
        EXPECT_LE(row.maxY(), table->bounds().maxY());
        // With Top, the row must sit exactly under the header; with None, it only has to be fully
        // visible.
        if (c.position == TableViewScrollPosition::Top) {
            EXPECT_EQ(row.minY(), header.maxY());
        }
    }
}

// An update that doesn't add up is a fault of the code that made it: the
// process ends, saying what did not add up.
TEST_F(TableTests, UpdatesAreCheckedLikeThePlatformChecksThem) {
    // Every inconsistent case below dies with the message "Invalid update".
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(Model&)> changeData;
        std::function<void(TableView&)> update;
        bool consistent;
    };
    // Each case changes the data, then sends an update. Cases marked consistent must apply and
    // leave the table's counts equal to the data. The others must end the process.
    const std::vector<Case> cases = {
        {"insert with data", [](Model& m) { m.sections[0].insert(m.sections[0].begin() + 1, "new"); },
         [](TableView& t) { t.insertRows({IndexPath(0, 1)}); }, true},
        {"insert without data", [](Model&) {}, [](TableView& t) { t.insertRows({IndexPath(0, 1)}); }, false},
        {"data without update", [](Model& m) { m.sections[1].push_back("x"); },
         [](TableView& t) {
             // An empty batch is still checked: section 1 grew from 2 to 3 rows with no insert to
             // account for it.
             t.beginUpdates();
             t.endUpdates();
         },
         false},
        {"delete past the end", [](Model& m) { m.sections[0].pop_back(); },
         [](TableView& t) { t.deleteRows({IndexPath(0, 3)}); }, false},
        {"delete and insert in one batch",
         [](Model& m) {
             m.sections[0].erase(m.sections[0].begin());
             m.sections[1].push_back("x");
         },
         [](TableView& t) {
             t.beginUpdates();
             // The delete uses the numbering from before the batch and the insert uses the
             // numbering after it: section 1 goes from 2 to 3 rows, and its new row takes index 2.
             t.deleteRows({IndexPath(0, 0)});
             t.insertRows({IndexPath(1, 2)});
             t.endUpdates();
         },
         true},
        {"move across sections",
         [](Model& m) {
             // Inserting the copy before erasing keeps index 2 pointing at the row being moved.
             m.sections[1].insert(m.sections[1].begin(), m.sections[0][2]);
             m.sections[0].erase(m.sections[0].begin() + 2);
         },
         [](TableView& t) { t.moveRow(IndexPath(0, 2), IndexPath(1, 0)); }, true},
        {"insert section", [](Model& m) { m.sections.insert(m.sections.begin(), rows(5, "s")); },
         [](TableView& t) { t.insertSections({0}); }, true},
        {"section count off", [](Model& m) { m.sections.push_back(rows(1)); },
         [](TableView& t) { t.reloadSections({0}); }, false},
        {"delete section but not the data", [](Model&) {}, [](TableView& t) { t.deleteSections({1}); },
         false},
        {"delete section with rows of another",
         [](Model& m) {
             // After the old section 0 goes, the old section 1 (b0, b1) loses its last row.
             m.sections.erase(m.sections.begin());
             m.sections[0].pop_back();
         },
         [](TableView& t) {
             t.beginUpdates();
             t.deleteSections({0});
             // The row is named by its index before the batch, section 1, even though that section
             // becomes section 0 once the delete is applied.
             t.deleteRows({IndexPath(1, 1)});
             t.endUpdates();
         },
         true},
    };
    for (const auto& c : cases) {
        // Every case starts from the same baseline, 3 rows and 2 "b" rows, reloaded so the table
        // counts 3 and 2 before the change.
        model->sections = {rows(3), rows(2, "b")};
        table->reloadData();
        table->layoutIfNeeded();
        c.changeData(*model);
        if (c.consistent) {
            EXPECT_NO_THROW(c.update(*table)) << c.name;
            table->layoutIfNeeded();
            EXPECT_EQ(table->numberOfSections(), static_cast<int>(model->sections.size())) << c.name;
            for (int s = 0; s < table->numberOfSections(); ++s) {
                EXPECT_EQ(table->numberOfRowsInSection(s), static_cast<int>(model->sections[s].size()))
                    << c.name;
            }
            // The cells shown match the data after the update.
            for (auto& ip : table->indexPathsForVisibleRows()) {
                EXPECT_EQ(table->cellForRowAtIndexPath(ip)->textLabel()->text(),
                          model->sections[ip.section][ip.row])
                    << c.name << " " << ip.description();
            }
        } else {
            // The dying update runs only in the child process. The next case resets the data and
            // reloads the table anyway.
            EXPECT_DEATH(c.update(*table), "Invalid update") << c.name;
        }
    }
    // The message says what did not add up.
    model->sections = {rows(3)};
    table->reloadData();
    model->sections[0].push_back("x");
    // `[.]` matches a literal period.
    EXPECT_DEATH(table->deleteRows({IndexPath(0, 0)}),
                 "invalid number of rows in section 0[.] .*after the update \\(4\\)");
}

// An update that follows saved data which changed again meanwhile (a merge
// that came before the list caught up) is no misuse: the table reloads from
// its data source, says so in the log, and keeps working.
TEST_F(TableTests, AnUpdateFollowingDataThatChangedAgainReloadsTheTable) {
    model->sections = {rows(3)};
    table->reloadData();
    table->layoutIfNeeded();
    // The data gains two rows, but the batch below inserts only one, so the table expects 3 + 1 =
    // 4 while the data has 5.
    model->sections[0].insert(model->sections[0].begin(), {"new", "newer"});
    // Collects log output for as long as it is alive, so the reload's message can be checked.
    fnd::ScopedLogCapture log;
    table->beginUpdates();
    table->insertRows({IndexPath(0, 0)}); // one of the two rows the data gained
    // Returns false when the batch does not add up. In that case the table reloads from the data
    // source instead of ending the process.
    EXPECT_FALSE(table->endUpdatesOrReload());
    EXPECT_TRUE(log.contains("invalid number of rows in section 0")) << "the log says what did not add up";
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    table->layoutIfNeeded();
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"new", "newer", "row0", "row1", "row2"}));

    // An update that adds up applies as endUpdates() applies it.
    model->sections[0].push_back("last");
    // The data now has 5 + 1 = 6 rows and one row is inserted, so the batch adds up and
    // `endUpdatesOrReload` returns true.
    table->beginUpdates();
    table->insertRows({IndexPath(0, 5)});
    EXPECT_TRUE(table->endUpdatesOrReload());
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
}

TEST_F(TableTests, KeptCellsFollowTheirRowsThroughAnUpdate) {
    model->sections = {rows(5)};
    table->reloadData();
    table->layoutIfNeeded();
    // Keeps the cell's identity so it can be followed through the delete.
    auto cell3 = table->cellForRowAtIndexPath(IndexPath(0, 3));
    model->sections[0].erase(model->sections[0].begin());
    const int made = model->cellRequests;
    // All five rows fit in 460 points, so after the delete the four remaining rows are already on
    // screen and no cell has to be requested.
    table->deleteRows({IndexPath(0, 0)});
    table->layoutIfNeeded();
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 2)), cell3);
    EXPECT_EQ(model->cellRequests, made); // nothing re-asked
    // Once row 0 is gone, the old row 3 sits at row 2: 22 for the header plus 2×44, which is 110.
    EXPECT_EQ(cell3->frame().y(), 22 + 2 * 44);
}

TEST_F(TableTests, SelectionAndEditingGoThroughTheDelegate) {
    model->sections = {rows(5)};
    model->vetoRow = 2;
    table->reloadData();
    table->layoutIfNeeded();
    // Returns the path that ended up selected, or nullopt when `willSelect` refused the row.
    EXPECT_EQ(table->userSelectRow(IndexPath(0, 1)), IndexPath(0, 1));
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isSelected());
    EXPECT_EQ(table->userSelectRow(IndexPath(0, 2)), std::nullopt); // vetoed
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 1));
    table->userSelectRow(IndexPath(0, 3));
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isSelected());
    // The log shows that `willSelect` for a new row comes before the old row is deselected, and
    // the deselection comes before `didSelect` on the new row.
    EXPECT_EQ(model->calls,
              (std::vector<std::string>{"willSelect [0, 1]", "didSelect [0, 1]", "willSelect [0, 2]",
                                        "willSelect [0, 3]", "didDeselect [0, 1]", "didSelect [0, 3]"}));
    // Programmatic selection calls nothing.
    model->calls.clear();
    table->selectRowAtIndexPath(IndexPath(0, 0), false, TableViewScrollPosition::None);
    EXPECT_TRUE(model->calls.empty());

    // Swipe to delete: the data source deletes and updates the table.
    EXPECT_TRUE(table->userCommitEditingStyle(IndexPath(0, 4)));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    // A data source that forgets the table update is caught at the next one.
    model->deleteUpdatesTable = false;
    // The data drops to 3 rows while the table still counts 4, so the next checked update fails,
    // even though it only reloads a row.
    table->userCommitEditingStyle(IndexPath(0, 0));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(table->reloadRows({IndexPath(0, 0)}), "Invalid update");
}

TEST_F(TableTests, TouchesOnACellSelectTheRow) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    window->addSubview(table);
    model->sections = {rows(5)};
    table->reloadData();
    window->layoutIfNeeded();
    TouchSet touches(1);
    // y = 22 for the header + 44 for row 0 + 10, which lands inside row 1.
    touches[0].windowLocation = Point(100, 22 + 44 + 10); // row 1, on the cell's label
    window->sendTouches(TouchPhase::Began, touches);
    // The hit view is a plain `View` whose superview is the cell; the tree descriptions are
    // printed when that does not hold.
    ASSERT_TRUE(touches[0].view.lock()) << window->treeDescription();
    EXPECT_EQ(touches[0].view.lock()->className(), "View") << window->treeDescription();
    ASSERT_TRUE(touches[0].view.lock()->superview())
        << touches[0].view.lock()->treeDescription() << window->treeDescription();
    EXPECT_EQ(touches[0].view.lock()->superview()->className(), "TableViewCell");
    // The table sits at the window's origin, unscrolled, so the point in table coordinates equals
    // the window point (100, 76).
    EXPECT_EQ(touches[0].locationInView(table.get()), Point(100, 76));
    // The row is highlighted while the finger is down and, once it lifts, selected with the
    // highlight cleared.
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isHighlighted());
    window->sendTouches(TouchPhase::Ended, touches);
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 1));
    EXPECT_FALSE(table->cellForRowAtIndexPath(IndexPath(0, 1))->isHighlighted());

    // The driver taps a row by its text: the label takes no touches, the cell
    // under it does. Text inside a view that refuses touches stays untappable.
    testsupport::TestDriver driver;
    ASSERT_TRUE(driver.tapTitle("row3"));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 3));
    // With the content view refusing touches, the driver finds nothing to tap for "row2", and the
    // selection stays on row 3.
    table->cellForRowAtIndexPath(IndexPath(0, 2))->contentView()->setUserInteractionEnabled(false);
    EXPECT_FALSE(driver.tapTitle("row2"));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath(0, 3));
}

TEST_F(TableTests, CellStylesLayOutTheirLabels) {
    auto make = [](TableViewCellStyle style) {
        auto cell = std::make_shared<TableViewCell>(style, "x");
        cell->setFrame(Rect(0, 0, 320, 44));
        cell->textLabel()->setText("Title");
        if (cell->detailTextLabel()) {
            cell->detailTextLabel()->setText("Detail");
        }
        cell->layoutIfNeeded();
        return cell;
    };
    auto def = make(TableViewCellStyle::Default);
    EXPECT_EQ(def->detailTextLabel(), nullptr);
    // The default label is inset 10 points on each side: 320 − 20 = 300 wide, spanning the full
    // 44-point height.
    EXPECT_EQ(def->textLabel()->frame(), Rect(10, 0, 300, 44));

    auto value1 = make(TableViewCellStyle::Value1);
    // The detail is right-aligned and ends 10 points from the cell's right edge.
    EXPECT_DOUBLE_EQ(value1->detailTextLabel()->frame().maxX(), 310); // right-aligned
    EXPECT_LT(value1->textLabel()->frame().maxX(), value1->detailTextLabel()->frame().minX());
    // A detail longer than the room beside the title is cut; the title stays whole.
    const double titleWidth = value1->textLabel()->frame().width();
    // 80 characters cannot fit beside the title, so the detail is cut while the title keeps the
    // width it had before.
    value1->detailTextLabel()->setText(std::string(80, 'x'));
    value1->setNeedsLayout();
    value1->layoutIfNeeded();
    EXPECT_EQ(value1->textLabel()->frame().width(), titleWidth);
    EXPECT_DOUBLE_EQ(value1->detailTextLabel()->frame().maxX(), 310);
    EXPECT_LE(value1->textLabel()->frame().maxX() + 10, value1->detailTextLabel()->frame().minX());

    auto subtitle = make(TableViewCellStyle::Subtitle);
    EXPECT_EQ(subtitle->textLabel()->frame().maxY(), subtitle->detailTextLabel()->frame().minY());
    EXPECT_EQ(subtitle->textLabel()->frame().x(), subtitle->detailTextLabel()->frame().x());
    // Without a title, a detail of several lines takes the room its text needs, centred.
    const double oneLine = subtitle->detailTextLabel()->frame().height();
    // A 70-point cell gives a multi-line detail room to grow.
    subtitle->setFrame(Rect(0, 0, 320, 70));
    subtitle->textLabel()->setText("");
    subtitle->detailTextLabel()->setNumberOfLines(5);
    subtitle->detailTextLabel()->setText(
        "How do I sync my friends' birthdays from the network they share them on?");
    subtitle->setNeedsLayout();
    subtitle->layoutIfNeeded();
    const Rect detail = subtitle->detailTextLabel()->frame();
    // The text needs at least two lines; one point of slack allows for rounding.
    EXPECT_GE(detail.height(), 2 * oneLine - 1);
    EXPECT_LE(detail.maxY(), 70);
    // The top margin and the bottom margin agree to within a point, so the detail is vertically
    // centred.
    EXPECT_NEAR(detail.minY(), 70 - detail.maxY(), 1);

    auto value2 = make(TableViewCellStyle::Value2);
    EXPECT_LT(value2->textLabel()->frame().maxX(), value2->detailTextLabel()->frame().minX());
    EXPECT_EQ(value2->textLabel()->textAlignment(), gfx::TextAlignment::Right);

    // An accessory takes room from the content view.
    def->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    def->layoutIfNeeded();
    EXPECT_LT(def->contentView()->frame().width(), 320);
    EXPECT_LE(def->contentView()->frame().maxX(), def->currentAccessoryView()->frame().minX());
}

TEST_F(TableTests, GroupedStyleHeadersFootersAndIndex) {
    // Adds a footer to section 0 only, two index titles, and a 60-point header for section 1, on
    // top of `Model`.
    struct Grouped : Model {
        std::optional<std::string> titleForFooterInSection(TableView&, int s) override {
            return s == 0 ? std::optional<std::string>("Footer") : std::nullopt;
        }
        std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B"}; }
        std::optional<double> heightForHeaderInSection(TableView&, int s) override {
            return s == 1 ? std::optional(60.0) : std::nullopt;
        }
    };
    auto grouped = std::make_shared<Grouped>();
    grouped->sections = {rows(2), rows(8)};
    auto t = std::make_shared<TableView>(Rect(0, 0, 320, 200), TableViewStyle::Grouped);
    t->setDataSource(grouped);
    t->setDelegate(grouped);
    t->reloadData();
    t->layoutIfNeeded();
    // Grouped cells start 10 points in from the table's edge.
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath(0, 0))->frame().x(), 10); // grouped cells are inset
    EXPECT_EQ(t->rectForHeaderInSection(1).height(), 60);
    // Section 0's footer has text, so it is taller than section 1's, which has none.
    EXPECT_GT(t->rectForFooterInSection(0).height(), t->rectForFooterInSection(1).height());
    ASSERT_TRUE(t->footerViewForSection(0));
    EXPECT_EQ(t->sectionIndexTitles(), (std::vector<std::string>{"A", "B"}));
    // A touch on the index's second half scrolls to section 1.
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    window->addSubview(t);
    testsupport::TestDriver driver;
    driver.layout();
    ASSERT_TRUE(t->sectionIndexView());
    // The index occupies the 30 points at the right of the 320-point table.
    EXPECT_EQ(t->sectionIndexView()->frame().x(), 290);
    // With two titles over the table's 200-point height, y 150 lands in the lower half, which
    // belongs to "B".
    driver.tapAt(Point(305, 150));
    // The offset is clamped to the maximum, because section 1 may start too close to the end to
    // reach the top.
    EXPECT_EQ(t->contentOffset().y, std::min(t->rectForSection(1).y(), t->maximumContentOffset().y));
}

// With a section index, rows end their content and accessory left of it;
// without one, at the edge. The rows on screen follow when an index comes
// with an inserted row.
TEST_F(TableTests, RowsKeepTheirAccessoryClearOfTheSectionIndex) {
    // Returns whatever index titles the test sets and gives every row a checkmark, so there is
    // always an accessory to measure.
    struct Indexed : Model {
        std::vector<std::string> index;
        std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
            auto cell = Model::cellForRowAtIndexPath(t, ip);
            cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
            return cell;
        }
    };
    auto model = std::make_shared<Indexed>();
    model->sections = {rows(2), rows(2)};
    auto t = std::make_shared<TableView>(Rect(0, 0, 320, 300));
    t->setDataSource(model);
    t->setDelegate(model);
    // Checks that the index width is 320 − rowRight, and that the accessories of the first and
    // last rows end 10 points short of rowRight with the content clear of them.
    auto expectRowsEndAt = [&](double rowRight) {
        t->layoutIfNeeded();
        EXPECT_EQ(t->sectionIndexWidth(), 320 - rowRight);
        for (const IndexPath& ip : {IndexPath(0, 0), IndexPath(1, 1)}) {
            auto cell = t->cellForRowAtIndexPath(ip);
            ASSERT_TRUE(cell && cell->currentAccessoryView());
            cell->layoutIfNeeded();
            EXPECT_EQ(cell->currentAccessoryView()->frame().maxX(), rowRight - 10);
            EXPECT_LE(cell->contentView()->frame().maxX(), cell->currentAccessoryView()->frame().minX());
        }
    };
    // With two titles, the index is 30 wide, so rows end at 290 and accessories end at 280.
    model->index = {"A", "B"};
    t->reloadData();
    expectRowsEndAt(290);
    model->index = {};
    t->reloadData();
    expectRowsEndAt(320);
    // Only `insertRows` follows this change, with no reload, so the update itself must re-read the
    // index titles and re-lay out the rows.
    model->index = {"A", "B"};
    model->sections[0].push_back("inserted");
    t->insertRows({IndexPath(0, 2)});
    expectRowsEndAt(290);
}

TEST_F(TableTests, TableViewControllerLoadsOnFirstAppearance) {
    struct Screen : TableViewController {
        int numberOfRowsInSection(TableView&, int) override { return 3; }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
            auto c = std::make_shared<TableViewCell>();
            c->textLabel()->setText(std::to_string(ip.row));
            return c;
        }
    };
    auto vc = std::make_shared<Screen>();
    // Reading `tableView()` loads the view. The counter then shows that the data is loaded exactly
    // once, when the screen first appears.
    testsupport::ViewCounters counts(*vc->tableView()); // loading the view loads no data
    auto window = std::make_shared<Window>();
    window->setRootViewController(vc);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    EXPECT_EQ(vc->tableView()->visibleCells().size(), 3u);
    EXPECT_EQ(counts.reloadCount(), 1);
    // Editing set on the controller reaches both the table and its visible cells.
    vc->setEditing(true, false);
    EXPECT_TRUE(vc->tableView()->isEditing());
    EXPECT_TRUE(vc->tableView()->visibleCells()[0]->isEditing());
}

// The delete gestures as a person makes them, in a window: the delete
// control then the button in editing mode, a swipe then the button outside it.
class TableDeleteGestureTests : public KeyWindowTest {
protected:
    // The table sits 20 points down in the key window with 20 rows, more than fit on screen.
    void SetUp() override {
        KeyWindowTest::SetUp();
        model->sections = {rows(20)};
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        window->layoutIfNeeded();
    }
    // Lays out first, so the returned cell matches the current offset; a row scrolled out of sight
    // gives null.
    std::shared_ptr<TableViewCell> cell(int row) {
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath(IndexPath(0, row));
    }
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 20, 320, 460));
};

TEST_F(TableDeleteGestureTests, TheControlOrASwipeOffersTheButtonThatDeletes) {
    // A tap on the row's delete control, or a finger put down in the row's
    // middle that moves through these points (screen, from where it came down)
    // before it lifts.
    enum class Gesture {
        Control,
        Tap,
        Wander,
        SwipeLeft,
        ShortLeft,
        SwipeRight,
        ShortRight,
        RightAndBack,
        Slant,
        DragUp
    };
    // Each point is an offset from the row's middle; `Control` has no entry because that gesture
    // taps the control instead of panning.
    const std::map<Gesture, std::vector<Point>> ways = {
        {Gesture::Tap, {}},
        {Gesture::Wander, {{6, 3}, {-4, 5}, {7, -2}}}, // never further than a tap may go
        {Gesture::SwipeLeft, {{-50, 0}, {-100, 0}}},
        {Gesture::ShortLeft, {{-20, 0}}}, // too short to offer the button
        {Gesture::SwipeRight, {{50, 0}, {100, 0}}},
        {Gesture::ShortRight, {{12, 0}}},
        {Gesture::RightAndBack, {{40, 0}, {0, 0}}},
        {Gesture::Slant, {{15, 12}}}, // more across than down, within the row
        {Gesture::DragUp, {{0, -30}, {0, -90}, {0, -90}}},
    };
    // What the gesture left: the row chosen, its delete button shown, the rows scrolled, or nothing.
    enum class Left { Nothing, Selected, Offered, Scrolled };
    // The second action, taken after the gesture, which must leave the delete button gone in every
    // case.
    enum class Then { TapButton, TapOtherRow, TapControlAgain };
    using enum Gesture;
    using enum Left;
    using enum Then;
    const struct {
        const char* name;
        bool editing;
        bool commits;
        Gesture gesture;
        Left left;
        Then then;
        bool deleted;
    } cases[] = {
        {"a tap", false, true, Tap, Selected, TapOtherRow, false},
        {"a finger that stays near where it came down", false, true, Wander, Selected, TapOtherRow, false},
        {"the control, then the button", true, true, Control, Offered, TapButton, true},
        {"the control where the data source offers no swipe", true, false, Control, Offered, TapButton, true},
        {"the control, then another row", true, true, Control, Offered, TapOtherRow, false},
        {"the control turned back", true, true, Control, Offered, TapControlAgain, false},
        {"a swipe, then the button", false, true, SwipeLeft, Offered, TapButton, true},
        {"a swipe, then another row", false, true, SwipeLeft, Offered, TapOtherRow, false},
        {"a swipe too short for the button", false, true, ShortLeft, Nothing, TapOtherRow, false},
        {"a swipe the other way", false, true, SwipeRight, Nothing, TapOtherRow, false},
        {"a short drag the other way", false, true, ShortRight, Nothing, TapOtherRow, false},
        {"a drag the other way and back", false, true, RightAndBack, Nothing, TapOtherRow, false},
        {"a slanting drag within the row", false, true, Slant, Nothing, TapOtherRow, false},
        {"a swipe where the data source does not commit", false, false, SwipeLeft, Nothing, TapOtherRow,
         false},
        {"a swipe in editing mode", true, true, SwipeLeft, Nothing, TapOtherRow, false},
        {"a swipe the other way in editing mode", true, true, SwipeRight, Nothing, TapOtherRow, false},
        {"a drag up the rows", false, true, DragUp, Scrolled, TapOtherRow, false},
    };
    // Each case resets the data, the commit flag, the log, the editing mode and the scroll
    // position, so nothing carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool offered = c.left == Offered;
        model->sections = {rows(20)};
        model->commits = c.commits;
        model->calls.clear();
        table->reloadData();
        table->setEditing(c.editing, false);
        // Selection stays allowed in editing mode, so whether row 2 ends up chosen depends only on
        // the gesture.
        table->setAllowsSelectionDuringEditing(true);
        table->setContentOffset(Point(0, 0));
        auto row = cell(2);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->editingControl() != nullptr, c.editing);
        // The control branch avoids `ways.at`, which would throw because `Control` has no path.
        if (c.gesture == Control) {
            ASSERT_TRUE(driver.tap(row->editingControl()));
        } else {
            // The path is built in screen coordinates from the row's centre.
            const Point middle = testsupport::TestDriver::screenFrame(*row).center();
            std::vector<Point> path;
            for (const Point& p : ways.at(c.gesture)) {
                path.push_back(Point(middle.x + p.x, middle.y + p.y));
            }
            ASSERT_TRUE(driver.pan(row, path));
        }
        driver.runUntilIdle();
        // Only a finger that stayed where it came down chooses the row.
        const bool selected = c.left == Selected;
        EXPECT_EQ(table->indexPathForSelectedRow(), selected ? std::optional(IndexPath(0, 2)) : std::nullopt);
        // A bool compared with a count: true requires exactly one `didSelect` for row 2.
        EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "didSelect [0, 2]"), selected);
        EXPECT_EQ(row->isSelected(), selected);
        EXPECT_FALSE(row->isHighlighted());
        // Only `DragUp`, which travels 90 points, moves the content past 40.
        EXPECT_EQ(table->contentOffset().y > 40, c.left == Scrolled);
        EXPECT_EQ(row->showingDeleteConfirmation(), offered);
        EXPECT_EQ(row->deleteConfirmationButton() != nullptr, offered);
        EXPECT_EQ(table->indexPathForDeleteConfirmation(),
                  offered ? std::optional(IndexPath(0, 2)) : std::nullopt);
        if (offered) {
            // The button, named by the delegate's title, ends left of the row's end.
            ASSERT_TRUE(row->deleteConfirmationButton());
            EXPECT_EQ(row->deleteConfirmationButton()->currentTitle(), "Delete");
            EXPECT_EQ(row->deleteConfirmationButton()->accessibilityLabel(), "Delete");
            EXPECT_LE(row->deleteConfirmationButton()->frame().maxX(), row->bounds().maxX());
            EXPECT_LE(row->contentView()->frame().maxX(), row->deleteConfirmationButton()->frame().minX());
            EXPECT_EQ(driver.findByAccessibilityLabel("Delete"), row->deleteConfirmationButton());
        }
        if (c.editing) {
            // In editing mode the control is labelled "Delete" followed by the row's text.
            EXPECT_EQ(driver.findByAccessibilityLabel("Delete row2"), row->editingControl());
        }
        switch (c.then) {
        case Then::TapButton:
            ASSERT_TRUE(driver.tap(row->deleteConfirmationButton()));
            break;
        case Then::TapOtherRow:
            ASSERT_TRUE(driver.tap(cell(5)->contentView()));
            break;
        case Then::TapControlAgain:
            ASSERT_TRUE(driver.tap(row->editingControl()));
            break;
        }
        // A delete removes exactly row2, 20 becoming 19; every other follow-up leaves all 20 rows
        // in place.
        EXPECT_EQ(model->sections[0].size(), c.deleted ? 19u : 20u);
        EXPECT_EQ(std::find(model->sections[0].begin(), model->sections[0].end(), "row2") ==
                      model->sections[0].end(),
                  c.deleted);
        EXPECT_EQ(table->numberOfRowsInSection(0), c.deleted ? 19 : 20);
        // Whatever the follow-up, no row still shows the button afterwards.
        EXPECT_FALSE(table->indexPathForDeleteConfirmation());
        for (auto& shown : table->visibleCells()) {
            EXPECT_FALSE(shown->showingDeleteConfirmation()) << shown->textLabel()->text();
        }
        // A tap that takes the button away chooses nothing.
        if (offered && c.then == Then::TapOtherRow) {
            EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
        }
        // Only a swipe's button begins and ends the row's editing with the delegate.
        const bool swiped = offered && !c.editing;
        EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "willBeginEditing [0, 2]"), swiped);
        EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "didEndEditing [0, 2]"), swiped);
    }
}

// A row that may not be edited shows neither the control nor the button.
TEST_F(TableDeleteGestureTests, ARowThatMayNotBeEditedOffersNeither) {
    // Row 3 is the only row refusing edits, so the other rows still get controls.
    model->lockedRow = 3;
    table->reloadData();
    ASSERT_TRUE(driver.swipe(cell(3), SwipeDirection::Left));
    EXPECT_FALSE(cell(3)->showingDeleteConfirmation());
    table->setEditing(true, false);
    EXPECT_FALSE(cell(3)->editingControl());
    EXPECT_EQ(cell(3)->contentView()->frame().x(), 0); // nor does it indent
    EXPECT_TRUE(cell(4)->editingControl());
    // Returns false for the locked row and leaves the data untouched.
    EXPECT_FALSE(table->userCommitEditingStyle(IndexPath(0, 3)));
    EXPECT_EQ(model->sections[0].size(), 20u);
}

// Leaving editing mode takes the button and the controls away; the button
// follows the table, not the cell, when a row scrolls away and back.
TEST_F(TableDeleteGestureTests, TheButtonGoesWithEditingAndStaysWithItsRow) {
    table->setEditing(true, false);
    ASSERT_TRUE(driver.tap(cell(1)->editingControl()));
    EXPECT_TRUE(cell(1)->showingDeleteConfirmation());
    // At offset 600, row 1 (content y 66–110) is far out of view and its cell is released.
    table->setContentOffset(Point(0, 600));
    table->layoutIfNeeded();
    EXPECT_FALSE(cell(1));
    table->setContentOffset(Point(0, 0));
    // The cell that comes back may not be the same object; the button returns because the table
    // holds the row's confirmation.
    ASSERT_TRUE(cell(1));
    EXPECT_TRUE(cell(1)->showingDeleteConfirmation());
    EXPECT_FALSE(cell(0)->showingDeleteConfirmation()); // no other row shows it
    // Leaving editing mode clears the table's confirmation along with the cells' controls.
    table->setEditing(false, false);
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    EXPECT_FALSE(cell(1)->showingDeleteConfirmation());
    EXPECT_FALSE(cell(1)->editingControl());
}

} // namespace
