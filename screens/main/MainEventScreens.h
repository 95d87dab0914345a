#pragma once

// The event screens as the lists and the calendar open them: the event
// screens' own set, whose add-event screen chooses holidays on the settings'
// holiday groups (pushed; finished there, the add-event screen finishes with
// no event; cancelled, it comes back).

#include "screens/event/EventScreens.h"

namespace morvaines {

EventScreens mainEventScreens();

} // namespace morvaines
