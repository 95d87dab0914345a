#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"
#include "tests/support/HttpTestServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nettest {

// A delegate that writes down every callback ("response 200", "data",
// "finish", "fail -1001", "redirect <url>") and whether it ran on the main
// thread.
class Recorder : public net::URLConnectionDelegate {
public:
    std::vector<std::string> events;
    std::string body;
    std::optional<net::URLResponse> response;
    std::optional<fnd::Error> error;
    bool done = false;
    bool offMainThread = false;
    // Answers redirects; default: follow.
    std::function<std::optional<net::URLRequest>(const net::URLRequest&, const net::URLResponse&)> onRedirect;
    std::function<void(net::URLConnection&)> onResponse;

    std::optional<net::URLRequest> willSendRequest(net::URLConnection&, const net::URLRequest& request,
                                                   const net::URLResponse& redirect) override {
        note("redirect " + request.url().absoluteString());
        return onRedirect ? onRedirect(request, redirect) : std::optional<net::URLRequest>(request);
    }
    void didReceiveResponse(net::URLConnection& connection, const net::URLResponse& r) override {
        note("response " + std::to_string(r.statusCode()));
        response = r;
        if (onResponse)
            onResponse(connection);
    }
    void didReceiveData(net::URLConnection&, const fnd::Data& data) override {
        if (events.empty() || events.back() != "data")
            note("data");
        body.append(data.begin(), data.end());
    }
    void didFinishLoading(net::URLConnection&) override {
        note("finish");
        done = true;
    }
    void didFailWithError(net::URLConnection&, const fnd::Error& e) override {
        note("fail " + std::to_string(e.code));
        error = e;
        done = true;
    }

private:
    void note(std::string event) {
        if (!fnd::RunLoop::isMainThread())
            offMainThread = true;
        events.push_back(std::move(event));
    }
};

// Runs the main loop until the recorder saw the end (at most `seconds`).
inline bool runUntilDone(const Recorder& recorder, double seconds = 5.0) {
    return fnd::RunLoop::main().runUntil([&] { return recorder.done; }, seconds);
}

inline net::URLRequest request(const testsupport::HttpTestServer& server, std::string_view pathAndQuery) {
    auto url = net::URL::parse(server.url(pathAndQuery));
    EXPECT_TRUE(url);
    return net::URLRequest(url ? *url : net::URL());
}

} // namespace nettest
