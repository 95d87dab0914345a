// The blocking twin of the upload task: the same request and the same rules
// (https or this machine only, redirects only to the same host over https),
// the answer returned to the caller.

#include "analytics/TallyoHTTPEater.h"
#include "analytics/TallyoHttpAsyncTask.h"
#include "analytics/TallyoReport.h"
#include "analytics/TallyoSession.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/FakeAnalyticsService.h"
#include "tests/support/HttpTestServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace analytics {
namespace {

using testsupport::HttpReply;

std::string text(const fnd::Data& body) {
    return std::string(body.begin(), body.end());
}

class TallyoEaterTest : public ::testing::Test {
protected:
    void TearDown() override { fnd::RunLoop::main().runUntilIdle(); }
    static fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

    testsupport::HttpTestServer server_;
};

TEST_F(TallyoEaterTest, AnswersWhatTheServiceSaid) {
    server_.on("POST", "/aas.do", HttpReply::text("taken", 201).withHeader("X-Report-Id", "7"));
    server_.on("GET", "/v3/getAds.do", HttpReply::text("none", 404));
    server_.on("GET", "/dropped", HttpReply::drop());
    const fnd::Dictionary headers{{"content-type", "application/octet-stream"}};
    const struct {
        const char* what;
        std::function<TallyoHTTPResponse()> send;
        int status; // -1: whatever came before the failure
        const char* body;
        bool error;
    } cases[] = {
        {"post", [&] { return TallyoHTTPEater::post(server_.url("/aas.do"), bytes("report"), headers); }, 201,
         "taken", false},
        // No web view here: the request goes the same way and is answered the same.
        {"for a web view",
         [&] {
             return TallyoHTTPEater::sendMethod("POST", server_.url("/aas.do"), bytes("report"), headers, 5,
                                                true);
         },
         201, "taken", false},
        {"404", [&] { return TallyoHTTPEater::get(server_.url("/v3/getAds.do")); }, 404, "none", false},
        {"connection lost", [&] { return TallyoHTTPEater::get(server_.url("/dropped")); }, -1, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TallyoHTTPResponse response = c.send();
        if (c.status >= 0) {
            EXPECT_EQ(response.statusCode(), c.status);
        }
        EXPECT_EQ(text(response.body()), c.body);
        EXPECT_EQ(response.error().has_value(), c.error);
    }
    const auto posts = server_.requests();
    ASSERT_EQ(server_.requestCount("/aas.do"), 2u);
    for (const auto& request : posts) {
        if (request.path != "/aas.do")
            continue;
        EXPECT_EQ(request.body, "report");
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(request.header("Cookie"), "");
    }
    const TallyoHTTPResponse taken = TallyoHTTPEater::post(server_.url("/aas.do"), bytes("report"), headers);
    EXPECT_EQ(taken.headers().get("x-report-id"), fnd::Value("7"));
}

TEST_F(TallyoEaterTest, CarriesAReportTheServiceReads) {
    testsupport::FakeAnalyticsService fake;
    const TallyoHTTPResponse response =
        TallyoHTTPEater::post(fake.url(), TallyoReport::dataForSessions({TallyoSession("KEY", "0.9").data()}),
                              {{"content-type", "application/octet-stream"}});
    EXPECT_TRUE(response.isSuccess());
    ASSERT_EQ(fake.reportCount(), 1u);
    ASSERT_EQ(fake.reports().at(0).sessions.size(), 1u);
    EXPECT_EQ(fake.reports().at(0).sessions[0].appVersion, "0.9");
    EXPECT_TRUE(fake.malformed().empty());
}

TEST_F(TallyoEaterTest, SendsOnlyOverHttpsOrToThisMachineAndRedirectsOnlyOverHttps) {
    testsupport::HttpTestServer other;
    server_.on("GET", "/leave", HttpReply::redirect(other.url("/aas.do"), 302));
    server_.on("GET", "/moved", HttpReply::redirect(server_.url("/aas.do"), 302)); // same host, clear HTTP
    for (const char* path : {"/leave", "/moved"}) {
        SCOPED_TRACE(path);
        const TallyoHTTPResponse response = TallyoHTTPEater::get(server_.url(path));
        ASSERT_TRUE(response.error());
        EXPECT_FALSE(response.isSuccess());
    }
    EXPECT_EQ(other.requestCount(), 0u);
    EXPECT_EQ(server_.requestCount("/aas.do"), 0u);

    const std::size_t before = server_.requestCount();
    const TallyoHTTPResponse refused = TallyoHTTPEater::get("http://reports.example.com/aas.do");
    EXPECT_EQ(refused.statusCode(), 0);
    EXPECT_TRUE(refused.error());
    EXPECT_EQ(TallyoHttpAsyncTask::get("http://reports.example.com/aas.do", nullptr), nullptr);
    EXPECT_EQ(server_.requestCount(), before);
}

// On the main thread the loop runs while the answer is awaited; on another
// thread the caller just waits.
TEST_F(TallyoEaterTest, WaitsOnAnyThread) {
    server_.on("GET", "/slow", HttpReply::text("late").withDelay(0.2));
    bool ranMeanwhile = false;
    fnd::RunLoop::main().post([&] { ranMeanwhile = true; });
    EXPECT_EQ(text(TallyoHTTPEater::get(server_.url("/slow")).body()), "late");
    EXPECT_TRUE(ranMeanwhile);

    TallyoHTTPResponse fromWorker;
    std::thread worker([&] { fromWorker = TallyoHTTPEater::get(server_.url("/slow")); });
    worker.join();
    EXPECT_EQ(fromWorker.statusCode(), 200);
    EXPECT_EQ(text(fromWorker.body()), "late");
}

} // namespace
} // namespace analytics
