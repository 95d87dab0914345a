/*
 * Opens a service web dialog and turns its delegate messages into one handler call.
 * presentDialogModallyWithSession merges default and caller parameters and lets the caller's
 * delegate edit them. It then makes a KLWebDialogInternalDelegate that holds itself and the dialog
 * through self_ and dialog_, so both outlive the call. Each dialog callback goes through
 * completeWithResult, which tells the caller's delegate and calls the handler, each at most once.
 * The three callbacks without a URL also end the self-hold, freeing both objects on a later main
 * run loop turn.
 */
#include "kinlink/src/KLWebDialogs.h"

#include "kinlink/src/KLConfiguration.h"
#include "kinlink/src/KLFrictionlessRequestSettings.h"
#include "kinlink/src/KLSession.h"
#include "platform/foundation/RunLoop.h"

namespace kinlink {

namespace {

// Turns a dialog's delegate messages into the one handler call, and keeps
// itself and the dialog alive until the dialog ended.
class KLWebDialogInternalDelegate : public KLDialogDelegate,
                                    public std::enable_shared_from_this<KLWebDialogInternalDelegate> {
public:
    KLWebDialogInternalDelegate(std::string dialogMethod, fnd::Dictionary parameters,
                                std::shared_ptr<KLSession> session, KLWebDialogHandler handler,
                                std::weak_ptr<KLWebDialogsDelegate> delegate)
        : dialogMethod_(std::move(dialogMethod)), parameters_(std::move(parameters)),
          session_(std::move(session)), handler_(std::move(handler)), delegate_(std::move(delegate)) {}

    // Until releaseSelfIfNeeded, self_ is what keeps this object alive; the presenting function
    // keeps no reference once it returns.
    void goRetainYourself() { self_ = shared_from_this(); }
    void setDialog(std::shared_ptr<KLDialog> dialog) { dialog_ = std::move(dialog); }

    // Callbacks carrying a URL report but keep the self-hold. A later URL-less callback releases
    // it, and its own report then finds the handler and delegate already cleared.
    void dialogCompleteWithUrl(KLDialog&, const std::string& url) override {
        completeWithResult(KLWebDialogResultDialogCompleted, url, std::nullopt);
    }
    void dialogDidNotCompleteWithUrl(KLDialog&, const std::string& url) override {
        completeWithResult(KLWebDialogResultDialogNotCompleted, url, std::nullopt);
    }
    void dialogDidComplete(KLDialog&) override {
        completeWithResult(KLWebDialogResultDialogCompleted, std::nullopt, std::nullopt);
        releaseSelfIfNeeded();
    }
    void dialogDidNotComplete(KLDialog&) override {
        completeWithResult(KLWebDialogResultDialogNotCompleted, std::nullopt, std::nullopt);
        releaseSelfIfNeeded();
    }
    void dialogDidFailWithError(KLDialog&, const fnd::Error& error) override {
        completeWithResult(KLWebDialogResultDialogNotCompleted, std::nullopt, error);
        releaseSelfIfNeeded();
    }
    bool dialogShouldOpenURLInExternalBrowser(KLDialog&, const std::string& url) override {
        auto delegate = delegate_.lock();
        // With no delegate, or a delegate that agrees, the link opens in the external browser.
        return !delegate ||
               delegate->webDialogsDialogShouldAutoHandleURL(dialogMethod_, parameters_, session_, url);
    }

private:
    void completeWithResult(KLWebDialogResult result, std::optional<std::string> url,
                            std::optional<fnd::Error> error) {
        // The delegate may rewrite result, url and error, which are this call's own copies, so the
        // handler gets the rewritten values.
        if (auto delegate = delegate_.lock())
            delegate->webDialogsWillDismissDialog(dialogMethod_, parameters_, session_, result, url, error);
        // Both are cleared before the handler runs, so any later callback neither tells the
        // delegate nor calls the handler again.
        delegate_.reset();
        KLWebDialogHandler handler = std::move(handler_);
        handler_ = nullptr;
        if (handler)
            handler(result, url, error);
    }
    void releaseSelfIfNeeded() {
        handler_ = nullptr;
        delegate_.reset();
        std::shared_ptr<KLWebDialogInternalDelegate> keep = std::move(self_);
        // The dialog goes after its own call has returned.
        std::shared_ptr<KLDialog> dialog = std::move(dialog_);
        // The posted no-op task owns the last references, so this object and the dialog are
        // destroyed on the main run loop after the current callback returns, not inside it.
        fnd::RunLoop::main().post([keep, dialog] {});
    }

    std::string dialogMethod_;
    fnd::Dictionary parameters_;
    std::shared_ptr<KLSession> session_;
    KLWebDialogHandler handler_;
    std::weak_ptr<KLWebDialogsDelegate> delegate_;
    std::shared_ptr<KLDialog> dialog_;
    std::shared_ptr<KLWebDialogInternalDelegate> self_;
};

} // namespace

void KLWebDialogs::presentFeedDialogModallyWithSession(std::shared_ptr<KLSession> session,
                                                       const fnd::Dictionary& parameters,
                                                       KLWebDialogHandler handler) {
    presentDialogModallyWithSession(std::move(session), "feed", parameters, std::move(handler));
}

void KLWebDialogs::presentRequestsDialogModallyWithSession(
    std::shared_ptr<KLSession> session, const std::optional<std::string>& message,
    const std::optional<std::string>& title, const fnd::Dictionary& parameters, KLWebDialogHandler handler,
    std::shared_ptr<KLFrictionlessDialogSupportDelegate> friendCache) {
    fnd::Dictionary withTexts = parameters;
    // A given message or title replaces a same-named key in parameters.
    if (message)
        withTexts.set("message", *message);
    if (title)
        withTexts.set("title", *title);
    // The friend cache becomes the dialog's delegate, which lets it hide the dialog.
    presentDialogModallyWithSession(std::move(session), "apprequests", withTexts, std::move(handler),
                                    std::move(friendCache));
}

void KLWebDialogs::presentDialogModallyWithSession(std::shared_ptr<KLSession> session,
                                                   const std::string& dialog,
                                                   const fnd::Dictionary& parameters,
                                                   KLWebDialogHandler handler,
                                                   std::shared_ptr<KLWebDialogsDelegate> delegate) {
    const std::string url = KLConfiguration::current()->dialogBaseURL + dialog;
    fnd::Dictionary params{{"display", "touch"}, {"sdk", "3.2.1"}, {"redirect_uri", "klconnect://success"}};
    // Caller parameters are set after the defaults and replace them, e.g. a caller's display value
    // wins over "touch".
    for (const auto& [key, value] : parameters)
        params.set(key, value);
    if (!session)
        session = KLSession::activeSessionIfOpen();
    // app_id replaces any the caller passed. With no session given and no active open session, the
    // page gets no app_id.
    if (session)
        params.set("app_id", session->appID());
    bool invisible = false;
    std::shared_ptr<KLFrictionlessRequestSettings> frictionless;
    if (delegate) {
        delegate->webDialogsWillPresentDialog(dialog, params, session);
        // Only a frictionless support delegate can hide the dialog or supply settings; with any
        // other delegate, the dialog stays visible with no settings.
        if (auto support = std::dynamic_pointer_cast<KLFrictionlessDialogSupportDelegate>(delegate)) {
            invisible = support->frictionlessShouldMakeViewInvisible();
            frictionless = support->frictionlessSettings();
        }
    }
    // Built after the delegate's edits, so reports to the delegate carry the final parameters.
    auto internal =
        std::make_shared<KLWebDialogInternalDelegate>(dialog, params, session, std::move(handler), delegate);
    internal->goRetainYourself();
    std::shared_ptr<KLDialog> panel = KLDialog::create(url, params, invisible, frictionless, internal);
    // Both holds are in place before show.
    internal->setDialog(panel);
    panel->show();
}

} // namespace kinlink
