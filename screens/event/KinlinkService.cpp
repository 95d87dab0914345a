#include "screens/event/KinlinkService.h"

#include "kinlink/src/KLSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/ViewController.h"
#include "widgets/ErrorAlert.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace morvaines {

namespace {
constexpr const char* kFriendsBirthdayPermission = "friends_birthday";
}

bool kinlinkConfigured() {
    const auto appID = kinlink::KLSession::defaultAppID();
    return appID && !appID->empty();
}

void openKinlinkForFriendsSync(std::weak_ptr<ui::ViewController> weak, std::function<void()> ready) {
    // What the library refuses to do it throws: the screen shows it as the
    // error it is and stays.
    auto showFailure = [weak](const std::exception& e) {
        if (auto self = weak.lock()) {
            displayAlertForError(self, fnd::Error("Kinlink", 1, e.what()), true);
        }
    };
    auto opened = [weak, ready, showFailure](kinlink::KLSession& session, kinlink::KLSessionState state,
                                             const std::optional<fnd::Error>& error) {
        std::shared_ptr<kinlink::KLSession> held =
            std::static_pointer_cast<kinlink::KLSession>(session.shared_from_this());
        fnd::DispatchQueue::main()->async([weak, ready, showFailure, held, state, error] {
            auto self = weak.lock();
            if (!self || state == kinlink::KLSessionStateClosed ||
                state == kinlink::KLSessionStateOpenTokenExtended) {
                return;
            }
            if (state != kinlink::KLSessionStateOpen) {
                displayAlertForError(self, error, true);
                return;
            }
            const auto permissions = held->permissions();
            if (std::find(permissions.begin(), permissions.end(), kFriendsBirthdayPermission) !=
                permissions.end()) {
                ready();
                return;
            }
            try {
                held->requestNewReadPermissions(
                    {kFriendsBirthdayPermission},
                    [weak, ready](kinlink::KLSession&, const std::optional<fnd::Error>& failure) {
                        if (failure) {
                            if (auto screen = weak.lock()) {
                                displayAlertForError(screen, failure, true);
                            }
                            return;
                        }
                        fnd::DispatchQueue::main()->async(ready);
                    });
            } catch (const std::exception& e) {
                showFailure(e);
            }
        });
    };
    try {
        kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, std::move(opened));
    } catch (const std::exception& e) {
        showFailure(e);
    }
}

} // namespace morvaines
