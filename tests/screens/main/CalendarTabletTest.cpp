// The calendar screen on a tablet: 18 drawn months with the current one in
// section 6, and a tapped day opening the event screen or the day popover in
// one popover, which the same popover then turns into the event screen.

#include "CalendarTestSupport.h"
#include "platform/device/Device.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "screens/event/AddEventViewController.h"
#include "screens/event/EventViewController.h"
#include "screens/main/MultipleEventsOnDayViewController.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/GroupedTableView.h"
#include "widgets/GroupedTableViewCell.h"

using namespace calendartest;
using morvaines::CalendarView;
using morvaines::CalendarViewController;
using morvaines::MorvainesDate;

// Every test here starts from the same book: two birthdays on 20 March 1990 and 1985, a no-year
// anniversary on 25 March, and a yearly own event on 2 April, shown on the tablet.
class CalendarTabletTest : public CalendarFixture {
protected:
    void SetUp() override {
        CalendarFixture::SetUp();
        dev::Device::configureTablet();
        addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900320);
        addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19850320);
        addPersonDate(morvaines::EventTypeAnniversary, "Petr", "Dvorak", 16040325);
        addOwnEvent("Team lunch", 20200402, true);
        save();
        show();
        ASSERT_TRUE(screen_->isTablet());
    }
    // The drawn month of a section (its row made visible first).
    std::shared_ptr<CalendarView> monthView(int section) {
        // Scrolling the section to the top without animation and laying out first is what makes
        // the table create its cell; otherwise cellForRowAtIndexPath could return nothing and the
        // method returns nullptr.
        auto table = screen_->tableView();
        table->scrollToRowAtIndexPath(ui::IndexPath(section, 0), ui::TableViewScrollPosition::Top, false);
        driver_.layout();
        auto cell = table->cellForRowAtIndexPath(ui::IndexPath(section, 0));
        return cell ? std::dynamic_pointer_cast<CalendarView>(
                          cell->contentView()->viewWithTag(CalendarViewController::kCalendarViewTag))
                    : nullptr;
    }
    // A finger on a day of a drawn month (drawn first, so its marks are in).
    void tapDay(const std::shared_ptr<CalendarView>& month, int day) {
        ASSERT_TRUE(month);
        // The month is rendered before the tap so that its marks exist; the tap goes to the screen
        // point found by turning the cell's rect into window coordinates and adding the window's
        // screen origin.
        ui::renderImage(*month, 1);
        const gfx::Rect cell = month->cellRect(day);
        const gfx::Rect onScreen = month->convertRectToView(cell, nullptr);
        const gfx::Rect windowFrame = testsupport::TestDriver::screenFrame(*month->window());
        driver_.tapAt({windowFrame.x() + onScreen.center().x, windowFrame.y() + onScreen.center().y});
    }
};

TEST_F(CalendarTabletTest, EighteenMonthsWithTheCurrentOneInSectionSix) {
    auto table = screen_->tableView();
    EXPECT_EQ(table->numberOfSections(), 18);
    // With today at 2026-03-15, section 6 is March 2026, so section 0 lies six months back
    // (September 2025) and section 17 eleven months ahead (February 2027).
    EXPECT_EQ(CalendarViewController::monthForSection(0).integerValue(), 20250901);
    EXPECT_EQ(CalendarViewController::monthForSection(6).integerValue(), 20260301);
    EXPECT_EQ(CalendarViewController::monthForSection(17).integerValue(), 20270201);
    // Opened on the current month.
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), ui::IndexPath(6, 0));

    auto march = monthView(6);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->monthDate().integerValue(), 20260301);
    EXPECT_EQ(march->itemHeight(), 50);
    EXPECT_EQ(march->itemFontSize(), 14);
    EXPECT_EQ(march->headerHeight(), 52);
    // Row height is the header plus one item height per week row: 52 + 5 × 50 = 302 for March
    // 2026, and 52 + 6 × 50 = 352 for May.
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(6, 0)).height(), 52 + 5 * 50);
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(8, 0)).height(), 52 + 6 * 50) << "May: six rows";
    ui::renderImage(*march, 1);
    ASSERT_TRUE(march->marks());
    // Marks are indexed from zero: index 19 is the 20th with its two birthdays, index 24 the 25th
    // with the one anniversary; the repeating April event adds nothing to March.
    EXPECT_EQ((*march->marks())[19], 2);
    EXPECT_EQ((*march->marks())[24], 1);

    // Landscape rows are larger.
    ui::Application::shared().setStatusBarOrientation(
        static_cast<int>(ui::InterfaceOrientation::LandscapeLeft));
    // The data is reloaded after the orientation change so the cell is rebuilt with landscape
    // sizes: 75 + 5 × 70 = 425.
    table->reloadData();
    auto landscape = monthView(6);
    EXPECT_EQ(landscape->itemHeight(), 70);
    EXPECT_EQ(landscape->itemFontSize(), 18);
    EXPECT_EQ(table->rectForRowAtIndexPath(ui::IndexPath(6, 0)).height(), 75 + 5 * 70);
}

TEST_F(CalendarTabletTest, OneOccurrenceOpensTheEventScreenSeveralTheDayPopover) {
    auto march = monthView(6);
    // The 25th has only the anniversary, so a single occurrence goes straight to the event screen
    // inside a navigation controller in the popover.
    tapDay(march, 25);
    auto popover = screen_->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
    ASSERT_TRUE(navigation);
    auto eventScreen =
        std::dynamic_pointer_cast<morvaines::EventViewController>(navigation->topViewController());
    ASSERT_TRUE(eventScreen);
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Petr Dvorak");
    // The popover takes its size from the event screen shown in it.
    EXPECT_EQ(popover->popoverContentSize(), eventScreen->contentSizeForViewInPopover());

    // The screen is done: the popover goes and so does the day's highlight, with a short fade.
    eventScreen->backPressed();
    EXPECT_FALSE(screen_->popover());
    EXPECT_FALSE(march->currentDate());
    ASSERT_TRUE(march->layer()->animationForKey("fade"));
    EXPECT_DOUBLE_EQ(march->layer()->animationForKey("fade")->duration, 0.2);
    advance(1);

    // Two birthdays on the 20th: the day popover, 48 points a row.
    tapDay(march, 20);
    popover = screen_->popover();
    ASSERT_TRUE(popover);
    auto day = std::dynamic_pointer_cast<morvaines::MultipleEventsOnDayViewController>(
        popover->contentViewController());
    ASSERT_TRUE(day);
    EXPECT_EQ(day->events().size(), 2u);
    EXPECT_EQ(day->contentSizeForViewInPopover(), gfx::Size(320, 96));
    EXPECT_EQ(march->currentDate()->integerValue(), 20260320);
    driver_.layout();
    auto table = day->tableView();
    ASSERT_EQ(table->visibleCells().size(), 2u);
    auto row = std::dynamic_pointer_cast<morvaines::GroupedTableViewCell>(table->visibleCells()[1]);
    EXPECT_EQ(row->textLabel()->text(), "Anna Novak");
    // 2026 − 1990 = 36, the age Anna turns this year.
    EXPECT_EQ(row->detailTextLabel()->text(), "36th Birthday");

    // Choosing Anna turns the same popover into her event screen.
    ASSERT_TRUE(driver_.tapRow(table, ui::IndexPath(0, 1)));
    runUntilIdle();
    // The popover object stays the same; only its content is swapped for a navigation controller
    // holding Anna's event screen.
    EXPECT_EQ(screen_->popover(), popover);
    navigation = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
    ASSERT_TRUE(navigation);
    eventScreen =
        std::dynamic_pointer_cast<morvaines::EventViewController>(navigation->topViewController());
    ASSERT_TRUE(eventScreen);
    EXPECT_EQ(eventScreen->event()->contact()->displayName(), "Anna Novak");
    EXPECT_EQ(popover->popoverContentSize(), eventScreen->contentSizeForViewInPopover());
}

TEST_F(CalendarTabletTest, WhileAPopoverShowsDaysAndTheAddButtonDoNothing) {
    auto march = monthView(6);
    tapDay(march, 25);
    auto popover = screen_->popover();
    ASSERT_TRUE(popover);
    screen_->addEvent();
    // The delegate is called directly with the 20th and its cell rect, so no popover can block the
    // call; it must still leave the existing popover in place, just as addEvent did.
    screen_->calendarViewSelectDateChanged(*march, MorvainesDate(2026, 3, 20), march->cellRect(20));
    EXPECT_EQ(screen_->popover(), popover);

    // Tapped away: the highlight and the popover go, and the add button works again.
    ASSERT_TRUE(driver_.tapOutsidePopover());
    EXPECT_FALSE(screen_->popover());
    EXPECT_FALSE(march->currentDate());
    screen_->addEvent();
    ASSERT_TRUE(screen_->popover());
    auto add =
        std::dynamic_pointer_cast<ui::NavigationController>(screen_->popover()->contentViewController());
    ASSERT_TRUE(add);
    auto addScreen = std::dynamic_pointer_cast<morvaines::AddEventViewController>(add->topViewController());
    ASSERT_TRUE(addScreen);
    // Cancelling the add screen has to take the popover down as well.
    addScreen->cancelPressed();
    EXPECT_FALSE(screen_->popover());
}

TEST_F(CalendarTabletTest, ADayInAnotherMonthTakesTheHighlight) {
    auto march = monthView(6);
    tapDay(march, 20);
    ASSERT_TRUE(driver_.tapOutsidePopover());
    advance(1);
    // The highlight is set by hand after the popover has closed, to check that selecting a day in
    // another month clears a stale highlight in a different month.
    march->setCurrentDate(MorvainesDate(2026, 3, 20)); // as a highlight left behind
    auto april = monthView(7);
    tapDay(april, 2);
    ASSERT_TRUE(screen_->popover());
    EXPECT_EQ(screen_->selectedCalendarView(), april);
    EXPECT_FALSE(march->currentDate());
    // The old month loses its highlight with the same 0.2-second fade used when a screen finishes.
    EXPECT_DOUBLE_EQ(march->layer()->animationForKey("fade")->duration, 0.2);
}

TEST_F(CalendarTabletTest, TurningClosesThePopoverAndScrollsBackToThisMonth) {
    auto march = monthView(6);
    tapDay(march, 20);
    ASSERT_TRUE(screen_->popover());
    // The table is moved away to section 15 first, so the check below proves that turning the
    // device scrolls back to the current month.
    screen_->tableView()->scrollToRowAtIndexPath(ui::IndexPath(15, 0), ui::TableViewScrollPosition::Top,
                                                 false);
    screen_->willRotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft, 0.3);
    EXPECT_FALSE(screen_->popover());
    // Besides the screen's own popover, no popover may be left visible anywhere.
    EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty());
    EXPECT_FALSE(march->currentDate());
    driver_.layout();
    EXPECT_EQ(screen_->tableView()->indexPathsForVisibleRows().front(), ui::IndexPath(6, 0));
}
