#pragma once

// Internal to platform/net: one HTTP exchange over a curl easy handle, and the
// multi handle that drives several. libcurl's headers stay in the sources.

#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <chrono>
#include <optional>
#include <string>

namespace net::detail {

// Global libcurl set-up, once per process, before any handle exists.
void ensureCurlInitialized();

// Follow-ups of a request are at most this many redirects.
inline constexpr int kMaximumRedirects = 16;

// The request a redirect with `status` to `target` leads to: 301 and 302
// turn POST into GET, 303 turns everything but HEAD into GET (both without
// the body and its Content-Type), 307 and 308 keep method and body.
// Authorization and Cookie fields set by the caller are dropped when the
// redirect leaves the origin (scheme, host, port).
URLRequest redirectedRequest(const URLRequest& request, const URL& target, int status);

// The error for a request this layer will not send (empty, bad or
// non-http(s) URL, a header field with a line break); nullopt when it may go.
std::optional<fnd::Error> validateRequest(const URLRequest& request);

// One hop of a request: sends it once, without following redirects.
// Progress is read by the driver between curl calls; everything runs on the
// driving thread.
class CurlTransfer {
public:
    enum class State { Running, Finished, Redirect, Failed };
    using Clock = std::chrono::steady_clock;

    // `request` must have passed validateRequest().
    explicit CurlTransfer(URLRequest request);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    void* easyHandle() const { return easy_; }
    const URLRequest& request() const { return request_; }
    State state() const { return state_; }

    // The driver reports the end of the exchange (a CURLcode).
    void complete(int curlCode);
    // Fails the transfer with a time-out when it has been idle for longer
    // than the request's time-out; true when it did.
    bool checkIdle(Clock::time_point now);
    // Seconds left before checkIdle() would fail it (never below 0).
    double secondsUntilIdleTimeout(Clock::time_point now) const;

    // The response head, once, when it arrived (never for a redirect).
    std::optional<URLResponse> takeResponse();
    // Body bytes received since the last call (never for a redirect).
    fnd::Data takeData();
    const fnd::Error& error() const { return error_; }
    // For State::Redirect: the proposed next request, the redirect response
    // and its body.
    const URLRequest& redirectRequest() const { return redirectRequest_; }
    const URLResponse& redirectResponse() const { return response_; }
    const fnd::Data& redirectBody() const { return redirectBody_; }

private:
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
    bool headLine(std::string_view line);
    void fail(std::int64_t code, std::string_view description);

    URLRequest request_;
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
    void* resolveList_ = nullptr;
    std::string urlText_;
    std::string caFile_;
    char errorBuffer_[256] = {};

    State state_ = State::Running;
    Clock::time_point lastActivity_;
    int status_ = 0;
    HeaderList headers_;
    bool headComplete_ = false;
    bool isRedirect_ = false;
    bool tooLarge_ = false;
    bool responseTaken_ = false;
    std::size_t received_ = 0;
    URLResponse response_;
    fnd::Data pending_;
    fnd::Data redirectBody_;
    URLRequest redirectRequest_;
    fnd::Error error_;
};

// A curl multi handle. Used by one thread at a time.
class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    void add(CurlTransfer& transfer);
    void remove(CurlTransfer& transfer);
    // Moves every transfer along and reports finished ones to their
    // CurlTransfer::complete().
    void perform();
    // Waits for activity for at most `seconds`; wakeup() ends it early.
    void poll(double seconds);
    // Safe from any thread.
    void wakeup();

private:
    void* multi_ = nullptr;
};

} // namespace net::detail
