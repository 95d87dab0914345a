/*
 * Checks the grouped table widgets: the position each cell gets in its section, header and footer
 * heights by device idiom and width, where header, footer and help-header text lands, how cell
 * backgrounds render for each position and when selected, when cells redraw and fade their badges,
 * badge drawing, accessory pictures and detail-line layout. Source is an in-memory data source
 * driven by per-section row counts and optional titles. positionOf reads a cell's position through
 * the table, and renderBackground renders a lone background view at scale 1, so pixel and point
 * coordinates match. Several tests trace exact sizes measured with the same fonts the widgets use.
 */
#include "WidgetTestSupport.h"
#include "platform/device/Device.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/ViewCounters.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"
#include "widgets/WidgetStyle.h"

#include <map>

using namespace morvaines;
using gfx::Color;
using gfx::Rect;

namespace {

// rows[s] is the row count of section s, and the section count is rows.size(). headers and footers
// hold titles only for the sections listed.
class Source : public ui::TableViewDataSource {
public:
    std::vector<int> rows;
    std::map<int, std::string> headers;
    std::map<int, std::string> footers;

    int numberOfSectionsInTableView(ui::TableView&) override { return int(rows.size()); }
    int numberOfRowsInSection(ui::TableView&, int s) override { return rows[size_t(s)]; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t,
                                                             const ui::IndexPath&) override {
        auto cell = t.dequeueReusableCell("c");
        // Reuses a queued "c" cell when there is one, otherwise makes a new default-style grouped
        // cell with that identifier.
        return cell ? cell : GroupedTableViewCell::make(ui::TableViewCellStyle::Default, "c");
    }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        auto it = headers.find(s);
        // A section missing from the map yields nullopt rather than an empty title.
        return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int s) override {
        auto it = footers.find(s);
        return it == footers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// Returns −1 when no cell comes back or the cell is not a GroupedTableViewCell.
int positionOf(GroupedTableView& table, int section, int row) {
    auto cell = std::dynamic_pointer_cast<GroupedTableViewCell>(table.cellForRowAtIndexPath({section, row}));
    return cell ? cell->position() : -1;
}

gfx::ImagePtr renderBackground(int position, bool selected, double width = 100, double height = 44) {
    auto bg = std::make_shared<GroupedTableViewCellBackground>(Rect(0, 0, width, height));
    bg->setPosition(position);
    bg->setSelected(selected);
    // Rendered at scale 1, so the image is width × height pixels, 100 × 44 by default.
    return ui::renderImage(*bg, 1);
}

} // namespace

TEST_F(WidgetTest, GroupedTableSetsCellPositionsOnEveryLayout) {
    auto source = std::make_shared<Source>();
    // With counts 1, 2 and 3: section 0 is Single, section 1 is Top then Bottom, and section 2 is
    // Top, Middle, Bottom.
    source->rows = {1, 2, 3};
    auto table = std::make_shared<GroupedTableView>(Rect(0, 0, 320, 460));
    table->setDataSource(source);
    EXPECT_EQ(table->backgroundColor(), GroupedTableView::kBackgroundColor);
    EXPECT_EQ(table->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    table->layoutIfNeeded();
    EXPECT_EQ(positionOf(*table, 0, 0), GroupedTableViewCellPositionSingle);
    EXPECT_EQ(positionOf(*table, 1, 0), GroupedTableViewCellPositionTop);
    EXPECT_EQ(positionOf(*table, 1, 1), GroupedTableViewCellPositionBottom);
    EXPECT_EQ(positionOf(*table, 2, 0), GroupedTableViewCellPositionTop);
    EXPECT_EQ(positionOf(*table, 2, 1), GroupedTableViewCellPositionMiddle);
    EXPECT_EQ(positionOf(*table, 2, 2), GroupedTableViewCellPositionBottom);

    // A deleted row gives its neighbours their new look without the screen doing anything.
    source->rows = {1, 1, 3};
    table->beginUpdates();
    table->deleteRows({{1, 1}});
    table->endUpdates();
    table->setNeedsLayout();
    table->layoutIfNeeded();
    // Section 1 now has one row, so its remaining cell turns Single after the next layout.
    EXPECT_EQ(positionOf(*table, 1, 0), GroupedTableViewCellPositionSingle);

    auto plain = std::make_shared<GroupedTableView>(Rect(0, 0, 320, 460), ui::TableViewStyle::Plain);
    plain->setDataSource(source);
    plain->layoutIfNeeded();
    // The plain table style gives every cell the Plain position regardless of its place in the
    // section.
    EXPECT_EQ(positionOf(*plain, 2, 1), GroupedTableViewCellPositionPlain);
}

TEST_F(WidgetTest, GroupedTableHeaderAndFooterHeightsFollowWidthDeviceAndText) {
    auto source = std::make_shared<Source>();
    // Section 1 is empty, section 0 is titled, section 2 has the long footer and section 3 is
    // last.
    source->rows = {2, 0, 1, 1};
    source->headers = {{0, "Birthdays"}};
    const std::string longFooter =
        "Reminders are sent in the morning of the day you choose, and again on the day itself if you like.";
    source->footers = {{2, longFooter}};
    struct Case {
        bool pad;
        double width;
        double titled, untitledRows, untitledEmpty, lastFooter, innerFooter;
    };
    // Per case: titled header, untitled header with rows, empty-section header, last footer, then
    // footer of an inner untitled section. The larger heights 50 and 30 appear only on a wide pad;
    // a pad at 320 or a phone at 768 gets the phone values.
    for (const Case& c : {Case{false, 320, 36, 10, 0, 10, 0}, Case{true, 768, 50, 30, 0, 30, 0},
                          Case{true, 320, 36, 10, 0, 10, 0}, Case{false, 768, 36, 10, 0, 10, 0}}) {
        SCOPED_TRACE(c.width);
        dev::Device::current().setUserInterfaceIdiom(c.pad ? dev::UserInterfaceIdiom::Pad
                                                           : dev::UserInterfaceIdiom::Phone);
        GroupedTableView table(Rect(0, 0, c.width, 460));
        table.setDataSource(source);
        EXPECT_EQ(table.sectionHeaderHeight(0), c.titled);
        EXPECT_EQ(table.sectionHeaderHeight(2), c.untitledRows);
        EXPECT_EQ(table.sectionHeaderHeight(1), c.untitledEmpty);
        EXPECT_EQ(table.sectionFooterHeight(3), c.lastFooter);
        EXPECT_EQ(table.sectionFooterHeight(0), c.innerFooter);
        // Footer text width by table width: 768 gives 666, 321 to 700 subtracts 76, and 320 gives
        // 286.
        double available = c.width > 700 ? c.width - 102 : c.width > 320 ? c.width - 76 : c.width - 34;
        double measured = gfx::measureText(longFooter, gfx::Font("PTSans-Regular", 15),
                                           gfx::Size(available, 2000), gfx::LineBreakMode::WordWrap)
                              .height;
        // The long footer's height is its wrapped text height plus 12.
        EXPECT_EQ(table.sectionFooterHeight(2), measured + 12);
    }
    // On a phone the long footer wraps to several lines in 286 points.
    GroupedTableView phone(Rect(0, 0, 320, 460));
    phone.setDataSource(source);
    // At 286 points the long footer needs more than two lines.
    EXPECT_GT(phone.sectionFooterHeight(2), 2 * gfx::Font("PTSans-Regular", 15).lineHeight() + 12);
    // Italics are turned on after the data source is set and show up on the footer view built
    // afterwards.
    phone.setFooterInItalics(true);
    auto footer = phone.sectionFooter(2);
    EXPECT_TRUE(footer->italics());
    EXPECT_EQ(footer->frame(), Rect(0, 0, 320, 34));
    EXPECT_EQ(phone.sectionFooter(0)->text(), "");
    EXPECT_EQ(phone.sectionHeader(0)->title(), "Birthdays");
}

TEST_F(WidgetTest, GroupedTableHeaderAndFooterTextPlacement) {
    struct Case {
        double width, headerX, footerMargin;
    };
    // Width 320 gives header x 20 and footer margin 17; one point wider jumps both to 38; 768
    // gives 51.
    for (const Case& c : {Case{320, 20, 17}, Case{321, 38, 38}, Case{768, 51, 51}}) {
        SCOPED_TRACE(c.width);
        GroupedTableViewSectionHeader header(Rect(0, 0, c.width, 50));
        header.setTitle("Holidays");
        gfx::RecordingContext rec(gfx::Size(c.width, 50));
        header.drawRect(rec, header.bounds());
        ASSERT_EQ(rec.texts().size(), 1u);
        const auto& t = rec.texts()[0];
        EXPECT_EQ(t.font, gfx::Font("PTSans-Bold", 18));
        EXPECT_EQ(t.origin.x, c.headerX);
        // The header text's bottom sits 6 points above the bottom of the 50-point view.
        EXPECT_EQ(t.origin.y + gfx::measureText("Holidays", t.font).height, 50 - 6);
        EXPECT_EQ(t.color, kGroupedTableTextColor);
        ASSERT_TRUE(t.shadow);
        EXPECT_EQ(t.shadow->offset, gfx::Size(0, 1));

        GroupedTableViewSectionFooter footer(Rect(0, 0, c.width, 60));
        footer.setText("Some words below the section");
        gfx::RecordingContext frec(gfx::Size(c.width, 60));
        footer.drawRect(frec, footer.bounds());
        ASSERT_EQ(frec.texts().size(), 1u);
        EXPECT_EQ(frec.texts()[0].origin, gfx::Point(c.footerMargin, 5));
        // The footer text is centred in the width left between equal margins, e.g. 320 − 34 = 286.
        EXPECT_EQ(frec.texts()[0].layoutWidth, c.width - 2 * c.footerMargin);
        EXPECT_EQ(frec.texts()[0].alignment, gfx::TextAlignment::Center);
    }
}

TEST_F(WidgetTest, HelpHeaderPlacesIconAndTextByWidth) {
    auto icon = gfx::Image::create(30, 20, std::vector<uint32_t>(600, 0xff000000));
    for (double width : {320.0, 768.0}) {
        SCOPED_TRACE(width);
        // Tables wider than 320 inset the whole header by 18 on each side.
        double m = width > 320 ? 18 : 0;
        GroupedTableView table(Rect(0, 0, width, 460));
        createHelpHeaderView(table, icon, "Pick the groups whose holidays you want to see in the list.");
        auto header = table.tableHeaderView();
        ASSERT_TRUE(header);
        ASSERT_EQ(header->subviews().size(), 2u);
        auto iconView = header->subviews()[0];
        auto label = std::dynamic_pointer_cast<ui::Label>(header->subviews()[1]);
        // Example at 768: the icon is at (32,32), the label starts at 32 + 30 + 10 = 72 and its
        // top is at 28.
        EXPECT_EQ(iconView->frame(), Rect(m + 14, m + 14, 30, 20));
        EXPECT_EQ(label->frame().x(), m + 14 + 30 + 10);
        EXPECT_EQ(label->frame().y(), m + 10);
        EXPECT_LE(label->frame().width(), width - 30 - 34 - 2 * m);
        // Height is the top inset plus the taller of label and icon (20), plus 5, plus 3 on wide
        // tables.
        EXPECT_EQ(header->bounds().height(),
                  m + 10 + std::max(label->frame().height(), 20.0) + 5 + (width > 320 ? 3 : 0));
    }
}

TEST_F(WidgetTest, CellBackgroundsDrawEachPosition) {
    const Color fill = GroupedTableViewCellBackground::kFillColor;
    const Color line = GroupedTableViewCellBackground::kLineColor;
    auto single = renderBackground(GroupedTableViewCellPositionSingle, false);
    auto top = renderBackground(GroupedTableViewCellPositionTop, false);
    auto middle = renderBackground(GroupedTableViewCellPositionMiddle, false);
    auto bottom = renderBackground(GroupedTableViewCellPositionBottom, false);
    auto plain = renderBackground(GroupedTableViewCellPositionPlain, false);
    // Position 7 matches no known position, and the test expects nothing to be drawn.
    auto none = renderBackground(7, false);

    // Rounded corners are transparent; straight ones are not.
    EXPECT_LT(single->colorAt(0, 0).alpha, 0.05);
    EXPECT_LT(single->colorAt(99, 43).alpha, 0.05);
    EXPECT_LT(top->colorAt(0, 0).alpha, 0.05);
    EXPECT_GT(top->colorAt(0, 43).alpha, 0.95);
    EXPECT_GT(bottom->colorAt(0, 0).alpha, 0.95);
    EXPECT_LT(bottom->colorAt(99, 43).alpha, 0.05);
    EXPECT_GT(middle->colorAt(0, 0).alpha, 0.95);
    EXPECT_GT(middle->colorAt(99, 43).alpha, 0.95);
    // The grey outline one point inside the edges.
    EXPECT_TRUE(colorNear(single->colorAt(0, 22), line, 6));
    EXPECT_TRUE(colorNear(middle->colorAt(99, 22), line, 6));
    // A top row ends with a grey line; a middle row starts with the white
    // highlight and no grey line, so rows join into one group.
    EXPECT_TRUE(colorNear(top->colorAt(50, 43), line, 6));
    // Rows after the first start with a white highlight instead of a grey line, so stacked rows
    // read as one group.
    EXPECT_TRUE(colorNear(middle->colorAt(50, 0), Color::white(), 6));
    EXPECT_GT(bottom->colorAt(50, 0).red, 0.9); // no line at the top of a bottom row
    EXPECT_TRUE(colorNear(top->colorAt(50, 1), Color::white(), 6));
    // The fill with its sheen: lighter above the middle than below.
    EXPECT_GT(single->colorAt(50, 15).red, single->colorAt(50, 30).red);
    EXPECT_TRUE(colorNear(single->colorAt(50, 23), fill, 3));
    // Plain rows: white top row, faint line at the bottom, no rounding.
    EXPECT_GT(plain->colorAt(0, 0).alpha, 0.95);
    // Plain rows fade from white at the top and darken toward a faint bottom line.
    EXPECT_GT(plain->colorAt(50, 0).red, plain->colorAt(50, 10).red);
    EXPECT_LT(plain->colorAt(50, 43).red, plain->colorAt(50, 40).red);
    EXPECT_LT(none->colorAt(50, 22).alpha, 0.01);
}

TEST_F(WidgetTest, SelectedCellBackgroundHasGreyFillTopShadeAndNoHighlight) {
    auto selected = renderBackground(GroupedTableViewCellPositionMiddle, true);
    Color middle = selected->colorAt(50, 30);
    EXPECT_TRUE(colorNear(middle, GroupedTableViewCellBackground::kSelectedFillColor, 4));
    // A pressed shade along the top 5 points, and no white line at the top.
    EXPECT_GT(selected->colorAt(50, 1).alpha, middle.alpha + 0.05);
    // No white highlight line at the very top of a selected row.
    EXPECT_LT(selected->colorAt(50, 0).red, 0.6);
}

TEST_F(WidgetTest, CellPositionAndBadgeChangesRedrawOnlyWhenChanged) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, "c");
    auto bg = cell->backgroundView();
    testsupport::ViewCounters bgCounts(*bg);
    int bgBefore = bgCounts.setNeedsDisplayCount();
    // Single is the starting position, so setting it again does not request a redraw.
    cell->setPosition(GroupedTableViewCellPositionSingle); // the starting value
    EXPECT_EQ(bgCounts.setNeedsDisplayCount(), bgBefore);
    cell->setPosition(GroupedTableViewCellPositionTop);
    EXPECT_GT(bgCounts.setNeedsDisplayCount(), bgBefore);
    // The selected background follows the same position as the normal one.
    EXPECT_EQ(
        std::dynamic_pointer_cast<GroupedTableViewCellBackground>(cell->selectedBackgroundView())->position(),
        GroupedTableViewCellPositionTop);

    auto badge = cell->badgeView();
    auto fade = [&] { return badge->layer()->animationForKey(kBadgeFadeTransition); };
    testsupport::ViewCounters badgeCounts(*badge);
    int before = badgeCounts.setNeedsDisplayCount();
    // Zero is the starting count, so no redraw.
    cell->setBadgeCount(0);
    EXPECT_EQ(badgeCounts.setNeedsDisplayCount(), before);
    // Going from 0 to −1 redraws but adds no fade.
    cell->setBadgeCount(-1);
    EXPECT_FALSE(fade());
    // −1 to 3 adds a fade of 0.15 seconds.
    cell->setBadgeCount(3);
    ASSERT_TRUE(fade());
    EXPECT_DOUBLE_EQ(fade()->duration, 0.15);
    advance(0.15);
    // Once the fade has run, 3 to 4 adds none. Each of the three changed counts redrew exactly
    // once.
    cell->setBadgeCount(4);
    EXPECT_FALSE(fade());
    EXPECT_EQ(badgeCounts.setNeedsDisplayCount(), before + 3);
}

TEST_F(WidgetTest, CellBadgeDrawsPillWithCentredCountAndDimsWhenHighlighted) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default, "c");
    cell->setFrame(Rect(0, 0, 300, 44));
    cell->layoutIfNeeded();
    auto badge = cell->badgeView();
    double w = badge->bounds().width();
    {
        gfx::RecordingContext rec(badge->bounds().size);
        badge->drawRect(rec, badge->bounds());
        // With no count the badge draws nothing at all.
        EXPECT_TRUE(rec.calls().empty());
    }
    cell->setBadgeCount(7);
    gfx::RecordingContext rec(badge->bounds().size);
    badge->drawRect(rec, badge->bounds());
    ASSERT_EQ(rec.texts().size(), 1u);
    // Pill width b is the text width plus 23, truncated; e.g. a text width of 8.4 gives b = 31.
    double b = std::trunc(gfx::measureText("7", GroupedTableViewCellBadgeView::font()).width + 23);
    // The text starts at the pill's left edge, y 12, and is centred in b − 8.
    EXPECT_EQ(rec.texts()[0].origin, gfx::Point(w - b, 12));
    EXPECT_EQ(rec.texts()[0].layoutWidth, b - 8);
    EXPECT_EQ(rec.texts()[0].alignment, gfx::TextAlignment::Center);
    EXPECT_EQ(rec.texts()[0].alpha, 1);

    gfx::ImagePtr pixels = ui::renderImage(*badge, 1);
    Color pill = pixels->colorAt(int(w - b + 2), 22);
    EXPECT_TRUE(colorNear(pill, GroupedTableViewCellBadgeView::kFillColor, 4));
    // The pill ends 8 points short of the view's right edge, and its top lies below y = 8.
    EXPECT_LT(pixels->colorAt(int(w - 4), 22).alpha, 0.01); // 8 points short of the right edge
    EXPECT_LT(pixels->colorAt(int(w - b + 2), 8).alpha, 0.01);

    cell->setHighlighted(true);
    gfx::RecordingContext dim(badge->bounds().size);
    badge->drawRect(dim, badge->bounds());
    ASSERT_EQ(dim.texts().size(), 1u);
    // A highlighted cell draws the count at alpha 0.65.
    EXPECT_DOUBLE_EQ(dim.texts()[0].alpha, 0.65);
}

TEST_F(WidgetTest, CellAccessoriesUseTheApplicationsPictures) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Default, "c");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    auto image = std::dynamic_pointer_cast<ui::ImageView>(cell->accessoryView());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image()->name(), "GroupedTableViewCell_Disclosure.png");
    EXPECT_EQ(image->highlightedImage()->name(), "GroupedTableViewCell_DisclosureSelected.png");
    // Centre mode keeps the picture at its natural size inside the accessory view.
    EXPECT_EQ(image->contentMode(), ui::ContentMode::Center);
    cell->setHighlighted(true);
    EXPECT_EQ(image->currentImage()->name(), "GroupedTableViewCell_DisclosureSelected.png");
    cell->setHighlighted(false);

    cell->setEditingAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    auto check = std::dynamic_pointer_cast<ui::ImageView>(cell->editingAccessoryView());
    ASSERT_TRUE(check);
    EXPECT_EQ(check->image()->name(), "GroupedTableViewCell_Checkmark.png");

    cell->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
    // This accessory type gets no custom picture view, but the type itself is stored.
    EXPECT_FALSE(cell->accessoryView());
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DetailDisclosureButton);
}

TEST_F(WidgetTest, CellLaysOutDetailLinesAndImage) {
    auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, "c");
    cell->setFrame(Rect(0, 0, 300, 80));
    cell->textLabel()->setText("Anna");
    cell->setDetailText("Birthday", 0);
    cell->setDetailText("Turns 30", 1);
    cell->setDetailText("in 3 days", 2);
    // Only indices 0 to 2 are used; 3 and −1 change nothing.
    cell->setDetailText("ignored", 3);
    cell->setDetailText("ignored", -1);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // Detail lines are spaced by the second detail label's line height.
    double pitch = cell->detailTextLabel2()->font().lineHeight();
    auto title = cell->textLabel()->frame();
    EXPECT_EQ(title.y(), 3);
    auto detail = cell->detailTextLabel()->frame();
    EXPECT_EQ(detail.x(), title.x());
    // The first detail line sits directly under the title, which starts at y = 3.
    EXPECT_DOUBLE_EQ(detail.y(), 3 + cell->textLabel()->font().lineHeight());
    EXPECT_DOUBLE_EQ(detail.height(), pitch);
    EXPECT_FALSE(cell->detailTextLabel2()->isHidden());
    EXPECT_DOUBLE_EQ(cell->detailTextLabel2()->frame().y(), detail.y() + pitch);
    EXPECT_DOUBLE_EQ(cell->detailTextLabel3()->frame().y(), detail.y() + 2 * pitch);
    EXPECT_EQ(cell->detailTextLabel3()->text(), "in 3 days");

    cell->setDetailSpacing(20);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // A detail spacing of 20 replaces the line-height pitch, so the third line lies 40 below the
    // first.
    EXPECT_DOUBLE_EQ(cell->detailTextLabel3()->frame().y(), cell->detailTextLabel()->frame().y() + 40);

    // An empty second line without an image margin hides it and leaves the third alone.
    cell->setDetailText("", 1);
    Rect third = cell->detailTextLabel3()->frame();
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_TRUE(cell->detailTextLabel2()->isHidden());
    // Hiding the empty second line does not move the third line up.
    EXPECT_EQ(cell->detailTextLabel3()->frame(), third);

    // Images: anchored below the top with a margin, else centred (one point higher in single and top rows).
    cell->imageView()->setImage(gfx::Image::create(20, 20, std::vector<uint32_t>(400, 0xff000000)));
    cell->setPosition(GroupedTableViewCellPositionMiddle);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // Centred: (80 − 20) / 2 = 30 in a middle row.
    EXPECT_EQ(cell->imageView()->frame().y(), 30);
    cell->setPosition(GroupedTableViewCellPositionTop);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // Top and single rows centre the image one point higher, at 29.
    EXPECT_EQ(cell->imageView()->frame().y(), 29);
    cell->setTopImageAnchorMargin(8);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // An anchor margin places the image that far below the top instead of centring it.
    EXPECT_EQ(cell->imageView()->frame().y(), 8);
}

// Count badges line up in a column whatever accessory a row shows.
TEST_F(WidgetTest, BadgesLineUpWithDisclosureAndCheckmarkRows) {
    // Right edges of the badge, converted into cell coordinates so rows with different accessories
    // can be compared.
    std::vector<double> badgeRightEdges;
    for (auto type : {ui::TableViewCellAccessoryType::DisclosureIndicator,
                      ui::TableViewCellAccessoryType::Checkmark, ui::TableViewCellAccessoryType::None}) {
        auto cell = GroupedTableViewCell::make(ui::TableViewCellStyle::Subtitle, "c");
        cell->setFrame(gfx::Rect(0, 0, 320, 56));
        cell->setAccessoryType(type);
        cell->setBadgeCount(2);
        cell->layoutIfNeeded();
        badgeRightEdges.push_back(
            cell->badgeView()->convertRectToView(cell->badgeView()->bounds(), cell.get()).maxX());
    }
    // The disclosure and checkmark rows must put the badge's right edge at the same x.
    EXPECT_DOUBLE_EQ(badgeRightEdges[0], badgeRightEdges[1]);
}
