#pragma once

// The rules of a list row's alert button: its picture by the event's display
// state, the state a tap moves the row to, and the help text the row shows
// while the change settles.

#include "model/ModelTypes.h"

#include <optional>
#include <string>

namespace morvaines {

class EventView;

// The button's picture ("" for none).
std::string alertButtonImageName(int displayState);
// The row's alert state after a tap on a button in `displayState`; nothing
// for a button that changes nothing (off, none).
std::optional<AlertState> alertStateAfterTap(int displayState, bool alert2, bool alert3);
// What a row in the "Alerts" section says while its tap settles; nothing
// for a row that is not transitioning, sits elsewhere or has nothing to say.
std::optional<std::string> alertHelpText(int alertState, bool alert2, bool alert3, int daysUntil,
                                         int alert2Days);
std::optional<std::string> helpTextForEventView(EventView& row, int alert2Days);

} // namespace morvaines
