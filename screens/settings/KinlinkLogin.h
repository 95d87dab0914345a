#pragma once

// Getting the active Kinlink session open with the friends' birthdays: the
// login the user sees (login UI allowed), then "friends_birthday" asked for
// when the session does not hold it yet. What comes of it is told on the
// main queue: `granted` once the session is open with the permission, or
// `failed` with the error of a login that failed or was cancelled, of a
// refused permission, or that Kinlink is not set up. A closed session or an
// extended token tells nothing (another answer follows).

#include "platform/foundation/Error.h"

#include <functional>
#include <optional>

namespace morvaines {

using KinlinkLoginGranted = std::function<void()>;
using KinlinkLoginFailed = std::function<void(const std::optional<fnd::Error>& error)>;

// The error of a build without the application's Kinlink id: Kinlink is not
// set up, so nothing can be connected.
fnd::Error kinlinkNotSetUpError();

// Opens the session (its login when it needs one), then asks for the
// permission when it lacks it. A login that ends without a word of why (the
// user came back without finishing it) fails with an error that says so.
void openKinlinkSessionForBirthdays(KinlinkLoginGranted granted, KinlinkLoginFailed failed);
// Asks the open active session for "friends_birthday", granted or not; a
// session closed meanwhile is opened again. While the permission is being
// asked for, a second ask is left to the first's answer.
void requestKinlinkBirthdayPermission(KinlinkLoginGranted granted, KinlinkLoginFailed failed);

} // namespace morvaines
