#pragma once

// Whether this build is known to Kinlink: without the application's Kinlink
// id (the bundle's "KinlinkAppID") the library makes no session, so nothing
// may ask it for one; the screens say the service is not set up instead.

namespace morvaines {

bool kinlinkConfigured();

} // namespace morvaines
