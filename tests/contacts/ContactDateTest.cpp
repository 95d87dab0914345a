#include "platform/contacts/ContactDate.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using contacts::ContactDate;
using contacts::DateForm;
using contacts::kAppleDateForm;
using contacts::kVCard3DateForm;
using contacts::kVCard4DateForm;

namespace {

class ContactDateTest : public testing::Test {
protected:
    void SetUp() override { fnd::setEnvironment(testsupport::fixedEnvironment()); }
};

TEST_F(ContactDateTest, ParsesTheDateFormsOfvCard3And4) {
    struct Case {
        const char* text;
        std::optional<int> omitYear;
        std::optional<ContactDate> expected;
    } cases[] = {
        {"1985-03-15", {}, ContactDate{1985, 3, 15}},
        {"19850315", {}, ContactDate{1985, 3, 15}},
        {"1985-03-15T00:00:00Z", {}, ContactDate{1985, 3, 15}},
        {" 2024-02-29 ", {}, ContactDate{2024, 2, 29}},
        {"--0315", {}, ContactDate{std::nullopt, 3, 15}},
        {"--03-15", {}, ContactDate{std::nullopt, 3, 15}},
        {"--0229", {}, ContactDate{std::nullopt, 2, 29}},     // no year: 29 February exists
        {"1604-03-15", {}, ContactDate{std::nullopt, 3, 15}}, // the placeholder year
        {"1604-03-15", 1604, ContactDate{std::nullopt, 3, 15}},
        {"1900-07-04", 1900, ContactDate{std::nullopt, 7, 4}}, // omit-year names the year
        {"1900-07-04", 1604, ContactDate{1900, 7, 4}},
        {"0000-04-06", {}, ContactDate{std::nullopt, 4, 6}}, // year 0 as some address books write it
        {"00000229", {}, ContactDate{std::nullopt, 2, 29}},
        {"0001-03-20", {}, ContactDate{std::nullopt, 3, 20}}, // a year before 1600 is none either
        {"1599-12-31", {}, ContactDate{std::nullopt, 12, 31}},
        {"1600-03-20", {}, ContactDate{1600, 3, 20}},
        {"2023-02-29", {}, std::nullopt}, // no such day
        {"1985-13-01", {}, std::nullopt},
        {"1985-04-31", {}, std::nullopt},
        {"1985-00-10", {}, std::nullopt},
        {"1985-3-15", {}, std::nullopt},
        {"March 15", {}, std::nullopt},
        {"", {}, std::nullopt},
        {"--", {}, std::nullopt},
        {"1985-03-15junk", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactDate::parse(c.text, c.omitYear), c.expected) << c.text;
}

// A date is written back in the form its value had; what a value does not
// tell (the form of a day without a year, in a value with one) comes from
// the fallback.
TEST_F(ContactDateTest, WritesTheFormItsValueHad) {
    struct Case {
        const char* written;
        std::optional<int> omitYear;
        DateForm fallback;
        DateForm form;
        const char* withYear;
        const char* withoutYear;
    };
    const Case cases[] = {
        {"1985-03-15", std::nullopt, kVCard4DateForm, {true, false}, "1990-07-04", "--07-04"},
        {"19850315", std::nullopt, kVCard3DateForm, {false, false}, "19900704", "--0704"},
        {"1985-03-15", std::nullopt, kAppleDateForm, kAppleDateForm, "1990-07-04", "1604-07-04"},
        {"--0315", std::nullopt, kAppleDateForm, kVCard4DateForm, "19900704", "--0704"},
        {"--03-15", std::nullopt, kAppleDateForm, kVCard3DateForm, "1990-07-04", "--07-04"},
        {"1604-03-15", 1604, kVCard3DateForm, kAppleDateForm, "1990-07-04", "1604-07-04"},
        {"16040315", std::nullopt, kVCard3DateForm, {false, true}, "19900704", "16040704"},
        {"1985-03-15T00:00:00Z", std::nullopt, kVCard4DateForm, {true, false}, "1990-07-04", "--07-04"},
        {"circa 1800", std::nullopt, kVCard4DateForm, kVCard4DateForm, "19900704", "--0704"},
    };
    for (const auto& c : cases) {
        const DateForm form = DateForm::of(c.written, c.omitYear, c.fallback);
        EXPECT_EQ(form, c.form) << c.written;
        EXPECT_EQ((ContactDate{1990, 7, 4}).vCardValue(form), c.withYear) << c.written;
        EXPECT_EQ((ContactDate{std::nullopt, 7, 4}).vCardValue(form), c.withoutYear) << c.written;
    }
    EXPECT_EQ((ContactDate{std::nullopt, 2, 29}).yearOrPlaceholder(), 1604);
}

// The absolute time must give the same day read in the zone and read in UTC
// (the app's rule for "Pacific/Auckland"), in zones from -11 to +14 hours,
// in summer and winter, with and without a year.
TEST_F(ContactDateTest, AbsoluteDateGivesTheDayInTheZoneAndInUTC) {
    const char* zones[] = {
        "Europe/Prague",       "Pacific/Auckland", "Pacific/Kiritimati", "Pacific/Pago_Pago",
        "America/Los_Angeles", "Asia/Kolkata",     "Pacific/Chatham",    "UTC"};
    const ContactDate dates[] = {{1985, 3, 15},  {2024, 2, 29},        {2026, 7, 1},
                                 {2026, 12, 31}, {std::nullopt, 1, 1}, {std::nullopt, 2, 29}};
    for (const char* name : zones) {
        auto zone = fnd::TimeZone::named(name);
        ASSERT_TRUE(zone) << name;
        for (const auto& d : dates) {
            fnd::Date instant = d.absoluteDate(*zone);
            EXPECT_EQ(ContactDate::fromAbsoluteDate(instant, *zone), d)
                << name << " " << d.vCardValue(kVCard3DateForm);
            EXPECT_EQ(ContactDate::fromAbsoluteDate(instant, fnd::TimeZone::utc()), d)
                << name << " " << d.vCardValue(kVCard3DateForm);
        }
    }
}

TEST_F(ContactDateTest, AbsoluteDateUsesTheEnvironmentsZone) {
    ContactDate d{2026, 3, 15};
    EXPECT_EQ(d.absoluteDate(), d.absoluteDate(*fnd::TimeZone::named("Europe/Prague")));
    // What the app writes: noon of the day in the user's zone.
    fnd::Date noonPrague = fnd::Date::fromUnixTime(1773572400.0); // 2026-03-15 11:00 UTC
    EXPECT_EQ(ContactDate::fromAbsoluteDate(noonPrague), d);
}

} // namespace
