/*
 * Tests fnd::Result and fnd::Status using small helpers. parseDigit fails with code 1 on any
 * non-digit. sumOfDigits and describeEven use FND_TRY to take the value or return the error at
 * once. The tests check value access, valueOr fallbacks, move-only values and conversion from a
 * literal. A death test shows that reading the wrong side of a result ends the process with a
 * message.
 */
#include "platform/foundation/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

fnd::Result<int> parseDigit(char c) {
    if (c < '0' || c > '9')
        return fnd::Error("test", 1, std::string("not a digit"));
    return c - '0';
}

fnd::Result<int> sumOfDigits(const std::string& text) {
    int sum = 0;
    // For "1x3", FND_TRY adds 1, then returns the code-1 error from parseDigit('x') at once, so
    // '3' is never parsed.
    for (char c : text)
        sum += FND_TRY(parseDigit(c));
    return sum;
}

fnd::Status requireEven(int n) {
    if (n % 2)
        return fnd::Error("test", 2, std::string("odd"));
    return {};
}

fnd::Result<std::string> describeEven(int n) {
    FND_TRY(requireEven(n));
    return std::to_string(n) + " is even";
}

TEST(ResultTest, TryPassesValuesAndReturnsTheFirstError) {
    EXPECT_EQ(*sumOfDigits("123"), 6);
    auto bad = sumOfDigits("1x3");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 1);
    EXPECT_EQ(bad.error().localizedDescription(), "not a digit");

    EXPECT_EQ(*describeEven(4), "4 is even");
    EXPECT_EQ(describeEven(3).error().code, 2);
}

TEST(ResultTest, HoldsMoveOnlyValuesAndFallsBack) {
    fnd::Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
    ASSERT_TRUE(owned);
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);

    fnd::Result<int> failed = fnd::Error("test", 3, std::string("no"));
    EXPECT_EQ(failed.valueOr(-1), -1);
    EXPECT_EQ(parseDigit('5').valueOr(-1), 5);

    fnd::Result<std::string> fromLiteral = "text";
    EXPECT_EQ(*fromLiteral, "text");
}

TEST(ResultDeathTest, TakingTheWrongSideEndsTheProcess) {
    // The threadsafe style runs the test binary again for each death check, which suits processes
    // that already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)parseDigit('x').value(), "not a digit");
    EXPECT_DEATH((void)parseDigit('1').error(), "good result");
    EXPECT_DEATH(requireEven(1).value(), "odd");
}

} // namespace
