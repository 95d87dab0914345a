// The date and repeat picker sheets: their wheels (rows, start rows, titles,
// clamping), what their delegates hear, and how they show and go on a phone
// and a tablet.

#include "platform/device/Device.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "model/TextHelpers.h"
#include "screens/event/DatePickerSheet.h"
#include "screens/event/RepeatPickerSheet.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/UiFixture.h"
#include "tests/support/foundation/ScopedEnvironment.h"
#include "tests/support/ui/TestDriver.h"
#include "widgets/BlockBackground.h"

#include <filesystem>

using morvaines::DatePickerSheet;
using morvaines::MorvainesDate;
using morvaines::RepeatPickerSheet;

namespace {

std::filesystem::path rendersFolder() {
    // MORVAINES_SOURCE_DIR is a compile-time definition, so the reference renders are read from
    // the source tree, not from the build folder.
    return std::filesystem::path(MORVAINES_SOURCE_DIR) / "tests" / "screens" / "event" / "renders";
}

// Delegate that records each date reported on a change, plus counts of dismissals and will-show
// calls.
struct DateRecorder : morvaines::DatePickerSheetDelegate {
    std::vector<MorvainesDate> dates;
    int dismissed = 0, willShow = 0;
    void datePickerSheetValueChanged(DatePickerSheet& s) override { dates.push_back(s.date()); }
    void datePickerSheetDidDismiss(DatePickerSheet&) override { ++dismissed; }
    void datePickerWillShow(DatePickerSheet&) override { ++willShow; }
};

struct RepeatRecorder : morvaines::RepeatPickerSheetDelegate {
    // Each change records the sheet's month, day and ordinal at that moment.
    std::vector<std::tuple<int, int, int>> rules; // month, day, ordinal
    int dismissed = 0;
    void repeatPickerSheetValueChanged(RepeatPickerSheet& s) override {
        rules.emplace_back(s.month(), s.day(), s.ordinal());
    }
    void repeatPickerSheetDidDismiss(RepeatPickerSheet&) override { ++dismissed; }
};

// Today is Sunday 15 March 2026 (en_US unless a test says otherwise).
class PickerSheetTest : public testsupport::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        // The fixed environment is installed before updateNowTrimmed, so "today" for the wheels is
        // the date named above rather than the real clock's.
        env_.emplace(testsupport::fixedEnvironment());
        MorvainesDate::updateNowTrimmed();
        // Something under the dimming window, as in the application.
        window_ = std::make_shared<ui::Window>();
        window_->setBackgroundColor(gfx::Color::white());
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        // Any sheet still on screen is dismissed through its Done action. One second of run loop
        // time lets the slide-out finish before the sheets, the window and then the environment
        // are released.
        if (date_ && date_->superview()) {
            date_->donePressed();
        }
        if (repeat_ && repeat_->superview()) {
            repeat_->donePressed();
        }
        advance(1);
        date_.reset();
        repeat_.reset();
        window_.reset();
        env_.reset();
        UiFixture::TearDown();
    }
    std::shared_ptr<DatePickerSheet> makeDate(MorvainesDate date, bool future = false) {
        // Stored in date_, so the row helpers and TearDown reach the most recent sheet.
        date_ = std::make_shared<DatePickerSheet>("Date", dateDelegate_, date);
        date_->setShowFutureYears(future);
        return date_;
    }
    void showDate(MorvainesDate date, bool future = false) {
        // A null view is passed to showInView. On a phone the sheet ends up on the shared dimming
        // background, as the slide-up test checks.
        makeDate(date, future)->showInView(nullptr);
        driver_.layout();
    }
    std::shared_ptr<RepeatPickerSheet> showRepeat(int month, int day, int ordinal) {
        repeat_ = std::make_shared<RepeatPickerSheet>("Repeat", repeatDelegate_, month, day, ordinal);
        repeat_->showInView(nullptr);
        driver_.layout();
        return repeat_;
    }
    std::string dateTitle(int component, int row) {
        // The helpers take (component, row) while titleForRow takes (row, component). The returned
        // optional is dereferenced, so a row without a title fails the test.
        return *date_->titleForRow(*date_->pickerView(), row, component);
    }
    // The wheel's selected title.
    std::string selectedTitle(int component) {
        auto& picker = *date_->pickerView();
        return dateTitle(component, picker.selectedRowInComponent(component));
    }
    // Row views wrap their label as the first subview, and the label is what carries the text and
    // colour.
    std::shared_ptr<ui::Label> rowLabel(int component, int row) {
        auto view = date_->viewForRow(*date_->pickerView(), row, component, nullptr);
        return std::dynamic_pointer_cast<ui::Label>(view->subviews().front());
    }
    // Moves the month wheel to `month` in the cycle it stands in.
    void pickMonth(int month) {
        auto& picker = *date_->pickerView();
        const int row = picker.selectedRowInComponent(date_->monthComponent());
        // The month wheel repeats its 12 months 60 times (720 rows), and row - row % 12 is the
        // start of the current cycle. January 2000 opens on row 180, so pickMonth(6) picks 180 - 0
        // + 5 = 185.
        ASSERT_TRUE(driver_.pick(date_->pickerView(), date_->monthComponent(), row - row % 12 + month - 1));
    }
    void pickDay(int day) {
        auto& picker = *date_->pickerView();
        const int row = picker.selectedRowInComponent(date_->dayComponent());
        // The day wheel repeats 1 to 31 sixty times (1860 rows). Day 10 opens on row 474 (474 % 31
        // = 9), so pickDay(31) picks 474 - 9 + 30 = 495 in the same cycle.
        ASSERT_TRUE(driver_.pick(date_->pickerView(), date_->dayComponent(), row - row % 31 + day - 1));
    }
    void pickYearTitle(const std::string& title) {
        // Year titles do not follow a fixed formula once stored years widen the wheel, so the rows
        // are searched by title and the first match is picked.
        const int rows = date_->yearRowCount();
        for (int row = 0; row < rows; ++row) {
            if (dateTitle(2, row) == title) {
                ASSERT_TRUE(driver_.pick(date_->pickerView(), 2, row));
                return;
            }
        }
        FAIL() << "no year row " << title;
    }

    std::optional<fnd::ScopedEnvironment> env_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<DateRecorder> dateDelegate_ = std::make_shared<DateRecorder>();
    std::shared_ptr<RepeatRecorder> repeatDelegate_ = std::make_shared<RepeatRecorder>();
    std::shared_ptr<DatePickerSheet> date_;
    std::shared_ptr<RepeatPickerSheet> repeat_;
    testsupport::TestDriver driver_;
};

TEST_F(PickerSheetTest, DateWheelsHaveTheirRowsAndOpenOnTheStoredDate) {
    struct Case {
        MorvainesDate date;
        bool future;
        int yearRows, startYearRow;
        const char *firstYear, *lastYear;
    };
    // In past mode the year wheel runs from 1528 to 2026, 499 years, followed by a "----" row: 500
    // rows with 2026 at row 498. The stored year 1604 opens on that "----" row. In future mode the
    // wheel runs 2026 to 2126 (101 rows), and 2030 sits at row 4. A stored year outside the range
    // extends it: 2020 gives 2020 to 2126, 107 rows, and 1400 gives 627 years plus "----".
    const Case cases[] = {
        {{2000, 1, 31}, false, 500, 472, "1528", "----"},
        {{2026, 7, 4}, false, 500, 498, "1528", "----"},
        {{1604, 2, 29}, false, 500, 499, "1528", "----"},
        {{2030, 5, 1}, true, 101, 4, "2026", "2126"},
        // Stored years outside the usual wheel widen it.
        {{2020, 6, 1}, true, 107, 0, "2020", "2126"},
        {{2031, 1, 1}, false, 505, 503, "1528", "----"},
        {{1400, 12, 24}, false, 628, 0, "1400", "----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.string());
        showDate(c.date, c.future);
        auto& picker = *date_->pickerView();
        EXPECT_EQ(picker.numberOfRowsInComponent(date_->monthComponent()), 720);
        EXPECT_EQ(picker.numberOfRowsInComponent(date_->dayComponent()), 1860);
        EXPECT_EQ(picker.numberOfRowsInComponent(2), c.yearRows);
        // The month and day wheels open in their 16th cycle: January is row 180 (15 x 12) and day
        // 1 is row 465 (15 x 31).
        EXPECT_EQ(picker.selectedRowInComponent(date_->monthComponent()), int(c.date.month()) + 179);
        EXPECT_EQ(picker.selectedRowInComponent(date_->dayComponent()), int(c.date.day()) + 464);
        EXPECT_EQ(picker.selectedRowInComponent(2), c.startYearRow);
        EXPECT_EQ(dateTitle(2, 0), c.firstYear);
        EXPECT_EQ(dateTitle(2, c.yearRows - 1), c.lastYear);
        EXPECT_EQ(date_->yearValueFromRow(c.startYearRow), int(c.date.year()));
        date_->donePressed();
        advance(1);
    }
    showDate({2000, 1, 31});
    EXPECT_EQ(dateTitle(date_->monthComponent(), 180), "January");
    EXPECT_EQ(dateTitle(date_->monthComponent(), 719), "December");
    EXPECT_EQ(dateTitle(date_->dayComponent(), 465), "1");
    EXPECT_EQ(dateTitle(date_->dayComponent(), 1859), "31");
    EXPECT_EQ(dateTitle(2, 498), "2026");
}

TEST_F(PickerSheetTest, LeapYears) {
    // 1900 is divisible by 100 but not by 400 and is not a leap year; 2000 and 1604 are leap
    // years.
    for (auto [year, leap] : {std::pair{1900, false}, {2000, true}, {2024, true}, {2025, false}, {1604, true}}) {
        EXPECT_EQ(DatePickerSheet::isYearLeapYear(year), leap) << year;
    }
}

TEST_F(PickerSheetTest, DayIsClampedToTheMonthAndTheDelegateHearsEveryChange) {
    // Each case moves one wheel from a stored date and expects the day clamped to the new month's
    // length, with exactly one delegate call carrying the clamped date.
    struct Case {
        MorvainesDate from;
        char wheel; // 'm' month, 'd' day, 'y' year
        int value;  // month or day
        const char* year;
        MorvainesDate expected;
    };
    // Picking the "----" year gives 1604, and the day stays 28 only because 28 was already valid.
    const Case cases[] = {
        {{2025, 1, 31}, 'm', 2, nullptr, {2025, 2, 28}},
        {{2024, 1, 31}, 'm', 2, nullptr, {2024, 2, 29}},
        {{1604, 1, 31}, 'm', 2, nullptr, {1604, 2, 29}},
        {{2025, 4, 10}, 'd', 31, nullptr, {2025, 4, 30}},
        {{2025, 2, 1}, 'd', 30, nullptr, {2025, 2, 28}},
        {{2024, 2, 29}, 'y', 0, "2025", {2025, 2, 28}},
        {{2025, 2, 28}, 'y', 0, "----", {1604, 2, 28}},
        {{2025, 3, 31}, 'm', 6, nullptr, {2025, 6, 30}},
        {{2025, 3, 5}, 'm', 6, nullptr, {2025, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.string() + " " + c.wheel);
        dateDelegate_->dates.clear();
        showDate(c.from);
        if (c.wheel == 'm') {
            pickMonth(c.value);
        } else if (c.wheel == 'd') {
            pickDay(c.value);
        } else {
            pickYearTitle(c.year);
        }
        EXPECT_EQ(date_->date(), c.expected);
        ASSERT_EQ(dateDelegate_->dates.size(), 1u);
        EXPECT_EQ(dateDelegate_->dates.back(), c.expected);
        // The day wheel itself moves to the clamped day, so its selected title matches the date,
        // for example "28" after 31 January 2025 moves to February.
        EXPECT_EQ(selectedTitle(date_->dayComponent()), std::to_string(c.expected.day()));
        date_->donePressed();
        advance(1);
    }
}

TEST_F(PickerSheetTest, MissingDaysAreDimmedAndTodayIsBlue) {
    // February 2025 has 28 days, so rows for the 29th and 31st (465 + 28 and 465 + 30) are drawn
    // at half alpha while the 28th stays full grey. The 15th is blue because it is today's day,
    // although the shown date is the 10th.
    showDate({2025, 2, 10});
    const auto grey = DatePickerSheet::kRowTextColor;
    const int day = date_->dayComponent(), month = date_->monthComponent();
    for (auto [row, color] : {std::pair{465 + 27, grey}, // 28
                              {465 + 28, grey.withAlpha(0.5)},
                              {465 + 30, grey.withAlpha(0.5)},
                              {465 + 14, DatePickerSheet::kTodayColor}}) { // the 15th
        EXPECT_EQ(rowLabel(day, row)->textColor(), color) << row;
    }
    // Row 182 is March, today's month, and row 498 is 2026, today's year. The row after 2026 is
    // the "----" row.
    EXPECT_EQ(rowLabel(month, 182)->textColor(), DatePickerSheet::kTodayColor); // March
    EXPECT_EQ(rowLabel(month, 181)->textColor(), grey);
    EXPECT_EQ(rowLabel(2, 498)->textColor(), DatePickerSheet::kTodayColor); // 2026
    EXPECT_EQ(rowLabel(2, 499)->text(), "----");
    // The 29th comes back once the year is a leap year.
    pickYearTitle("2024");
    EXPECT_EQ(rowLabel(day, 465 + 28)->textColor(), grey);
}

TEST_F(PickerSheetTest, MonthAndDayWheelsFollowTheLocale) {
    // Whether the month comes before the day follows the locale, and it decides which of
    // components 0 and 1 is the month wheel; the year wheel stays at 2.
    for (auto [locale, monthFirst] : {std::pair{"en_US", true}, {"en_GB", false}, {"de_DE", false},
                                      {"cs_CZ", false}, {"ja_JP", true}}) {
        auto env = testsupport::fixedEnvironment();
        env.locale = locale;
        fnd::ScopedEnvironment scoped(env);
        auto sheet = std::make_shared<DatePickerSheet>("", dateDelegate_, MorvainesDate{2025, 5, 6});
        EXPECT_EQ(sheet->monthBeforeDay(), monthFirst) << locale;
        EXPECT_EQ(sheet->monthComponent(), monthFirst ? 0 : 1) << locale;
        EXPECT_EQ(sheet->dayComponent(), monthFirst ? 1 : 0) << locale;
    }
}

// On the 320x480 phone screen the 222-point sheet sits at y 258 on the shared dimming background.
// The background's first subview is a dismiss button covering the rest of the screen.
TEST_F(PickerSheetTest, DateSheetSlidesUpOverTheDimmingWindowAndGoesOnATouchOutside) {
    showDate({2025, 5, 6});
    auto background = morvaines::BlockBackground::sharedInstance();
    EXPECT_EQ(date_->superview().get(), static_cast<ui::View*>(background.get()));
    EXPECT_EQ(date_->frame(), ui::Rect(0, 480 - 222, 320, 222));
    EXPECT_EQ(dateDelegate_->willShow, 1);
    ASSERT_TRUE(date_->dismissButton());
    EXPECT_EQ(background->subviews().front().get(), static_cast<ui::View*>(date_->dismissButton().get()));
    advance(0.3);
    EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(2), rendersFolder() / "DatePickerSheet.png"));

    // (160, 100) lies above the sheet, so this tap lands on the dismiss button.
    ASSERT_TRUE(driver_.tapAt({160, 100}));
    EXPECT_EQ(dateDelegate_->dismissed, 1);
    // The delegate hears of the dismissal at once, while the sheet stays on the background for the
    // 0.3-second slide down; afterwards the sheet is removed and the background hidden.
    EXPECT_EQ(date_->superview().get(), static_cast<ui::View*>(background.get())); // sliding down
    advance(0.3);
    EXPECT_FALSE(date_->superview());
    EXPECT_TRUE(background->isHidden());
}

TEST_F(PickerSheetTest, OnATabletTheSheetsShowInPopovers) {
    // With the Pad idiom, showFromRect puts the sheet in a popover whose content is exactly the
    // 216-point picker. Tapping outside closes it, tells the delegate and drops the popover.
    dev::Device::current().setUserInterfaceIdiom(dev::UserInterfaceIdiom::Pad);
    auto anchor = std::make_shared<ui::View>(ui::Rect(0, 0, 300, 300));
    window_->addSubview(anchor);
    makeDate({2025, 5, 6})->showFromRect(ui::Rect(10, 10, 100, 44), anchor, true);
    ASSERT_TRUE(date_->popover());
    EXPECT_TRUE(date_->popover()->isPopoverVisible());
    EXPECT_EQ(date_->popover()->popoverContentSize(), ui::Size(320, 216));
    EXPECT_EQ(date_->pickerView()->frame().height(), 216);
    ASSERT_TRUE(driver_.tapOutsidePopover());
    EXPECT_EQ(dateDelegate_->dismissed, 1);
    EXPECT_FALSE(date_->popover());

    repeat_ = std::make_shared<RepeatPickerSheet>("", repeatDelegate_, 5, 1, 2);
    repeat_->showFromRect(ui::Rect(10, 10, 100, 44), anchor, true);
    ASSERT_TRUE(repeat_->popover());
    ASSERT_TRUE(driver_.tapOutsidePopover());
    EXPECT_EQ(repeatDelegate_->dismissed, 1);
}

TEST_F(PickerSheetTest, OrdinalWheelFollowsTheMonthAndKeepsLast) {
    struct Case {
        int month, ordinal, newMonth;
        int rows, newRows, newOrdinal;
    };
    // The ordinal wheel has one row per day of the month, counting February as 29, and its last
    // row is "Last". Ordinal n is row n - 1, so an ordinal equal to the row count means Last. On a
    // month change Last stays Last, as with 31 to 29, a lower ordinal such as 10 is kept, and one
    // past the new month's row count becomes Last, as with 30 in February giving 29.
    const Case cases[] = {
        {4, 2, 4, 30, 30, 2},
        {1, 31, 2, 31, 29, 29},  // "Last" stays "Last"
        {2, 29, 3, 29, 31, 31},  // and the other way
        {3, 30, 2, 31, 29, 29},  // the 30th in February becomes the last
        {1, 10, 2, 31, 29, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.month << " " << c.ordinal << " -> " << c.newMonth);
        repeatDelegate_->rules.clear();
        showRepeat(c.month, 0, c.ordinal);
        auto& picker = *repeat_->pickerView();
        EXPECT_EQ(picker.numberOfRowsInComponent(0), c.rows);
        EXPECT_EQ(picker.selectedRowInComponent(0), c.ordinal - 1);
        // The month wheel is component 2, with month m on row m - 1.
        EXPECT_EQ(picker.selectedRowInComponent(2), c.month - 1);
        EXPECT_EQ(repeat_->titleForRow(picker, c.rows - 1, 0), "Last");
        // The row before Last shows the plain ordinal, for example "29th" on the 30-row wheel for
        // April.
        EXPECT_EQ(repeat_->titleForRow(picker, c.rows - 2, 0), morvaines::ordinalString(c.rows - 1));
        EXPECT_EQ(repeat_->titleForRow(picker, 1, 0), "2nd");
        ASSERT_TRUE(driver_.pick(repeat_->pickerView(), 2, c.newMonth - 1));
        EXPECT_EQ(picker.numberOfRowsInComponent(0), c.newRows);
        EXPECT_EQ(repeat_->ordinal(), c.newOrdinal);
        EXPECT_EQ(picker.selectedRowInComponent(0), c.newOrdinal - 1);
        ASSERT_EQ(repeatDelegate_->rules.size(), 1u);
        // The rule is reported with day 0, the stored day used here, and with the ordinal after
        // the month's adjustment.
        EXPECT_EQ(repeatDelegate_->rules.back(), std::make_tuple(c.newMonth, 0, c.newOrdinal));
        repeat_->donePressed();
        advance(1);
    }
}

TEST_F(PickerSheetTest, WeekdaysRunFromTheFirstWeekdayBothWays) {
    struct Case {
        const char* locale;
        int firstWeekday;
        const char* row1;
        int storedDay, openRow;
    };
    // Row 0 of the weekday wheel is "day" (day 0), and rows 1 to 7 start at the locale's first
    // weekday. Stored days count 1 as Sunday, as the en_US cases show, so in en_GB, which starts
    // on Monday (2), Sunday (1) opens on row 7 and Monday on row 1.
    const Case cases[] = {
        {"en_US", 1, "Sun", 1, 1},
        {"en_US", 1, "Sun", 7, 7},
        {"en_GB", 2, "Mon", 1, 7}, // Sunday last
        {"en_GB", 2, "Mon", 2, 1},
        {"en_GB", 2, "Mon", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.locale << " day " << c.storedDay);
        auto env = testsupport::fixedEnvironment();
        env.locale = c.locale;
        fnd::ScopedEnvironment scoped(env);
        repeatDelegate_->rules.clear();
        showRepeat(5, c.storedDay, 2);
        auto& picker = *repeat_->pickerView();
        EXPECT_EQ(repeat_->firstWeekday(), c.firstWeekday);
        EXPECT_EQ(repeat_->titleForRow(picker, 1, 1), c.row1);
        EXPECT_EQ(repeat_->titleForRow(picker, 0, 1), "day");
        EXPECT_EQ(picker.selectedRowInComponent(1), c.openRow);
        // Every row maps back to the day it shows.
        for (int row = 0; row < 8; ++row) {
            EXPECT_EQ(repeat_->toRegionalTranslation(repeat_->toSettingsFromAdjusted(row)), row);
        }
        // Row 1 is always the locale's first weekday, and row 0 always gives day 0.
        ASSERT_TRUE(driver_.pick(repeat_->pickerView(), 1, 1));
        EXPECT_EQ(repeat_->day(), c.firstWeekday);
        ASSERT_TRUE(driver_.pick(repeat_->pickerView(), 1, 0));
        EXPECT_EQ(repeat_->day(), 0);
        repeat_->donePressed();
        advance(1);
    }
}

// With Czech locale and language, month rows read in the locative ("v lednu" for January). March
// has 31 ordinal rows, so row 30 is the Czech word for Last, and the ordinals before it are
// written as numbers with a trailing dot.
TEST_F(PickerSheetTest, CzechMonthsAreInTheLocative) {
    auto env = testsupport::fixedEnvironment();
    env.locale = "cs_CZ";
    env.languages = {"cs"};
    fnd::ScopedEnvironment scoped(env);
    showRepeat(3, 1, 2);
    auto& picker = *repeat_->pickerView();
    EXPECT_EQ(repeat_->titleForRow(picker, 0, 2), "v lednu");
    EXPECT_EQ(repeat_->titleForRow(picker, 6, 2), "v červenci");
    EXPECT_EQ(repeat_->titleForRow(picker, 30, 0), "Poslední");
    // An ordinal on its own is written with its dot ("15." is the 15th).
    EXPECT_EQ(repeat_->titleForRow(picker, 14, 0), "15.");
    EXPECT_EQ(repeat_->titleForRow(picker, 0, 0), "1.");
    // Month rows shrink their font to fit the long locative names, down to 14 points, and the
    // render is compared with the stored Czech image after the 0.3-second slide-up.
    auto label = std::dynamic_pointer_cast<ui::Label>(
        repeat_->viewForRow(picker, 6, 2, nullptr)->subviews().front());
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_EQ(label->minimumFontSize(), 14);
    advance(0.3);
    EXPECT_TRUE(testsupport::matchesGolden(*ui::renderScreen(2), rendersFolder() / "RepeatPickerSheet_cs.png"));
}

} // namespace
