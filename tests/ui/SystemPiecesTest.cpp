// The layer's own system pieces as a person sees them: bars and bar buttons,
// the toolbar, the status bar, switches, segmented controls, the search bar,
// text field borders, picker wheels, the grouped background, the alert and
// the action sheet, the tab bar, the tables' editing controls. The pictures
// are compared with the committed ones.

#include "platform/foundation/Calendar.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/SystemLook.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "tests/support/GoldenImage.h"
#include "tests/ui/UiTestSupport.h"

using namespace ui;

namespace {

struct MonthDayWheels : PickerViewDataSource, PickerViewDelegate {
    std::vector<std::pair<int, int>> picked;
    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int numberOfRowsInComponent(PickerView&, int c) override { return c == 0 ? 12 : 31; }
    std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
        static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
        return c == 0 ? std::string(months[row]) : std::to_string(row + 1);
    }
    std::optional<double> widthForComponent(PickerView&, int c) override { return c == 0 ? 200 : 100; }
    void didSelectRow(PickerView&, int row, int c) override { picked.emplace_back(c, row); }
};

// Rows of a table that delete (and, for one row, insert) by the editing controls and swipes.
struct EditableRows : TableViewDataSource, TableViewDelegate {
    explicit EditableRows(int count) : count(count) {}
    int count;
    int numberOfRowsInSection(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        static const char* names[] = {"Anniversary", "Birthday", "Holiday", "New Event"};
        auto cell = std::make_shared<TableViewCell>();
        cell->textLabel()->setText(names[ip.row]);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        return ip.row == 3 ? TableViewCellEditingStyle::Insert : TableViewCellEditingStyle::Delete;
    }
    bool commitsEditingStyle(TableView&) override { return true; }
    void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) override {}
};

class SystemPiecesTests : public KeyWindowTest {
protected:
    void SetUp() override {
        KeyWindowTest::SetUp();
        dev::Device::configurePhone(true, 2);
        window = std::make_shared<Window>();
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
    }
    // The screen's picture against the committed one.
    void keep(const std::string& name) {
        auto image = renderScreen(2);
        ASSERT_TRUE(image);
        EXPECT_TRUE(testsupport::matchesGolden(*image, std::string(UI_RENDER_DIR) + "/" + name + ".png"));
    }
    std::shared_ptr<MonthDayWheels> wheels = std::make_shared<MonthDayWheels>();
};

TEST_F(SystemPiecesTests, BarsControlsAndWheels) {
    auto bar = std::make_shared<NavigationBar>(Rect(0, 20, 320, 44));
    bar->pushItem(std::make_shared<NavigationItem>("Events"));
    auto top = std::make_shared<NavigationItem>("Birthday");
    top->setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Done, {}));
    bar->pushItem(top);
    window->addSubview(bar);

    auto table = std::make_shared<TableView>(Rect(0, 64, 320, 460), TableViewStyle::Grouped);
    window->addSubview(table);

    auto plain = std::make_shared<SegmentedControl>(std::vector<std::string>{"Day", "Week", "Month"});
    plain->setFrame(Rect(10, 74, 300, 44));
    plain->setSelectedSegmentIndex(1);
    window->addSubview(plain);
    auto barStyle =
        std::make_shared<SegmentedControl>(std::vector<std::string>{"All", "Birthdays", "Holidays"});
    barStyle->setSegmentedControlStyle(SegmentedControlStyle::Bar);
    barStyle->setFrame(Rect(10, 126, 300, 30));
    barStyle->setSelectedSegmentIndex(0);
    window->addSubview(barStyle);

    auto on = std::make_shared<Switch>(Rect(20, 166, 0, 0));
    on->setOn(true);
    auto off = std::make_shared<Switch>(Rect(120, 166, 0, 0));
    window->addSubview(on);
    window->addSubview(off);

    auto search = std::make_shared<SearchBar>(Rect(0, 202, 320, 44));
    search->setPlaceholder("Search");
    search->setText("Anna");
    search->setShowsCancelButton(true);
    window->addSubview(search);

    auto rounded = std::make_shared<TextField>(Rect(10, 254, 145, 31));
    rounded->setBorderStyle(TextBorderStyle::RoundedRect);
    rounded->setPlaceholder("Name");
    rounded->setFont(gfx::Font::system(15));
    rounded->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    auto bezel = std::make_shared<TextField>(Rect(165, 254, 145, 31));
    bezel->setBorderStyle(TextBorderStyle::Bezel);
    bezel->setText("Bezel");
    bezel->setFont(gfx::Font::system(15));
    bezel->setContentVerticalAlignment(ContentVerticalAlignment::Center);
    window->addSubview(rounded);
    window->addSubview(bezel);

    auto picker = std::make_shared<PickerView>(Rect(0, 294, 320, 216));
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    picker->setShowsSelectionIndicator(true);
    picker->selectRow(2, 0, false);
    picker->selectRow(14, 1, false);
    window->addSubview(picker);

    auto toolbar = std::make_shared<Toolbar>(Rect(0, 524, 320, 44));
    toolbar->setItems({BarButtonItem::withTitle("Edit", BarButtonItemStyle::Bordered, {}),
                       BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace, {}),
                       BarButtonItem::withTitle("Share", BarButtonItemStyle::Plain, {}),
                       BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace, {}),
                       BarButtonItem::withSystemItem(BarButtonSystemItem::Done, {})});
    window->addSubview(toolbar);
    keep("system-bars-and-controls");

    // A tap below the middle of a wheel turns the next row in; the wheel turns a row a notch.
    window->layoutIfNeeded();
    TouchSet touch(1);
    touch[0].windowLocation = Point(100, 294 + 108 + 44);
    window->sendTouches(TouchPhase::Began, touch);
    window->sendTouches(TouchPhase::Ended, touch);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    EXPECT_TRUE(picker->scrollWheel(Point(0, -40), Point(260, 100)));
    EXPECT_EQ(picker->selectedRowInComponent(1), 13);
    EXPECT_EQ(wheels->picked, (std::vector<std::pair<int, int>>{{0, 3}, {1, 13}}));
    // The toolbar's items sit from the left, spaces sharing the rest.
    EXPECT_LT(toolbar->viewForItem(*toolbar->items()[0])->frame().maxX(), 100);
    EXPECT_GT(toolbar->viewForItem(*toolbar->items()[4])->frame().minX(), 240);
}

// A wheel turns in the row a finger taps, not one it slides across: a
// finger that went further than a tap may, sideways or along the wheel and
// back, leaves the wheel where it was.
TEST_F(SystemPiecesTests, AWheelTurnsInTheRowTappedNotOneASlidingFingerCrossed) {
    const struct {
        const char* name;
        std::vector<Point> moves; // from where the finger came down
        int row;                  // the first wheel's row after it lifted
    } cases[] = {
        {"a tap below the middle", {}, 3},
        {"a finger that stays near where it came down", {{3, 2}, {-2, 1}}, 3},
        {"a slide sideways", {{40, 0}}, 2},
        {"a slide sideways and back", {{40, 0}, {0, 0}}, 2},
        {"a short slide the other way, a little down", {{-12, 3}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = std::make_shared<PickerView>(Rect(0, 20, 320, 216));
        picker->setDataSource(wheels);
        picker->setDelegate(wheels);
        picker->selectRow(2, 0, false);
        window->addSubview(picker);
        window->layoutIfNeeded();
        wheels->picked.clear();
        // Down on the row below the middle of the first wheel.
        const Point down(100, 20 + 108 + 44);
        TouchSet touch(1);
        touch[0].windowLocation = down;
        window->sendTouches(TouchPhase::Began, touch);
        for (const Point& m : c.moves) {
            touch[0].windowLocation = Point(down.x + m.x, down.y + m.y);
            window->sendTouches(TouchPhase::Moved, touch);
        }
        window->sendTouches(TouchPhase::Ended, touch);
        advance(1);
        EXPECT_EQ(picker->selectedRowInComponent(0), c.row);
        EXPECT_EQ(wheels->picked.size(), c.row == 2 ? 0u : 1u);
        picker->removeFromSuperview();
    }
}

// A title too wide for the room the buttons leave shrinks down to the
// bars' smallest title size before its end is cut.
TEST_F(SystemPiecesTests, ABarTitleShrinksBeforeItIsCut) {
    const struct {
        const char* title;
        bool smaller, cut;
    } cases[] = {
        {"Alerts", false, false},
        {"The Day Of Event Alert", true, false},
        {"The Day Of Event Alert And Every Other One Of Its Settings", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto bar = std::make_shared<NavigationBar>(Rect(0, 20, 320, 44));
        bar->pushItem(std::make_shared<NavigationItem>("Notifications"));
        bar->pushItem(std::make_shared<NavigationItem>(c.title));
        window->addSubview(bar);
        bar->layoutIfNeeded();
        const auto& label = *bar->titleLabel();
        EXPECT_EQ(label.effectiveFont().pointSize < look::barFonts().title.pointSize, c.smaller);
        EXPECT_GE(label.effectiveFont().pointSize, look::kBarTitleMinimumFontSize);
        EXPECT_EQ(label.displayedText() != c.title, c.cut) << label.displayedText();
        bar->removeFromSuperview();
    }
}

TEST_F(SystemPiecesTests, DatePickerWheelsTurnTheDate) {
    auto date = std::make_shared<DatePicker>(Rect(0, 20, 320, 216));
    date->setDatePickerMode(DatePickerMode::Date);
    auto time = std::make_shared<DatePicker>(Rect(0, 250, 320, 216));
    time->setDatePickerMode(DatePickerMode::Time);
    time->setMinuteInterval(5);
    window->addSubview(date);
    window->addSubview(time);
    keep("system-date-pickers");

    // The fixed "now" is 15 March 2026, 13:00 in Prague: a tap just below the
    // middle of the day wheel turns in the 16th.
    int changes = 0;
    date->addAction([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
    window->layoutIfNeeded();
    const Rect dayWheel = date->wheels()->rectForComponent(1);
    TouchSet touch(1);
    touch[0].windowLocation = Point(dayWheel.midX(), 20 + 108 + 44);
    window->sendTouches(TouchPhase::Began, touch);
    window->sendTouches(TouchPhase::Ended, touch);
    EXPECT_EQ(changes, 1);
    const auto c = fnd::Calendar::currentGregorian().components(fnd::kYearMonthDay, date->date());
    EXPECT_EQ(c.day, 16);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(date->wheels()->selectedRowInComponent(1), 15);
    // The wheel moves the month back a notch; the day stays.
    EXPECT_TRUE(date->wheels()->scrollWheel(Point(0, -40), Point(40, 100)));
    EXPECT_EQ(fnd::Calendar::currentGregorian().components(fnd::kYearMonthDay, date->date()).month, 2);
}

TEST_F(SystemPiecesTests, AlertAndActionSheet) {
    auto alert = AlertView::make("Delete event?", "The reminders of this event go with it.", {},
                                 std::string("Cancel"), {"Delete"});
    alert->show();
    advance(1);
    keep("system-alert");
    alert->tapButtonAtIndex(0);
    auto sheet = std::make_shared<ActionSheet>("Share the greeting", std::weak_ptr<ActionSheetDelegate>(),
                                               std::string("Cancel"), std::string("Delete"),
                                               std::vector<std::string>{"Mail", "Message"});
    sheet->showInView(window);
    advance(1);
    keep("system-action-sheet");
}

// The status bar in its grey and its black style, with the network activity
// spinner after the carrier.
TEST_F(SystemPiecesTests, StatusBarWithNetworkActivity) {
    auto& app = Application::shared();
    app.setNetworkActivityIndicatorVisible(true);
    for (const auto& [style, name] : {std::pair{StatusBarStyle::Default, "system-status-bar-grey"},
                                      std::pair{StatusBarStyle::BlackOpaque, "system-status-bar-black"}}) {
        SCOPED_TRACE(name);
        app.setStatusBarStyle(style);
        auto screen = renderScreen(2);
        ASSERT_TRUE(screen);
        auto bar = screen->cropped(Rect(0, 0, screen->pixelWidth(), 2 * dev::Screen::kStatusBarHeight));
        EXPECT_TRUE(testsupport::matchesGolden(*bar, std::string(UI_RENDER_DIR) + "/" + name + ".png"));
    }
}

// The tab bar under the selected tab's screen: the selected tab lit.
TEST_F(SystemPiecesTests, TabBarUnderTheSelectedScreen) {
    std::vector<std::shared_ptr<ViewController>> screens;
    for (const char* title : {"Events", "Calendar", "Settings"}) {
        auto vc = std::make_shared<ViewController>();
        vc->setTitle(title);
        screens.push_back(vc);
    }
    screens[1]->view()->setBackgroundColor(Color::fromRGBA255(230, 233, 238));
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers(screens);
    tabs->setSelectedIndex(1);
    window->setRootViewController(tabs);
    keep("system-tab-bar");
}

// The editing controls of both table styles: in editing mode the round
// delete controls, one turned with its Delete button, and an insert control;
// outside it, a row swiped to show its button in place of its accessory.
TEST_F(SystemPiecesTests, TableEditingControlsAndTheDeleteButton) {
    auto four = std::make_shared<EditableRows>(4);
    auto two = std::make_shared<EditableRows>(2);
    auto plain = std::make_shared<TableView>(Rect(0, 20, 320, 180));
    auto groupedEditing = std::make_shared<TableView>(Rect(0, 200, 320, 140), TableViewStyle::Grouped);
    auto groupedSwiped = std::make_shared<TableView>(Rect(0, 340, 320, 140), TableViewStyle::Grouped);
    for (const auto& [table, rows] :
         {std::pair(plain, four), std::pair(groupedEditing, two), std::pair(groupedSwiped, two)}) {
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
    }
    plain->setEditing(true, false);
    groupedEditing->setEditing(true, false);
    window->layoutIfNeeded();
    ASSERT_TRUE(driver.tap(plain->cellForRowAtIndexPath(IndexPath(0, 1))->editingControl()));
    ASSERT_TRUE(driver.swipe(groupedSwiped->cellForRowAtIndexPath(IndexPath(0, 1)), SwipeDirection::Left));
    advance(1);
    keep("system-table-editing");
}

} // namespace
