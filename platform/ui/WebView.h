#pragma once

// A web view that navigates without rendering: every navigation (the first
// load, link clicks, redirects, back and forward) is put to the delegate
// first; pages come from a loader the app or the test provides (none: an
// empty page). Loads finish on the run loop's next turn.
//
// Presented in the browser instead, a page the delegate lets load opens in
// the user's browser through the application's URL opener, and the view
// waits for the browser to come back: a URL of one of its return schemes
// that reaches the application (Application::handleOpenURL) is put to the
// delegate as a navigation of type Other.

#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class WebView;

enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView&, const std::string& url, WebViewNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const fnd::Error&) {}
};

// What loading a URL gives: a page, a redirect or an error.
struct WebPage {
    std::string html;
    std::string redirectTo;
    std::optional<fnd::Error> error;
};
using WebLoader = std::function<WebPage(const std::string& url)>;

// Where the view's pages show.
enum class WebViewPresentation { InPlace, Browser };

extern const char* const kWebViewErrorDomain;
constexpr long kWebViewErrorCannotShowURL = 101;
constexpr long kWebViewErrorFrameLoadInterrupted = 102;
constexpr long kWebViewErrorTooManyRedirects = -1007;

class WebView : public View {
public:
    WebView();
    explicit WebView(const Rect& frame);

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    const std::weak_ptr<WebViewDelegate>& delegate() const { return delegate_; }
    void setLoader(WebLoader loader) { loader_ = std::move(loader); }
    WebViewPresentation presentation() const { return presentation_; }
    void setPresentation(WebViewPresentation presentation) { presentation_ = presentation; }
    // The schemes (lower case) the browser comes back with, for a view
    // presented in the browser.
    void setReturnSchemes(std::vector<std::string> schemes) { returnSchemes_ = std::move(schemes); }
    // Whether the view waits for the browser to come back.
    bool isAwaitingReturn() const { return awaitingReturn_; }

    // A URL that came to the application: the first view awaiting its
    // scheme takes it (true) as a navigation of type Other; no view, false.
    static bool handleReturnURL(const std::string& url);
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }

    // Returns false when the delegate refused the navigation.
    bool loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    // A tap on a link in the page.
    bool clickLink(const std::string& url);
    void reload();
    void stopLoading();
    bool canGoBack() const { return position_ > 0; }
    bool canGoForward() const { return position_ + 1 < static_cast<long>(history_.size()); }
    void goBack();
    void goForward();

    bool isLoading() const { return loading_; }
    // The page shown: its URL and content.
    const std::string& currentURL() const { return url_; }
    const std::string& html() const { return html_; }

    std::string className() const override { return "WebView"; }

private:
    bool navigate(const std::string& url, WebViewNavigationType type, bool addToHistory);
    void finish(std::string url, bool addToHistory, std::uint64_t generation, int redirects);
    void fail(const fnd::Error& e);

    // Opens the URL in the browser and waits for its way back.
    void presentInBrowser(const std::string& url);

    std::weak_ptr<WebViewDelegate> delegate_;
    WebLoader loader_;
    WebViewPresentation presentation_ = WebViewPresentation::InPlace;
    std::vector<std::string> returnSchemes_;
    bool awaitingReturn_ = false;
    bool scalesPageToFit_ = false;
    bool loading_ = false;
    std::string url_;
    std::string html_;
    std::vector<std::string> history_;
    long position_ = -1;
    std::uint64_t generation_ = 0;
};

} // namespace ui
