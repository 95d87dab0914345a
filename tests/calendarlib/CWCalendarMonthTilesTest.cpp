#include "calendarlib/CWCalendarMonthTiles.h"

#include "CalendarLibTestSupport.h"
#include "calendarlib/CWDateCategory.h"
#include "tests/support/graphics/RecordingContext.h"

using namespace cw;

namespace {

const std::string kDot = "\xE2\x80\xA2";

std::string dots(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += kDot;
    }
    return s;
}

gfx::Point cellCentre(int column, int row) {
    return {column * 46.0 + 23, row * 44.0 + 22};
}

} // namespace

class CWCalendarMonthTilesTest : public CalendarLibTest {
protected:
    std::shared_ptr<CWCalendarMonthTiles> tiles(int year, int month, bool sunday, fnd::Array marks = {}) {
        auto t = std::make_shared<CWCalendarMonthTiles>(day(year, month, 1), std::move(marks), sunday);
        t->setTarget([this](const std::vector<int>& a) { actions.push_back(a); });
        return t;
    }
    std::vector<std::vector<int>> actions;
};

TEST_F(CWCalendarMonthTilesTest, GridRangeAndLeadingDaysForEveryFirstWeekday) {
    struct Case {
        int month; // of 2026
        bool sunday;
        int firstWeekday;
        int firstOfPrev;
        int leading;
        fnd::Date first;
        fnd::Date last;
        double height;
    } cases[] = {
        // Weeks from Sunday: months that start on each weekday.
        {2, true, 1, -1, 0, day(2026, 2, 1), day(2026, 2, 28), 177},   // Sunday, four rows
        {6, true, 2, 31, 1, day(2026, 5, 31), day(2026, 7, 4), 221},   // Monday
        {9, true, 3, 30, 2, day(2026, 8, 30), day(2026, 10, 3), 221},  // Tuesday
        {4, true, 4, 29, 3, day(2026, 3, 29), day(2026, 5, 2), 221},   // Wednesday
        {1, true, 5, 28, 4, day(2025, 12, 28), day(2026, 1, 31), 221}, // Thursday
        {5, true, 6, 26, 5, day(2026, 4, 26), day(2026, 6, 6), 265},   // Friday, six rows
        {8, true, 7, 26, 6, day(2026, 7, 26), day(2026, 9, 5), 265},   // Saturday, six rows
        // Weeks from Monday.
        {2, false, 1, 26, 6, day(2026, 1, 26), day(2026, 3, 1), 221}, // Sunday: six gray days
        {6, false, 2, -1, 0, day(2026, 6, 1), day(2026, 7, 5), 221},  // Monday: none
        {9, false, 3, 31, 1, day(2026, 8, 31), day(2026, 10, 4), 221},
        {11, false, 1, 26, 6, day(2026, 10, 26), day(2026, 12, 6), 265},
        {12, false, 3, 30, 1, day(2026, 11, 30), day(2027, 1, 3), 221}, // into the next year
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "month " << c.month << (c.sunday ? " from Sunday" : " from Monday"));
        auto t = tiles(2026, c.month, c.sunday);
        EXPECT_EQ(t->firstWeekday(), c.firstWeekday);
        EXPECT_EQ(t->firstOfPrev(), c.firstOfPrev);
        EXPECT_EQ(t->leadingCells(), c.leading);
        EXPECT_EQ(t->datesArray()[0], c.first);
        EXPECT_EQ(t->datesArray()[1], c.last);
        EXPECT_EQ(CWCalendarMonthTiles::rangeOfDatesInMonthGrid(day(2026, c.month, 17, 15), c.sunday),
                  t->datesArray());
        EXPECT_EQ(t->frame(), gfx::Rect(0, 1, 320, c.height));
        EXPECT_EQ(t->cellCount(), (c.height - 1) / 44 * 7);
    }
    // A four-row month from Monday.
    EXPECT_EQ(tiles(2027, 2, false)->frame().height(), 177);
}

TEST_F(CWCalendarMonthTilesTest, RowsCountWholeDaysInAZoneThatChangesClocksAtMidnight) {
    // Santiago de Chile springs forward at midnight on 6 September 2026:
    // that day starts at 01:00 and the grid spans 34 days less an hour.
    useZone("America/Santiago");
    auto t = tiles(2026, 9, true);
    EXPECT_EQ(t->datesArray()[0], day(2026, 8, 30));
    EXPECT_EQ(t->datesArray()[1], day(2026, 10, 3));
    EXPECT_EQ(t->frame().height(), 221);
    EXPECT_EQ(t->daysInMonth(), 30);
    t->reactToTouch(cellCentre(0, 1), true); // Sunday 6 September
    EXPECT_EQ(actions, (std::vector<std::vector<int>>{{6}}));
    EXPECT_EQ(t->dateSelected(), day(2026, 9, 6)); // 01:00, the day's first instant
}

TEST_F(CWCalendarMonthTilesTest, TodayOnlyInTheCurrentMonth) {
    EXPECT_EQ(tiles(2026, 3, true)->today(), 15);
    EXPECT_EQ(tiles(2026, 4, true)->today(), -5);
    EXPECT_EQ(tiles(2025, 3, true)->today(), -5);
}

TEST_F(CWCalendarMonthTilesTest, DrawsDaysColoursTodayTileAndDots) {
    // March 2026 from Sunday: no gray leading days, 29-31 March and 1-4 April in the last row.
    fnd::Array marks(35, fnd::Value(std::int64_t(0)));
    marks[0] = std::int64_t(1);
    marks[1] = std::int64_t(3);
    marks[2] = std::int64_t(7);
    marks[14] = std::int64_t(2);  // today, the 15th
    marks[34] = std::int64_t(-1); // 4 April: any non-zero mark draws a dot
    auto t = tiles(2026, 3, true, marks);
    gfx::RecordingContext ctx({320, t->bounds().height()});
    t->drawRect(ctx, t->bounds());

    ASSERT_EQ(ctx.texts().size(), 35u + 5u);
    const gfx::Color dayColour = gfx::Color::fromRGBA255(59, 73, 88);
    int index = 0;
    for (const auto& text : ctx.texts()) {
        if (text.text.find(kDot) != std::string::npos) {
            continue;
        }
        gfx::Rect cell = CWCalendarMonthTiles::rectForCellAtIndex(index);
        EXPECT_EQ(text.layoutWidth, 47);
        EXPECT_NEAR(text.origin.y, cell.y(), 45) << index;
        std::string expected = std::to_string(index < 31 ? index + 1 : index - 30);
        EXPECT_EQ(text.text, expected);
        EXPECT_EQ(text.font, gfx::Font("PTSans-Bold", 22));
        if (index == 14) {
            EXPECT_EQ(text.color, gfx::Color::white());
        } else if (index < 31) {
            EXPECT_EQ(text.color, dayColour) << index;
        } else {
            EXPECT_EQ(text.color, gfx::Color::white(0.5)) << index;
        }
        ++index;
    }
    std::vector<std::string> dotStrings;
    std::vector<gfx::Color> dotColours;
    for (const auto& text : ctx.texts()) {
        if (text.text.find(kDot) != std::string::npos) {
            dotStrings.push_back(text.text);
            dotColours.push_back(text.color);
            EXPECT_EQ(text.font, gfx::Font("PTSans-Bold", 18));
            ASSERT_TRUE(text.shadow);
            EXPECT_EQ(text.shadow->offset, gfx::Size(0, 1));
        }
    }
    EXPECT_EQ(dotStrings, (std::vector<std::string>{dots(1), dots(3), dots(5), dots(2), dots(1)}));
    const gfx::Color dotColour = gfx::Color::fromRGBA255(96, 120, 199);
    EXPECT_EQ(dotColours, (std::vector<gfx::Color>{dotColour, dotColour, dotColour, gfx::Color::white(),
                                                   gfx::Color::white(0.5)}));

    // The today tile sits on the 15th: column 0, row 2, moved up 7 points.
    bool foundToday = false;
    for (const auto& image : ctx.images()) {
        if (image.name.find("Today Tile") != std::string::npos) {
            foundToday = true;
            EXPECT_EQ(image.rect, gfx::Rect(0, 87, 47, 45));
        }
    }
    EXPECT_TRUE(foundToday);
}

TEST_F(CWCalendarMonthTilesTest, DotStrings) {
    EXPECT_EQ(CWCalendarMonthTiles::dotString(0), "");
    EXPECT_EQ(CWCalendarMonthTiles::dotString(1), dots(1));
    EXPECT_EQ(CWCalendarMonthTiles::dotString(3), dots(3));
    EXPECT_EQ(CWCalendarMonthTiles::dotString(7), dots(5));
    EXPECT_EQ(CWCalendarMonthTiles::dotString(-4), dots(1));
}

TEST_F(CWCalendarMonthTilesTest, SelectionOverlayImagesAndPlaces) {
    fnd::Array marks(35, fnd::Value(false));
    marks[14] = std::int64_t(4);
    marks[13] = std::int64_t(1);
    auto t = tiles(2026, 3, true, marks);
    auto overlay = t->selectedImageView();

    t->selectDay(15); // today
    EXPECT_EQ(overlay->superview(), t);
    EXPECT_EQ(overlay->frame(), gfx::Rect(0, 87, 47, 45));
    ASSERT_TRUE(overlay->image());
    EXPECT_NE(overlay->image()->name().find("Today Selected Tile"), std::string::npos);
    EXPECT_TRUE(t->markWasOnToday());
    EXPECT_EQ(t->currentDay()->text(), "15");
    EXPECT_EQ(t->currentDay()->shadowOffset(), gfx::Size(0, 1));
    EXPECT_EQ(t->dot()->superview(), overlay);
    EXPECT_EQ(t->dot()->text(), dots(4));

    t->selectDay(14); // Saturday: the last column of the row before
    EXPECT_EQ(overlay->frame(), gfx::Rect(276, 43, 47, 45));
    EXPECT_TRUE(overlay->image()->isStretchable());
    EXPECT_NE(overlay->image()->name().find("Date Tile Selected"), std::string::npos);
    EXPECT_FALSE(t->markWasOnToday());
    EXPECT_EQ(t->currentDay()->shadowOffset(), gfx::Size(0, -1));
    EXPECT_EQ(t->dot()->text(), dots(1));

    t->selectDay(16);
    EXPECT_EQ(overlay->frame(), gfx::Rect(46, 87, 47, 45));
    EXPECT_EQ(t->dot()->superview(), nullptr); // nothing on the 16th
    EXPECT_EQ(t->dateSelected(), day(2026, 3, 16));
    EXPECT_TRUE(actions.empty()); // selecting in code sends nothing
}

TEST_F(CWCalendarMonthTilesTest, TouchesOnDaysOfThisMonth) {
    auto t = tiles(2026, 3, true);
    EXPECT_EQ(t->dateSelected(), std::nullopt);
    t->reactToTouch(cellCentre(2, 1), false); // Tuesday 10 March
    t->reactToTouch(cellCentre(2, 1), false); // the same day again
    t->reactToTouch(cellCentre(3, 1), false); // moved to the 11th
    t->reactToTouch(cellCentre(3, 1), true);  // lifted there
    EXPECT_EQ(actions, (std::vector<std::vector<int>>{{10}, {11}}));
    EXPECT_EQ(t->dateSelected(), day(2026, 3, 11));
    EXPECT_EQ(t->selectedImageView()->frame(), gfx::Rect(138, 43, 47, 45));

    // Outside the tile above, below or to the side: ignored.
    t->reactToTouch({10, -1}, true);
    t->reactToTouch({10, t->bounds().height() + 1}, true);
    t->reactToTouch({-3, 10}, true);
    t->reactToTouch({330, 10}, true);
    EXPECT_EQ(actions.size(), 2u);
    // The bottom border line belongs to the last row.
    t->reactToTouch({10, t->bounds().height()}, true);
    EXPECT_EQ(actions.back(), (std::vector<int>{29}));
}

TEST_F(CWCalendarMonthTilesTest, GrayDaysReportOnlyWhenLifted) {
    auto t = tiles(2026, 3, true);
    t->selectDay(10);
    t->reactToTouch(cellCentre(3, 4), false); // 1 April, finger still down
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(t->dateSelected(), day(2026, 3, 10));
    EXPECT_NE(t->selectedImageView()->image()->name().find("Date Tile Gray"), std::string::npos);
    EXPECT_EQ(t->currentDay()->text(), "1");
    t->reactToTouch(cellCentre(3, 4), true);
    EXPECT_EQ(actions, (std::vector<std::vector<int>>{{1, 2}}));
    EXPECT_EQ(t->dateSelected(), std::nullopt); // the selection is in another month
    EXPECT_EQ(t->selectedPortion(), 2);

    // Previous-month days of April 2026 from Sunday: 29-31 March.
    actions.clear();
    auto april = tiles(2026, 4, true);
    april->reactToTouch(cellCentre(1, 0), true);
    EXPECT_EQ(actions, (std::vector<std::vector<int>>{{30, 0}}));

    // From Monday, February 2026 starts in the last column.
    actions.clear();
    auto february = tiles(2026, 2, false);
    february->reactToTouch(cellCentre(6, 0), true);
    february->reactToTouch(cellCentre(0, 1), true);
    february->reactToTouch(cellCentre(5, 0), true);
    february->reactToTouch(cellCentre(6, 4), true);
    EXPECT_EQ(actions, (std::vector<std::vector<int>>{{1}, {2}, {31, 0}, {1, 2}}));
}

TEST_F(CWCalendarMonthTilesTest, AccessibilityLabelsFollowCalendarDaysAcrossTheAutumnChange) {
    // October 2026 from Sunday: 27 September to 31 October; Prague falls back on the 25th.
    fnd::Array marks(35, fnd::Value(std::int64_t(0)));
    marks[28] = std::int64_t(2);
    auto t = tiles(2026, 10, true, marks);
    ASSERT_EQ(t->accessibilityElementCount(), 35u);
    EXPECT_FALSE(t->isAccessibilityElement());
    auto first = *t->accessibilityElementAtIndex(0);
    EXPECT_EQ(first.label, "Sunday, September 27, 2026");
    EXPECT_EQ(first.value, "No Events");
    EXPECT_TRUE(first.isButton);
    EXPECT_EQ(first.frame, gfx::Rect(0, 0, 47, 45));
    auto change = *t->accessibilityElementAtIndex(28);
    EXPECT_EQ(change.label, "Sunday, October 25, 2026");
    EXPECT_EQ(change.value, "Has Events");
    auto last = *t->accessibilityElementAtIndex(34);
    EXPECT_EQ(last.label, "Saturday, October 31, 2026");
    EXPECT_EQ(last.frame, gfx::Rect(276, 176, 47, 45));
    EXPECT_EQ(t->indexOfAccessibilityElement(last), 34);
    EXPECT_EQ(t->accessibilityElementAtIndex(35), std::nullopt);

    // Without marks there are no elements.
    EXPECT_EQ(tiles(2026, 10, true)->accessibilityElementCount(), 0u);
}

TEST_F(CWCalendarMonthTilesTest, ShortMarksCountAsUnmarked) {
    fnd::Array marks = {fnd::Value(std::int64_t(3))};
    auto t = tiles(2026, 3, true, marks);
    gfx::RecordingContext ctx({320, t->bounds().height()});
    t->drawRect(ctx, t->bounds());
    int dotTexts = 0;
    for (const auto& text : ctx.texts()) {
        dotTexts += text.text.find(kDot) != std::string::npos;
    }
    EXPECT_EQ(dotTexts, 1);
    t->selectDay(31);
    EXPECT_EQ(t->dot()->superview(), nullptr);
}
