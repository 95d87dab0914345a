#include "widgets/ErrorAlert.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace morvaines {

namespace {

// The store's error log line, "[class selector] description (reason)" with
// "???" for what the error lacks; the widget kit stays free of the store
// model, so it writes the same line itself.
void logError(const std::string& className, const fnd::Error& error, const std::string& selector) {
    std::string description = error.localizedDescription();
    if (description.empty())
        description = "???";
    std::string reason = "???";
    if (const fnd::Value* v = error.userInfo.find("NSLocalizedFailureReason");
        v && v->isString() && !v->asString().empty())
        reason = v->asString();
    fnd::log(fnd::LogLevel::Error, "[" + className + " " + selector + "] " + description + " (" + reason +
                                       ") [" + error.domain + " " + std::to_string(error.code) + "]");
}

void showErrorAlert(const std::shared_ptr<ui::ViewController>& controller, std::string message,
                    const std::optional<fnd::Error>& error, bool withErrorTitle) {
    fnd::DispatchQueue::main()->async([controller, message = std::move(message), error, withErrorTitle] {
        std::string ok = fnd::localizedString("OK", "OK");
        std::string title =
            withErrorTitle ? fnd::localizedString("Popup_ErrorTitle", "Error") : std::string();
        auto alert = ui::AlertView::make(title, message, {}, ok);
        alert->show();
        std::string className = controller ? controller->className() : std::string("ViewController");
        if (error)
            logError(className, *error, "displayAlertForError:withErrorTitle:");
    });
}

} // namespace

void displayAlertForError(const std::shared_ptr<ui::ViewController>& controller,
                          const std::optional<fnd::Error>& error, bool withErrorTitle) {
    // Words for people; the domain and the code go to the log only.
    showErrorAlert(controller, fnd::errorText(error), error, withErrorTitle);
}

void displayAlertForError(const std::shared_ptr<ui::ViewController>& controller, const std::string& what,
                          const std::optional<fnd::Error>& error, bool withErrorTitle) {
    showErrorAlert(controller, fnd::errorText(what, error), error, withErrorTitle);
}

} // namespace morvaines
