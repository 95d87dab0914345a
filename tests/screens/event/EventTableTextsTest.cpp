// The event table's texts: dates with and without year, the yearly rules
// (English and Czech, the last day of each month, 29 February) and the
// alert lines.

#include "screens/event/EventTableTexts.h"

#include "model/MorvainesDate.h"
#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace morvaines {
namespace {

fnd::Environment environment(const char* locale, const char* language) {
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = locale;
    env.languages = {language};
    return env;
}

TEST(EventTableTextsTest, DatesWithAndWithoutYear) {
    struct Case {
        MorvainesDate date;
        const char* english;
        const char* czech;
    } cases[] = {
        {MorvainesDate(1990, 4, 20), "April 20, 1990", "20. dubna 1990"},
        {MorvainesDate(1604, 4, 20), "April 20", "20. dubna"},
        {MorvainesDate(1604, 2, 29), "February 29", "29. února"},
    };
    for (const Case& c : cases) {
        {
            fnd::ScopedEnvironment scoped(environment("en_US", "en"));
            EXPECT_EQ(eventDateText(c.date), c.english);
        }
        fnd::ScopedEnvironment scoped(environment("cs_CZ", "cs"));
        EXPECT_EQ(eventDateText(c.date), c.czech);
    }
}

TEST(EventTableTextsTest, RepeatRulesInEnglish) {
    fnd::ScopedEnvironment scoped(environment("en_US", "en"));
    const RepeatRuleNames names = RepeatRuleNames::current();
    struct Case {
        int month, day, ordinal;
        const char* text;
    };
    const Case cases[] = {
        {3, 0, 5, "5th day in March"},
        {1, 0, 30, "30th day in January"},
        {1, 0, 31, "Last day in January"},
        {4, 0, 29, "29th day in April"},
        {4, 0, 30, "Last day in April"},
        {2, 0, 28, "28th day in February"},
        {2, 0, 29, "Last day in February"},
        {5, 1, 2, "2nd Sunday in May"},
        {11, 5, 4, "4th Thursday in November"},
        {10, 2, 5, "Last Monday in October"},
        {10, 2, 31, "Last Monday in October"},
        {13, 0, 1, ""},
        {5, 8, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repeatRuleText(c.month, c.day, c.ordinal, names), c.text)
            << c.month << " " << c.day << " " << c.ordinal;
}

TEST(EventTableTextsTest, RepeatRulesInCzechUseTheLocative) {
    fnd::ScopedEnvironment scoped(environment("cs_CZ", "cs"));
    const RepeatRuleNames names = RepeatRuleNames::current();
    EXPECT_EQ(repeatRuleText(3, 0, 5, names), "5. den v březnu");
    EXPECT_EQ(repeatRuleText(2, 0, 29, names), "Poslední den v únoru");
    EXPECT_EQ(repeatRuleText(5, 1, 2, names), "2. neděle v květnu");
    EXPECT_EQ(repeatRuleText(10, 2, 6, names), "Poslední pondělí v říjnu");
}

} // namespace
} // namespace morvaines
