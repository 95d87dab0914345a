// Other programs started with an argument vector: what they print, their
// exit status, a time limit, and programs that can't be started.

#include "platform/foundation/Process.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcessTest, ProgramsGetTheirArgumentsAsGivenAndTheirEndIsTold) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const std::vector<Case> cases = {
        // What a shell would read in an argument is passed as it is.
        {{"printf", "%s|", "a b", "$(echo no)", "x;y", "'"}, 0, "a b|$(echo no)|x;y|'|"},
        {{"sh", "-c", "exit 3"}, 3, ""},
        {{"sh", "-c", "kill -9 $$"}, -1, ""},
    };
    for (const Case& c : cases) {
        auto ran = fnd::runProgram(c.arguments, 10);
        ASSERT_TRUE(ran) << c.arguments.front();
        EXPECT_EQ(ran->exitStatus, c.status) << c.arguments.back();
        EXPECT_EQ(ran->standardOutput, c.output);
    }
    // Output beyond the limit is left out; the program still ends.
    auto bounded = fnd::runProgram({"sh", "-c", "yes | head -c 100000"}, 10, 1000);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->standardOutput.size(), 1000u);
    EXPECT_EQ(bounded->exitStatus, 0);
}

TEST(ProcessTest, AProgramPastItsTimeIsEndedAndOneThatCantStartIsAnError) {
    // Ended (a sleep that ran out would end with 0).
    auto slow = fnd::runProgram({"sleep", "30"}, 0.2);
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->exitStatus, -1);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, std::vector<std::string>{"no-such-program-of-morvaines"}}) {
        EXPECT_FALSE(fnd::runProgram(bad, 1));
        EXPECT_FALSE(fnd::startProgram(bad));
    }
    EXPECT_TRUE(fnd::startProgram({"true"}));
}

} // namespace
