/*
 * Drives the web view's navigation without rendering anything. navigate asks the delegate, bumps
 * generation_, reports the start, and then either hands the URL to the browser or posts finish to
 * the main run loop. finish pulls pages from loader_ and follows up to 20 redirects, putting each
 * one to the delegate, then records the URL, the html and the history. generation_ is the token
 * shared by all loads: each new load, loadHTMLString and stopLoading increments it, and posted
 * work whose captured generation no longer matches does nothing. Views sent to the browser
 * register in a process-wide list that handleReturnURL scans when a URL comes back.
 */
#include "platform/ui/WebView.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <mutex>

namespace ui {

const char* const kWebViewErrorDomain = "WebKitErrorDomain";

namespace {

// The views presented in the browser that wait for it to come back.
std::vector<std::weak_ptr<WebView>>& awaitingViews() {
    // A function-local static, created on first use. It holds weak pointers, so a destroyed view
    // simply fails to lock.
    static std::vector<std::weak_ptr<WebView>> views;
    return views;
}

std::string schemeOfURL(const std::string& url) {
    const std::size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : fnd::asciiLowercase(url.substr(0, colon));
}

} // namespace

bool WebView::handleReturnURL(const std::string& url) {
    const std::string scheme = schemeOfURL(url);
    // Expired entries and views no longer waiting are pruned first, so the list doesn't grow
    // across presentations.
    std::erase_if(awaitingViews(), [](const std::weak_ptr<WebView>& v) {
        auto view = v.lock();
        return !view || !view->awaitingReturn_;
    });
    // The loop runs over a copy, because delegate callbacks may present another view in the
    // browser, which pushes onto the list.
    for (const std::weak_ptr<WebView>& weak : std::vector(awaitingViews())) {
        std::shared_ptr<WebView> view = weak.lock();
        if (!view || !view->awaitingReturn_ ||
            std::find(view->returnSchemes_.begin(), view->returnSchemes_.end(), scheme) ==
                view->returnSchemes_.end())
            continue;
        // The flag is cleared before the delegate is asked, so even when the navigation is
        // refused, the view stops waiting and the URL counts as handled.
        view->awaitingReturn_ = false;
        // The browser went on to this URL: a navigation the delegate decides
        // on, which the browser has shown already.
        if (auto d = view->delegate_.lock())
            if (!d->shouldStartLoadWithRequest(*view, url, WebViewNavigationType::Other))
                return true;
        // Bumping the generation makes the finish report still queued by presentInBrowser stale.
        ++view->generation_;
        view->url_ = url;
        view->loading_ = false;
        if (auto d = view->delegate_.lock())
            d->webViewDidFinishLoad(*view);
        return true;
    }
    return false;
}

void WebView::presentInBrowser(const std::string& url) {
    auto self = std::static_pointer_cast<WebView>(shared_from_this());
    // If the opener refuses, the error goes through fail and url_ keeps its old value.
    if (!Application::shared().openURL(url)) {
        fail(fnd::Error(kWebViewErrorDomain, kWebViewErrorCannotShowURL, "The page can't be shown"));
        return;
    }
    url_ = url;
    awaitingReturn_ = true;
    awaitingViews().push_back(self);
    // The posted report runs on the next turn unless stopLoading, a newer load or a return URL has
    // bumped the generation first.
    const std::uint64_t generation = generation_;
    std::weak_ptr<View> weak = self;
    // The page is the browser's now: for this view it has loaded.
    fnd::RunLoop::main().post([weak, generation] {
        auto v = std::static_pointer_cast<WebView>(weak.lock());
        if (!v || v->generation_ != generation)
            return;
        v->loading_ = false;
        if (auto d = v->delegate_.lock())
            d->webViewDidFinishLoad(*v);
    });
}

// The default frame is 320x460.
WebView::WebView() : WebView(Rect(0, 0, 320, 460)) {}

WebView::WebView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white());
}

bool WebView::loadRequest(const std::string& url) {
    return navigate(url, WebViewNavigationType::Other, true);
}

bool WebView::clickLink(const std::string& url) {
    return navigate(url, WebViewNavigationType::LinkClicked, true);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // Unlike navigate, this load is not put to the delegate's should-start and leaves history_ and
    // position_ untouched.
    ++generation_;
    auto self = shared_from_this();
    loading_ = true;
    if (auto d = delegate_.lock()) {
        d->webViewDidStartLoad(*this);
    }
    const std::uint64_t generation = generation_;
    std::weak_ptr<View> weak = self;
    fnd::RunLoop::main().post([weak, html, baseURL, generation] {
        auto v = std::static_pointer_cast<WebView>(weak.lock());
        if (!v || v->generation_ != generation) {
            return;
        }
        v->html_ = html;
        v->url_ = baseURL;
        v->loading_ = false;
        if (auto d = v->delegate_.lock()) {
            d->webViewDidFinishLoad(*v);
        }
    });
}

bool WebView::navigate(const std::string& url, WebViewNavigationType type, bool addToHistory) {
    auto self = shared_from_this();
    // A refusal returns false before any state changes. After that, the generation bump
    // invalidates every pending finish.
    if (auto d = delegate_.lock()) {
        if (!d->shouldStartLoadWithRequest(*this, url, type)) {
            return false;
        }
    }
    ++generation_;
    loading_ = true;
    if (auto d = delegate_.lock()) {
        d->webViewDidStartLoad(*this);
    }
    if (presentation_ == WebViewPresentation::Browser) {
        // This still returns true when the browser can't open the URL, because that failure
        // reaches the delegate through fail.
        presentInBrowser(url);
        return true;
    }
    const std::uint64_t generation = generation_;
    std::weak_ptr<View> weak = self;
    fnd::RunLoop::main().post([weak, url, addToHistory, generation] {
        if (auto v = std::static_pointer_cast<WebView>(weak.lock())) {
            v->finish(url, addToHistory, generation, 0);
        }
    });
    return true;
}

void WebView::fail(const fnd::Error& e) {
    loading_ = false;
    if (auto d = delegate_.lock()) {
        d->didFailLoadWithError(*this, e);
    }
}

void WebView::finish(std::string url, bool addToHistory, std::uint64_t generation, int redirects) {
    auto self = shared_from_this();
    for (;;) {
        if (generation != generation_) {
            return; // stopped or replaced by a newer load
        }
        // Without a loader the page is empty, with no redirect and no error, so the load finishes
        // with empty html.
        WebPage page = loader_ ? loader_(url) : WebPage{};
        if (page.error) {
            fail(*page.error);
            return;
        }
        if (page.redirectTo.empty()) {
            url_ = url;
            html_ = page.html;
            if (addToHistory) {
                // Forward history past position_ is cut before the append. For example, a, b, c at
                // position 0 followed by loading d gives a, d at position 1. From the initial -1
                // the first load gives position 0.
                history_.resize(static_cast<std::size_t>(position_ + 1));
                history_.push_back(url);
                position_ = static_cast<long>(history_.size()) - 1;
            }
            loading_ = false;
            if (auto d = delegate_.lock()) {
                d->webViewDidFinishLoad(*this);
            }
            return;
        }
        // Exactly 20 redirects still load, and the 21st fails.
        if (++redirects > 20) {
            fail(fnd::Error(kWebViewErrorDomain, kWebViewErrorTooManyRedirects, "too many redirects"));
            return;
        }
        // A redirect is a new navigation the delegate may refuse.
        url = page.redirectTo;
        // If the delegate stops loading or starts another load inside this callback, the
        // generation check at the top of the loop ends this one.
        if (auto d = delegate_.lock()) {
            if (!d->shouldStartLoadWithRequest(*this, url, WebViewNavigationType::Other)) {
                fail(fnd::Error(kWebViewErrorDomain, kWebViewErrorFrameLoadInterrupted,
                                "Frame load interrupted"));
                return;
            }
        }
    }
}

void WebView::reload() {
    if (!url_.empty()) {
        // A reload does not change history. With no current URL there is nothing to reload.
        navigate(url_, WebViewNavigationType::Reload, false);
    }
}

void WebView::stopLoading() {
    // The bump makes every queued finish and browser report do nothing. Clearing awaitingReturn_
    // makes handleReturnURL skip and prune this view. No delegate callback is made.
    ++generation_;
    loading_ = false;
    awaitingReturn_ = false;
}

void WebView::goBack() {
    if (!canGoBack()) {
        return;
    }
    // Passing false leaves history_ as it is. position_ moves only when the delegate accepts, and
    // it moves before the page finishes loading.
    if (navigate(history_[static_cast<std::size_t>(position_ - 1)], WebViewNavigationType::BackForward,
                 false)) {
        --position_;
    }
}

void WebView::goForward() {
    if (!canGoForward()) {
        return;
    }
    if (navigate(history_[static_cast<std::size_t>(position_ + 1)], WebViewNavigationType::BackForward,
                 false)) {
        ++position_;
    }
}

} // namespace ui
