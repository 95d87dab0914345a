// Numbers and sizes in the locale's form: its decimal mark, grouping and
// names of the units, in English and Czech, and the environment's locale
// when none is given.

#include "platform/foundation/NumberFormat.h"

#include "platform/foundation/Environment.h"
#include "tests/support/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Czech groups digits with a no-break space; an amount and its unit are joined by one.
const std::string kNbsp = "\u00A0";

TEST(NumberFormatTest, NumbersTakeTheLocalesDecimalMarkAndGrouping) {
    const struct {
        double value;
        int fractionDigits;
        const char* locale;
        std::string text;
    } cases[] = {
        {8.1, 1, "en_US", "8.1"},
        {8.1, 1, "cs_CZ", "8,1"},
        {8.0, 1, "cs_CZ", "8,0"},
        {8.06, 1, "en_US", "8.1"},
        {1234, 0, "en_US", "1,234"},
        {1234, 0, "cs_CZ", "1" + kNbsp + "234"},
        {1234.5, 2, "cs_CZ", "1" + kNbsp + "234,50"},
        {7, 0, "cs_CZ", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fnd::localizedNumber(c.value, c.fractionDigits, c.locale), c.text)
            << c.value << " in " << c.locale;
}

TEST(NumberFormatTest, SizesTakeTheUnitTheyReachInTheLocalesWordsAndStayOnOneLine) {
    const struct {
        double bytes;
        const char* locale;
        std::string text;
    } cases[] = {
        {0, "en_US", "0" + kNbsp + "bytes"},
        {1, "en_US", "1" + kNbsp + "byte"},
        {512, "en_US", "512" + kNbsp + "bytes"},
        {512, "cs_CZ", "512" + kNbsp + "bajtů"},
        {3, "cs_CZ", "3" + kNbsp + "bajty"},
        {12 * 1024, "en_US", "12" + kNbsp + "kB"},
        {1024 * 1024 - 1, "en_US", "1.0" + kNbsp + "MB"},
        {8493465, "en_US", "8.1" + kNbsp + "MB"},
        {8493465, "cs_CZ", "8,1" + kNbsp + "MB"},
        {-5, "en_US", "0" + kNbsp + "bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fnd::localizedByteCount(c.bytes, c.locale), c.text) << c.bytes << " in " << c.locale;
    EXPECT_EQ(fnd::localizedMegabytes(8.1, 1, "cs_CZ"), "8,1" + kNbsp + "MB");
    EXPECT_EQ(fnd::localizedMegabytes(0, 0, "en_US"), "0" + kNbsp + "MB");
}

TEST(NumberFormatTest, WithoutALocaleTheEnvironmentsIsTaken) {
    fnd::Environment env = *fnd::environment();
    for (const char* locale : {"cs_CZ", "en_US"}) {
        env.locale = locale;
        const fnd::ScopedEnvironment scoped(env);
        EXPECT_EQ(fnd::localizedMegabytes(8.1, 1), fnd::localizedMegabytes(8.1, 1, locale));
        EXPECT_EQ(fnd::localizedNumber(1234.5, 1), fnd::localizedNumber(1234.5, 1, locale));
    }
}

} // namespace
