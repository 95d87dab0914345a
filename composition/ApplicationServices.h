#pragma once

#include "composition/AppDelegate.h"

#include <string_view>

namespace morvaines {

// What the application runs on as this program starts it: the process's
// book, the application's own set of screens, the analytics client (when an
// analytics key is given), the crash-reporting and update client (when its
// identifiers are given) and the active Kinlink session, on the Kinlink
// service the identifiers name (when they name one).
AppDelegate::Services applicationServices(ServiceIdentifiers identifiers);

// Points the Kinlink client at the service the identifiers name (the
// friends' pictures follow its Graph address) and gives it the application's
// id there. An address that is neither https nor on this machine is refused
// (logged; false): the client keeps its own service.
bool configureKinlinkService(const ServiceIdentifiers& identifiers);

// Whether `url` is what a Kinlink login or dialog shown in the browser comes
// back to the application with, though it names no file: a URL of the scheme
// "kl" and the application's Kinlink id (the identifiers', else the
// bundle's), or of the dialogs' "klconnect".
bool isKinlinkAnswerURL(std::string_view url, const ServiceIdentifiers& identifiers);

} // namespace morvaines
