#pragma once

#include "screens/main/AppDelegate.h"

namespace morvaines {

// What the application runs on as this program starts it: the process's
// book, the application's own set of screens and the active Kinlink
// session. (The analytics and crash-reporting clients join when their
// libraries are part of the program.)
AppDelegate::Services applicationServices(ServiceIdentifiers identifiers);

} // namespace morvaines
