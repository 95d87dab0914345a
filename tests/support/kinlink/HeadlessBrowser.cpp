/*
 * Fetches one HTTP(S) response at a time without following redirects. On that it builds a browser
 * that walks redirect chains and a web view that loads each page this way. fetchOneHop starts a
 * connection whose callbacks run on a serial queue of their own, then blocks until the OneHop
 * delegate marks the load finished or failed.
 */
#include "tests/support/kinlink/HeadlessBrowser.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/URL.h"
#include "platform/net/URLConnection.h"

#include <condition_variable>
#include <mutex>

namespace testsupport {

namespace {

// Collects one response across the connection's callbacks. Every field is touched under the mutex,
// because the callbacks run on the connection's queue while fetchOneHop waits on another thread.
class OneHop : public net::URLConnectionDelegate {
public:
    std::optional<net::URLRequest> willSendRequest(net::URLConnection&, const net::URLRequest& request,
                                                   const net::URLResponse&) override {
        std::lock_guard lock(mutex);
        // Records the redirect target and returns nullopt to decline it, so the load ends at this
        // response and the caller chooses the next hop.
        hop.location = request.url().absoluteString();
        return std::nullopt; // the browser decides on each hop
    }
    void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
        std::lock_guard lock(mutex);
        hop.status = response.statusCode();
        // A target recorded by willSendRequest wins; otherwise the header is used, possibly
        // relative until fetchOneHop resolves it.
        if (hop.location.empty())
            hop.location = response.valueForHTTPHeaderField("Location");
    }
    void didReceiveData(net::URLConnection&, const fnd::Data& data) override {
        std::lock_guard lock(mutex);
        hop.body.append(data.begin(), data.end());
    }
    void didFinishLoading(net::URLConnection&) override { end(); }
    void didFailWithError(net::URLConnection&, const fnd::Error& error) override {
        {
            std::lock_guard lock(mutex);
            hop.error = error;
        }
        end();
    }
    void end() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    BrowserHop hop;
};

} // namespace

BrowserHop fetchOneHop(const std::string& url, double timeoutSeconds) {
    std::optional<net::URL> parsed = net::URL::parse(url);
    if (!parsed)
        return BrowserHop{0, {}, {}, fnd::Error("Browser", 1, "not a URL: " + url)};
    auto delegate = std::make_shared<OneHop>();
    net::URLRequest request(*parsed, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            timeoutSeconds);
    auto connection = net::URLConnection::create(request, delegate, false);
    // Because the callbacks have their own queue, they still run while this thread, even the main
    // one, blocks below.
    connection->setDelegateQueue(fnd::DispatchQueue::createSerial("Headless browser"));
    connection->start();
    std::unique_lock lock(delegate->mutex);
    // Waits five seconds beyond the request's own timeout, so a connection timeout arrives first
    // as the delegate's error; error 2 means only a load that never ended.
    if (!delegate->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds + 5),
                               [&] { return delegate->done; }))
        return BrowserHop{0, {}, {}, fnd::Error("Browser", 2, "no answer from " + url)};
    BrowserHop hop = delegate->hop;
    if (!hop.location.empty())
        if (std::optional<net::URL> target = parsed->resolve(hop.location))
            hop.location = target->absoluteString();
    return hop;
}

std::optional<std::string> followInBrowser(const std::string& url, std::vector<std::string>* visited) {
    std::string current = url;
    // At most 20 loads; a chain still redirecting after that gives nullopt, which ends redirect
    // loops.
    for (int hops = 0; hops < 20; ++hops) {
        std::optional<net::URL> parsed = net::URL::parse(current);
        if (!parsed)
            return std::nullopt;
        if (!parsed->isHTTPFamily())
            return current; // handed to the application of that scheme
        if (visited)
            visited->push_back(current);
        BrowserHop hop = fetchOneHop(current);
        // An error, a non-3xx status or a 3xx without a target means the chain ended on a page,
        // which counts as no handover.
        if (hop.error || hop.status < 300 || hop.status > 399 || hop.location.empty())
            return std::nullopt;
        current = hop.location;
    }
    return std::nullopt;
}

std::shared_ptr<ui::WebView> makeHeadlessWebView() {
    auto view = std::make_shared<ui::WebView>();
    // Each load is one hop. It gives the error, or a redirect target for the view to vet, or else
    // the body as HTML (so a 3xx without a target shows its body).
    view->setLoader([](const std::string& url) {
        ui::WebPage page;
        BrowserHop hop = fetchOneHop(url);
        if (hop.error)
            page.error = hop.error;
        else if (hop.status >= 300 && hop.status <= 399 && !hop.location.empty())
            page.redirectTo = hop.location;
        else
            page.html = hop.body;
        return page;
    });
    return view;
}

} // namespace testsupport
