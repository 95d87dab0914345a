#include "platform/foundation/EndRequest.h"

#include "platform/foundation/RunLoop.h"
#include "tests/support/foundation/RunLoopTestApi.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using fnd::EndRequest;

class EndRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::RunLoopTestApi::reset(fnd::RunLoop::main());
        fnd::RunLoop::main().bindToCurrentThread();
        EndRequest::resetForTesting();
    }
    void TearDown() override { EndRequest::resetForTesting(); }
};

// The grace counts from the first request, made on any thread; later
// requests leave it; a second request's hurry ends it at once.
TEST_F(EndRequestTest, TheGraceCountsFromTheFirstRequestAndAHurryEndsIt) {
    EXPECT_FALSE(EndRequest::isRequested());
    EXPECT_FALSE(EndRequest::graceIsOver());
    const auto before = std::chrono::steady_clock::now();
    bool first = false;
    std::thread([&] { first = EndRequest::request(); }).join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(EndRequest::isRequested());
    const auto deadline = EndRequest::deadline();
    EXPECT_GE(deadline - before, std::chrono::duration<double>(EndRequest::kGraceSeconds));
    EXPECT_LT(deadline - before, std::chrono::duration<double>(EndRequest::kGraceSeconds + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(EndRequest::request());
    EXPECT_EQ(EndRequest::deadline(), deadline) << "counted from the first";
    EXPECT_FALSE(EndRequest::graceIsOver());
    EXPECT_FALSE(EndRequest::workMustStop());
    std::thread([] { EndRequest::hurry(); }).join();
    EXPECT_TRUE(EndRequest::graceIsOver());
    EXPECT_TRUE(EndRequest::workMustStop());
}

// What only the main thread can see (a close among the window's events) is
// looked for by the main thread's work as it asks whether to stop, not by
// other threads; the request it makes counts from then.
TEST_F(EndRequestTest, TheMainThreadsWorkLooksForRequestsOnlyItCanSee) {
    int looks = 0;
    EndRequest::setMainThreadLook([&] {
        ++looks;
        EndRequest::request();
    });
    bool stopped = true;
    std::thread([&] { stopped = EndRequest::workMustStop(); }).join();
    EXPECT_EQ(looks, 0);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(EndRequest::isRequested());
    EXPECT_FALSE(EndRequest::workMustStop()) << "within the grace";
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(EndRequest::isRequested());

    // Work that stops as soon as the end is asked for hears it at its first look.
    EndRequest::resetForTesting();
    looks = 0;
    EndRequest::setMainThreadLook([&] {
        ++looks;
        EndRequest::request();
    });
    EXPECT_TRUE(EndRequest::lookForRequest());
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(EndRequest::lookForRequest());
    EXPECT_EQ(looks, 1) << "no look once the request is known";
}

} // namespace
