#pragma once

#include "screens/main/AppDelegate.h"

namespace morvaines {

// What the application runs on as this program starts it: the process's
// book, the application's own set of screens, the analytics client (when an
// analytics key is given) and the active Kinlink session. (The
// crash-reporting client joins when its library is part of the program.)
AppDelegate::Services applicationServices(ServiceIdentifiers identifiers);

} // namespace morvaines
