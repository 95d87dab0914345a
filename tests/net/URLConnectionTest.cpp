#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/NetworkSettings.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ResultAssertions.h"

#include <chrono>
#include <zlib.h>

namespace {

using nettest::Recorder;
using nettest::request;
using testsupport::failureOf;
using testsupport::HttpReply;
using testsupport::HttpRequestRecord;
using testsupport::succeeded;

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { net::HTTPCookieStorage::shared().removeAllCookies(); }

    // Starts an asynchronous load and runs the main loop until it ends.
    std::shared_ptr<Recorder> load(const net::URLRequest& req) {
        auto recorder = std::make_shared<Recorder>();
        net::URLConnection::create(req, recorder);
        EXPECT_TRUE(nettest::runUntilDone(*recorder));
        return recorder;
    }

    testsupport::HttpTestServer server;
};

TEST_F(URLConnectionTest, GetDeliversResponseDataAndFinishOnTheMainLoopInOrder) {
    server.on("GET", "/hello", HttpReply::slow("hello, world", 0.01, 4).withHeader("X-Answer", "42"));
    auto recorder = load(request(server, "/hello?x=1"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200", "data", "finish"}));
    EXPECT_FALSE(recorder->offMainThread);
    EXPECT_EQ(recorder->body, "hello, world");
    ASSERT_TRUE(recorder->response);
    EXPECT_TRUE(recorder->response->isHTTP());
    EXPECT_EQ(recorder->response->valueForHTTPHeaderField("x-answer"), "42");
    EXPECT_EQ(recorder->response->mimeType(), "text/plain");
    EXPECT_EQ(recorder->response->expectedContentLength(), 12);
    EXPECT_EQ(server.requests().at(0).param("x"), "1");
}

TEST_F(URLConnectionTest, PostSendsMethodHeadersAndBody) {
    server.on("POST", "/upload", [](const HttpRequestRecord& r) {
        return HttpReply::text("got " + r.body, 201, "application/json; charset=UTF-8");
    });
    auto req = request(server, "/upload");
    req.setHTTPMethod("POST");
    req.setValue("Quincy/iOS", "User-Agent");
    req.setValue("multipart/form-data; boundary=----FOO", "Content-Type");
    std::string body =
        "------FOO\r\n" + std::string(3000, 'b') + "\r\n------FOO--\r\n"; // above the 1 KiB Expect limit
    req.setHTTPBody(body);

    auto recorder = load(req);
    ASSERT_TRUE(recorder->response);
    EXPECT_EQ(recorder->response->statusCode(), 201);
    EXPECT_EQ(recorder->response->mimeType(), "application/json");
    EXPECT_EQ(recorder->response->textEncodingName(), "utf-8");
    EXPECT_EQ(recorder->body, "got " + body);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("User-Agent"), "Quincy/iOS");
    EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; boundary=----FOO");
    EXPECT_EQ(seen.body, body);

    // The same through the synchronous send.
    net::URLResponse response;
    auto data = net::URLConnection::sendSynchronousRequest(req, &response);
    ASSERT_TRUE(succeeded(data));
    EXPECT_EQ(std::string(data->begin(), data->end()), "got " + body);
    EXPECT_EQ(response.statusCode(), 201);
}

TEST_F(URLConnectionTest, ServerErrorStatusIsAResponseNotAFailure) {
    server.on("GET", "/broken", HttpReply::text("{\"error\":1}", 500, "application/json"));
    auto recorder = load(request(server, "/broken"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 500", "data", "finish"}));
    EXPECT_EQ(recorder->body, "{\"error\":1}");

    net::URLResponse response;
    auto data = net::URLConnection::sendSynchronousRequest(request(server, "/broken"), &response);
    ASSERT_TRUE(data);
    EXPECT_EQ(response.statusCode(), 500);
}

TEST_F(URLConnectionTest, RedirectsAreFollowedAndTheFinalURLReported) {
    server.on("GET", "/start", HttpReply::redirect("/middle?from=start"));
    server.on("GET", "/middle", HttpReply::redirect(server.url("/final"), 301));
    server.on("GET", "/final", HttpReply::text("arrived"));

    auto recorder = load(request(server, "/start"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"redirect " + server.url("/middle?from=start"),
                                                          "redirect " + server.url("/final"), "response 200",
                                                          "data", "finish"}));
    EXPECT_EQ(recorder->response->url().absoluteString(), server.url("/final"));

    net::URLResponse response;
    auto data = net::URLConnection::sendSynchronousRequest(request(server, "/start"), &response);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "arrived");
    EXPECT_EQ(response.url().absoluteString(), server.url("/final"));
}

TEST_F(URLConnectionTest, RedirectStatusDecidesMethodAndBody) {
    struct Case {
        int status;
        const char* method;
        bool bodyKept;
    };
    for (Case c : {Case{301, "GET", false}, Case{302, "GET", false}, Case{303, "GET", false},
                   Case{307, "POST", true}, Case{308, "POST", true}}) {
        SCOPED_TRACE(c.status);
        server.clearRequests();
        server.on("POST", "/form", HttpReply::redirect("/landing", c.status));
        server.on("*", "/landing", HttpReply::text("ok"));
        auto req = request(server, "/form");
        req.setHTTPMethod("POST");
        req.setValue("Bearer secret", "Authorization");
        req.setHTTPBody(std::string_view("a=1"));
        auto data = net::URLConnection::sendSynchronousRequest(req);
        ASSERT_TRUE(data);
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].method, c.method);
        EXPECT_EQ(seen[1].body, c.bodyKept ? "a=1" : "");
        EXPECT_EQ(seen[1].header("Authorization"), "Bearer secret"); // same origin keeps it
    }
}

TEST_F(URLConnectionTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
    testsupport::HttpTestServer other;
    other.on("GET", "/elsewhere", HttpReply::text("there"));
    server.on("GET", "/leave", HttpReply::redirect(other.url("/elsewhere")));
    auto req = request(server, "/leave");
    req.setValue("Bearer secret", "Authorization");
    ASSERT_TRUE(net::URLConnection::sendSynchronousRequest(req));
    ASSERT_EQ(other.requestCount("/elsewhere"), 1u);
    EXPECT_EQ(other.requests()[0].header("Authorization"), "");
}

TEST_F(URLConnectionTest, RedirectToAnotherSchemeIsRefused) {
    for (const char* target :
         {"ftp://127.0.0.1/file", "file:///etc/passwd", "klconnect://success?post_id=1"}) {
        SCOPED_TRACE(target);
        server.on("GET", "/away", HttpReply::redirect(target));
        auto recorder = load(request(server, "/away"));
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->domain, net::kURLErrorDomain);
        EXPECT_EQ(recorder->error->code, net::kURLErrorUnsupportedURL);
        EXPECT_EQ(recorder->events.front(), std::string("redirect ") + target); // the delegate saw it first

        EXPECT_EQ(failureOf(net::URLConnection::sendSynchronousRequest(request(server, "/away"))).code,
                  net::kURLErrorUnsupportedURL);
    }
    auto ftp = net::URLRequest(*net::URL::parse("ftp://127.0.0.1/x"));
    EXPECT_EQ(failureOf(net::URLConnection::sendSynchronousRequest(ftp)).code, net::kURLErrorUnsupportedURL);
    EXPECT_EQ(failureOf(net::URLConnection::sendSynchronousRequest(net::URLRequest())).code,
              net::kURLErrorBadURL);
}

TEST_F(URLConnectionTest, DelegateCanRefuseARedirect) {
    server.on("GET", "/check", HttpReply::text("moved along", 302).withHeader("Location", "/next"));
    server.on("GET", "/next", HttpReply::text("should not be fetched"));
    auto recorder = std::make_shared<Recorder>();
    recorder->onRedirect = [](const net::URLRequest&, const net::URLResponse&) { return std::nullopt; };
    net::URLConnection::create(request(server, "/check"), recorder);
    ASSERT_TRUE(nettest::runUntilDone(*recorder));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"redirect " + server.url("/next"), "response 302",
                                                          "data", "finish"}));
    EXPECT_EQ(recorder->response->valueForHTTPHeaderField("Location"), "/next");
    EXPECT_EQ(recorder->body, "moved along");
    EXPECT_EQ(server.requestCount("/next"), 0u);
}

TEST_F(URLConnectionTest, TimeOutIsIdleTimeNotTotalTime) {
    server.on("GET", "/stall", HttpReply::text("late").withDelay(3));
    server.on("GET", "/trickle", HttpReply::slow("0123456789", 0.05, 1)); // 0.5 s in all, never idle 0.3 s

    auto stalled = request(server, "/stall");
    stalled.setTimeoutInterval(0.3);
    auto started = std::chrono::steady_clock::now();
    auto recorder = load(stalled);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail -1001"}));
    EXPECT_LT(elapsed, 2.0);

    EXPECT_EQ(failureOf(net::URLConnection::sendSynchronousRequest(stalled)).code, net::kURLErrorTimedOut);

    auto trickle = request(server, "/trickle");
    trickle.setTimeoutInterval(0.3);
    auto data = net::URLConnection::sendSynchronousRequest(trickle);
    ASSERT_TRUE(succeeded(data));
    EXPECT_EQ(data->size(), 10u);
}

TEST_F(URLConnectionTest, ResponseLargerThanTheLimitIsRefused) {
    server.on("GET", "/huge", HttpReply::huge(4u << 20));
    server.on("GET", "/exact", HttpReply::text(std::string(1000, 'e')));
    auto huge = request(server, "/huge");
    huge.setMaximumResponseSize(64 * 1024);
    auto recorder = load(huge);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, net::kURLErrorDataLengthExceedsMaximum);
    EXPECT_LE(recorder->body.size(), 64u * 1024);

    EXPECT_EQ(failureOf(net::URLConnection::sendSynchronousRequest(huge)).code,
              net::kURLErrorDataLengthExceedsMaximum);

    // The limit itself is allowed, one byte less is not.
    auto exact = request(server, "/exact");
    exact.setMaximumResponseSize(1000);
    EXPECT_TRUE(net::URLConnection::sendSynchronousRequest(exact));
    exact.setMaximumResponseSize(999);
    EXPECT_EQ(failureOf(net::URLConnection::sendSynchronousRequest(exact)).code,
              net::kURLErrorDataLengthExceedsMaximum);
}

TEST_F(URLConnectionTest, LimitCountsDecodedBytesOfACompressedAnswer) {
    // 4 MiB of zeros travel as a few KiB of deflate data.
    std::string plain(4u << 20, '\0');
    uLongf packedSize = compressBound(plain.size());
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9),
              Z_OK);
    packed.resize(packedSize);
    ASSERT_LT(packed.size(), 64u * 1024);
    server.on(
        "GET", "/bomb",
        HttpReply::text(packed, 200, "application/octet-stream").withHeader("Content-Encoding", "deflate"));
    auto req = request(server, "/bomb");
    req.setMaximumResponseSize(64 * 1024);
    auto recorder = load(req);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, net::kURLErrorDataLengthExceedsMaximum);
    EXPECT_LE(recorder->body.size(), 64u * 1024);

    req.setMaximumResponseSize(plain.size());
    auto data = net::URLConnection::sendSynchronousRequest(req);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), plain.size());
}

TEST_F(URLConnectionTest, TransportFailuresAreReportedWithTheirCodes) {
    // Dropped once, answered when tried again.
    server.onSequence("GET", "/flaky", {HttpReply::drop(), HttpReply::text("ok")});
    fnd::Error error = failureOf(net::URLConnection::sendSynchronousRequest(request(server, "/flaky")));
    EXPECT_EQ(error.domain, net::kURLErrorDomain);
    EXPECT_EQ(error.code, net::kURLErrorNetworkConnectionLost);
    EXPECT_EQ(error.userInfo.get(net::kURLErrorFailingURLStringKey).asString(), server.url("/flaky"));
    EXPECT_TRUE(net::URLConnection::sendSynchronousRequest(request(server, "/flaky")));

    // A port nobody listens on any more.
    int closedPort = 0;
    {
        testsupport::HttpTestServer gone;
        closedPort = gone.port();
    }
    auto refused = net::URLRequest(*net::URL::parse("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    auto recorder = load(refused);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, net::kURLErrorCannotConnectToHost);
}

TEST_F(URLConnectionTest, CancelStopsCallbacksAndReleasesTheDelegate) {
    server.on("GET", "/slow", HttpReply::slow("abcdefghij", 0.03, 1));
    server.on("GET", "/late", HttpReply::text("late").withDelay(0.2));

    // Cancelled from the response callback: nothing follows it.
    auto recorder = std::make_shared<Recorder>();
    recorder->onResponse = [](net::URLConnection& c) { c.cancel(); };
    std::weak_ptr<Recorder> weak = recorder;
    net::URLConnection::create(request(server, "/slow"), recorder);
    fnd::RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 5);
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200"}));
    recorder.reset();
    EXPECT_TRUE(weak.expired());

    // Cancelled before anything arrived.
    auto early = std::make_shared<Recorder>();
    auto connection = net::URLConnection::create(request(server, "/late"), early);
    connection->cancel();
    fnd::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(early->events.empty());
}

TEST_F(URLConnectionTest, ConnectionOutlivesItsCallerAndCanDeliverOnAnotherQueue) {
    server.on("GET", "/x", HttpReply::text("x"));
    auto recorder = std::make_shared<Recorder>();
    net::URLConnection::create(request(server, "/x"), recorder); // handle dropped at once
    ASSERT_TRUE(nettest::runUntilDone(*recorder));
    EXPECT_EQ(recorder->body, "x");

    auto queue = fnd::DispatchQueue::createSerial("net.test.delivery");
    auto onQueue = std::make_shared<Recorder>();
    std::atomic<bool> allOnQueue{true};
    std::atomic<bool> finished{false};
    struct QueueCheck : Recorder {
        std::shared_ptr<fnd::DispatchQueue> queue;
        std::atomic<bool>* ok;
        std::atomic<bool>* finished;
        void didReceiveResponse(net::URLConnection& c, const net::URLResponse& r) override {
            if (!queue->isCurrent())
                *ok = false;
        }
        void didFinishLoading(net::URLConnection&) override {
            if (!queue->isCurrent())
                *ok = false;
            *finished = true;
        }
    };
    auto check = std::make_shared<QueueCheck>();
    check->queue = queue;
    check->ok = &allOnQueue;
    check->finished = &finished;
    auto connection = net::URLConnection::create(request(server, "/x"), check, false);
    connection->setDelegateQueue(queue);
    connection->start();
    for (int i = 0; i < 500 && !finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(allOnQueue);
}

TEST_F(URLConnectionTest, ResolveOverrideGivesAMadeUpHostToTheLoopbackServer) {
    server.on("GET", "/pic.png", HttpReply::text("png", 200, "image/png"));
    net::setResolveOverrides({"cdn.test:" + std::to_string(server.port()) + ":127.0.0.1"});
    net::URLResponse response;
    auto data = net::URLConnection::sendSynchronousRequest(
        net::URLRequest(*net::URL::parse("http://cdn.test:" + std::to_string(server.port()) + "/pic.png")),
        &response);
    net::setResolveOverrides({});
    ASSERT_TRUE(data);
    EXPECT_EQ(response.mimeType(), "image/png");
    EXPECT_EQ(server.requests().at(0).header("Host"), "cdn.test:" + std::to_string(server.port()));
}

} // namespace
