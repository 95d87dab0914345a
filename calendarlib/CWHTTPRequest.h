#pragma once

// A one-shot download: an operation that loads one URL (or one request the
// caller built), keeps the body in memory or streams it into a file, reports
// byte progress to a progress delegate, and reports its start, finish and
// failure on the main thread, first to its delegate and then to blocks.
//
// Every request's connection runs on one shared network thread (a serial
// queue kept for the life of the process); the main thread hears the
// reports. Requests run on a CWNetworkQueue (startAsynchronous() uses the
// shared one, which runs at most 4 at a time). The class also counts the
// requests in flight to drive the network activity indicator.
//
// States: ready (1) -> executing (2) -> finished (3), each change told to
// the state observers with the keys "isReady", "isExecuting", "isFinished".
// A cancelled request never reports: cancel() lets go of the delegates and
// blocks at once, so no report reaches an object that went away after
// cancelling.
//
// Only http and https are loaded, certificates are verified, redirects are
// bounded (platform/net). Downloads to a file are written to a private file
// (0600, created exclusively) in the application's tmp folder and moved over
// the destination only when the whole body arrived.

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/net/HeaderList.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace net {
class URLConnection;
class URLResponse;
} // namespace net

namespace cw {

inline constexpr const char* kCWHTTPRequestErrorDomain = "CWHTTPRequestErrorDomain";
// The code of every file error (creating, writing, moving or deleting a file).
inline constexpr std::int64_t kCWHTTPRequestFileErrorCode = 8;

class CWHTTPRequest;

// The receiver of a request's start, finish and failure reports. It is held
// weakly; what it is sent is chosen per request with CWSelector().
class CWHTTPRequestDelegate {
public:
    virtual ~CWHTTPRequestDelegate() = default;
};

// What a delegate is sent: a member function of the delegate's class. It is
// sent only when the delegate is of that class (it "responds" to it).
using CWHTTPRequestSelector = std::function<void(CWHTTPRequestDelegate&, CWHTTPRequest&)>;

template <class D> CWHTTPRequestSelector CWSelector(void (D::*method)(CWHTTPRequest&)) {
    return [method](CWHTTPRequestDelegate& delegate, CWHTTPRequest& request) {
        if (auto* receiver = dynamic_cast<D*>(&delegate)) {
            (receiver->*method)(request);
        }
    };
}

class CWHTTPRequestProgressDelegate {
public:
    virtual ~CWHTTPRequestProgressDelegate() = default;
    // Bytes received so far and the expected size (-1 when the server announced none).
    virtual void requestDidReceiveTotalBytes(CWHTTPRequest& request, std::int64_t received,
                                             std::int64_t expected) {}
};

class CWHTTPRequest : public std::enable_shared_from_this<CWHTTPRequest> {
public:
    enum State : int { Uninitialized = 0, Ready = 1, Executing = 2, Finished = 3 };
    using Block = std::function<void()>;
    // Told of every state change (and of the cancel flag, key "isCancelled"):
    // before (didChange false) and after (true), on the thread that makes the
    // change. An observer must not change this request's state.
    using StateObserver = std::function<void(CWHTTPRequest& request, const std::string& key, bool didChange)>;

    // URL-only requests time out after this long without news from the server.
    static constexpr double kTimeoutInterval = 30;
    // The most memory a body kept in memory reserves from the announced length
    // before its bytes arrive; beyond it the buffer grows with the data.
    static constexpr std::size_t kMaximumReservation = 1u << 20;

    // Requests are owned through std::shared_ptr.
    static std::shared_ptr<CWHTTPRequest> requestWithURL(net::URL url);
    static std::shared_ptr<CWHTTPRequest> requestWithURLRequest(net::URLRequest request);
    explicit CWHTTPRequest(net::URL url);
    explicit CWHTTPRequest(net::URLRequest request);
    virtual ~CWHTTPRequest();
    CWHTTPRequest(const CWHTTPRequest&) = delete;
    CWHTTPRequest& operator=(const CWHTTPRequest&) = delete;

    // --- the class-wide network activity count (main thread) -------------------------
    // The serial queue every connection runs on.
    static const std::shared_ptr<fnd::DispatchQueue>& networkRequestThread();
    static bool isNetworkInUse();
    static bool shouldUpdateNetworkActivityIndicator();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorIfNeeeded();
    static void increaseNetworkMain();
    // The indicator goes off 0.5 s (run loop clock) after the count reaches 0.
    static void decreaseNetworkMain();
    // Deletes a file (not a folder's contents) when one is there; false with
    // a code 8 error when it can't.
    static fnd::Status removeFileAtPath(const std::filesystem::path& path);

    // --- running ---------------------------------------------------------------------
    // Adds the request to the shared network queue.
    void startAsynchronous();
    // What a queue calls: only a ready request starts.
    void start();
    // Stops the request and lets go of its delegates and blocks; nothing on a finished request.
    void cancel();
    bool isConcurrent() const { return true; }
    State state() const { return static_cast<State>(state_.load()); }
    bool isReady() const { return state() == Ready; }
    bool isExecuting() const { return state() == Executing; }
    bool isFinished() const { return state() == Finished; }
    bool isCancelled() const { return cancelled_.load(); }
    std::uint64_t addStateObserver(StateObserver observer);
    void removeStateObserver(std::uint64_t token);

    // --- what to load ------------------------------------------------------------------
    const net::URL& URL() const { return url_; }
    void setURL(net::URL url) { url_ = std::move(url); }
    // Loaded as it stands when set (method, headers, time-out are the caller's).
    const std::optional<net::URLRequest>& URLRequest() const { return urlRequest_; }
    void setURLRequest(std::optional<net::URLRequest> r) { urlRequest_ = std::move(r); }
    unsigned tag() const { return tag_; }
    void setTag(unsigned tag) { tag_ = tag; }
    bool showNetworkActivity() const { return showNetworkActivity_; }
    void setShowNetworkActivity(bool show) { showNetworkActivity_ = show; }
    // Set, the body goes to a file that ends up at this path; unset, it is kept in memory.
    const std::filesystem::path& downloadDestinationPath() const { return downloadDestinationPath_; }
    void setDownloadDestinationPath(std::filesystem::path p) { downloadDestinationPath_ = std::move(p); }
    // The file receiving the body while it arrives; a private new file when unset.
    std::filesystem::path temporaryFileDownloadPath() const;
    void setTemporaryFileDownloadPath(std::filesystem::path p);

    // --- who hears of it (set before starting) ------------------------------------------------
    void setDelegate(std::weak_ptr<CWHTTPRequestDelegate> delegate);
    std::shared_ptr<CWHTTPRequestDelegate> delegate() const;
    void setDidStartSelector(CWHTTPRequestSelector s);
    void setDidFinishSelector(CWHTTPRequestSelector s);
    void setDidFailSelector(CWHTTPRequestSelector s);
    void setProgressDelegate(std::weak_ptr<CWHTTPRequestProgressDelegate> delegate);
    std::shared_ptr<CWHTTPRequestProgressDelegate> progressDelegate() const;
    // Run on the main thread after the delegate's report.
    void setStartedBlock(Block b);
    void setCompletionBlock(Block b);
    void setFailedBlock(Block b);

    // --- the answer (read in the reports) -------------------------------------------------------
    int statusCode() const { return statusCode_; }
    const net::HeaderList& responseHeaders() const { return responseHeaders_; }
    const std::optional<fnd::Error>& error() const { return error_; }
    // A copy of the body kept in memory.
    fnd::Data responseData() const;
    std::int64_t totalExpectedSize() const { return expectedBytes_.load(); }
    std::int64_t receivedBytes() const { return receivedBytes_.load(); }
    // How many bytes the in-memory body holds in reserve now.
    std::size_t reservedBytes() const;

    // Ends the request (finished) with the error.
    void failWithError(fnd::Error error);
    // True when the path is unset, the file is gone, or it was removed.
    bool removeTemporaryFile();
    bool removeDesitinationFile();

private:
    class ConnectionDelegate;
    struct Reporters;

    template <class T> void setReporter(T Reporters::*field, T value);
    bool setState(State state);
    static bool shouldTransitionToState(int from, int to);
    void notifyObservers(const std::string& key, bool didChange);
    void increaseNetworkActivity();
    void decreaseNetworkActivity();

    // On the network thread.
    void startOnNetworkThread();
    void cancelOnRequestThread();
    void completeRequest();
    void connectionDidReceiveResponse(const net::URLResponse& response);
    void connectionDidReceiveData(const fnd::Data& chunk);
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const fnd::Error& error);
    bool openTemporaryFile();
    void closeFile();
    void postProgress();

    // On the main thread.
    void requestStarted();
    void requestFinished();
    void requestFailed();
    void report(CWHTTPRequestSelector Reporters::*selector, Block Reporters::*block);
    void performOnMain(void (CWHTTPRequest::*step)());

    net::URL url_;
    std::optional<net::URLRequest> urlRequest_;
    unsigned tag_ = 0;
    bool showNetworkActivity_ = true;
    std::filesystem::path downloadDestinationPath_;

    mutable std::mutex mutex_; // the delegates, the blocks and the temporary path
    std::filesystem::path temporaryFileDownloadPath_;
    std::unique_ptr<Reporters> reporters_;

    std::atomic<int> state_{Uninitialized};
    std::atomic<bool> cancelled_{false};
    std::recursive_mutex transitionMutex_;
    std::vector<std::pair<std::uint64_t, StateObserver>> observers_;
    std::uint64_t nextObserver_ = 1;
    bool countedActivity_ = false; // changed under transitionMutex_

    // Written on the network thread, read in the reports.
    int statusCode_ = 0;
    net::HeaderList responseHeaders_;
    std::optional<fnd::Error> error_;
    fnd::Data data_;
    int fileHandle_ = -1;
    std::shared_ptr<net::URLConnection> connection_;
    std::atomic<std::int64_t> expectedBytes_{0};
    std::atomic<std::int64_t> receivedBytes_{0};
    std::atomic<std::size_t> reserved_{0};
};

} // namespace cw
