#include "platform/foundation/PlatformThread.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace {

// What the hooks saw on the thread whose body marked itself with "|".
thread_local std::string tEvents;
std::mutex gTraceMutex;
std::string gTrace;

void firstStart() {
    tEvents += "a";
}
void secondStart() {
    tEvents += "b";
}
void secondExit() {
    tEvents += "B";
}
void firstExit() {
    tEvents += "A";
    if (tEvents.find('|') != std::string::npos) {
        std::lock_guard lock(gTraceMutex);
        gTrace = tEvents;
    }
}

TEST(PlatformThreadTest, HooksRunAroundTheBodyInNestedOrder) {
    // Hooks stay registered for the process; on other threads they only
    // touch thread-local text.
    ASSERT_TRUE(fnd::PlatformThread::addHooks(firstStart, firstExit));
    ASSERT_TRUE(fnd::PlatformThread::addHooks(secondStart, secondExit));
    fnd::PlatformThread::start([] { tEvents += "|"; }).join();
    std::lock_guard lock(gTraceMutex);
    ASSERT_GE(gTrace.size(), 5u);
    EXPECT_EQ(gTrace.substr(gTrace.size() - 5), "ab|BA") << gTrace;
    for (int i = 0; i < fnd::PlatformThread::kMaxHooks; ++i)
        (void)fnd::PlatformThread::addHooks(nullptr, nullptr);
    EXPECT_FALSE(fnd::PlatformThread::addHooks(nullptr, nullptr)) << "a full table refuses more";
}

} // namespace
