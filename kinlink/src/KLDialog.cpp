#include "kinlink/src/KLDialog.h"

#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/ui/Application.h"

#include <mutex>

namespace kinlink {

namespace {

std::mutex factoryMutex;

KLDialog::WebViewFactory& factorySlot() {
    static KLDialog::WebViewFactory factory;
    return factory;
}

// The web view of this desktop: the page in the user's browser, back
// through the "klconnect" scheme.
std::shared_ptr<ui::WebView> browserWebView() {
    auto view = std::make_shared<ui::WebView>(gfx::Rect(0, 0, 480, 480));
    view->setPresentation(ui::WebViewPresentation::Browser);
    view->setReturnSchemes({kKLDialogScheme});
    return view;
}

std::string schemeOf(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
}

} // namespace

void KLDialog::setWebViewFactory(WebViewFactory factory) {
    std::lock_guard lock(factoryMutex);
    factorySlot() = std::move(factory);
}

KLDialog::KLDialog(Tag) {}

std::shared_ptr<KLDialog>
KLDialog::create(std::string serverURL, fnd::Dictionary params, bool isViewInvisible,
                 std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings,
                 std::weak_ptr<KLDialogDelegate> delegate) {
    auto dialog = std::make_shared<KLDialog>(Tag{});
    dialog->initialize(std::move(serverURL), std::move(params), isViewInvisible,
                       std::move(frictionlessSettings), std::move(delegate));
    return dialog;
}

void KLDialog::initialize(std::string serverURL, fnd::Dictionary params, bool isViewInvisible,
                          std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings,
                          std::weak_ptr<KLDialogDelegate> delegate) {
    serverURL_ = std::move(serverURL);
    params_ = std::move(params);
    isViewInvisible_ = isViewInvisible;
    frictionlessSettings_ = std::move(frictionlessSettings);
    delegate_ = std::move(delegate);
    WebViewFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = factorySlot();
    }
    webView_ = factory ? factory() : browserWebView();
    webView_->setDelegate(weak_from_this());
}

KLDialog::~KLDialog() {
    if (pendingShow_)
        fnd::RunLoop::main().cancelPerform(pendingShow_);
}

// ---------------------------------------------------------------- showing

void KLDialog::show() {
    load();
    if (!isViewInvisible_)
        showWebView();
}

void KLDialog::load() {
    loadURL(serverURL_, params_);
}

void KLDialog::loadURL(const std::string& url, const fnd::Dictionary& params) {
    loadingURL_ = generateURL(url, params);
    auto self = shared_from_this();
    webView_->loadRequest(*loadingURL_);
}

std::string KLDialog::generateURL(const std::string& baseURL, const fnd::Dictionary& params) {
    if (params.empty())
        return baseURL;
    std::string url = baseURL + "?";
    bool first = true;
    for (const auto& [key, value] : params) {
        url += first ? "" : "&";
        first = false;
        url +=
            key + "=" +
            KLUtility::stringByURLEncodingString(value.isString() ? value.asString() : value.description());
    }
    return url;
}

void KLDialog::showWebView() {
    pendingShow_ = 0;
    if (dismissed_ || everShown_)
        return;
    everShown_ = true;
    dialogWillAppear();
}

// ---------------------------------------------------------------- ending

void KLDialog::dismissWithSuccess(bool success, bool animated) {
    auto self = shared_from_this();
    if (auto d = delegate()) {
        if (success)
            d->dialogDidComplete(*this);
        else
            d->dialogDidNotComplete(*this);
    }
    dismiss(animated);
}

void KLDialog::dismissWithError(const fnd::Error& error, bool animated) {
    auto self = shared_from_this();
    if (auto d = delegate())
        d->dialogDidFailWithError(*this, error);
    dismiss(animated);
}

void KLDialog::cancel() {
    dialogDidCancel(std::nullopt);
}

void KLDialog::dialogDidSucceed(const std::string& url) {
    auto self = shared_from_this();
    if (auto d = delegate())
        d->dialogCompleteWithUrl(*this, url);
    dismissWithSuccess(true, true);
}

void KLDialog::dialogDidCancel(const std::optional<std::string>& url) {
    auto self = shared_from_this();
    if (url)
        if (auto d = delegate())
            d->dialogDidNotCompleteWithUrl(*this, *url);
    dismissWithSuccess(false, true);
}

void KLDialog::dismiss(bool) {
    if (dismissed_)
        return;
    dismissed_ = true;
    dialogWillDisappear();
    loadingURL_.reset();
    cleanUp();
}

void KLDialog::cleanUp() {
    if (pendingShow_) {
        fnd::RunLoop::main().cancelPerform(pendingShow_);
        pendingShow_ = 0;
    }
    webView_->stopLoading();
}

// ---------------------------------------------------------------- watching the page

bool KLDialog::shouldStartLoadWithRequest(ui::WebView&, const std::string& url,
                                          ui::WebViewNavigationType type) {
    auto self = shared_from_this();
    if (dismissed_)
        return false;
    if (fnd::asciiLowercase(schemeOf(url)) == kKLDialogScheme) {
        const std::string rest = url.substr(schemeOf(url).size() + 1);
        if (rest.starts_with("//cancel")) {
            const std::optional<std::string> code = getStringFromUrl(url, "error_code=");
            const std::optional<std::string> message = getStringFromUrl(url, "error_msg=");
            if (code) {
                dismissWithError(klDialogError(fnd::Value(*code).asInteger(), message), true);
            } else {
                dialogDidCancel(url);
            }
        } else {
            if (frictionlessSettings_ && frictionlessSettings_->enabled())
                if (std::optional<std::string> recipients =
                        getStringFromUrl(url, "frictionless_recipients=")) {
                    std::optional<fnd::Value> list = KLUtility::simpleJSONDecode(*recipients);
                    std::vector<std::string> ids;
                    if (list)
                        for (const fnd::Value& id : list->asArray())
                            ids.push_back(id.isString() ? id.asString() : id.description());
                    frictionlessSettings_->updateRecipientCacheWithRecipients(ids);
                }
            dialogDidSucceed(url);
        }
        return false;
    }
    if ((loadingURL_ && url == *loadingURL_) || type != ui::WebViewNavigationType::LinkClicked)
        return true;
    // A followed link to another page: the browser shows it (web pages only).
    auto d = delegate();
    const std::string scheme = fnd::asciiLowercase(schemeOf(url));
    if ((scheme == "http" || scheme == "https") &&
        (!d || d->dialogShouldOpenURLInExternalBrowser(*this, url)))
        ui::Application::shared().openURL(url);
    return false;
}

void KLDialog::webViewDidFinishLoad(ui::WebView&) {
    if (dismissed_)
        return;
    if (isViewInvisible_ && !everShown_ && !pendingShow_) {
        std::weak_ptr<KLDialog> weak = weak_from_this();
        pendingShow_ = fnd::RunLoop::main().performAfter(kInvisibleShowDelay, [weak] {
            if (auto self = weak.lock())
                self->showWebView();
        });
    }
}

bool KLDialog::isIgnorableLoadError(const fnd::Error& error) {
    return (error.domain == net::kURLErrorDomain && error.code == net::kURLErrorCancelled) ||
           (error.domain == ui::kWebViewErrorDomain && error.code == ui::kWebViewErrorFrameLoadInterrupted);
}

void KLDialog::didFailLoadWithError(ui::WebView&, const fnd::Error& error) {
    if (isIgnorableLoadError(error) || dismissed_)
        return;
    dismissWithError(error, true);
}

// ---------------------------------------------------------------- URL values

std::optional<std::string> KLDialog::getStringFromUrl(std::string_view url, std::string_view needle) {
    for (std::size_t at = url.find(needle); at != std::string_view::npos; at = url.find(needle, at + 1)) {
        if (at != 0 && url[at - 1] != '?' && url[at - 1] != '&' && url[at - 1] != '#')
            continue;
        const std::size_t start = at + needle.size();
        const std::size_t end = url.find_first_of("&#", start);
        return KLUtility::stringByURLDecodingString(
            url.substr(start, end == std::string_view::npos ? end : end - start));
    }
    return std::nullopt;
}

bool KLDialog::testBoolUrlParam(std::string_view url, std::string_view param) {
    std::optional<std::string> value = getStringFromUrl(url, std::string(param) + "=");
    return value && fnd::Value(*value).asBool();
}

// ---------------------------------------------------------------- the login dialog

std::shared_ptr<KLLoginDialog> KLLoginDialog::create(std::string url, fnd::Dictionary loginParams,
                                                     std::weak_ptr<KLLoginDialogDelegate> delegate) {
    auto dialog = std::make_shared<KLLoginDialog>(Tag{});
    dialog->initialize(std::move(url), std::move(loginParams), false, nullptr, {});
    dialog->loginDelegate_ = std::move(delegate);
    return dialog;
}

void KLLoginDialog::dialogDidSucceed(const std::string& url) {
    auto self = shared_from_this();
    const std::optional<std::string> token = getStringFromUrl(url, "access_token=");
    const std::optional<std::string> expiresIn = getStringFromUrl(url, "expires_in=");
    // The answer counts only with the state value this login sent.
    const fnd::Value& sentState = params()["state"];
    const bool stateMatches =
        !sentState.isString() || getStringFromUrl(url, "state=") == sentState.asString();
    if (!token || token->empty() || !stateMatches) {
        dialogDidCancel(url);
        return;
    }
    std::optional<fnd::Date> expiry;
    if (expiresIn) {
        // Whole seconds, read in 64 bits: a far expiry stays far.
        const std::int64_t seconds = fnd::Value(*expiresIn).asInteger();
        expiry =
            seconds == 0 ? kKLDistantFuture : fnd::now().addingTimeInterval(static_cast<double>(seconds));
    }
    if (std::shared_ptr<KLLoginDialogDelegate> delegate = loginDelegate_.lock())
        delegate->klDialogLogin(*token, expiry);
    dismissWithSuccess(true, true);
}

void KLLoginDialog::dialogDidCancel(const std::optional<std::string>&) {
    auto self = shared_from_this();
    std::shared_ptr<KLLoginDialogDelegate> delegate = loginDelegate_.lock();
    dismissWithSuccess(false, true);
    if (delegate)
        delegate->klDialogNotLogin(true);
}

void KLLoginDialog::didFailLoadWithError(ui::WebView& webView, const fnd::Error& error) {
    if (isIgnorableLoadError(error))
        return;
    std::shared_ptr<KLLoginDialogDelegate> delegate = loginDelegate_.lock();
    KLDialog::didFailLoadWithError(webView, error);
    if (delegate)
        delegate->klDialogNotLogin(false);
}

} // namespace kinlink
