#pragma once

#include "kinlink/src/KLError.h"
#include "kinlink/src/KLLoginPresenter.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ScopedObservation.h"
#include "platform/foundation/Value.h"
#include "platform/ui/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
} // namespace ui

namespace kinlink {

class KLDialog;
class KLFrictionlessRequestSettings;

// The private scheme a dialog page ends on.
inline constexpr const char* kKLDialogScheme = "klconnect";

// Told how a dialog ended. Every message is optional.
class KLDialogDelegate {
public:
    virtual ~KLDialogDelegate() = default;
    virtual void dialogDidComplete(KLDialog&) {}
    virtual void dialogCompleteWithUrl(KLDialog&, const std::string& url) {}
    virtual void dialogDidNotCompleteWithUrl(KLDialog&, const std::string& url) {}
    virtual void dialogDidNotComplete(KLDialog&) {}
    virtual void dialogDidFailWithError(KLDialog&, const fnd::Error& error) {}
    // Whether a link the user followed to another page opens in the browser.
    virtual bool dialogShouldOpenURLInExternalBrowser(KLDialog&, const std::string& url) { return true; }
};

// A page of the service (a feed post, an app request, a login) shown to the
// user, watched until it reaches the private scheme "klconnect":
// "klconnect://cancel..." cancels it (with "error_code" it fails with an
// error of "kinlinkErrDomain"), any other "klconnect" URL completes it.
//
// The dialog is a floating panel over the key window: a dark frame with a
// close button at its top left (it cancels the dialog) and the web view
// inside, a spinner until the first page has loaded. It bounces in when
// shown, follows the interface's turns and the keyboard, and fades out when
// the page ends. On this desktop the web view presents its pages in the
// user's browser (the view system has no web engine), which comes back to
// the application through the "klconnect" scheme: the panel stands in the
// meanwhile, saying in the web view's place that the page is open in the
// browser, and its close button still cancels. Tests give a web view of
// their own.
class KLDialog : public ui::View, public ui::WebViewDelegate {
public:
    using WebViewFactory = std::function<std::shared_ptr<ui::WebView>()>;
    // Where dialogs get their web view; null restores the browser-presented one.
    static void setWebViewFactory(WebViewFactory factory);

    // Seconds after an invisible page finished loading that it is shown.
    static constexpr double kInvisibleShowDelay = 0.05;

    static std::shared_ptr<KLDialog>
    create(std::string serverURL, fnd::Dictionary params, bool isViewInvisible,
           std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings,
           std::weak_ptr<KLDialogDelegate> delegate);
    ~KLDialog() override;

    // Loads the page; unless it is to stay invisible, it counts as shown.
    void show();
    void load();
    void loadURL(const std::string& url, const fnd::Dictionary& params);
    // The base alone without parameters, else "base?k=v&..." (values URL-encoded).
    static std::string generateURL(const std::string& baseURL, const fnd::Dictionary& params);

    void dismissWithSuccess(bool success, bool animated);
    void dismissWithError(const fnd::Error& error, bool animated);
    // The close button.
    void cancel();
    virtual void dialogDidSucceed(const std::string& url);
    virtual void dialogDidCancel(const std::optional<std::string>& url);
    virtual void dialogWillAppear() {}
    virtual void dialogWillDisappear() {}

    // The value after the first occurrence of `needle` ("access_token=") at
    // the start or right after "?", "&" or "#", up to the next "&" or "#",
    // percent-decoded; nothing when the needle is not there.
    static std::optional<std::string> getStringFromUrl(std::string_view url, std::string_view needle);
    static bool testBoolUrlParam(std::string_view url, std::string_view param);

    const fnd::Dictionary& params() const { return params_; }
    void setParams(fnd::Dictionary params) { params_ = std::move(params); }
    std::shared_ptr<KLDialogDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KLDialogDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    bool everShown() const { return everShown_; }
    bool isViewInvisible() const { return isViewInvisible_; }
    const std::optional<std::string>& loadingURL() const { return loadingURL_; }

    // --- The panel
    // Lays the panel out for the interface's orientation: centred in the
    // screen's application frame, as large as it (60 % of it each way on a
    // tablet). This view system turns the windows themselves with the
    // interface (their bounds follow the screen), so the panel needs no
    // turning transform of its own: `transform` only resets the one it has.
    void sizeToFitOrientation(bool transform);
    // Whether a turn to the orientation (1 to 4) is one to follow: not to
    // the one the panel is laid out for.
    bool shouldRotateToOrientation(int orientation) const;
    // The frame filled with translucent dark grey and a one-point line
    // around the web view's place.
    void drawRect(gfx::Context& ctx, const ui::Rect& rect) override;
    std::string className() const override { return "KLDialog"; }

    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
    // The words in the web view's place while the page is in the browser.
    const std::shared_ptr<ui::Label>& browserNote() const { return browserNote_; }
    // The full-window view that holds the panel while it is shown.
    const std::shared_ptr<ui::View>& modalBackgroundView() const { return modalBackgroundView_; }
    // The orientation the panel was last laid out for.
    int orientation() const { return orientation_; }
    bool showingKeyboard() const { return showingKeyboard_; }

    // Durations of the bounce in and of the fade out.
    static constexpr double kBounceInDuration = 0.2;
    static constexpr double kBounceStepDuration = 0.15;
    static constexpr double kFadeOutDuration = 0.3;

    // ui::WebViewDelegate
    bool shouldStartLoadWithRequest(ui::WebView&, const std::string& url, ui::WebViewNavigationType) override;
    void webViewDidFinishLoad(ui::WebView&) override;
    void didFailLoadWithError(ui::WebView&, const fnd::Error& error) override;

    struct Tag {};
    explicit KLDialog(Tag);

protected:
    void initialize(std::string serverURL, fnd::Dictionary params, bool isViewInvisible,
                    std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings,
                    std::weak_ptr<KLDialogDelegate> delegate);
    // Whether a load error is one of the two harmless ones (a stopped load,
    // an interrupted frame).
    static bool isIgnorableLoadError(const fnd::Error& error);

private:
    std::shared_ptr<KLDialog> self();
    void buildPanel();
    void showWebView();
    void dismiss(bool animated);
    void cleanUp();
    void orientationDidChange();
    void keyboardWillShow();
    void keyboardWillHide();

    std::weak_ptr<KLDialogDelegate> delegate_;
    fnd::Dictionary params_;
    std::string serverURL_;
    std::optional<std::string> loadingURL_;
    std::shared_ptr<ui::WebView> webView_;
    bool isViewInvisible_ = false;
    std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings_;
    bool everShown_ = false;
    bool dismissed_ = false;
    std::uint64_t pendingShow_ = 0;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<ui::Button> closeButton_;
    std::shared_ptr<ui::Label> browserNote_;
    std::shared_ptr<ui::View> modalBackgroundView_;
    int orientation_ = 1;
    bool showingKeyboard_ = false;
    std::vector<fnd::ScopedObservation> observations_;
};

// The login page as a dialog: its final URL carries the access token
// ("access_token", "expires_in"), taken only together with the single-use
// "state" value the login sent.
class KLLoginDialog : public KLDialog {
public:
    static std::shared_ptr<KLLoginDialog> create(std::string url, fnd::Dictionary loginParams,
                                                 std::weak_ptr<KLLoginDialogDelegate> delegate);

    void dialogDidSucceed(const std::string& url) override;
    void dialogDidCancel(const std::optional<std::string>& url) override;
    void didFailLoadWithError(ui::WebView&, const fnd::Error& error) override;

    explicit KLLoginDialog(Tag tag) : KLDialog(tag) {}

private:
    std::weak_ptr<KLLoginDialogDelegate> loginDelegate_;
};

} // namespace kinlink
