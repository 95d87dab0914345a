#include "calendarlib/CWHTTPRequest.h"

#include "CalendarLibTestSupport.h"
#include "calendarlib/CWNetworkQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/NetworkSettings.h"
#include "platform/net/URLError.h"
#include "tests/support/HttpTestServer.h"

#include <atomic>
#include <sys/stat.h>

using namespace cw;
using testsupport::HttpReply;

namespace {

// Hears everything a request reports, in order.
class Recorder : public CWHTTPRequestDelegate, public CWHTTPRequestProgressDelegate {
public:
    void started(CWHTTPRequest&) { events.push_back("started"); }
    void finished(CWHTTPRequest&) { events.push_back("finished"); }
    void failed(CWHTTPRequest&) { events.push_back("failed"); }
    void requestDidReceiveTotalBytes(CWHTTPRequest& r, std::int64_t received,
                                     std::int64_t expected) override {
        progress.emplace_back(received, expected);
        reservedAtProgress.push_back(r.reservedBytes());
        if (onProgress) {
            onProgress(r);
        }
    }
    // Sets the request's selectors and blocks to record here.
    void wire(CWHTTPRequest& request, const std::shared_ptr<Recorder>& self) {
        request.setDelegate(self);
        request.setProgressDelegate(self);
        request.setDidStartSelector(CWSelector(&Recorder::started));
        request.setDidFinishSelector(CWSelector(&Recorder::finished));
        request.setDidFailSelector(CWSelector(&Recorder::failed));
        request.setStartedBlock([this] { events.push_back("started block"); });
        request.setCompletionBlock([this] { events.push_back("completion block"); });
        request.setFailedBlock([this] { events.push_back("failure block"); });
    }
    bool ended() const {
        return std::find_if(events.begin(), events.end(), [](const std::string& e) {
                   return e == "completion block" || e == "failure block";
               }) != events.end();
    }

    std::vector<std::string> events;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<std::size_t> reservedAtProgress;
    std::function<void(CWHTTPRequest&)> onProgress;
};

} // namespace

class CWHTTPRequestTest : public CalendarLibTest {
protected:
    void SetUp() override {
        CalendarLibTest::SetUp();
        ASSERT_TRUE(fnd::AppHome::setPath(home.path() / "home"));
    }
    void TearDown() override {
        // Nothing of this test may still be running when the next one starts.
        waitFor([&] {
            return queue->operationCount() == 0 &&
                   CWNetworkQueue::sharedNetworkQueue()->operationCount() == 0;
        });
        fnd::RunLoop::main().runUntilIdle(); // the reports still on their way
        advance(1);                          // the indicator's hiding
        EXPECT_FALSE(CWHTTPRequest::isNetworkInUse());
        CalendarLibTest::TearDown();
    }
    std::shared_ptr<CWHTTPRequest> request(const std::string& path) {
        auto r = CWHTTPRequest::requestWithURL(*net::URL::parse(server.url(path)));
        recorder->wire(*r, recorder);
        return r;
    }
    // Runs the request on the test's queue until it reported (or it is done, when it never reports).
    void run(const std::shared_ptr<CWHTTPRequest>& r) {
        queue->addOperation(r);
        ASSERT_TRUE(waitFor([&] { return recorder->ended() || (r->isFinished() && r->isCancelled()); }));
        waitFor([&] { return queue->operationCount() == 0; });
    }
    std::vector<std::filesystem::path> temporaryFiles() const {
        std::vector<std::filesystem::path> out;
        for (auto& e : std::filesystem::directory_iterator(fnd::AppHome::tmp())) {
            out.push_back(e.path());
        }
        return out;
    }

    testsupport::TempDir home;
    testsupport::HttpTestServer server;
    std::shared_ptr<CWNetworkQueue> queue = CWNetworkQueue::networkQueue();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(CWHTTPRequestTest, BodyInMemoryWithReportsAndStatesInOrder) {
    server.on("GET", "/hello", HttpReply::text("hello, world").withHeader("X-Kind", "greeting"));
    auto r = request("/hello");
    r->setTag(42);
    std::vector<std::string> states;
    r->addStateObserver([&](CWHTTPRequest&, const std::string& key, bool did) {
        states.push_back((did ? "did " : "will ") + key);
    });
    EXPECT_TRUE(r->isReady());
    EXPECT_TRUE(r->isConcurrent());
    run(r);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"started", "started block", "finished", "completion block"}));
    EXPECT_EQ(states, (std::vector<std::string>{"will isExecuting", "will isReady", "did isReady",
                                                "did isExecuting", "will isFinished", "will isExecuting",
                                                "did isExecuting", "did isFinished"}));
    EXPECT_TRUE(r->isFinished());
    EXPECT_EQ(r->statusCode(), 200);
    EXPECT_EQ(net::headerValue(r->responseHeaders(), "x-kind"), "greeting");
    const fnd::Data body = r->responseData();
    EXPECT_EQ(std::string(body.begin(), body.end()), "hello, world");
    EXPECT_EQ(r->tag(), 42u);
    EXPECT_FALSE(r->error());
    EXPECT_EQ(recorder->progress.back().first, 12);

    // A request runs once.
    r->start();
    r->cancel();
    EXPECT_FALSE(r->isCancelled());
    EXPECT_EQ(recorder->events.size(), 4u);
}

TEST_F(CWHTTPRequestTest, StatusesOutsideTwoHundredsFailWithTheStatus) {
    for (int status : {404, 304, 500}) {
        SCOPED_TRACE(status);
        server.on("GET", "/status", HttpReply::text("not this", status));
        recorder->events.clear();
        auto r = request("/status");
        run(r);
        EXPECT_EQ(recorder->events,
                  (std::vector<std::string>{"started", "started block", "failed", "failure block"}));
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->domain, kCWHTTPRequestErrorDomain);
        EXPECT_EQ(r->error()->code, status);
        EXPECT_EQ(r->error()->localizedDescription(), "HTTP Error: " + std::to_string(status));
        EXPECT_TRUE(r->responseData().empty());
    }
}

TEST_F(CWHTTPRequestTest, ProgressCountsBytesAgainstTheAnnouncedLength) {
    server.on("GET", "/slow", HttpReply::slow("0123456789", 0.01, 3));
    server.on("GET", "/chunked", HttpReply::chunked("abcdefghij", 0.01, 4));
    auto announced = request("/slow");
    run(announced);
    ASSERT_FALSE(recorder->progress.empty());
    for (auto [received, expected] : recorder->progress) {
        EXPECT_EQ(expected, 10);
    }
    EXPECT_EQ(recorder->progress.back().first, 10);

    recorder->progress.clear();
    recorder->events.clear();
    auto unannounced = request("/chunked");
    run(unannounced);
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_EQ(recorder->progress.back(), (std::pair<std::int64_t, std::int64_t>(10, -1)));
    const fnd::Data body = unannounced->responseData();
    EXPECT_EQ(std::string(body.begin(), body.end()), "abcdefghij");
}

TEST_F(CWHTTPRequestTest, AHugeAnnouncedLengthReservesLittle) {
    server.on("GET", "/huge", HttpReply::huge(30u << 20));
    auto r = request("/huge");
    recorder->onProgress = [](CWHTTPRequest& req) { req.cancel(); };
    run(r);
    ASSERT_FALSE(recorder->reservedAtProgress.empty());
    // What is held follows what arrived, not the 30 MiB announced.
    EXPECT_LE(
        recorder->reservedAtProgress.front(),
        std::max<std::size_t>(CWHTTPRequest::kMaximumReservation, 2 * recorder->progress.front().first));
    EXPECT_EQ(recorder->progress.front().second, 30 << 20);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"started", "started block"})); // cancelled: no end report

    // Beyond what a request accepts at all: it fails before any byte is kept.
    server.on("GET", "/huger", HttpReply::huge(std::size_t(1) << 33));
    recorder->events.clear();
    recorder->onProgress = nullptr;
    auto huger = request("/huger");
    run(huger);
    ASSERT_TRUE(huger->error());
    EXPECT_EQ(huger->error()->code, net::kURLErrorDataLengthExceedsMaximum);
}

TEST_F(CWHTTPRequestTest, DownloadsReplaceTheDestinationThroughAPrivateFile) {
    const auto destination = home.path() / "picture.bin";
    testsupport::writeFile(destination, "old contents");
    server.on("GET", "/file", HttpReply::slow("new contents", 0.05, 4));
    auto r = request("/file");
    r->setDownloadDestinationPath(destination);
    std::vector<std::pair<std::filesystem::path, unsigned>> seen;
    recorder->onProgress = [&](CWHTTPRequest& req) {
        struct stat st {};
        if (::stat(req.temporaryFileDownloadPath().c_str(), &st) == 0) {
            seen.emplace_back(req.temporaryFileDownloadPath(), st.st_mode & 0777);
        }
    };
    run(r);
    EXPECT_EQ(recorder->events.back(), "completion block");
    EXPECT_EQ(testsupport::readFile(destination), "new contents");
    EXPECT_TRUE(r->responseData().empty()); // never held in memory
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first.parent_path(), fnd::AppHome::tmp());
    EXPECT_EQ(seen.front().second, 0600u);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(CWHTTPRequestTest, ADestinationThatCannotBeReplacedFailsAndKeepsTheDownload) {
    // A folder with something in it stands where the file should go.
    const auto destination = home.path() / "taken";
    std::filesystem::create_directories(destination);
    testsupport::writeFile(destination / "keep.txt", "mine");
    server.on("GET", "/file", HttpReply::text("body"));
    auto r = request("/file");
    r->setDownloadDestinationPath(destination);
    run(r);
    EXPECT_EQ(recorder->events.back(), "failure block");
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, kCWHTTPRequestFileErrorCode);
    EXPECT_EQ(r->error()->localizedDescription(),
              "Failed to delete file at path '" + destination.string() + "'");
    EXPECT_EQ(testsupport::readFile(destination / "keep.txt"), "mine");
    ASSERT_EQ(temporaryFiles().size(), 1u);
    EXPECT_EQ(testsupport::readFile(temporaryFiles().front()), "body");

    // A caller's own temporary path is made afresh, privately.
    const auto own = home.path() / "own.part";
    testsupport::writeFile(own, "stale");
    recorder->events.clear();
    auto second = request("/file");
    second->setTemporaryFileDownloadPath(own);
    second->setDownloadDestinationPath(home.path() / "second.bin");
    run(second);
    EXPECT_EQ(testsupport::readFile(home.path() / "second.bin"), "body");
    EXPECT_FALSE(std::filesystem::exists(own));
}

TEST_F(CWHTTPRequestTest, ALostConnectionRemovesTheTemporaryFileAndClosesIt) {
    server.on("GET", "/cut", HttpReply::slow(std::string(400, 'x'), 0.05, 10));
    auto r = request("/cut");
    r->setDownloadDestinationPath(home.path() / "never.bin");
    std::filesystem::path temporary;
    recorder->onProgress = [&](CWHTTPRequest& req) {
        if (temporary.empty()) {
            temporary = req.temporaryFileDownloadPath();
            server.stop(); // mid-body
        }
    };
    run(r);
    EXPECT_EQ(recorder->events.back(), "failure block");
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->domain, net::kURLErrorDomain);
    EXPECT_FALSE(temporary.empty());
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "never.bin"));
    // No descriptor of this process still points at the deleted file.
    for (auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(fd.path(), ec);
        EXPECT_EQ(target.string().find(temporary.filename().string()), std::string::npos) << target;
    }
}

TEST_F(CWHTTPRequestTest, CancelledRequestsNeverReport) {
    server.on("GET", "/slow", HttpReply::slow(std::string(200, 'x'), 0.02, 10));
    queue->setMaxConcurrentOperationCount(1);
    auto running = request("/slow");
    auto waiting = request("/slow");
    waiting->setDownloadDestinationPath(home.path() / "waiting.bin");
    queue->addOperation(running);
    queue->addOperation(waiting);
    EXPECT_TRUE(waiting->isReady());

    // Cancelled while ready: it stays ready until the queue starts it, then passes through silently.
    waiting->cancel();
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(waiting->isReady());
    EXPECT_FALSE(waiting->delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->progress.size() >= 2; }));

    // Cancelled while its body arrives: nothing more is reported.
    running->cancel();
    EXPECT_TRUE(running->isFinished());
    EXPECT_FALSE(running->delegate());
    EXPECT_FALSE(running->progressDelegate());
    ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0; }));
    const std::size_t progressAtCancel = recorder->progress.size();
    pump(0.3);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"started", "started block"}));
    EXPECT_LE(recorder->progress.size(), progressAtCancel + 1);
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "waiting.bin"));
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(CWHTTPRequestTest, AFreedDelegateHearsNothing) {
    server.on("GET", "/slow", HttpReply::slow("abc", 0.05, 1));
    auto r = request("/slow");
    queue->addOperation(r);
    std::weak_ptr<Recorder> gone = recorder;
    recorder.reset(); // blocks still hold the recorder's events by pointer: drop them too
    r->setStartedBlock(nullptr);
    r->setCompletionBlock(nullptr);
    r->setFailedBlock(nullptr);
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0; }));
    EXPECT_TRUE(r->isFinished());
    recorder = std::make_shared<Recorder>();
}

TEST_F(CWHTTPRequestTest, OnlyHttpAndHttpsAreLoaded) {
    server.on("GET", "/to-file", HttpReply::redirect("file:///etc/passwd"));
    server.on("GET", "/to-ftp", HttpReply::redirect("ftp://127.0.0.1/x"));
    server.on("GET", "/loop", HttpReply::redirect("/loop"));
    server.on("GET", "/moved", HttpReply::redirect("/here"));
    server.on("GET", "/here", HttpReply::text("arrived"));
    struct Case {
        std::string url;
        std::int64_t code; // 0: loads
    } cases[] = {
        {server.url("/to-file"), net::kURLErrorUnsupportedURL},
        {server.url("/to-ftp"), net::kURLErrorUnsupportedURL},
        {server.url("/loop"), net::kURLErrorHTTPTooManyRedirects},
        {"file:///etc/passwd", net::kURLErrorUnsupportedURL},
        {"ftp://127.0.0.1/x", net::kURLErrorUnsupportedURL},
        {server.url("/moved"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder->events.clear();
        auto r = CWHTTPRequest::requestWithURL(*net::URL::parse(c.url));
        recorder->wire(*r, recorder);
        run(r);
        if (c.code == 0) {
            EXPECT_EQ(r->statusCode(), 200);
            EXPECT_FALSE(r->error());
        } else {
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->domain, net::kURLErrorDomain);
            EXPECT_EQ(r->error()->code, c.code);
        }
    }
}

TEST_F(CWHTTPRequestTest, CertificatesAreVerified) {
    testsupport::TlsIdentity identity = testsupport::TlsIdentity::selfSigned(home.path());
    testsupport::HttpTestServer secure(identity);
    secure.on("GET", "/", HttpReply::text("secret"));
    auto r = CWHTTPRequest::requestWithURL(*net::URL::parse(secure.url("/")));
    recorder->wire(*r, recorder);
    run(r);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, net::kURLErrorSecureConnectionFailed);

    net::setCertificateAuthorityFile(identity.certificateFile);
    recorder->events.clear();
    auto trusted = CWHTTPRequest::requestWithURL(*net::URL::parse(secure.url("/")));
    recorder->wire(*trusted, recorder);
    run(trusted);
    net::setCertificateAuthorityFile({});
    EXPECT_FALSE(trusted->error());
    EXPECT_EQ(trusted->statusCode(), 200);
}

TEST_F(CWHTTPRequestTest, NoContentLeavesTheDestinationAlone) {
    const auto destination = home.path() / "keep.bin";
    testsupport::writeFile(destination, "kept");
    server.on("GET", "/empty", HttpReply::text("", 204));
    auto r = request("/empty");
    r->setDownloadDestinationPath(destination);
    run(r);
    EXPECT_EQ(recorder->events.back(), "completion block");
    EXPECT_EQ(r->statusCode(), 204);
    EXPECT_EQ(testsupport::readFile(destination), "kept");
}

TEST_F(CWHTTPRequestTest, CallersRequestAndItsTimeOut) {
    server.on("GET", "/late", HttpReply::text("too late").withDelay(2));
    net::URLRequest req(*net::URL::parse(server.url("/late")));
    req.setTimeoutInterval(0.3);
    auto r = CWHTTPRequest::requestWithURLRequest(req);
    recorder->wire(*r, recorder);
    run(r);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, net::kURLErrorTimedOut);
}

TEST_F(CWHTTPRequestTest, TheQueueRunsAtMostItsLimit) {
    std::atomic<int> inFlight{0}, most{0};
    server.on("GET", "/work", [&](const testsupport::HttpRequestRecord&) {
        int now = ++inFlight;
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        --inFlight;
        return HttpReply::text("done");
    });
    queue->setMaxConcurrentOperationCount(2);
    std::vector<std::shared_ptr<CWHTTPRequest>> requests;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(request("/work"));
        queue->addOperation(requests.back());
    }
    EXPECT_EQ(queue->operationCount(), 5u);
    EXPECT_FALSE(queue->addOperation(requests.front())); // once only
    ASSERT_TRUE(waitFor([&] {
        return std::count(recorder->events.begin(), recorder->events.end(), "completion block") == 5;
    }));
    EXPECT_EQ(most.load(), 2);
    for (auto& r : requests) {
        EXPECT_EQ(r->statusCode(), 200);
    }
    EXPECT_EQ(CWNetworkQueue::sharedNetworkQueue()->maxConcurrentOperationCount(), 4);

    // The shared queue, through startAsynchronous.
    recorder->events.clear();
    auto shared = request("/work");
    shared->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return recorder->ended(); }));
}

TEST_F(CWHTTPRequestTest, TheIndicatorFollowsRequestsInFlight) {
    auto& app = ui::Application::shared();
    CWHTTPRequest::increaseNetworkMain();
    CWHTTPRequest::increaseNetworkMain();
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(CWHTTPRequest::isNetworkInUse());
    CWHTTPRequest::decreaseNetworkMain();
    advance(0.3);
    CWHTTPRequest::decreaseNetworkMain(); // 0.3 s after the first: no gap
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    advance(0.49);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    advance(0.02);
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(CWHTTPRequest::isNetworkInUse());

    // A real request counts while it runs.
    server.on("GET", "/x", HttpReply::slow("abc", 0.05, 1));
    auto r = request("/x");
    queue->addOperation(r);
    ASSERT_TRUE(waitFor([&] { return CWHTTPRequest::isNetworkInUse(); }));
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    ASSERT_TRUE(waitFor([&] { return !CWHTTPRequest::isNetworkInUse(); }));

    // With the class flag off nothing counts, whatever happens to the flag meanwhile.
    CWHTTPRequest::setShouldUpdateNetworkActivityIndicator(false);
    recorder->events.clear();
    auto quiet = request("/x");
    queue->addOperation(quiet);
    CWHTTPRequest::setShouldUpdateNetworkActivityIndicator(true);
    run(quiet);
    EXPECT_FALSE(CWHTTPRequest::isNetworkInUse());
}
