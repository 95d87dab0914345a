#include "platform/foundation/DecimalNumber.h"

#include <gtest/gtest.h>

namespace {

TEST(DecimalNumberTest, CanonicalTextAndRange) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"12", "12"},
        {"-0", "0"},
        {"+7", "7"},
        {"1.50", "1.5"},
        {"-0.0", "0"},
        {"007.10", "7.1"},
        {"1e3", "1000"},
        {"2.5E-3", "0.0025"},
        {"-12.5e1", "-125"},
        {"9223372036854775808", "9223372036854775808"},
        {"1e-128", "0." + std::string(127, '0') + "1"},
        {"1e164", "1" + std::string(164, '0')},
        // 39 significant digits round to 38.
        {std::string(39, '9'), "1" + std::string(39, '0')},
        {"123456789012345678901234567890123456785", "123456789012345678901234567890123456790"},
        {"1234567890123456789012345678901234567849", "1234567890123456789012345678901234567800"},
        {"1e-129", std::nullopt},
        {"1e165", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1x", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::optional<fnd::Decimal> d = fnd::parseDecimalNumber(text);
        ASSERT_EQ(d.has_value(), expected.has_value());
        if (d) {
            EXPECT_EQ(d->text, *expected);
        }
    }
}

} // namespace
