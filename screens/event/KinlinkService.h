#pragma once

// The Kinlink client as the screens and the book's check use it
// (kinlinkConfigured() comes with the friends sync, model/KinlinkFriends.h).

#include "model/KinlinkFriends.h"

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

namespace morvaines {

class KinlinkCheckSession;

// The book's check for new Kinlink friends over the Kinlink client: the
// active session opened from its cached token (never a login screen: no
// usable token, no check), then every page of the friends list through it.
std::shared_ptr<KinlinkCheckSession> makeKinlinkCheckSession();

// The way into the Kinlink friend sync from a screen: the login and
// permission flow of the settings (openKinlinkSessionForBirthdays), with
// `ready` run on the main queue once both are granted and any failure shown
// on `screen` as an error alert; nothing once the screen has gone. A login
// the user cancelled (the session closed) or a token that was only extended
// does nothing.
void openKinlinkForFriendsSync(std::weak_ptr<ui::ViewController> screen, std::function<void()> ready);

} // namespace morvaines
