#pragma once

// How a list row's alert button looks: its picture by the event's display
// state and the help text the row shows while a tap settles. The state a tap
// moves the row to is the model's rule (nextAlertStateForButtonTap).

#include "model/ModelTypes.h"

#include <optional>
#include <string>

namespace morvaines {

class EventView;

// The button's picture ("" for none).
std::string alertButtonImageName(int displayState);
// What a row in the "Alerts" section says while its tap settles; nothing
// for a row that is not transitioning, sits elsewhere or has nothing to say.
std::optional<std::string> alertHelpText(int alertState, bool alert2, bool alert3, int daysUntil,
                                         int alert2Days);
std::optional<std::string> helpTextForEventView(EventView& row, int alert2Days);

} // namespace morvaines
