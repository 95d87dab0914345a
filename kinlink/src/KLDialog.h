#pragma once

#include "kinlink/src/KLError.h"
#include "kinlink/src/KLLoginPresenter.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/WebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
// user in a web view, watched until it reaches the private scheme
// "klconnect": "klconnect://cancel..." cancels it (with "error_code" it
// fails with an error of "kinlinkErrDomain"), any other "klconnect" URL
// completes it. On this desktop the web view presents its pages in the
// user's browser, which comes back to the application through the
// "klconnect" scheme; tests give a web view of their own.
class KLDialog : public ui::WebViewDelegate, public std::enable_shared_from_this<KLDialog> {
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
    void showWebView();
    void dismiss(bool animated);
    void cleanUp();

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
