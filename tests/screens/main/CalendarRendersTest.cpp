// The calendar screens as a person sees them, compared with the golden
// pictures in tests/screens/main/renders/ (MORVAINES_WRITE_RENDERS=1
// rewrites them): the phone's month with a day's list, and the tablet's months.

#include "CalendarTestSupport.h"
#include "RendersFolder.h"
#include "platform/device/Device.h"
#include "platform/ui/Renderer.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/ui/TestDriver.h"

#include <filesystem>

using namespace calendartest;

namespace {

class CalendarRendersTest : public CalendarFixture {
protected:
    void addEvents() {
        addPersonDate(morvaines::EventTypeBirthday, "Anna", "Novak", 19900320);
        addPersonDate(morvaines::EventTypeBirthday, "Eva", "Kral", 19850320);
        addPersonDate(morvaines::EventTypeBirthday, "Jan", "Svoboda", 20010320);
        addPersonDate(morvaines::EventTypeAnniversary, "Petr", "Dvorak", 16040325);
        addPersonDate(morvaines::EventTypeBirthday, "Lucie", "Horak", 19770308);
        addOwnEvent("Team lunch", 20200402, true);
        addOwnEvent("Dentist", 20260327, false);
        save();
    }
    static void keep(const std::string& name) {
        gfx::ImagePtr image = ui::renderScreen(2);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(testsupport::matchesGolden(*image, rendersFolder() / (name + ".png")));
    }
};

TEST_F(CalendarRendersTest, PhoneMonthWithADaysList) {
    addEvents();
    auto screen = show();
    auto tile = screen->monthView()->currentTile();
    const gfx::Rect frame = testsupport::TestDriver::screenFrame(*tile);
    // 20 March 2026: a Friday in the third row.
    driver_.tapAt({frame.x() + 5 * 46.0 + 23, frame.y() + 2 * 44.0 + 22});
    driver_.layout();
    keep("calendar-phone");
}

TEST_F(CalendarRendersTest, TabletMonthsWithADayPopover) {
    dev::Device::configureTablet();
    addEvents();
    auto screen = show();
    driver_.layout();
    // The 20th of the current month (section 6, at the top), with its three birthdays.
    auto cell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath(6, 0));
    ASSERT_TRUE(cell);
    auto month = std::dynamic_pointer_cast<morvaines::CalendarView>(
        cell->contentView()->viewWithTag(morvaines::CalendarViewController::kCalendarViewTag));
    ASSERT_TRUE(month);
    ui::renderImage(*month, 1);
    const gfx::Rect day = month->convertRectToView(month->cellRect(20), nullptr);
    driver_.tapAt(day.center());
    ASSERT_TRUE(screen->popover());
    driver_.layout();
    keep("calendar-tablet");
}

} // namespace
