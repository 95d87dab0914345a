#pragma once

// The standard alert with which a screen reports a failure to the user.

#include "platform/foundation/Error.h"

#include <memory>
#include <optional>

namespace ui {
class ViewController;
}

namespace morvaines {

// Returns at once; from the main queue's next pass it shows an alert with
// the error's description as its message, the title "Error" only when
// `withErrorTitle`, and an "OK" button, then logs the error under the
// controller's class name. Safe to call from any thread.
void displayAlertForError(const std::shared_ptr<ui::ViewController>& controller,
                          const std::optional<fnd::Error>& error, bool withErrorTitle);

} // namespace morvaines
