#pragma once

#include "analytics/Tallyo.h"
#include "analytics/TallyoSession.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"
#include "tests/support/analytics/TallyoTestApi.h"
#include "tests/support/foundation/RunLoopTestApi.h"
#include "tests/support/net/ReachabilityTestApi.h"
#include "tests/support/ui/ApplicationTestApi.h"

#include <gtest/gtest.h>

namespace analytics {

// A new process's agent in a fresh home, on the virtual clock, with the
// network reading as Wi-Fi.
class TallyoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TallyoTestApi::reset();
        ui::ApplicationTestApi::reset();
        ASSERT_TRUE(fnd::AppHome::setPath(homePath()));
        fnd::RunLoopTestApi::useVirtualClock(testsupport::fixedNow());
        net::ReachabilityTestApi::setOverrideFlags(0x2);
    }

    void TearDown() override {
        TallyoTestApi::reset();
        ui::ApplicationTestApi::reset();
        net::ReachabilityTestApi::setOverrideFlags(std::nullopt);
        fnd::RunLoop::main().runUntilIdle();
    }

    std::filesystem::path homePath() const { return dir_.path() / "home"; }
    static std::shared_ptr<TallyoSession> current() { return TallyoSession::currentSession(); }
    static void advance(double seconds) { fnd::RunLoopTestApi::advance(seconds); }
    // Another process in the same home: the agent as at launch.
    void relaunch() {
        TallyoTestApi::reset();
        ASSERT_TRUE(fnd::AppHome::setPath(homePath()));
    }

    testsupport::TempDir dir_;
};

} // namespace analytics
