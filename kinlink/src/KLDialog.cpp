#include "kinlink/src/KLDialog.h"

#include "kinlink/src/KLDates.h"
#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/KLUtility.h"
#include "platform/device/Device.h"
#include "platform/device/Screen.h"
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/ImageResources.h"
#include "platform/net/URLError.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <cmath>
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

constexpr const char* kCloseImage = "KinlinkSDKResources.bundle/KLDialog/images/close.png";
// The panel's frame colour, and the close button's title colour.
const ui::Color kFrameGray{0.3, 0.3, 0.3, 1};
const ui::Color kCloseTitleColor{167 / 255.0, 184 / 255.0, 216 / 255.0, 1};
// The interface's turn (as the application turns it).
constexpr double kRotationDuration = 0.3;
// The web view's place inside the panel.
constexpr double kWebViewInset = 11;
// How far the web view's place grows on each side while a keyboard is up
// on a phone turned on its side.
constexpr double kKeyboardGrowth = 10;

bool isLandscape(int orientation) {
    return orientation == 3 || orientation == 4;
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

KLDialog::KLDialog(Tag) : ui::View(ui::Rect()) {
    buildPanel();
}

std::shared_ptr<KLDialog> KLDialog::self() {
    return std::static_pointer_cast<KLDialog>(shared_from_this());
}

void KLDialog::buildPanel() {
    setBackgroundColor(ui::Color::clear());
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    setContentMode(ui::ContentMode::Redraw);

    closeButton_ = ui::Button::withType(ui::ButtonType::Custom);
    closeButton_->setImage(gfx::loadImageResource(kCloseImage, dev::Screen::main().scale()));
    closeButton_->setTitleColor(kCloseTitleColor);
    closeButton_->setTitleColor(ui::Color::white(), ui::ControlState::Highlighted);
    closeButton_->titleLabel()->setFont(gfx::Font::boldSystem(12));
    closeButton_->setShowsTouchWhenHighlighted(true);
    closeButton_->setAutoresizingMask(ui::Autoresizing::FlexibleRightMargin |
                                      ui::Autoresizing::FlexibleBottomMargin);
    closeButton_->setAccessibilityLabel(KLUtility::localizedStringForKey("KLD:Close", "Close"));
    closeButton_->addTarget(
        this, [this](ui::Control&) { cancel(); }, ui::ControlEvent::TouchUpInside);

    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setColor(ui::Color::white(0.5));
    spinner_->setAutoresizingMask(
        ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
        ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);

    browserNote_ = std::make_shared<ui::Label>(ui::Rect());
    browserNote_->setText(KLUtility::localizedStringForKey(
        "KLD:OpenInBrowser",
        "The page is open in your web browser. Finish there, and this window closes by itself."));
    browserNote_->setNumberOfLines(0);
    browserNote_->setTextAlignment(ui::TextAlignment::Center);
    browserNote_->setTextColor(ui::Color{0.2, 0.2, 0.2, 1});
    browserNote_->setBackgroundColor(ui::Color::white());
    browserNote_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    browserNote_->setHidden(true);

    modalBackgroundView_ = std::make_shared<ui::View>(ui::Rect());
    modalBackgroundView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
}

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
    webView_->setDelegate(std::weak_ptr<ui::WebViewDelegate>(self()));
    webView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    addSubview(webView_);
    // In the web view's place while the page is in the browser.
    browserNote_->setHidden(webView_->presentation() != ui::WebViewPresentation::Browser);
    addSubview(browserNote_);
    addSubview(closeButton_);
    addSubview(spinner_);
}

KLDialog::~KLDialog() {
    if (pendingShow_)
        fnd::RunLoop::main().cancelPerform(pendingShow_);
}

// ---------------------------------------------------------------- the panel

void KLDialog::sizeToFitOrientation(bool transform) {
    if (transform)
        setTransform(ui::AffineTransform::identity());
    const ui::Rect frame = dev::Screen::main().applicationFrame();
    const ui::Point center(frame.x() + std::ceil(frame.width() / 2),
                           frame.y() + std::ceil(frame.height() / 2));
    orientation_ = ui::Application::shared().statusBarOrientation();
    const double scale = dev::isPad() ? 0.6 : 1.0;
    setBounds(ui::Rect(0, 0, std::floor(scale * frame.width()), std::floor(scale * frame.height())));
    setCenter(center);
    setNeedsDisplay();
}

bool KLDialog::shouldRotateToOrientation(int orientation) const {
    return orientation != orientation_ && orientation >= 1 && orientation <= 4;
}

void KLDialog::drawRect(gfx::Context& ctx, const ui::Rect& rect) {
    const ui::Rect whole = bounds();
    ctx.setFillColor(ui::Color{0.3, 0.3, 0.3, 0.8});
    ctx.fillRect(whole);
    ctx.setStrokeColor(kFrameGray);
    ctx.setLineWidth(1);
    const ui::Rect line(std::ceil(whole.x() + 10), std::ceil(whole.y() + 10) + 1, whole.width() - 20,
                        webView_ ? webView_->frame().height() + 1 : 0);
    // Each edge half a point inside, on whole pixels.
    ctx.strokeRect(ui::Rect(line.x() + 0.5, line.y() + 0.5, line.width() - 1, line.height() - 1));
}

void KLDialog::orientationDidChange() {
    const int orientation = ui::Application::shared().statusBarOrientation();
    if (showingKeyboard_ || !shouldRotateToOrientation(orientation))
        return;
    // The page is in the browser: no script of the panel reaches it. The
    // screen takes its new sides once the status bar has turned: the new
    // layout follows on the loop's next turn, over the turn's time.
    std::weak_ptr<KLDialog> weak = self();
    fnd::RunLoop::main().post([weak] {
        ui::animate(kRotationDuration, [weak] {
            if (auto dialog = weak.lock())
                dialog->sizeToFitOrientation(true);
        });
    });
}

void KLDialog::keyboardWillShow() {
    if (showingKeyboard_)
        return;
    showingKeyboard_ = true;
    if (!dev::isPad() && isLandscape(ui::Application::shared().statusBarOrientation()))
        webView_->setFrame(webView_->frame().insetBy(-kKeyboardGrowth, -kKeyboardGrowth));
    browserNote_->setFrame(webView_->frame());
}

void KLDialog::keyboardWillHide() {
    if (!showingKeyboard_)
        return;
    showingKeyboard_ = false;
    if (!dev::isPad() && isLandscape(ui::Application::shared().statusBarOrientation()))
        webView_->setFrame(webView_->frame().insetBy(kKeyboardGrowth, kKeyboardGrowth));
    browserNote_->setFrame(webView_->frame());
}

// ---------------------------------------------------------------- showing

void KLDialog::show() {
    load();
    sizeToFitOrientation(false);
    closeButton_->setFrame(ui::Rect(2, 2, 29, 29));
    const ui::Rect place(kWebViewInset, kWebViewInset, bounds().width() - 2 * kWebViewInset,
                         bounds().height() - (2 * kWebViewInset - 1));
    webView_->setFrame(place);
    browserNote_->setFrame(place);
    if (!isViewInvisible_ && !dismissed_) {
        // Until the first page has loaded (for the browser: until it took the page).
        spinner_->sizeToFit();
        spinner_->setCenter(place.center());
        spinner_->startAnimating();
        showWebView();
    }
}

void KLDialog::load() {
    loadURL(serverURL_, params_);
}

void KLDialog::loadURL(const std::string& url, const fnd::Dictionary& params) {
    loadingURL_ = generateURL(url, params);
    auto held = shared_from_this();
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
    std::shared_ptr<ui::Window> window = ui::Application::shared().keyWindow();
    if (!window) {
        const std::vector<std::shared_ptr<ui::Window>> windows = ui::Application::shared().windows();
        window = windows.empty() ? nullptr : windows.front();
    }
    if (window) {
        modalBackgroundView_->setFrame(window->frame());
        modalBackgroundView_->addSubview(self());
        window->addSubview(modalBackgroundView_);
        // In with a bounce: from nothing to a little too large, a little
        // too small, then its size.
        setTransform(ui::AffineTransform::scaling(0.001, 0.001));
        std::weak_ptr<KLDialog> weak = self();
        ui::animate(
            kBounceInDuration,
            [weak] {
                if (auto d = weak.lock())
                    d->setTransform(ui::AffineTransform::scaling(1.1, 1.1));
            },
            [weak](bool) {
                ui::animate(
                    kBounceStepDuration,
                    [weak] {
                        if (auto d = weak.lock())
                            d->setTransform(ui::AffineTransform::scaling(0.9, 0.9));
                    },
                    [weak](bool) {
                        ui::animate(kBounceStepDuration, [weak] {
                            if (auto d = weak.lock())
                                d->setTransform(ui::AffineTransform::identity());
                        });
                    });
            });
    }
    everShown_ = true;
    dialogWillAppear();
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<KLDialog> weak = self();
    auto follow = [weak](void (KLDialog::*step)()) {
        return [weak, step](const fnd::Notification&) {
            if (auto d = weak.lock())
                ((*d).*step)();
        };
    };
    observations_.emplace_back(center, ui::kApplicationDidChangeStatusBarOrientationNotification, nullptr,
                               follow(&KLDialog::orientationDidChange));
    observations_.emplace_back(center, ui::kKeyboardWillShowNotification, nullptr,
                               follow(&KLDialog::keyboardWillShow));
    observations_.emplace_back(center, ui::kKeyboardWillHideNotification, nullptr,
                               follow(&KLDialog::keyboardWillHide));
}

// ---------------------------------------------------------------- ending

void KLDialog::dismissWithSuccess(bool success, bool animated) {
    auto held = shared_from_this();
    if (auto d = delegate()) {
        if (success)
            d->dialogDidComplete(*this);
        else
            d->dialogDidNotComplete(*this);
    }
    dismiss(animated);
}

void KLDialog::dismissWithError(const fnd::Error& error, bool animated) {
    auto held = shared_from_this();
    if (auto d = delegate())
        d->dialogDidFailWithError(*this, error);
    dismiss(animated);
}

void KLDialog::cancel() {
    dialogDidCancel(std::nullopt);
}

void KLDialog::dialogDidSucceed(const std::string& url) {
    auto held = shared_from_this();
    if (auto d = delegate())
        d->dialogCompleteWithUrl(*this, url);
    dismissWithSuccess(true, true);
}

void KLDialog::dialogDidCancel(const std::optional<std::string>& url) {
    auto held = shared_from_this();
    if (url)
        if (auto d = delegate())
            d->dialogDidNotCompleteWithUrl(*this, *url);
    dismissWithSuccess(false, true);
}

void KLDialog::dismiss(bool animated) {
    if (dismissed_)
        return;
    dismissed_ = true;
    dialogWillDisappear();
    loadingURL_.reset();
    if (animated && everShown_ && superview()) {
        // The panel lives to the end of its fade.
        auto held = self();
        ui::animate(
            kFadeOutDuration, [held] { held->setAlpha(0); }, [held](bool) { held->cleanUp(); });
        return;
    }
    cleanUp();
}

void KLDialog::cleanUp() {
    observations_.clear();
    if (pendingShow_) {
        fnd::RunLoop::main().cancelPerform(pendingShow_);
        pendingShow_ = 0;
    }
    spinner_->stopAnimating();
    webView_->stopLoading();
    removeFromSuperview();
    modalBackgroundView_->removeFromSuperview();
}

// ---------------------------------------------------------------- watching the page

bool KLDialog::shouldStartLoadWithRequest(ui::WebView&, const std::string& url,
                                          ui::WebViewNavigationType type) {
    auto held = shared_from_this();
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
    spinner_->stopAnimating();
    if (isViewInvisible_ && !everShown_ && !pendingShow_) {
        std::weak_ptr<KLDialog> weak = self();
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
    auto held = shared_from_this();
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
    auto held = shared_from_this();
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
