// The program's wait for the analytics report of the session's end
// (app::waitForEndReport), against the fake analytics service on 127.0.0.1.

#include "analytics/Tallyo.h"
#include "app/AppStartup.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "tests/support/FakeAnalyticsService.h"
#include "tests/support/TestSupport.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/net/ReachabilityTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <gtest/gtest.h>

namespace {

using analytics::Tallyo;
using analytics::TallyoTestApi;

class AppEndReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        TallyoTestApi::reset();
        ui::ApplicationTestApi::reset();
        ASSERT_TRUE(fnd::AppHome::setPath(dir_.path() / "home"));
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        net::ReachabilityTestApi::setOverrideFlags(0x2);
    }
    void TearDown() override {
        // A report the end no longer waited for comes back before the agent goes.
        fnd::RunLoop::main().runUntil([] { return !Tallyo::isUploading(); }, 30);
        TallyoTestApi::reset();
        ui::ApplicationTestApi::reset();
        net::ReachabilityTestApi::setOverrideFlags(std::nullopt);
        fnd::RunLoop::main().runUntilIdle();
    }

    testsupport::TempDir dir_;
    testsupport::FakeAnalyticsService fake_;
};

// The end's report goes out as the application terminates, and the end
// waits for it within what is left of the termination's grace: with room
// left it is waited for until the service has it; once a second request cut
// the grace short, it is not waited for at all (the service answers only as
// the main loop runs, which the end no longer runs for it).
TEST_F(AppEndReportTest, TheEndWaitsForItsReportOnlyWithinTheTerminationsGrace) {
    const struct {
        const char* requests;
        bool second;
    } cases[] = {{"one request", false}, {"a second request", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requests);
        TallyoTestApi::reset();
        ui::ApplicationTestApi::reset();
        auto& app = ui::Application::shared();
        ASSERT_TRUE(app.launch());
        Tallyo::setServerURL(fake_.url());
        Tallyo::startSession("QX7TR2MZBN4KLW9PHD3V");
        ASSERT_TRUE(fnd::RunLoop::main().runUntil(
            [&] { return fake_.reportCount() >= 1 && !Tallyo::isUploading(); }, 30))
            << "the start's report";
        const std::size_t before = fake_.reportCount();
        app.terminate();
        ASSERT_TRUE(Tallyo::isUploading()) << "the end's report goes out";
        if (c.second)
            app.hurryTermination();
        app::waitForEndReport();
        EXPECT_EQ(Tallyo::isUploading(), c.second) << "the end waited for its report";
        ASSERT_TRUE(fnd::RunLoop::main().runUntil([] { return !Tallyo::isUploading(); }, 30));
        EXPECT_GT(fake_.reportCount(), before);
    }
}

} // namespace
