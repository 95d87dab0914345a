/*
 * Tests KLInsights event logging against a fake service: automatic and on-request flushing, the
 * buffer limits, moving the buffer to a file while the application is inactive, and timed events.
 * The fixture logs a user in and listens for logging-result notifications, keeping the reason text
 * of each reported error. Tests reach the session's insights buffer directly to check its counts,
 * and they wait on the run loop until an upload has arrived and no request is still in flight
 * before they inspect the recorded requests.
 */
#include "kinlink/src/KLInsights.h"

#include "kinlink/src/KLError.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/kinlink/KinlinkServiceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace kinlink;

// The base fixture supplies the fake service, logIn, runUntil and the controllable clock "now"
// that the tests use.
class KLInsightsTest : public kltest::KinlinkServiceTest {
protected:
    void SetUp() override {
        KinlinkServiceTest::SetUp();
        // Explicit events need a client token, and the last test clears it to show the abort that
        // follows.
        KLSettings::setClientToken("client-token");
        session = logIn("1001");
        reports = std::make_shared<std::vector<std::string>>();
        // The lambda holds its own copy of the shared pointer, so the vector stays alive for as
        // long as the observer can still be called.
        observation = fnd::NotificationCenter::defaultCenter().addObserver(
            KLInsights::loggingResultNotificationName(), nullptr, [r = reports](const fnd::Notification& n) {
                std::optional<fnd::Error> error = fnd::Error::fromValue(n.userInfo.get("error"));
                // A notification with no error in its userInfo is recorded as "?", so it still
                // shows up in the compared list.
                r->push_back(error ? error->userInfo.get(KLErrorKey::insightsReason()).asString() : "?");
            });
    }
    void TearDown() override {
        // The observer is removed before the base teardown so that nothing is called into a
        // fixture that is being taken apart.
        fnd::NotificationCenter::defaultCenter().removeObserver(observation);
        KinlinkServiceTest::TearDown();
    }
    // This is the per-session buffer whose counts the tests check in place of the service.
    KLSessionInsightsState& buffer() { return *session->insightsState(); }

    std::shared_ptr<KLSession> session;
    std::shared_ptr<std::vector<std::string>> reports;
    fnd::ObserverToken observation = 0;
};

// Past 500 accumulated events a flush starts by itself; a full buffer (1000)
// drops what comes and counts it, and the count travels with the next upload.
TEST_F(KLInsightsTest, TheBufferFlushesPast500AndCountsWhatItDrops) {
    for (int i = 0; i < 500; ++i)
        KLInsights::logEvent("e" + std::to_string(i));
    // 500 events do not trigger a flush on their own, even once the run loop has gone idle.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(service->activityUploads().empty());
    KLInsights::logEvent("e500");
    // The wait also covers the request finishing, so the buffer is settled before the second part
    // of the test begins.
    ASSERT_TRUE(runUntil([&] { return !service->activityUploads().empty() && !buffer().requestInFlight(); }));
    // The automatic flush sends every accumulated event: 500 plus the one that set it off.
    EXPECT_EQ(service->activityUploads()[0].size(), 501u);

    // From here on events only go out on an explicit flush, so the buffer can fill up.
    KLInsights::setFlushBehavior(KLInsightsFlushModeOnRequest);
    for (int i = 0; i < 1001; ++i)
        KLInsights::logEvent("f");
    EXPECT_EQ(buffer().getAccumulatedEventCount(), 1000u);
    // 1001 events against a limit of 1000 leave exactly one dropped.
    EXPECT_EQ(buffer().numSkippedEventsDueToFullBuffer(), 1);
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(service->activityUploads().size(), 1u); // nothing sent until asked
    KLInsights::flush();
    ASSERT_TRUE(
        runUntil([&] { return service->activityUploads().size() == 2 && !buffer().requestInFlight(); }));
    const auto uploads = service->requests();
    // The search runs from the end because earlier activity uploads are also recorded, and only
    // the latest one carries the skipped count.
    auto last = std::find_if(uploads.rbegin(), uploads.rend(),
                             [](const auto& r) { return r.path == "/graph/4242/activities"; });
    ASSERT_NE(last, uploads.rend());
    // The body is multipart form data, so the count appears as a named part followed by a blank
    // line and its value.
    EXPECT_NE(last->body.find("name=\"num_skipped_events\"\r\n\r\n1\r\n"), std::string::npos);
}

// While the application is away the buffer waits in a file, as UTF-8, and
// comes back when it returns.
TEST_F(KLInsightsTest, EventsWaitInAFileWhileTheApplicationIsAway) {
    // On-request mode keeps both events buffered until the application resigns active.
    KLInsights::setFlushBehavior(KLInsightsFlushModeOnRequest);
    KLInsights::logEvent("greeting", 1.0, fnd::Dictionary{{"to", "Jiří Dvořák"}});
    KLInsights::logEvent("greeting", 1.0, fnd::Dictionary{{"to", "Zoë"}});
    fnd::NotificationCenter::defaultCenter().post(dev::kApplicationWillResignActiveNotification);
    const std::filesystem::path file = KLInsights::persistedEventsPath();
    ASSERT_TRUE(fnd::FileManager::exists(file));
    EXPECT_EQ(file.filename(), "org-morvaines-kinlink-InsightsPersistedEvents.json");
    // The non-ASCII name is found as raw text in the file, not as escape sequences.
    EXPECT_NE(testsupport::readFile(file).find("Jiří Dvořák"), std::string::npos);
    EXPECT_EQ(buffer().getAccumulatedEventCount() + buffer().inFlightEventCount(), 0u);

    fnd::NotificationCenter::defaultCenter().post(dev::kApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(fnd::FileManager::exists(file));
    // Restored events come back as in-flight events, not accumulated ones.
    EXPECT_EQ(buffer().inFlightEventCount(), 2u);
    KLInsights::flush();
    ASSERT_TRUE(runUntil([&] { return !service->activityUploads().empty() && !buffer().requestInFlight(); }));
    // The second restored event keeps its non-ASCII parameter through the file and the upload.
    EXPECT_EQ(service->activityUploads()[0][1]["to"].asString(), "Zoë");
}

// Timed events: a start, then the event with the seconds since; a second
// start or an end without one is reported, as are parameters of other kinds.
TEST_F(KLInsightsTest, TimedEventsAndMisuseAreReported) {
    KLInsights::setFlushBehavior(KLInsightsFlushModeOnRequest);
    KLInsights::startTimedEvent("compose", fnd::Dictionary{{"kind", "mail"}});
    // A second start for the same name and the empty timer id is reported, and the first start
    // stays in effect.
    KLInsights::startTimedEvent("compose");
    // Moving the fixture clock forward by 42 seconds gives the elapsed time that becomes
    // _valueToSum.
    now = now.addingTimeInterval(42);
    KLInsights::logTimedEvent("compose", fnd::Dictionary{{"sent", "yes"}});
    // The first logTimedEvent ended the timer, so this call is reported as not yet started.
    KLInsights::logTimedEvent("compose");
    // A date is neither a string nor a number, so the event is reported and not buffered.
    KLInsights::logEvent("bad", 1.0, fnd::Dictionary{{"when", fnd::Value(now)}});
    KLInsights::logConversionPixel(std::nullopt, 1.0);
    EXPECT_EQ(*reports,
              (std::vector<std::string>{
                  "Timed event for 'compose' has already been started with timerID '' on this thread",
                  "Timed event for 'compose' and timerID '' has not yet been started on this thread",
                  "The values in the parameters dictionary must be NSStrings or NSNumbers, '2026-03-15 "
                  "12:00:42 +0000' is not.",
                  "Conversion Pixel ID cannot be nil"}));
    // Only the timed event is buffered; each of the three reported calls adds nothing.
    ASSERT_EQ(buffer().getAccumulatedEventCount(), 1u);
    KLInsights::flush();
    ASSERT_TRUE(runUntil([&] { return !service->activityUploads().empty() && !buffer().requestInFlight(); }));
    const fnd::Value event = service->activityUploads()[0][0];
    EXPECT_EQ(event["_valueToSum"].asReal(), 42.0);
    EXPECT_EQ(event["_isTimedEvent"].asString(), "1");
    // The timed event merges the parameters given at start ("kind") with those given at the end
    // ("sent").
    EXPECT_EQ(event["kind"].asString(), "mail");
    EXPECT_EQ(event["sent"].asString(), "yes");
    // An explicit event needs the client token.
    KLSettings::setClientToken(std::nullopt);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KLInsights::logEvent("x"), "InvalidOperationException: KLInsights: Must set a client token");
}

} // namespace
