#pragma once

// The standard alert with which a screen reports a failure to the user.

#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class ViewController;
}

namespace morvaines {

// Returns at once; from the main queue's next pass it shows an alert with
// what failed in words as its message (fnd::errorText: never the error's
// domain or code), the title "Error" only when `withErrorTitle`, and an
// "OK" button, then logs the error, domain and code, under the controller's
// class name. Safe to call from any thread.
void displayAlertForError(const std::shared_ptr<ui::ViewController>& controller,
                          const std::optional<fnd::Error>& error, bool withErrorTitle);
// The same with `what` (the sentence that says what failed) first and the
// error's text below it (fnd::errorText(what, error)).
void displayAlertForError(const std::shared_ptr<ui::ViewController>& controller, const std::string& what,
                          const std::optional<fnd::Error>& error, bool withErrorTitle);
// The same with `message` as it is: a text that says the error in words
// already (as storeFailureMessage() does); the error is logged likewise.
void displayErrorMessage(const std::shared_ptr<ui::ViewController>& controller, std::string message,
                         const std::optional<fnd::Error>& error, bool withErrorTitle);

} // namespace morvaines
