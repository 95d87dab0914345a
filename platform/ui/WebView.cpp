#include "platform/ui/WebView.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

const char* const kWebViewErrorDomain = "WebKitErrorDomain";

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
        WebPage page = loader_ ? loader_(url) : WebPage{};
        if (page.error) {
            fail(*page.error);
            return;
        }
        if (page.redirectTo.empty()) {
            url_ = url;
            html_ = page.html;
            if (addToHistory) {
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
        if (++redirects > 20) {
            fail(fnd::Error(kWebViewErrorDomain, kWebViewErrorTooManyRedirects, "too many redirects"));
            return;
        }
        // A redirect is a new navigation the delegate may refuse.
        url = page.redirectTo;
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
        navigate(url_, WebViewNavigationType::Reload, false);
    }
}

void WebView::stopLoading() {
    ++generation_;
    loading_ = false;
}

void WebView::goBack() {
    if (!canGoBack()) {
        return;
    }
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
