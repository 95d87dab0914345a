#include "platform/foundation/Check.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string builtMessage(int& built) {
    ++built;
    return "the message";
}

void takeIndex(int index) {
    FND_CHECK(index >= 0, "index " + std::to_string(index) + " before the start");
}

// A broken rule of use ends the process, saying the rule, the condition and
// the function; a kept rule costs no message.
TEST(CheckDeathTest, ABrokenRuleEndsTheProcessNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int built = 0;
    FND_CHECK(built == 0, builtMessage(built));
    EXPECT_EQ(built, 0);
    takeIndex(0);
    EXPECT_DEATH(takeIndex(-2), "check failed: index -2 before the start\n  \\(index >= 0\\) in .*takeIndex");
}

} // namespace
