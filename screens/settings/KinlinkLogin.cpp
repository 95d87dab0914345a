#include "screens/settings/KinlinkLogin.h"

#include "kinlink/src/KLSession.h"
#include "model/KinlinkFriends.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"

#include <algorithm>

namespace morvaines {

namespace {

bool holdsBirthdayPermission(const kinlink::KLSession& session) {
    const std::vector<std::string> permissions = session.permissions();
    return std::find(permissions.begin(), permissions.end(), kKinlinkBirthdayPermission) != permissions.end();
}

// A login that failed without saying why: it was left unfinished.
fnd::Error loginNotFinishedError() {
    return fnd::Error("Kinlink", 5,
                      fnd::localizedString("Settings_Kinlink_LoginNotFinished",
                                           "The Kinlink login was not finished, so Kinlink is not connected. "
                                           "Please try again."));
}

} // namespace

fnd::Error kinlinkNotSetUpError() {
    return fnd::Error("Kinlink", 1,
                      fnd::localizedString("Settings_Kinlink_NotSetUpError",
                                           "Kinlink is not set up in this copy of Morvaines+, so it can't be "
                                           "connected."));
}

void requestKinlinkBirthdayPermission(KinlinkLoginGranted granted, KinlinkLoginFailed failed) {
    std::shared_ptr<kinlink::KLSession> session = kinlink::KLSession::activeSessionIfOpen();
    // Closed since the caller looked: logging in again asks for the
    // permission as well.
    if (!session) {
        openKinlinkSessionForBirthdays(std::move(granted), std::move(failed));
        return;
    }
    // A second tap while the permission page is still out: its answer
    // goes to the first.
    if (session->hasReauthorizeHandler()) {
        fnd::log(fnd::LogLevel::Info, "Kinlink: the friends' birthdays are already being asked for");
        return;
    }
    session->requestNewReadPermissions(
        {kKinlinkBirthdayPermission},
        [granted, failed](kinlink::KLSession&, const std::optional<fnd::Error>& error) {
            fnd::DispatchQueue::main()->async([granted, failed, error] {
                if (error)
                    failed(error);
                else
                    granted();
            });
        });
}

void openKinlinkSessionForBirthdays(KinlinkLoginGranted granted, KinlinkLoginFailed failed) {
    auto opened = [granted, failed](kinlink::KLSession& session, kinlink::KLSessionState state,
                                    const std::optional<fnd::Error>& error) {
        const bool withPermission = state == kinlink::KLSessionStateOpen && holdsBirthdayPermission(session);
        fnd::DispatchQueue::main()->async([granted, failed, state, error, withPermission] {
            if (state == kinlink::KLSessionStateClosed || state == kinlink::KLSessionStateOpenTokenExtended)
                return;
            if (state != kinlink::KLSessionStateOpen)
                failed(error ? *error : loginNotFinishedError());
            else if (withPermission)
                granted();
            else
                requestKinlinkBirthdayPermission(granted, failed);
        });
    };
    if (!kinlinkConfigured()) {
        fnd::DispatchQueue::main()->async([failed] { failed(kinlinkNotSetUpError()); });
        return;
    }
    kinlink::KLSession::openActiveSessionWithReadPermissions({}, true, std::move(opened));
}

} // namespace morvaines
