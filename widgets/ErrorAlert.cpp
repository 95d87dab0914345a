#include "widgets/ErrorAlert.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace morvaines {

namespace {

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
            fnd::logFailure(*error, {}, className + " displayAlertForError:withErrorTitle:");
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

void displayErrorMessage(const std::shared_ptr<ui::ViewController>& controller, std::string message,
                         const std::optional<fnd::Error>& error, bool withErrorTitle) {
    showErrorAlert(controller, std::move(message), error, withErrorTitle);
}

} // namespace morvaines
