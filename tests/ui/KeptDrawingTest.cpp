// Drawing only what changed: the part of the screen a change can reach,
// table rows shown from pictures while they only move, and a frame drawn
// only where the screen changed, each giving the pixels drawing everything
// anew gives.

#include "platform/graphics/CairoContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/ui/UiTestSupport.h"

#include <cmath>
#include <optional>

using namespace ui;

namespace {

// Sixty subtitle rows, each with a disclosure indicator. Cells are taken from the reuse queue
// under the identifier row, and a new cell is made only when none is free.
struct Rows : TableViewDataSource {
    int numberOfRowsInSection(TableView&, int) override { return 60; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
        }
        // Rows are numbered from 1 in their text; odd indexes read Birthday, even ones the longer
        // text.
        cell->textLabel()->setText("Row " + std::to_string(ip.row + 1));
        cell->detailTextLabel()->setText(ip.row % 2 ? "Birthday" : "Anniversary in 3 days");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

// A window with a title above a long table, every kept picture checked
// against its drawing anew.
class KeptDrawingTest : public KeyWindowTest {
protected:
    // Checking is on for every test here, and TearDown expects no mismatch between kept pictures
    // and drawing anew.
    void SetUp() override {
        KeyWindowTest::SetUp();
        setChecksKeptDrawing(true);
        title = std::make_shared<Label>(Rect(10, 20, 300, 20));
        title->setText("Dates");
        window->addSubview(title);
        // The table sits under the title at y 40 and is 400 points tall; changes inside it should
        // reach only that part of the screen.
        table = std::make_shared<TableView>(Rect(0, 40, 320, 400));
        table->setDataSource(rows);
        window->addSubview(table);
        window->layoutTree();
    }
    void TearDown() override {
        // The mismatches are taken while checking is still on.
        EXPECT_EQ(takeKeptDrawingMismatches(), std::vector<std::string>{});
        setChecksKeptDrawing(false);
        KeyWindowTest::TearDown();
    }

    // Laying out after the offset changes updates which cells are in sight before anything is
    // drawn.
    void scrollTo(double y) {
        table->setContentOffset(Point(0, y));
        window->layoutTree();
    }
    // The screen drawn with nothing kept from before.
    static gfx::ImagePtr drawnAnew(double scale) {
        // Keeping is turned off for this one render and then back on, whatever it was before.
        setKeepsDrawing(false);
        auto image = renderScreen(scale);
        setKeepsDrawing(true);
        return image;
    }
    static bool samePixels(const gfx::Image& a, const gfx::Image& b) {
        // Sizes are compared first, so std::equal never reads past the smaller buffer; then every
        // pixel is compared.
        return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
               std::equal(a.pixels(), a.pixels() + std::size_t(a.pixelWidth()) * std::size_t(a.pixelHeight()),
                          b.pixels());
    }

    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<Label> title;
    std::shared_ptr<TableView> table;
};

TEST_F(KeptDrawingTest, AChangeTellsTheScreenOnlyThePartItsDrawingCanReach) {
    // A window that is never shown, so changes in it must not reach the screen.
    auto hidden = std::make_shared<Window>();
    auto inHidden = std::make_shared<Label>(Rect(0, 0, 100, 20));
    hidden->addSubview(inHidden);
    const Rect tableOnScreen(0, 40, 320, 400);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<Rect> part; // none: the whole screen
        bool shown = true;
    };
    // Changes inside the table reach only the table's frame on screen. Moving the table itself, or
    // changing the title, which sits outside any clip, marks the whole screen. Hidden views, views
    // in a window not shown, and text set to what it already was mark nothing.
    const Case cases[] = {
        {"a row's text", [&] { table->visibleCells()[2]->textLabel()->setText("Changed"); }, tableOnScreen},
        {"the table scrolled", [&] { table->setContentOffset(Point(0, 30)); }, tableOnScreen},
        {"a row moved in the table", [&] { table->visibleCells()[1]->setCenter(Point(160, 500)); },
         tableOnScreen},
        {"a row's label hidden", [&] { table->visibleCells()[3]->textLabel()->setHidden(true); },
         tableOnScreen},
        {"a row's label faded", [&] { table->visibleCells()[3]->detailTextLabel()->setAlpha(0.5); },
         tableOnScreen},
        {"a row's label turned",
         [&] { table->visibleCells()[4]->textLabel()->setTransform(AffineTransform::rotation(0.1)); },
         tableOnScreen},
        {"a row's label resized",
         [&] { table->visibleCells()[4]->detailTextLabel()->setBounds(Rect(0, 0, 50, 9)); }, tableOnScreen},
        {"the table moved", [&] { table->setFrame(Rect(0, 44, 320, 400)); }, std::nullopt},
        {"the title outside any clip", [&] { title->setText("Other dates"); }, std::nullopt},
        {"the title hidden", [&] { title->setHidden(true); }, std::nullopt},
        {"a hidden title's text", [&] { title->setText("Unseen"); }, std::nullopt, false},
        {"a view in a hidden window", [&] { inHidden->setText("Unseen"); }, std::nullopt, false},
        {"a label put back unchanged", [&] { title->setText(title->text()); }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts laid out with nothing marked, so only its own change is counted.
        window->layoutTree();
        dev::Screen::main().clearNeedsDisplay();
        c.change();
        auto& screen = dev::Screen::main();
        EXPECT_EQ(screen.needsDisplay(), c.shown);
        if (!c.shown) {
            continue;
        }
        // A case without a part expects the whole screen to be marked; otherwise it expects
        // exactly one part, the table's frame.
        EXPECT_EQ(screen.wholeScreenChanged(), !c.part);
        if (c.part) {
            EXPECT_EQ(screen.changedParts(), std::vector<Rect>{*c.part});
        }
    }
}

TEST_F(KeptDrawingTest, RowsAreDrawnOnceAndMovedWhileTheTableScrolls) {
    // Scrolls as (offset, whether row 6's label is drawn for it): new on
    // the pixel grid, moved by whole pixels, off the grid for the first time
    // (drawn as it is), again at that place between pixels (its picture
    // made), moved on by whole pixels, back on the grid.
    struct Step {
        double offset;
        int labelDrawn;
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // At scale 2 a pixel is half a point, so half is a quarter point there and half a point at
        // scale 1.
        const double half = 0.5 / scale;
        // (Checking a picture draws the row anew: counted here, not checked.)
        setChecksKeptDrawing(false);
        // At scale 1, offsets 12 and 24 are whole-pixel moves, and the label is not drawn. 24.5 is
        // between pixels for the first time and is drawn directly. 30.5 is the same fraction
        // again, so the row's picture is made, drawing the label once. 36.5 moves that picture by
        // whole pixels. 37 is back on the grid and is drawn once more.
        const Step steps[] = {{0, 1},         {12, 0},        {24, 0}, {24 + half, 1},
                              {30 + half, 1}, {36 + half, 0}, {37, 1}};
        scrollTo(0);
        renderScreen(scale);
        // Row index 6 is on screen at every offset here, so the same cell is followed throughout.
        auto row = table->cellForRowAtIndexPath(IndexPath(0, 6));
        ASSERT_TRUE(row);
        row->textLabel()->setText("Row 7 at scale " + std::to_string(int(scale)));
        for (const Step& step : steps) {
            SCOPED_TRACE(step.offset);
            scrollTo(step.offset);
            ASSERT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 6)), row);
            // Counts the label's drawing during the render that follows.
            testsupport::ViewCounters label(*row->textLabel());
            auto shown = renderScreen(scale);
            EXPECT_EQ(label.displayCount(), step.labelDrawn);
            EXPECT_TRUE(samePixels(*shown, *drawnAnew(scale)));
        }
    }
}

TEST_F(KeptDrawingTest, ARowThatChangesIsDrawnAgain) {
    // The screen is rendered once before the mark is added and once after, so the row's kept
    // picture is in place when the changes start.
    renderScreen(2);
    auto row = table->cellForRowAtIndexPath(IndexPath(0, 3));
    ASSERT_TRUE(row);
    // A view of the row's own, beside its labels.
    auto mark = std::make_shared<View>(Rect(200, 4, 20, 20));
    mark->setBackgroundColor(Color(0, 0.5, 0));
    row->contentView()->addSubview(mark);
    window->layoutTree();
    renderScreen(2);
    struct Change {
        const char* what;
        std::function<void()> change;
    };
    // The changes build on one another: the mark is faded and turned before it is taken out.
    const Change changes[] = {
        {"its text", [&] { row->detailTextLabel()->setText("Name day"); }},
        {"a view's colour", [&] { mark->setBackgroundColor(Color(0.8, 0, 0)); }},
        {"a view's size", [&] { mark->setBounds(Rect(0, 0, 30, 12)); }},
        {"a view's place", [&] { mark->setCenter(Point(240, 20)); }},
        {"a view hidden", [&] { mark->setHidden(true); }},
        {"a view shown again", [&] { mark->setHidden(false); }},
        {"a view faded", [&] { mark->setAlpha(0.4); }},
        {"a view turned", [&] { mark->setTransform(AffineTransform::rotation(0.3)); }},
        {"a view taken out", [&] { mark->removeFromSuperview(); }},
        {"highlighted", [&] { row->setHighlighted(true); }},
        {"its accessory", [&] { row->setAccessoryType(TableViewCellAccessoryType::Checkmark); }},
        {"the table's separators", [&] { table->setSeparatorColor(Color(1, 0, 0)); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        // Each change is laid out and rendered with keeping on, then compared pixel for pixel with
        // drawing anew.
        window->layoutTree();
        EXPECT_TRUE(samePixels(*renderScreen(2), *drawnAnew(2)));
    }
}

TEST_F(KeptDrawingTest, AFrameDrawnOnlyWhereTheScreenChangedIsTheWholeFrame) {
    // A display's buffer holding the last frame, drawn into anew.
    const int width = 640, height = 960;
    // 640 × 960 pixels at scale 2 hold 320 × 480 points.
    std::vector<uint32_t> buffer(std::size_t(width) * std::size_t(height));
    // The buffer is never cleared between frames, so pixels outside the changed parts must already
    // be right from earlier frames.
    auto drawFrame = [&] {
        auto& screen = dev::Screen::main();
        // Laying out first lets layout's own changes be marked before the parts are read.
        window->layoutTree();
        gfx::CairoContext ctx(buffer.data(), width, height, width * 4, 2);
        if (!screen.wholeScreenChanged()) {
            // Whole rows of pixels of the changed parts.
            std::vector<Rect> rows;
            for (const Rect& part : screen.changedParts()) {
                // Each part is widened to whole pixel rows across the screen. The table's part,
                // from y 40 to 440 points, becomes rows 80 to 880, and floor and ceil keep an edge
                // that falls between pixels inside the drawn rows.
                const double y0 = std::floor(part.minY() * 2), y1 = std::ceil(part.maxY() * 2);
                rows.emplace_back(0, y0, width, y1 - y0);
            }
            ctx.limitToPixels(rows);
        }
        // The marks are cleared before drawing, so the next frame sees only later changes.
        screen.clearNeedsDisplay();
        drawScreen(ctx);
    };
    dev::Device::configurePhone(false, 2);
    window->setFrame(dev::Screen::main().bounds());
    // The first frame draws the whole screen into the empty buffer.
    drawFrame();
    testsupport::ViewCounters titleDrawn(*title);
    // Scrolled, a row's text changed, and a spot in the row that drew
    // nothing coloured (drawn where nothing of it was drawn before).
    auto spot = std::make_shared<View>(Rect(150, 5, 20, 20));
    table->visibleCells()[3]->contentView()->addSubview(spot);
    struct Step {
        double offset;
        const char* text;
        std::optional<Color> spot;
    };
    // Offset 7.5 is 15 whole pixels at scale 2, while 20.25 is 40.5, which falls between pixels.
    // Each step that colours the spot is followed by one that takes the colour away.
    const Step steps[] = {{7, "Offset 7", std::nullopt}, {7.5, "", Color(0, 0.6, 0)},
                          {7.5, "Back", std::nullopt},   {20, "Offset 20", std::nullopt},
                          {20.25, "", Color(0.8, 0, 0)}, {20.25, "Again", std::nullopt}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        scrollTo(step.offset);
        table->visibleCells()[2]->detailTextLabel()->setText(step.text);
        spot->setBackgroundColor(step.spot);
        drawFrame();
        const auto whole = drawnAnew(2);
        ASSERT_TRUE(whole);
        // The buffer, drawn only where the screen changed, must equal a full render at scale 2.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), whole->pixels())) << step.text;
    }
    // Each step's drawnAnew draws the title once, so six draws in all means the buffer's frames
    // never drew it.
    EXPECT_EQ(titleDrawn.displayCount(), std::size(steps)) << "drawn for the whole frames only";
}

} // namespace
