/*
 * Checks how the bar and menu widgets draw, size themselves and ask for redraws. Some tests draw a
 * widget into a recording context, which captures each text and image call with its geometry.
 * Others render it to pixels and compare sampled colours. Expected positions are worked out again
 * in each test from the same text measurement the widget uses, so the checks follow the font's
 * metrics. Touch and fade tests drive a real window and the test clock, and one fade frame is
 * compared with a stored golden image.
 */
#include "WidgetTestSupport.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/Window.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/graphics/RecordingContext.h"
#include "tests/support/ui/ShownScreen.h"
#include "tests/support/ui/ViewCounters.h"
#include "widgets/EventListSectionHeader.h"
#include "widgets/KinlinkMatchButton.h"
#include "widgets/MenuTableViewCell.h"
#include "widgets/NavigationBarTitle.h"
#include "widgets/WidgetStyle.h"

#include <cmath>

using namespace morvaines;
using gfx::Color;
using gfx::Rect;
using gfx::Size;

namespace {

// Builds a w-by-h image whose pixels all hold the same value; the tests use it only for its size.
gfx::ImagePtr solidImage(int w, int h) {
    return gfx::Image::create(w, h, std::vector<uint32_t>(size_t(w * h), 0xff000000));
}

} // namespace

// The title sits one point above true centre, and its x uses the text width truncated before
// halving. For example, a text 50.6 wide and 20 high in the 200-by-44 box gives x = floor(150 / 2)
// = 75 and y = floor(12 - 1) = 11.
TEST_F(WidgetTest, NavigationBarTitleCentresTitleAndIconOnePointHigh) {
    const gfx::Font& font = NavigationBarTitle::font();
    NavigationBarTitle title(Rect(0, 0, 200, 44));
    title.setTitle(std::string("Events"));
    Size t = gfx::measureText("Events", font);
    auto texts = drawTexts(title);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].origin, gfx::Point(std::floor((200 - std::trunc(t.width)) * 0.5),
                                          std::floor((44 - t.height) * 0.5 - 1)));
    EXPECT_EQ(texts[0].color, Color::white());
    ASSERT_TRUE(texts[0].shadow);
    EXPECT_EQ(texts[0].shadow->offset, Size(0, -1));

    // With an icon, icon and text are centred as one group that is 22 points wider than the text.
    // The text starts 22 points right of the icon, and the 16-point icon's y is floor(14 - 1) =
    // 13.
    title.setImage(solidImage(16, 16));
    gfx::RecordingContext rec(Size(200, 44));
    title.drawRect(rec, title.bounds());
    ASSERT_EQ(rec.images().size(), 1u);
    double x = std::floor((200 - std::trunc(std::trunc(t.width) + 22)) * 0.5);
    EXPECT_EQ(rec.images()[0].rect, Rect(x, std::floor((44 - 16) * 0.5 - 1), 16, 16));
    EXPECT_EQ(rec.texts()[0].origin.x, x + 22);

    // Too wide: the title is cut with an ellipsis and the icon keeps its place.
    title.setTitle(std::string("A very long title for a narrow navigation bar"));
    // A separate 120-point view gets the long title, so its group is centred using the cut text's
    // laid-out width rather than the full title's width.
    NavigationBarTitle narrow(Rect(0, 0, 120, 44));
    narrow.setTitle(title.title());
    narrow.setImage(title.image());
    gfx::RecordingContext cut(Size(120, 44));
    narrow.drawRect(cut, narrow.bounds());
    ASSERT_EQ(cut.texts().size(), 1u);
    EXPECT_NE(cut.texts()[0].displayedText.find("…"), std::string::npos);
    EXPECT_EQ(cut.images()[0].rect.x(), std::floor((120 - (22 + cut.texts()[0].layoutRect.width())) * 0.5));
}

// A title too wide for its box shrinks, down to the bars' smallest title
// size, before its end is cut.
TEST_F(WidgetTest, NavigationBarTitleShrinksBeforeItIsCut) {
    const std::string title = "Upozornění v den události";
    const double natural = gfx::measureText(title, NavigationBarTitle::font()).width;
    // The three widths bracket the natural width: two points to spare, 85% of it (shrinking alone
    // must be enough), and 40% of it (even the smallest size must be cut).
    const struct {
        const char* name;
        double width;
        bool smaller, cut;
    } cases[] = {
        {"room enough", std::ceil(natural) + 2, false, false},
        {"a little short", std::floor(natural * 0.85), true, false},
        {"far too short", std::floor(natural * 0.4), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavigationBarTitle view(Rect(0, 0, c.width, 44));
        view.setTitle(title);
        auto texts = drawTexts(view);
        ASSERT_EQ(texts.size(), 1u);
        const double size = texts[0].font.pointSize;
        // The font comes out smaller than the bar's normal font exactly in the cases that are
        // short of room.
        EXPECT_EQ(size < NavigationBarTitle::font().pointSize, c.smaller) << size;
        EXPECT_GE(size, ui::look::kBarTitleMinimumFontSize);
        EXPECT_EQ(texts[0].displayedText != title, c.cut) << texts[0].displayedText;
        if (c.cut) {
            // Cutting happens only after shrinking has reached the minimum, so a cut title is
            // always at the minimum size.
            EXPECT_EQ(size, ui::look::kBarTitleMinimumFontSize);
        }
        // Whatever the case, the laid-out text never spills past the view's width.
        EXPECT_LE(texts[0].layoutRect.width(), c.width);
    }
}

TEST_F(WidgetTest, NavigationBarTitleRedrawsOnlyOnChangeAndSizesItself) {
    NavigationBarTitle title;
    // An empty title still reports 6 points of height, the vertical padding that sizeThatFits adds
    // around the content.
    EXPECT_EQ(title.sizeThatFits(Size()), Size(0, 6));
    EXPECT_TRUE(drawTexts(title).empty());
    testsupport::ViewCounters titleCounts(title);
    int n = titleCounts.setNeedsDisplayCount();
    title.setTitle(std::string("Events"));
    title.setTitle(std::string("Events"));
    auto image = solidImage(16, 16);
    title.setImage(image);
    title.setImage(image);
    // Each setter asks for a redraw only when the value changes: the repeated title and the same
    // image pointer add nothing, so the count rises by 2.
    EXPECT_EQ(titleCounts.setNeedsDisplayCount(), n + 2);

    Size t = gfx::measureText("Events", NavigationBarTitle::font());
    // The fitted size is the text width plus 22 for the icon and gap, and the taller of text and
    // 16-point icon plus the 6 points of padding.
    EXPECT_EQ(title.sizeThatFits(Size()), Size(t.width + 22, std::max(t.height, 16.0) + 6));
}

TEST_F(WidgetTest, NavigationBarTitleKeepsButtonViewAtTheRightEdge) {
    auto title = std::make_shared<NavigationBarTitle>(Rect(0, 0, 200, 44));
    auto button = std::make_shared<ui::View>(Rect(0, 7, 30, 30));
    title->setButtonView(button);
    // The button is placed 3 points in from the right edge: 200 - 30 - 3 = 167, and 260 - 30 - 3 =
    // 227 after the widening below.
    EXPECT_EQ(button->frame(), Rect(167, 7, 30, 30));
    EXPECT_EQ(button->autoresizingMask(), 41u);
    title->setFrame(Rect(0, 0, 260, 44));
    EXPECT_EQ(button->frame().x(), 227);
    testsupport::ViewCounters titleCounts(*title);
    int n = titleCounts.setNeedsDisplayCount();
    // Setting the same button view again does not request a redraw.
    title->setButtonView(button);
    EXPECT_EQ(titleCounts.setNeedsDisplayCount(), n);
    // A 30-point button makes the fitted width 24 narrower: its left 30
    // points overlap the title's box, with 6 kept clear of the text.
    title->setTitle(std::string("Events"));
    EXPECT_EQ(title->sizeThatFits(Size()).width,
              gfx::measureText("Events", NavigationBarTitle::font()).width - 24);
    // Clearing the button view removes the old button from the title's view tree.
    title->setButtonView(nullptr);
    EXPECT_FALSE(button->superview());
}

TEST_F(WidgetTest, EventListSectionHeaderDrawsBarLineAndCentredTitle) {
    EventListSectionHeader header(Rect(0, 0, 320, 24));
    header.setTitle("March 2026");
    auto texts = drawTexts(header);
    ASSERT_EQ(texts.size(), 1u);
    Size t = gfx::measureText("March 2026", EventListSectionHeader::font());
    // Unlike the navigation title, this header centres its text exactly, with no flooring and no
    // one-point lift.
    EXPECT_EQ(texts[0].origin, gfx::Point((320 - t.width) * 0.5, (24 - t.height) * 0.5));
    EXPECT_EQ(texts[0].color, Color::fromRGBA255(122, 122, 122));

    gfx::ImagePtr pixels = ui::renderImage(header, 1);
    // The bottom line is darker than the bar just above it.
    EXPECT_LT(pixels->colorAt(5, 23).red, pixels->colorAt(5, 20).red - 0.05);
    // The top rows are lighter than the bar's middle.
    EXPECT_GT(pixels->colorAt(5, 2).red, pixels->colorAt(5, 20).red);

    // It redraws on resize, so the title stays centred.
    EXPECT_EQ(header.contentMode(), ui::ContentMode::Redraw);
    header.setFrame(Rect(0, 0, 768, 24));
    // Because the content mode is Redraw, widening to 768 re-centres the text at (768 - width) /
    // 2.
    EXPECT_EQ(drawTexts(header)[0].origin.x, (768 - t.width) * 0.5);
}

TEST_F(WidgetTest, MatchButtonStaysPressedWithin44PointsOfItself) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto button = std::make_shared<KinlinkMatchButton>(Rect(100, 100, 80, 44));
    window->addSubview(button);
    ui::TouchSet touches(1); // one finger, followed from touch-down to lift
    // Sends the one tracked touch through the window at p with the given phase. Its previous
    // location is set equal to the current one.
    auto touchAt = [&](ui::TouchPhase phase, gfx::Point p) {
        touches[0].phase = phase;
        touches[0].windowLocation = p;
        touches[0].previousWindowLocation = p;
        window->sendTouches(phase, touches);
    };
    // The button spans x 100 to 180 and y 100 to 144. A touch inside sets the internal highlight
    // only; isHighlighted stays false.
    touchAt(ui::TouchPhase::Began, {140, 122});
    EXPECT_TRUE(button->internalHighlight());
    EXPECT_FALSE(button->isHighlighted());
    // 43 points above the top edge is inside the 44-point margin, while 45 above is outside it.
    // Coming back to 43 points right of the right edge highlights the button again.
    touchAt(ui::TouchPhase::Moved, {140, 100 - 43});
    EXPECT_TRUE(button->internalHighlight());
    touchAt(ui::TouchPhase::Moved, {140, 100 - 45});
    EXPECT_FALSE(button->internalHighlight());
    touchAt(ui::TouchPhase::Moved, {180 + 43, 122});
    EXPECT_TRUE(button->internalHighlight());
    // Lifting or cancelling the touch clears the highlight, wherever the finger is.
    touchAt(ui::TouchPhase::Ended, {180 + 43, 122});
    EXPECT_FALSE(button->internalHighlight());

    touchAt(ui::TouchPhase::Began, {140, 122});
    EXPECT_TRUE(button->internalHighlight());
    touchAt(ui::TouchPhase::Cancelled, {140, 122});
    EXPECT_FALSE(button->internalHighlight());
}

TEST_F(WidgetTest, MatchButtonSizeColoursAndTitle) {
    KinlinkMatchButton button(Rect(0, 0, 120, 44));
    button.setMatchTitle("Matched");
    // The content width is the text plus 4 points of padding on each side, the same 4 points the
    // text origin and laid-out width show below.
    double content = gfx::measureText("Matched", KinlinkMatchButton::font()).width + 8;
    EXPECT_EQ(button.sizeThatFits(Size(500, 44)), Size(content, 44));
    // A size narrower than the content comes back unchanged.
    EXPECT_EQ(button.sizeThatFits(Size(30, 40)), Size(30, 40));
    button.setMatchIcon(solidImage(12, 12));
    // A 12-point icon makes the width the text plus 24 instead of the text plus 8.
    EXPECT_EQ(button.sizeThatFits(Size(500, 44)).width, content - 8 + 24);
    button.setMatchIcon(nullptr);

    struct Case {
        bool matched, pressed;
        Color fill;
    };
    // The fill for each combination of matched and pressed; the pressed fills are darker and more
    // opaque than the unpressed ones.
    for (const Case& c : {Case{true, false, Color::fromRGBA255(214, 165, 100, 0.185)},
                          Case{true, true, Color::fromRGBA255(172, 133, 80, 0.5)},
                          Case{false, false, Color::black(0.04)}, Case{false, true, Color::black(0.2)}}) {
        SCOPED_TRACE(testing::Message() << c.matched << c.pressed);
        KinlinkMatchButton b(Rect(0, 0, 120, 44));
        b.setMatched(c.matched);
        b.setInternalHighlight(c.pressed);
        gfx::ImagePtr pixels = ui::renderImage(b, 1);
        // Inside R at its vertical middle, where the sheen changes nothing.
        EXPECT_TRUE(colorNear(pixels->colorAt(60, 21), c.fill, 4));
        EXPECT_LT(pixels->colorAt(60, 5).alpha, 0.01);                 // 10 points above R
        EXPECT_GT(pixels->colorAt(60, 10).alpha, c.fill.alpha + 0.02); // the 1-point border
    }

    button.setMatched(true);
    auto texts = drawTexts(button);
    ASSERT_EQ(texts.size(), 1u);
    // The title starts at the 4-point padding. A matched button draws it in brown.
    EXPECT_EQ(texts[0].origin.x, 4);
    EXPECT_EQ(texts[0].color, Color::fromRGBA255(116, 85, 68));
    button.setMatched(false);
    button.setMatchTitle("A friend with a remarkably long name");
    texts = drawTexts(button);
    // An unmatched button draws its title in grey. A title too long for 120 - 8 = 112 points is
    // cut with an ellipsis.
    EXPECT_EQ(texts[0].color, Color(0.44, 0.47, 0.475));
    EXPECT_EQ(texts[0].layoutWidth, 120 - 4 - 4);
    EXPECT_NE(texts[0].displayedText.find("…"), std::string::npos);
}

TEST_F(WidgetTest, MenuBadgeDigitsAreCutOutOfThePill) {
    auto cell = MenuTableViewCell::make(ui::TableViewCellStyle::Default, "m");
    cell->layoutIfNeeded();
    cell->setBadgeCount(8);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        cell->setSelected(selected);
        gfx::ImagePtr pixels = ui::renderImage(*cell, 1);
        Color row = selected ? MenuTableViewCell::kSelectedRowFill : MenuTableViewCell::kRowFill;
        auto badge = cell->badgeView();
        double w = badge->bounds().width();
        // The badge occupies the text width plus 23, truncated, at the badge's right end. The pill
        // is 8 narrower and 20 high at y 12. For example, a digit 9.4 wide gives b = 32 and a
        // 24-point pill starting 32 in from the right.
        double b = std::trunc(gfx::measureText("8", MenuBadgeView::font()).width + 23);
        Rect pill = badge->convertRectToView(Rect(w - b, 12, b - 8, 20), cell.get());
        // The pill is lighter than the row; inside the digit the row shows through.
        Color edge = pixels->colorAt(int(pill.minX() + 3), int(pill.midY()));
        // Three points inside the pill's left end, at mid-height, the pill is much lighter than
        // the row beneath it.
        EXPECT_GT(edge.red, row.red + 0.3);
        bool throughDigit = false;
        // Searches the pill's inner area, away from its rounded edges, for any pixel matching the
        // row. The digit is cut out of the pill, so the row shows through it.
        for (int x = int(pill.minX() + 6); x < int(pill.maxX() - 6) && !throughDigit; ++x)
            for (int y = int(pill.minY() + 4); y < int(pill.maxY() - 4) && !throughDigit; ++y)
                throughDigit = colorNear(pixels->colorAt(x, y), row, 3);
        EXPECT_TRUE(throughDigit);
        // A point well left of the badge shows the plain row fill.
        EXPECT_TRUE(colorNear(pixels->colorAt(20, 30), row, 3));
    }
    cell->setBadgeCount(0);
    gfx::RecordingContext rec(cell->badgeView()->bounds().size);
    cell->badgeView()->drawRect(rec, cell->badgeView()->bounds());
    // With a count of 0, the badge draws nothing at all.
    EXPECT_TRUE(rec.calls().empty());
}

TEST_F(WidgetTest, MenuBadgeFadesInFromNegativeAndRedrawsOnSelection) {
    auto cell = MenuTableViewCell::make(ui::TableViewCellStyle::Default, "m");
    auto badge = cell->badgeView();
    EXPECT_EQ(badge->autoresizingMask(), 0u);
    auto fade = [&] { return badge->layer()->animationForKey(kBadgeFadeTransition); };
    cell->setBadgeCount(-1);
    // Setting a negative count adds no fade.
    EXPECT_FALSE(fade());
    testsupport::ViewCounters badgeCounts(*badge);
    int redraws = badgeCounts.setNeedsDisplayCount();
    // Going from -1 to a count adds a 0.15-second ease-in-ease-out fade on the badge's layer,
    // which is gone once the clock passes 0.15.
    cell->setBadgeCount(3);
    ASSERT_TRUE(fade());
    EXPECT_EQ(fade()->type, "fade");
    EXPECT_DOUBLE_EQ(fade()->duration, 0.15);
    EXPECT_EQ(fade()->timingFunction, "easeInEaseOut");
    advance(0.15);
    EXPECT_FALSE(fade());
    cell->setBadgeCount(4);
    cell->setBadgeCount(4);
    EXPECT_FALSE(fade());
    // Of the two sets to 4, only the first redraws, and changing 3 to 4 adds no fade. Together
    // with the change to 3, that is 2 redraws.
    EXPECT_EQ(badgeCounts.setNeedsDisplayCount(), redraws + 2);
    cell->setSelected(true);
    cell->setHighlighted(true);
    // Selecting the row and highlighting it each redraw the badge.
    EXPECT_EQ(badgeCounts.setNeedsDisplayCount(), redraws + 4);
}

// Halfway through the fade a display shows the pill at half strength over
// the row; the picture is kept for a person to look at.
TEST_F(WidgetTest, MenuBadgeFadeShowsThePillHalfway) {
    // At scale 2, the cell's 44 points starting at y 20 occupy pixel rows 40 to 127. That is the
    // 640-by-88 crop taken below.
    dev::Screen::main().configure(gfx::Size(320, 480), 2);
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto cell = MenuTableViewCell::make(ui::TableViewCellStyle::Default, "m");
    cell->setFrame(Rect(0, 20, 320, 44)); // under the status bar
    cell->textLabel()->setText("Birthdays");
    cell->textLabel()->setTextColor(Color::white());
    window->addSubview(cell);
    cell->setBadgeCount(-1);
    window->layoutTree();
    ui::ShownScreen screen(2);
    screen.show();
    const gfx::ImagePtr before = screen.frameAfter(0);
    cell->setBadgeCount(12);
    // 0.075 seconds is half of the 0.15-second fade.
    const gfx::ImagePtr middle = screen.frameAfter(0.075);
    const gfx::ImagePtr after = screen.frameAfter(0.2);
    ASSERT_TRUE(before && middle && after);
    const auto blend = ui::ShownScreen::blendBetween(*before, *middle, *after);
    EXPECT_GT(blend.differing, 500u);
    // Over 500 pixels change between the first and last frames, and every changed pixel is at its
    // halfway value in the middle frame.
    EXPECT_EQ(blend.halfway, blend.differing);
    auto picture = middle->cropped(Rect(0, 40, 640, 88));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(testsupport::matchesGolden(*picture, rendersFolder() / "menu-badge-fade.png"));
}

TEST_F(WidgetTest, MenuRowAndHeaderDrawing) {
    MenuTableViewCellBackground row(Rect(0, 0, 100, 44));
    gfx::ImagePtr px = ui::renderImage(row, 1);
    EXPECT_TRUE(colorNear(px->colorAt(50, 20), MenuTableViewCell::kRowFill));
    // The row's bottom pixel line is a fixed dark colour, and its top line is lighter than the
    // fill.
    EXPECT_TRUE(colorNear(px->colorAt(50, 43), Color::fromRGBA255(36, 41, 54)));
    EXPECT_GT(px->colorAt(50, 0).red, MenuTableViewCell::kRowFill.red);

    MenuControllerSectionHeader header(Rect(0, 0, 260, 30));
    header.setTitle("Events");
    gfx::RecordingContext rec(Size(260, 30));
    header.drawRect(rec, header.bounds());
    ASSERT_EQ(rec.texts().size(), 1u);
    const auto& t = rec.texts()[0];
    // The header upper-cases its title and draws it 10 points in, at 70% alpha. Its y is the
    // truncated centre plus one point.
    EXPECT_EQ(t.text, "EVENTS");
    EXPECT_EQ(t.origin.x, 10);
    EXPECT_EQ(t.origin.y, std::trunc((30 - gfx::measureText("EVENTS", t.font).height) * 0.5) + 1);
    EXPECT_DOUBLE_EQ(t.alpha, 0.7);
    gfx::ImagePtr hp = ui::renderImage(header, 1);
    // The header's bottom pixel line is darker than the rows just above it.
    EXPECT_LT(hp->colorAt(200, 29).red, hp->colorAt(200, 25).red);
}
