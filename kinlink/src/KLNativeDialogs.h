#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}

namespace kinlink {

class KLSession;

enum NativeDialogResult : int {
    NativeDialogResultDone = 0,      // the user posted
    NativeDialogResultCancelled = 1, // the user gave up
    NativeDialogResultFailed = 2,    // the dialog could not be shown; the error says why
};

using NativeDialogHandler =
    std::function<void(NativeDialogResult result, const std::optional<fnd::Error>& error)>;

// The system's Kinlink share sheet. This system has none, so sharing goes
// through the service's feed dialog instead (the text as its description,
// the first link as its link; pictures cannot travel there and are left
// out), and the handler hears the dialog's outcome in the share sheet's
// terms. Nothing here throws: every failure reaches the handler.
class KLNativeDialogs {
public:
    // True when a dialog was shown (the feed dialog, here).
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
    // Whether the system's share sheet can be made for the session (never here).
    static bool canPresentShareDialogWithSession(const std::shared_ptr<KLSession>& session);
    // The system's share sheet; nullptr after the handler (when given)
    // heard NativeDialogResultFailed with the reason.
    static std::shared_ptr<ui::ViewController>
    composeViewControllerWithSession(const std::shared_ptr<KLSession>& session,
                                     const NativeDialogHandler& handler);
    // The library's error 7 with the reason (and the session's description).
    static fnd::Error createError(const std::string& reason, const std::shared_ptr<KLSession>& session);
};

} // namespace kinlink
