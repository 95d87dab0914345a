#pragma once

#include "screens/main/AppDelegate.h"

namespace morvaines {

// What the application runs on as this program starts it: the process's
// book, the application's own set of screens, the analytics client (when an
// analytics key is given), the crash-reporting and update client (when its
// identifiers are given) and the active Kinlink session, on the Kinlink
// service the identifiers name (when they name one).
AppDelegate::Services applicationServices(ServiceIdentifiers identifiers);

} // namespace morvaines
