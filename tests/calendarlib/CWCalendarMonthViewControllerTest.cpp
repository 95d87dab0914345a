#include "CalendarLibTestSupport.h"
#include "calendarlib/CWCalendarMonthTableViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/AnimationsTestApi.h"
#include "tests/support/ui/TestDriver.h"

#include <set>

using namespace cw;

namespace {

// A screen of the kind the table controller is made for: a few rows per day.
class TwoRowsController : public CWCalendarMonthTableViewController {
public:
    using CWCalendarMonthTableViewController::CWCalendarMonthTableViewController;
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 2; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& ip) override {
        auto cell = CWCalendarMonthTableViewController::cellForRowAtIndexPath(table, ip);
        cell->textLabel()->setText("row " + std::to_string(ip.row));
        return cell;
    }
};

bool slideTimedTableMove() {
    for (const auto& record : ui::AnimationsTestApi::log()) {
        if (record.name.empty() && record.delay == 0.1 && record.duration == 0.4) {
            return true;
        }
    }
    return false;
}

} // namespace

class CWCalendarMonthViewControllerTest : public CalendarLibTest {
protected:
    template <class Controller> std::shared_ptr<Controller> show(bool sunday = true) {
        auto controller = std::make_shared<Controller>(sunday);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        return controller;
    }
    std::shared_ptr<ui::Window> window;
    testsupport::TestDriver driver;
};

TEST_F(CWCalendarMonthViewControllerTest, MonthViewAtTheTopWithoutMarks) {
    auto controller = show<CWCalendarMonthViewController>(false);
    const auto& month = controller->monthView();
    ASSERT_TRUE(month);
    EXPECT_EQ(month->superview(), controller->view());
    EXPECT_EQ(month->frame(), gfx::Rect(0, 0, 320, 309)); // March 2026 from Monday: six rows
    EXPECT_FALSE(month->sunday());
    EXPECT_EQ(month->delegate(), std::static_pointer_cast<CWCalendarMonthViewDelegate>(controller));
    EXPECT_EQ(month->dataSource(), std::static_pointer_cast<CWCalendarMonthViewDataSource>(controller));
    EXPECT_TRUE(month->currentTile()->marks().empty());
    for (auto o : {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::LandscapeLeft}) {
        EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(o));
    }

    controller->viewDidUnload();
    EXPECT_EQ(controller->monthView(), nullptr);
}

TEST_F(CWCalendarMonthViewControllerTest, TableFillsTheRestAndFollowsTheMonthHeight) {
    auto controller = show<CWCalendarMonthTableViewController>();
    auto table = controller->tableView();
    ASSERT_TRUE(table);
    const double viewHeight = controller->view()->frame().height();
    EXPECT_EQ(table->frame(), gfx::Rect(0, 265, 320, viewHeight - 265));
    EXPECT_EQ(controller->view()->subviews().front(), table); // behind the calendar and its shadow
    EXPECT_EQ(table->style(), ui::TableViewStyle::Plain);
    EXPECT_EQ(table->autoresizingMask(), ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    driver.layout();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());

    // April 2026 has five rows, May six: the table moves with the slide.
    controller->monthView()->selectDate(day(2026, 4, 20));
    EXPECT_EQ(table->frame(), gfx::Rect(0, 265, 320, viewHeight - 265));
    ui::AnimationsTestApi::clearLog();
    ASSERT_TRUE(driver.tap(controller->monthView()->rightArrow()));
    EXPECT_EQ(controller->monthView()->monthDate(), day(2026, 5, 1));
    EXPECT_EQ(table->frame(), gfx::Rect(0, 309, 320, viewHeight - 309));
    EXPECT_TRUE(slideTimedTableMove());
    advance(0.6);

    ASSERT_TRUE(driver.tap(controller->monthView()->leftArrow()));
    EXPECT_EQ(table->frame(), gfx::Rect(0, 265, 320, viewHeight - 265));

    // Back to today (the title) reports the change too: March, five rows.
    advance(0.6);
    controller->monthView()->selectDate(day(2026, 5, 2));
    ASSERT_TRUE(driver.tap(controller->monthView()->todayButton()));
    EXPECT_EQ(controller->monthView()->monthDate(), day(2026, 3, 1));
    EXPECT_EQ(table->frame().y(), 265);

    controller->viewDidUnload();
    EXPECT_EQ(table->delegate(), nullptr);
    EXPECT_EQ(table->dataSource(), nullptr);
    EXPECT_EQ(controller->tableView(), nullptr);
}

TEST_F(CWCalendarMonthViewControllerTest, SubclassRowsUseReusedCells) {
    auto controller = show<TwoRowsController>();
    driver.layout();
    auto cells = controller->tableView()->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[1]->reuseIdentifier(), "Cell");
    EXPECT_EQ(cells[1]->textLabel()->text(), "row 1");
    std::set<ui::TableViewCell*> before{cells[0].get(), cells[1].get()};
    controller->tableView()->reloadData();
    driver.layout();
    auto again = controller->tableView()->visibleCells();
    EXPECT_EQ((std::set<ui::TableViewCell*>{again[0].get(), again[1].get()}), before)
        << "waiting cells are used again";
}

TEST_F(CWCalendarMonthViewControllerTest, ControllerAndViewsAreFreedTogether) {
    std::weak_ptr<ui::ViewController> controller;
    std::weak_ptr<ui::View> month;
    {
        auto shown = show<CWCalendarMonthTableViewController>();
        controller = shown;
        month = shown->monthView();
        window->setRootViewController(nullptr);
        window->setHidden(true);
        window.reset();
    }
    EXPECT_TRUE(controller.expired());
    EXPECT_TRUE(month.expired());
}
