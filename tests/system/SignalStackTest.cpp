#include "platform/system/SignalStack.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PlatformThread.h"
#include "tests/support/TestSupport.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr const char* kSanitizerStacks =
    "AddressSanitizer gives every thread an alternate signal stack of its own as it starts";

TEST(SignalStackTest, InstallsOnTheCallingThreadOnce) {
    MORVAINES_SKIP_UNDER_SANITIZERS(kSanitizerStacks);
    std::thread([] {
        EXPECT_FALSE(sys::SignalStack::currentThreadHasStack());
        ASSERT_TRUE(sys::SignalStack::installOnCurrentThread());
        EXPECT_TRUE(sys::SignalStack::currentThreadHasStack());
        ASSERT_TRUE(sys::SignalStack::installOnCurrentThread()) << "a second call keeps the stack";
        sys::SignalStack::removeFromCurrentThread();
        EXPECT_FALSE(sys::SignalStack::currentThreadHasStack());
    }).join();
}

TEST(SignalStackTest, EveryPlatformThreadHasOneOnceSwitchedOn) {
    MORVAINES_SKIP_UNDER_SANITIZERS(kSanitizerStacks);
    sys::SignalStack::installOnPlatformThreads();
    bool plain = true;
    std::thread([&] { plain = sys::SignalStack::currentThreadHasStack(); }).join();
    EXPECT_FALSE(plain) << "threads the platform does not start are left alone";

    bool started = false;
    fnd::PlatformThread::start([&] { started = sys::SignalStack::currentThreadHasStack(); }).join();
    EXPECT_TRUE(started);

    std::promise<bool> onQueue;
    fnd::DispatchQueue::createSerial("signal-stack-test")->async([&] {
        onQueue.set_value(sys::SignalStack::currentThreadHasStack());
    });
    EXPECT_TRUE(onQueue.get_future().get()) << "queue workers are platform threads";
}

} // namespace
