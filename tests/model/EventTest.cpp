#include "model/TextHelpers.h"
#include "platform/foundation/Calendar.h"
#include "platform/graphics/Image.h"
#include "tests/model/ModelTestSupport.h"

#include <optional>

using namespace morvaines;

namespace {

class EventTest : public modeltest::StoreFixture {};

std::optional<int> day(int yyyymmdd) {
    return yyyymmdd;
}

} // namespace

TEST_F(EventTest, CreationSetsIdentityRowAndDefaults) {
    auto event = Event::createEventInManagedObjectContext(*context_).value();
    ASSERT_TRUE(event->view());
    EXPECT_EQ(event->view()->event(), event);
    EXPECT_EQ(event->eventID()->size(), 36u);
    EXPECT_EQ(event->view()->alertState(), AlertStateIdle);
    EXPECT_EQ(event->view()->hidden(), false);
    EXPECT_EQ(event->view()->transitioning(), false);
    EXPECT_EQ(event->alert1Setting(), -1);
    EXPECT_EQ(event->alert3Setting(), -1);
    EXPECT_NE(Event::createEventInManagedObjectContext(*context_).value()->eventID(), event->eventID());

    auto holiday = Event::createHolidayEvent("christmasDay", *context_).value();
    EXPECT_EQ(holiday->eventID(), "christmasDay");
    EXPECT_EQ(holiday->holidayKey(), "christmasDay");
    EXPECT_EQ(holiday->view()->eventType(), EventTypeHoliday);
    EXPECT_TRUE(holiday->isMorvainesEvent());
    EXPECT_EQ(holiday->source(), EventSourceNone);
}

TEST_F(EventTest, RecurrenceOfOwnEvents) {
    struct Case {
        const char* name;
        int repeat, month, weekday, ordinal;
        int base;
        std::optional<int> expected;
    } cases[] = {
        {"once, on the base day", 0, 0, 0, 0, 20260610, day(20260610)},
        {"once, passed", 0, 0, 0, 0, 20260611, std::nullopt},
        {"day 5 of March, base after it", 1, 3, 0, 5, 20240306, day(20250305)},
        {"day 5 of March, base on it", 1, 3, 0, 5, 20240305, day(20240305)},
        {"29 February in a leap year", 1, 2, 0, 29, 20240101, day(20240229)},
        {"29 February in a common year runs into March", 1, 2, 0, 29, 20250101, day(20250301)},
        {"31 April runs into May", 1, 4, 0, 31, 20260101, day(20260501)},
        {"fifth Sunday of a February with four", 1, 2, 1, 5, 20260101, day(20260222)},
        {"ordinal 9 means the last", 1, 2, 1, 9, 20260101, day(20260222)},
        {"fifth Sunday of a March with five", 1, 3, 1, 5, 20260101, day(20260329)},
        {"second Monday of May, next year", 1, 5, 2, 2, 20240520, day(20250512)},
        {"first Saturday of January", 1, 1, 7, 1, 20260101, day(20260103)},
        {"last Friday of December, base past it", 1, 12, 6, 5, 20261226, day(20271231)},
        {"fourth Thursday of November", 1, 11, 5, 4, 20260315, day(20261126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = makeEvent(EventTypeCustom, 20200101, 20260610, "Own");
        event->setRepeat(c.repeat);
        event->setRepeatMonth(c.month);
        event->setRepeatDay(c.weekday);
        event->setRepeatOrdinal(c.ordinal);
        auto next = event->nextRecurrenceDateForCustomEventWithBaseDate(
            MorvainesDate::morvainesDataWithInteger(c.base));
        ASSERT_EQ(next.has_value(), c.expected.has_value());
        if (next) {
            EXPECT_EQ(next->integerValue(), *c.expected);
        }
    }
}

TEST_F(EventTest, RecurrenceFromTodayAndInAYear) {
    auto event = makeEvent(EventTypeCustom, 20200101, 0, "Own");
    event->setRepeat(1);
    event->setRepeatMonth(2);
    event->setRepeatDay(1); // Sunday
    event->setRepeatOrdinal(5);
    EXPECT_EQ(event->nextRecurrenceDateForCustomEvent()->integerValue(), 20270228); // today is 2026-03-15
    EXPECT_EQ(event->dateForCustomEventInYear(2026)->integerValue(), 20260222);
    EXPECT_EQ(event->dateForCustomEventInYear(2027)->integerValue(), 20270228);
}

TEST_F(EventTest, AlertKindsAndSwitches) {
    struct Case {
        const char* name;
        std::optional<int> contactSource;
        int type;
        std::optional<int> alert1, alert2, alert3;
        int expectedKind;
        bool a1, a2, a3;
    } cases[] = {
        {"Contacts birthday", 0, EventTypeBirthday, -1, -1, -1, AlertSettingTypeAddressBook, false, true,
         true},
        {"Kinlink birthday", 2, EventTypeBirthday, -1, -1, -1, AlertSettingTypeKinlink, false, false, true},
        {"hand-entered person", 1, EventTypeBirthday, -1, -1, -1, AlertSettingTypeOther, false, true, true},
        {"holiday", std::nullopt, EventTypeHoliday, -1, -1, -1, AlertSettingTypeHoliday, false, false, false},
        {"own event", std::nullopt, EventTypeCustom, -1, -1, -1, AlertSettingTypeOther, false, true, true},
        {"own settings win", std::nullopt, EventTypeHoliday, 1, 0, 7, AlertSettingTypeHoliday, true, false,
         true},
        {"nil is off", 0, EventTypeBirthday, std::nullopt, std::nullopt, std::nullopt,
         AlertSettingTypeAddressBook, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = makeEvent(c.type, 19900101, 20260401, "Something");
        if (c.contactSource)
            makeContact(*c.contactSource, "Ann", "Lee")->addEventsObject(event);
        event->setAlert1Setting(c.alert1);
        event->setAlert2Setting(c.alert2);
        event->setAlert3Setting(c.alert3);
        EXPECT_EQ(event->alertSettingType(), c.expectedKind);
        EXPECT_EQ(event->source(), c.contactSource.value_or(EventSourceNone));
        EXPECT_EQ(event->alert1(), c.a1);
        EXPECT_EQ(event->alert2(), c.a2);
        EXPECT_EQ(event->alert3(), c.a3);
    }
    // The default follows the settings as they change.
    auto holiday = makeEvent(EventTypeHoliday, 20000101, 20260401, "Easter");
    setSetting("Alert2_2_EventEnabled", true);
    EXPECT_TRUE(holiday->alert2());
    holiday->setAlert2Setting(0);
    EXPECT_FALSE(holiday->alert2());
}

TEST_F(EventTest, DisplayAlertState) {
    struct Case {
        int alertState;
        int daysAhead;
        std::optional<int> alert1, alert2, alert3;
        DisplayAlertState expected;
    } cases[] = {
        {AlertStateDue, 0, 0, 1, 1, DisplayAlertStateDayOf},
        {AlertStateDue, 5, 0, 1, 1, DisplayAlertStateUpcoming},
        {AlertStateDue, 5, 1, 0, 1, DisplayAlertStateEarly},
        {AlertStateDue, 20, 1, 1, 1, DisplayAlertStateOff},
        {AlertStateDue, 10, 0, 1, 1, DisplayAlertStateOff}, // past the upcoming window, early off
        {AlertStateSnoozedUntilUpcoming, 5, 1, 1, 1, DisplayAlertStateSnoozed},
        {AlertStateSnoozedUntilDayOf, 0, 1, 1, 1, DisplayAlertStateSnoozed},
        {AlertStateCleared, 0, 1, 1, 1, DisplayAlertStateDone},
        {AlertStateIdle, 0, 1, 1, 1, DisplayAlertStateOff},
        {AlertStateUninitialized, 0, 1, 1, 1, DisplayAlertStateOff},
        {AlertStateDue, 0, 0, 0, 0, DisplayAlertStateNone},
        {AlertStateDue, 0, std::nullopt, std::nullopt, std::nullopt, DisplayAlertStateNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.alertState << ", " << c.daysAhead << " days");
        int sortDate =
            MorvainesDate::nowTrimmedAsMorvainesDate().dateWithDaysAfter(c.daysAhead).integerValue();
        auto event = makeEvent(EventTypeCustom, 20200101, sortDate, "Own");
        event->view()->setAlertState(c.alertState);
        event->setAlert1Setting(c.alert1);
        event->setAlert2Setting(c.alert2);
        event->setAlert3Setting(c.alert3);
        EXPECT_EQ(event->daysUntil(), c.daysAhead);
        EXPECT_EQ(event->displayAlertState(), c.expected);
    }
}

TEST_F(EventTest, DaysUntilAndAge) {
    struct Case {
        int date, sortDate;
        int days, age;
    } cases[] = {
        {19960404, 20260404, 20, 30},  {19960315, 20260315, 0, 30},   {19960314, 20260314, -1, 30},
        {20260401, 20260401, 17, 0},   {19960419, 20270419, 400, 29}, // more than 366 days away: age as of
                                                                      // today
        {20000229, 20270301, 351, 27}, // 29 February counts a year on 28 February
        {20000229, 20260228, -15, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.date << " -> " << c.sortDate);
        auto event = makeEvent(EventTypeBirthday, c.date, c.sortDate);
        EXPECT_EQ(event->daysUntil(), c.days);
        EXPECT_EQ(event->age(), c.age);
    }
}

TEST_F(EventTest, YearDifferenceMatchesTheCalendar) {
    const fnd::Calendar& calendar = MorvainesDate::calendar();
    const int dates[] = {20000229, 20010228, 20010301, 20240229, 19991231, 20250101, 16040229, 20261231};
    for (int a : dates) {
        for (int b : dates) {
            MorvainesDate from = MorvainesDate::morvainesDataWithInteger(a);
            MorvainesDate to = MorvainesDate::morvainesDataWithInteger(b);
            int expected = *calendar.components(fnd::CalendarUnit::Year, from.dateOnly(), to.dateOnly()).year;
            EXPECT_EQ(yearDifference(from, to), expected) << a << " -> " << b;
        }
    }
}

TEST_F(EventTest, NotesGoToTheContactWhenThereIsOne) {
    auto own = makeEvent(EventTypeCustom, 20200101, 20260401, "Own");
    own->notesHelperSet(std::string("bring cake"));
    EXPECT_EQ(own->notes(), "bring cake");
    EXPECT_EQ(own->notesHelperGet(), "bring cake");

    auto birthday = makeEvent(EventTypeBirthday, 19900101, 20260401);
    auto contact = makeContact(ContactSourceManual, "Ann", "Lee");
    contact->addEventsObject(birthday);
    birthday->notesHelperSet(std::string("likes tea"));
    EXPECT_EQ(contact->notes(), "likes tea");
    EXPECT_FALSE(birthday->notes());
    EXPECT_EQ(birthday->notesHelperGet(), "likes tea");
}

TEST_F(EventTest, ImageExists) {
    auto picture = gfx::Image::create(2, 2, std::vector<uint32_t>(4, 0xFF336699u), 1,
                                      gfx::Image::Orientation::Up, false);
    auto holiday = makeEvent(EventTypeHoliday, 20000101, 20261225, "Christmas");
    EXPECT_TRUE(holiday->imageExists());
    auto own = makeEvent(EventTypeCustom, 20000101, 20261225, "Own");
    EXPECT_FALSE(own->imageExists());
    auto image = Image::createImageInManagedObjectContext(*context_).value();
    image->setImage(picture);
    own->setImage(image);
    EXPECT_TRUE(own->imageExists());

    auto kinlink = makeEvent(EventTypeBirthday, 19900101, 20260401);
    makeContact(ContactSourceKinlink, "Kim", "Park")->addEventsObject(kinlink);
    EXPECT_TRUE(kinlink->imageExists()) << "the profile picture can be fetched";

    auto person = makeEvent(EventTypeBirthday, 19900101, 20260401);
    auto contact = makeContact(ContactSourceAddressBook, "Ann", "Lee");
    contact->addEventsObject(person);
    EXPECT_FALSE(person->imageExists());
    contact->setKlID(std::string("1001"));
    EXPECT_TRUE(person->imageExists());
    Contact::setAddressBookAuthorizationProvider([] { return std::optional<bool>(false); });
    EXPECT_FALSE(person->imageExists());
    Contact::setAddressBookAuthorizationProvider(nullptr);
}

TEST_F(EventTest, RowNameKeepsCanonicalName) {
    auto own = makeEvent(EventTypeCustom, 20200101, 20260401, "Žně Ovoce");
    EXPECT_EQ(own->view()->canonicalName(), canonicalVersion("žně ovoce"));
    auto birthday = makeEvent(EventTypeBirthday, 19900101, 20260401);
    EXPECT_FALSE(birthday->view()->canonicalName());
    auto other = makeEvent(EventTypeContactDate, 19900101, 20260401, "_$!<Other>!");
    EXPECT_EQ(other->view()->canonicalName(), "other");
}

TEST_F(EventTest, PicturesRoundTripAsJpeg) {
    auto picture = gfx::Image::create(4, 4, std::vector<uint32_t>(16, 0xFF808080u), 1,
                                      gfx::Image::Orientation::Up, false);
    auto image = Image::createImageInManagedObjectContext(*context_).value();
    image->setImage(picture);
    fnd::Value stored = image->value("image");
    ASSERT_TRUE(stored.isData());
    EXPECT_EQ(stored.asData().size() > 2 && stored.asData()[0] == 0xFF && stored.asData()[1] == 0xD8, true);
    ASSERT_TRUE(context_->save());

    auto other = makeContext(coordinator_);
    auto fetched = other->executeFetchRequest(data::FetchRequest(kImageEntity)).value();
    ASSERT_EQ(fetched.size(), 1u);
    auto readBack = std::dynamic_pointer_cast<Image>(fetched[0]);
    ASSERT_TRUE(readBack);
    ASSERT_TRUE(readBack->image());
    EXPECT_EQ(readBack->image()->pixelWidth(), 4);
    EXPECT_EQ(Image::copyImage(nullptr, *other).value(), nullptr);
}
