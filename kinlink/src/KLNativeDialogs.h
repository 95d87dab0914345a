#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kinlink {

class KLSession;

enum NativeDialogResult : int {
    NativeDialogResultDone = 0,      // the user posted
    NativeDialogResultCancelled = 1, // the user gave up
    NativeDialogResultFailed = 2,    // the dialog could not be shown; the error says why
};

using NativeDialogHandler =
    std::function<void(NativeDialogResult result, const std::optional<fnd::Error>& error)>;

// The system's compose sheet for a post to Kinlink: a screen that takes a
// text, pictures and links, lets the user post or give up, and says which.
class KLComposeViewController : public ui::ViewController {
public:
    virtual void setInitialText(const std::string& text) = 0;
    virtual void addImage(const gfx::ImagePtr& image) = 0;
    virtual void addURL(const std::string& url) = 0;
    // Told once when the sheet is done with: whether the user posted.
    void setCompletionHandler(std::function<void(bool posted)> handler) { completion_ = std::move(handler); }
    const std::function<void(bool posted)>& completionHandler() const { return completion_; }

private:
    std::function<void(bool posted)> completion_;
};

// What the system offers for sharing to Kinlink. A Linux desktop offers
// nothing (the default: no compose sheets at all); a system that has a share
// facility, or a test, sets its own.
class KLComposeSheets {
public:
    virtual ~KLComposeSheets() = default;
    // Whether the system knows the Kinlink service for sharing at all.
    virtual bool isKinlinkServiceAvailable() const = 0;
    // A new sheet for the service; nullptr when the system gives none.
    virtual std::shared_ptr<KLComposeViewController> composeViewControllerForKinlink() = 0;
};

// The system's Kinlink share sheet, with text, pictures and links, shown for
// a session, its outcome told to a handler. A caller that wants another way
// to share when there is no sheet (the feed dialog, KLWebDialogs) chooses it
// itself. Nothing here throws: every failure reaches the handler.
class KLNativeDialogs {
public:
    // True when the sheet was presented. Without one the handler (when
    // given) hears NativeDialogResultFailed with the reason, once.
    static bool presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                              std::shared_ptr<KLSession> session,
                                              const std::optional<std::string>& initialText,
                                              const std::vector<gfx::ImagePtr>& images,
                                              const std::vector<std::string>& urls,
                                              NativeDialogHandler handler);
    static bool presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                              const std::optional<std::string>& initialText,
                                              const std::vector<gfx::ImagePtr>& images,
                                              const std::vector<std::string>& urls,
                                              NativeDialogHandler handler);
    static bool presentShareDialogModallyFrom(const std::shared_ptr<ui::ViewController>& viewController,
                                              const std::optional<std::string>& initialText,
                                              const gfx::ImagePtr& image,
                                              const std::optional<std::string>& url,
                                              NativeDialogHandler handler);
    // Whether the sheet can be made for the session (no handler is told).
    static bool canPresentShareDialogWithSession(const std::shared_ptr<KLSession>& session);
    // A new sheet for the session (else the active session): none when the
    // system has no sheet for Kinlink ("NativeDialogNotSupported"), when the
    // session is open with a token that did not come from the device's
    // Kinlink account ("NativeDialogInvalidForSession"), or when the system
    // gives no sheet ("NativeDialogCantBeDisplayed"); then the handler (when
    // given) hears NativeDialogResultFailed with that reason.
    static std::shared_ptr<ui::ViewController>
    composeViewControllerWithSession(const std::shared_ptr<KLSession>& session,
                                     const NativeDialogHandler& handler);
    // The library's error 7 with the reason (and the session's description).
    static fnd::Error createError(const std::string& reason, const std::shared_ptr<KLSession>& session);

    // What the system offers; nullptr (the default) for nothing.
    static void setComposeSheets(std::shared_ptr<KLComposeSheets> sheets);
    static std::shared_ptr<KLComposeSheets> composeSheets();
};

} // namespace kinlink
