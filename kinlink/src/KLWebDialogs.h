#pragma once

#include "kinlink/src/KLDialog.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kinlink {

class KLFrictionlessRequestSettings;
class KLSession;

enum KLWebDialogResult : int {
    KLWebDialogResultDialogCompleted = 0,
    KLWebDialogResultDialogNotCompleted = 1
};

// Called exactly once per dialog: completed with the "klconnect" URL the
// page ended on, or not completed (cancelled, closed: no URL unless the
// page cancelled itself; failed: the error).
using KLWebDialogHandler = std::function<void(KLWebDialogResult result, const std::optional<std::string>& url,
                                              const std::optional<fnd::Error>& error)>;

// What a caller may do around a web dialog. Every message is optional.
class KLWebDialogsDelegate {
public:
    virtual ~KLWebDialogsDelegate() = default;
    // May change the parameters before the page is loaded.
    virtual void webDialogsWillPresentDialog(const std::string& dialog, fnd::Dictionary& parameters,
                                             const std::shared_ptr<KLSession>& session) {}
    // False keeps a link the user followed from opening in the browser.
    virtual bool webDialogsDialogShouldAutoHandleURL(const std::string& dialog,
                                                     const fnd::Dictionary& parameters,
                                                     const std::shared_ptr<KLSession>& session,
                                                     const std::string& url) {
        return true;
    }
    // Sees (and may change) what the handler is about to get; told once.
    virtual void webDialogsWillDismissDialog(const std::string& dialog, const fnd::Dictionary& parameters,
                                             const std::shared_ptr<KLSession>& session,
                                             KLWebDialogResult& result, std::optional<std::string>& url,
                                             std::optional<fnd::Error>& error) {}
};

// A delegate that can make an app-request dialog invisible when every
// recipient needs no confirmation.
class KLFrictionlessDialogSupportDelegate : public KLWebDialogsDelegate {
public:
    virtual bool frictionlessShouldMakeViewInvisible() = 0;
    virtual std::shared_ptr<KLFrictionlessRequestSettings> frictionlessSettings() = 0;
};

// The service's web dialogs: the feed ("feed") and app requests
// ("apprequests"), or any dialog by name, at the dialog base URL with
// "display" = "touch", "sdk" = "3.2.1", "redirect_uri" =
// "klconnect://success", the caller's parameters and "app_id". The access
// token is not put into the page's URL (the page runs in the user's
// browser, where the service knows its user).
class KLWebDialogs {
public:
    static void presentFeedDialogModallyWithSession(std::shared_ptr<KLSession> session,
                                                    const fnd::Dictionary& parameters,
                                                    KLWebDialogHandler handler);
    static void presentRequestsDialogModallyWithSession(
        std::shared_ptr<KLSession> session, const std::optional<std::string>& message,
        const std::optional<std::string>& title, const fnd::Dictionary& parameters,
        KLWebDialogHandler handler,
        std::shared_ptr<KLFrictionlessDialogSupportDelegate> friendCache = nullptr);
    static void presentDialogModallyWithSession(std::shared_ptr<KLSession> session, const std::string& dialog,
                                                const fnd::Dictionary& parameters, KLWebDialogHandler handler,
                                                std::shared_ptr<KLWebDialogsDelegate> delegate = nullptr);
};

} // namespace kinlink
