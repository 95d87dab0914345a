/*
 * Builds the system's Kinlink compose sheet, presents it, and reports its outcome.
 * composeViewControllerWithSession runs the checks: sheets are offered, the session is acceptable,
 * and a sheet is given. On any failure it tells the handler through createError. The presenting
 * overload fills the sheet and wraps the handler in a completion that logs an insights event, then
 * logs the launch and presents. The other overloads turn their arguments into a call to that one.
 * The compose sheets live in a process-wide slot behind a mutex.
 */
#include "kinlink/src/KLNativeDialogs.h"

#include "kinlink/src/KLError.h"
#include "kinlink/src/KLInsights.h"
#include "kinlink/src/KLSession.h"

#include <mutex>

namespace kinlink {

namespace {

// Holds the process-wide compose sheets; the mutex guards each read and write of the pointer.
struct SheetsSlot {
    std::mutex mutex;
    std::shared_ptr<KLComposeSheets> sheets;
};

// This is a function-local static, so the slot is built on first use, and C++ makes that
// construction thread-safe.
SheetsSlot& sheetsSlot() {
    static SheetsSlot slot;
    return slot;
}

const fnd::Dictionary kNativeRender{{"render_type", "Native"}};

} // namespace

void KLNativeDialogs::setComposeSheets(std::shared_ptr<KLComposeSheets> sheets) {
    std::lock_guard lock(sheetsSlot().mutex);
    sheetsSlot().sheets = std::move(sheets);
}

// It returns a copy of the pointer, so the caller keeps its sheets alive even if another thread
// replaces them right after.
std::shared_ptr<KLComposeSheets> KLNativeDialogs::composeSheets() {
    std::lock_guard lock(sheetsSlot().mutex);
    return sheetsSlot().sheets;
}

bool KLNativeDialogs::presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                                    std::shared_ptr<KLSession> session,
                                                    const std::optional<std::string>& initialText,
                                                    const std::vector<gfx::ImagePtr>& images,
                                                    const std::vector<std::string>& urls,
                                                    NativeDialogHandler handler) {
    auto sheet = std::dynamic_pointer_cast<KLComposeViewController>(
        composeViewControllerWithSession(session, handler));
    // On failure composeViewControllerWithSession has already told the handler, so returning false
    // here sends no second message.
    if (!sheet)
        return false;
    if (initialText)
        sheet->setInitialText(*initialText);
    for (const gfx::ImagePtr& image : images)
        sheet->addImage(image);
    for (const std::string& url : urls)
        sheet->addURL(url);
    // The render dictionary is copied per call before the outcome is added. For example,
    // posted=false logs kl_dialog_outcome Cancelled, and the handler hears
    // NativeDialogResultCancelled with no error.
    sheet->setCompletionHandler([session, handler = std::move(handler)](bool posted) {
        fnd::Dictionary outcome = kNativeRender;
        outcome.set("kl_dialog_outcome", posted ? "Completed" : "Cancelled");
        KLInsights::logImplicitEvent("kl_share_sheet_dismiss", 1.0, outcome, session);
        if (handler)
            handler(posted ? NativeDialogResultDone : NativeDialogResultCancelled, std::nullopt);
    });
    KLInsights::logImplicitEvent("kl_share_sheet_launch", 1.0, kNativeRender, session);
    if (viewController)
        viewController->presentViewController(sheet, true);
    return true;
}

bool KLNativeDialogs::presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                                    const std::optional<std::string>& initialText,
                                                    const std::vector<gfx::ImagePtr>& images,
                                                    const std::vector<std::string>& urls,
                                                    NativeDialogHandler handler) {
    // Passing no session makes the checks use the open active session instead.
    return presentShareDialogModallyFrom(viewController, nullptr, initialText, images, urls,
                                         std::move(handler));
}

bool KLNativeDialogs::presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                                    const std::optional<std::string>& initialText,
                                                    const gfx::ImagePtr& image,
                                                    const std::optional<std::string>& url,
                                                    NativeDialogHandler handler) {
    // A null image or an absent URL becomes an empty list, so nothing is added to the sheet for
    // it.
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
    // With a null handler a failure here is silent; only whether a sheet came back is used.
    return composeViewControllerWithSession(session, nullptr) != nullptr;
}

std::shared_ptr<ui::ViewController>
KLNativeDialogs::composeViewControllerWithSession(const std::shared_ptr<KLSession>& session,
                                                  const NativeDialogHandler& handler) {
    // Reports the reason once to the handler, if there is one, and yields nullptr so each check
    // can return it directly.
    auto fail = [&](const std::string& reason, const std::shared_ptr<KLSession>& inUse) {
        if (handler)
            handler(NativeDialogResultFailed, createError(reason, inUse));
        return nullptr;
    };
    const std::shared_ptr<KLComposeSheets> sheets = composeSheets();
    if (!sheets || !sheets->isKinlinkServiceAvailable())
        return fail(KLErrorReason::nativeDialogNotSupported(), session);
    const std::shared_ptr<KLSession> inUse = session ? session : KLSession::activeSessionIfOpen();
    // Only an open session whose token did not come from the device account is refused; a closed
    // or missing session passes this check.
    if (inUse && inUse->isOpen() && inUse->loginType() != KLTokenLoginTypeDeviceAccount)
        return fail(KLErrorReason::kNativeDialogInvalidForSession, inUse);
    std::shared_ptr<KLComposeViewController> sheet = sheets->composeViewControllerForKinlink();
    if (!sheet)
        return fail(KLErrorReason::kNativeDialogCantBeDisplayed, inUse);
    return sheet;
}

fnd::Error KLNativeDialogs::createError(const std::string& reason,
                                        const std::shared_ptr<KLSession>& session) {
    fnd::Dictionary info{{KLErrorKey::nativeDialogReason(), reason}};
    // The session's error info is attached only when a session is known.
    if (session)
        info.set(KLErrorKey::session(), session->errorInfo());
    return fnd::Error(klErrorDomain(), KLLibraryErrorShareSheet, std::move(info));
}

} // namespace kinlink
