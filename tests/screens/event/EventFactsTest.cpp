// The facts of the info header at their boundaries: zodiac signs, birthstones
// and the gift lists (general, British and modern), and when the header
// shows them at all.

#include "screens/event/EventFacts.h"

#include "model/ModelTypes.h"
#include "model/MorvainesDate.h"
#include "platform/foundation/Environment.h"
#include "tests/support/TestSupport.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace morvaines {
namespace {

TEST(EventFactsTest, ZodiacSignsChangeOnTheirFirstDay) {
    struct Case {
        int month, day;
        const char* sign;
    };
    const Case cases[] = {
        {1, 1, "Capricorn"},     {1, 20, "Capricorn"},  {1, 21, "Aquarius"},   {2, 19, "Aquarius"},
        {2, 20, "Pisces"},       {2, 29, "Pisces"},     {3, 20, "Pisces"},     {3, 21, "Aries"},
        {4, 20, "Aries"},        {4, 21, "Taurus"},     {5, 21, "Taurus"},     {5, 22, "Gemini"},
        {6, 21, "Gemini"},       {6, 22, "Cancer"},     {7, 22, "Cancer"},     {7, 23, "Leo"},
        {8, 21, "Leo"},          {8, 22, "Virgo"},      {9, 23, "Virgo"},      {9, 24, "Libra"},
        {10, 22, "Libra"},       {10, 23, "Scorpio"},   {11, 21, "Scorpio"},   {11, 22, "Sagittarius"},
        {12, 21, "Sagittarius"}, {12, 22, "Capricorn"}, {12, 31, "Capricorn"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zodiacSignKey(c.month, c.day), c.sign) << c.month << "/" << c.day;
}

TEST(EventFactsTest, BirthstonesByMonth) {
    EXPECT_EQ(birthstoneKey(1), "January");
    EXPECT_EQ(birthstoneDefault(1), "Garnet");
    EXPECT_EQ(birthstoneKey(12), "December");
    EXPECT_EQ(birthstoneDefault(12), "Blue Topaz, Turquoise, Tanzanite");
    EXPECT_EQ(birthstoneKey(13), "");
}

TEST(EventFactsTest, GiftListsByYearAndCountry) {
    struct Case {
        int year;
        const char* general;
        const char* british;
        const char* modern;
    };
    const Case cases[] = {
        {1, "Paper", "Cotton", "Clocks"},      {4, "LinenSilk", "FruitFlowers", "Appliances"},
        {15, "Crystal", "Crystal", "Watches"}, {16, "None", "None", "SilverHolloware"},
        {18, "None", "None", "Percelain"},     {25, "Silver", "Silver", "SterlingSilver"},
        {26, "None", "None", "None"},          {30, "Pearl", "Pearl", "Diamond"},
        {65, "None", "Blue Sapphire", "None"}, {70, "None", "None", "Platinum"},
        {0, "None", "None", "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(traditionalAnniversaryKey(c.year, false), c.general);
        EXPECT_EQ(traditionalAnniversaryKey(c.year, true), c.british);
        EXPECT_EQ(modernAnniversaryKey(c.year), c.modern);
    }
    EXPECT_TRUE(usesBritishAnniversaryGifts("GB"));
    EXPECT_TRUE(usesBritishAnniversaryGifts("IE"));
    EXPECT_FALSE(usesBritishAnniversaryGifts("US"));
    EXPECT_FALSE(usesBritishAnniversaryGifts(""));
}

TEST(EventFactsTest, TheHeaderTextFollowsTheLocaleAndTheEvent) {
    struct Case {
        const char* locale;
        int type;
        int date;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {"en_US", EventTypeBirthday, 19900321, 36, "Zodiac Sign: Aries\nBirthstone: Aquamarine, Bloodstone"},
        {"en_US", EventTypeBirthday, 16041222, 0,
         "Zodiac Sign: Capricorn\nBirthstone: Blue Topaz, Turquoise, Tanzanite"},
        {"en_US", EventTypeAnniversary, 19610701, 65, "Traditional: None\nModern: None"},
        {"en_GB", EventTypeAnniversary, 19610701, 65, "Traditional: Blue Sapphire\nModern: None"},
        {"en_IE", EventTypeAnniversary, 20250701, 1, "Traditional: Cotton\nModern: Clocks"},
        {"en", EventTypeAnniversary, 20250701, 1, "Traditional: Paper\nModern: Clocks"},
        {"en_US", EventTypeAnniversary, 16040701, 0, ""},
        {"en_US", EventTypeContactDate, 19900321, 36, ""},
        {"en_US", EventTypeCustom, 19900321, 36, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.date));
        fnd::Environment env = testsupport::fixedEnvironment();
        env.locale = c.locale;
        fnd::ScopedEnvironment scoped(env);
        EXPECT_EQ(eventFactsText(c.type, MorvainesDate::morvainesDataWithInteger(c.date), c.number), c.text);
    }
}

TEST(EventFactsTest, CzechTextsComeFromTheTables) {
    fnd::Environment env = testsupport::fixedEnvironment();
    env.locale = "cs_CZ";
    env.languages = {"cs"};
    fnd::ScopedEnvironment scoped(env);
    EXPECT_EQ(zodiacSign(MorvainesDate(1990, 3, 21)), "Beran");
    EXPECT_EQ(birthstone(MorvainesDate(1990, 5, 1)), "Smaragd");
    EXPECT_EQ(modernAnniversary(18), "Porcelán");
}

} // namespace
} // namespace morvaines
