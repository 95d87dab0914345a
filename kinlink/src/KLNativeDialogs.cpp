#include "kinlink/src/KLNativeDialogs.h"

#include "kinlink/src/KLDialog.h"
#include "kinlink/src/KLError.h"
#include "kinlink/src/KLSession.h"
#include "kinlink/src/KLWebDialogs.h"
#include "platform/ui/ViewController.h"

namespace kinlink {

bool KLNativeDialogs::presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                                    std::shared_ptr<KLSession> session,
                                                    const std::optional<std::string>& initialText,
                                                    const std::vector<gfx::ImagePtr>&,
                                                    const std::vector<std::string>& urls,
                                                    NativeDialogHandler handler) {
    // The system's sheet is tried first; without one the feed dialog serves.
    if (composeViewControllerWithSession(session, nullptr))
        return true;
    fnd::Dictionary parameters;
    if (initialText && !initialText->empty())
        parameters.set("description", *initialText);
    if (!urls.empty())
        parameters.set("link", urls.front());
    KLWebDialogs::presentFeedDialogModallyWithSession(
        std::move(session), parameters,
        [handler = std::move(handler)](KLWebDialogResult result, const std::optional<std::string>& url,
                                       const std::optional<fnd::Error>& error) {
            if (!handler)
                return;
            if (error) {
                handler(NativeDialogResultFailed, error);
                return;
            }
            // The page ends on "klconnect://success?post_id=..." when the user posted.
            const bool posted = result == KLWebDialogResultDialogCompleted && url &&
                                KLDialog::getStringFromUrl(*url, "post_id=").has_value();
            handler(posted ? NativeDialogResultDone : NativeDialogResultCancelled, std::nullopt);
        });
    return true;
}

bool KLNativeDialogs::presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                                    const std::optional<std::string>& initialText,
                                                    const std::vector<gfx::ImagePtr>& images,
                                                    const std::vector<std::string>& urls,
                                                    NativeDialogHandler handler) {
    return presentShareDialogModallyFrom(viewController, nullptr, initialText, images, urls,
                                         std::move(handler));
}

bool KLNativeDialogs::presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                                    const std::optional<std::string>& initialText,
                                                    const gfx::ImagePtr& image,
                                                    const std::optional<std::string>& url,
                                                    NativeDialogHandler handler) {
    std::vector<gfx::ImagePtr> images;
    if (image)
        images.push_back(image);
    std::vector<std::string> urls;
    if (url)
        urls.push_back(*url);
    return presentShareDialogModallyFrom(viewController, nullptr, initialText, images, urls,
                                         std::move(handler));
}

bool KLNativeDialogs::canPresentShareDialogWithSession(const std::shared_ptr<KLSession>& session) {
    return composeViewControllerWithSession(session, nullptr) != nullptr;
}

std::shared_ptr<ui::ViewController>
KLNativeDialogs::composeViewControllerWithSession(const std::shared_ptr<KLSession>& session,
                                                  const NativeDialogHandler& handler) {
    // This system has no share sheet for the service.
    if (handler)
        handler(NativeDialogResultFailed, createError(KLErrorReason::nativeDialogNotSupported(), session));
    return nullptr;
}

fnd::Error KLNativeDialogs::createError(const std::string& reason,
                                        const std::shared_ptr<KLSession>& session) {
    fnd::Dictionary info{{KLErrorKey::nativeDialogReason(), reason}};
    if (session)
        info.set(KLErrorKey::session(), session->errorInfo());
    return fnd::Error(klErrorDomain(), KLLibraryErrorShareSheet, std::move(info));
}

} // namespace kinlink
